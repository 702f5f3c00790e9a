#pragma once

#include "accounts/AppAccount.h"
#include "base/CancellationToken.h"
#include "base/Instant.h"
#include "core/MenuBarSegment.h"
#include "providers/claude/ClaudeMenuBarSlots.h"
#include "providers/claude/ClaudeUsageDisplayable.h"
#include "providers/claude/ParseResult.h"
#include "providers/claude/api/APIError.h"
#include "providers/claude/credentials/ClaudeRefreshLock.h"
#include "providers/claude/credentials/ClaudeTokenSync.h"
#include "providers/claude/credentials/KeychainService.h"
#include "providers/claude/limits/UsageLimits.h"

#include <QCoroTask>
#include <QObject>
#include <QSet>
#include <QString>

#include <functional>
#include <memory>
#include <optional>

namespace quillmere::base {
class Clock;
class Preferences;
} // namespace quillmere::base
namespace quillmere::forecast {
struct SessionCurveHistory;
struct WeeklyCurveHistory;
struct WeeklyEndsHistory;
struct WeeklyUsualComparison;
} // namespace quillmere::forecast
namespace quillmere::system {
class SecretStore;
}
namespace quillmere::widgets {
class UsageResetBoundaryScheduler;
}
namespace quillmere::providers::claude {
class ClaudeCodeAuthMonitor;
struct ClaudeUsualHistories;
class ClaudeLogParser;
class ClaudeTokenSyncService;
class ClaudeUsageClient;
} // namespace quillmere::providers::claude

namespace quillmere::providers::secondary {

// What the application core needs of the view model of one extra Claude Code or Codex
// account: its fixed id, its account record, start and stop, and the demo-data switch. Main
// thread.
class SecondaryAccountViewModel : public QObject {
    Q_OBJECT

public:
    explicit SecondaryAccountViewModel(accounts::AppAccount account, QObject* parent = nullptr);

    // The account's id at creation; never changes.
    const QString& id() const { return m_id; }
    const accounts::AppAccount& account() const { return m_account; }
    void setAccount(const accounts::AppAccount& account);
    bool useMockData() const { return m_useMockData; }
    // Switching it on loads the demo readings at once.
    void setUseMockData(bool on);
    bool isStarted() const { return m_started; }

    static constexpr double kPollInterval = 120.0;
    static constexpr double kStaggerStep = 30.0;

    // A second start() without stop() does nothing; stop() may be called in any state.
    virtual void start();
    virtual void stop();
    virtual QCoro::Task<> refresh();

    // The delay between the first refresh and the 120 s timer: 30 s per account after the
    // primary one (numbered 1), never negative.
    double stagger() const;
    bool hasTimer() const { return m_timerTask.has_value(); }

Q_SIGNALS:
    void accountChanged();
    void useMockDataChanged();

protected:
    void setStarted(bool started) { m_started = started; }
    virtual void loadMockData() {}
    // Refreshes at once, waits the stagger, then starts a refresh every kPollInterval while
    // started, whether or not the last one has ended. A new call replaces the running sequence.
    void startPolling(base::Clock& clock);
    void stopPolling();

private:
    QCoro::Task<> pollSequence(base::Clock& clock, base::CancellationToken cancel);

