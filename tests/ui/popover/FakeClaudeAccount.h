/*
 * Provides an in-memory Claude account whose state is plain public fields, with most overrides
 * simply handing those fields back. A test assigns fields, then calls announce() so that callbacks
 * registered through observeDisplayChanges() run; assignment alone notifies nobody. Actions
 * contact nothing and just raise a flag the test can read afterwards. The rate history is the one
 * piece of settable state kept private, and it is replaced through setRates().
 */
#pragma once

#include "forecast/UsageVsUsual.h"
#include "forecast/WeekForecast.h"
#include "providers/claude/ClaudeUsageDisplayable.h"

#include <QObject>

namespace quillmere::testing {

// A Claude account whose members tests set directly; announce() redraws the views. The actions
// only record that they were started.
class FakeClaudeAccount : public QObject, public providers::claude::ClaudeUsageDisplayable {
    Q_OBJECT

public:
    // Starts with an empty series, so both rate histories are valid objects before a test calls
    // setRates().
    FakeClaudeAccount()
        : m_sessionHistory(core::UsageHistory::displayOnly({}, 3600.0))
    {
    }

    // Set every field that belongs to one change first, then call this once; otherwise observers
    // read a half-updated account.
    void announce() { Q_EMIT changed(); }
    // The series both the session and the weekly rate histories answer.
    void setRates(core::UsageHistory rates) { m_sessionHistory = std::move(rates); }

    void observeDisplayChanges(QObject* context, std::function<void()> onChange) override
    {
        // Passing context as the receiver ties the connection to its lifetime: once it is
        // destroyed, Qt drops the connection and the callback no longer runs. Registering twice
        // makes the callback run twice per announce().
        connect(this, &FakeClaudeAccount::changed, context, std::move(onChange));
    }

    // Empty optionals stand for data that has not arrived, so a fresh fake reports neither limits
    // nor tokens until a test assigns them.
    std::optional<providers::claude::UsageLimits> limits;
    std::optional<providers::claude::ParseResult> tokens;
    bool loading = false;
    bool rateLimited = false;
    std::optional<base::Instant> retryAt;
    // Independent of the tokens: setting it leaves earlier data in place, which lets a test show a
    // failed refresh over old numbers.
    std::optional<QString> error;
    std::optional<base::Instant> updated;
    std::optional<base::Instant> nextRefresh;
    std::optional<base::Instant> activity;
    QString plan = QStringLiteral("max");
    bool setupNeeded = false;
    bool reconnectRequired = false;
    bool claudeCodeSignedOut = false;
    bool primary = true;
    bool withinPace = true;
    std::optional<QString> label;
    std::optional<base::Instant> signInEnds;
    bool lifetimeEnded = false;
    std::optional<QString> sharedPeer;
    core::MenuBarDangerLevel level = core::MenuBarDangerLevel::Normal;
    sync::DataOrigin origin;
    bool mirroring = false;
    // The busy states are set by hand. Starting an action does not raise them, so a test that
    // wants a view in progress sets them itself.
    bool loggingIn = false;
    bool importing = false;
    bool doctorRunning = false;
    std::optional<core::ConnectionDoctorOutcome> doctorOutcome;
    std::optional<forecast::UsageVsUsual> usual;
    std::optional<forecast::WeekForecast> weekForecast;
    bool tokenDetails = true;
    history::DailyUsageHistory daily;
    QString folder = QStringLiteral("/home/user/.claude");

    // Nothing in the class lowers these flags again; a test that checks a second start must clear
    // them in between.
    bool signInStarted = false;
    bool importStarted = false;
    bool doctorStarted = false;
    bool claudeCodeSignInOpened = false;
    bool authRechecked = false;

