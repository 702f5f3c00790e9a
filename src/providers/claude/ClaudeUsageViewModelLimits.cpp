// Applying fetched limits, the usage threshold check and the plan name sources.
#include "base/Clock.h"
#include "base/Preferences.h"
#include "core/ProviderUsageViewModel.h"
#include "core/ThresholdNotifier.h"
#include "core/UnderUseNotifier.h"
#include "core/UsageCacheFiles.h"
#include "core/UsagePace.h"
#include "history/DailyUsageHistory.h"
#include "providers/claude/ClaudeUsageClient.h"
#include "providers/claude/ClaudeUsageViewModel.h"
#include "providers/claude/limits/UsageWindow.h"

#include <QPointer>

#include <functional>

namespace quillmere::providers::claude {

namespace {

// Levels in percent, handed to effectiveLevels as the defaults beside the user's preferences.
const QList<int> kDefaultLevels{70, 90};
const QString kUnderUseEnabledKey = QStringLiteral("QM.notifications.underUseEnabled");

// The plain seven_day window wins; the scoped "weekly_all" one is used only when the reply lacks
// it. Recording and the under-use notice both go through here, so they follow the same window.
std::optional<UsageWindow> weeklyWindowOf(const UsageLimits& limits)
{
    return limits.seven_day ? limits.seven_day : limits.scopedWindow(QStringLiteral("weekly_all"));
}

} // namespace

// ---- Applying fetched limits --------------------------------------------------------------

void ClaudeUsageViewModel::applyLimits(const UsageLimits& limits)
{
    // Must come first: later steps, such as postUnderUseNotification, read the stored
    // m_usageLimits and not the argument.
    setUsageLimits(limits);
    publishSnapshot(limits);

    limits.recordRatePoint(m_sessionHistory, m_weeklyRateHistory, m_clock->now());
    Q_EMIT sessionHistoryChanged();
    Q_EMIT weeklyRateHistoryChanged();

    recordWeeklyReadings(limits);
    recordSessionCurve(limits);

    core::cache::writeCacheFile(QJsonValue(limits.toJson()), QStringLiteral("claude-limits"));
    core::cache::writeLastRefresh(QStringLiteral("claude"), m_clock->now());

    // A successful reply ends the failure streak. The counters, the start time and the delay are
    // cleared together, so the next failure is counted from nothing.
    m_consecutiveTransientRefreshFailures = 0;
    m_transientStreakStartedAt.reset();
    m_inlineRecoveryCount = 0;
    m_silentRecoveryDelay = 0.0;

    postUnderUseNotification();
}

void ClaudeUsageViewModel::publishSnapshot(const UsageLimits& limits)
{
    // The account key is asked for even when nothing is published: asking resolves it.
    const std::optional<QString> accountKey = primaryAccountKey();
    sync::UsageSnapshotStore& store = sync::UsageSnapshotStore::shared();
    if (store.isActive()) {
        // The publish result is dropped on purpose of the cast: a failed publish does not stop the
        // histories and cache files from being written.
        static_cast<void>(store.publish(QStringLiteral("claude"), limits.encode(), accountKey));
    }
}

// Without a weekly window nothing is recorded and dailyUsageHistoryChanged is not emitted.
void ClaudeUsageViewModel::recordWeeklyReadings(const UsageLimits& limits)
{
    const std::optional<UsageWindow> weekly = weeklyWindowOf(limits);
    if (!weekly) {
        return;
    }
    const base::Instant now = m_clock->now();
    // The last stored reading holds the figure against small backward steps of the reply.
    const std::optional<double> previous =
        history::DailyUsageHistory::lastQuotaPercent(m_dailyUsageHistory.entries);
    // The previous figure is taken before this call, because afterwards the newest entry could be
    // this very reading. The curves come last, as their comparison reads the entries updated here.
    m_dailyUsageHistory.record(weekly->usedPercent(previous, now), weekly->parsedResetsAtDate(),
                               now, history::DailyUsageHistory::localMachineID(*m_preferences));
    Q_EMIT dailyUsageHistoryChanged();
    recordWeeklyCurves(*weekly);
}

// Needs a stored weekly window with a reset time, because that time is what the notifier is given
// to evaluate and to mark as notified.
void ClaudeUsageViewModel::postUnderUseNotification()
{
    if (!m_usageLimits) {
        return;
    }
    const std::optional<UsageWindow> weekly = weeklyWindowOf(*m_usageLimits);
    if (!weekly || !weekly->parsedResetsAtDate()) {
        return;
    }
    const base::Instant resetAt = *weekly->parsedResetsAtDate();
    // The forecast from the user's own history is preferred; the window's plain weekly pace stands
    // in when there is none.
    const core::UsagePace pace = weekForecast().value_or(weekly->weeklyPace(m_clock->now()));
    // Off until the user turns it on: an unset preference counts as false.
    const bool enabled = m_preferences->boolValue(kUnderUseEnabledKey).value_or(false);
    const std::optional<insights::UnderUseNotice> notice =
        m_underUseNotifier->evaluate(pace, resetAt, QStringLiteral("Claude"), enabled);
    if (!notice || !m_environment.deliver) {
        return;
    }
    core::ProviderNotice request;
    request.identifier = QStringLiteral("qm.claude.underuse");
    request.title = notice->title;
    request.body = notice->body;
    request.playsSound = false;
    QPointer<ClaudeUsageViewModel> self(this);
    // Delivery may finish after this model is gone, hence the QPointer test. The reset time is
    // captured by value, so the mark goes to the window that was evaluated even if newer limits
    // have arrived since. Without a deliver hook the method returned earlier and nothing is
    // marked.
    m_environment.deliver(request, [self, resetAt](bool delivered) {
        if (self) {
            self->m_underUseNotifier->markNotified(delivered, resetAt);
        }
    });
}

// Judges the stored limits through highestPercent, so new limits have to be applied before this is
// called. With notifications off it returns before loading any state, and the burn-rate check is
// skipped too.
void ClaudeUsageViewModel::checkUsageThresholds()
{
    if (!notificationsEnabled()) {
        return;
    }
    const double percent = highestPercent();
    insights::ThresholdNotifier notifier;
    notifier.keyPrefix = QStringLiteral("QM.claude");
    notifier.thresholds =
        insights::ThresholdNotifier::effectiveLevels(kDefaultLevels, *m_preferences);
    notifier.defaults = m_preferences;
    const insights::ThresholdNotifier::State loaded = notifier.loadState();
    // evaluate is static and gets everything as arguments; loading before it and saving after it
    // are this method's job. The state is written only if it changed, and before the notices are
    // posted.
    const insights::ThresholdNotifier::Evaluation evaluation =
        insights::ThresholdNotifier::evaluate(m_clock->now(), notifier.thresholds, loaded, percent,
                                              notifier.hysteresis, notifier.cooldown,
                                              notifier.reArmDwell);
    if (!(evaluation.state == loaded)) {
        notifier.saveState(evaluation.state);
    }
    for (const int level : evaluation.toNotify) {
        postUsageNotifications(level, percent);
    }
    // Runs even when no level was crossed; false means the warning may be shown.
    postBurnRateNotification(false);
}

// ---- Plan name sources --------------------------------------------------------------------

void ClaudeUsageViewModel::applyConfirmedSubscriptionType(const QString& plan)
{
    // Set before the comparison, so a plan that matches the present one still counts as confirmed
    // and adoptPlanFromCredentials can no longer replace it.
    m_apiConfirmedSubscriptionType = true;
    if (m_subscriptionType == plan) {
        return;
    }
    setSubscriptionType(plan);
    std::optional<ClaudeCredentials> credentials = currentCredentials();
    if (!credentials) {
        return;
    }
    // The confirmed plan goes into both the keychain and the cached credentials, so that a later
    // read of either does not bring back the old name. An unchanged plan never gets this far and
    // costs no keychain write.
    credentials->subscriptionType = plan;
    m_keychain->saveCredentials(*credentials); // runs on by itself; failures are reported there
    m_keychain->setCachedCredentials(credentials);
}

// The token is taken by value because the coroutine's frame must own it across the co_await; a
// reference could outlive the caller's string.
QCoro::Task<> ClaudeUsageViewModel::applyPlanLookupAnswer(QString accessToken, size_t tokenKey)
{
    QPointer<ClaudeUsageViewModel> self(this);
    const APIResult<UsageAPIService::Plan> answer = co_await m_api->fetchPlan(accessToken);
    // The self test comes first, since the key comparison reads a member. The key drops late
    // answers: if token A's lookup is still pending when token B's starts, the member holds B's
    // key and A's answer is ignored.
    if (!self || !answer.isOk() || m_planLookupTokenKey != tokenKey) {
        co_return;
    }
    // The tier is taken even when the answer has no label; the plan name then stays as it was.
    m_rateLimitTier = answer.value->rateLimitTier;
    if (answer.value->label) {
        m_planNamedByProfile = true;
        applyConfirmedSubscriptionType(*answer.value->label);
    }
}

// The weakest source of the plan name: it yields to a confirmed plan, and an empty or "unknown"
// value does not overwrite the present one.
void ClaudeUsageViewModel::adoptPlanFromCredentials(const ClaudeCredentials& credentials)
{
    if (!m_apiConfirmedSubscriptionType && !credentials.subscriptionType.isEmpty() &&
        credentials.subscriptionType != u"unknown") {
        setSubscriptionType(credentials.subscriptionType);
    }
}

// The load is bounded by 15.0, and finding no credentials leaves the plan name alone.
QCoro::Task<> ClaudeUsageViewModel::refreshPlanFromKeychain()
{
    QPointer<ClaudeUsageViewModel> self(this);
    const std::optional<ClaudeCredentials> found = co_await loadStoredCredentialsBounded(15.0);
    if (self && found) {
        adoptPlanFromCredentials(*found);
    }
}

void ClaudeUsageViewModel::lookUpPlanIfNeeded(const QString& accessToken)
{
    const size_t key = std::hash<QString>{}(accessToken);
    if (m_planLookupTokenKey == key) {
        return;
    }
    // Stored before the lookup starts, because applyPlanLookupAnswer compares its own key with
    // this member when the answer arrives. Repeated calls with the same token return above, so
    // they start no second request. Only a hash of the token is kept here.
    m_planLookupTokenKey = key;
    applyPlanLookupAnswer(accessToken, key); // runs on by itself
}

} // namespace quillmere::providers::claude
