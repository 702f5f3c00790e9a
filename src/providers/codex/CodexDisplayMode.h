#pragma once

#include <QString>
#include <QStringView>

#include <optional>

namespace quillmere::providers::codex {

// What the Codex menu-bar readout shows, stored by its case name ("percentageWithRate").
enum class CodexDisplayMode {
    Percentage,
    PercentageWithRate,
    TimeRemaining,
    SessionPercentAndTime,
    WeeklyPercent,
    WeeklyPercentAndTime,
    WeeklyPercentWithRate,
    SessionAndWeekly,
    DailyDollar,
    MonthlyDollar,
    SpendLimit,
};

QString toRaw(CodexDisplayMode mode);
// nullopt for anything but a case name.
std::optional<CodexDisplayMode> codexDisplayModeFromRaw(QStringView raw);

} // namespace quillmere::providers::codex
