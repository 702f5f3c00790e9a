#pragma once

#include "base/CancellationToken.h"
#include "base/Instant.h"
#include "core/MenuBarColumnsProvider.h"
#include "core/ObservedAssign.h"
#include "core/ProgressPasses.h"
#include "core/ToolProvider.h"
#include "core/UsageHistory.h"
#include "forecast/SessionCurveHistory.h"
#include "forecast/UsageVsUsual.h"
#include "forecast/WeeklyCurveHistory.h"
#include "forecast/WeeklyEndsHistory.h"
#include "history/DailyUsageHistory.h"
#include "providers/antigravity/AntigravityActivitySummary.h"
#include "providers/antigravity/AntigravityQuotaColumn.h"
#include "providers/antigravity/AntigravityQuotaTypes.h"
#include "providers/common/GeminiModelQuota.h"

#include <QCoroTask>
#include <QMap>
#include <QObject>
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
} // namespace quillmere::base
namespace quillmere::core {
class MenuBarColumnState;
struct ProviderNotice;
} // namespace quillmere::core

namespace quillmere::providers::antigravity {

class AntigravityQuotaService;
class AntigravityTranscriptService;

// The pace, week and session stores of one quota group, all under "antigravity-<group id>".
struct AntigravityTypeWindowHistories {
    core::UsageHistory pace;
    core::UsageHistory weeklyPace;
    forecast::WeeklyCurveHistory weekCurve;
    forecast::WeeklyEndsHistory weekEnds;
    forecast::SessionCurveHistory sessionCurve;

    // Loads the stores of `groupID`.
    AntigravityTypeWindowHistories(const QString& groupID, base::Instant now);

