/*
 * Codes a provider's whole reading and its daily points to JSON and back, picks the meter and
 * percentage that stand for the reading, and finds or removes absurd figures. Coding is all or
 * nothing: one bad meter or day makes the whole snapshot nullopt. Removing absurd figures is the
 * lenient path, which drops single meters and days and keeps the rest. Both rely on ProviderMeter
 * for the work on each meter, and the order of `meters` matters because the fallback picks take
 * the first match.
 */
#include "core/ProviderUsageSnapshot.h"

#include "base/Json.h"

#include <QJsonArray>
#include <QJsonValue>

#include <algorithm>
#include <cmath>

namespace quillmere::core {
namespace {

// Not a number needs its own case, since std::clamp compares and would hand it back unchanged.
// Otherwise 130 gives 100 and -5 gives 0.
double clampedPercent(double value)
{
    return std::isnan(value) ? 0.0 : std::clamp(value, 0.0, 100.0);
}

} // namespace

std::optional<QJsonObject> ProviderDailyUsagePoint::toJson() const
{
    base::json::JsonWriter writer;
    writer.set(QLatin1StringView("day"), day);
    writer.set(QLatin1StringView("requests"), requests);
    writer.set(QLatin1StringView("inputTokens"), inputTokens);
    writer.set(QLatin1StringView("outputTokens"), outputTokens);
    writer.set(QLatin1StringView("estimatedSpendUSD"), estimatedSpendUSD);
    if (!writer.ok()) {
        return std::nullopt;
    }
    return writer.object();
}

std::optional<ProviderDailyUsagePoint> ProviderDailyUsagePoint::fromJson(const QJsonObject& json)
{
    base::json::JsonReader reader(json);
    ProviderDailyUsagePoint point;
    point.day = reader.requiredString(QLatin1StringView("day"));
    point.requests = reader.requiredInteger(QLatin1StringView("requests"));
    point.inputTokens = reader.requiredInteger(QLatin1StringView("inputTokens"));
    point.outputTokens = reader.requiredInteger(QLatin1StringView("outputTokens"));
    point.estimatedSpendUSD = reader.requiredDouble(QLatin1StringView("estimatedSpendUSD"));
    // One check covers all five reads; until it passes, `point` may hold values that were not in
    // the JSON.
    if (!reader.ok()) {
        return std::nullopt;
    }
    return point;
}

std::optional<QJsonObject> ProviderUsageSnapshot::toJson() const
{
    base::json::JsonWriter writer;
    writer.setOptional(QLatin1StringView("plan"), plan);
    QJsonArray meterArray;
    for (const ProviderMeter& meter : meters) {
        const std::optional<QJsonObject> object = meter.toJson();
        // A meter that cannot be written fails the whole snapshot, so the output never lacks a
        // meter without notice.
        if (!object) {
            return std::nullopt;
        }
        meterArray.append(*object);
    }
    writer.set(QLatin1StringView("meters"), meterArray);
    if (refreshedAt) {
        writer.setInstant2001(QLatin1StringView("refreshedAt"), *refreshedAt);
    }
    writer.setOptional(QLatin1StringView("menuBarMeterID"), menuBarMeterID);
    // An unset series leaves the key out, while an empty one writes an empty array, so the JSON
    // keeps "no series" and "no days" apart.
    if (dailyUsage) {
        QJsonArray points;
        for (const ProviderDailyUsagePoint& point : *dailyUsage) {
            const std::optional<QJsonObject> object = point.toJson();
            if (!object) {
                return std::nullopt;
            }
            points.append(*object);
        }
        writer.set(QLatin1StringView("dailyUsage"), points);
    }
    if (!writer.ok()) {
        return std::nullopt;
    }
    return writer.object();
}

std::optional<ProviderUsageSnapshot> ProviderUsageSnapshot::fromJson(const QJsonObject& json)
{
    base::json::JsonReader reader(json);
    ProviderUsageSnapshot snapshot;
    snapshot.plan = reader.optionalString(QLatin1StringView("plan"));
    const QJsonArray meterArray = reader.requiredArray(QLatin1StringView("meters"));
    snapshot.refreshedAt = reader.optionalInstant2001(QLatin1StringView("refreshedAt"));
    snapshot.menuBarMeterID = reader.optionalString(QLatin1StringView("menuBarMeterID"));
    const std::optional<QJsonArray> points = reader.optionalArray(QLatin1StringView("dailyUsage"));
    // Checked before the arrays are walked, so the loops below have only their elements left to
    // judge.
    if (!reader.ok()) {
        return std::nullopt;
    }
    for (const QJsonValue& value : meterArray) {
        if (!value.isObject()) {
            return std::nullopt;
        }
        std::optional<ProviderMeter> meter = ProviderMeter::fromJson(value.toObject());
        if (!meter) {
            return std::nullopt;
        }
        // Appending keeps the stored order, on which menuBarMeter() and primaryPercent() depend.
        snapshot.meters.append(std::move(*meter));
    }
    if (points) {
        QList<ProviderDailyUsagePoint> series;
        for (const QJsonValue& value : *points) {
            if (!value.isObject()) {
                return std::nullopt;
            }
            std::optional<ProviderDailyUsagePoint> point =
                ProviderDailyUsagePoint::fromJson(value.toObject());
            if (!point) {
                return std::nullopt;
            }
            series.append(std::move(*point));
        }
        // Assigned only when the key was there, even if the array was empty; this mirrors the
        // distinction toJson() makes.
        snapshot.dailyUsage = std::move(series);
    }
    return snapshot;
}

std::optional<ProviderUsageSnapshot> ProviderUsageSnapshot::fromJsonBytes(const QByteArray& bytes)
{
    // Bytes that yield no JSON object and an object that fromJson() refuses both end as nullopt; a
    // caller cannot tell them apart.
    const std::optional<QJsonObject> object = base::json::parseObject(bytes);
    if (!object) {
        return std::nullopt;
    }
    return fromJson(*object);
}

std::optional<ProviderMeter> ProviderUsageSnapshot::menuBarMeter() const
{
    // An id that matches no meter is not an error: the search falls through to the defaults below,
    // as if no id were set.
    if (menuBarMeterID) {
        for (const ProviderMeter& meter : meters) {
            if (meter.id == *menuBarMeterID) {
                return meter;
            }
        }
    }
    // With a count meter "a", then a percent meter "b", and no matching id, "b" is picked although
    // "a" comes first. Only without a percent meter does the first of the list win.
    for (const ProviderMeter& meter : meters) {
        if (meter.kind == ProviderMeter::Kind::Percent) {
            return meter;
        }
    }
    if (meters.isEmpty()) {
        return std::nullopt;
    }
    return meters.first();
}

double ProviderUsageSnapshot::primaryPercent() const
{
    // The menu bar meter may be of another kind when its id names one. If the id points to a
    // dollars meter and a percent meter at 40 follows, the result is 40, so this percentage need
    // not belong to the meter that menuBarMeter() returns.
    const std::optional<ProviderMeter> preferred = menuBarMeter();
    if (preferred && preferred->kind == ProviderMeter::Kind::Percent) {
        return clampedPercent(preferred->used);
    }
    for (const ProviderMeter& meter : meters) {
        if (meter.kind == ProviderMeter::Kind::Percent) {
            return clampedPercent(meter.used);
        }
    }
    return 0.0;
}

bool ProviderUsageSnapshot::hasAbsurdFigures() const
{
    // An unset figure is not absurd; `used` is a plain double and converts to a filled optional.
    const auto absurd = [](const std::optional<double>& figure) {
        return figure && ProviderMeter::isAbsurdFigure(*figure);
    };
    // An unset series is read as an empty list, over which any_of is false.
    const QList<ProviderDailyUsagePoint> days =
        dailyUsage.value_or(QList<ProviderDailyUsagePoint>{});
    return std::any_of(meters.cbegin(), meters.cend(),
                       [&absurd](const ProviderMeter& meter) {
                           // An absurd `used` counts on a text meter too, although
                           // withoutAbsurdFigures() keeps that meter and sets the figure to 0.
                           // These are the figures that function clears, so its result always
                           // answers false here.
                           return absurd(meter.used) || absurd(meter.limit) ||
                                  absurd(meter.windowSeconds);
                       }) ||
           std::any_of(days.cbegin(), days.cend(), [](const ProviderDailyUsagePoint& day) {
               return ProviderMeter::isAbsurdFigure(day.estimatedSpendUSD);
           });
}

ProviderUsageSnapshot ProviderUsageSnapshot::withoutAbsurdFigures() const
{
    // Starting from a copy carries over the plan, refresh time and menu bar id. The id may then
    // name a meter that was dropped, in which case menuBarMeter() uses its fallback.
    ProviderUsageSnapshot readable = *this;
    readable.meters.clear();
    for (const ProviderMeter& meter : meters) {
        if (const std::optional<ProviderMeter> kept = meter.withoutAbsurdFigures()) {
            readable.meters.append(*kept);
        }
    }
    // A series that loses all its days stays present as an empty list; it does not become unset.
    if (readable.dailyUsage) {
        readable.dailyUsage->removeIf([](const ProviderDailyUsagePoint& day) {
            return ProviderMeter::isAbsurdFigure(day.estimatedSpendUSD);
        });
    }
    return readable;
}

} // namespace quillmere::core
