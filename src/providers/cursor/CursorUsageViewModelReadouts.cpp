// What a Cursor view model answers the menu bar, the popover and the widgets: computed on demand
// from its observed state, never stored, never failing.
#include "accounts/AccountPreferences.h"
#include "base/DollarText.h"
#include "base/NumberTexts.h"
#include "base/Preferences.h"
#include "core/MenuBarColumnState.h"
#include "core/PlanNames.h"
#include "providers/cursor/CursorAccountStore.h"
#include "providers/cursor/CursorUsageViewModel.h"

#include <QDesktopServices>
#include <QDir>
#include <QFileInfo>
#include <QStandardPaths>

#include <cmath>

namespace quillmere::providers::cursor {
namespace {

using core::MenuBarDangerLevel;

constexpr double kCursorCaution = 75.0;
constexpr double kCursorAlert = 90.0;
// Cycles shorter than this count as weekly for the at-the-limit letter.
constexpr double kCursorMonthDays = 28.0;

MenuBarDangerLevel cursorLevelOf(double percent)
{
    if (percent >= kCursorAlert) {
        return MenuBarDangerLevel::Alert;
    }
    return percent >= kCursorCaution ? MenuBarDangerLevel::Caution : MenuBarDangerLevel::Normal;
}

accounts::AccountPreferences& cursorAccountPreferences(accounts::AccountPreferences* given)
{
    return given ? *given : accounts::AccountPreferences::shared();
}

} // namespace

bool CursorUsageViewModel::planHasLimit() const
{
    const CursorPlanUsage& plan = m_usageSummary.planUsage;
    return plan.limit >= 1 || plan.isPercentOnly.value_or(false);
}

bool CursorUsageViewModel::hasUsableReading() const
{
    if (!isMain() && m_needsSignIn) {
        return false;
    }
    const CursorPlanUsage& plan = m_usageSummary.planUsage;
    return plan.limit > 0 || plan.isPercentOnly.value_or(false) || m_cachedCookie.has_value();
}

bool CursorUsageViewModel::needsSetup() const
{
    return m_needsSetup || m_refusedCookieWait.asks > 0;
}

bool CursorUsageViewModel::needsReconnect() const
{
    return !isMain() && m_needsSignIn;
}

bool CursorUsageViewModel::isConfigured() const
{
    QString configHome = m_environment.configHome;
    if (configHome.isEmpty()) {
        configHome = QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation);
    }
    if (QFileInfo::exists(QDir(configHome).filePath(QStringLiteral("Cursor")))) {
        return true;
    }
    // The command line alone also counts: its sign-in is one of the token's sources.
    if (m_environment.sessions && QFileInfo::exists(m_environment.sessions->authFilePath())) {
        return true;
    }
    return !m_environment.accountStore->accounts().isEmpty();
}

double CursorUsageViewModel::usagePercent() const
{
    return hasUsableReading() ? m_usageSummary.usedPercent() : 0.0;
}

bool CursorUsageViewModel::isUnderRate() const
{
    return m_usageSummary.isWithinPace(now());
}

QString CursorUsageViewModel::paceDeltaText() const
{
    // Rounded half away from zero; a delta that rounds to 0 reads "▲0%".
    const qint64 delta = widgets::roundedWhole(m_usageSummary.paceDelta(now()));
    return (delta < 0 ? QStringLiteral("▼") : QStringLiteral("▲")) +
           QString::number(delta < 0 ? -delta : delta) + u'%';
}

QString CursorUsageViewModel::menuBarText(CursorDisplayMode mode) const
{
    if (!hasUsableReading() || !planHasLimit()) {
        return QString::fromUtf16(core::MenuBarSegment::kNoReadingText);
    }
    const CursorPlanUsage& plan = m_usageSummary.planUsage;
    const bool remaining =
        m_preferences->boolValue(QStringLiteral("QM.showRemainingPercentage")).value_or(false);
    const QString percentText = widgets::formatPercentText(remaining, m_usageSummary.usedPercent());
    switch (mode) {
    case CursorDisplayMode::spending:
        return plan.limit >= 1 ? plan.spendText() : percentText;
    case CursorDisplayMode::remaining:
        return plan.limit >= 1 ? base::dollarText(static_cast<double>(plan.remaining) / 100.0, 2)
                               : widgets::formatPercentText(true, m_usageSummary.usedPercent());
    case CursorDisplayMode::apiPercent:
        return widgets::formatPercentText(remaining, plan.apiPercentUsed);
    case CursorDisplayMode::autoPercent:
        return widgets::formatPercentText(remaining, plan.autoPercentUsed);
    case CursorDisplayMode::percentage:
    case CursorDisplayMode::percentageWithRate:
    case CursorDisplayMode::percentageWithReset:
        break;
    }
    return percentText;
}

QString CursorUsageViewModel::menuBarDelta(CursorDisplayMode mode) const
{
    if (!hasUsableReading() || !planHasLimit() || mode != CursorDisplayMode::percentageWithRate) {
        return {};
    }
    return paceDeltaText();
}

QString CursorUsageViewModel::menuBarSecondaryText(CursorDisplayMode mode) const
{
    if (!hasUsableReading() || !planHasLimit() || mode != CursorDisplayMode::percentageWithReset) {
        return {};
    }
    return m_usageSummary.resetCountdownText(now());
}

