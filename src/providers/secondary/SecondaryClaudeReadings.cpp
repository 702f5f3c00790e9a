// What the rest of the program reads from an extra Claude account beyond its stored state:
// percents, danger level, pace texts, colours, plan and menu-bar segments.
#include "base/Clock.h"
#include "base/Preferences.h"
#include "core/PlanNames.h"
#include "core/ResetDisplayMode.h"
#include "providers/claude/ClaudeReadings.h"
#include "providers/claude/ClaudeSlotSegment.h"
#include "providers/claude/credentials/ClaudeTokenSyncService.h"
#include "providers/secondary/SecondaryAccountViewModel.h"

#include <QDir>
#include <QFileInfo>

#include <algorithm>
#include <cmath>

namespace quillmere::providers::secondary {

using claude::ClaudeReadings;
using claude::UsageWindow;

namespace {

const QString kNoReading = QStringLiteral("\u2014");
const QString kUnknownPlan = QStringLiteral("unknown");

bool isKnownPlan(const std::optional<QString>& plan)
{
    return plan && !plan->isEmpty() && *plan != kUnknownPlan;
}

std::optional<QString> paceText(const std::optional<QString>& text)
{
    return text && !text->isEmpty() ? text : std::nullopt;
}

} // namespace

double SecondaryClaudeAccountVM::sessionUsedPercent() const
{
    return ClaudeReadings::utilisation(sessionWindow(), m_clock->now());
}

double SecondaryClaudeAccountVM::weeklyUsedPercent() const
{
    return ClaudeReadings::utilisation(weeklyWindow(), m_clock->now());
}

double SecondaryClaudeAccountVM::headlinePercent() const
{
    return m_usage && m_usage->sessionMatchesWeekly() ? weeklyUsedPercent() : sessionUsedPercent();
}

QString SecondaryClaudeAccountVM::percentText() const
{
    if (!hasUsage()) {
        return kNoReading;
    }
    double p = headlinePercent();
    if (widgets::showRemainingPercentage(*m_preferences)) {
        p = std::max(100.0 - p, 0.0);
    }
    return QString::number(std::llround(p)) + QLatin1Char('%');
}

std::optional<QString> SecondaryClaudeAccountVM::exhaustedCountdownText() const
{
    if (!m_usage) {
        return std::nullopt;
    }
    const std::optional<claude::ExhaustedWindowCountdown> countdown =
        m_usage->exhaustedWindowCountdown(m_clock->now());
    return countdown ? std::optional(countdown->text) : std::nullopt;
}

std::optional<QString> SecondaryClaudeAccountVM::exhaustedWindowTag() const
{
    if (!m_usage) {
        return std::nullopt;
    }
    const std::optional<claude::ExhaustedWindowCountdown> countdown =
        m_usage->exhaustedWindowCountdown(m_clock->now());
    return countdown ? countdown->marker : std::nullopt;
}

std::optional<QString> SecondaryClaudeAccountVM::sessionPaceText() const
{
    return paceText(
        ClaudeReadings{m_usage ? &*m_usage : nullptr, m_clock->now()}.sessionRateDeltaText());
}

std::optional<QString> SecondaryClaudeAccountVM::scopedWeeklyPaceText() const
{
    return paceText(
        ClaudeReadings{m_usage ? &*m_usage : nullptr, m_clock->now()}.weeklyRateDeltaText());
}

std::optional<QString> SecondaryClaudeAccountVM::sonnetPaceText() const
{
    return paceText(
        ClaudeReadings{m_usage ? &*m_usage : nullptr, m_clock->now()}.sonnetRateDeltaText());
}

std::optional<QString> SecondaryClaudeAccountVM::modelWeeklyPaceText() const
{
    return paceText(
        ClaudeReadings{m_usage ? &*m_usage : nullptr, m_clock->now()}.fableRateDeltaText());
}

bool SecondaryClaudeAccountVM::isWithinPace() const
{
    return !m_usage || m_usage->isWithinPace(m_clock->now());
}

core::MenuBarDangerLevel SecondaryClaudeAccountVM::dangerLevel() const
{
    return ClaudeReadings{m_usage ? &*m_usage : nullptr, m_clock->now()}.dangerLevel();
}

QColor SecondaryClaudeAccountVM::weeklyRateColor() const
{
    return windowRateColor(weeklyWindow(), m_clock->now());
}

QColor SecondaryClaudeAccountVM::sonnetRateColor() const
{
    return windowRateColor(m_usage ? m_usage->seven_day_sonnet : std::nullopt, m_clock->now());
}

QColor SecondaryClaudeAccountVM::fableRateColor() const
{
    return windowRateColor(m_usage ? m_usage->fableWindow() : std::nullopt, m_clock->now());
}

const QString& SecondaryClaudeAccountVM::subscriptionType() const
{
    if (isKnownPlan(m_profileSubscriptionType)) {
        m_subscriptionTypeText = *m_profileSubscriptionType;
    } else if (isKnownPlan(m_lastSubscriptionType)) {
        m_subscriptionTypeText = *m_lastSubscriptionType;
    } else {
        m_subscriptionTypeText = kUnknownPlan;
    }
    return m_subscriptionTypeText;
}

bool SecondaryClaudeAccountVM::showTokenDetails() const
{
    return m_preferences->boolValue(QStringLiteral("QM.claude.showTokenDetails")).value_or(true);
}

std::optional<QString> SecondaryClaudeAccountVM::accountLabel() const
{
    return m_environment.shortLabel(account());
}

std::optional<QString> SecondaryClaudeAccountVM::sharedLoginPeerName() const
{
    const QStringList peers = m_environment.tokenSync->sharedLoginPeers(account().configDir);
    return peers.isEmpty() ? std::nullopt : std::optional(peers.first());
}

claude::SlotTextOptions SecondaryClaudeAccountVM::slotOptions() const
{
    claude::SlotTextOptions options;
    options.now = m_clock->now();
    options.decimals = core::claudeMenuBarDecimalsEnabled(*m_preferences);
    options.showRemaining = widgets::showRemainingPercentage(*m_preferences);
    options.style =
        claude::storedTimeDisplayStyle(*m_preferences, QString(claude::kClaudeTimeDisplayStyleKey));
    return options;
}

core::MenuBarSegment SecondaryClaudeAccountVM::menuBarSegment(claude::ClaudeMenuBarSlot slot) const
{
    const bool reconnectHelper =
        m_preferences->boolValue(QStringLiteral("QM.claude.reconnectHelperEnabled")).value_or(true);
    const bool needsReconnect = m_claudeCodeNeedsReconnect && reconnectHelper;
    std::optional<core::MenuBarSegment> built;
    if (m_usage) {
        // Off still shows the session reading for an extra account.
        const claude::ClaudeMenuBarSlot shown = slot == claude::ClaudeMenuBarSlot::Off
                                                    ? claude::ClaudeMenuBarSlot::SessionPercent
                                                    : slot;
        built = claude::claudeSlotSegment(shown, &*m_usage, slotOptions(), needsReconnect,
                                          claude::PercentRounding::HalfAwayFromZero);
        if (built && !built->text.startsWith(QStringLiteral("$: "))) {
            built->usagePercent = headlinePercent();
        }
    }
    core::MenuBarSegment segment;
    if (built) {
        segment = *built;
    } else {
        segment.toolID = core::ToolID::Claude;
        segment.text = percentText();
        segment.isUnderRate = isWithinPace();
        segment.usagePercent = headlinePercent();
        segment.dangerLevel = dangerLevel();
    }
    segment.accountLabel = m_environment.shortLabel(account());
    segment.needsReconnect = needsReconnect;
    segment.isRateLimited = m_isRateLimited;
    return segment;
}

} // namespace quillmere::providers::secondary
