#pragma once

#include "accounts/AppAccount.h"
#include "base/Instant.h"
#include "providers/claude/ClaudeUsageDisplayable.h"
#include "providers/claude/ParseResult.h"
#include "providers/claude/limits/UsageLimits.h"

#include <QObject>
#include <QString>

namespace quillmere::base {
class Clock;
}

namespace quillmere::providers::secondary {

// What the application core needs of the view model of one extra Claude Code or Codex
// account: its fixed id, its account record, start and stop, and the demo-data switch. The
// readings themselves come with the secondary-accounts work. Main thread.
class SecondaryAccountViewModel : public QObject {
    Q_OBJECT

public:
    explicit SecondaryAccountViewModel(accounts::AppAccount account, QObject* parent = nullptr);

    // The account's id at creation; never changes.
    const QString& id() const { return m_id; }
    const accounts::AppAccount& account() const { return m_account; }
    void setAccount(const accounts::AppAccount& account);
    bool useMockData() const { return m_useMockData; }
    void setUseMockData(bool on);
    bool isStarted() const { return m_started; }

    // Once per view model; a later call does nothing.
    void start();
    void stop();

Q_SIGNALS:
    void accountChanged();
    void useMockDataChanged();

private:
    const QString m_id;
    accounts::AppAccount m_account;
    bool m_useMockData = false;
    bool m_started = false;
};

// One extra Claude Code account. It shows in the Claude views as the primary account does,
// with the readings it holds; it has no sign-in flow, timed refresh or histories of its own yet,
// so those members answer "none" and its actions do nothing.
class SecondaryClaudeAccountVM : public SecondaryAccountViewModel,
                                 public claude::ClaudeUsageDisplayable {
    Q_OBJECT

public:
    explicit SecondaryClaudeAccountVM(accounts::AppAccount account, QObject* parent = nullptr);

    // The clock of the pace tests; the system clock unless set.
    void setClock(base::Clock& clock) { m_clock = &clock; }

    // The account's readings, also read by the Claude account pool. Absent until this account's
    // usage is fetched.
    const std::optional<claude::UsageLimits>& usageLimits() const override { return m_usageLimits; }
    const std::optional<claude::ParseResult>& tokenData() const override { return m_tokenData; }
    const std::optional<QString>& rateLimitTier() const { return m_rateLimitTier; }
    // The plan's name as the usage reply gives it; empty while unknown.
    const QString& subscriptionType() const override { return m_subscriptionType; }
    // When the limits were last read; absent before the first reading.
    std::optional<base::Instant> lastUpdated() const override { return m_lastUpdated; }
    const std::optional<QString>& errorMessage() const override { return m_errorMessage; }
    // Limits were read and no error came since.
    bool hasUsage() const { return m_usageLimits && !m_errorMessage; }
    // The key of the account's daily history: its folder's name without the outer dots.
    QString dailyHistoryKey() const;
    // Stores a reading of the account's limits taken at `at`; clears the last error.
    void applyUsage(const claude::UsageLimits& limits, base::Instant at);
    // Keeps the last limits on screen while a read fails.
    void setErrorMessage(const std::optional<QString>& message);

    qint64 resetDisplayEpoch() const override { return 0; }
    bool isLoading() const override { return false; }
    bool isRateLimited() const override { return false; }
    const std::optional<base::Instant>& rateLimitRetryAt() const override { return m_none; }
    const std::optional<base::Instant>& lastActivityAt() const override { return m_none; }
    const std::optional<base::Instant>& nextRefreshAt() const override { return m_none; }
    bool isSetupNeeded() const override { return false; }
    bool requiresReconnect() const override { return false; }
    bool claudeCodeNeedsReconnect() const override { return false; }
    bool isWithinPace() const override;
    bool showTokenDetails() const override { return true; }
    bool isPrimary() const override { return false; }
    QString configDir() const override { return account().configDir; }
    // The account's own name, "Claude (work)".
    std::optional<QString> accountLabel() const override { return account().defaultName(); }
    bool signInLifetimeEnded() const override { return false; }
    std::optional<QString> sharedLoginPeerName() const override { return std::nullopt; }
    // Alert at 100 % in the session or weekly window, caution ahead of pace or with a
    // run-out estimate under half an hour, else normal (also without limits).
    core::MenuBarDangerLevel dangerLevel() const override;
    QColor weeklyRateColor() const override;
    QColor sonnetRateColor() const override;
    QColor fableRateColor() const override;
    const claude::UsageHistory& sessionHistory() const override { return m_sessionHistory; }
    const claude::UsageHistory& weeklyRateHistory() const override { return m_weeklyHistory; }
    const history::DailyUsageHistory& dailyUsageHistory() const override { return m_daily; }
    const sync::DataOrigin& dataOrigin() const override { return m_origin; }
    bool isMirroringPeer() const override { return false; }
    bool isLoggingIn() const override { return false; }
    QCoro::Task<> signInWithBrowser() override;
    void openClaudeCodeSignIn() override {}
    void recheckClaudeCodeAuth() override {}
    bool isImportingCredentials() const override { return false; }
    QCoro::Task<> importClaudeCodeCredentials() override;
    bool isRunningDoctor() const override { return false; }
    QCoro::Task<> runDoctor() override;
    void observeDisplayChanges(QObject* context, std::function<void()> onChange) override;

Q_SIGNALS:
    void usageChanged();

private:
    base::Clock* m_clock;
    std::optional<claude::UsageLimits> m_usageLimits;
    QString m_subscriptionType;
    std::optional<base::Instant> m_lastUpdated;
    std::optional<QString> m_errorMessage;
    std::optional<claude::ParseResult> m_tokenData;
    std::optional<QString> m_rateLimitTier;
    const std::optional<base::Instant> m_none;
    const claude::UsageHistory m_sessionHistory;
    const claude::UsageHistory m_weeklyHistory;
    const history::DailyUsageHistory m_daily;
    const sync::DataOrigin m_origin;
};

// One extra Codex account.
class SecondaryCodexAccountVM : public SecondaryAccountViewModel {
    Q_OBJECT

public:
    using SecondaryAccountViewModel::SecondaryAccountViewModel;
};

} // namespace quillmere::providers::secondary
