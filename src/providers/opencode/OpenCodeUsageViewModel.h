#pragma once

#include "core/ToolProvider.h"
#include "providers/opencode/OpenCodeUsageSummary.h"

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

namespace quillmere::providers::opencode {

class OpenCodeStorageService;

// What the OpenCode view model runs on.
struct OpenCodeUsageEnvironment {
    base::Clock* clock = nullptr;             // default: the system clock
    base::Preferences* preferences = nullptr; // default: the shared store
    std::function<void(const QUrl&)> openUrl; // default: the desktop's browser
};

// The OpenCode tool: its local usage read from OpenCode's store on its own 120 s timer (90 s
// while a Go window stands at 70 % or more), the Go windows estimated from the local spend,
// the plan and display-mode choices, and the readouts the menu bar, popover and widgets take.
// Overlapping refreshes each take a generation; only the newest publishes. The last summary
// is kept in "cache-opencode-summary.json" and restored at start. Main thread only; created
// once by the application core.
class OpenCodeUsageViewModel : public QObject, public core::ToolProvider {
    Q_OBJECT

public:
    using Environment = OpenCodeUsageEnvironment;

    // Reads the plan, display-mode and model-detail preferences; starts nothing.
    explicit OpenCodeUsageViewModel(Environment environment = {}, QObject* parent = nullptr);
    ~OpenCodeUsageViewModel() override;

    // Observed state.
    const OpenCodeUsageSummary& summary() const { return m_summary; }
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
    // A Go plan with Go windows known.
    bool goConditionHolds() const;
    std::optional<OpenCodeGoWindow> primaryGoWindow() const;
    double refreshInterval() const;

    // Readouts.
    bool isIdle() const;
    OpenCodeDisplayMode effectiveDisplayMode(OpenCodeDisplayMode mode) const;
    QString menuBarText(OpenCodeDisplayMode mode) const;
    QString rateDeltaText() const;
    QString resetText() const;
    // Seconds until the primary window's limit at its rate so far, and whether its reset comes
    // first; (nullopt, true) when there is no rate.
    std::pair<std::optional<double>, bool> timeToLimit() const;
    bool isOnTrack() const;
    QString providersText() const;
    double goUsagePercent() const;
    std::optional<core::MenuBarDangerLevel> paceLevel() const;
    std::optional<QString> blockedWindowTag() const;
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

    static constexpr QLatin1StringView kWebSite{"https://opencode.ai"};

Q_SIGNALS:
    void summaryChanged();
    void isLoadingChanged();
    void lastUpdatedChanged();
    void nextRefreshAtChanged();
    void planChanged();
    void displayModeChanged();
    void showModelDetailsChanged();

private:
    QCoro::Task<> pollLoop(base::CancellationToken cancel);
    void setSummary(const OpenCodeUsageSummary& summary);
    void setIsLoading(bool loading);
    void setLastUpdated(std::optional<base::Instant> instant);
    void setNextRefreshAt(std::optional<base::Instant> instant);
    std::optional<double> primaryPaceUsed() const;
    void open(const QUrl& url);

    Environment m_environment;
    base::Clock* m_clock;
    base::Preferences* m_preferences;
    OpenCodeUsageSummary m_summary;
    bool m_isLoading = false;
    std::optional<base::Instant> m_lastUpdated;
    std::optional<base::Instant> m_nextRefreshAt;
    OpenCodePlan m_plan = OpenCodePlan::Auto;
    OpenCodeDisplayMode m_displayMode = OpenCodeDisplayMode::Auto;
    bool m_showModelDetails = true;
    std::unique_ptr<OpenCodeStorageService> m_storage;
    std::unique_ptr<base::CancellationToken> m_refreshTimer;
    bool m_started = false;
    mutable std::optional<std::pair<bool, base::Instant>> m_detectionCache; // a 30 s memo
    qint64 m_inFlightRefreshes = 0;
    qint64 m_refreshGeneration = 0;
};

} // namespace quillmere::providers::opencode
