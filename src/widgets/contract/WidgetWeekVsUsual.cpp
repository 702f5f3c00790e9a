/*
 * Encodes the weekly usage curve and its nested end-of-week forecast as JSON, decodes them again,
 * and hashes both. The outer record carries the forecast as an optional sub-record, and each of
 * the two types has its own write and fromJson pair. Both directions take their keys from one list
 * of constants, which the two types share. Decoding reads the fields one after another and checks
 * the reader once at the end, so the result is either a whole record or nullopt. The curves travel
 * as plain lists of numbers whose lengths are not compared here.
 */
#include "widgets/contract/WidgetWeekVsUsual.h"

#include "widgets/contract/ContractHash.h"
#include "widgets/contract/ContractJson.h"

namespace quillmere::widgets {

namespace {
// Changing one of these texts changes writing and reading together, but JSON encoded under the old
// text then lacks the key, and for a required field decoding fails.
constexpr QLatin1StringView kEnd{"end"};
constexpr QLatin1StringView kLow{"low"};
constexpr QLatin1StringView kHigh{"high"};
constexpr QLatin1StringView kLimitAt{"limitAt"};
constexpr QLatin1StringView kWeeksReplayed{"weeksReplayed"};
constexpr QLatin1StringView kWeeksHitting{"weeksHitting"};
constexpr QLatin1StringView kTypicalLimitAt{"typicalLimitAt"};
constexpr QLatin1StringView kIntensity{"intensity"};
constexpr QLatin1StringView kRangeIsMeasured{"rangeIsMeasured"};
constexpr QLatin1StringView kPathHours{"pathHours"};
constexpr QLatin1StringView kPathMid{"pathMid"};
constexpr QLatin1StringView kPathLow{"pathLow"};
constexpr QLatin1StringView kPathHigh{"pathHigh"};
constexpr QLatin1StringView kWindowStart{"windowStart"};
constexpr QLatin1StringView kNowHours{"nowHours"};
constexpr QLatin1StringView kCurrentPercent{"currentPercent"};
constexpr QLatin1StringView kUsualNow{"usualNow"};
constexpr QLatin1StringView kProjectedEnd{"projectedEnd"};
constexpr QLatin1StringView kProjectedLimitAt{"projectedLimitAt"};
constexpr QLatin1StringView kWeeksAveraged{"weeksAveraged"};
constexpr QLatin1StringView kThisWeekHours{"thisWeekHours"};
constexpr QLatin1StringView kThisWeekPercents{"thisWeekPercents"};
constexpr QLatin1StringView kUsual{"usual"};
constexpr QLatin1StringView kBusiestDay{"busiestDay"};
constexpr QLatin1StringView kBusiestRatio{"busiestRatio"};
constexpr QLatin1StringView kForecast{"forecast"};
} // namespace

// The two limit dates go through the optional setter because a forecast may have neither; the
// other fields are plain values with defaults and are handed over unconditionally.
void WidgetWeekForecast::write(ContractWriter& writer) const
{
    writer.setNumber(kEnd, end);
    writer.setNumber(kLow, low);
    writer.setNumber(kHigh, high);
    writer.setOptionalDate(kLimitAt, limitAt);
    writer.setInteger(kWeeksReplayed, weeksReplayed);
    writer.setInteger(kWeeksHitting, weeksHitting);
    writer.setOptionalDate(kTypicalLimitAt, typicalLimitAt);
    writer.setNumber(kIntensity, intensity);
    writer.set(kRangeIsMeasured, rangeIsMeasured);
    writer.setNumbers(kPathHours, pathHours);
    writer.setNumbers(kPathMid, pathMid);
    writer.setNumbers(kPathLow, pathLow);
    writer.setNumbers(kPathHigh, pathHigh);
}

// The field order here has no effect on the result, because values are looked up by key. What
// matters is that each field uses the same key and the same kind of value as in write.
std::optional<WidgetWeekForecast> WidgetWeekForecast::fromJson(const QJsonObject& json)
{
    ContractReader reader(json);
    WidgetWeekForecast value;
    value.end = reader.requiredNumber(kEnd);
    value.low = reader.requiredNumber(kLow);
    value.high = reader.requiredNumber(kHigh);
    value.limitAt = reader.optionalDate(kLimitAt);
    value.weeksReplayed = reader.requiredInteger(kWeeksReplayed);
    value.weeksHitting = reader.requiredInteger(kWeeksHitting);
    value.typicalLimitAt = reader.optionalDate(kTypicalLimitAt);
    value.intensity = reader.requiredNumber(kIntensity);
    value.rangeIsMeasured = reader.requiredBool(kRangeIsMeasured);
    // The four path lists are read independently of one another, so a decoded forecast can hold,
    // say, 20 hours and 19 midpoints. Code that walks them by a common index has to compare their
    // sizes first.
    value.pathHours = reader.requiredNumbers(kPathHours);
    value.pathMid = reader.requiredNumbers(kPathMid);
    value.pathLow = reader.requiredNumbers(kPathLow);
    value.pathHigh = reader.requiredNumbers(kPathHigh);
    return reader.ok() ? std::optional(std::move(value)) : std::nullopt;
}

void WidgetWeekVsUsual::write(ContractWriter& writer) const
{
    writer.setDate(kWindowStart, windowStart);
    writer.setNumber(kNowHours, nowHours);
    writer.setNumber(kCurrentPercent, currentPercent);
    writer.setNumber(kUsualNow, usualNow);
    writer.setNumber(kProjectedEnd, projectedEnd);
    writer.setOptionalDate(kProjectedLimitAt, projectedLimitAt);
    writer.setInteger(kWeeksAveraged, weeksAveraged);
    writer.setNumbers(kThisWeekHours, thisWeekHours);
    writer.setNumbers(kThisWeekPercents, thisWeekPercents);
    writer.setNumbers(kUsual, usual);
    writer.setOptionalDate(kBusiestDay, busiestDay);
    writer.setOptionalNumber(kBusiestRatio, busiestRatio);
    writer.setOptionalRecord(kForecast, forecast);
}

// Both curves of the week are required, while the projected limit date, the busiest day with its
// ratio, and the forecast may each be missing on their own. Code that uses the busiest day must
// not assume that the ratio is there too.
std::optional<WidgetWeekVsUsual> WidgetWeekVsUsual::fromJson(const QJsonObject& json)
{
    ContractReader reader(json);
    WidgetWeekVsUsual value;
    value.windowStart = reader.requiredDate(kWindowStart);
    value.nowHours = reader.requiredNumber(kNowHours);
    value.currentPercent = reader.requiredNumber(kCurrentPercent);
    value.usualNow = reader.requiredNumber(kUsualNow);
    value.projectedEnd = reader.requiredNumber(kProjectedEnd);
    value.projectedLimitAt = reader.optionalDate(kProjectedLimitAt);
    value.weeksAveraged = reader.requiredInteger(kWeeksAveraged);
    value.thisWeekHours = reader.requiredNumbers(kThisWeekHours);
    value.thisWeekPercents = reader.requiredNumbers(kThisWeekPercents);
    // One value per hour from 0 to 168 inclusive makes 169, but the count is not checked at this
    // point.
    value.usual = reader.requiredNumbers(kUsual);
    value.busiestDay = reader.optionalDate(kBusiestDay);
    value.busiestRatio = reader.optionalNumber(kBusiestRatio);
    value.forecast = reader.optionalRecord<WidgetWeekForecast>(kForecast);
    return reader.ok() ? std::optional(std::move(value)) : std::nullopt;
}

// Takes in all thirteen fields that the defaulted operator== compares, in a fixed order. Two
// forecasts that differ in a single path value are unequal, because the doubles are compared
// exactly, without a tolerance.
size_t qHash(const WidgetWeekForecast& forecast, size_t seed)
{
    return ContractHasher(seed)
        .add(forecast.end)
        .add(forecast.low)
        .add(forecast.high)
        .add(forecast.limitAt)
        .add(forecast.weeksReplayed)
        .add(forecast.weeksHitting)
        .add(forecast.typicalLimitAt)
        .add(forecast.intensity)
        .add(forecast.rangeIsMeasured)
        .add(forecast.pathHours)
        .add(forecast.pathMid)
        .add(forecast.pathLow)
        .add(forecast.pathHigh)
        .value();
}

// A field added to the struct joins operator== by itself but has to be added here by hand; until
// then, records differing only in that field compare unequal and still hash alike.
size_t qHash(const WidgetWeekVsUsual& week, size_t seed)
{
    return ContractHasher(seed)
        .add(week.windowStart)
        .add(week.nowHours)
        .add(week.currentPercent)
        .add(week.usualNow)
        .add(week.projectedEnd)
        .add(week.projectedLimitAt)
        .add(week.weeksAveraged)
        .add(week.thisWeekHours)
        .add(week.thisWeekPercents)
        .add(week.usual)
        .add(week.busiestDay)
        .add(week.busiestRatio)
        .add(week.forecast)
        .value();
}

} // namespace quillmere::widgets
