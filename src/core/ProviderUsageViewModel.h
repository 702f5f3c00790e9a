#pragma once

#include "base/Instant.h"
#include "core/MenuBarSegment.h"
#include "core/MeterPace.h"
#include "core/ProviderConnectionState.h"
#include "core/ProviderFetchOutcome.h"
#include "core/ProviderUsageService.h"
#include "core/ProviderUsageSnapshot.h"
#include "core/RefreshSchedule.h"
#include "core/ToolID.h"
#include "core/ToolProvider.h"
#include "core/UnderUseNotifier.h"
#include "core/UsageHistory.h"
#include "history/DailyUsageHistory.h"

#include <QCoroTask>
#include <QList>
#include <QObject>
#include <QSet>
#include <QString>
#include <QUrl>

#include <functional>
#include <memory>
#include <optional>

namespace quillmere::base {
class Clock;
class Preferences;
} // namespace quillmere::base
namespace quillmere::forecast {
struct SessionCurveHistory;
struct UsageVsUsual;
struct WeeklyCurveHistory;
struct WeeklyEndsHistory;
struct WeeklyUsualComparison;
} // namespace quillmere::forecast

namespace quillmere::core {

// A notification the generic tools post: delivered at once, no trigger.
struct ProviderNotice {
    QString identifier;
    QString title;
    QString body;
    bool playsSound = true;

    bool operator==(const ProviderNotice&) const = default;
};

// What a ProviderUsageViewModel needs of the rest of the program. Empty members take the
// defaults noted; tests replace them.
struct ProviderUsageEnvironment {
    base::Clock* clock = nullptr;             // default: the system clock
    base::Preferences* preferences = nullptr; // default: the shared store
    // Since when the network has been down; nullopt while it is up. Default: never down.
    std::function<std::optional<base::Instant>()> offlineSince;
    // Counts one request of the named source in the hourly budget. Default: not counted.
    std::function<void(const QString& source)> recordRequest;
    // Work-hours pacing for long windows. Default: off.
    WorkSecondsCounter workSeconds;
    // Opens a web page. Default: the desktop's browser.
    std::function<void(const QUrl&)> openUrl;
    // Delivers a notification; the callback, when set, learns whether delivery worked.
    // Default: nothing is delivered.
    std::function<void(const ProviderNotice&, std::function<void(bool delivered)>)> deliver;
};

// The environment's clock and preferences, or their defaults.
base::Clock& clockOf(const ProviderUsageEnvironment& environment);
base::Preferences& preferencesOf(const ProviderUsageEnvironment& environment);

// The view model of one tool described by a ProviderUsageSnapshot alone (devin … openaiapi).
// It polls its service with back-off, keeps its last good reading across failures and restarts
// (two cache files), and publishes its state through change signals. Main thread only. The
// application core creates one per tool at launch and keeps it for the whole run.
class ProviderUsageViewModel : public QObject, public ToolProvider {
    Q_OBJECT

public:
    // Reads the menu-bar preferences; starts no fetch.
    ProviderUsageViewModel(ToolID toolID, std::shared_ptr<ProviderUsageService> service,
                           std::optional<QUrl> externalURL, QList<int> notifyThresholds,
                           ProviderUsageEnvironment environment = {}, QObject* parent = nullptr);
    ~ProviderUsageViewModel() override;

    // Observed state.
    const ProviderUsageSnapshot& snapshot() const { return m_snapshot; }
    bool isLoading() const { return m_isLoading; }
    // Between start() and stop().
    bool isStarted() const { return m_started; }
    const std::optional<QString>& errorMessage() const { return m_errorMessage; }
    const std::optional<base::Instant>& nextRefreshAt() const { return m_nextRefreshAt; }
    const ProviderConnectionState& connectionState() const { return m_connectionState; }
    const std::optional<QString>& preferredMenuBarMeterID() const
    {
        return m_preferredMenuBarMeterID;
    }
    bool typeSafeCompactMenuBarValue() const { return m_typeSafeCompactMenuBarValue; }
    bool menuBarShowsDollarsLeft() const { return m_menuBarShowsDollarsLeft; }
    const std::optional<QUrl>& externalURL() const { return m_externalURL; }
    const QList<int>& notifyThresholds() const { return m_notifyThresholds; }
    int consecutiveFailures() const { return m_consecutiveFailures; }
    base::Instant now() const;
    // The store the view model and its views read stored choices from.
    base::Preferences& preferences() const { return *m_environment.preferences; }
    base::Clock& clock() const;

