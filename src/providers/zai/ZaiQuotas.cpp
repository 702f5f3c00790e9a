/*
 * Turns a quota reply into a short list of limits by classifying entries, sorting the token and
 * credit ones by window length and picking the shortest on each side of one day. Entries pass
 * through a Candidate, which pairs the raw JSON with its computed window, and only the picked ones
 * are converted in full. Time-based entries skip that selection and follow at the end. Missing or
 * odd fields fall back to defaults or leave optionals empty rather than stopping the parse.
 */
#include "providers/zai/ZaiQuotas.h"

#include "base/Json.h"
#include "providers/common/ReplyNumbers.h"

#include <QJsonArray>
#include <QJsonValue>

#include <algorithm>
#include <cmath>
#include <limits>

namespace quillmere::providers::zai {

namespace {

using Limit = ZaiQuotas::Limit;
using Window = ZaiQuotas::Window;

constexpr double kDayMs = 86'400'000.0;

struct Candidate {
    QJsonObject entry;
    bool isCredits = false;
    std::optional<double> windowMs; // absent for an unknown unit
};

std::optional<double> number(const QJsonObject& entry, const char* key)
{
    return replyNumber(entry.value(QLatin1StringView(key)));
}

// Gives the length of one unit in milliseconds: 3 is an hour, 4 a day, 5 thirty days and 6 seven
// days. Another code gives nullopt, and isLong() then judges the entry by its reset time.
std::optional<double> unitMs(const std::optional<double>& unit)
{
    if (!unit) {
        return std::nullopt;
    }
    if (*unit == 3.0) {
        return 3'600'000.0;
    }
    if (*unit == 4.0) {
        return kDayMs;
    }
    if (*unit == 5.0) {
        return 2'592'000'000.0;
    }
    if (*unit == 6.0) {
        return 604'800'000.0;
    }
    return std::nullopt;
}

std::optional<base::Instant> resetOf(const QJsonObject& entry)
{
    std::optional<double> value = number(entry, "nextResetTime");
    // Values up to 1e9 are dropped as no usable time, and those above 1e12 are read as
    // milliseconds. So 1'700'000'000'000 becomes 1'700'000'000 seconds, while 1'700'000'000 stays
    // as it is.
    if (!value || *value <= 1'000'000'000.0) {
        return std::nullopt;
    }
    if (*value > 1'000'000'000'000.0) {
        *value /= 1000.0;
    }
    return base::Instant::fromSecondsSince1970(*value);
}

double clampedPercent(double value)
{
    // std::clamp would let NaN through, so finiteness is tested first. An infinite value therefore
    // gives 0, not 100.
    return std::isfinite(value) ? std::clamp(value, 0.0, 100.0) : 0.0;
}

QString kindOf(const QJsonObject& entry)
{
    const QJsonValue type = entry.value(QLatin1StringView("type"));
    if (type.isString()) {
        return type.toString();
    }
    const QJsonValue name = entry.value(QLatin1StringView("name"));
    return name.isString() ? name.toString() : QString();
}

Limit tokenLimit(const Candidate& candidate, Window window)
{
    const QJsonObject& entry = candidate.entry;
    Limit limit;
    limit.window = window;
    limit.isCredits = candidate.isCredits;
    // The reported percentage stands only when the amounts below can't give a better one.
    limit.usedPercent = clampedPercent(number(entry, "percentage").value_or(0.0));
    limit.resetAt = resetOf(entry);
    if (candidate.windowMs) {
        limit.windowSeconds = *candidate.windowMs / 1000.0;
    }
    const std::optional<double> allowance = number(entry, "usage");
    if (!allowance || *allowance <= 0.0) {
        return limit;
    }
    const std::optional<double> remaining = number(entry, "remaining");
    const std::optional<double> current = number(entry, "currentValue");
    if (!remaining && !current) {
        return limit;
    }
    double used = 0.0;
    // With both figures present the larger use wins. For an allowance of 1000, 700 remaining and a
    // current value of 350, the uses are 300 and 350, so 350 is kept and the percentage becomes
    // 35.
    if (remaining) {
        used = *allowance - *remaining;
        if (current) {
            used = std::max(used, *current);
        }
    } else {
        used = *current;
    }
    // A negative remainder or a current value above the allowance would otherwise put use outside
    // the range from zero to the allowance.
    used = std::clamp(used, 0.0, *allowance);
    limit.used = used;
    limit.limit = *allowance;
    limit.usedPercent = clampedPercent(used / *allowance * 100.0);
    return limit;
}

Limit webSearchLimit(const QJsonObject& entry)
{
    Limit limit;
    limit.window = Window::webSearches;
    limit.limit = std::max(0.0, number(entry, "usage").value_or(0.0));
    limit.used = std::max(0.0, number(entry, "currentValue").value_or(0.0));
    // The zero test avoids dividing by an absent allowance. Only the percentage is capped: 120
    // searches out of 100 keep `used` at 120 but show 100 percent.
    limit.usedPercent =
        *limit.limit > 0.0 ? clampedPercent(*limit.used / *limit.limit * 100.0) : 0.0;
    limit.resetAt = resetOf(entry);
    return limit;
}

// A known window decides alone, and exactly one day already counts as long. Without one, a reset
// less than 86,400 seconds away, or already past, means short; no reset time means long.
bool isLong(const Candidate& candidate, base::Instant now)
{
    if (candidate.windowMs) {
        return *candidate.windowMs >= kDayMs;
    }
    const std::optional<base::Instant> reset = resetOf(candidate.entry);
    return !(reset && *reset - now < 86'400.0);
}

} // namespace

QString ZaiQuotas::toRaw(Window window)
{
    switch (window) {
    case Window::session:
        return QStringLiteral("session");
    case Window::weekly:
        return QStringLiteral("weekly");
    case Window::webSearches:
        return QStringLiteral("webSearches");
    }
    return QString();
}

QList<Limit> ZaiQuotas::limits(const QJsonObject& reply, base::Instant now)
{
    const QJsonValue data = reply.value(QLatin1StringView("data"));
    // The limits may sit under "data" or directly at the top level of the reply.
    const QJsonObject body = data.isObject() ? data.toObject() : reply;
    // A list holding anything but objects is no list of limits at all.
    const std::optional<QJsonArray> entries =
        base::json::objectArray(body.value(QLatin1StringView("limits")));
    if (!entries) {
        return {};
    }
    QList<Candidate> candidates;
    QList<Limit> searches;
    for (const QJsonValue& value : *entries) {
        const QJsonObject entry = value.toObject();
        const QString kind = kindOf(entry);
        if (kind == QLatin1String("TIME_LIMIT")) {
            searches.append(webSearchLimit(entry));
            continue;
        }
        if (kind != QLatin1String("CREDIT_LIMIT") && kind != QLatin1String("TOKENS_LIMIT")) {
            continue;
        }
        std::optional<double> windowMs = unitMs(number(entry, "unit"));
        if (windowMs) {
            // An absent, non-finite or smaller multiplier counts as 1. Unit 3 with number 5 gives
            // 18,000,000 ms, five hours, which is a session window.
            const double multiplier = number(entry, "number").value_or(1.0);
            *windowMs *= multiplier > 1.0 && std::isfinite(multiplier) ? multiplier : 1.0;
        }
        candidates.append({entry, kind == QLatin1String("CREDIT_LIMIT"), windowMs});
    }
    // One credit entry is enough to drop the token entries, so the two kinds never compete for the
    // same slot.
    if (std::any_of(candidates.cbegin(), candidates.cend(),
                    [](const Candidate& c) { return c.isCredits; })) {
        candidates.removeIf([](const Candidate& c) { return !c.isCredits; });
    }
    // Unknown windows sort last, and the stable sort keeps equal windows in reply order. The
    // searches below rely on this to find the shortest match first.
    std::stable_sort(candidates.begin(), candidates.end(),
                     [](const Candidate& a, const Candidate& b) {
                         constexpr double kLast = std::numeric_limits<double>::max();
                         return a.windowMs.value_or(kLast) < b.windowMs.value_or(kLast);
                     });
    QList<Limit> result;
    const auto shortOne = std::find_if(candidates.cbegin(), candidates.cend(),
                                       [now](const Candidate& c) { return !isLong(c, now); });
    if (shortOne != candidates.cend()) {
        result.append(tokenLimit(*shortOne, Window::session));
    }
    // With a seven-day and a thirty-day entry, the seven-day one is taken and the other is left
    // out.
    const auto longOne = std::find_if(candidates.cbegin(), candidates.cend(),
                                      [now](const Candidate& c) { return isLong(c, now); });
    if (longOne != candidates.cend()) {
        result.append(tokenLimit(*longOne, Window::weekly));
    }
    result.append(searches);
    return result;
}

} // namespace quillmere::providers::zai
