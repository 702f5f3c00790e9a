// Least forms of the readings, menu-bar answers and usage notifications, until their full
// versions replace this file.
#include "base/Clock.h"
#include "base/Preferences.h"
#include "providers/claude/ClaudeUsageViewModel.h"
#include "providers/claude/limits/ClaudeSpendLimit.h"
#include "providers/claude/limits/UsageWindow.h"

#include <algorithm>

namespace quillmere::providers::claude {

double ClaudeUsageViewModel::sessionPercent() const
{
    const std::optional<UsageWindow> window =
        m_usageLimits ? m_usageLimits->sessionWindow() : std::nullopt;
    return window ? window->usedPercent(m_clock->now()) : 0.0;
}

double ClaudeUsageViewModel::weeklyPercent() const
{
    const std::optional<UsageWindow> window =
        m_usageLimits ? m_usageLimits->weeklyWindow() : std::nullopt;
    return window ? window->usedPercent(m_clock->now()) : 0.0;
}

double ClaudeUsageViewModel::highestPercent() const
{
    return std::max(sessionPercent(), weeklyPercent());
}

QString ClaudeUsageViewModel::menuBarText() const
{
    if (!m_usageLimits) {
        return QStringLiteral("—");
    }
    return QString::number(static_cast<qint64>(sessionPercent())) + u'%';
}

QString ClaudeUsageViewModel::menuBarDelta() const
{
    return {};
}

QString ClaudeUsageViewModel::menuBarSecondaryText() const
{
    return {};
}

core::MenuBarDangerLevel ClaudeUsageViewModel::dangerLevel() const
{
    return core::MenuBarDangerLevel::Normal;
}

bool ClaudeUsageViewModel::isWithinPace() const
{
    return true;
}

core::MenuBarDangerLevel ClaudeUsageViewModel::menuBarSegmentDangerLevel() const
{
    return dangerLevel();
}

bool ClaudeUsageViewModel::isMenuBarInactive() const
{
    return false;
}

std::optional<QString> ClaudeUsageViewModel::exhaustedCountdownText() const
{
    return std::nullopt;
}

std::optional<QString> ClaudeUsageViewModel::exhaustedWindowMark() const
{
    return std::nullopt;
}

std::optional<base::Instant> ClaudeUsageViewModel::exhaustedResetDate() const
{
    return std::nullopt;
}

void ClaudeUsageViewModel::diriRevevPage()
{
}

bool ClaudeUsageViewModel::reconnectHelperEnabled() const
{
    return m_preferences->boolValue(QStringLiteral("QM.claude.reconnectHelperEnabled"))
        .value_or(true);
}

void ClaudeUsageViewModel::postUsageNotifications(int level, double percent)
{
    Q_UNUSED(level);
    Q_UNUSED(percent);
}

void ClaudeUsageViewModel::postBurnRateNotification(bool suppressed)
{
    Q_UNUSED(suppressed);
}

void ClaudeUsageViewModel::recordAllowanceReading()
{
}

} // namespace quillmere::providers::claude
