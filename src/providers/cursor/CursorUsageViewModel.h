#pragma once

#include "accounts/AppAccount.h"
#include "base/Instant.h"
#include "core/CredentialWait.h"
#include "core/DisplaySettings.h"
#include "core/MenuBarColumnsProvider.h"
#include "core/ObservedAssign.h"
#include "core/RefreshSchedule.h"
#include "core/ToolProvider.h"
#include "core/UnderUseNotifier.h"
#include "core/UsageHistory.h"
#include "history/DailyUsageHistory.h"
#include "providers/cursor/CursorAPIService.h"
#include "providers/cursor/CursorSessionSource.h"
#include "providers/cursor/CursorUsageData.h"
#include "providers/cursor/CursorUsageSummary.h"

#include <QCoroTask>
#include <QObject>
#include <QSet>
#include <QString>
#include <QUrl>

#include <functional>
#include <memory>
#include <optional>
#include <utility>

namespace quillmere::accounts {
class AccountPreferences;
}
namespace quillmere::base {
class Clock;
class Preferences;
} // namespace quillmere::base
namespace quillmere::core {
class MenuBarColumnState;
struct ProviderNotice;
} // namespace quillmere::core

namespace quillmere::providers::cursor {

class CursorAccountStore;
class CursorAuthReader;
class CursorOwnSession;
class CursorSignInService;

// One Cursor account as the application knows it: the main one (whatever session Cursor or our
// own sign-in holds) or an added one (its own session only). Reads the billing cycle's usage
// from Cursor's dashboard every 300 s (600 s after three failures), the main account's local
// activity from Cursor's databases, keeps the last good reading in its cache files and
// histories, posts its notices and answers the tool-provider and menu-bar questions. The
// application core makes them and keeps them for the whole run. Lives on the main thread;
// observed setters notify only when the value differs, and every notification is followed by
// changed().
class CursorUsageViewModel : public QObject,
                             public core::ToolProvider,
                             public core::MenuBarColumnsProvider {
    Q_OBJECT

public:
    // What the view model uses of the program; empty members take the defaults noted. Whatever
    // is given must outlive the view model.
    struct Environment {
        base::Clock* clock = nullptr;             // default: the system clock
        base::Preferences* preferences = nullptr; // default: the shared store
        // Titles and tag colours of accounts; default: the shared one.
        accounts::AccountPreferences* accountPreferences = nullptr;
        // Since when the network has been down; default: never down.
        std::function<std::optional<base::Instant>()> offlineSince;
        // Delivers a notice; the callback learns whether it was delivered. Default: none.
        std::function<void(const core::ProviderNotice&, std::function<void(bool)>)> deliver;
        // Opens a web page; default: the desktop's browser.
        std::function<void(const QUrl&)> openUrl;
        CursorHosts hosts;
        // Where the main account's token is looked for; default: the user's Cursor stores and
        // our own sign-in.
        std::shared_ptr<CursorSessionSource> sessions;
        // This account's own session; default: the shared one for the main account, the
        // store's for an added one.
        std::shared_ptr<CursorOwnSession> session;
        CursorAccountStore* accountStore = nullptr; // default: the shared one
        CursorSignInService* signIn = nullptr;      // default: the shared one
        // Where Cursor's folders are looked for; default: the user's.
        QString configHome;
        QString home;
    };

    static constexpr double kRateTick = 60.0;
    // An own-sign-in token with less left than this is renewed before it is sent.
    static constexpr double kRenewBefore = 30 * 86400.0;
    static constexpr QLatin1StringView kMainAccountID{"tool:cursor"};

    // Reads the two display settings, loads the histories and installs the observers; starts
    // nothing. `account` none: the main account.
    explicit CursorUsageViewModel(std::optional<accounts::AppAccount> account,
                                  Environment environment, QObject* parent = nullptr);
    ~CursorUsageViewModel() override;

    // A view model of the added `account` over this one's clock, stores, hosts and notices,
    // owned by `parent`.
    CursorUsageViewModel* makeAccountViewModel(const accounts::AppAccount& account,
                                               QObject* parent) const;

    // ---- Tool provider --------------------------------------------------------------------
    core::ToolID toolID() const override { return core::ToolID::Cursor; }
    void start() override;
    void stop() override;
    // A refresh the user or the system asks for: tries a refused cookie again at once.
    QCoro::Task<> refresh() override;
    // No usable session, or a refused cookie is waiting.
    bool needsSetup() const override;
    bool isConfigured() const override;
    bool hasUsableReading() const override;
    std::optional<base::Instant> lastUpdated() const override { return m_lastUpdated; }
    QString menuBarText() const override { return menuBarText(m_display.mode()); }
    QString menuBarDelta() const override { return menuBarDelta(m_display.mode()); }
    QString menuBarSecondaryText() const override { return menuBarSecondaryText(m_display.mode()); }
    bool isUnderRate() const override;
    bool isUnreachable() const override;
    double usagePercent() const override;
    core::MenuBarDangerLevel dangerLevel() const override;
    std::optional<core::MenuBarDangerLevel> paceDangerLevel() const override;
    std::optional<QString> blockedCountdownText() const override;
    std::optional<base::Instant> blockedUntil() const override;
    std::optional<QString> blockedWindowLetter() const override;
    bool needsReconnect() const override;
    // Opens the dashboard's settings page.
    void openDashboard() override;
    std::optional<QString> planBadge() const override;
    const core::UsageHistory* trendHistory() const override { return &m_sessionHistory; }

    // ---- Menu-bar columns (raw values of CursorDisplayMode) ------------------------------
    core::MenuBarColumnState& columnState() const override { return *m_columnState; }
    QString leftColumn() const override { return toRaw(m_display.mode()); }
    bool isColumn(const QString& raw) const override;
    QStringList availableColumns() const override;
    std::optional<core::MenuBarSegment> columnReadout(const QString& column) const override;
    std::optional<core::MenuBarSegment> columnReadout(CursorDisplayMode mode) const;
    // The account's main segment for `mode`.
    core::MenuBarSegment menuBarSegment(CursorDisplayMode mode) const;

    // ---- Readouts -------------------------------------------------------------------------
    QString menuBarText(CursorDisplayMode mode) const;
    QString menuBarDelta(CursorDisplayMode mode) const;
    QString menuBarSecondaryText(CursorDisplayMode mode) const;
    // "▲4%" or "▼12%": the cycle's rounded pace delta.
    QString paceDeltaText() const;
    // The plan has a dollar limit or is percent-only.
    bool planHasLimit() const;

    // ---- Observed state -------------------------------------------------------------------
    const std::optional<accounts::AppAccount>& account() const { return m_account; }
    void setAccount(const accounts::AppAccount& account);
    // "tool:cursor" for the main account, else the added account's id.
    QString id() const;
    const QString& storageKey() const { return m_storageKey; }
    const CursorUsageSummary& usageSummary() const { return m_usageSummary; }
    const core::UsageHistory& sessionHistory() const { return m_sessionHistory; }
    const history::DailyUsageHistory& dailyUsageHistory() const { return m_dailyUsageHistory; }
    bool isLoading() const { return m_isLoading; }
    const std::optional<QString>& errorMessage() const { return m_errorMessage; }
    const std::optional<base::Instant>& nextRefreshAt() const { return m_nextRefreshAt; }
    // The stored flag, without the refused-cookie wait needsSetup() adds.
    bool needsSetupFlag() const { return m_needsSetup; }
    bool needsSignIn() const override { return m_needsSignIn; }
    const std::optional<CursorSessionSource::Source>& sessionSource() const
    {
        return m_sessionSource;
    }
    const std::optional<QString>& sessionUserID() const { return m_sessionUserID; }
    bool hasLookedUpSession() const { return m_hasLookedUpSession; }
    qint64 rateUpdateTrigger() const { return m_rateUpdateTrigger; }
    const CursorUsageData& usageData() const { return m_usageData; }
    CursorDisplayMode displayMode() const { return m_display.mode(); }
    bool showTokenDetails() const { return m_display.details(); }
    bool isStarted() const { return m_started; }
    int consecutiveFailures() const { return m_consecutiveFailures; }
    const core::CredentialWait& refusedCookieWait() const { return m_refusedCookieWait; }
    bool hasCachedCookie() const { return m_cachedCookie.has_value(); }
    // Called when the main account's Cursor user changes (the application core syncs its
    // added accounts then).
    std::function<void()> onSessionUserChanged;

    // ---- Settings: every call stores the value, also when unchanged -----------------------
    void setDisplayMode(CursorDisplayMode mode) { m_display.setMode(mode); }
    void setShowTokenDetails(bool on) { m_display.setDetails(on); }

    // ---- Sign-in --------------------------------------------------------------------------
    // Our own browser sign-in for this account (the main one always opens the browser); then a
    // refresh. nullopt when signed in or cancelled, else the sentence to show.
    QCoro::Task<std::optional<QString>> signIn(bool copyLink);
    // Ends our own sign-in of the main account and reads again from Cursor's stores.
    QCoro::Task<> signOutOwnSession();
    // Reads the usage and last-refresh cache files; a missing or bad file changes nothing.
    void loadCaches();
    // One refresh run; a call while one runs makes it repeat once more.
    QCoro::Task<> performRefresh() { return m_schedule.run(); }

    // ---- Notices (CursorUsageNotices.cpp) -------------------------------------------------
    // "Cursor", "Cursor · Work", or an added account's title.
    QString notificationTitle() const;
    void checkThresholdNotifications();
    void checkUnderUseNotification();
    // The body of the notice for `level` of `summary`.
    static QString thresholdBody(const CursorUsageSummary& summary, int level);

    base::Instant now() const;
    base::Clock& clock() const { return *m_clock; }
    base::Preferences& preferences() const { return *m_preferences; }
    const CursorHosts& hosts() const { return m_environment.hosts; }

Q_SIGNALS:
    void usageChanged();
    void historiesChanged();
    void isLoadingChanged();
    void errorMessageChanged();
    void lastUpdatedChanged();
    void nextRefreshAtChanged();
    void sessionChanged();
    void rateUpdateTriggerChanged();
    void usageDataChanged();
    void settingsChanged();
    void accountChanged();
    // After any of the above.
    void changed();

private:
    template <typename T>
    void assign(T& field, T value, void (CursorUsageViewModel::*signal)())
    {
        core::assignObserved(*this, field, std::move(value), signal);
    }

    QCoro::Task<> refreshPass();
    QCoro::Task<std::optional<QString>> resolveSessionCookie();
    QCoro::Task<std::optional<QString>> addedAccountCookie();
    QCoro::Task<> fetchWebUsage();
    QCoro::Task<> recoverFromRefusal(QString refused);
    QCoro::Task<> loadLocalUsage();
    void applyReading(const CursorUsageSummary& summary);
    void keepReading(const CursorUsageSummary& summary);
    void refuseCookie(const QString& cookie);
    // The failure's sentence, or the offline one when no network was reached.
    void showFailure(const CursorAPIError& error);
    void forgetSessionUser();
    void setSessionUser(const QString& userID);
    void settingsSynced(const QSet<QString>& keys);
    bool isMain() const { return !m_account.has_value(); }

    Environment m_environment;
    base::Clock* m_clock;
    base::Preferences* m_preferences;
    const QString m_storageKey;
    CursorAPIService m_apiService;
    std::shared_ptr<CursorAuthReader> m_localReader; // main account only
    std::shared_ptr<CursorOwnSession> m_session;
    insights::UnderUseNotifier m_underUseNotifier;
    std::unique_ptr<core::MenuBarColumnState> m_columnState;

    // Observed.
    std::optional<accounts::AppAccount> m_account;
    CursorUsageSummary m_usageSummary;
    core::UsageHistory m_sessionHistory;
    history::DailyUsageHistory m_dailyUsageHistory;
    bool m_isLoading = false;
    std::optional<QString> m_errorMessage;
    std::optional<base::Instant> m_lastUpdated;
    std::optional<base::Instant> m_nextRefreshAt;
    bool m_needsSetup = false;
    bool m_needsSignIn = false;
    std::optional<CursorSessionSource::Source> m_sessionSource;
    std::optional<QString> m_sessionUserID;
    bool m_hasLookedUpSession = false;
    qint64 m_rateUpdateTrigger = 0;
    CursorUsageData m_usageData;
    core::DisplaySettings<CursorDisplayMode, decltype(&cursorDisplayModeFromRaw)> m_display;

    // Plain.
    bool m_started = false;
    int m_consecutiveFailures = 0;
    std::optional<QString> m_cachedCookie; // secret: never logged
    std::optional<QString> m_refusedCookie;
    core::CredentialWait m_refusedCookieWait;
    // Declared last so it goes first: no timed run starts while the rest is torn down.
    core::RefreshSchedule m_schedule;
};

// The plan card's title: "Monthly Spending" with a spending limit, else "Weekly Usage" for a
// cycle of at most eight days, else "Included Usage".
QString planCardTitle(const CursorUsageViewModel& model);

} // namespace quillmere::providers::cursor
