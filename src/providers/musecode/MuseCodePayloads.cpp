#include "providers/musecode/MuseCodePayloads.h"

#include "base/Json.h"
#include "providers/common/ReplyNumbers.h"

#include <QJsonObject>

#include <cmath>

namespace quillmere::providers::musecode::MuseCodePayloads {

namespace {

constexpr double kMuseMillisecondsAbove = 1e11;
constexpr double kEarliest = 1'577'836'800.0; // 2020-01-01
constexpr double kLatest = 4'102'444'800.0;   // 2100-01-01
// Durations beyond this are not a window length anyone means; they count as none.
constexpr double kMaxDurationMinutes = 1e12;

// A boolean, or nullopt for missing and null; `valid` turns false for any other type.
bool strictBool(const QJsonValue& value, bool& valid)
{
    if (value.isUndefined() || value.isNull()) {
        return false;
    }
    if (!value.isBool()) {
        valid = false;
        return false;
    }
    return value.toBool();
}

std::optional<double> museNumber(const QJsonValue& value)
{
    return value.isBool() ? std::nullopt : replyNumber(value);
}

std::optional<base::Instant> fromNumber(double t)
{
    if (!(t > 0.0)) {
        return std::nullopt;
    }
    if (t > kMuseMillisecondsAbove) {
        t /= 1000.0;
    }
    if (t < kEarliest || t >= kLatest) {
        return std::nullopt;
    }
    return base::Instant::fromSecondsSince1970(t);
}

// Absent or null gives no window; another non-object, or a window without a used percent,
// makes the reply invalid.
bool readWindow(const QJsonValue& value, bool withDuration, std::optional<Window>& into)
{
    if (value.isUndefined() || value.isNull()) {
        return true;
    }
    if (!value.isObject()) {
        return false;
    }
    const QJsonObject object = value.toObject();
    const std::optional<double> used = museNumber(object.value(QLatin1StringView("used_percent")));
    if (!used) {
        return false;
    }
    Window window;
    window.usedPercent = std::max(0.0, *used);
    if (withDuration) {
        const std::optional<double> minutes =
            museNumber(object.value(QLatin1StringView("window_duration_mins")));
        if (minutes && std::round(*minutes) >= 1.0 && std::round(*minutes) <= kMaxDurationMinutes) {
            window.durationMinutes = static_cast<qint64>(std::round(*minutes));
        }
    }
    window.resetsAt = date(object.value(QLatin1StringView("resets_at")));
    into = window;
    return true;
}

} // namespace

std::optional<base::Instant> date(const QJsonValue& value)
{
    if (value.isUndefined() || value.isNull()) {
        return std::nullopt;
    }
    if (value.isString()) {
        const QString text = trimmedBlanks(value.toString());
        if (const std::optional<double> number = replyNumber(QJsonValue(text))) {
            return fromNumber(*number);
        }
        return base::Instant::fromIso8601(text);
    }
    const std::optional<double> number = museNumber(value);
    return number ? fromNumber(*number) : std::nullopt;
}

std::optional<Subscription> subscription(const QByteArray& body)
{
    const std::optional<QJsonObject> root = base::json::parseObject(body);
    if (!root) {
        return std::nullopt;
    }
    bool valid = true;
    Subscription result;
    result.requirePayment = strictBool(root->value(QLatin1StringView("require_payment")), valid);
    result.isActive = strictBool(root->value(QLatin1StringView("is_subs_active")), valid);
    if (!valid) {
        return std::nullopt;
    }
    const QJsonValue tier = root->value(QLatin1StringView("subs_tier_name"));
    const QString tierName = tier.isString() ? tier.toString().trimmed() : QString();
    if (!tierName.isEmpty()) {
        result.tierName = tierName;
    }
    const QJsonValue usage = root->value(QLatin1StringView("subs_usage"));
    if (usage.isUndefined() || usage.isNull()) {
        return result;
    }
    if (!usage.isObject()) {
        return std::nullopt;
    }
    const QJsonObject windows = usage.toObject();
    if (!readWindow(windows.value(QLatin1StringView("window")), true, result.window) ||
        !readWindow(windows.value(QLatin1StringView("weekly")), false, result.weekly)) {
        return std::nullopt;
    }
    return result;
}

} // namespace quillmere::providers::musecode::MuseCodePayloads
