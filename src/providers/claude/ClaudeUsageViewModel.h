#pragma once

#include "base/CancellationToken.h"
#include "base/Instant.h"
#include "core/ConnectionDoctorOutcome.h"
#include "core/MenuBarColumnsProvider.h"
#include "core/MenuBarDangerLevel.h"
#include "core/MenuBarSegment.h"
#include "core/ToolID.h"
#include "core/ToolProvider.h"
#include "core/UsageHistory.h"
#include "core/UsageSnapshotStore.h"
#include "history/DailyUsageHistory.h"
#include "providers/claude/ClaudeMenuBarSlots.h"
#include "providers/claude/ClaudeUsageDisplayable.h"
#include "providers/claude/ClaudeWidgetFacts.h"
#include "providers/claude/ParseResult.h"
#include "providers/claude/api/APIError.h"
#include "providers/claude/credentials/ClaudeCredentials.h"
#include "providers/claude/credentials/KeychainService.h"
#include "providers/claude/limits/UsageLimits.h"

#include <QCoroTask>
#include <QObject>
#include <QPointer>
#include <QSet>
#include <QString>

#include <functional>
#include <memory>
#include <optional>

namespace quillmere::base {
class Clock;
class Preferences;
} // namespace quillmere::base
namespace quillmere::core {
class MenuBarColumnState;
struct ProviderNotice;
} // namespace quillmere::core
namespace quillmere::forecast {
struct SessionCurveHistory;
struct UsageVsUsual;
struct WeeklyCurveHistory;
struct WeeklyEndsHistory;
struct WeeklyUsualComparison;
} // namespace quillmere::forecast
namespace quillmere::insights {
class AllowanceChangeNotifier;
class UnderUseNotifier;
} // namespace quillmere::insights
namespace quillmere::system {
class CloudKeyValueStore;
class DesktopServices;
class FileWatcher;
class SecretStore;
} // namespace quillmere::system
namespace quillmere::widgets {
class UsageResetBoundaryScheduler;
}

