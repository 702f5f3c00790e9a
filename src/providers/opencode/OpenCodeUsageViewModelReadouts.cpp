// What the OpenCode view model shows: menu-bar texts, pace and reset texts, danger levels.
#include "base/Clock.h"
#include "base/NumberTexts.h"
#include "base/Preferences.h"
#include "core/MeterPace.h"
#include "core/OverviewLimits.h"
#include "core/PacingWorkHours.h"
#include "providers/common/ProviderWindowPace.h"
#include "providers/opencode/OpenCodeMoneyText.h"
#include "providers/opencode/OpenCodeUsageViewModel.h"

#include <QSet>

#include <algorithm>

namespace quillmere::providers::opencode {

namespace {

using core::MenuBarDangerLevel;

constexpr double kIdlePercent = 2.0;

std::optional<core::UsagePace> openCodePace(const OpenCodeGoWindow& window, base::Instant now,
                                            const base::Preferences& preferences)
{
    const providers::PaceContext context{now, core::loadPacingWorkHours(preferences),
                                         base::Calendar()};
    return providers::pace(window, context);
}

} // namespace

bool OpenCodeUsageViewModel::isIdle() const
{
    if (goConditionHolds()) {
        const std::optional<OpenCodeGoWindow> primary = primaryGoWindow();
        return !primary || primary->usedPercent() < kIdlePercent;
    }
    return m_summary.todayTokens == 0 && m_summary.todayCost == 0.0;
}

std::optional<core::OverviewLimits> OpenCodeUsageViewModel::overviewLimits(base::Instant) const
{
    core::OverviewLimits limits;
    // Without Go windows there is no limit to draw a bar against: today's tokens stand alone.
    if (goConditionHolds()) {
        limits.windows = {core::OverviewWindowRow{QStringLiteral("usage"), QStringLiteral("Usage"),
                                                  usagePercent(), std::nullopt, paceDangerLevel()}};
    } else {
        limits.value =
            core::OverviewValueRow{QStringLiteral("Tokens today"),
                                   widgets::formatTokenCount(m_summary.todayTokens), std::nullopt};
    }
    return limits;
}

OpenCodeDisplayMode OpenCodeUsageViewModel::effectiveDisplayMode(OpenCodeDisplayMode mode) const
{
    if (mode != OpenCodeDisplayMode::Auto) {
        return mode;
    }
    return goConditionHolds() ? OpenCodeDisplayMode::Percent : OpenCodeDisplayMode::Tokens;
}

QString OpenCodeUsageViewModel::menuBarText(OpenCodeDisplayMode mode) const
{
    switch (effectiveDisplayMode(mode)) {
    case OpenCodeDisplayMode::Percent: {
        const std::optional<OpenCodeGoWindow> primary = primaryGoWindow();
        const double used =
            isIdle() || !goConditionHolds() || !primary ? 0.0 : primary->usedPercent();
        return widgets::formatPercentText(
            m_preferences->boolValue(QStringLiteral("QM.showRemainingPercentage")).value_or(false),
            used);
    }
    case OpenCodeDisplayMode::Cost: {
        return openCodeMoneyText(m_summary.todayCost);
    }
    case OpenCodeDisplayMode::Messages:
        return QString::number(m_summary.todayMessages);
    case OpenCodeDisplayMode::Tokens:
    case OpenCodeDisplayMode::Auto:
        break;
    }
    return widgets::formatTokenCount(m_summary.todayTokens);
}

std::optional<core::UsagePace> OpenCodeUsageViewModel::primaryGoPace() const
{
    const std::optional<OpenCodeGoWindow> primary = primaryGoWindow();
    if (!goConditionHolds() || !primary) {
        return std::nullopt;
    }
    return openCodePace(*primary, m_clock->now(), *m_preferences);
}

QString OpenCodeUsageViewModel::rateDeltaText() const
{
    const std::optional<core::UsagePace> pace = primaryGoPace();
    if (!pace) {
        return {};
    }
    return core::pace::percentDeltaText(*pace);
}

QString OpenCodeUsageViewModel::resetText() const
{
    const std::optional<OpenCodeGoWindow> primary = primaryGoWindow();
    if (!goConditionHolds() || !primary) {
        return {};
    }
    return primary->resetsInText(m_clock->now()).value_or(QString());
}

std::pair<std::optional<double>, bool> OpenCodeUsageViewModel::timeToLimit() const
{
    const std::optional<OpenCodeGoWindow> primary = primaryGoWindow();
    if (!goConditionHolds() || !primary) {
        return {std::nullopt, true};
    }
    const double limit = OpenCodeGoWindow::dollarLimit(primary->kind);
    const double length = OpenCodeGoWindow::windowLength(primary->kind);
    const double left = limit - primary->spend;
    if (!(left > 0.0)) {
        return {0.0, false};
    }
    const base::Instant now = m_clock->now();
    // An even rate over the whole window; where a pace exists, isOnTrack() reads it instead.
    const double rate = primary->spend / length;
    if (!(rate > 0.0)) {
        return {std::nullopt, true};
    }
    const double seconds = left / rate;
    const bool resetFirst =
        !primary->resetAt || !(*primary->resetAt - now > 0.0) || *primary->resetAt - now < seconds;
    return {seconds, resetFirst};
}

bool OpenCodeUsageViewModel::isOnTrack() const
{
    const std::optional<OpenCodeGoWindow> primary = primaryGoWindow();
    if (goConditionHolds() && primary) {
        if (const std::optional<core::UsagePace> pace =
                openCodePace(*primary, m_clock->now(), *m_preferences)) {
            return pace->elapsedPercent >= pace->usedPercent;
        }
    }
    return timeToLimit().second;
}

QString OpenCodeUsageViewModel::providersText() const
{
    if (m_summary.models.isEmpty()) {
        return {};
    }
    QSet<QString> providers;
    for (const OpenCodeUsageSummary::ModelUsage& row : m_summary.models) {
        providers.insert(row.providerID);
    }
    QStringList sorted = providers.values();
    std::sort(sorted.begin(), sorted.end());
    return QStringLiteral("Providers: ") + sorted.join(QStringLiteral(", "));
}

double OpenCodeUsageViewModel::goUsagePercent() const
{
    const std::optional<OpenCodeGoWindow> primary = primaryGoWindow();
    return goConditionHolds() && primary ? std::clamp(primary->usedPercent(), 0.0, 100.0) : 0.0;
}

std::optional<MenuBarDangerLevel> OpenCodeUsageViewModel::paceLevel() const
{
    const std::optional<OpenCodeGoWindow> primary = primaryGoWindow();
    if (!goConditionHolds() || !primary) {
        return std::nullopt;
    }
    const std::optional<core::UsagePace> pace =
        openCodePace(*primary, m_clock->now(), *m_preferences);
    if (!pace) {
        return std::nullopt;
    }
    if (pace->usedPercent >= 100.0) {
        return MenuBarDangerLevel::Alert;
    }
    return pace->elapsedPercent >= pace->usedPercent ? MenuBarDangerLevel::Normal
                                                     : MenuBarDangerLevel::Caution;
}

MenuBarDangerLevel OpenCodeUsageViewModel::dangerLevel() const
{
    const std::optional<OpenCodeGoWindow> primary = primaryGoWindow();
    if (!goConditionHolds() || !primary) {
        return isIdle() ? MenuBarDangerLevel::Idle : MenuBarDangerLevel::Normal;
    }
    if (const std::optional<MenuBarDangerLevel> pace = paceLevel()) {
        return *pace;
    }
    const double used = primary->usedPercent();
    if (used >= 100.0 || used >= 90.0) {
        return MenuBarDangerLevel::Alert;
    }
    return used < 75.0 ? MenuBarDangerLevel::Normal : MenuBarDangerLevel::Caution;
}

std::optional<base::Instant> OpenCodeUsageViewModel::blockedUntil() const
{
    const std::optional<OpenCodeGoWindow> primary = primaryGoWindow();
    if (!goConditionHolds() || !primary || primary->usedPercent() < 100.0) {
        return std::nullopt;
    }
    return primary->resetAt;
}

std::optional<QString> OpenCodeUsageViewModel::blockedCountdownText() const
{
    const std::optional<base::Instant> until = blockedUntil();
    const double seconds = until ? *until - m_clock->now() : 0.0;
    if (!(seconds > 0.0)) {
        return std::nullopt;
    }
    return widgets::formatCompactDuration(seconds);
}

std::optional<QString> OpenCodeUsageViewModel::blockedWindowTag() const
{
    if (!blockedCountdownText()) {
        return std::nullopt;
    }
    switch (primaryGoWindow()->kind) {
    case OpenCodeGoWindow::Kind::Weekly:
        return QStringLiteral("W");
    case OpenCodeGoWindow::Kind::Monthly:
        return QStringLiteral("M");
    case OpenCodeGoWindow::Kind::FiveHour:
        break;
    }
    return std::nullopt;
}

const core::UsageHistory& OpenCodeUsageViewModel::activeHistory() const
{
    const std::optional<OpenCodeGoWindow> primary = primaryGoWindow();
    return primary && primary->kind != OpenCodeGoWindow::Kind::FiveHour ? m_weeklyRateHistory
                                                                        : m_sessionHistory;
}

std::optional<QString> OpenCodeUsageViewModel::primaryGoAccountLabel() const
{
    const std::optional<OpenCodeGoWindow> primary = primaryGoWindow();
    if (m_summary.mostUsedGoWindow() || !primary) {
        return std::nullopt;
    }
    for (const OpenCodeGoAccountUsage& account : m_extraGoAccounts) {
        if (account.mostUsedWindow() == primary) {
            return account.label;
        }
    }
    return std::nullopt;
}

std::optional<QString> OpenCodeUsageViewModel::planBadge() const
{
    const OpenCodePlan plan = effectivePlan();
    if (isGo(plan)) {
        return plan == OpenCodePlan::GoPlus ? QStringLiteral("Go Plus") : QStringLiteral("Go");
    }
    if (m_summary.detectedZen) {
        return QStringLiteral("Zen");
    }
    return hasUsableReading() ? std::optional<QString>(QStringLiteral("Pay-as-you-go"))
                              : std::nullopt;
}

} // namespace quillmere::providers::opencode
