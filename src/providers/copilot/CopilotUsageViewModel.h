#pragma once

#include "base/Instant.h"
#include "core/CredentialWait.h"
#include "core/DisplaySettings.h"
#include "core/ObservedAssign.h"
#include "core/ProviderUsageViewModel.h"
#include "core/RefreshSchedule.h"
#include "core/ToolProvider.h"
#include "core/UnderUseNotifier.h"
#include "core/UsageHistory.h"
#include "history/DailyUsageHistory.h"
#include "providers/copilot/CopilotAPIService.h"
#include "providers/copilot/CopilotDisplayMode.h"
#include "providers/copilot/CopilotUsageSummary.h"

#include <QCoroTask>
#include <QObject>
#include <QString>
#include <QUrl>

#include <functional>
#include <optional>
#include <utility>

namespace quillmere::base {
class Clock;
class Preferences;
} // namespace quillmere::base

namespace quillmere::providers::copilot {

// The view model of GitHub Copilot: finds the GitHub command line's credentials, reads the
// month's premium requests every 300 s (longer after failures), keeps the last good reading in
// its cache files and histories, posts its notices and answers the tool-provider questions.
// The application core makes one for the whole run. Lives on the main thread; observed setters
// notify only when the value differs, and every notification is followed by changed().
class CopilotUsageViewModel : public QObject, public core::ToolProvider {
    Q_OBJECT

public:
    // What the view model uses of the program; empty members take the defaults noted. Whatever
    // is given must outlive the view model.
    struct Environment {
        base::Clock* clock = nullptr;             // default: the system clock
        base::Preferences* preferences = nullptr; // default: the shared store
        // Since when the network has been down; default: never down.
        std::function<std::optional<base::Instant>()> offlineSince;
        // Delivers a notice; the callback learns whether it was delivered. Default: none.
        std::function<void(const core::ProviderNotice&, std::function<void(bool)>)> deliver;
        // Opens a web page; default: the desktop's browser.
        std::function<void(const QUrl&)> openUrl;
        // Where the API and the GitHub command line are looked for.
        CopilotAPIService::Config service;
    };

    static constexpr double kRateTick = 60.0;

    // Reads the two display settings and loads the histories; starts nothing.
    explicit CopilotUsageViewModel(Environment environment, QObject* parent = nullptr);
    ~CopilotUsageViewModel() override;

    // ---- Tool provider --------------------------------------------------------------------
    core::ToolID toolID() const override { return core::ToolID::Copilot; }
    void start() override;
    void stop() override;
    QCoro::Task<> refresh() override;
    // After a failed credential lookup, until usable credentials are found.
    bool needsSetup() const override { return m_signInWait.asks > 0; }
    bool isConfigured() const override;
    bool hasUsableReading() const override;
    std::optional<base::Instant> lastUpdated() const override { return m_lastUpdated; }
    QString menuBarText() const override;
    QString menuBarDelta() const override;
    QString menuBarSecondaryText() const override;
    bool isUnderRate() const override;
    bool isUnreachable() const override;
    double usagePercent() const override { return m_usage.usedPercent(); }
    core::MenuBarDangerLevel dangerLevel() const override;
    std::optional<core::MenuBarDangerLevel> paceDangerLevel() const override;
    std::optional<QString> blockedCountdownText() const override;
    std::optional<base::Instant> blockedUntil() const override;
    std::optional<QString> blockedWindowLetter() const override;
    void openDashboard() override;
    std::optional<QString> planBadge() const override;
    const core::UsageHistory* trendHistory() const override { return &m_sessionHistory; }

    // ---- Observed state -------------------------------------------------------------------
    const CopilotUsageSummary& usage() const { return m_usage; }
    const core::UsageHistory& sessionHistory() const { return m_sessionHistory; }
    const history::DailyUsageHistory& dailyUsageHistory() const { return m_dailyUsageHistory; }
    bool isLoading() const { return m_isLoading; }
    const std::optional<QString>& errorMessage() const { return m_errorMessage; }
    const std::optional<base::Instant>& nextRefreshAt() const { return m_nextRefreshAt; }
    const std::optional<CopilotAuthInfo>& authInfo() const { return m_authInfo; }
    // The stored flag the card's set-up guide follows.
    bool needsSetupFlag() const { return m_needsSetup; }
    bool needsScopeRefresh() const { return m_needsScopeRefresh; }
    qint64 rateUpdateTrigger() const { return m_rateUpdateTrigger; }
    CopilotDisplayMode displayMode() const { return m_display.mode(); }
    bool showModelDetails() const { return m_display.details(); }
    bool isStarted() const { return m_started; }
    int consecutiveFailures() const { return m_consecutiveFailures; }
    const core::CredentialWait& signInWait() const { return m_signInWait; }

    // ---- Settings: every call stores the value, also when unchanged -----------------------
    void setDisplayMode(CopilotDisplayMode mode) { m_display.setMode(mode); }
    void setShowModelDetails(bool on) { m_display.setDetails(on); }

    // ---- Readings -------------------------------------------------------------------------
    base::Instant now() const;
    base::Clock& clock() const { return *m_clock; }
    base::Preferences& preferences() const { return *m_preferences; }
    // "▲4%" or "▼12%": the rounded pace delta of the month.
    QString paceDeltaText() const;
    // The timed interval after `failures` failed quota requests in a row.
    static double refreshInterval(int failures);

Q_SIGNALS:
    void usageChanged();
    void historiesChanged();
    void isLoadingChanged();
    void errorMessageChanged();
    void lastUpdatedChanged();
    void nextRefreshAtChanged();
    void credentialsChanged();
    void rateUpdateTriggerChanged();
    void settingsChanged();
    // After any of the above.
    void changed();

private:
    template <typename T>
    void assign(T& field, T value, void (CopilotUsageViewModel::*signal)())
    {
        core::assignObserved(*this, field, std::move(value), signal);
    }

    void restoreCache();
    QCoro::Task<> runPass();
    QCoro::Task<> fetchWithCredentials();
    void applyReading(const CopilotUsageSummary& summary);
    void handleFailure(const CopilotError& error);
    // Notices of a good reading (CopilotUsageNotices.cpp).
    void postThresholdNotices();
    void postUnderUseNotice();
    bool isUsable() const { return hasUsableReading(); }
    bool credentialsUsable() const;
    bool isAtLimit() const;

    Environment m_environment;
    base::Clock* m_clock;
    base::Preferences* m_preferences;
    CopilotAPIService m_apiService;
    insights::UnderUseNotifier m_underUseNotifier;

    // Observed.
    CopilotUsageSummary m_usage;
    core::UsageHistory m_sessionHistory;
    history::DailyUsageHistory m_dailyUsageHistory;
    bool m_isLoading = false;
    std::optional<QString> m_errorMessage;
    std::optional<base::Instant> m_lastUpdated;
    std::optional<base::Instant> m_nextRefreshAt;
    std::optional<CopilotAuthInfo> m_authInfo;
    bool m_needsSetup = false;
    bool m_needsScopeRefresh = false;
    qint64 m_rateUpdateTrigger = 0;
    core::DisplaySettings<CopilotDisplayMode, decltype(&copilotDisplayModeFromRaw)> m_display;

    // Plain.
    bool m_started = false;
    int m_consecutiveFailures = 0;
    core::CredentialWait m_signInWait;
    // Declared last so it goes first: no timed run starts while the rest is torn down.
    core::RefreshSchedule m_schedule;
};

} // namespace quillmere::providers::copilot
