// KimiService::codingSnapshot: the Kimi Code usage reply read into the coding reading.
#include "core/ProviderJson.h"
#include "providers/kimi/KimiService.h"

#include <QJsonArray>

#include <algorithm>
#include <cmath>

namespace quillmere::providers::kimi {

namespace {

constexpr double kFiveHourSeconds = 18'000.0;
constexpr double kWeekSeconds = 604'800.0;
constexpr double kReplyMillisecondsAbove = 1e10;

// One usage window in the reply's own unit. kimiWindow() builds it and lets no limit of zero or
// less through, because windowMeter() divides by it.
struct CodingWindow {
    double used = 0.0;
    double limit = 0.0; // above 0
    std::optional<base::Instant> resetAt;
};

// The first key when present at all, else the second.
QJsonValue kimiEither(const QJsonObject& object, const char* first, const char* second)
{
    // Presence decides, not usability: with "limit" null and "limit_amount" 50, the null is
    // returned.
    const QLatin1StringView firstKey(first);
    return object.contains(firstKey) ? object.value(firstKey)
                                     : object.value(QLatin1StringView(second));
}

// Points in time are tried before seconds from now. A value that is unreadable or not positive
// does not end the search; the next key gets its turn, and nullopt means that none served.
std::optional<base::Instant> kimiResetAt(const QJsonObject& window, base::Instant now)
{
    for (const char* key : {"resetTime", "reset_at", "reset_time"}) {
        const QJsonValue value = window.value(QLatin1StringView(key));
        // A string that is no ISO 8601 time is still offered to jsonDouble() below.
        if (value.isString()) {
            if (const std::optional<base::Instant> instant =
                    base::Instant::fromIso8601(value.toString())) {
                return instant;
            }
        }
        if (std::optional<double> seconds = core::jsonDouble(value)) {
            // Larger values are taken as milliseconds: 1,700,000,000,000 becomes 1,700,000,000
            // seconds.
            if (*seconds > kReplyMillisecondsAbove) {
                *seconds /= 1000.0;
            }
            if (*seconds > 0.0) {
                return base::Instant::fromSecondsSince1970(*seconds);
            }
        }
    }
    for (const char* key : {"reset_in", "resetIn", "reset_in_sec"}) {
        const std::optional<double> seconds =
            core::jsonDouble(window.value(QLatin1StringView(key)));
        if (seconds && *seconds > 0.0) {
            // Counted from `now`, which should therefore be close to the reply's arrival: a
            // reset_in of 3600 means one hour after it.
            return now + *seconds;
        }
    }
    return std::nullopt;
}

std::optional<CodingWindow> kimiWindow(const QJsonObject& object, base::Instant now)
{
    const std::optional<double> limit =
        core::jsonDouble(kimiEither(object, "limit", "limit_amount"));
    // The negated comparison refuses NaN along with zero and negative limits.
    if (!limit || !(*limit > 0.0)) {
        return std::nullopt;
    }
    std::optional<double> used = core::jsonDouble(kimiEither(object, "used", "used_amount"));
    if (!used) {
        const std::optional<double> remaining =
            core::jsonDouble(object.value(QLatin1StringView("remaining")));
        if (!remaining) {
            return std::nullopt;
        }
        // A limit of 100 with 30 remaining gives 70 used; with 120 remaining it gives 0, not -20.
        used = std::max(0.0, *limit - *remaining);
    }
    return CodingWindow{*used, *limit, kimiResetAt(object, now)};
}

// Brings the duration to seconds by its unit and compares. 300 minutes, 5 hours and 18,000 without
// a known unit all match.
bool isFiveHour(const QJsonValue& description)
{
    if (!description.isObject()) {
        return false;
    }
    const QJsonObject window = description.toObject();
    const std::optional<double> duration =
        core::jsonDouble(window.value(QLatin1StringView("duration")));
    if (!duration) {
        return false;
    }
    QJsonValue unitValue = window.value(QLatin1StringView("timeUnit"));
    if (!unitValue.isString()) {
        unitValue = window.value(QLatin1StringView("time_unit"));
    }
    const QString unit = unitValue.isString() ? unitValue.toString().toUpper() : QString();
    double seconds = *duration;
    // The unit needs only to contain the word, so prefixes and plurals pass. A unit that fits no
    // branch leaves the duration as seconds.
    if (unit.contains(QLatin1StringView("MINUTE"))) {
        seconds *= 60.0;
    } else if (unit.contains(QLatin1StringView("HOUR"))) {
        seconds *= 3600.0;
    } else if (unit.contains(QLatin1StringView("DAY"))) {
        seconds *= 86400.0;
    }
    return std::fabs(seconds - kFiveHourSeconds) < 1.0;
}

QList<QJsonObject> kimiObjects(const QJsonValue& value)
{
    QList<QJsonObject> list;
    // toArray() gives an empty array for anything else, so a missing list simply has no entries.
    for (const QJsonValue item : value.toArray()) {
        if (item.isObject()) {
            list.append(item.toObject());
        }
    }
    return list;
}

// The fallback for both windows: the first entry that matches and has usable numbers wins. A match
// without them is passed over and the scan goes on.
std::optional<CodingWindow> scanList(const QJsonObject& reply, bool session, base::Instant now)
{
    const QJsonValue data = reply.value(QLatin1StringView("data"));
    // `usages` is looked at when `data` is no array; an empty `data` array still counts as the
    // list.
    const QJsonValue list = data.isArray() ? data : reply.value(QLatin1StringView("usages"));
    for (const QJsonObject& entry : kimiObjects(list)) {
        QJsonValue nameValue = entry.value(QLatin1StringView("model_name"));
        if (!nameValue.isString()) {
            nameValue = entry.value(QLatin1StringView("name"));
        }
        const QString name = nameValue.isString() ? nameValue.toString().toLower() : QString();
        const QJsonValue window = entry.value(QLatin1StringView("window"));
        // A window object has the last word, and the name is used without one. It needs a 5 and an
        // h anywhere, so "5h" and "5-hour" both match.
        const bool fiveHour =
            window.isObject() ? isFiveHour(window)
                              : name.contains(QLatin1Char('5')) && name.contains(QLatin1Char('h'));
        // The weekly case goes by name alone: "all" must be the whole name, while "week" may stand
        // anywhere in it, as in "weekly".
        const bool taken =
            session ? fiveHour
                    : name == QLatin1StringView("all") || name.contains(QLatin1StringView("week"));
        if (!taken) {
            continue;
        }
        if (std::optional<CodingWindow> parsed = kimiWindow(entry, now)) {
            return parsed;
        }
    }
    return std::nullopt;
}

std::optional<CodingWindow> sessionWindow(const QJsonObject& reply, base::Instant now)
{
    for (const QJsonObject& element : kimiObjects(reply.value(QLatin1StringView("limits")))) {
        if (!isFiveHour(element.value(QLatin1StringView("window")))) {
            continue;
        }
        const QJsonValue detail = element.value(QLatin1StringView("detail"));
        // The numbers are read from `detail` when that is an object, else from the element itself.
        if (std::optional<CodingWindow> window =
                kimiWindow(detail.isObject() ? detail.toObject() : element, now)) {
            return window;
        }
    }
    // Reached when `limits` is missing or none of its five-hour elements has usable numbers.
    return scanList(reply, true, now);
}

std::optional<CodingWindow> weeklyWindow(const QJsonObject& reply, base::Instant now)
{
    const QJsonValue usage = reply.value(QLatin1StringView("usage"));
    if (usage.isObject()) {
        // `usage` is taken as the weekly window without a look at its length.
        if (std::optional<CodingWindow> window = kimiWindow(usage.toObject(), now)) {
            return window;
        }
    }
    return scanList(reply, false, now);
}

core::ProviderMeter windowMeter(const char* id, const char* label, const CodingWindow& window,
                                double seconds)
{
    core::ProviderMeter meter;
    meter.id = QLatin1StringView(id);
    meter.label = QLatin1StringView(label);
    meter.kind = core::ProviderMeter::Kind::Percent;
    const double percent = window.used / window.limit * 100.0;
    // 150 used of 100 shows 100, and a negative use shows 0. A quotient that overflows to infinity
    // counts as full; NaN fails the comparison and shows 0.
    meter.used =
        std::isfinite(percent) ? std::clamp(percent, 0.0, 100.0) : (percent > 0.0 ? 100.0 : 0.0);
    meter.resetAt = window.resetAt;
    meter.windowSeconds = seconds;
    return meter;
}

QString kimiPlan(const QJsonObject& reply)
{
    // A missing step gives an empty object, so the chain ends in an undefined value and the plain
    // plan name.
    const QJsonValue level = reply.value(QLatin1StringView("user"))
                                 .toObject()
                                 .value(QLatin1StringView("membership"))
                                 .toObject()
                                 .value(QLatin1StringView("level"));
    QString rest = level.isString() ? level.toString() : QString();
    // The prefix is removed before the lowering because the match is case-sensitive: "LEVEL_PRO"
    // becomes "pro", shown as "Kimi Code (Pro)".
    rest = rest.remove(QStringLiteral("LEVEL_")).toLower();
    // This also guards the access to the first letter below.
    if (rest.isEmpty()) {
        return QStringLiteral("Kimi Code");
    }
    rest[0] = rest[0].toUpper();
    return QStringLiteral("Kimi Code (") + rest + QLatin1Char(')');
}

} // namespace

// The two windows are looked for independently, so a reply with one of them still gives a
// snapshot.
std::optional<core::ProviderUsageSnapshot> KimiService::codingSnapshot(const QJsonObject& reply,
                                                                       base::Instant now)
{
    QList<core::ProviderMeter> meters;
    if (const std::optional<CodingWindow> session = sessionWindow(reply, now)) {
        meters.append(windowMeter("session", "5-Hour Limit", *session, kFiveHourSeconds));
    }
    if (const std::optional<CodingWindow> weekly = weeklyWindow(reply, now)) {
        meters.append(windowMeter("weekly", "Weekly Limit", *weekly, kWeekSeconds));
    }
    if (meters.isEmpty()) {
        return std::nullopt;
    }
    core::ProviderUsageSnapshot snapshot;
    snapshot.plan = kimiPlan(reply);
    // Read before the move below empties the list. The session meter comes first when there is
    // one, else this is the weekly one.
    snapshot.menuBarMeterID = meters.front().id;
    snapshot.meters = std::move(meters);
    snapshot.refreshedAt = now;
    return snapshot;
}

} // namespace quillmere::providers::kimi