    // Returns a reference to the field itself, so a caller holding it sees later assignments and
    // must not outlive the account.
    const std::optional<providers::claude::UsageLimits>& usageLimits() const override
    {
        return limits;
    }
    const std::optional<providers::claude::ParseResult>& tokenData() const override
    {
        return tokens;
    }
    qint64 resetDisplayEpoch() const override { return 0; }
    bool isLoading() const override { return loading; }
    bool isRateLimited() const override { return rateLimited; }
    const std::optional<base::Instant>& rateLimitRetryAt() const override { return retryAt; }
    const std::optional<QString>& errorMessage() const override { return error; }
    std::optional<base::Instant> lastUpdated() const override { return updated; }
    const std::optional<base::Instant>& lastActivityAt() const override { return activity; }
    const std::optional<base::Instant>& nextRefreshAt() const override { return nextRefresh; }
    bool isSetupNeeded() const override { return setupNeeded; }
    bool requiresReconnect() const override { return reconnectRequired; }
    bool claudeCodeNeedsReconnect() const override { return claudeCodeSignedOut; }
    const QString& subscriptionType() const override { return plan; }
    bool isWithinPace() const override { return withinPace; }
    bool showTokenDetails() const override { return tokenDetails; }
    bool isPrimary() const override { return primary; }
    QString configDir() const override { return folder; }
    std::optional<QString> accountLabel() const override { return label; }
    std::optional<base::Instant> signInEndsAt() const override { return signInEnds; }
    bool signInLifetimeEnded() const override { return lifetimeEnded; }
    std::optional<QString> sharedLoginPeerName() const override { return sharedPeer; }
    core::MenuBarDangerLevel dangerLevel() const override { return level; }
    // The rate colours are constants and do not follow the limits or the danger level.
    QColor weeklyRateColor() const override { return QColor(52, 199, 89); }
    QColor sonnetRateColor() const override { return QColor(52, 199, 89); }
    QColor fableRateColor() const override { return QColor(255, 149, 0); }
    const core::UsageHistory& sessionHistory() const override { return m_sessionHistory; }
    // Hands back the same object as sessionHistory(), so a test cannot give the two different
    // series.
    const core::UsageHistory& weeklyRateHistory() const override { return m_sessionHistory; }
    const history::DailyUsageHistory& dailyUsageHistory() const override { return daily; }
    const sync::DataOrigin& dataOrigin() const override { return origin; }
    bool isMirroringPeer() const override { return mirroring; }
    bool isLoggingIn() const override { return loggingIn; }
    // A QCoro task starts running when called, so the flag is already true when this returns, even
    // if the caller never awaits it. The co_return is what makes the body a coroutine, as it
    // awaits nothing.
    QCoro::Task<> signInWithBrowser() override
    {
        signInStarted = true;
        co_return;
    }
    void openClaudeCodeSignIn() override { claudeCodeSignInOpened = true; }
    void recheckClaudeCodeAuth() override { authRechecked = true; }
    bool isImportingCredentials() const override { return importing; }
    QCoro::Task<> importClaudeCodeCredentials() override
    {
        importStarted = true;
        co_return;
    }
    // The instant is ignored: the answer is the assigned field whatever time the caller asks
    // about.
    std::optional<forecast::UsageVsUsual> usageVsUsual(base::Instant) const override
    {
        return usual;
    }
    std::optional<forecast::WeekForecast> usualWeekForecast(base::Instant) const override
    {
        return weekForecast;
    }
    bool isRunningDoctor() const override { return doctorRunning; }
    std::optional<core::ConnectionDoctorOutcome> lastDoctorOutcome() const override
    {
        return doctorOutcome;
    }
    // Only records the start. The outcome and running state stay as the test set them, so showing
    // a result takes assigning doctorOutcome and calling announce().
    QCoro::Task<> runDoctor() override
    {
        doctorStarted = true;
        co_return;
    }

Q_SIGNALS:
    // Carries no details of what changed, so observers have to read the account again.
    void changed();

private:
    // Returned by reference from both history getters, so setRates() changes what earlier callers
    // still hold.
    core::UsageHistory m_sessionHistory;
};

} // namespace quillmere::testing
