#pragma once

#include "base/Calendar.h"
#include "base/CancellationToken.h"
#include "base/Instant.h"
#include "core/CredentialWait.h"
#include "core/MenuBarColumnsProvider.h"
#include "core/ObservedAssign.h"
#include "core/ProgressPasses.h"
#include "core/RefreshSchedule.h"
#include "core/ToolProvider.h"
#include "core/UnderUseNotifier.h"
#include "core/UsageHistory.h"
#include "history/DailyUsageHistory.h"
#include "providers/common/GeminiModelQuota.h"
#include "providers/common/GeminiQuotaService.h"
#include "providers/gemini/GeminiSessionData.h"

#include <QColor>
#include <QCoroTask>
#include <QObject>
#include <QSet>
#include <QString>
#include <QStringList>
#include <QUrl>

#include <functional>
#include <memory>
#include <optional>
#include <utility>

namespace quillmere::base {
class Clock;
class Preferences;
class SerialExecutor;
} // namespace quillmere::base
namespace quillmere::core {
class MenuBarColumnState;
struct ProviderNotice;
} // namespace quillmere::core
namespace quillmere::system {
class FileWatcher;
}

namespace quillmere::providers::gemini {

class GeminiSessionParser;

// What the Gemini view model runs on; empty members take the defaults noted. Whatever is given
// must outlive the view model.
struct GeminiUsageEnvironment {
    base::Clock* clock = nullptr;             // default: the system clock
    base::Preferences* preferences = nullptr; // default: the shared store
    QString home;                             // default: the user's home folder
    // Since when the network has been down; default: never down.
    std::function<std::optional<base::Instant>()> offlineSince;
    // Delivers a notice; the callback learns whether it was delivered. Default: none.
    std::function<void(const core::ProviderNotice&, std::function<void(bool)>)> deliver;
    std::function<void(const QUrl&)> openUrl;   // default: the desktop's browser
    GeminiHosts hosts;                          // the Code Assist host
    base::Calendar calendar = base::Calendar(); // days and months of the totals
};

// Gemini CLI: the token and cost totals of its chat session files, rescanned when they change
// (at most every 5 s) and every 120 s (90 s while a model is at 70 % or more), joined with the
// per-model Code Assist quota, which the quota client asks for at most every 30 minutes while
// Gemini CLI is in use. Keeps both in cache files, feeds the pace and daily histories, posts the
// threshold and room-to-spare notices and answers the menu bar, popover, settings and widgets.
// The application core makes one for the whole run. Main thread only; observed setters notify
// only when the value differs, and every notification is followed by changed().
class GeminiUsageViewModel : public QObject,
                             public core::ToolProvider,
                             public core::MenuBarColumnsProvider {
    Q_OBJECT

public:
    using Environment = GeminiUsageEnvironment;

    static constexpr double kRefreshInterval = 120.0;
    static constexpr double kBusyRefreshInterval = 90.0;
    static constexpr double kBusyPercent = 70.0;
    static constexpr double kChangeQuietSeconds = 5.0;
    static constexpr QLatin1StringView kMigrationPage{"https://antigravity.google/docs/gemini-cli"};
    static constexpr QLatin1StringView kCodeAssistPage{
        "https://developers.google.com/gemini-code-assist/docs/overview"};

    // Reads the display settings and opens the histories; starts nothing.
    explicit GeminiUsageViewModel(Environment environment = {}, QObject* parent = nullptr);
    ~GeminiUsageViewModel() override;

    // ---- Observed state -------------------------------------------------------------------
    const GeminiSessionData& sessionData() const { return m_sessionData; }
    const GeminiQuotaState& quotaState() const { return m_quotaState; }
    const core::UsageHistory& sessionHistory() const { return m_sessionHistory; }
    const history::DailyUsageHistory& dailyUsageHistory() const { return m_dailyUsageHistory; }
    bool isLoading() const { return m_isLoading; }
    std::optional<base::Instant> lastUpdated() const override { return m_lastUpdated; }
    const std::optional<base::Instant>& nextRefreshAt() const { return m_nextRefreshAt; }
    const std::optional<QString>& errorMessage() const { return m_errorMessage; }
    GeminiDisplayMode displayMode() const { return m_displayMode; }
    bool showTokenDetails() const { return m_showTokenDetails; }
    bool colorMenuBarText() const { return m_colorMenuBarText; }
    bool showMenuBarIcon() const { return m_showMenuBarIcon; }
    // "gemini.notificationsEnabled", read from the store each time.
    bool notificationsEnabled() const;
    bool isStarted() const { return m_started; }
    const core::CredentialWait& quotaSignInWait() const { return m_quotaSignInWait; }

    // ---- Settings: every call stores the value, also when unchanged -----------------------
    void setDisplayMode(GeminiDisplayMode mode);
    void setShowTokenDetails(bool on);
    void setColorMenuBarText(bool on);
    void setShowMenuBarIcon(bool on);
    void setNotificationsEnabled(bool on);

    // ---- Refreshing -----------------------------------------------------------------------
    // One refresh run: a scan, then the quota step, and one more pass for every request that
    // came meanwhile. A call during a run asks for that pass and ends when it has been applied.
    QCoro::Task<> runRefresh() { return m_schedule.run(); }
    // What a watched change does: dropped within 5 s of the start of the last scan, else the
    // new chats folders are watched and the files scanned. Public for tests.
    QCoro::Task<> handleSessionChange();
    // The folders the watcher follows: the tmp folder and every chats folder.
    QStringList watchedFolders() const;
    // The periodic interval the current rows ask for.
    double refreshInterval() const;
    // Shows the cached session totals and quota; a quota cache not to trust is deleted. The
    // cached values set no `lastUpdated`. start() calls it.
    void loadCaches();

    // ---- Readouts (GeminiUsageViewModelReadouts.cpp) --------------------------------------
    // "▲5%"/"▼12%": the most constrained row's pace difference; empty without a future reset.
    QString paceDeltaText() const;
    // Grey without rows, green within pace, orange over it.
    QColor paceDeltaColor() const;
    // A quota row, or tokens today or this month, or a primary model.
    bool hasData() const;
    // The menu-bar texts of one display mode.
    QString menuBarText(GeminiDisplayMode mode) const;
    QString menuBarDelta(GeminiDisplayMode mode) const;
    QString menuBarSecondaryText(GeminiDisplayMode mode) const;
    bool isInactive(GeminiDisplayMode mode) const;
    // The label a settings picker shows for a mode: "Max Model %" …
    static QString title(GeminiDisplayMode mode);

    // ---- Tool provider --------------------------------------------------------------------
    core::ToolID toolID() const override { return core::ToolID::Gemini; }
    void start() override;
    void stop() override;
    // A run with the loading flag up; the quota may be asked again at once. Ends when the
    // run it started or joined has been applied.
    QCoro::Task<> refresh() override;
    bool needsSetup() const override { return m_quotaSignInWait.asks > 0; }
    bool isConfigured() const override;
    bool hasUsableReading() const override { return m_lastUpdated.has_value(); }
    // The percent modes show a figure only once a quota row has been read.
    bool hasMenuBarReading() const override;
    QString menuBarText() const override { return menuBarText(m_displayMode); }
    QString menuBarDelta() const override { return menuBarDelta(m_displayMode); }
    QString menuBarSecondaryText() const override { return menuBarSecondaryText(m_displayMode); }
    bool isUnderRate() const override;
    bool isUnreachable() const override;
    double usagePercent() const override;
    core::MenuBarDangerLevel dangerLevel() const override;
    std::optional<core::MenuBarDangerLevel> paceDangerLevel() const override;
    bool isInactive() const override { return isInactive(m_displayMode); }
    std::optional<QString> blockedCountdownText() const override;
    std::optional<base::Instant> blockedUntil() const override;
    void openDashboard() override;
    std::optional<QString> planBadge() const override;
    const core::UsageHistory* trendHistory() const override { return &m_sessionHistory; }

    // ---- Menu-bar columns: the display modes' raw values ----------------------------------
    core::MenuBarColumnState& columnState() const override { return *m_columnState; }
    QString leftColumn() const override { return toRaw(m_displayMode); }
    bool isColumn(const QString& raw) const override;
    // All six modes while there is a quota row; none otherwise.
    QStringList availableColumns() const override;
    std::optional<core::MenuBarSegment> columnReadout(const QString& column) const override;

    base::Instant now() const;
    base::Clock& clock() const { return *m_clock; }
    base::Preferences& preferences() const { return *m_preferences; }
    const QString& home() const { return m_home; }

Q_SIGNALS:
    void sessionDataChanged();
    void quotaStateChanged();
    void historiesChanged();
    void isLoadingChanged();
    void lastUpdatedChanged();
    void nextRefreshAtChanged();
    void errorMessageChanged();
    void settingsChanged();
    // After any of the above.
    void changed();
    // A refresh run ended (after its last queued pass).
    void refreshRunEnded();

private:
    template <typename T>
    void assign(T& field, T value, void (GeminiUsageViewModel::*signal)())
    {
        core::assignObserved(*this, field, std::move(value), signal);
    }

    void watchSessionFiles();
    // A refresh run with the loading flag up until the run it started or joined ends.
    QCoro::Task<> loadingRun();
    QCoro::Task<> refreshPass();
    QCoro::Task<> refreshQuota();
    QCoro::Task<GeminiSessionData> scan();
    void applySessionData(const GeminiSessionData& data);
    void applyQuota(const GeminiQuotaService::QuotaResult& result);
    void handleQuotaError(const GeminiQuotaError& error);
    void settingsSynced(const QSet<QString>& keys);
    // Notices after a good quota reading (GeminiUsageNotices.cpp).
    void evaluateThresholds();
    void postUsageNotice(int threshold);
    void evaluateUnderUse();

    Environment m_environment;
    base::Clock* m_clock;
    base::Preferences* m_preferences;
    QString m_home;

    // Observed.
    GeminiSessionData m_sessionData;
    GeminiQuotaState m_quotaState;
    core::UsageHistory m_sessionHistory;
    history::DailyUsageHistory m_dailyUsageHistory;
    bool m_isLoading = false;
    std::optional<base::Instant> m_lastUpdated;
    std::optional<base::Instant> m_nextRefreshAt;
    std::optional<QString> m_errorMessage;
    GeminiDisplayMode m_displayMode = GeminiDisplayMode::percentage;
    bool m_showTokenDetails = true;
    bool m_colorMenuBarText = true;
    bool m_showMenuBarIcon = true;

    // Plain.
    std::unique_ptr<core::MenuBarColumnState> m_columnState;
    GeminiQuotaService m_quotaService;
    core::CredentialWait m_quotaSignInWait;
    insights::UnderUseNotifier m_underUseNotifier;
    std::unique_ptr<system::FileWatcher> m_watcher; // while started
    std::optional<base::Instant> m_lastScanAt;
    bool m_started = false;
    core::ProgressPasses m_loadingRuns;
    core::RefreshSchedule m_schedule;
    std::unique_ptr<GeminiSessionParser> m_parser; // used only on m_worker
    // Declared last so it is destroyed first: a queued scan finishes before the parser goes.
    std::unique_ptr<base::SerialExecutor> m_worker;
};

} // namespace quillmere::providers::gemini
