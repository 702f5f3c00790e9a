#pragma once

#include "base/CancellationToken.h"
#include "base/Instant.h"
#include "core/ConnectionDoctorOutcome.h"
#include "core/MenuBarColumnsProvider.h"
#include "core/MenuBarDangerLevel.h"
#include "core/ToolProvider.h"
#include "core/UsageHistory.h"
#include "providers/codex/CodexBankedResets.h"
#include "providers/codex/CodexBrowserLoginService.h"
#include "providers/codex/CodexDisplayMode.h"
#include "providers/codex/CodexRPCService.h"
#include "providers/codex/CodexRateLimits.h"
#include "providers/codex/CodexRenewalGate.h"
#include "providers/codex/CodexUsageDisplayable.h"
#include "providers/codex/CodexWebCredentials.h"
#include "providers/codex/CodexWebUsageService.h"
#include "providers/codex/CodexWidgetFacts.h"
#include "providers/codex/SessionParseResult.h"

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
enum class TimeDisplayStyle;
class MenuBarColumnState;
struct ProviderNotice;
} // namespace quillmere::core
namespace quillmere::insights {
class AllowanceChangeNotifier;
class UnderUseNotifier;
} // namespace quillmere::insights
namespace quillmere::providers {
class ProviderResetNotifier;
}
namespace quillmere::system {
class FileWatcher;
class SecretStore;
} // namespace quillmere::system
namespace quillmere::widgets {
class UsageResetBoundaryScheduler;
}

