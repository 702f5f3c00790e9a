/*
 * Turns a quota reply into lanes of usage, where a lane holds a used percentage, an optional reset
 * time and optional regeneration figures. parse() finds each lane's object and passes it to
 * requestLane() or creditLane(), which look fields up under several alternative key names. Those
 * lookups go through firstOf() with number(), creditNumber() or date() as the reader, so an
 * unreadable field is treated like a missing one. Nothing is shared between calls, and the order
 * of the reads in parse() decides which lanes can appear together.
 */
#include "providers/synthetic/SyntheticQuotas.h"

#include "providers/common/ReplyNumbers.h"

#include <QJsonObject>

#include <cmath>
#include <initializer_list>

namespace quillmere::providers::synthetic {

namespace {

using Lane = SyntheticQuotas::Lane;

// Anything not at least 0 (NaN included) is 0; anything not below 100 is 100.
double clampPercent(double value)
{
    if (!(value >= 0.0)) {
        return 0.0;
    }
    return value < 100.0 ? value : 100.0;
}

// Applied before clampPercent(), which would turn positive infinity into 100; a quotient that
// overflows is shown as 0 instead.
double finiteOrZero(double value)
{
    return std::isfinite(value) ? value : 0.0;
}

// Returns the first key's value that `read` accepts, so key order is priority and an unreadable
// value falls through to the next key. The test is on the optional, not on the number in it: a 0
// counts as found and ends the search.
template <typename Reader>
auto firstOf(const QJsonObject& object, std::initializer_list<const char*> keys, Reader read)
    -> decltype(read(QJsonValue()))
{
    for (const char* key : keys) {
        if (auto value = read(object.value(QLatin1StringView(key)))) {
            return value;
        }
    }
    return std::nullopt;
}

std::optional<double> numberOf(const QJsonObject& object, std::initializer_list<const char*> keys)
{
    return firstOf(object, keys, &SyntheticQuotas::number);
}

std::optional<double> creditOf(const QJsonObject& object, std::initializer_list<const char*> keys)
{
    return firstOf(object, keys, &SyntheticQuotas::creditNumber);
}

// A regeneration tick wins over a full renewal when the lane names both, and only the tick sets
// resetIsRegen. A tick key whose date cannot be read does not block the renewal keys.
void readReset(const QJsonObject& lane, Lane& into)
{
    if (const auto tick = firstOf(lane, {"nextTickAt", "nextRegenAt"}, &SyntheticQuotas::date)) {
        into.resetAt = tick;
        into.resetIsRegen = true;
        return;
    }
    into.resetAt =
        firstOf(lane, {"renewsAt", "resetsAt", "resetAt", "expiresAt"}, &SyntheticQuotas::date);
    into.resetIsRegen = false;
}

// These keys hold a fraction of the whole, so 0.05 becomes 5 percent and 1.5 is capped at 100.
std::optional<double> tickPercent(const QJsonObject& lane)
{
    const std::optional<double> fraction = numberOf(lane, {"tickPercent", "nextTickPercent"});
    if (!fraction) {
        return std::nullopt;
    }
    return clampPercent(finiteOrZero(*fraction * 100.0));
}

bool isLimited(const QJsonObject& lane)
{
    const QJsonValue value = lane.value(QLatin1StringView("limited"));
    if (value.isBool()) {
        return value.toBool();
    }
    // Accepts the number 1 as true; a text such as "true" is not taken.
    return value.isDouble() && value.toDouble() == 1.0;
}

std::optional<QString> planIn(const QJsonObject& object)
{
    for (const char* key : {"plan", "planName", "tier", "package"}) {
        const QJsonValue value = object.value(QLatin1StringView(key));
        const QString trimmed = value.isString() ? value.toString().trimmed() : QString();
        if (!trimmed.isEmpty()) {
            return trimmed;
        }
    }
    return std::nullopt;
}

// An object at the top level wins over one in "data". Any other value there, null included, lets
// the one in "data" be used.
std::optional<QJsonObject> laneObject(const QJsonObject& top, const QJsonObject& data,
                                      const char* key)
{
    const QJsonValue atTop = top.value(QLatin1StringView(key));
    if (atTop.isObject()) {
        return atTop.toObject();
    }
    const QJsonValue inData = data.value(QLatin1StringView(key));
    if (inData.isObject()) {
        return inData.toObject();
    }
    return std::nullopt;
}

template <typename Read>
std::optional<Lane> laneOf(const std::optional<QJsonObject>& object, Read read)
{
    return object ? read(*object) : std::nullopt;
}

} // namespace

std::optional<double> SyntheticQuotas::number(const QJsonValue& value)
{
    if (value.isBool()) {
        return value.toBool() ? 1.0 : 0.0;
    }
    return replyNumber(value);
}

std::optional<double> SyntheticQuotas::creditNumber(const QJsonValue& value)
{
    if (!value.isString()) {
        return number(value);
    }
    // "$1,234.50" becomes "1234.50" and is then parsed. A text with none of the kept characters,
    // such as "n/a", has no value.
    QString kept;
    for (const QChar c : value.toString()) {
        if (c.isNumber() || c == QLatin1Char('.') || c == QLatin1Char('-')) {
            kept.append(c);
        }
    }
    if (kept.isEmpty()) {
        return std::nullopt;
    }
    return replyNumber(QJsonValue(kept));
}

std::optional<base::Instant> SyntheticQuotas::date(const QJsonValue& value)
{
    if (value.isString()) {
        const QString text = trimmedBlanks(value.toString());
        if (!text.isEmpty()) {
            if (const std::optional<base::Instant> instant = base::Instant::fromIso8601(text)) {
                return instant;
            }
        }
    }
    // Reached by numbers and also by texts that are not ISO 8601, so "1700000000" still reads as
    // seconds.
    const std::optional<double> seconds = number(value);
    if (!seconds) {
        return std::nullopt;
    }
    // Milliseconds are tested first because they would pass the seconds test as well. Smaller
    // numbers, such as a count of seconds to wait, are not taken as dates.
    if (*seconds > 1e12) {
        return base::Instant::fromMilliseconds(*seconds);
    }
    if (*seconds > 1e9) {
        return base::Instant::fromSecondsSince1970(*seconds);
    }
    return std::nullopt;
}

// Needs either both a limit and a remaining count or a plain used count; otherwise there is no
// lane. With limit 200 and remaining 50, used is 150 and usedPercent 75, whatever "requests" says.
std::optional<Lane> SyntheticQuotas::requestLane(const QJsonObject& object)
{
    const std::optional<double> limit = numberOf(object, {"max", "limit"});
    const std::optional<double> remaining = numberOf(object, {"remaining"});
    const std::optional<double> count = numberOf(object, {"requests", "used"});
    Lane lane;
    if (limit && remaining) {
        const double used = *limit - *remaining;
        lane.used = used >= 0.0 ? used : 0.0; // NaN fails the test too
    } else if (count) {
        lane.used = *count >= 0.0 ? *count : 0.0;
    } else {
        return std::nullopt;
    }
    lane.limit = limit;
    // A lane without a positive limit is still returned, with usedPercent left at 0, since there
    // is nothing to divide by.
    if (limit && *limit > 0.0) {
        const double percent = *lane.used / *limit * 100.0;
        lane.usedPercent = std::isfinite(percent) ? clampPercent(percent) : 0.0;
    }
    readReset(object, lane);
    lane.regenPercent = tickPercent(object);
    lane.regenAmount = numberOf(object, {"nextRegenRequests", "nextTickRequests"});
    // Derives the amount only when the reply gives none: 5 percent of a limit of 200 is 10
    // requests.
    if (!lane.regenAmount && lane.regenPercent && limit && *limit > 0.0) {
        lane.regenAmount = *lane.regenPercent / 100.0 * *limit;
    }
    lane.isLimited = isLimited(object);
    return lane;
}

// Needs a percentage left, or credits used against a positive limit; otherwise there is no lane.
// With maxCredits "$50.00" and remainingCredits "$12.50", usedCredits is 37.5 and usedPercent 75.
std::optional<Lane> SyntheticQuotas::creditLane(const QJsonObject& object)
{
    const std::optional<double> percentLeft =
        numberOf(object, {"percentRemaining", "remainingPercent"});
    Lane lane;
    lane.creditLimit = creditOf(object, {"maxCredits"});
    const std::optional<double> remaining = creditOf(object, {"remainingCredits"});
    lane.usedCredits = creditOf(object, {"usedCredits"});
    if (!lane.usedCredits && lane.creditLimit && remaining) {
        const double used = *lane.creditLimit - *remaining;
        lane.usedCredits = used >= 0.0 ? used : 0.0;
    }
    // The stated percentage takes precedence over the one computed from credits, and it allows a
    // lane that has no credit figures at all.
    if (percentLeft) {
        lane.usedPercent = clampPercent(finiteOrZero(100.0 - *percentLeft));
    } else if (lane.usedCredits && lane.creditLimit && *lane.creditLimit > 0.0) {
        lane.usedPercent =
            clampPercent(finiteOrZero(*lane.usedCredits / *lane.creditLimit * 100.0));
    } else {
        return std::nullopt;
    }
    readReset(object, lane);
    lane.regenPercent = tickPercent(object);
    if (!lane.regenPercent) {
        // Unlike the keys in tickPercent(), this one is already in percent and is not multiplied
        // by 100.
        if (const std::optional<double> regen = numberOf(object, {"nextRegenPercent"})) {
            lane.regenPercent = clampPercent(finiteOrZero(*regen));
        }
    }
    lane.regenAmount = creditOf(object, {"nextRegenCredits", "nextTickCredits"});
    // The reverse of the step in requestLane(): here the percentage is derived from the amount, so
    // $1 regenerated on a $50 limit gives 2 percent.
    if (!lane.regenPercent && lane.regenAmount && lane.creditLimit && *lane.creditLimit > 0.0) {
        lane.regenPercent =
            clampPercent(finiteOrZero(*lane.regenAmount / *lane.creditLimit * 100.0));
    }
    lane.isLimited = isLimited(object);
    return lane;
}

SyntheticQuotas::Result SyntheticQuotas::parse(const QJsonObject& reply)
{
    const QJsonValue dataValue = reply.value(QLatin1StringView("data"));
    // When "data" is not an object an empty one stands in, so the later lookups simply find
    // nothing.
    const QJsonObject data = dataValue.isObject() ? dataValue.toObject() : QJsonObject();
    Result result;
    result.plan = planIn(reply);
    if (!result.plan) {
        result.plan = planIn(data);
    }
    result.weekly = laneOf(laneObject(reply, data, "planWeeklyLimit"), &creditLane);
    // A readable "planWeeklyLimit" settles the weekly lane and the five-hour one is then not read.
    // If it is missing or unusable, the other pair of keys is tried.
    if (!result.weekly) {
        result.fiveHour = laneOf(laneObject(reply, data, "rollingFiveHourLimit"), &requestLane);
        result.weekly = laneOf(laneObject(reply, data, "weeklyTokenLimit"), &creditLane);
    }
    if (const std::optional<QJsonObject> search = laneObject(reply, data, "search")) {
        const QJsonValue hourly = search->value(QLatin1StringView("hourly"));
        if (hourly.isObject()) {
            result.search = requestLane(hourly.toObject());
        }
    }
    // Has to come after the other lanes, because isEmpty() must reflect all of them.
    if (result.isEmpty()) {
        result.subscription = laneOf(laneObject(reply, data, "subscription"), &requestLane);
    }
    return result;
}

} // namespace quillmere::providers::synthetic
