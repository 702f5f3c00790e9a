/*
 * Decodes the usage reply into UsageLimits, writes it back, and answers which window applies to
 * the session, the week or a model. decode checks the JSON itself and hands over to fromJson,
 * which fails on a malformed window, limits list, extra usage or subscription type. Windows may
 * arrive as a field of their own or as an entry of the limits list; the accessors prefer the field
 * and fall back to the list. isBelievable is a separate test of the figures that decoding does not
 * run.
 */
#include "providers/claude/limits/UsageLimits.h"

#include "base/Json.h"
#include "core/ProviderMeter.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonParseError>

#include <array>
#include <cmath>
#include <utility>

namespace quillmere::providers::claude {

namespace {

constexpr QLatin1StringView kUsageLimitsFiveHour{"five_hour"};
constexpr QLatin1StringView kUsageLimitsSevenDay{"seven_day"};
constexpr QLatin1StringView kSevenDayOpus{"seven_day_opus"};
constexpr QLatin1StringView kSevenDaySonnet{"seven_day_sonnet"};
constexpr QLatin1StringView kSevenDayFable{"seven_day_fable"};
constexpr QLatin1StringView kSevenDayOauthApps{"seven_day_oauth_apps"};
constexpr QLatin1StringView kSevenDayOmelette{"seven_day_omelette"};
constexpr QLatin1StringView kLimits{"limits"};
constexpr QLatin1StringView kExtraUsage{"extra_usage"};
constexpr QLatin1StringView kIsEnabled{"is_enabled"};
constexpr QLatin1StringView kLimitsSubscriptionType{"subscriptionType"};
constexpr QLatin1StringView kCedarEmber{"cedar_ember"};
constexpr QLatin1StringView kSpend{"spend"};
constexpr QLatin1StringView kSevenDayBreakdown{"seven_day_breakdown"};
constexpr QLatin1StringView kWeeklyScopedShares{"weekly_scoped_shares"};

using WindowField = std::optional<UsageWindow> UsageLimits::*;

// Ties a reply key to the member it fills. The pointer to member lets reading and writing loop
// over one table instead of repeating a block for each window.
struct WindowKey {
    QLatin1StringView key;
    WindowField field;
};

// A window added here is read and written at once, but isBelievable names the members itself and
// needs it added there too. When several windows are malformed, the first in this order is the one
// reported.
const std::array<WindowKey, 7> kWindows{{
    {kUsageLimitsFiveHour, &UsageLimits::five_hour},
    {kUsageLimitsSevenDay, &UsageLimits::seven_day},
    {kSevenDayOpus, &UsageLimits::seven_day_opus},
    {kSevenDaySonnet, &UsageLimits::seven_day_sonnet},
    {kSevenDayFable, &UsageLimits::seven_day_fable},
    {kSevenDayOauthApps, &UsageLimits::seven_day_oauth_apps},
    {kSevenDayOmelette, &UsageLimits::seven_day_omelette},
}};

// Undefined means the key is missing, and null means it was sent without a value; callers treat
// both as not there.
bool isAbsent(const QJsonValue& value)
{
    return value.isUndefined() || value.isNull();
}

// Gives callers the report and the empty result in one statement. `error` may be null when the
// sentence is not wanted.
std::optional<UsageLimits> fail(QString* error, const QString& sentence)
{
    if (error) {
        *error = sentence;
    }
    return std::nullopt;
}

QString malformed(QLatin1StringView key)
{
    return QStringLiteral("The usage reply's \"%1\" is malformed.").arg(key);
}

// All or nothing: one bad entry discards the list. An empty array gives an empty list, which is
// different from an absent one.
std::optional<QList<ScopedLimit>> limitsFromJson(const QJsonArray& array)
{
    QList<ScopedLimit> limits;
    for (const QJsonValue& element : array) {
        if (!element.isObject()) {
            return std::nullopt;
        }
        std::optional<ScopedLimit> limit = ScopedLimit::fromJson(element.toObject());
        if (!limit) {
            return std::nullopt;
        }
        limits.append(std::move(*limit));
    }
    return limits;
}

// A limit that states no percent is shown as 0 used, while a missing precise percent stays absent.
UsageWindow windowFrom(const ScopedLimit& limit)
{
    return UsageWindow(limit.percent.value_or(0.0), limit.percent_precise, limit.resets_at);
}

} // namespace

std::optional<UsageLimits> UsageLimits::decode(QByteArrayView json, QString* error)
{
    QJsonParseError parseError;
    // fromRawData wraps the bytes without copying them, so the view has to stay valid while the
    // parse runs.
    const QJsonDocument document =
        QJsonDocument::fromJson(QByteArray::fromRawData(json.data(), json.size()), &parseError);
    // Tested before the shape, since a failed parse leaves a document that is not an object either
    // and would get the wrong sentence.
    if (parseError.error != QJsonParseError::NoError) {
        return fail(
            error,
            QStringLiteral("The usage reply is not JSON: %1.").arg(parseError.errorString()));
    }
    // Valid JSON such as [] or [1] ends here.
    if (!document.isObject()) {
        return fail(error, QStringLiteral("The usage reply is not a JSON object."));
    }
    return fromJson(document.object(), error);
}

std::optional<UsageLimits> UsageLimits::fromJson(const QJsonObject& json, QString* error)
{
    UsageLimits limits;
    for (const WindowKey& window : kWindows) {
        const QJsonValue value = json.value(window.key);
        // An absent window is fine and leaves its member empty; only one that is present and
        // unreadable fails the reply.
        if (isAbsent(value)) {
            continue;
        }
        std::optional<UsageWindow> decoded =
            value.isObject() ? UsageWindow::fromJson(value.toObject()) : std::nullopt;
        if (!decoded) {
            return fail(error, malformed(window.key));
        }
        limits.*window.field = std::move(decoded);
    }

    const QJsonValue scoped = json.value(kLimits);
    if (!isAbsent(scoped)) {
        // A value that is not an array and a list with a bad entry both end up as nullopt, so the
        // one test below catches either.
        limits.limits = scoped.isArray() ? limitsFromJson(scoped.toArray()) : std::nullopt;
        if (!limits.limits) {
            return fail(error, malformed(kLimits));
        }
    }

    const QJsonValue extra = json.value(kExtraUsage);
    if (!isAbsent(extra)) {
        // On a value that is not an object this looks into an empty one and finds nothing, which
        // is why the next test also asks for the type of `extra` itself.
        const QJsonValue enabled = extra.toObject().value(kIsEnabled);
        if (!extra.isObject() || (!isAbsent(enabled) && !enabled.isBool())) {
            return fail(error, malformed(kExtraUsage));
        }
        // An object without the flag is kept with the flag absent, so "sent but unspecified"
        // differs from "not sent".
        limits.extra_usage =
            ClaudeExtraUsage{enabled.isBool() ? std::optional(enabled.toBool()) : std::nullopt};
    }

    const QJsonValue subscription = json.value(kLimitsSubscriptionType);
    if (!isAbsent(subscription)) {
        if (!subscription.isString()) {
            return fail(error, malformed(kLimitsSubscriptionType));
        }
        limits.subscriptionType = subscription.toString();
    }

    // The remaining parts are read tolerantly: nothing in them fails the reply.
    if (const QJsonValue value = json.value(kCedarEmber); !isAbsent(value)) {
        // The result is stored without a check, unlike the parts above, and the same goes for the
        // three that follow.
        limits.cedar_ember = ClaudeLimitResetStatus::fromJson(value);
    }
    if (const QJsonValue value = json.value(kSpend); !isAbsent(value)) {
        limits.spend = ClaudeSpend::fromJson(value);
    }
    if (const QJsonValue value = json.value(kSevenDayBreakdown); !isAbsent(value)) {
        limits.seven_day_breakdown = ClaudeWeeklyBreakdown::fromJson(value);
    }
    if (const QJsonValue value = json.value(kWeeklyScopedShares); !isAbsent(value)) {
        limits.weekly_scoped_shares = ClaudeScopedShares::fromJson(value);
    }
    return limits;
}

QJsonObject UsageLimits::toJson() const
{
    QJsonObject json;
    for (const WindowKey& window : kWindows) {
        // Binds a reference to the member the table entry points at; an empty one leaves its key
        // out.
        if (const std::optional<UsageWindow>& value = this->*window.field) {
            json.insert(window.key, value->toJson());
        }
    }
    // A list that is present but empty is written as [], so it does not turn into an absent one.
    if (limits) {
        QJsonArray array;
        for (const ScopedLimit& limit : *limits) {
            array.append(limit.toJson());
        }
        json.insert(kLimits, array);
    }
    if (extra_usage) {
        // Written as {} when the flag is absent, matching how fromJson reads that case.
        QJsonObject extra;
        if (extra_usage->is_enabled) {
            extra.insert(kIsEnabled, *extra_usage->is_enabled);
        }
        json.insert(kExtraUsage, extra);
    }
    if (subscriptionType) {
        json.insert(kLimitsSubscriptionType, *subscriptionType);
    }
    if (cedar_ember) {
        json.insert(kCedarEmber, cedar_ember->toJson());
    }
    if (spend) {
        json.insert(kSpend, spend->toJson());
    }
    if (seven_day_breakdown) {
        json.insert(kSevenDayBreakdown, seven_day_breakdown->toJson());
    }
    if (weekly_scoped_shares) {
        json.insert(kWeeklyScopedShares, weekly_scoped_shares->toJson());
    }
    return json;
}

QByteArray UsageLimits::encode() const
{
    return QJsonDocument(toJson()).toJson(QJsonDocument::Compact);
}

// Finds the first unscoped entry of this kind; later ones are ignored. An entry without a kind
// never matches, because an empty optional does not equal a text.
std::optional<UsageWindow> UsageLimits::scopedWindow(const QString& kind) const
{
    if (!limits) {
        return std::nullopt;
    }
    for (const ScopedLimit& limit : *limits) {
        // Any scope, even one without a model, makes the entry a scoped one.
        if (limit.kind == kind && !limit.scope) {
            return windowFrom(limit);
        }
    }
    return std::nullopt;
}

std::optional<UsageWindow> UsageLimits::weeklyScopedWindow(const QString& model) const
{
    if (!limits) {
        return std::nullopt;
    }
    for (const ScopedLimit& limit : *limits) {
        // Each level is tested before it is dereferenced. The name has to match exactly, including
        // case, and an entry without a name does not match.
        if (limit.kind == QStringLiteral("weekly_scoped") && limit.scope && limit.scope->model &&
            limit.scope->model->display_name == model) {
            return windowFrom(limit);
        }
    }
    return std::nullopt;
}

std::optional<UsageWindow> UsageLimits::sessionWindow() const
{
    // The dedicated field wins even when the list has a session entry as well; the list is
    // searched only when the field is empty.
    return five_hour ? five_hour : scopedWindow(QStringLiteral("session"));
}

std::optional<UsageWindow> UsageLimits::weeklyWindow() const
{
    return seven_day ? seven_day : scopedWindow(QStringLiteral("weekly_all"));
}

std::optional<UsageWindow> UsageLimits::fableWindow() const
{
    // The fallback differs from the session and weekly ones: it needs a scoped entry whose model
    // carries this name.
    return seven_day_fable ? seven_day_fable : weeklyScopedWindow(QStringLiteral("Fable"));
}

bool UsageLimits::isBelievable(base::Instant now) const
{
    // Used percents may pass 100 (a blocked account reads so); past the meters' bound no
    // server means the figure.
    const auto percentOk = [](std::optional<double> percent) {
        // An absent percent passes. NaN fails the first comparison and is refused.
        return !percent || (*percent >= 0.0 && core::ProviderMeter::isReadableFigure(*percent));
    };
    const auto windowOk = [&](const UsageWindow& window) {
        const std::optional<base::Instant>& reset = window.parsedResetsAtDate();
        // The bound applies to the future only: a reset already past gives a negative difference
        // and passes, as does one exactly at the bound.
        return percentOk(window.rawUtilization()) && percentOk(window.rawPrecise()) &&
               (!reset || *reset - now <= kLongestBelievableReset);
    };
    // Pointers avoid copying the optionals. The first star below reaches the optional and the
    // second the window in it.
    for (const std::optional<UsageWindow>* window :
         {&five_hour, &seven_day, &seven_day_opus, &seven_day_sonnet, &seven_day_fable,
          &seven_day_oauth_apps, &seven_day_omelette}) {
        if (*window && !windowOk(**window)) {
            return false;
        }
    }
    // Each entry is checked, including those no accessor would pick, so a single implausible one
    // rejects the whole reply. An absent list counts as empty.
    for (const ScopedLimit& limit : limits.value_or(QList<ScopedLimit>{})) {
        // Going through windowFrom tests the same window the accessors hand out; an entry without
        // a percent counts as 0 there.
        if (!windowOk(windowFrom(limit))) {
            return false;
        }
    }
    // A reply without any windows or limits gets here and is believable. Spend, breakdown and
    // shares play no part in the answer.
    return true;
}

} // namespace quillmere::providers::claude
