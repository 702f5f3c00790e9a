#pragma once

#include "accounts/AppAccount.h"
#include "base/CancellationToken.h"
#include "base/Instant.h"
#include "base/Observed.h"
#include "core/MenuBarDangerLevel.h"
#include "core/MenuBarSegment.h"
#include "providers/codex/CodexBankedResets.h"
#include "providers/codex/CodexDisplayMode.h"
#include "providers/codex/CodexRPCService.h"
#include "providers/codex/CodexRateLimits.h"
#include "providers/codex/CodexRenewalGate.h"
#include "providers/codex/CodexUsageDisplayable.h"
#include "providers/codex/CodexWebCredentials.h"
#include "providers/codex/SessionParseResult.h"
#include "providers/secondary/SecondaryAccountViewModel.h"

#include <QColor>
#include <QCoroTask>
#include <QList>
#include <QMetaObject>
#include <QString>

#include <functional>
#include <memory>
#include <optional>
#include <type_traits>

namespace quillmere::core {
struct UsageHistory;
}

namespace quillmere::base {
class Clock;
class Preferences;
} // namespace quillmere::base
namespace quillmere::forecast {
struct SessionCurveHistory;
struct WeeklyCurveHistory;
struct WeeklyEndsHistory;
} // namespace quillmere::forecast
namespace quillmere::history {
struct DailyUsageHistory;
}
namespace quillmere::widgets {
class UsageResetBoundaryScheduler;
}
namespace quillmere::providers::codex {
class CodexBankedResetExpiryNotifier;
class CodexWebUsageService;
class SessionLogParser;
} // namespace quillmere::providers::codex