namespace quillmere::providers::claude {

struct ClaudeUsualHistories;

class ClaudeCodeAuthMonitor;
class ClaudeWarmupService;
enum class ClaudeCodeAuthStatus;
class ClaudeLogParser;
class ClaudeTokenSyncService;
class ClaudeUsageClient;
class UsageWindow;

// The view model of the primary Claude account (Claude Code's "~/.claude"): its limits, token
// totals, histories and connection state, its refresh loop, token renewal and the write-back
// of renewed tokens. The application core makes exactly one and starts or stops it as the
// Claude tool is enabled or disabled; views connect to the change signals.
//
// Lives on the main thread. Observed setters notify only when the value differs; the change
// handlers that a property has run on every store. Its operations are spread over several
// files, one per topic (ClaudeUsageViewModel<Topic>.cpp).
class ClaudeUsageViewModel : public QObject,
                             public core::ToolProvider,
                             public ClaudeUsageDisplayable,
                             public core::MenuBarColumnsProvider {
    Q_OBJECT

public:
    // What the view model uses of the program. Every field left empty falls back to the
    // program's own service; whatever is given must outlive the view model.
    struct Environment {
        base::Clock* clock = nullptr;
        base::Preferences* preferences = nullptr;
        ClaudeUsageClient* api = nullptr;             // default: over UsageAPIService::shared()
        KeychainService* keychain = nullptr;          // default: over the desktop keyring
        ClaudeCodeAuthMonitor* authMonitor = nullptr; // default: Claude Code found on PATH
        system::CloudKeyValueStore* cloud = nullptr;  // default: the sync-folder store
        QString home;                                 // default: $HOME
        // Since when the network has been down; nullopt while it is up. Default: the
        // program's SystemEventCoordinator.
        std::function<std::optional<base::Instant>()> offlineSince;
        // Whether account discovery lists a primary Claude account. Default: the program's
        // AccountDiscoveryService.
        std::function<bool()> hasPrimaryAccount;
        // Delivers a notice; the callback learns whether it was delivered. Default: nothing
        // is delivered.
        std::function<void(const core::ProviderNotice&, std::function<void(bool)>)> deliver;
        // Knows the account key of each Claude folder. Default: ClaudeTokenSyncService::shared().
        ClaudeTokenSyncService* tokenSync = nullptr;
        // Opens a web page. Default: the desktop's browser.
        std::function<void(const QString& url)> openUrl;
        // Reads the transcripts for token totals. Tests switch it off.
        bool parseTranscripts = true;
    };

    // In-memory bookkeeping of an owed token write-back: the refresh token's short
    // fingerprint, failed attempts counted for it and the start of the last attempt.
    struct OwedRetryState {
        QString tag;
        qint64 failures = 0;
        std::optional<base::Instant> lastAttempt;

        bool operator==(const OwedRetryState&) const = default;
    };

    // The two in-memory sets of refresh-token hash texts.
    enum class TokenHashSet { dead, spent };

    static constexpr double kLiveTick = 60.0;
    static constexpr double kBusyTick = 90.0;
    static constexpr double kNormalTick = 120.0;
    static constexpr double kBusyPercent = 70.0;
    static constexpr double kWedgedAfter = 120.0;
    static constexpr double kProbeSpacing = 900.0;

    // Reads the preferences and histories, migrates the legacy menu-bar mode and starts
    // observing wake, network return and synced changes. Starts no fetch.
    explicit ClaudeUsageViewModel(Environment environment, QObject* parent = nullptr);
    ~ClaudeUsageViewModel() override;

    // ---- Tool provider --------------------------------------------------------------------
    core::ToolID toolID() const override { return core::ToolID::Claude; }
    void start() override;
    void stop() override;
    QCoro::Task<> refresh() override;
    // Claude never asks the application core for setup: its own cards offer the sign-in.
    bool needsSetup() const override { return false; }
    bool isConfigured() const override;
    bool hasUsableReading() const override { return !m_needsSetup; }
    std::optional<base::Instant> lastUpdated() const override { return m_lastUpdated; }
    // While the last fetch failed (an answer that could not be read among them) and the limits
    // shown are an earlier reading: when that reading was taken.
    std::optional<base::Instant> cachedReadingAt() const override
    {
        return m_consecutiveFailures > 0 && m_usageLimits ? m_lastUpdated : std::nullopt;
    }
    QString menuBarText() const override;
    QString menuBarDelta() const override;
    QString menuBarSecondaryText() const override;
    bool isUnderRate() const override { return isWithinPace(); }
    double usagePercent() const override { return highestPercent(); }
    core::MenuBarDangerLevel dangerLevel() const override;
    core::MenuBarDangerLevel menuBarDangerLevel() const override
    {
        return menuBarSegmentDangerLevel();
    }
    bool isInactive() const override { return isMenuBarInactive(); }
    std::optional<QString> blockedCountdownText() const override
    {
        return exhaustedCountdownText();
    }
    std::optional<base::Instant> blockedUntil() const override { return exhaustedResetDate(); }
    std::optional<QString> blockedWindowLetter() const override { return exhaustedWindowMark(); }
    bool needsReconnect() const override;
    bool isRateLimited() const override { return m_isRateLimited; }
    bool isUnreachable() const override;
    void openDashboard() override { diriRevevPage(); }
    std::optional<QString> planBadge() const override;
    const core::UsageHistory* trendHistory() const override;
    std::optional<core::OverviewLimits> overviewLimits(base::Instant now) const override;
    const core::WidgetFacts* widgetFacts() const override { return &m_widgetFacts; }

    // ---- Observed state -------------------------------------------------------------------
    const std::optional<UsageLimits>& usageLimits() const override { return m_usageLimits; }
    const sync::DataOrigin& dataOrigin() const override { return m_dataOrigin; }
    const QString& subscriptionType() const override { return m_subscriptionType; }
    bool isLoading() const override { return m_isLoading; }
    const std::optional<QString>& errorMessage() const override { return m_errorMessage; }
    // The account needs a sign-in (the stored `needsSetup`; the tool-provider answer of that
    // name is always false).
    bool isSetupNeeded() const override { return m_needsSetup; }
    bool isStarted() const { return m_started; }
    bool requiresReconnect() const override { return m_requiresReconnect; }
    bool claudeCodeNeedsReconnect() const override { return m_claudeCodeNeedsReconnect; }
    bool isCheckingClaudeCodeAuth() const { return m_isCheckingClaudeCodeAuth; }
    qint64 consecutiveClaudeCodeSignedOut() const { return m_consecutiveClaudeCodeSignedOut; }
    bool isImportingCredentials() const override { return m_isImportingCredentials; }
    const core::UsageHistory& sessionHistory() const override { return m_sessionHistory; }
    const core::UsageHistory& weeklyRateHistory() const override { return m_weeklyRateHistory; }
    const history::DailyUsageHistory& dailyUsageHistory() const override
    {
        return m_dailyUsageHistory;
    }
    const std::optional<ParseResult>& tokenData() const override { return m_tokenData; }
    qint64 resetDisplayEpoch() const override { return m_resetDisplayEpoch; }
    bool showTokenDetails() const override { return m_showTokenDetails; }
    const QString& menuBarDisplayModeRaw() const { return m_menuBarDisplayModeRaw; }
    const QString& menuBarIconModeRaw() const { return m_menuBarIconModeRaw; }
    const QString& timeDisplayStyleRaw() const { return m_timeDisplayStyleRaw; }
    const QString& menuBarLeftRaw() const { return m_menuBarLeftRaw; }
    const std::optional<base::Instant>& nextRefreshAt() const override { return m_nextRefreshAt; }
    const std::optional<base::Instant>& lastActivityAt() const override { return m_lastActivityAt; }
    const std::optional<base::Instant>& rateLimitRetryAt() const override
    {
        return m_rateLimitRetryAt;
    }
    bool isRunningDoctor() const override { return m_isRunningDoctor; }
    bool pendingDeepRepair() const { return m_pendingDeepRepair; }
    bool isLoggingIn() const override { return m_isLoggingIn; }
    // "claude.notificationsEnabled", true when absent.
    bool notificationsEnabled() const;
    void setNotificationsEnabled(bool enabled);

    void setUsageLimits(std::optional<UsageLimits> limits);
    void setShowTokenDetails(bool show);
    void setMenuBarDisplayModeRaw(const QString& raw);
    void setMenuBarIconModeRaw(const QString& raw);
    void setTimeDisplayStyleRaw(const QString& raw);
    void setMenuBarLeftRaw(const QString& raw);

    // ---- Plain state (read by the parts and by tests) -------------------------------------
    bool fetchInProgress() const { return m_fetchInProgress; }
    bool fetchQueued() const { return m_fetchQueued; }
    const std::optional<base::Instant>& fetchStartedAt() const { return m_fetchStartedAt; }
    bool hasAutoRefreshTask() const { return m_autoRefreshTask.has_value(); }
    bool hasBackoffTask() const { return m_backoffTask.has_value(); }
    bool hasReconnectTask() const { return m_reconnectTask.has_value(); }
    double backoffDelay() const { return m_backoffDelay; }
    qint64 backoffRetryCount() const { return m_backoffRetryCount; }
    qint64 consecutiveFailures() const { return m_consecutiveFailures; }
    qint64 consecutiveTransientRefreshFailures() const
    {
        return m_consecutiveTransientRefreshFailures;
    }
    const std::optional<base::Instant>& transientStreakStartedAt() const
    {
        return m_transientStreakStartedAt;
    }
    qint64 inlineRecoveryCount() const { return m_inlineRecoveryCount; }
    double silentRecoveryDelay() const { return m_silentRecoveryDelay; }
    double reconnectDelay() const { return m_reconnectDelay; }
    const std::optional<OwedRetryState>& owedRetry() const { return m_owedRetry; }
    bool apiConfirmedSubscriptionType() const { return m_apiConfirmedSubscriptionType; }
    bool planNamedByProfile() const { return m_planNamedByProfile; }
    const std::optional<QString>& rateLimitTier() const { return m_rateLimitTier; }
    KeychainService& keychain() const { return *m_keychain; }
    base::Clock& clock() const { return *m_clock; }
    base::Preferences& preferences() const { return *m_preferences; }
    // Claude Code's default configuration folder, "<home>/.claude".
    QString configDir() const override;

    // ---- Lifecycle and cross-device readings ----------------------------------------------
    // Account discovery lists a primary Claude account.
    bool hasPrimaryClaudeAccount() const;
    std::optional<base::Instant> effectiveLastUpdated() const override;
    bool isMirroringPeer() const override;
    // Takes over another computer's newer reading of this account.
    void adoptRemoteSnapshot();
    // Applies synced menu-bar preferences named in `keys`.
    void applySyncedSettings(const QSet<QString>& keys);

    // ---- Refresh loop ---------------------------------------------------------------------
    // One guarded refresh: queued behind a running one, or run beside one wedged for 120 s.
    QCoro::Task<> requestRefresh();
    // Clears the back-off state and refreshes at once; for wake and network return.
    void forceRefresh(const QString& reason);
    void checkClaudeCodeAuth(bool spaced);
    // Seconds until the next timed fetch: 60 while the phone asks for live readings, 90 at
    // 70 % or more, else 120.
    double tickInterval() const;
    // Whether a tick may skip its fetch for another computer's fresh same-account reading.
    bool adoptFreshPeerReading(double interval);
    // The rate-limit cooldown published by any of the user's computers.
    std::optional<base::Instant> coordinatedCooldownUntil() const;

    // ---- Limits cache and refresh start ---------------------------------------------------
    void loadCachedLimits();
    // Cancels the periodic loop, if any, and starts a new one.
    void startAutoRefresh();

    // ---- Refresh cycle --------------------------------------------------------------------
    // One refresh of the live limits; every outcome ends in view-model state.
    QCoro::Task<> performRefresh();
    // The live limits; an answer that cannot be read is said in the log, with whether the last
    // reading stays on show.
    QCoro::Task<APIResult<UsageLimits>> fetchLimits(QString accessToken);
    // "12s": clamped to 0…86400 s and truncated.
    static QString formatSecondsShort(double seconds);

    // ---- Applying limits and thresholds ---------------------------------------------------
    void applyLimits(const UsageLimits& limits);
    void postUnderUseNotification();
    void checkUsageThresholds();

    // ---- Plan name ------------------------------------------------------------------------
    void applyConfirmedSubscriptionType(const QString& plan);
    void adoptPlanFromCredentials(const ClaudeCredentials& credentials);
    QCoro::Task<> refreshPlanFromKeychain();
    QCoro::Task<> applyPlanLookupAnswer(QString accessToken, size_t tokenKey);

    // ---- Access tokens --------------------------------------------------------------------
    // The token for the next usage request; fails with tokenRefreshFailed or
    // tokenRefreshTransient.
    QCoro::Task<APIResult<QString>> validAccessToken();
    // A replacement token after the usage endpoint answered 401.
    QCoro::Task<APIResult<QString>> recoverFromUnauthorized();
    void lookUpPlanIfNeeded(const QString& accessToken);
    // Renews under Claude Code's refresh lock; stores the new credentials before returning the
    // new access token.
    QCoro::Task<APIResult<QString>> renewTokenUnderLock(QString refreshToken,
                                                        ClaudeCredentials credentials);
    void rememberTokenHash(const QString& token, TokenHashSet set);
    bool hasTokenHash(const QString& token, TokenHashSet set) const;
    // Retries an owed write-back of renewed tokens into Claude Code's stores.
    QCoro::Task<> writeBackOwedToken();

    // ---- Credential sources ---------------------------------------------------------------
    // Our own record: the one in use this run, else the one kept in the keyring by an earlier
    // run (read at start). None while the user is signed out.
    std::optional<ClaudeCredentials> ownCredentials() const;
    // The stored record: our own, else Claude Code's file.
    std::optional<ClaudeCredentials> currentCredentials() const;
    // Claude Code's freshest record of its keyring item and its file.
    QCoro::Task<std::optional<ClaudeCredentials>> readClaudeCodeCredentials();
    QCoro::Task<std::optional<ClaudeCredentials>> readClaudeCodeKeychain(double within);
    QCoro::Task<std::optional<ClaudeCredentials>> loadStoredCredentialsBounded(double within);
    void adoptCredentials(const ClaudeCredentials& credentials,
                          std::optional<QString> previousRefreshToken);
    void storeCredentialsGuarded(const ClaudeCredentials& credentials,
                                 std::optional<QString> previousRefreshToken);
    std::optional<QString> chooseRefreshToken(const ClaudeCredentials& credentials,
                                              const std::optional<QString>& previousRefreshToken,
                                              std::optional<double> storedExpirySeconds) const;
    bool hasLocalClaudeCredentials() const;
    std::optional<QString> primaryAccountKey() const;
    QCoro::Task<KeychainService::ClaudeWriteBackResult>
    writeBackToClaudeCode(QString accessToken, QString refreshToken, qint64 expiresIn,
                          std::optional<qint64> refreshTokenExpiresIn,
                          std::optional<QString> spentRefreshToken);

    // ---- Recovery: back-off, credentials watcher, reconnect, import -----------------------
    QCoro::Task<> runBackoffRetry(QString accessToken, double fallbackDelay, qint64 attempt);
    void startCredentialsWatcher();
    void stopCredentialsWatcher();
    void scheduleCredentialsReread(bool rearm);
    QCoro::Task<> ingestCredentialsFile();
    QCoro::Task<> runSilentRecoveryLoop();
    QCoro::Task<> attemptSilentRecovery();
    void completeSilentRecovery();
    QCoro::Task<> reverifyCredentials();
    QCoro::Task<> handlePersistentRefreshFailure(QString reason);
    QCoro::Task<> handleUnrecoveredUnauthorized();
    void scheduleAutoReconnect();
    QCoro::Task<> attemptAutoReconnect();
    void scheduleBackoffRetry(std::optional<QString> accessToken);
    void ensureAutoRefreshRunning();
    void startSilentRecovery();
    QCoro::Task<> importClaudeCodeCredentials() override;

    // ---- Connection actions ---------------------------------------------------------------
    QCoro::Task<> signInWithBrowser() override;
    void openClaudeCodeSignIn() override;
    void recheckClaudeCodeAuth() override;
    QCoro::Task<> signOut();
    QCoro::Task<> runDoctor() override;
    QCoro::Task<> runDeepRepair();
    void clearDoctorOutcome();
    QCoro::Task<> runClaudeCodeAuthProbe();

    // ---- Derived readings -----------------------------------------------------------------
    double sessionPercent() const;
    double weeklyPercent() const;
    double headlinePercent() const;
    // The largest of the session, weekly and spend-limit percents.
    double highestPercent() const;
    bool isWithinPace() const override;
    bool isWeeklyUnderRate() const;
    bool isSonnetUnderRate() const;
    bool isFableUnderRate() const;
    QString sessionRateDeltaText() const;
    QString weeklyRateDeltaText() const;
    QString sonnetRateDeltaText() const;
    QString fableRateDeltaText() const;
    std::optional<QString> exhaustedCountdownText() const;
    std::optional<QString> exhaustedWindowMark() const;
    std::optional<base::Instant> exhaustedResetDate() const;
    void diriRevevPage();

    // ---- Menu-bar slots -------------------------------------------------------------------
    core::MenuBarDangerLevel menuBarSegmentDangerLevel() const;
    bool isMenuBarInactive() const;
    QString slotPercentText(const UsageWindow& window, bool decimals) const;
    QString sessionResetText() const;
    QString weeklyResetText() const;
    QString sessionResetClockText() const;
    QString weeklyResetClockText() const;
    // "QM.claude.reconnectHelperEnabled".
    bool reconnectHelperEnabled() const;
    // The slot choices as the menu bar and the settings use them.
    ClaudeMenuBarSlot effectiveLeftColumn() const;
    ClaudeMenuBarSlot resolvedColumn(ClaudeMenuBarSlot slot) const;
    bool isRightColumnRedundant(ClaudeMenuBarSlot slot) const;
    QList<ClaudeMenuBarSlot> availableMenuBarSlots() const;
    ClaudeMenuBarSlot suggestedRightColumn(ClaudeMenuBarSlot left) const;
    // The segment of one slot; nullopt for Off and while there are no limits.
    std::optional<core::MenuBarSegment> menuBarSlotText(ClaudeMenuBarSlot slot,
                                                        bool decimals) const;
    // The clock, the user's remaining-percent and reset-style settings, the local zone.
    SlotTextOptions slotTextOptions(bool decimals) const;

    // ---- Usage notifications --------------------------------------------------------------
    void postUsageNotifications(int level, double percent);
    void postBurnRateNotification(bool suppressed = false);
    void recordAllowanceReading();
    const insights::AllowanceChangeNotifier& allowanceNotifier() const
    {
        return *m_allowanceNotifier;
    }

    // ---- How the Claude views read this account (ClaudeUsageViewModelDisplayable.cpp) --------
    // The members the displayable asks for that the state above does not already answer.
    bool isPrimary() const override;
    std::optional<QString> accountLabel() const override;
    bool signInLifetimeEnded() const override;
    std::optional<QString> sharedLoginPeerName() const override;
    QColor weeklyRateColor() const override;
    QColor sonnetRateColor() const override;
    QColor fableRateColor() const override;
    void observeDisplayChanges(QObject* context, std::function<void()> onChange) override;

Q_SIGNALS:
    void usageLimitsChanged();
    void dataOriginChanged();
    void subscriptionTypeChanged();
    void isLoadingChanged();
    void errorMessageChanged();
    void lastUpdatedChanged();
    void needsSetupChanged();
    void startedChanged();
    void requiresReconnectChanged();
    void claudeCodeNeedsReconnectChanged();
    void isCheckingClaudeCodeAuthChanged();
    void consecutiveClaudeCodeSignedOutChanged();
    void isImportingCredentialsChanged();
    void sessionHistoryChanged();
    void weeklyRateHistoryChanged();
    void dailyUsageHistoryChanged();
    void tokenDataChanged();
    void resetDisplayEpochChanged();
    void showTokenDetailsChanged();
    void menuBarDisplayModeRawChanged();
    void menuBarIconModeRawChanged();
    void timeDisplayStyleRawChanged();
    void menuBarLeftRawChanged();
    void nextRefreshAtChanged();
    void lastActivityAtChanged();
    void isRateLimitedChanged();
    void rateLimitRetryAtChanged();
    void isRunningDoctorChanged();
    void pendingDeepRepairChanged();
    void isLoggingInChanged();

protected:
    // Observed setters, for the view model's own parts.
    void setDataOrigin(const sync::DataOrigin& origin);
    void setSubscriptionType(const QString& type);
    void setIsLoading(bool loading);
    void setErrorMessage(const std::optional<QString>& message);
    void setLastUpdated(const std::optional<base::Instant>& at);
    void setNeedsSetup(bool needed);
    void setStarted(bool started);
    void setRequiresReconnect(bool required);
    void setClaudeCodeNeedsReconnect(bool needed);
    void setIsCheckingClaudeCodeAuth(bool checking);
    void setConsecutiveClaudeCodeSignedOut(qint64 count);
    void setIsImportingCredentials(bool importing);
    void setTokenData(std::optional<ParseResult> data);
    void setResetDisplayEpoch(qint64 epoch);
    void setNextRefreshAt(const std::optional<base::Instant>& at);
    void setLastActivityAt(const std::optional<base::Instant>& at);
    void setIsRateLimited(bool limited);
    void setRateLimitRetryAt(const std::optional<base::Instant>& at);
    void setIsRunningDoctor(bool running);
    void setPendingDeepRepair(bool pending);
    void setIsLoggingIn(bool loggingIn);

    // A task the view model owns: its token cancels it.
    using TaskHandle = std::optional<base::CancellationToken>;
    static void cancelTask(TaskHandle& task);

private:
    void migrateLegacyMenuBarMode();
    void observeBroadcasts();
    // The part of start() that needs our stored record: reads it, then sets up or refreshes.
    QCoro::Task<> startWithStoredCredentials();
    QCoro::Task<> autoRefreshLoop(base::CancellationToken cancel);
    QCoro::Task<> streamTokenData(base::CancellationToken cancel);
    void startOneShotRefresh();
    void publishSnapshot(const UsageLimits& limits);
    void recordWeeklyReadings(const UsageLimits& limits);
    // The applied-reply steps of a refresh; `firstAttempt` false for the 401 retries.
    void applyFetchedReply(const UsageLimits& limits, const QString& accessToken,
                           bool firstAttempt);
    QCoro::Task<> handleTransientFailure(QString detail, bool unreachable);
    QCoro::Task<> handleUnauthorized(std::optional<QString> firstToken);
    QCoro::Task<> fileFallback(std::optional<QString> firstToken);
    void applyRateLimited(std::optional<QString> accessToken);
    // The renewal chain after the own token is unusable; `unauthorized` picks the 401 texts.
    QCoro::Task<APIResult<QString>> renewWithFallback(std::optional<ClaudeCredentials> own,
                                                      std::optional<ClaudeCredentials> live,
                                                      bool unauthorized);
    QString authLogPrefix() const;

    // Program services (owned here when the environment gave none).
    std::unique_ptr<system::SecretStore> m_ownedSecrets;
    std::unique_ptr<system::DesktopServices> m_ownedDesktop;
    std::unique_ptr<KeychainService> m_ownedKeychain;
    std::unique_ptr<ClaudeCodeAuthMonitor> m_ownedAuthMonitor;
    std::unique_ptr<ClaudeUsageClient> m_ownedApi;
    Environment m_environment;
    base::Clock* m_clock = nullptr;
    base::Preferences* m_preferences = nullptr;
    ClaudeUsageClient* m_api = nullptr;
    KeychainService* m_keychain = nullptr;
    ClaudeCodeAuthMonitor* m_authMonitor = nullptr;
    QString m_home;

    // Observed state.
    std::optional<UsageLimits> m_usageLimits;
    sync::DataOrigin m_dataOrigin;
    QString m_subscriptionType = QStringLiteral("pro");
    bool m_isLoading = false;
    std::optional<QString> m_errorMessage;
    std::optional<base::Instant> m_lastUpdated;
    bool m_needsSetup = false;
    bool m_started = false;
    bool m_requiresReconnect = false;
    bool m_claudeCodeNeedsReconnect = false;
    bool m_isCheckingClaudeCodeAuth = false;
    qint64 m_consecutiveClaudeCodeSignedOut = 0;
    bool m_isImportingCredentials = false;
    core::UsageHistory m_sessionHistory;
    core::UsageHistory m_weeklyRateHistory;
    history::DailyUsageHistory m_dailyUsageHistory;
    std::optional<ParseResult> m_tokenData;
    qint64 m_resetDisplayEpoch = 0;
    bool m_showTokenDetails = true;
    QString m_menuBarDisplayModeRaw;
    QString m_menuBarIconModeRaw;
    QString m_timeDisplayStyleRaw;
    QString m_menuBarLeftRaw;
    const ClaudeWidgetFacts m_widgetFacts{*this};
    std::optional<base::Instant> m_nextRefreshAt;
    std::optional<base::Instant> m_lastActivityAt;
    bool m_isRateLimited = false;
    std::optional<base::Instant> m_rateLimitRetryAt;
    bool m_isRunningDoctor = false;
    bool m_pendingDeepRepair = false;
    bool m_isLoggingIn = false;

protected:
    // Plain state, shared by the view model's parts.
    TaskHandle m_autoRefreshTask;
    TaskHandle m_backoffTask;
    TaskHandle m_reconnectTask;
    TaskHandle m_silentRecoveryTask;
    TaskHandle m_credsFileDebounceTask;
    TaskHandle m_claudeCodeAuthTask;
    TaskHandle m_claudeCodeReconnectWatchTask;
    TaskHandle m_logParserTask;
    bool m_fetchInProgress = false;
    std::optional<base::Instant> m_fetchStartedAt;
    bool m_fetchQueued = false;
    double m_backoffDelay = 0.0;
    qint64 m_backoffRetryCount = 0;
    qint64 m_consecutiveFailures = 0;
    qint64 m_consecutiveTransientRefreshFailures = 0;
    std::optional<base::Instant> m_transientStreakStartedAt;
    qint64 m_inlineRecoveryCount = 0;
    double m_silentRecoveryDelay = 0.0;
    double m_reconnectDelay = 0.0;
    std::optional<base::Instant> m_lastClaudeCodeAuthCheckAt;
    bool m_notifiedBurnRateWarning = false;
    bool m_ingestingRemote = false;
    QSet<QString> m_spentRefreshTokenFingerprints;
    QSet<QString> m_deadRefreshTokenFingerprints;
    bool m_signedOutByUser = false;
    std::optional<OwedRetryState> m_owedRetry;
    bool m_apiConfirmedSubscriptionType = false;
    std::optional<size_t> m_planLookupTokenKey;
    bool m_planNamedByProfile = false;
    std::optional<QString> m_rateLimitTier;
    std::optional<base::Instant> m_lastDoctorRunAt;
    std::unique_ptr<insights::UnderUseNotifier> m_underUseNotifier;
    std::unique_ptr<insights::AllowanceChangeNotifier> m_allowanceNotifier;
    std::unique_ptr<ClaudeLogParser> m_logParser;

public:
    // ---- Recovery, credential sources and connection actions: support --------------------
    // The limit of the keyring reads that recovery does in the background.
    static constexpr double kKeyringReadLimit = 15.0;
    // Set by a sign-out and cleared when the user signs in again (browser, import, Claude
    // Code's sign-in, doctor): while set, nothing automatic takes Claude Code's sign-in over.
    // It lasts for this run: the next start finds Claude Code's sign-in again.
    bool isSignedOutByUser() const { return m_signedOutByUser; }
    bool hasSilentRecoveryTask() const { return m_silentRecoveryTask.has_value(); }
    bool isWatchingCredentials() const { return !m_credsFileWatcher.isNull(); }
    std::optional<core::ConnectionDoctorOutcome> lastDoctorOutcome() const override
    {
        return m_lastDoctorOutcome;
    }
    // The deep-repair question was dismissed without an answer: nothing is pending any more.
    void dismissDeepRepair();
    // The browser sign-in of the settings' repair row; the outcome becomes "repaired" when the
    // account is signed in afterwards without an error, and stays as it was otherwise.
    QCoro::Task<> signInAndReportRepair();
    // Replaces the program's warm-up service (tests); it must outlive the view model.
    void setWarmupService(ClaudeWarmupService* service) { m_warmup = service; }
    bool refreshSucceeded(base::Instant since) const;
    QCoro::Task<bool> verifyStoredToken();
    // Claude Code's freshest record in place of ours, kept only when a refresh then works.
    QCoro::Task<bool> adoptClaudeCodeCredentials();
    QCoro::Task<> restoreCredentials(std::optional<ClaudeCredentials> earlier);
    void startClaudeCodeReconnectWatch();

    // ---- Menu-bar columns and reset boundaries (ClaudeUsageViewModelColumns.cpp) ----------
    // Columns are ClaudeMenuBarSlot raw values; the right one is stored in `columnState`.
    core::MenuBarColumnState& columnState() const override { return *m_columnState; }
    QString leftColumn() const override;
    bool isColumn(const QString& raw) const override;
    QString resolvedColumn(const QString& column) const override;
    bool isRightColumnRedundant(const QString& column) const override;
    QStringList availableColumns() const override;
    std::optional<core::MenuBarSegment> columnReadout(const QString& column) const override;
    // Wakes at the next reset instant of the current limits while started, else disarms.
    void rearmResetBoundary();
    bool hasResetBoundaryTask() const;

Q_SIGNALS:
    void lastDoctorOutcomeChanged();

private:
    void setSignedOutByUser(bool signedOut) { m_signedOutByUser = signedOut; }
    // The record expires before the one we hold: Claude Code's copy is behind ours.
    bool isOlderThanHeld(const ClaudeCredentials& candidate) const;
    // Claude Code's file record when it has an access token and is not behind ours.
    std::optional<ClaudeCredentials> newerClaudeCodeFileRecord() const;
    QCoro::Task<> finishInlineRecovery(QString line, std::optional<ClaudeCredentials> keyring);
    void giveUpAfterPersistentFailure();
    QCoro::Task<> runReconnectTask(double delay, base::CancellationToken cancel);
    QCoro::Task<> runCredentialsReread(bool rearm, base::CancellationToken cancel);
    QCoro::Task<> runClaudeCodeReconnectWatch(base::CancellationToken cancel);
    QCoro::Task<> applyClaudeCodeAuthStatus(ClaudeCodeAuthStatus status);
    bool wentOfflineRecently() const;
    QCoro::Task<bool> refreshAfterAdoption();
    // The doctor's outcome; nullopt when the deep repair is to be offered.
    QCoro::Task<std::optional<core::ConnectionDoctorOutcome>> doctorSteps();
    void setLastDoctorOutcome(std::optional<core::ConnectionDoctorOutcome> outcome);
    void resetPlanBookkeeping();
    ClaudeWarmupService& warmupService() const;

    QPointer<system::FileWatcher> m_credsFileWatcher; // child of this while armed
    std::optional<core::ConnectionDoctorOutcome> m_lastDoctorOutcome;
    ClaudeWarmupService* m_warmup = nullptr; // null: the program's shared service
    std::unique_ptr<core::MenuBarColumnState> m_columnState;
    std::unique_ptr<widgets::UsageResetBoundaryScheduler> m_resetBoundaryScheduler;

public:
    // ---- Usage against the usual (ClaudeUsageViewModelForecast.cpp) -----------------------
    // The weekly curve (with its forecast log), session curve and weekly ends of this account,
    // under the key "claude"; recorded by applyLimits().
    const forecast::WeeklyCurveHistory& weeklyCurveHistory() const;
    const forecast::SessionCurveHistory& sessionCurveHistory() const;
    const forecast::WeeklyEndsHistory& weeklyEndsHistory() const;
    // This week against the usual week, with its forecast; none without a weekly window or
    // enough history.
    std::optional<forecast::WeeklyUsualComparison> weekVsUsual() const;
    // The weekly pace with the usual-week forecast as its outlook; none without a weekly window.
    std::optional<core::UsagePace> weekForecast() const;
    std::optional<forecast::WeekForecast> usualWeekForecast(base::Instant now) const override;
    std::optional<forecast::UsageVsUsual> usageVsUsual(base::Instant now) const override;

private:
    void loadForecastHistories();
    // Weekly curve, weekly ends and, at a due checkpoint, the forecast log.
    void recordWeeklyCurves(const UsageWindow& weekly);
    void recordSessionCurve(const UsageLimits& limits);
    std::optional<forecast::WeeklyUsualComparison> weekVsUsualAt(base::Instant now) const;
    ClaudeUsualHistories usualHistories() const;

    std::unique_ptr<forecast::WeeklyCurveHistory> m_weeklyCurveHistory;
    std::unique_ptr<forecast::SessionCurveHistory> m_sessionCurveHistory;
    std::unique_ptr<forecast::WeeklyEndsHistory> m_weeklyEndsHistory;
};

} // namespace quillmere::providers::claude
