#pragma once

#include <QList>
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
// The picker text ("5hr Session %", "Credits / Limit").
QString label(CodexDisplayMode mode);
// Every mode in declaration order; on a weekly-only plan, the seven that show no session.
QList<CodexDisplayMode> choices(bool weeklyOnly);
// nullopt for anything but a case name.
std::optional<CodexDisplayMode> codexDisplayModeFromRaw(QStringView raw);

// The right column in effect: on a weekly-only plan the session modes read the week; none when
// it repeats `left` (the left mode in effect) or is not among `available`.
std::optional<CodexDisplayMode> effectiveRightColumn(std::optional<CodexDisplayMode> right,
                                                     CodexDisplayMode left, bool weeklyOnly,
                                                     const QList<CodexDisplayMode>& available);

} // namespace quillmere::providers::codex
