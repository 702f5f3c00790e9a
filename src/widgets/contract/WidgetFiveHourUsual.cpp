/*
 * Converts the comparison of today's five-hour window with the usual day to JSON and back, and
 * hashes it. The writer and the reader work through the same keys, and the decoder returns a value
 * only if the reader is still ok after the last read.
 */
#include "widgets/contract/WidgetFiveHourUsual.h"

#include "widgets/contract/ContractHash.h"
#include "widgets/contract/ContractJson.h"

namespace quillmere::widgets {

namespace {
constexpr QLatin1StringView kDayStart{"dayStart"};
constexpr QLatin1StringView kFiveHourNowHours{"nowHours"};
constexpr QLatin1StringView kFiveHourCurrentPercent{"currentPercent"};
constexpr QLatin1StringView kTodayHours{"todayHours"};
constexpr QLatin1StringView kTodayPercents{"todayPercents"};
constexpr QLatin1StringView kFiveHourUsualValues{"usual"};
constexpr QLatin1StringView kDaysAveraged{"daysAveraged"};
constexpr QLatin1StringView kAverageWindowPercent{"averageWindowPercent"};
constexpr QLatin1StringView kWindowsAveraged{"windowsAveraged"};
} // namespace

void WidgetFiveHourUsual::write(ContractWriter& writer) const
{
    writer.setDate(kDayStart, dayStart);
    writer.setNumber(kFiveHourNowHours, nowHours);
    writer.setNumber(kFiveHourCurrentPercent, currentPercent);
    writer.setNumbers(kTodayHours, todayHours);
    writer.setNumbers(kTodayPercents, todayPercents);
    // Gaps have to keep their place because the index is the hour. If the entry for 3:00 were
    // dropped instead of written as null, the value for 4:00 would move to index 3 and be read as
    // 3:00.
    writer.setOptionalNumbers(kFiveHourUsualValues, usual);
    writer.setInteger(kDaysAveraged, daysAveraged);
    writer.setOptionalNumber(kAverageWindowPercent, averageWindowPercent);
    writer.setInteger(kWindowsAveraged, windowsAveraged);
}

std::optional<WidgetFiveHourUsual> WidgetFiveHourUsual::fromJson(const QJsonObject& json)
{
    ContractReader reader(json);
    WidgetFiveHourUsual value;
    value.dayStart = reader.requiredDate(kDayStart);
    value.nowHours = reader.requiredNumber(kFiveHourNowHours);
    value.currentPercent = reader.requiredNumber(kFiveHourCurrentPercent);
    value.todayHours = reader.requiredNumbers(kTodayHours);
    value.todayPercents = reader.requiredNumbers(kTodayPercents);
    // The list itself is required, while single entries in it may be absent. That differs from
    // averageWindowPercent below, where the whole value may be missing.
    value.usual = reader.requiredOptionalNumbers(kFiveHourUsualValues);
    value.daysAveraged = reader.requiredInteger(kDaysAveraged);
    value.averageWindowPercent = reader.optionalNumber(kAverageWindowPercent);
    value.windowsAveraged = reader.requiredInteger(kWindowsAveraged);
    return reader.ok() ? std::optional(std::move(value)) : std::nullopt;
}

// Follows the member list that operator== compares, gaps in usual included; extend it together
// with the struct.
size_t qHash(const WidgetFiveHourUsual& usual, size_t seed)
{
    return ContractHasher(seed)
        .add(usual.dayStart)
        .add(usual.nowHours)
        .add(usual.currentPercent)
        .add(usual.todayHours)
        .add(usual.todayPercents)
        .add(usual.usual)
        .add(usual.daysAveraged)
        .add(usual.averageWindowPercent)
        .add(usual.windowsAveraged)
        .value();
}

} // namespace quillmere::widgets
