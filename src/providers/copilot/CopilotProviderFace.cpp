// The tool-provider answers of the Copilot view model: computed on demand, never stored.
#include "base/NumberTexts.h"
#include "base/Preferences.h"
#include "providers/copilot/CopilotUsageViewModel.h"

#include <QDesktopServices>
#include <QDir>
#include <QFileInfo>

#include <cmath>

namespace quillmere::providers::copilot {

bool CopilotUsageViewModel::hasUsableReading() const
{
    return credentialsUsable() && !m_needsSetup && !m_needsScopeRefresh;
}

bool CopilotUsageViewModel::isConfigured() const
{
    const QString home = m_apiService.config().home;
    return QFileInfo::exists(m_apiService.config().hostsFile) ||
           QFileInfo::exists(QDir(home).filePath(QStringLiteral(".copilot")));
}

QString CopilotUsageViewModel::paceDeltaText() const
{
    // Rounded half away from zero; a delta that rounds to 0 reads "▲0%".
    const double rounded = std::round(m_usage.paceDelta(now()));
    const QString arrow = rounded < 0 ? QStringLiteral("▼") : QStringLiteral("▲");
    return arrow + QString::number(static_cast<qint64>(std::fabs(rounded))) + u'%';
}

QString CopilotUsageViewModel::menuBarText() const
{
    // Signed in but with no reading yet (the first reply could not be read): the usage is the
    // placeholder, not a count.
    if (m_usage.premiumRequestsUsed < 1 && (!isUsable() || !m_lastUpdated)) {
        return QStringLiteral("—");
    }
    switch (m_display.mode()) {
    case CopilotDisplayMode::requestCount:
        return QString::number(m_usage.premiumRequestsUsed) + u'/' +
               QString::number(m_usage.premiumRequestsLimit);
    case CopilotDisplayMode::remaining: {
        const qint64 left =
            std::max<qint64>(m_usage.premiumRequestsLimit - m_usage.premiumRequestsUsed, 0);
        return QString::number(left) + QStringLiteral(" left");
    }
    case CopilotDisplayMode::percentage:
    case CopilotDisplayMode::percentageWithRate:
    case CopilotDisplayMode::percentageWithReset:
        break;
    }
    const bool remaining =
        m_preferences->boolValue(QStringLiteral("QM.showRemainingPercentage")).value_or(false);
    return widgets::formatPercentText(remaining, m_usage.usedPercent());
}

QString CopilotUsageViewModel::menuBarDelta() const
{
    if (!isUsable() || !m_lastUpdated ||
        m_display.mode() == CopilotDisplayMode::percentageWithReset) {
        return {};
    }
    return paceDeltaText();
}

QString CopilotUsageViewModel::menuBarSecondaryText() const
{
    if (isUsable() && m_display.mode() == CopilotDisplayMode::percentageWithReset) {
        return m_usage.resetCountdownText(now());
    }
    return {};
}

bool CopilotUsageViewModel::isUnderRate() const
{
    return m_usage.isWithinPace(now());
}

bool CopilotUsageViewModel::isAtLimit() const
{
    return m_usage.premiumRequestsLimit >= 1 &&
           static_cast<double>(m_usage.premiumRequestsUsed) /
                   static_cast<double>(m_usage.premiumRequestsLimit) * 100.0 >=
               100.0;
}

std::optional<core::MenuBarDangerLevel> CopilotUsageViewModel::paceDangerLevel() const
{
    if (!isUsable()) {
        return std::nullopt;
    }
    if (isAtLimit()) {
        return core::MenuBarDangerLevel::Alert;
    }
    return m_usage.isWithinPace(now()) ? core::MenuBarDangerLevel::Normal
                                       : core::MenuBarDangerLevel::Caution;
}

core::MenuBarDangerLevel CopilotUsageViewModel::dangerLevel() const
{
    return paceDangerLevel().value_or(core::MenuBarDangerLevel::Normal);
}

std::optional<QString> CopilotUsageViewModel::blockedCountdownText() const
{
    if (!isUsable() || !isAtLimit()) {
        return std::nullopt;
    }
    const double left = m_usage.billingCycleEnd - now();
    if (!(left > 0)) {
        return std::nullopt;
    }
    return widgets::formatCompactDuration(left);
}

std::optional<base::Instant> CopilotUsageViewModel::blockedUntil() const
{
    if (!isUsable() || !isAtLimit()) {
        return std::nullopt;
    }
    return m_usage.billingCycleEnd;
}

std::optional<QString> CopilotUsageViewModel::blockedWindowLetter() const
{
    if (!blockedCountdownText()) {
        return std::nullopt;
    }
    return QStringLiteral("M");
}

void CopilotUsageViewModel::openDashboard()
{
    const QUrl page(QStringLiteral("https://github.com/settings/copilot"));
    if (m_environment.openUrl) {
        m_environment.openUrl(page);
    } else {
        QDesktopServices::openUrl(page);
    }
}

} // namespace quillmere::providers::copilot
