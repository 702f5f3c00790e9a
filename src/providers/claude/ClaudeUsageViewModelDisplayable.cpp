/*
 * Answers the account questions with constants: this model is primary, has no label or
 * shared-login peer and reports no ended sign-in. The rate colours are worked out afresh on each
 * call from the current limits and the clock, so a view has to ask again to get a new one.
 * observeDisplayChanges tells it when, by tying the model's change signals to one callback.
 */
#include "base/Clock.h"
#include "providers/claude/ClaudeUsageViewModel.h"

namespace quillmere::providers::claude {

bool ClaudeUsageViewModel::isPrimary() const
{
    return true;
}

std::optional<QString> ClaudeUsageViewModel::accountLabel() const
{
    return std::nullopt;
}

bool ClaudeUsageViewModel::signInLifetimeEnded() const
{
    return false;
}

std::optional<QString> ClaudeUsageViewModel::sharedLoginPeerName() const
{
    return std::nullopt;
}

QColor ClaudeUsageViewModel::weeklyRateColor() const
{
    return windowRateColor(weeklyWindow(), clock().now());
}

// Missing limits and a missing Sonnet window both reach windowRateColor as nullopt, so that
// function alone decides the colour for no data.
QColor ClaudeUsageViewModel::sonnetRateColor() const
{
    const std::optional<UsageLimits>& limits = usageLimits();
    return windowRateColor(limits ? limits->seven_day_sonnet : std::nullopt, clock().now());
}

QColor ClaudeUsageViewModel::fableRateColor() const
{
    const std::optional<UsageLimits>& limits = usageLimits();
    return windowRateColor(limits ? limits->fableWindow() : std::nullopt, clock().now());
}

// The callback runs once per signal, not once per refresh: applyLimits alone emits three of these
// for a reply with a weekly window. Keep onChange cheap or let it merge calls. The connections end
// when context or this model is destroyed. The braced list needs one common type, so a signal with
// another signature would not compile here.
void ClaudeUsageViewModel::observeDisplayChanges(QObject* context, std::function<void()> onChange)
{
    // Every observed member the Claude views read; the menu-bar choices are left out.
    for (const auto signal : {&ClaudeUsageViewModel::usageLimitsChanged,
                              &ClaudeUsageViewModel::dataOriginChanged,
                              &ClaudeUsageViewModel::subscriptionTypeChanged,
                              &ClaudeUsageViewModel::isLoadingChanged,
                              &ClaudeUsageViewModel::errorMessageChanged,
                              &ClaudeUsageViewModel::lastUpdatedChanged,
                              &ClaudeUsageViewModel::needsSetupChanged,
                              &ClaudeUsageViewModel::requiresReconnectChanged,
                              &ClaudeUsageViewModel::claudeCodeNeedsReconnectChanged,
                              &ClaudeUsageViewModel::isImportingCredentialsChanged,
                              &ClaudeUsageViewModel::sessionHistoryChanged,
                              &ClaudeUsageViewModel::weeklyRateHistoryChanged,
                              &ClaudeUsageViewModel::dailyUsageHistoryChanged,
                              &ClaudeUsageViewModel::tokenDataChanged,
                              &ClaudeUsageViewModel::resetDisplayEpochChanged,
                              &ClaudeUsageViewModel::showTokenDetailsChanged,
                              &ClaudeUsageViewModel::nextRefreshAtChanged,
                              &ClaudeUsageViewModel::lastActivityAtChanged,
                              &ClaudeUsageViewModel::isRateLimitedChanged,
                              &ClaudeUsageViewModel::rateLimitRetryAtChanged,
                              &ClaudeUsageViewModel::isRunningDoctorChanged,
                              &ClaudeUsageViewModel::lastDoctorOutcomeChanged,
                              &ClaudeUsageViewModel::isLoggingInChanged}) {
        connect(this, signal, context, onChange);
    }
}

} // namespace quillmere::providers::claude