    // Setters store and write the preference only when the value differs.
    void setPreferredMenuBarMeterID(const std::optional<QString>& id);
    void setMenuBarShowsDollarsLeft(bool on);
    void setTypeSafeCompactMenuBarValue(bool on);

    // Forgets this tool's readings: empty snapshot, no time or error, the initial state, and
    // both cache files removed. Histories other than the pace histories stay.
    void clearReadings();

    // ToolProvider.
    ToolID toolID() const override { return m_toolID; }
    void start() override;
    void stop() override;
    QCoro::Task<> refresh() override;
    bool needsSetup() const override;
    bool isConfigured() const override;
    bool hasUsableReading() const override;
    std::optional<base::Instant> lastUpdated() const override { return m_lastUpdated; }
    // While the last fetch failed or was refused and an earlier reading is on show: when it
    // was taken.
    std::optional<base::Instant> cachedReadingAt() const override
    {
        return m_consecutiveFailures > 0 && !m_snapshot.meters.isEmpty() ? m_lastUpdated
                                                                         : std::nullopt;
    }
    QString menuBarText() const override;
    QString menuBarDelta() const override;
    std::optional<QString> menuBarNote() const override;
    bool isUnderRate() const override;
    double usagePercent() const override;
    MenuBarDangerLevel dangerLevel() const override;
    MenuBarDangerLevel menuBarDangerLevel() const override;
    std::optional<QString> blockedCountdownText() const override;
    std::optional<base::Instant> blockedUntil() const override;
    std::optional<QString> blockedWindowLetter() const override;
    bool needsReconnect() const override;
    bool isUnreachable() const override { return m_connectionState.isUnreachable(); }
    void openDashboard() override;
    // The weekly history while the menu-bar meter spans six days or more, else the session's.
    const UsageHistory* trendHistory() const override;

    // Menu-bar meter.
    QList<ProviderMeter> menuBarMeterChoices() const;
    // Stores `id` as the preferred meter when it is one of the choices; otherwise nothing.
    void selectMenuBarMeter(const QString& id);
    std::optional<ProviderMeter> menuBarMeter() const;
    QString valueText(const ProviderMeter& meter) const;
    MenuBarDangerLevel dangerLevel(const std::optional<ProviderMeter>& meter) const;
    std::optional<bool> isUnderRate(const std::optional<ProviderMeter>& meter) const;
    std::optional<MenuBarSegment> menuBarColumnReading(const QString& meterID) const;

    // The meter's pace at `at`, in the user's pacing schedule. The single weekly meter's pace
    // carries the usual-week forecast as its outlook when there is one.
    std::optional<MeterPace> pace(const ProviderMeter& meter, base::Instant at) const;
    // The user's work-hours schedule that long windows are paced by.
    WorkSecondsCounter workSeconds() const;
    // "Monthly" or "Weekly" for the long window the pace history follows; nullopt otherwise.
    std::optional<QString> rateHistoryLabel() const;
    // The pace history that follows the current snapshot's own menu-bar meter: the weekly one
    // for windows of six days or more, else the short-window one.
    const core::UsageHistory& rateHistory() const;
    const core::UsageHistory& sessionHistory() const { return m_sessionHistory; }
    const core::UsageHistory& weeklyRateHistory() const { return m_weeklyRateHistory; }
    // The day-by-day share of the period meter's window, keyed by the raw tool id.
    const history::DailyUsageHistory& dailyUsageHistory() const { return m_dailyUsageHistory; }

    // Usage against the usual (ProviderUsageViewModelForecast.cpp). The weekly curve (with its
    // forecast log), weekly ends and session curve of this tool, keyed by the raw tool id and
    // recorded with each new reading.
    const forecast::WeeklyCurveHistory& weeklyCurveHistory() const;
    const forecast::WeeklyEndsHistory& weeklyEndsHistory() const;
    const forecast::SessionCurveHistory& sessionCurveHistory() const;
    // This week against the usual week; none without exactly one weekly meter or enough history.
    std::optional<forecast::WeeklyUsualComparison> weekVsUsual(base::Instant at) const;
    // The week, past weeks and session comparisons; none when all three are absent.
    std::optional<forecast::UsageVsUsual> usageVsUsual(base::Instant at) const;