namespace quillmere::providers::codex {

class CodexBankedResetExpiryNotifier;
class CodexKeychainService;
class SessionLogParser;

// The view model of the primary Codex account (the Codex program's "~/.codex"): its limits,
// token totals and connection state, and the refresh loop that keeps them current from the
// session logs, the Codex app server (without a web sign-in) and the ChatGPT web usage service.
// The application core makes exactly one and starts or stops it as Codex is enabled or
// disabled; views connect to the change signals.
//
// Lives on the main thread. Observed setters notify only when the value differs; a setting's
// change action runs on every store. Its operations are spread over several files, one per
// topic (CodexUsageViewModel<Topic>.cpp).
class CodexUsageViewModel : public QObject,
                            public core::ToolProvider,
                            public CodexUsageDisplayable,
                            public core::MenuBarColumnsProvider {
    Q_OBJECT

public:
    using AppServerRead =
        std::function<QCoro::Task<CodexRPCService::Result>(std::optional<QString> configDir)>;
    using WebUsageRead =
        std::function<QCoro::Task<CodexWebResult<CodexWebUsage>>(CodexWebCredentials)>;
    // What the view model asks the ChatGPT backend about banked and global resets.
    struct BankedResetService {
        // Inventory, then history (absent when its request failed); renews when due.
        std::function<QCoro::Task<CodexWebResult<CodexBankedResetData>>(CodexWebCredentials)> data;
        // The inventory alone; renews when due.
        std::function<QCoro::Task<CodexWebResult<CodexBankedResetInventory>>(CodexWebCredentials)>
            inventory;
        std::function<QCoro::Task<CodexWebResult<CodexBankedResetConsume>>(
            CodexWebCredentials, QString creditId, QString requestId)>
            consume;
        std::function<QCoro::Task<CodexWebResult<QList<CodexGlobalResetAnnouncement>>>(bool)>
            announcements;
        std::function<QCoro::Task<CodexWebResult<QList<CodexGlobalResetAnnouncement>>>(
            CodexQuotaResetSignal)>
            noteQuotaReset;
    };
    using BrowserLogin = std::function<QCoro::Task<CodexBrowserLoginService::Result>()>;

    // What the view model uses of the program. Every field left empty falls back to the
    // program's own service; whatever is given must outlive the view model.
    struct Environment {
        base::Clock* clock = nullptr;
        base::Preferences* preferences = nullptr;
        CodexKeychainService* keychain = nullptr; // default: over the desktop keyring
        QString home;                             // default: $HOME
        // Whether account discovery lists a primary Codex account.
        std::function<bool()> hasPrimaryAccount;
        // Since when the network has been down; nullopt while it is up.
        std::function<std::optional<base::Instant>()> offlineSince;
        // One app-server read; default: the view model's own CodexRPCService.
        AppServerRead appServer;
        // Ends the app-server read in flight, if any; default: on the view model's own service.
        std::function<void()> endAppServer;
        // One web usage read; default: the program's CodexWebUsageService.
        WebUsageRead webUsage;
        // Publishes this computer's rate-limit cooldown; default: through the sync folder.
        std::function<void(base::Instant)> markCooldown;
        // The end of a cooldown another computer published; default: through the sync folder.
        std::function<std::optional<base::Instant>()> coordinatedCooldown;
        // Whether a live request asks for the fast cadence; default: through the sync folder.
        std::function<bool(base::Instant)> liveRequestActive;
        // The program's limit-reset notifier, handed the readings that announce resets.
        providers::ProviderResetNotifier* resetNotifier = nullptr;
        // Where the log parser keeps its caches; default: the support folder.
        std::optional<QString> parserCacheFolder;
        // Banked and global resets; default: the program's CodexWebUsageService.
        BankedResetService bankedResets;
        // The browser sign-in; default: CodexBrowserLoginService::shared().
        BrowserLogin browserLogin;
        // Expiry notices of banked resets; default: CodexBankedResetExpiryNotifier::shared().
        CodexBankedResetExpiryNotifier* expiryNotifier = nullptr;
        // The primary Codex account's display name, else its custom label; default: read from
        // AccountPreferences.
        std::function<std::optional<QString>()> accountName;
        // Delivers a notice; the callback learns whether it was delivered. Default: nothing
        // is delivered.
        std::function<void(const core::ProviderNotice&, std::function<void(bool)>)> deliver;
    };

    static constexpr double kFastInterval = 60.0;
    static constexpr double kBusyInterval = 90.0;
    static constexpr double kNormalInterval = 120.0;
    static constexpr double kBusyPercent = 70.0;
    static constexpr double kStaleLogSlack = 120.0;
    static constexpr double kRPCSpacing = 900.0;
    static constexpr double kRPCFailureSpacing = 21600.0;
    static constexpr double kOfflineGrace = 180.0;
    static constexpr double kMinimumBackoff = 60.0;
    static constexpr double kMaximumBackoff = 1800.0;
    static constexpr double kSessionWindowSeconds = 18000.0;
    static constexpr double kReconnectingAfter = 600.0;
    static constexpr double kBankedResetSpacing = 60.0;
    static constexpr double kBankedResetOverrideLifetime = 600.0;
    static constexpr double kSilentRecoveryFirstDelay = 300.0;
    static constexpr double kSilentRecoveryMaximumDelay = 3600.0;
    static constexpr double kDoctorCooldown = 15.0;

    // Reads the settings and subscribes to wake and network return. Starts no task.
    explicit CodexUsageViewModel(Environment environment, QObject* parent = nullptr);
    ~CodexUsageViewModel() override;

    // ---- Tool provider --------------------------------------------------------------------
    core::ToolID toolID() const override { return core::ToolID::Codex; }
    void start() override;
    void stop() override;
    QCoro::Task<> refresh() override;
    // The tool list never asks Codex to be set up: the popover's connect prompt does
    // (isSetupNeeded()).
    bool needsSetup() const override { return false; }
    bool isConfigured() const override;
    bool hasUsableReading() const override;
    std::optional<base::Instant> lastUpdated() const override { return m_lastUpdated; }
    // Set after a failed app-server exchange, to when the limits still shown were read (by the
    // app server, the web service or a log line, or when they were cached before this run);
    // cleared by the next live reading. Log activity can only make it younger.
    std::optional<base::Instant> cachedReadingAt() const override { return m_cachedReadingAt; }
    QString menuBarText() const override;
    QString menuBarDelta() const override;
    QString menuBarSecondaryText() const override;
    bool isUnderRate() const override;
    double usagePercent() const override { return m_rateLimits.displayUsedPercent(now()); }
    core::MenuBarDangerLevel dangerLevel() const override;
    core::MenuBarDangerLevel menuBarDangerLevel() const override;
    bool isInactive() const override;
    std::optional<QString> blockedCountdownText() const override;
    std::optional<base::Instant> blockedUntil() const override;
    std::optional<QString> blockedWindowLetter() const override;
    bool needsReconnect() const override { return false; }
    bool isRateLimited() const override;
    void openDashboard() override;
    std::optional<QString> planBadge() const override;
    const core::UsageHistory* trendHistory() const override { return &m_sessionHistory; }
    std::optional<QString> accountKey() const override;
    std::optional<core::OverviewLimits> overviewLimits(base::Instant now) const override;
    const core::WidgetFacts* widgetFacts() const override { return &m_widgetFacts; }

    // ---- Observed state -------------------------------------------------------------------
    const CodexRateLimits& rateLimits() const override { return m_rateLimits; }
    const CodexSessionData& sessionData() const { return m_sessionData; }
    bool isLoading() const { return m_isLoading; }
    const std::optional<QString>& errorMessage() const { return m_errorMessage; }
    std::optional<QString> accountPlan() const override { return m_accountPlan; }
    const history::DailyUsageHistory& dailyUsageHistory() const override;
    const forecast::WeeklyCurveHistory& weeklyCurveHistory() const override;
    const forecast::WeeklyEndsHistory& weeklyEndsHistory() const override;
    const forecast::SessionCurveHistory& sessionCurveHistory() const override;
    // The session window's rate (used minus elapsed percent) over the last five hours.
    const core::UsageHistory& sessionHistory() const { return m_sessionHistory; }
    bool isStarted() const { return m_started; }
    // No sign-in and no session logs: the popover shows the connect prompt.
    bool isSetupNeeded() const { return m_needsSetup; }
    bool requiresReconnect() const { return m_requiresReconnect; }
    bool rpcConnected() const { return m_rpcConnected; }
    bool webServiceConnected() const { return m_webServiceConnected; }
    const std::optional<base::Instant>& nextRefreshAt() const { return m_nextRefreshAt; }
    const std::optional<base::Instant>& lastActivityAt() const { return m_lastActivityAt; }
    const std::optional<base::Instant>& rateLimitBackoffUntil() const
    {
        return m_rateLimitBackoffUntil;
    }
    qint64 rateUpdateTrigger() const { return m_rateUpdateTrigger; }
    bool isLoggingIn() const { return m_isLoggingIn; }
    // "~/.codex/auth.json" is a JSON object with "tokens"; read afresh at every call.
    bool hasCLICredentials() const;
    // The application holds its own ChatGPT web credentials.
    bool hasStoredCredentials() const;
    bool isPrimary() const { return true; }

    // ---- Banked and global resets ---------------------------------------------------------
    const CodexBankedResetInventory& bankedResetInventory() const { return m_bankedResetInventory; }
    const std::optional<QList<CodexBankedResetHistoryEvent>>& bankedResetHistory() const
    {
        return m_bankedResetHistory;
    }
    const QList<CodexGlobalResetAnnouncement>& globalResetAnnouncements() const
    {
        return m_globalResetAnnouncements;
    }
    bool isLoadingBankedResets() const { return m_isLoadingBankedResets; }
    bool isLoadingGlobalResetAnnouncements() const { return m_isLoadingGlobalResetAnnouncements; }
    bool isUsingBankedReset() const { return m_isUsingBankedReset; }
    const std::optional<CodexBankedResetOverride>& bankedResetOverride() const
    {
        return m_bankedResetOverride;
    }
    const std::optional<QString>& bankedResetMessage() const { return m_bankedResetMessage; }
    // The signed-in account's identity digest, none before a sign-in was read.
    const std::optional<QString>& bankedResetCacheScope() const { return m_bankedResetCacheScope; }
    const std::optional<QString>& globalResetMessage() const { return m_globalResetMessage; }
    // Inventory and history; `force` skips the 60 s spacing.
    QCoro::Task<> loadBankedResets(bool force);
    QCoro::Task<> loadGlobalResetAnnouncements(bool force);
    // Spends `reset` once; a retry after an unconfirmed try reuses the same request.
    QCoro::Task<> useBankedReset(CodexBankedReset reset);
    // The inventory alone, quietly: no spinner, no message.
    QCoro::Task<> refreshBankedResetInventory();
    void handleQuotaResetSignal(const CodexQuotaResetSignal& signal);
    // Forgets the account's banked-reset data (sign-out).
    void resetBankedResetState();
    // Loads the cached banked-reset data of the credentials' account, once per account.
    void hydrateBankedResetCache(const CodexWebCredentials& credentials);
    void scheduleBankedResetSummaryRefresh(qint64 count);

    // ---- Credentials ----------------------------------------------------------------------
    // Takes over the Codex command line's sign-in from "~/.codex/auth.json".
    QCoro::Task<> importCLICredentials();
    // Signs in with ChatGPT in the browser and shares the sign-in with the Codex program; ends
    // once the sign-in is stored, with its first web reading started (see webConnectEnded()).
    QCoro::Task<> signInWithChatGPT();
    // Forgets the stored sign-in and the readings; "~/.codex/auth.json" stays.
    QCoro::Task<> signOut();
    // The plan named in a ChatGPT token's claims; nullopt when there is none to read.
    static std::optional<QString> planTypeFromJWT(const QString& token);
    // Writes `credentials` into "<codexHome>/auth.json" for the Codex program: the "tokens"
    // member is written anew, the other top-level members of a readable file kept. Refuses
    // (false) an empty access token, a file of another account and a symbolic link; a file
    // that cannot be read is replaced. The file ends up owner-only (0600).
    static bool writeCLIAuthFile(const QString& codexHome, const CodexWebCredentials& credentials);

    // ---- Extra session folders ------------------------------------------------------------
    const QStringList& additionalSessionDirectories() const
    {
        return m_additionalSessionDirectories;
    }
    // nullopt when added; otherwise the sentence to show.
    std::optional<QString> addSessionFolder(const QString& folder);
    void removeSessionFolder(const QString& folder);
    qsizetype readableAdditionalFolderCount() const;

    // ---- Connection check -----------------------------------------------------------------
    bool isRunningDoctor() const { return m_isRunningDoctor; }
    const std::optional<core::ConnectionDoctorOutcome>& lastDoctorOutcome() const
    {
        return m_lastDoctorOutcome;
    }
    void setLastDoctorOutcome(std::optional<core::ConnectionDoctorOutcome> outcome);
    QCoro::Task<> runDoctor();
    QCoro::Task<bool> probeWebConnection();
    bool isHealthySince(base::Instant since) const;

    // ---- Notifications --------------------------------------------------------------------
    bool notificationsEnabled() const;
    void setNotificationsEnabled(bool on);
    void checkUsageThresholds();
    void checkPace();
    void checkUnderUse();
    void recordWeeklyAllowance();

    // ---- Settings -------------------------------------------------------------------------
    CodexDisplayMode displayMode() const { return m_displayMode; }
    void setDisplayMode(CodexDisplayMode mode);
    const QString& timeDisplayStyleRaw() const { return m_timeDisplayStyleRaw; }
    void setTimeDisplayStyleRaw(const QString& style);
    bool showRateIndicator() const { return m_showRateIndicator; }
    void setShowRateIndicator(bool on);
    bool preciseRateDisplay() const { return m_preciseRateDisplay; }
    void setPreciseRateDisplay(bool on);
    // Kept and synchronised between computers; nothing draws from them.
    bool colorMenuBarText() const { return m_colorMenuBarText; }
    void setColorMenuBarText(bool on);
    bool showMenuBarIcon() const { return m_showMenuBarIcon; }
    void setShowMenuBarIcon(bool on);
    bool showTokenDetails() const { return m_showTokenDetails; }
    void setShowTokenDetails(bool on);
    bool showBankedResets() const { return m_showBankedResets; }
    void setShowBankedResets(bool on);
    bool notifyBankedResetExpiry() const { return m_notifyBankedResetExpiry; }
    void setNotifyBankedResetExpiry(bool on);
    // Applies the synchronised Codex settings among `keys` that another computer changed.
    void reloadSyncedSettings(const QSet<QString>& keys);

    // ---- Menu-bar columns -----------------------------------------------------------------
    // Columns are CodexDisplayMode raw values; the right one is kept in `columnState`.
    core::MenuBarColumnState& columnState() const override { return *m_columnState; }
    QString leftColumn() const override;
    bool isColumn(const QString& raw) const override;
    QString resolvedColumn(const QString& column) const override;
    QStringList availableColumns() const override;
    std::optional<core::MenuBarSegment> columnReadout(const QString& column) const override;
    // The mode as a weekly-only plan reads it.
    CodexDisplayMode resolvedColumn(CodexDisplayMode mode) const;
    // The right column the settings propose next to `mode`.
    CodexDisplayMode defaultRightColumn(CodexDisplayMode mode) const;
    // The right column in effect; nullopt when off.
    std::optional<CodexDisplayMode> rightDisplayMode() const;
    bool isInactive(CodexDisplayMode mode) const;
    core::MenuBarDangerLevel modeDangerLevel(CodexDisplayMode mode) const;
    // nullopt while not connected.
    std::optional<core::MenuBarSegment> menuBarSegment(CodexDisplayMode mode) const;

    // ---- Readings -------------------------------------------------------------------------
    base::Instant now() const override;
    bool isConnected() const;
    bool isWeeklyOnly() const;
    std::optional<CodexSpendLimit> activeSpendLimit() const;
    bool isSpendOnly() const;
    bool isIdle() const;
    double currentUsedPercent() const;
    // Raised at each reset instant of the limits, so readings that depend on a reset having
    // passed are read again without waiting for a new reading.
    qint64 resetDisplayEpoch() const { return m_resetDisplayEpoch; }
    // Whether a sleep until the next reset instant is armed.
    bool hasResetBoundaryTask() const;
    core::MenuBarDangerLevel weeklyDangerLevel() const;
    core::MenuBarDangerLevel displayDangerLevel() const;
    QString sessionRateText() const;
    QString weeklyRateText() const;
    // The display mode as a weekly-only plan reads it.
    CodexDisplayMode effectiveDisplayMode() const;
    QString menuBarText(CodexDisplayMode mode) const;
    QString rateIndicatorText(CodexDisplayMode mode) const;
    QString secondaryText(CodexDisplayMode mode) const;
    // A window's reset time in `style`: the countdown ("2h 5m", "Reset", "Unknown"), the clock
    // time ("3:40 PM"), or both joined by " · " while the reset lies ahead. Every Codex account
    // writes its reset times through this.
    static QString windowTimeText(core::TimeDisplayStyle style, const CodexRateLimitWindow& window,
                                  base::Instant now);

    // ---- Operations -----------------------------------------------------------------------
    // Drops the back-offs and refreshes at once.
    void forceRefresh(const QString& reason);
    // One pass over the sources; a call while one runs asks it to go round once more.
    QCoro::Task<> runRefreshPass();
    // The app server's reading, when there is no web sign-in and the spacing allows.
    QCoro::Task<> runAppServerFallback();
    // The web usage with up to three retries of passing failures.
    QCoro::Task<> fetchWebRateLimits();
    // Merges a new reading into the stored limits and writes the limits cache.
    void applyLimits(CodexRateLimits limits, bool announceResets);
    void applySessionResult(const SessionParseResult& result);
    void updateAccountPlan(const QString& plan);
    // The tokens the Codex program keeps in "~/.codex/auth.json" when they are new to us and
    // belong to the stored account; nullopt otherwise.
    QCoro::Task<std::optional<CodexWebCredentials>> ingestAuthFileCredentials();
    // The stored web credentials.
    QCoro::Task<std::optional<CodexWebCredentials>> storedCredentials();
    // Retry delays of the web fetch (the first try waits for nothing).
    static const QList<double>& webFetchRetryDelays();

Q_SIGNALS:
    void rateLimitsChanged();
    void sessionDataChanged();
    void historiesChanged();
    void isLoadingChanged();
    void errorMessageChanged();
    void lastUpdatedChanged();
    void cachedReadingAtChanged();
    void accountPlanChanged();
    void startedChanged();
    void needsSetupChanged();
    void requiresReconnectChanged();
    void connectionChanged();
    void nextRefreshAtChanged();
    void lastActivityAtChanged();
    void rateUpdateTriggerChanged();
    void resetDisplayEpochChanged();
    void settingsChanged();
    void isLoggingInChanged();
    // Inventory, history, their loading and spending flags, the override and the message.
    void bankedResetsChanged();
    // The announcements, their loading flag and message.
    void globalResetsChanged();
    void additionalSessionDirectoriesChanged();
    void doctorChanged();
    // The background banked-reset inventory fetch ended.
    void bankedResetSummaryRefreshEnded();
    // The web reading started after a sign-in, an import or start ended, or was handed to the
    // refresh pass that runs.
    void webConnectEnded();

private:
    // Stores `value` and emits `changed` when it differs. Defined here: every part file uses it.
    template <typename T>
    void assign(T& field, T value, void (CodexUsageViewModel::*changed)())
    {
        if (field == value) {
            return;
        }
        field = std::move(value);
        Q_EMIT(this->*changed)();
    }

    // The tokens of "<codexHome>/auth.json" as the Codex program lays them out, the e-mail,
    // plan and identity token only from an "id_token" object; nullopt without a "tokens" object
    // holding an "access_token" string (which may be empty).
    static std::optional<CodexWebCredentials> readCLIAuthTokens(const QString& codexHome);
    QString codexHome() const;
    bool hasSessionSources() const;
    bool hasCodexSessionsFolder() const;
    void loadCachedLimits();
    // The limits shown were read at `at`: live (the app server, the web service), which ends a
    // cached reading, or from the newest log line, which only makes a cached one younger.
    void noteLimitsRead(base::Instant at, bool live);
    void setCachedReadingAt(std::optional<base::Instant> at);
    // Stores the limits; on every store, changed or not, re-arms the reset boundaries and
    // records the weekly window into the daily history.
    void setRateLimits(CodexRateLimits limits);
    void rescheduleResetBoundaries();
    void recordWeeklySample();
    void resetBoundaryReached();
    // Watches "~/.codex/auth.json" (its folder while the file is missing) for the Codex
    // program's new tokens; each burst of changes leads to one check 0.3 s later.
    void armAuthFileWatcher();
    void disarmAuthFileWatcher();
    void scheduleAuthFileCheck();
    QCoro::Task<> authFileChanged(base::CancellationToken cancel);
    // The steps of start that wait for the stored credentials.
    QCoro::Task<> finishStart(bool sessionsFolder, bool sources);
    void startLogStream();
    void startRefreshTimer();
    void restartRateTimer();
    double refreshInterval() const;
    QCoro::Task<> runRefreshTimer(base::CancellationToken cancel);
    QCoro::Task<> runRateTimer(base::CancellationToken cancel);
    QCoro::Task<> connectWebService();
    void receiveSessionResult(const SessionParseResult& result);
    void applyWebSuccess(const CodexWebUsage& usage, const CodexWebCredentials& sent,
                         const std::optional<CodexWebCredentials>& returned);
    void storeCredentials(const CodexWebCredentials& credentials);
    CodexRateLimits sessionWindowFromLogActivity(CodexRateLimits reading) const;
    CodexRateLimits carryOverWindowPeaks(CodexRateLimits reading) const;
    // The weekly curve, weekly ends, forecast log and session curve of the stored limits.
    void recordLimitCurves();
    // The governing window's rate into the session history; nothing while idle.
    void recordSessionRate();
    QString formatPercent(double percent) const;
    QString weeklyPercentText() const;
    QString windowResetText(const CodexRateLimitWindow& window) const;
    QString rateText(const CodexRateLimitWindow& window) const;
    // Banked resets.
    bool isRecentlyOffline() const;
    void setBankedResetMessage(std::optional<QString> message);
    void setBankedResetInventory(CodexBankedResetInventory inventory);
    void saveBankedResetSnapshot(base::Instant fetchedAt);
    QCoro::Task<> syncExpiryNotices(QString scope, CodexBankedResetInventory inventory, bool wanted,
                                    std::optional<QString> title);
    void applyBankedResetSummary(const CodexRateLimits& working, qint64 count);
    QCoro::Task<> refreshGlobalResets(CodexQuotaResetSignal signal, base::CancellationToken cancel);
    void cancelBankedResetSummaryRefresh();
    // "Codex", or "Codex · <name>" when the account has a name.
    QString accountTitle() const;
    // Credentials.
    void adoptImportedCredentials(const CodexWebCredentials& credentials);
    void storeMergedCredentials(const CodexWebUsage& usage, const CodexWebCredentials& sent,
                                const std::optional<CodexWebCredentials>& returned);
    QCoro::Task<bool> renewCLISignIn(CodexWebCredentials refused);
    void startSilentRecovery();
    void stopSilentRecovery();
    QCoro::Task<> runSilentRecovery(base::CancellationToken cancel);
    QCoro::Task<> attemptSilentRecovery();
    // Extra session folders.
    QCoro::Task<> rescanSessionFolders(QStringList folders);
    // Notifications.
    void deliver(const core::ProviderNotice& notice, std::function<void(bool)> delivered = {});
    void thresholdNotice(int threshold);
    QString noticeResetText(base::Instant reset, bool monthly) const;

    Environment m_environment;
    base::Clock* m_clock;
    base::Preferences* m_preferences;
    QString m_home;
    std::unique_ptr<system::SecretStore> m_ownedSecrets;
    std::unique_ptr<CodexKeychainService> m_ownedKeychain;
    CodexKeychainService* m_keychain = nullptr;
    std::unique_ptr<CodexRPCService> m_ownedRPC;
    std::unique_ptr<SessionLogParser> m_logParser;

    // Observed.
    CodexRateLimits m_rateLimits;
    CodexSessionData m_sessionData;
    bool m_isLoading = false;
    std::optional<base::Instant> m_lastUpdated;
    std::optional<base::Instant> m_cachedReadingAt;
    std::optional<QString> m_errorMessage;
    std::optional<QString> m_accountPlan;
    // A plan that came before the keyring answered, for the credentials once they are read.
    std::optional<QString> m_unsavedPlan;
    CodexDisplayMode m_displayMode = CodexDisplayMode::PercentageWithRate;
    QString m_timeDisplayStyleRaw;
    bool m_showRateIndicator = true;
    bool m_preciseRateDisplay = false;
    bool m_colorMenuBarText = true;
    bool m_showMenuBarIcon = true;
    bool m_showTokenDetails = true;
    bool m_showBankedResets = true;
    qint64 m_rateUpdateTrigger = 0;
    qint64 m_resetDisplayEpoch = 0;
    bool m_rpcConnected = false;
    std::optional<base::Instant> m_nextRefreshAt;
    std::optional<base::Instant> m_lastActivityAt;
    bool m_needsSetup = false;
    bool m_requiresReconnect = false;
    bool m_webServiceConnected = false;
    bool m_started = false;
    bool m_isLoggingIn = false;
    bool m_notifyBankedResetExpiry = true;
    QStringList m_additionalSessionDirectories;
    CodexBankedResetInventory m_bankedResetInventory;
    std::optional<QList<CodexBankedResetHistoryEvent>> m_bankedResetHistory;
    QList<CodexGlobalResetAnnouncement> m_globalResetAnnouncements;
    bool m_isLoadingBankedResets = false;
    bool m_isLoadingGlobalResetAnnouncements = false;
    bool m_isUsingBankedReset = false;
    std::optional<CodexBankedResetOverride> m_bankedResetOverride;
    std::optional<QString> m_bankedResetMessage;
    std::optional<QString> m_globalResetMessage;
    bool m_isRunningDoctor = false;
    std::optional<core::ConnectionDoctorOutcome> m_lastDoctorOutcome;

    // Loaded at creation, kept in their own files.
    std::unique_ptr<history::DailyUsageHistory> m_dailyUsageHistory;
    std::unique_ptr<forecast::WeeklyCurveHistory> m_weeklyCurveHistory;
    std::unique_ptr<forecast::WeeklyEndsHistory> m_weeklyEndsHistory;
    std::unique_ptr<forecast::SessionCurveHistory> m_sessionCurveHistory;
    core::UsageHistory m_sessionHistory;

    // Plain.
    std::unique_ptr<system::FileWatcher> m_authFileSource;
    base::CancellationToken m_authFileDebounce;
    base::CancellationToken m_refreshTimer;
    base::CancellationToken m_rateTimer;
    bool m_refreshTimerRunning = false;
    bool m_rateTimerRunning = false;
    bool m_logStreamRunning = false;
    bool m_refreshInProgress = false;
    bool m_refreshQueued = false;
    std::optional<base::Instant> m_rateLimitBackoffUntil;
    std::optional<base::Instant> m_latestCodexLogActivityAt;
    // When the limits shown were read; what m_cachedReadingAt takes after a failure.
    std::optional<base::Instant> m_limitsReadAt;
    std::optional<base::Instant> m_lastRPCFallbackAt;
    struct RPCFallbackFailure {
        std::optional<base::Instant> authStamp;
        base::Instant at;
    };
    std::optional<RPCFallbackFailure> m_rpcFallbackFailure;
    CodexRenewalGate m_cliRenewalGate;
    base::CancellationToken m_silentRecovery;
    double m_silentRecoveryDelay = 0.0;
    std::optional<base::Instant> m_lastBankedResetFetchAt;
    std::optional<QString> m_bankedResetCacheScope;
    const CodexWidgetFacts m_widgetFacts{*this};
    bool m_hasHydratedBankedResetCache = false;
    bool m_bankedResetRequestInFlight = false;
    base::CancellationToken m_bankedResetSummaryRefresh;
    bool m_bankedResetSummaryRefreshRunning = false;
    std::optional<qint64> m_lastBackgroundBankedResetCountAttempt;
    base::CancellationToken m_globalResetRefresh;
    bool m_notifiedBurnRateWarning = false;
    std::optional<base::Instant> m_lastDoctorRunAt;
    std::unique_ptr<core::MenuBarColumnState> m_columnState;
    std::unique_ptr<insights::UnderUseNotifier> m_underUseNotifier;
    std::unique_ptr<insights::AllowanceChangeNotifier> m_allowanceNotifier;
    std::unique_ptr<widgets::UsageResetBoundaryScheduler> m_resetBoundaryScheduler;
};

} // namespace quillmere::providers::codex
