#pragma once

#include "core/MenuBarColumnsProvider.h"
#include "core/ToolProvider.h"
#include "core/UnderUseNotifier.h"
#include "core/UsageHistory.h"
#include "providers/opencode/OpenCodeGoAPIService.h"
#include "providers/opencode/OpenCodeHosts.h"
#include "providers/opencode/OpenCodeUsageSummary.h"
#include "providers/opencode/OpenCodeWidgetFacts.h"

#include <QCoroTask>
#include <QObject>
#include <QString>
#include <QUrl>

#include <functional>
#include <memory>
#include <optional>

namespace quillmere::base {
class CancellationToken;
class Clock;
class Preferences;
} // namespace quillmere::base

namespace quillmere::core {
class MenuBarColumnState;
struct ProviderNotice;
} // namespace quillmere::core
namespace quillmere::providers::claude {
struct UsagePace;
}
namespace quillmere::providers::keys {
struct ProviderKeyAccount;
}

namespace quillmere::providers::opencode {

class OpenCodeGoWebService;
class OpenCodeStorageService;

// What the OpenCode view model runs on.
struct OpenCodeUsageEnvironment {
    base::Clock* clock = nullptr;             // default: the system clock
    base::Preferences* preferences = nullptr; // default: the shared store
    std::function<void(const QUrl&)> openUrl; // default: the desktop's browser
    // Delivers a notice; the callback learns whether it was delivered. Default: none.
    std::function<void(const core::ProviderNotice&, std::function<void(bool)>)> deliver;
    // Counts one request against the hourly budget. Default: none.
    std::function<void(const QString& source)> recordRequest;
    std::optional<OpenCodeHosts> hosts; // default: the build's hosts
};

// The OpenCode tool: its local usage read from OpenCode's store on its own 120 s timer (90 s
// while a Go window stands at 70 % or more), the Go windows estimated from the local spend and
// replaced by those OpenCode reports (its usage endpoint, else the console's Go page), the
// extra Go keys' windows, the notices, the pace histories, the plan and display-mode choices,
// and the readouts the menu bar, popover and widgets take. Overlapping refreshes each take a
// generation; only the newest publishes. The summary and the extra accounts are kept in
// "cache-opencode-summary.json" and "cache-opencode-go-accounts.json" and restored at start.
// Its menu-bar columns are display modes by raw value; a right column is offered only while a Go
// plan has Go windows. Main thread only; created once by the application core.
class OpenCodeUsageViewModel : public QObject,
                               public core::ToolProvider,
                               public core::MenuBarColumnsProvider {
    Q_OBJECT

public:
    using Environment = OpenCodeUsageEnvironment;

    // Reads the plan, display-mode and model-detail preferences; starts nothing.
    explicit OpenCodeUsageViewModel(Environment environment = {}, QObject* parent = nullptr);
    ~OpenCodeUsageViewModel() override;

    // Observed state.
    const OpenCodeUsageSummary& summary() const { return m_summary; }
    const QList<OpenCodeGoAccountUsage>& extraGoAccounts() const { return m_extraGoAccounts; }
    const core::UsageHistory& sessionHistory() const { return m_sessionHistory; }
    const core::UsageHistory& weeklyRateHistory() const { return m_weeklyRateHistory; }
    bool isLoading() const { return m_isLoading; }
    std::optional<base::Instant> lastUpdated() const override { return m_lastUpdated; }
    std::optional<base::Instant> nextRefreshAt() const { return m_nextRefreshAt; }
    OpenCodePlan plan() const { return m_plan; }
    void setPlan(OpenCodePlan plan);
    OpenCodeDisplayMode displayMode() const { return m_displayMode; }
    void setDisplayMode(OpenCodeDisplayMode mode);
    bool showModelDetails() const { return m_showModelDetails; }
    void setShowModelDetails(bool show);
    bool isStarted() const { return m_started; }

    // One refresh with the loading flag kept while any runs.
    QCoro::Task<> refreshWithLoading();
    // One refresh: read the store, publish when still the newest run, cache.
    QCoro::Task<> performRefresh();
    void loadCaches();

    // OpenCode's data on this computer, asked at most every 30 s.
    bool isDetected() const;
    // The plan, with `Auto` resolved by the store's Go marks; never Auto.
    OpenCodePlan effectivePlan() const;
    // A Go plan with Go windows known (own or an extra account's).
    bool goConditionHolds() const;
    // Some extra account has a window.
    bool hasExtraGoUsage() const;
    // The own most used window, else the most used of the extra accounts'.
    std::optional<OpenCodeGoWindow> primaryGoWindow() const;
    double refreshInterval() const;

    // The extra Go accounts' readings, one key at a time, without the primary one.
    QCoro::Task<QList<OpenCodeGoAccountUsage>>
    fetchExtraGoAccounts(std::optional<OpenCodeGoAPIService::Credential> primary);
    // The extra Go key list of the keyring.
    static QCoro::Task<QList<keys::ProviderKeyAccount>> loadExtraGoKeys();
    // Lays reported windows over the summary's, kind by kind; Go is then detected.
    static void overlay(OpenCodeUsageSummary& summary, const QList<OpenCodeGoWindow>& windows);

    // Notices, posted by performRefresh().
    void notifyThresholds();
    void notifyUnderUse();
    void notifyExtraAccountThresholds();
    void recordPaceHistory();

    // Readouts.
    bool isIdle() const;
    OpenCodeDisplayMode effectiveDisplayMode(OpenCodeDisplayMode mode) const;
    QString menuBarText(OpenCodeDisplayMode mode) const;
    QString rateDeltaText() const;
    // The primary Go window's pace while the Go plan holds; nullopt without one.
    std::optional<core::UsagePace> primaryGoPace() const;
    QString resetText() const;
    // Seconds until the primary window's limit at its rate so far, and whether its reset comes
    // first; (nullopt, true) when there is no rate.
    std::pair<std::optional<double>, bool> timeToLimit() const;
    bool isOnTrack() const;
    QString providersText() const;
    double goUsagePercent() const;
    std::optional<core::MenuBarDangerLevel> paceLevel() const;
    std::optional<QString> blockedWindowTag() const;
    // The history of the primary window's kind: weekly for weekly and monthly windows.
    const core::UsageHistory& activeHistory() const;
    // The extra account that owns the primary window, when no own window exists.
    std::optional<QString> primaryGoAccountLabel() const;
    void openDataFolder();

    // core::ToolProvider
    core::ToolID toolID() const override { return core::ToolID::OpenCode; }
    void start() override;
    void stop() override;
    QCoro::Task<> refresh() override;
    bool isConfigured() const override;
    bool hasUsableReading() const override { return m_lastUpdated.has_value(); }
    QString menuBarText() const override { return menuBarText(m_displayMode); }
    QString menuBarDelta() const override { return rateDeltaText(); }
    QString menuBarSecondaryText() const override { return resetText(); }
    bool isUnderRate() const override { return isOnTrack(); }
    double usagePercent() const override { return goUsagePercent(); }
    core::MenuBarDangerLevel dangerLevel() const override;
    std::optional<core::MenuBarDangerLevel> paceDangerLevel() const override { return paceLevel(); }
    std::optional<QString> blockedCountdownText() const override;
    std::optional<base::Instant> blockedUntil() const override;
    std::optional<QString> blockedWindowLetter() const override { return blockedWindowTag(); }
    void openDashboard() override;
    std::optional<QString> planBadge() const override;
    std::optional<core::OverviewLimits> overviewLimits(base::Instant now) const override;
    const core::WidgetFacts* widgetFacts() const override { return &m_widgetFacts; }

    // core::MenuBarColumnsProvider (OpenCodeUsageViewModelColumns.cpp)
    core::MenuBarColumnState& columnState() const override { return *m_columnState; }
    // The stored display mode as the menu bar shows it.
    QString leftColumn() const override;
    bool isColumn(const QString& raw) const override;
    // `auto` made concrete; other modes unchanged.
    QString resolvedColumn(const QString& column) const override;
    // Go limit %, cost, tokens and messages while a Go plan has windows; else none.
    QStringList availableColumns() const override;
    // Nothing until the first reading.
    std::optional<core::MenuBarSegment> columnReadout(const QString& column) const override;

Q_SIGNALS:
    void summaryChanged();
    void extraGoAccountsChanged();
    void historiesChanged();
    void isLoadingChanged();
    void lastUpdatedChanged();
    void nextRefreshAtChanged();
    void planChanged();
    void displayModeChanged();
    void showModelDetailsChanged();

private:
    QCoro::Task<> pollLoop(base::CancellationToken cancel);
    void setSummary(const OpenCodeUsageSummary& summary);
    void setExtraGoAccounts(const QList<OpenCodeGoAccountUsage>& accounts);
    void postThresholdNotice(const QString& keyPrefix, double percent,
                             const std::function<core::ProviderNotice(int level)>& notice);
    void setIsLoading(bool loading);
    void setLastUpdated(std::optional<base::Instant> instant);
    void setNextRefreshAt(std::optional<base::Instant> instant);
    std::optional<double> primaryPaceUsed() const;
    void open(const QUrl& url);

    Environment m_environment;
    base::Clock* m_clock;
    base::Preferences* m_preferences;
    const OpenCodeHosts m_hosts;
    OpenCodeUsageSummary m_summary;
    QList<OpenCodeGoAccountUsage> m_extraGoAccounts;
    bool m_isLoading = false;
    std::optional<base::Instant> m_lastUpdated;
    std::optional<base::Instant> m_nextRefreshAt;
    OpenCodePlan m_plan = OpenCodePlan::Auto;
    OpenCodeDisplayMode m_displayMode = OpenCodeDisplayMode::Auto;
    bool m_showModelDetails = true;
    std::unique_ptr<core::MenuBarColumnState> m_columnState;
    std::unique_ptr<OpenCodeStorageService> m_storage;
    OpenCodeGoAPIService m_goAPI;
    std::unique_ptr<OpenCodeGoWebService> m_goWeb;
    core::UsageHistory m_sessionHistory;
    core::UsageHistory m_weeklyRateHistory;
    insights::UnderUseNotifier m_underUseNotifier;
    std::unique_ptr<base::CancellationToken> m_refreshTimer;
    bool m_started = false;
    mutable std::optional<std::pair<bool, base::Instant>> m_detectionCache; // a 30 s memo
    qint64 m_inFlightRefreshes = 0;
    qint64 m_refreshGeneration = 0;
    const OpenCodeWidgetFacts m_widgetFacts{*this};
};

} // namespace quillmere::providers::opencode