    // Handlers of the sync broadcasts: `keys` are the preference keys synced from another
    // computer, or the persistence keys of daily histories that changed.
    void handleSettingsDidChange(const QSet<QString>& keys);

    // Reloads the daily history when other computers' days were merged into its file.
    void handleDailyHistoriesDidSync(const QSet<QString>& keys);

    // The notice for usage threshold `threshold` on `meter`.
    ProviderNotice thresholdNotice(int threshold, const ProviderMeter& meter,
                                   base::Instant at) const;

Q_SIGNALS:
    void snapshotChanged();
    void isLoadingChanged();
    void errorMessageChanged();
    void lastUpdatedChanged();
    void nextRefreshAtChanged();
    void connectionStateChanged();
    void preferredMenuBarMeterIDChanged();
    void typeSafeCompactMenuBarValueChanged();
    void menuBarShowsDollarsLeftChanged();
    void sessionHistoryChanged();
    void weeklyRateHistoryChanged();
    void dailyUsageHistoryChanged();
    void weeklyCurveHistoryChanged();
    void weeklyEndsHistoryChanged();
    void sessionCurveHistoryChanged();

private:
    QCoro::Task<> fetchNow();
    QCoro::Task<> initialRefresh();
    void applyOutcome(const ProviderFetchOutcome& outcome);
    void writeCache();
    void restoreFromCache();
    void recordPaceHistory();
    void recordDailyUsage();
    // Weekly curve, weekly ends and, at a due checkpoint, the forecast log.
    void recordWeeklyCurves();
    void recordSessionCurve();
    void loadUsualHistories();
    // The meter's own pace, without an outlook.
    std::optional<MeterPace> meterPace(const ProviderMeter& meter, base::Instant at) const;
    void considerThresholdNotices();
    void considerUnderUseNotice();
    bool rateHistoryIsWeekly() const;

    void setSnapshot(const ProviderUsageSnapshot& snapshot);
    void setIsLoading(bool loading);
    void setErrorMessage(const std::optional<QString>& message);
    void setLastUpdated(const std::optional<base::Instant>& time);
    void setNextRefreshAt(const std::optional<base::Instant>& time);
    void setConnectionState(const ProviderConnectionState& state);

    QString raw() const;
    QString preferenceKey(const QString& suffix) const;
    bool notificationsEnabled() const;
    bool showsRemainingPercentage() const;

    const ToolID m_toolID;
    const std::shared_ptr<ProviderUsageService> m_service;
    const std::optional<QUrl> m_externalURL;
    const QList<int> m_notifyThresholds;
    ProviderUsageEnvironment m_environment;

    ProviderUsageSnapshot m_snapshot;
    bool m_isLoading = false;
    std::optional<QString> m_errorMessage;
    std::optional<base::Instant> m_lastUpdated;
    std::optional<base::Instant> m_nextRefreshAt;
    ProviderConnectionState m_connectionState = ProviderConnectionState::transient(QString());
    std::optional<QString> m_preferredMenuBarMeterID;
    bool m_typeSafeCompactMenuBarValue = true;
    bool m_menuBarShowsDollarsLeft = false;
    core::UsageHistory m_sessionHistory;
    core::UsageHistory m_weeklyRateHistory;
    history::DailyUsageHistory m_dailyUsageHistory;
    std::unique_ptr<forecast::WeeklyCurveHistory> m_weeklyCurveHistory;
    std::unique_ptr<forecast::WeeklyEndsHistory> m_weeklyEndsHistory;
    std::unique_ptr<forecast::SessionCurveHistory> m_sessionCurveHistory;
    std::optional<insights::UnderUseNotifier> m_underUseNotifier; // made on first use

    bool m_started = false;
    int m_consecutiveFailures = 0;
    // One fetch at a time; asks that come meanwhile fold into one more. Declared last so it goes
    // first: no timed fetch starts while the rest is torn down.
    RefreshSchedule m_schedule;
};

} // namespace quillmere::core