std::optional<MenuBarDangerLevel> CursorUsageViewModel::paceDangerLevel() const
{
    if (!hasUsableReading() || !planHasLimit()) {
        return std::nullopt;
    }
    const CursorPlanUsage& plan = m_usageSummary.planUsage;
    const bool percentOnlyInUse =
        plan.limit <= 0 && plan.isPercentOnly.value_or(false) && plan.totalPercentUsed > 0;
    if (plan.totalSpend < 1 && !percentOnlyInUse) {
        return std::nullopt;
    }
    if (m_usageSummary.usedPercent() >= 100.0) {
        return MenuBarDangerLevel::Alert;
    }
    return m_usageSummary.isWithinPace(now()) ? MenuBarDangerLevel::Normal
                                              : MenuBarDangerLevel::Caution;
}

MenuBarDangerLevel CursorUsageViewModel::dangerLevel() const
{
    if (!hasUsableReading() || !planHasLimit()) {
        return MenuBarDangerLevel::Normal;
    }
    if (const std::optional<MenuBarDangerLevel> pace = paceDangerLevel()) {
        return *pace;
    }
    const CursorPlanUsage& plan = m_usageSummary.planUsage;
    if (plan.totalPercentUsed <= 0 && plan.limit < 1) {
        return MenuBarDangerLevel::Normal;
    }
    return cursorLevelOf(m_usageSummary.usedPercent());
}

std::optional<base::Instant> CursorUsageViewModel::blockedUntil() const
{
    if (!planHasLimit() || m_usageSummary.usedPercent() < 100.0) {
        return std::nullopt;
    }
    return m_usageSummary.billingCycleEnd;
}

std::optional<QString> CursorUsageViewModel::blockedCountdownText() const
{
    const std::optional<base::Instant> end = blockedUntil();
    if (!hasUsableReading() || !end || !(*end > now())) {
        return std::nullopt;
    }
    return widgets::formatCompactDuration(*end - now());
}

std::optional<QString> CursorUsageViewModel::blockedWindowLetter() const
{
    if (!blockedCountdownText()) {
        return std::nullopt;
    }
    const double days =
        std::trunc((m_usageSummary.billingCycleEnd - m_usageSummary.billingCycleStart) / 86400.0);
    return days < kCursorMonthDays ? QStringLiteral("W") : QStringLiteral("M");
}

void CursorUsageViewModel::openDashboard()
{
    const QUrl page(m_environment.hosts.origin + QStringLiteral("/settings"));
    if (m_environment.openUrl) {
        m_environment.openUrl(page);
    } else {
        QDesktopServices::openUrl(page);
    }
}

// ---- Columns ------------------------------------------------------------------------------

bool CursorUsageViewModel::isColumn(const QString& raw) const
{
    return cursorDisplayModeFromRaw(raw).has_value();
}

QStringList CursorUsageViewModel::availableColumns() const
{
    const CursorPlanUsage& plan = m_usageSummary.planUsage;
    if (!hasUsableReading() || !planHasLimit() ||
        !(plan.apiPercentUsed > 0 || plan.autoPercentUsed > 0)) {
        return {};
    }
    QStringList columns;
    for (const CursorDisplayMode mode : allCursorDisplayModes()) {
        columns.append(toRaw(mode));
    }
    return columns;
}

std::optional<core::MenuBarSegment> CursorUsageViewModel::columnReadout(const QString& column) const
{
    const std::optional<CursorDisplayMode> mode = cursorDisplayModeFromRaw(column);
    return mode ? columnReadout(*mode) : std::nullopt;
}

std::optional<core::MenuBarSegment>
CursorUsageViewModel::columnReadout(CursorDisplayMode mode) const
{
    if (!hasUsableReading() || !planHasLimit()) {
        return std::nullopt;
    }
    core::MenuBarSegment segment;
    segment.toolID = core::ToolID::Cursor;
    segment.text = menuBarText(mode);
    segment.delta = menuBarDelta(mode);
    segment.secondaryText = menuBarSecondaryText(mode);
    segment.isUnderRate = m_usageSummary.isWithinPace(now());
    const CursorPlanUsage& plan = m_usageSummary.planUsage;
    if (mode == CursorDisplayMode::apiPercent || mode == CursorDisplayMode::autoPercent) {
        const double percent =
            mode == CursorDisplayMode::apiPercent ? plan.apiPercentUsed : plan.autoPercentUsed;
        segment.usagePercent = percent;
        segment.dangerLevel = cursorLevelOf(percent);
    } else {
        segment.usagePercent = m_usageSummary.usedPercent();
        segment.dangerLevel = dangerLevel();
    }
    return segment;
}

core::MenuBarSegment CursorUsageViewModel::menuBarSegment(CursorDisplayMode mode) const
{
    core::MenuBarSegment segment;
    if (const std::optional<core::MenuBarSegment> readout = columnReadout(mode)) {
        segment = *readout;
    } else {
        segment.toolID = core::ToolID::Cursor;
        segment.text = menuBarText(mode);
        segment.delta = menuBarDelta(mode);
        segment.secondaryText = menuBarSecondaryText(mode);
        segment.isUnderRate = m_usageSummary.isWithinPace(now());
        segment.usagePercent = usagePercent();
        segment.dangerLevel = dangerLevel();
    }
    accounts::AccountPreferences& names =
        cursorAccountPreferences(m_environment.accountPreferences);
    if (m_account) {
        segment.accountLabel = names.shortLabel(*m_account);
    }
    segment.accountTint = names.tagColor(id());
    segment.accountSelectionID = id();
    segment.needsReconnect = needsReconnect();
    return segment;
}

std::optional<QString> CursorUsageViewModel::planBadge() const
{
    return core::planBadgeText(m_usageSummary.planDisplayName());
}

} // namespace quillmere::providers::cursor
