// OpenCode's menu-bar columns: display modes named by their raw values.
#include "core/MenuBarSegment.h"
#include "providers/opencode/OpenCodeUsageViewModel.h"

namespace quillmere::providers::opencode {

QString OpenCodeUsageViewModel::leftColumn() const
{
    return toRaw(effectiveDisplayMode(m_displayMode));
}

bool OpenCodeUsageViewModel::isColumn(const QString& raw) const
{
    return openCodeDisplayModeFromRaw(raw).has_value();
}

QString OpenCodeUsageViewModel::resolvedColumn(const QString& column) const
{
    const std::optional<OpenCodeDisplayMode> mode = openCodeDisplayModeFromRaw(column);
    return mode ? toRaw(effectiveDisplayMode(*mode)) : column;
}

QStringList OpenCodeUsageViewModel::availableColumns() const
{
    if (!goConditionHolds()) {
        return {};
    }
    return {toRaw(OpenCodeDisplayMode::Percent), toRaw(OpenCodeDisplayMode::Cost),
            toRaw(OpenCodeDisplayMode::Tokens), toRaw(OpenCodeDisplayMode::Messages)};
}

std::optional<core::MenuBarSegment>
OpenCodeUsageViewModel::columnReadout(const QString& column) const
{
    const std::optional<OpenCodeDisplayMode> mode = openCodeDisplayModeFromRaw(column);
    if (!hasUsableReading() || !mode) {
        return std::nullopt;
    }
    const bool percent = effectiveDisplayMode(*mode) == OpenCodeDisplayMode::Percent;
    core::MenuBarSegment segment;
    segment.toolID = core::ToolID::OpenCode;
    segment.text = menuBarText(*mode);
    segment.secondaryText = percent ? resetText() : QString();
    segment.isUnderRate = isOnTrack();
    segment.usagePercent = percent ? goUsagePercent() : 0.0;
    segment.dangerLevel = dangerLevel();
    return segment;
}

} // namespace quillmere::providers::opencode