namespace quillmere::providers::secondary {

// One extra Codex account: a Codex home folder other than the primary "~/.codex". Every 120 s
// it reads the account's limits from the ChatGPT web usage service with the tokens of the
// folder's "auth.json", has the folder's own Codex app server renew a sign-in the service
// refused, and falls back to the folder's session logs. It records its own histories, keeps
// its banked resets and shows in the Codex views through CodexUsageDisplayable. It writes no
// file of its own and keeps its tokens in memory only; the Codex program owns "auth.json".
//
// Lives on the main thread; the application core owns it. Its operations are spread over
// SecondaryCodex<Topic>.cpp files.
class SecondaryCodexAccountVM : public SecondaryAccountViewModel,
                                public codex::CodexUsageDisplayable {
    Q_OBJECT

public:
    using AppServerRead = std::function<QCoro::Task<codex::CodexRPCService::Result>(
        std::optional<QString> configDir)>;

    // What the view model uses of the program. Every field left empty falls back to the
    // program's own service; whatever is given must outlive the view model.
    struct Environment {
        base::Clock* clock = nullptr;
        base::Preferences* preferences = nullptr;
        codex::CodexWebUsageService* web = nullptr; // default: the program's web service
        // One app-server read; default: the account's own CodexRPCService.
        AppServerRead appServer;
        codex::CodexBankedResetExpiryNotifier* expiryNotifier = nullptr;
        // Since when the network has been down; nullopt while it is up.
        std::function<std::optional<base::Instant>()> offlineSince;
        // The account's short label ("CO2") and title. Default: AccountPreferences::shared().
        std::function<QString(const accounts::AppAccount&)> shortLabel;
        std::function<QString(const accounts::AppAccount&)> accountTitle;
        // Where the log parser keeps its caches; default: the support folder.
        std::optional<QString> parserCacheFolder;
    };

    // Which limits a display mode speaks for.
    struct ColumnWindows {
        bool session = false;
        bool weekly = false;
        bool credits = false;

        bool operator==(const ColumnWindows&) const = default;
        bool overlaps(const ColumnWindows& other) const;
    };

    static constexpr double kRenewalDeadline = 20.0;
    static constexpr double kReloginBackoff = 120.0;
    static constexpr double kFirstWebBackoff = 120.0;
    static constexpr double kMaxWebBackoff = 900.0;
    static constexpr double kMinRetryAfter = 60.0;
    static constexpr double kMaxRetryAfter = 1800.0;
    // After a passing app-server failure the same token may try again after 900 s.
    static constexpr double kPassingFailureRewind = 20700.0;
    static constexpr double kBankedResetSpacing = 60.0;
    static constexpr double kOverrideLifetime = 600.0;
    static constexpr double kOfflineGrace = 180.0;

    explicit SecondaryCodexAccountVM(accounts::AppAccount account, QObject* parent = nullptr);
    SecondaryCodexAccountVM(accounts::AppAccount account, Environment environment,
                            QObject* parent = nullptr);
    ~SecondaryCodexAccountVM() override;

    // ---- State, lifecycle and refresh (SecondaryCodexAccountVM.cpp) -----------------------
    void start() override;
    void stop() override;
    // Web usage first, the app server only to renew a refused sign-in, the logs otherwise. A
    // call while one runs is dropped.
    QCoro::Task<> refresh() override;
    // True when a live reading (web usage or app server) was applied.
    QCoro::Task<bool> fetchWebUsage();
    // The tokens of "auth.json", read again only when the file changed; the last good ones
    // when it is gone or unreadable.
    std::optional<codex::CodexWebCredentials> currentCredentials();
    QCoro::Task<bool> renewThroughCodex(codex::CodexWebCredentials refused);
    void applySessionParseResult(const codex::SessionParseResult& result);
    // The home folder's name without its outer dots: "codex-work" for ".codex-work".
    const QString& accountKey() const { return m_accountKey; }
    static QString accountKeyOf(const QString& configDir);
    // Stores the reading, then re-arms the reset boundary and records the histories, also when
    // it equals the stored one.
    void setRateLimits(codex::CodexRateLimits limits);

    bool isConnected() const { return m_isConnected; }
    bool usesLiveData() const { return m_usesLiveData; }
    bool isFetching() const { return m_isFetching; }
    qint64 resetDisplayEpoch() const { return m_resetDisplayEpoch; }
    std::optional<base::Instant> lastUpdated() const { return m_lastUpdated; }
    const std::optional<base::Instant>& lastLocalActivityAt() const
    {
        return m_lastLocalActivityAt;
    }
    const std::optional<QString>& accountPlanType() const { return m_accountPlanType; }
    const std::optional<base::Instant>& webBackoffUntil() const { return m_webBackoffUntil; }
    qint64 consecutiveWebFailures() const { return m_consecutiveWebFailures; }
    const std::optional<codex::CodexWebCredentials>& cachedCredentials() const
    {
        return m_cachedCreds;
    }
    const codex::CodexRenewalGate& renewalGate() const { return m_renewalGate; }
    bool hasLogStream() const { return m_streamTask.has_value(); }
    bool observesDailyHistory() const { return bool(m_dailyUsageHistoryObserver); }

    // ---- Readouts (SecondaryCodexReadings.cpp) --------------------------------------------
    double currentWindowPercents() const;
    core::MenuBarDangerLevel sessionDangerLevel() const;
    core::MenuBarDangerLevel weeklyDangerLevel() const;
    core::MenuBarDangerLevel dangerLevel() const;
    bool isIdle() const;
    std::optional<codex::CodexSpendLimit> activeSpendLimit() const;
    // "—" while not connected.
    QString menuBarPercentText() const;
    const codex::CodexRateLimitWindow& displayWindow() const;
    core::MenuBarSegment menuBarSegment(codex::CodexDisplayMode mode) const;
    core::MenuBarDangerLevel modeDangerLevel(codex::CodexDisplayMode mode) const;
    static bool isInactive(codex::CodexDisplayMode mode, bool idle,
                           const codex::CodexRateLimitWindow& primary,
                           const codex::CodexRateLimitWindow& secondary, base::Instant now);
    ColumnWindows columnWindows(codex::CodexDisplayMode mode) const;
    std::optional<QString> limitCountdownText() const;
    std::optional<QString> limitCountdownLetter() const;
    void recordHistories();

    // ---- Banked resets (SecondaryCodexBankedResets.cpp) -----------------------------------
    QCoro::Task<> loadBankedResets(bool force);
    QCoro::Task<> loadGlobalResetAnnouncements(bool force);
    QCoro::Task<> useBankedReset(codex::CodexBankedReset reset);
    void hydrateBankedResetCache(const codex::CodexWebCredentials& credentials);
    codex::CodexRateLimits applyBankedResetOverride(codex::CodexRateLimits limits);
    void noteBankedResetCount(qint64 count);
    void noteQuotaReset(const codex::CodexQuotaResetSignal& signal);
    QString pendingCreditKey() const;
    QString pendingRequestKey() const;
    const std::optional<codex::CodexBankedResetOverride>& bankedResetOverride() const
    {
        return m_bankedResetOverride;
    }
    const std::optional<QString>& bankedResetCacheScope() const { return m_bankedResetCacheScope; }
    bool hasHydratedBankedResetCache() const { return m_hasHydratedBankedResetCache; }
    const std::optional<base::Instant>& lastBankedResetFetchAt() const
    {
        return m_lastBankedResetFetchAt;
    }
    const std::optional<qint64>& lastBackgroundBankedResetCountAttempt() const
    {
        return m_lastBackgroundBankedResetCountAttempt;
    }
    bool bankedResetRequestInFlight() const { return m_bankedResetRequestInFlight; }

    // ---- Display interface (SecondaryCodexReadings.cpp) -----------------------------------
    const codex::CodexRateLimits& rateLimits() const override { return m_rateLimits; }
    std::optional<QString> accountPlan() const override { return m_accountPlanType; }
    const history::DailyUsageHistory& dailyUsageHistory() const override;
    const forecast::WeeklyCurveHistory& weeklyCurveHistory() const override;
    const forecast::WeeklyEndsHistory& weeklyEndsHistory() const override;
    const forecast::SessionCurveHistory& sessionCurveHistory() const override;
    base::Instant now() const override;
    // An extra account reads no logs for the cards: always the empty result.
    codex::SessionParseResult sessionData() const { return {}; }
    // An extra account shows no error sentence.
    std::optional<QString> errorMessage() const { return std::nullopt; }
    const std::optional<base::Instant>& lastActivityAt() const { return m_lastLocalActivityAt; }
    std::optional<base::Instant> nextRefreshAt() const;
    bool needsSetup() const { return false; }
    bool requiresReconnect() const { return false; }
    bool rpcConnected() const { return m_isConnected; }
    bool webServiceConnected() const { return m_isConnected; }
    bool hasCLICredentials() const { return true; }
    bool hasWebCredentials() const { return false; }
    bool showRateIndicator() const { return true; }
    bool showTokenDetails() const { return false; }
    // "QM.codex.showBankedResets", on unless a Boolean false is stored.
    bool showBankedResets() const;
    bool isPrimary() const { return account().isPrimary; }
    // Empty while not connected; "▲3%" or "▼1%", rounded halves away from zero.
    QString sessionRateText() const;
    QString weeklyRateText() const;
    QColor weeklyRateColor() const;
    bool isUnderRate() const;
    core::MenuBarDangerLevel displayDangerLevel() const { return sessionDangerLevel(); }
    // One empty history shared by every extra Codex account, made once per process.
    static const core::UsageHistory& sessionHistory();
    const codex::CodexBankedResetInventory& bankedResetInventory() const
    {
        return m_bankedResetInventory;
    }
    const std::optional<QList<codex::CodexBankedResetHistoryEvent>>& bankedResetHistory() const
    {
        return m_bankedResetHistory;
    }
    const QList<codex::CodexGlobalResetAnnouncement>& globalResetAnnouncements() const
    {
        return m_globalResetAnnouncements;
    }
    bool isLoadingBankedResets() const { return m_isLoadingBankedResets; }
    bool isLoadingGlobalResetAnnouncements() const { return m_isLoadingGlobalResetAnnouncements; }
    bool isUsingBankedReset() const { return m_isUsingBankedReset; }
    const std::optional<QString>& bankedResetMessage() const { return m_bankedResetMessage; }
    const std::optional<QString>& globalResetMessage() const { return m_globalResetMessage; }
    bool isLoggingIn() const { return false; }
    // The primary account's two sign-in ways; an extra account has none.
    QCoro::Task<> signInWithChatGPT();
    QCoro::Task<> importCLICredentials();

Q_SIGNALS:
    // Any displayed member changed.
    void usageChanged();
    // The background count check ended, whatever its outcome.
    void backgroundCountCheckEnded();

protected:
    void loadMockData() override;

private:
    // Stores and notifies only when the value differs.
    template <typename T>
    void assign(T& field, std::type_identity_t<T> value)
    {
        if (base::assignIfChanged(field, value)) {
            changed();
        }
    }
    void changed() { Q_EMIT usageChanged(); }
    void observeDailyUsageHistory();
    void scheduleResetBoundary();
    // A new reading completed with the stored one, then shown through the override.
    void mergeReading(const codex::CodexRateLimits& reading);
    QCoro::Task<> streamLogs(base::CancellationToken cancel);
    void storeAnswered(const std::optional<codex::CodexWebCredentials>& credentials);
    bool isOfflineRecently() const;
    bool scopeStillMatches(const std::optional<QString>& captured) const;
    void removePendingKeys();
    void storeBankedResetSnapshot(base::Instant fetchedAt);
    QCoro::Task<> updateExpiryNotices(QString scope, QList<codex::CodexBankedReset> resets);
    void runBackgroundCountCheck(qint64 count);
    QCoro::Task<> backgroundCountCheck(base::CancellationToken cancel);
    QCoro::Task<> refreshGlobalResets(codex::CodexQuotaResetSignal signal,
                                      base::CancellationToken cancel);
    QString showPercent(double percent) const;
    QString weeklyText() const;
    // The window's reset time in the style "QM.codex.timeDisplayStyle" holds.
    QString timeText(const codex::CodexRateLimitWindow& window) const;
    QString menuBarWeeklyRateText() const;

    Environment m_environment;
    base::Clock* m_clock = nullptr;
    base::Preferences* m_preferences = nullptr;
    codex::CodexWebUsageService* m_web = nullptr;
    codex::CodexBankedResetExpiryNotifier* m_expiryNotifier = nullptr;
    const QString m_accountKey;

    // Observed state.
    std::optional<codex::CodexBankedResetOverride> m_bankedResetOverride;
    codex::CodexRateLimits m_rateLimits;
    std::unique_ptr<history::DailyUsageHistory> m_dailyUsageHistory;
    std::unique_ptr<forecast::WeeklyCurveHistory> m_weeklyCurveHistory;
    std::unique_ptr<forecast::WeeklyEndsHistory> m_weeklyEndsHistory;
    std::unique_ptr<forecast::SessionCurveHistory> m_sessionCurveHistory;
    std::optional<base::Instant> m_lastUpdated;
    bool m_isConnected = false;
    qint64 m_resetDisplayEpoch = 0;
    codex::CodexBankedResetInventory m_bankedResetInventory;
    std::optional<QList<codex::CodexBankedResetHistoryEvent>> m_bankedResetHistory;
    QList<codex::CodexGlobalResetAnnouncement> m_globalResetAnnouncements;
    bool m_isLoadingBankedResets = false;
    bool m_isLoadingGlobalResetAnnouncements = false;
    bool m_isUsingBankedReset = false;
    std::optional<QString> m_bankedResetMessage;
    std::optional<QString> m_globalResetMessage;
    std::optional<QString> m_accountPlanType;
    std::optional<base::Instant> m_lastLocalActivityAt;

    // Plain state.
    std::unique_ptr<codex::SessionLogParser> m_parser;
    std::optional<base::CancellationToken> m_streamTask;
    QMetaObject::Connection m_dailyUsageHistoryObserver;
    std::unique_ptr<widgets::UsageResetBoundaryScheduler> m_resetBoundaryScheduler;
    std::optional<codex::CodexWebCredentials> m_cachedCreds;
    std::optional<base::Instant> m_credsMtime;
    std::unique_ptr<codex::CodexRPCService> m_codexRenewal;
    codex::CodexRenewalGate m_renewalGate;
    std::optional<base::Instant> m_webBackoffUntil;
    qint64 m_consecutiveWebFailures = 0;
    std::optional<base::Instant> m_lastBankedResetFetchAt;
    std::optional<QString> m_bankedResetCacheScope;
    bool m_hasHydratedBankedResetCache = false;
    bool m_bankedResetRequestInFlight = false;
    std::optional<base::CancellationToken> m_bankedResetSummaryRefreshTask;
    bool m_backgroundCheckInFlight = false; // its request is out
    std::optional<qint64> m_lastBackgroundBankedResetCountAttempt;
    std::optional<base::CancellationToken> m_globalResetRefreshTask;
    bool m_isFetching = false;
    bool m_usesLiveData = false;
};

} // namespace quillmere::providers::secondary