    const QString m_id;
    accounts::AppAccount m_account;
    bool m_useMockData = false;
    bool m_started = false;
    std::optional<base::CancellationToken> m_startTask;
    std::optional<base::CancellationToken> m_timerTask;
};

// One extra Claude Code account: a Claude configuration folder other than the primary one. It
// polls the usage endpoint with the folder's own sign-in every 120 s, renews that sign-in under
// Claude Code's refresh lock, records its own histories and shows in the Claude views through
// ClaudeUsageDisplayable. Posts no notifications and writes no usage cache.
//
// Lives on the main thread; the application core owns it. Its operations are spread over
// SecondaryClaude<Topic>.cpp files.
class SecondaryClaudeAccountVM : public SecondaryAccountViewModel,
                                 public claude::ClaudeUsageDisplayable {
    Q_OBJECT

public:
    // What the view model uses of the program. Every field left empty falls back to the
    // program's own service; whatever is given must outlive the view model.
    struct Environment {
        base::Clock* clock = nullptr;
        base::Preferences* preferences = nullptr;
        claude::ClaudeUsageClient* api = nullptr;    // default: over UsageAPIService::shared()
        claude::KeychainService* keychain = nullptr; // Claude Code's keyring items and file
        system::SecretStore* secrets = nullptr;      // where earlier versions kept our copy
        claude::ClaudeCodeAuthMonitor* authMonitor = nullptr;
        claude::ClaudeTokenSyncService* tokenSync = nullptr;
        QString home; // default: $HOME
        // Since when the network has been down; nullopt while it is up.
        std::function<std::optional<base::Instant>()> offlineSince;
        // The account's short label ("CL2"). Default: AccountPreferences::shared().
        std::function<QString(const accounts::AppAccount&)> shortLabel;
        // Reads the folder's transcripts for token totals. Tests switch it off.
        bool parseTranscripts = true;
        // Every tracked Claude account. Default: AccountDiscoveryService::shared().
        std::function<QList<accounts::AppAccount>()> claudeAccounts;
    };

    // One set of the folder's OAuth credentials, from whichever copy.
    struct OAuthCredsOnDisk {
        QString accessToken; // never empty
        std::optional<QString> refreshToken;
        std::optional<qint64> expiresAt; // seconds or milliseconds since 1970
        std::optional<QString> subscriptionType;
        std::optional<qint64> refreshTokenExpiresAt;

        bool operator==(const OAuthCredsOnDisk&) const = default;
        // Claude Code's "claudeAiOauth" object; nullopt without a non-empty access token. A key
        // of the wrong type counts as missing.
        static std::optional<OAuthCredsOnDisk> fromOAuthObject(const QJsonObject& oauth);
    };

    // The stored copy compared with Claude Code's copy.
    struct CredentialSources {
        OAuthCredsOnDisk chosen;
        std::optional<OAuthCredsOnDisk> alternate;
        bool claudeCodeIsBehind = false;

        // nullopt when neither copy exists.
        static std::optional<CredentialSources> make(const std::optional<OAuthCredsOnDisk>& stored,
                                                     const std::optional<OAuthCredsOnDisk>& cc);
        static bool isClaudeCodeBehind(const std::optional<OAuthCredsOnDisk>& stored,
                                       const std::optional<OAuthCredsOnDisk>& cc);
    };

    enum class RefreshAttemptKind { success, permanentlyRejected, transient, skipped };
    struct RefreshAttempt {
        RefreshAttemptKind kind = RefreshAttemptKind::skipped;
        std::optional<OAuthCredsOnDisk> creds; // success only
    };

    enum class RenewalKind { renewed, deferred, transient, failed };
    struct Renewal {
        RenewalKind kind = RenewalKind::failed;
        std::optional<OAuthCredsOnDisk> creds; // renewed only
    };

    struct RepairState {
        QString tokenFingerprint;
        qint64 failures = 0;
        bool settled = false;
        std::optional<base::Instant> lastAttempt;
    };

    struct KeychainRead {
        std::optional<OAuthCredsOnDisk> creds;
        base::Instant readAt;
        std::optional<base::Instant> configStamp;
    };

    // Over the program's services.
    explicit SecondaryClaudeAccountVM(accounts::AppAccount account, QObject* parent = nullptr);
    SecondaryClaudeAccountVM(accounts::AppAccount account, Environment environment,
                             QObject* parent = nullptr);
    ~SecondaryClaudeAccountVM() override;

    // ---- Lifecycle (SecondaryClaudeAccountVM.cpp) -----------------------------------------
    void start() override;
    void stop() override;
    // The folder name without its outer dots: "claude-work" for ".claude-work".
    const QString& folderKey() const { return m_folderKey; }
    // The folder's last path component as it is: ".claude-work".
    QString folderName() const;
    // Our stored copy of an extra account's sign-in, from its folder key:
    // "<support folder>/secondary-claude-<folder key>.json".
    static QString storedCopyURL(const QString& folderKey);
    // Kept for the daily-history backfill, which keys histories the same way.
    QString dailyHistoryKey() const { return m_folderKey; }
    // Stores a fetched reading and records it in the histories; clears the error states.
    void applyUsage(const claude::UsageLimits& limits);
    void lookupPlanIfNeeded(const QString& accessToken);
    // The user-facing sentence of the last failure; the reading stays.
    void setErrorMessage(const std::optional<QString>& message);

    // ---- Refresh and doctor (SecondaryClaudeRefresh.cpp) -----------------------------------
    QCoro::Task<> refresh() override;
    QCoro::Task<> runDoctor() override;
    bool claimLogin(const OAuthCredsOnDisk& creds);
    // Frees this account's claim on a login, if it holds one.
    void releaseLoginClaim();
    QString signedOutMessage() const;
    QString renewLaterMessage() const;

    // ---- Credential sources (SecondaryClaudeCredentials.cpp) ------------------------------
    std::optional<OAuthCredsOnDisk> readCredentialsFile() const;
    QCoro::Task<std::optional<OAuthCredsOnDisk>> readClaudeCodeCredentials();
    // Our stored copy; the copy an earlier version kept in the keyring moves to the file first.
    QCoro::Task<std::optional<OAuthCredsOnDisk>> readStoredCopy();
    // Replaces the stored copy atomically, mode 0600; a failure is only logged.
    void writeStoredCopy(const OAuthCredsOnDisk& creds);
    QCoro::Task<std::optional<CredentialSources>> resolveCredentials();
    QCoro::Task<claude::KeychainService::ClaudeWriteBackResult>
    writeBackToClaudeCode(OAuthCredsOnDisk creds, QString refreshToken, qint64 expiresIn,
                          std::optional<QString> spentRefreshToken);
    QString storedCopyURL() const { return storedCopyURL(m_folderKey); }
    static QString fingerprint(const QString& token);
    // Expiry in seconds since 1970: values above 10^10 are milliseconds.
    static double expirySeconds(qint64 expiresAt);

    // ---- Renewal and repair (SecondaryClaudeRenewal.cpp) ----------------------------------
    QCoro::Task<Renewal> renew(OAuthCredsOnDisk creds, std::optional<OAuthCredsOnDisk> alternate);
    QCoro::Task<> repairWriteBack(OAuthCredsOnDisk creds);
    bool isUsableRefreshToken(const std::optional<QString>& token) const;
    void clearSignInLifetimeEnded();
    void startReconnectWatch();

    // ---- Readings (SecondaryClaudeReadings.cpp) -------------------------------------------
    bool hasUsage() const { return m_usage && !m_errorMessage; }
    double sessionUsedPercent() const;
    double weeklyUsedPercent() const;
    double headlinePercent() const;
    // "42%", "—" without a usable reading.
    QString percentText() const;
    std::optional<QString> exhaustedCountdownText() const;
    // "W" when the exhausted window is the weekly one.
    std::optional<QString> exhaustedWindowTag() const;
    std::optional<QString> sessionPaceText() const;
    std::optional<QString> scopedWeeklyPaceText() const;
    std::optional<QString> sonnetPaceText() const;
    std::optional<QString> modelWeeklyPaceText() const;
    core::MenuBarSegment menuBarSegment(claude::ClaudeMenuBarSlot slot) const;
    const std::optional<QString>& rateLimitTier() const { return m_rateLimitTier; }
    const std::optional<OAuthCredsOnDisk>& liveCreds() const { return m_liveCreds; }
    // The plan the account's credentials last named, if any.
    const std::optional<QString>& lastSubscriptionType() const { return m_lastSubscriptionType; }
    const std::optional<RepairState>& repairState() const { return m_repairState; }
    const QSet<QString>& deadRefreshTokenFingerprints() const { return m_deadFingerprints; }
    const QSet<QString>& spentRefreshTokenFingerprints() const { return m_spentFingerprints; }
    const claude::ClaudeTokenSync::LoginMarks& loginMarkState() const { return m_loginMarks; }
    const forecast::WeeklyCurveHistory& weeklyCurveHistory() const;
    const forecast::WeeklyEndsHistory& weeklyEndsHistory() const;
    const forecast::SessionCurveHistory& sessionCurveHistory() const;

    // ---- ClaudeUsageDisplayable -----------------------------------------------------------
    const std::optional<claude::UsageLimits>& usageLimits() const override { return m_usage; }
    const std::optional<claude::ParseResult>& tokenData() const override { return m_tokenData; }
    qint64 resetDisplayEpoch() const override { return m_resetDisplayEpoch; }
    bool isLoading() const override { return m_isLoading; }
    bool isRateLimited() const override { return m_isRateLimited; }
    const std::optional<base::Instant>& rateLimitRetryAt() const override
    {
        return m_rateLimitRetryAt;
    }
    const std::optional<QString>& errorMessage() const override { return m_errorMessage; }
    std::optional<base::Instant> lastUpdated() const override { return m_lastUpdated; }
    const std::optional<base::Instant>& lastActivityAt() const override { return m_lastActivityAt; }
    const std::optional<base::Instant>& nextRefreshAt() const override { return m_nextRefreshAt; }
    bool isSetupNeeded() const override { return false; }
    bool requiresReconnect() const override { return false; }
    bool claudeCodeNeedsReconnect() const override { return m_claudeCodeNeedsReconnect; }
    const QString& subscriptionType() const override;
    bool isWithinPace() const override;
    bool showTokenDetails() const override;
    bool isPrimary() const override { return account().isPrimary; }
    QString configDir() const override { return account().configDir; }
    std::optional<QString> accountLabel() const override;
    std::optional<base::Instant> signInEndsAt() const override { return m_signInEndsAt; }
    bool signInLifetimeEnded() const override { return m_signInLifetimeEnded; }
    std::optional<QString> sharedLoginPeerName() const override;
    core::MenuBarDangerLevel dangerLevel() const override;
    QColor weeklyRateColor() const override;
    QColor sonnetRateColor() const override;
    QColor fableRateColor() const override;
    const core::UsageHistory& sessionHistory() const override { return m_sessionHistory; }
    const core::UsageHistory& weeklyRateHistory() const override { return m_weeklyHistory; }
    const history::DailyUsageHistory& dailyUsageHistory() const override { return m_daily; }
    const sync::DataOrigin& dataOrigin() const override { return m_origin; }
    bool isMirroringPeer() const override { return false; }
    bool isLoggingIn() const override { return false; }
    QCoro::Task<> signInWithBrowser() override;
    void openClaudeCodeSignIn() override;
    void recheckClaudeCodeAuth() override;
    bool isImportingCredentials() const override { return false; }
    QCoro::Task<> importClaudeCodeCredentials() override;
    bool isRunningDoctor() const override { return m_isRunningDoctor; }
    std::optional<core::ConnectionDoctorOutcome> lastDoctorOutcome() const override
    {
        return m_lastDoctorOutcome;
    }
    std::optional<forecast::WeekForecast> usualWeekForecast(base::Instant now) const override;
    std::optional<forecast::UsageVsUsual> usageVsUsual(base::Instant now) const override;
    void observeDisplayChanges(QObject* context, std::function<void()> onChange) override;

Q_SIGNALS:
    // Any displayed member changed.
    void usageChanged();

protected:
    void loadMockData() override;

private:
    void setUsage(std::optional<claude::UsageLimits> limits);
    void setIsRateLimited(bool limited);
    void setClaudeCodeNeedsReconnect(bool needed);
    void setSignInLifetimeEnded(bool ended);
    void setIsLoading(bool loading);
    void changed() { Q_EMIT usageChanged(); }
    void rearmResetBoundary();
    QCoro::Task<> streamTokenData(base::CancellationToken cancel);
    void recordWeekly(const claude::UsageLimits& limits);
    std::optional<forecast::WeeklyUsualComparison> weekVsUsualAt(base::Instant now) const;
    claude::ClaudeUsualHistories usualHistories() const;
    claude::SlotTextOptions slotOptions() const;
    bool isExpiring(const OAuthCredsOnDisk& creds) const;
    bool adopt(const OAuthCredsOnDisk& creds);
    void failClaim();
    void markRateLimited(const QString& accessToken);
    // The live limits; an answer that cannot be read is said in the log, with whether the last
    // reading stays on show.
    QCoro::Task<claude::APIResult<claude::UsageLimits>> fetchLimits(QString accessToken);
    // Applies a reading or the rate-limited state; false for any other failure.
    bool takeReading(const claude::APIResult<claude::UsageLimits>& result,
                     const OAuthCredsOnDisk& creds);
    QCoro::Task<> fetchAndApply(OAuthCredsOnDisk creds, bool afterRenewal);
    QCoro::Task<> handleUnauthorized(OAuthCredsOnDisk rejected,
                                     std::optional<OAuthCredsOnDisk> alternate);
    QCoro::Task<std::optional<OAuthCredsOnDisk>> readKeychainCredentials(QSet<QString> excluding);
    // Moves the copy an earlier version kept in the keyring into the file when there is no file
    // (`fileIsAbsent`), and removes the item once the file holds it. The item's copy when the
    // file held none, moved or not, for this read to use.
    QCoro::Task<std::optional<OAuthCredsOnDisk>> carryOverKeyringCopy(bool fileHoldsCopy,
                                                                      bool fileIsAbsent);
    // Logs a problem with the stored copy the first time this run meets it.
    void noteStoredCopyProblem(const QString& problem);
    // The keyring names that plausibly belong to another tracked folder or the default one.
    QSet<QString> otherFoldersServiceNames() const;
    std::optional<base::Instant> claudeJSONModificationDate() const;
    QCoro::Task<RefreshAttempt> refreshUnderLock(OAuthCredsOnDisk creds,
                                                 std::optional<OAuthCredsOnDisk> alternate,
                                                 claude::ClaudeRefreshLock::Held lock);
    QCoro::Task<RefreshAttempt> attemptRefresh(std::optional<QString> refreshToken,
                                               OAuthCredsOnDisk creds,
                                               claude::ClaudeRefreshLock::Held lock);
    void recordFingerprint(const QString& token, QSet<QString>& set);
    QCoro::Task<> reconnectWatch(base::CancellationToken cancel);
    void logWriteBackResult(const claude::KeychainService::ClaudeWriteBackResult& result,
                            const char* label) const;

    // Program services (owned here when the environment gave none).
    std::unique_ptr<claude::ClaudeUsageClient> m_ownedApi;
    Environment m_environment;
    base::Clock* m_clock = nullptr;
    base::Preferences* m_preferences = nullptr;
    claude::ClaudeUsageClient* m_api = nullptr;
    claude::KeychainService* m_keychain = nullptr;
    system::SecretStore* m_secrets = nullptr;
    QString m_home;
    const QString m_folderKey;

    // Observed state.
    std::optional<claude::UsageLimits> m_usage;
    bool m_isLoading = false;
    std::optional<QString> m_errorMessage;
    std::optional<base::Instant> m_lastUpdated;
    std::optional<base::Instant> m_nextRefreshAt;
    std::optional<base::Instant> m_lastActivityAt;
    qint64 m_resetDisplayEpoch = 0;
    bool m_isRateLimited = false;
    std::optional<base::Instant> m_rateLimitRetryAt;
    std::optional<base::Instant> m_signInEndsAt;
    bool m_signInLifetimeEnded = false;
    claude::ClaudeTokenSync::LoginMarks m_loginMarks;
    bool m_isRunningDoctor = false;
    std::optional<core::ConnectionDoctorOutcome> m_lastDoctorOutcome;
    std::optional<base::Instant> m_lastDoctorRunAt;
    core::UsageHistory m_sessionHistory;
    core::UsageHistory m_weeklyHistory;
    history::DailyUsageHistory m_daily;
    std::unique_ptr<forecast::WeeklyCurveHistory> m_weeklyCurveHistory;
    std::unique_ptr<forecast::WeeklyEndsHistory> m_weeklyEndsHistory;
    std::unique_ptr<forecast::SessionCurveHistory> m_sessionCurveHistory;
    std::optional<claude::ParseResult> m_tokenData;
    std::optional<OAuthCredsOnDisk> m_liveCreds;
    bool m_claudeCodeNeedsReconnect = false;
    const sync::DataOrigin m_origin;

    // Tasks, each cancelled through its token.
    std::optional<base::CancellationToken> m_logParserTask;
    std::optional<base::CancellationToken> m_reconnectWatchTask;
    std::unique_ptr<widgets::UsageResetBoundaryScheduler> m_resetBoundaryScheduler;
    std::unique_ptr<claude::ClaudeLogParser> m_logParser;

    // Plain state.
    std::optional<QString> m_lastSubscriptionType;
    std::optional<QString> m_profileSubscriptionType;
    mutable QString m_subscriptionTypeText;
    std::optional<QString> m_planLookupTokenKey;
    std::optional<QString> m_rateLimitTier;
    std::optional<KeychainRead> m_keychainCreds;
    // The keyring holds no copy of an earlier version's any more, as far as this run knows.
    bool m_keyringCopySettled = false;
    QSet<QString> m_storedCopyProblemsSaid;
    std::optional<base::Instant> m_lastUnauthorizedReread;
    QSet<QString> m_spentFingerprints;
    QSet<QString> m_deadFingerprints;
    std::optional<std::pair<QString, base::Instant>> m_unansweredRefresh;
    std::optional<RepairState> m_repairState;
};

} // namespace quillmere::providers::secondary
