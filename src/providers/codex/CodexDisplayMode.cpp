#include "providers/codex/CodexDisplayMode.h"

#include <array>

namespace quillmere::providers::codex {

namespace {

struct Entry {
    CodexDisplayMode mode;
    QLatin1StringView raw;
};

constexpr std::array<Entry, 11> kEntries{{
    {CodexDisplayMode::Percentage, QLatin1StringView("percentage")},
    {CodexDisplayMode::PercentageWithRate, QLatin1StringView("percentageWithRate")},
    {CodexDisplayMode::TimeRemaining, QLatin1StringView("timeRemaining")},
    {CodexDisplayMode::SessionPercentAndTime, QLatin1StringView("sessionPercentAndTime")},
    {CodexDisplayMode::WeeklyPercent, QLatin1StringView("weeklyPercent")},
    {CodexDisplayMode::WeeklyPercentAndTime, QLatin1StringView("weeklyPercentAndTime")},
    {CodexDisplayMode::WeeklyPercentWithRate, QLatin1StringView("weeklyPercentWithRate")},
    {CodexDisplayMode::SessionAndWeekly, QLatin1StringView("sessionAndWeekly")},
    {CodexDisplayMode::DailyDollar, QLatin1StringView("dailyDollar")},
    {CodexDisplayMode::MonthlyDollar, QLatin1StringView("monthlyDollar")},
    {CodexDisplayMode::SpendLimit, QLatin1StringView("spendLimit")},
}};

} // namespace

QString toRaw(CodexDisplayMode mode)
{
    for (const Entry& entry : kEntries) {
        if (entry.mode == mode) {
            return entry.raw;
        }
    }
    return {};
}

std::optional<CodexDisplayMode> codexDisplayModeFromRaw(QStringView raw)
{
    for (const Entry& entry : kEntries) {
        if (raw == entry.raw) {
            return entry.mode;
        }
    }
    return std::nullopt;
}

} // namespace quillmere::providers::codex
