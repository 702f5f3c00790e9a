#pragma once

#include "accounts/AppAccount.h"
#include "base/Instant.h"
#include "providers/claude/ParseResult.h"
#include "providers/claude/limits/UsageLimits.h"

#include <QObject>
#include <QString>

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

// One extra Claude Code account.
class SecondaryClaudeAccountVM : public SecondaryAccountViewModel {
    Q_OBJECT

public:
    using SecondaryAccountViewModel::SecondaryAccountViewModel;

    // The account's readings, read by the Claude account pool. Absent until this account's
    // usage is fetched.
    const std::optional<claude::UsageLimits>& usageLimits() const { return m_usageLimits; }
    const std::optional<claude::ParseResult>& tokenData() const { return m_tokenData; }
    const std::optional<QString>& rateLimitTier() const { return m_rateLimitTier; }
    // The plan's name as the usage reply gives it; empty while unknown.
    QString subscriptionType() const;
    // When the limits were last read; absent before the first reading.
    const std::optional<base::Instant>& lastUpdated() const { return m_lastUpdated; }
    // Limits were read and no error came since.
    bool hasUsage() const { return m_usageLimits && !m_errorMessage; }
    // The key of the account's daily history: its folder's name without the outer dots.
    QString dailyHistoryKey() const;
    // Stores a reading of the account's limits taken at `at`; clears the last error.
    void applyUsage(const claude::UsageLimits& limits, base::Instant at);
    // Keeps the last limits on screen while a read fails.
    void setErrorMessage(const std::optional<QString>& message);

Q_SIGNALS:
    void usageChanged();

private:
    std::optional<claude::UsageLimits> m_usageLimits;
    std::optional<base::Instant> m_lastUpdated;
    std::optional<QString> m_errorMessage;
    std::optional<claude::ParseResult> m_tokenData;
    std::optional<QString> m_rateLimitTier;
};

// One extra Codex account.
class SecondaryCodexAccountVM : public SecondaryAccountViewModel {
    Q_OBJECT

public:
    using SecondaryAccountViewModel::SecondaryAccountViewModel;
};

} // namespace quillmere::providers::secondary
