#include "base/Clock.h"
#include "providers/claude/ClaudeUsageViewModel.h"

namespace quillmere::providers::claude {
namespace {

const QColor kUnderRate(52, 199, 89);
const QColor kOverRate(255, 149, 0);

// Green while the window is used no faster than its share of the week has gone by. The share
// is formed only while the reset lies ahead; a window without one (or none at all) stays green.
QColor rateColor(const std::optional<UsageWindow>& window, base::Instant now)
{
    if (!window) {
        return kUnderRate;
    }
    const std::optional<double> seconds = window->secondsToReset(now);
    if (!seconds || !(*seconds > 0.0)) {
        return kUnderRate;
    }
    return window->weeklyPaceDelta(now) <= 0.0 ? kUnderRate : kOverRate;
}

} // namespace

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
    return rateColor(weeklyWindow(), clock().now());
}

QColor ClaudeUsageViewModel::sonnetRateColor() const
{
    const std::optional<UsageLimits>& limits = usageLimits();
    return rateColor(limits ? limits->seven_day_sonnet : std::nullopt, clock().now());
}

QColor ClaudeUsageViewModel::fableRateColor() const
{
    const std::optional<UsageLimits>& limits = usageLimits();
    return rateColor(limits ? limits->fableWindow() : std::nullopt, clock().now());
}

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
                              &ClaudeUsageViewModel::isLoggingInChanged}) {
        connect(this, signal, context, onChange);
    }
}

} // namespace quillmere::providers::claude
