#include "base/Preferences.h"
#include "core/MenuBarColumnState.h"
#include "core/PlanNames.h"
#include "core/UsageResetBoundaryScheduler.h"
#include "providers/claude/ClaudeUsageViewModel.h"

#include <QPointer>

namespace quillmere::providers::claude {

QString ClaudeUsageViewModel::leftColumn() const
{
    return toRaw(effectiveLeftColumn());
}

bool ClaudeUsageViewModel::isColumn(const QString& raw) const
{
    return claudeMenuBarSlotFromRaw(raw).has_value();
}

QString ClaudeUsageViewModel::resolvedColumn(const QString& column) const
{
    const std::optional<ClaudeMenuBarSlot> slot = claudeMenuBarSlotFromRaw(column);
    return slot ? toRaw(resolvedColumn(*slot)) : column;
}

bool ClaudeUsageViewModel::isRightColumnRedundant(const QString& column) const
{
    const std::optional<ClaudeMenuBarSlot> slot = claudeMenuBarSlotFromRaw(column);
    return !slot || isRightColumnRedundant(*slot);
}

QStringList ClaudeUsageViewModel::availableColumns() const
{
    QStringList columns;
    for (const ClaudeMenuBarSlot slot : availableMenuBarSlots()) {
        columns.append(toRaw(slot));
    }
    return columns;
}

std::optional<core::MenuBarSegment> ClaudeUsageViewModel::columnReadout(const QString& column) const
{
    const std::optional<ClaudeMenuBarSlot> slot = claudeMenuBarSlotFromRaw(column);
    if (!slot) {
        return std::nullopt;
    }
    return menuBarSlotText(*slot, core::claudeMenuBarDecimalsEnabled(*m_preferences));
}

void ClaudeUsageViewModel::rearmResetBoundary()
{
    widgets::UsageResetBoundaryScheduler& scheduler = *m_resetBoundaryScheduler;
    cancelTask(scheduler.task);
    if (!m_started) {
        return;
    }
    const QList<base::Instant> resets =
        m_usageLimits ? m_usageLimits->allResetDates() : QList<base::Instant>();
    // Percent and reset texts depend on the clock: raise the epoch so views redraw at a reset.
    scheduler.schedule(resets, [self = QPointer<ClaudeUsageViewModel>(this)] {
        if (self) {
            self->setResetDisplayEpoch(self->m_resetDisplayEpoch + 1);
        }
    });
}

bool ClaudeUsageViewModel::hasResetBoundaryTask() const
{
    return m_resetBoundaryScheduler->task.has_value();
}

} // namespace quillmere::providers::claude
