// What the Gemini view model answers the menu bar, the application core and the settings: texts
// per display mode, danger and pace levels, the at-limit countdown and the columns.
#include "base/NumberTexts.h"
#include "base/Preferences.h"
#include "core/PlanNames.h"
#include "providers/gemini/GeminiUsageViewModel.h"

namespace quillmere::providers::gemini {
namespace {

using core::MenuBarDangerLevel;

// Below this the tool counts as idle and its percent reads 0.
constexpr double kGeminiIdleFloor = 2.0;
constexpr double kGeminiCaution = 75.0;
constexpr double kGeminiAlert = 90.0;
constexpr double kGeminiLimit = 100.0;

bool geminiResetsLater(const GeminiModelQuota& row, base::Instant now)
{
    return row.resetTime && *row.resetTime > now;
}

bool isPercentMode(GeminiDisplayMode mode)
{
    return mode == GeminiDisplayMode::percentage || mode == GeminiDisplayMode::percentageWithRate ||
           mode == GeminiDisplayMode::percentageWithReset;
}

} // namespace

QString GeminiUsageViewModel::title(GeminiDisplayMode mode)
{
    switch (mode) {
    case GeminiDisplayMode::percentage:
        return QStringLiteral("Max Model %");
    case GeminiDisplayMode::percentageWithRate:
        return QStringLiteral("Max % + Pace");
    case GeminiDisplayMode::percentageWithReset:
        return QStringLiteral("Max % + Reset");
    case GeminiDisplayMode::tokenCount:
        return QStringLiteral("Token Count");
    case GeminiDisplayMode::cost:
        return QStringLiteral("Est. Cost");
    case GeminiDisplayMode::sessions:
        return QStringLiteral("Sessions");
    }
    return {};
}

QString GeminiUsageViewModel::paceDeltaText() const
{
    const base::Instant at = now();
    const std::optional<GeminiModelQuota> top = mostConstrainedQuota(m_quotaState.modelQuotas);
    if (!top || !geminiResetsLater(*top, at)) {
        return {};
    }
    // Halves round away from zero; a difference that rounds to 0 reads ▲0%.
    const qint64 delta = widgets::roundedWhole(top->paceDelta(at));
    return delta < 0 ? QStringLiteral("▼") + QString::number(-delta) + u'%'
                     : QStringLiteral("▲") + QString::number(delta) + u'%';
}

QColor GeminiUsageViewModel::paceDeltaColor() const
{
    const std::optional<GeminiModelQuota> top = mostConstrainedQuota(m_quotaState.modelQuotas);
    if (!top) {
        return QColor(142, 142, 147);
    }
    return top->isWithinPace(now()) ? QColor(52, 199, 89) : QColor(255, 149, 0);
}

bool GeminiUsageViewModel::hasData() const
{
    return !m_quotaState.modelQuotas.isEmpty() || m_sessionData.todayTokens.total >= 1 ||
           m_sessionData.monthTokens.total >= 1 || m_sessionData.primaryModel.has_value();
}

bool GeminiUsageViewModel::hasMenuBarReading() const
{
    return hasUsableReading() &&
           (!isPercentMode(m_displayMode) || !m_quotaState.modelQuotas.isEmpty());
}

QString GeminiUsageViewModel::menuBarText(GeminiDisplayMode mode) const
{
    switch (mode) {
    case GeminiDisplayMode::tokenCount:
        return widgets::formatTokenCount(m_sessionData.todayTokens.total);
    case GeminiDisplayMode::cost:
        return widgets::formatCompactDollars(m_sessionData.todayCost);
    case GeminiDisplayMode::sessions:
        return QString::number(m_sessionData.todaySessions) + u's';
    default:
        break;
    }
    const double highest = highestUsedPercent(m_quotaState.modelQuotas);
    const bool remaining =
        m_preferences->boolValue(QStringLiteral("QM.showRemainingPercentage")).value_or(false);
    return widgets::formatPercentText(remaining, highest < kGeminiIdleFloor ? 0.0 : highest);
}

QString GeminiUsageViewModel::menuBarDelta(GeminiDisplayMode mode) const
{
    if (mode != GeminiDisplayMode::percentageWithRate) {
        return {};
    }
    if (highestUsedPercent(m_quotaState.modelQuotas) < kGeminiIdleFloor) {
        return QStringLiteral("▼0%");
    }
    return paceDeltaText();
}

QString GeminiUsageViewModel::menuBarSecondaryText(GeminiDisplayMode mode) const
{
    const base::Instant at = now();
    const std::optional<GeminiModelQuota> top = mostConstrainedQuota(m_quotaState.modelQuotas);
    if (mode != GeminiDisplayMode::percentageWithReset || !top || !geminiResetsLater(*top, at)) {
        return {};
    }
    return top->resetText(at);
}

bool GeminiUsageViewModel::isInactive(GeminiDisplayMode mode) const
{
    return isPercentMode(mode) && highestUsedPercent(m_quotaState.modelQuotas) < kGeminiIdleFloor &&
           !anyFutureReset(m_quotaState.modelQuotas, now());
}

bool GeminiUsageViewModel::isUnderRate() const
{
    const std::optional<GeminiModelQuota> top = mostConstrainedQuota(m_quotaState.modelQuotas);
    return !top || top->isWithinPace(now());
}

double GeminiUsageViewModel::usagePercent() const
{
    return highestUsedPercent(m_quotaState.modelQuotas);
}

std::optional<MenuBarDangerLevel> GeminiUsageViewModel::paceDangerLevel() const
{
    const std::optional<GeminiModelQuota> top = mostConstrainedQuota(m_quotaState.modelQuotas);
    if (!top || paceDeltaText().isEmpty()) {
        return std::nullopt;
    }
    if (top->usedPercent >= kGeminiLimit) {
        return MenuBarDangerLevel::Alert;
    }
    return top->isWithinPace(now()) ? MenuBarDangerLevel::Normal : MenuBarDangerLevel::Caution;
}

MenuBarDangerLevel GeminiUsageViewModel::dangerLevel() const
{
    const double highest = highestUsedPercent(m_quotaState.modelQuotas);
    if (highest < kGeminiIdleFloor) {
        return MenuBarDangerLevel::Idle;
    }
    if (const std::optional<MenuBarDangerLevel> pace = paceDangerLevel()) {
        return *pace;
    }
    if (highest >= kGeminiAlert) {
        return MenuBarDangerLevel::Alert;
    }
    return highest >= kGeminiCaution ? MenuBarDangerLevel::Caution : MenuBarDangerLevel::Normal;
}

std::optional<QString> GeminiUsageViewModel::blockedCountdownText() const
{
    const base::Instant at = now();
    const std::optional<GeminiModelQuota> top = mostConstrainedQuota(m_quotaState.modelQuotas);
    if (!top || top->usedPercent < kGeminiLimit || !geminiResetsLater(*top, at)) {
        return std::nullopt;
    }
    return widgets::formatCompactDuration(*top->resetTime - at);
}

std::optional<base::Instant> GeminiUsageViewModel::blockedUntil() const
{
    const std::optional<GeminiModelQuota> top = mostConstrainedQuota(m_quotaState.modelQuotas);
    if (!top || top->usedPercent < kGeminiLimit) {
        return std::nullopt;
    }
    return top->resetTime;
}

bool GeminiUsageViewModel::isColumn(const QString& raw) const
{
    return geminiDisplayModeFromRaw(raw).has_value();
}

QStringList GeminiUsageViewModel::availableColumns() const
{
    QStringList columns;
    if (m_quotaState.modelQuotas.isEmpty()) {
        return columns;
    }
    for (const GeminiDisplayMode mode : allGeminiDisplayModes()) {
        columns.append(toRaw(mode));
    }
    return columns;
}

std::optional<core::MenuBarSegment> GeminiUsageViewModel::columnReadout(const QString& column) const
{
    const std::optional<GeminiDisplayMode> mode = geminiDisplayModeFromRaw(column);
    if (!mode || !hasUsableReading()) {
        return std::nullopt;
    }
    core::MenuBarSegment segment;
    segment.toolID = core::ToolID::Gemini;
    segment.text = menuBarText(*mode);
    segment.delta = menuBarDelta(*mode);
    segment.secondaryText = menuBarSecondaryText(*mode);
    segment.isUnderRate = isUnderRate();
    segment.usagePercent = usagePercent();
    segment.isInactive = isInactive(*mode);
    segment.dangerLevel = segment.isInactive ? MenuBarDangerLevel::Idle : dangerLevel();
    return segment;
}

std::optional<QString> GeminiUsageViewModel::planBadge() const
{
    return core::planBadgeText(m_quotaState.tier);
}

} // namespace quillmere::providers::gemini