    // Records the group's windows at `at` into the stores; each saves what it takes.
    void record(const AntigravityQuotaTypes::Windows& windows, base::Instant at);
};

// The pace chart a usual card shows for a group.
struct AntigravityUsualPace {
    core::UsageHistory history;
    std::optional<QString> windowLabel; // "Weekly" for the week's pace, else none
};

// What the Antigravity view model runs on; empty members take the defaults noted. Whatever is
// given must outlive the view model.
struct AntigravityUsageEnvironment {
    base::Clock* clock = nullptr;             // default: the system clock
    base::Clock* processClock = nullptr;      // times agy's runs; default: `clock`
    base::Preferences* preferences = nullptr; // default: the shared store
    QString home;                             // default: the user's home folder
    // Delivers a notice; the callback learns whether it was delivered. Default: none.
    std::function<void(const core::ProviderNotice&, std::function<void(bool)>)> deliver;
    std::function<void(const QUrl&)> openUrl; // default: the desktop's browser
};

// Antigravity: the live quota `agy` prints, the activity estimated from its transcripts, their
// cache files, per-group histories, threshold notices, and the answers the menu bar, popover and
// settings read. Polls every 120 s (90 s while a model is at 70 % or more). The application
// core makes one for the whole run. Main thread only; observed setters notify only when the
// value differs, and every notification is followed by changed().
class AntigravityUsageViewModel : public QObject,
                                  public core::ToolProvider,
                                  public core::MenuBarColumnsProvider {
    Q_OBJECT

public:
    using Environment = AntigravityUsageEnvironment;
    using GeminiModelQuota = providers::GeminiModelQuota;
    using GeminiQuotaState = providers::GeminiQuotaState;
    using GeminiDisplayMode = providers::GeminiDisplayMode;

    static constexpr double kPollInterval = 120.0;
    static constexpr double kBusyPollInterval = 90.0;
    static constexpr double kBusyPercent = 70.0;
    static constexpr QLatin1StringView kWebSite{"https://antigravity.google/"};

    // Reads the three display settings and whether agy is installed; starts nothing.
    explicit AntigravityUsageViewModel(Environment environment = {}, QObject* parent = nullptr);
    ~AntigravityUsageViewModel() override;

    // ---- Observed state -------------------------------------------------------------------
    const GeminiQuotaState& quotaState() const { return m_quotaState; }
    const AntigravityActivitySummary& activitySummary() const { return m_activitySummary; }
    bool isLoading() const { return m_isLoading; }
    std::optional<base::Instant> lastUpdated() const override { return m_lastUpdated; }
    const std::optional<base::Instant>& nextRefreshAt() const { return m_nextRefreshAt; }
    const std::optional<QString>& errorMessage() const { return m_errorMessage; }
    const QString& quotaStatusText() const { return m_quotaStatusText; }
    bool agyInstalled() const { return m_agyInstalled; }
    const QMap<QString, history::DailyUsageHistory>& typeDailyHistories() const
    {
        return m_typeDailyHistories;
    }
    const QMap<QString, AntigravityTypeWindowHistories>& typeWindowHistories() const
    {
        return m_typeWindowHistories;
    }
    GeminiDisplayMode displayMode() const { return m_displayMode; }
    bool showModelDetails() const { return m_showModelDetails; }
    const AntigravityQuotaColumn& menuBarQuota() const { return m_menuBarQuota; }
    bool isStarted() const { return m_started; }

    // ---- Settings: every call stores the value, also when unchanged -----------------------
    void setDisplayMode(GeminiDisplayMode mode);
    void setShowModelDetails(bool on);
    void setMenuBarQuota(const AntigravityQuotaColumn& column);

    // ---- Refreshing -----------------------------------------------------------------------
    // One pass: transcripts, then the quota.
    QCoro::Task<> refreshPass();
    // refreshPass() with the loading flag up while any such pass runs.
    QCoro::Task<> refreshShowingProgress();
    void restoreCaches();
    // The polling interval the current rows ask for.
    double pollInterval() const;

    // ---- Histories and notices (AntigravityUsageViewModelHistories.cpp) -------------------
    // Makes the stores missing for the current groups.
    void ensureHistories();
    // ensureHistories(), then records the current rows into every group's stores.
    void recordHistories();
    // Evaluates the threshold notifier on the most used row and posts what it decides.
    void checkUsageNotifications();
    // The group's week and session against the usual ones, and its pace chart.
    std::pair<std::optional<forecast::UsageVsUsual>, std::optional<AntigravityUsualPace>>
    usualComparison(const AntigravityQuotaTypes::Group& group) const;

    // ---- Provider face and columns (AntigravityUsageViewModelColumns.cpp) -----------------
    core::ToolID toolID() const override { return core::ToolID::Antigravity; }
    void start() override;
    void stop() override;
    QCoro::Task<> refresh() override;
    bool isConfigured() const override;
    bool hasUsableReading() const override { return m_lastUpdated.has_value(); }
    // Transcripts alone make a reading usable; the percent shown needs a quota row.
    bool hasMenuBarReading() const override
    {
        return hasUsableReading() && !m_quotaState.modelQuotas.isEmpty();
    }
    QString menuBarText() const override;
    QString menuBarDelta() const override { return paceDeltaText(m_quotaState); }
    QString menuBarSecondaryText() const override { return menuBarResetText(m_quotaState); }
    bool isUnderRate() const override;
    double usagePercent() const override;
    core::MenuBarDangerLevel dangerLevel() const override { return dangerLevel(m_quotaState); }
    std::optional<core::MenuBarDangerLevel> paceDangerLevel() const override
    {
        return rateDangerLevel(m_quotaState);
    }
    bool isInactive() const override;
    std::optional<QString> blockedCountdownText() const override
    {
        return limitCountdown(m_quotaState.modelQuotas);
    }
    std::optional<base::Instant> blockedUntil() const override;
    void openDashboard() override;
    std::optional<QString> planBadge() const override;

    // The interface speaks raw values; each converts to and from AntigravityQuotaColumn.
    core::MenuBarColumnState& columnState() const override { return *m_columnState; }
    QString leftColumn() const override { return leftQuotaColumn().rawValue; }
    bool isColumn(const QString& raw) const override;
    QString resolvedColumn(const QString& column) const override;
    bool isRightColumnRedundant(const QString& column) const override;
    QStringList availableColumns() const override;
    std::optional<core::MenuBarSegment> columnReadout(const QString& column) const override;
    // Each column carries its own limit countdown.
    bool keepsRightColumnWhenMaxed() const override { return true; }
    std::optional<core::MenuBarSegment> leftColumnSegment() const override;
    std::optional<core::ColumnCountdown> leftColumnCountdown() const override;
    std::optional<core::ColumnCountdown> rightColumnCountdown() const override;

    // The stored left column resolved.
    AntigravityQuotaColumn leftQuotaColumn() const { return resolvedColumn(m_menuBarQuota); }
    // The named group when current; else, for a stale or "auto" left column, a group other
    // than the right column's; else the most constrained group (`column` without groups).
    AntigravityQuotaColumn resolvedColumn(const AntigravityQuotaColumn& column) const;
    // True only for the stored left column while it names a current group.
    bool isRightColumnRedundant(const AntigravityQuotaColumn& column) const;
    // One per current group, in group order; empty below two groups.
    QList<AntigravityQuotaColumn> availableQuotaColumns() const;
    // nullopt without a usable reading or when the column names no current group.
    std::optional<core::MenuBarSegment> columnReadout(const AntigravityQuotaColumn& column) const;
    // The first offered column other than `column` resolved; `column` itself when none.
    AntigravityQuotaColumn alternateColumn(const AntigravityQuotaColumn& column) const;
    // "▲5%"/"▼12%" in the rate display mode ("▼0%" while idle); else empty.
    QString paceDeltaText(const GeminiQuotaState& state) const;
    // The top row's time to its reset in the reset display mode; else empty.
    QString menuBarResetText(const GeminiQuotaState& state) const;
    std::optional<core::MenuBarDangerLevel> rateDangerLevel(const GeminiQuotaState& state) const;
    core::MenuBarDangerLevel dangerLevel(const GeminiQuotaState& state) const;
    // Time until the most used row resets, while it is at its limit.
    std::optional<QString> limitCountdown(const QList<GeminiModelQuota>& rows) const;
    // "G: 45%", or the percent alone without a label.
    QString labelledPercentText(const QList<GeminiModelQuota>& rows,
                                const std::optional<QString>& label) const;
    // The group with the most used row; the earlier one on ties.
    std::optional<AntigravityQuotaTypes::Group> mostConstrainedGroup() const;
    std::optional<AntigravityQuotaTypes::Group> leftQuotaGroup() const;

    base::Instant now() const;
    base::Clock& clock() const { return *m_clock; }
    base::Preferences& preferences() const { return *m_preferences; }

Q_SIGNALS:
    void quotaStateChanged();
    void activitySummaryChanged();
    void isLoadingChanged();
    void lastUpdatedChanged();
    void nextRefreshAtChanged();
    void errorMessageChanged();
    void quotaStatusTextChanged();
    void agyInstalledChanged();
    void historiesChanged();
    void settingsChanged();
    // After any of the above.
    void changed();

private:
    template <typename T>
    void assign(T& field, T value, void (AntigravityUsageViewModel::*signal)())
    {
        core::assignObserved(*this, field, std::move(value), signal);
    }

    QCoro::Task<> pollLoop(base::CancellationToken cancel);
    void observeCloudHistory();
    QList<AntigravityQuotaTypes::Group> groups() const;
    bool showsRemaining() const;
    std::optional<AntigravityQuotaTypes::Group> group(const AntigravityQuotaColumn& column) const;
    // rightColumn() as this tool's column.
    std::optional<AntigravityQuotaColumn> rightQuotaColumn() const;
    std::optional<core::ColumnCountdown> countdown(const AntigravityQuotaTypes::Group& group) const;

    Environment m_environment;
    base::Clock* m_clock;
    base::Preferences* m_preferences;
    QString m_home;

    // Observed.
    GeminiQuotaState m_quotaState;
    AntigravityActivitySummary m_activitySummary;
    bool m_isLoading = false;
    std::optional<base::Instant> m_lastUpdated;
    std::optional<base::Instant> m_nextRefreshAt;
    std::optional<QString> m_errorMessage;
    QString m_quotaStatusText;
    bool m_agyInstalled = false;
    QMap<QString, history::DailyUsageHistory> m_typeDailyHistories;
    QMap<QString, AntigravityTypeWindowHistories> m_typeWindowHistories;
    GeminiDisplayMode m_displayMode = GeminiDisplayMode::percentage;
    bool m_showModelDetails = true;
    AntigravityQuotaColumn m_menuBarQuota;

    // Plain.
    std::unique_ptr<core::MenuBarColumnState> m_columnState;
    std::unique_ptr<AntigravityQuotaService> m_quotaService;
    std::unique_ptr<AntigravityTranscriptService> m_transcriptService;
    base::CancellationToken m_refreshTimer;
    bool m_started = false;
    bool m_observesCloudHistory = false;
    core::ProgressPasses m_passesShowingProgress;
};

} // namespace quillmere::providers::antigravity
