// Codex's answers to the menu bar's columns: the display mode fills the left column, a second
// mode the right one.
#include "core/MenuBarColumnState.h"
#include "core/MenuBarSegment.h"
#include "providers/codex/CodexUsageViewModel.h"

namespace quillmere::providers::codex {

QString CodexUsageViewModel::leftColumn() const
{
    return toRaw(effectiveDisplayMode());
}

bool CodexUsageViewModel::isColumn(const QString& raw) const
{
    return codexDisplayModeFromRaw(raw).has_value();
}

QString CodexUsageViewModel::resolvedColumn(const QString& column) const
{
    const std::optional<CodexDisplayMode> mode = codexDisplayModeFromRaw(column);
    return mode ? toRaw(resolvedColumn(*mode)) : column;
}

QStringList CodexUsageViewModel::availableColumns() const
{
    QStringList columns;
    for (const CodexDisplayMode mode : choices(isWeeklyOnly())) {
        columns.append(toRaw(mode));
    }
    return columns;
}

std::optional<core::MenuBarSegment> CodexUsageViewModel::columnReadout(const QString& column) const
{
    const std::optional<CodexDisplayMode> mode = codexDisplayModeFromRaw(column);
    return mode ? menuBarSegment(*mode) : std::nullopt;
}

std::optional<CodexDisplayMode> CodexUsageViewModel::rightDisplayMode() const
{
    const std::optional<QString> raw = effectiveRightColumn();
    return raw ? codexDisplayModeFromRaw(*raw) : std::nullopt;
}

CodexDisplayMode CodexUsageViewModel::defaultRightColumn(CodexDisplayMode mode) const
{
    const CodexDisplayMode spend =
        activeSpendLimit() ? CodexDisplayMode::SpendLimit : CodexDisplayMode::DailyDollar;
    switch (mode) {
    case CodexDisplayMode::TimeRemaining:
        return isWeeklyOnly() ? spend : CodexDisplayMode::WeeklyPercentWithRate;
    case CodexDisplayMode::WeeklyPercent:
    case CodexDisplayMode::WeeklyPercentAndTime:
    case CodexDisplayMode::WeeklyPercentWithRate:
        return isWeeklyOnly() ? spend : CodexDisplayMode::PercentageWithRate;
    case CodexDisplayMode::SessionAndWeekly:
        return spend;
    default:
        return CodexDisplayMode::WeeklyPercentWithRate;
    }
}

std::optional<core::MenuBarSegment> CodexUsageViewModel::menuBarSegment(CodexDisplayMode mode) const
{
    if (!isConnected()) {
        return std::nullopt;
    }
    core::MenuBarSegment segment;
    segment.toolID = core::ToolID::Codex;
    segment.isInactive = isInactive(mode);
    segment.text = menuBarText(mode);
    segment.delta = rateIndicatorText(mode);
    segment.secondaryText = secondaryText(mode);
    segment.isUnderRate = isUnderRate();
    segment.usagePercent = m_rateLimits.displayUsedPercent(now());
    segment.dangerLevel =
        segment.isInactive ? core::MenuBarDangerLevel::Idle : modeDangerLevel(mode);
    return segment;
}

} // namespace quillmere::providers::codex
