/*
 * Serves hand-set Codex readings to the views under test and logs the operations those views
 * start. One object plays both interfaces: displayable() hands back the account itself, so the two
 * sets of getters read the same public fields. A test writes the fields and then calls changed(),
 * which runs the callbacks stored by observeChanges(); writing a field alone tells nobody. The
 * operations only record that they were called and finish at once, leaving the readings as they
 * were, so a test that wants a result to show sets it by hand.
 */
#pragma once

#include "core/MenuBarDangerLevel.h"
#include "forecast/SessionCurveHistory.h"
#include "forecast/WeeklyCurveHistory.h"
#include "forecast/WeeklyEndsHistory.h"
#include "history/DailyUsageHistory.h"
#include "providers/codex/CodexRateLimits.h"
#include "providers/codex/CodexSessionData.h"
#include "providers/codex/CodexUsageDisplayable.h"
#include "ui/kit/CardStyle.h"
#include "ui/popover/CodexViewAccount.h"

#include <QObject>
#include <QPointer>

#include <functional>
#include <utility>

namespace quillmere::testing {

// A Codex account with readings set by hand, for the Codex views. Records the operations the
// views start. Keep a TempHome alive around it: its histories look for their files there.
class FakeCodexAccount final : public ui::popover::CodexViewAccount,
                               public providers::codex::CodexUsageDisplayable {
public:
    // The same instant goes to now() and to the two curve histories. Writing `at` later moves
    // now() alone, as nothing here passes the new time on to `curve` or `sessionCurve`. The
    // initialisers follow the order of the fields below, which is the order C++ runs them in.
    explicit FakeCodexAccount(base::Instant now)
        : at(now)
        , curve(QStringLiteral("codex-fake"), now)
        , ends(QStringLiteral("codex-fake"))
        , sessionCurve(QStringLiteral("codex-fake"), now)
    {
    }

    // Tells the observers that readings changed.
    void changed()
    {
        for (const auto& [context, onChange] : m_observers) {
            // The pointer turns null when its context object is destroyed, so a callback that
            // captured a closed view is skipped. The entry itself stays in the list. An observer
            // registered with a null context is never called.
            if (context) {
                onChange();
            }
        }
    }

    // CodexUsageDisplayable.
    const providers::codex::CodexRateLimits& rateLimits() const override { return limits; }
    std::optional<QString> accountPlan() const override { return plan; }
    const history::DailyUsageHistory& dailyUsageHistory() const override { return daily; }
    const forecast::WeeklyCurveHistory& weeklyCurveHistory() const override { return curve; }
    const forecast::WeeklyEndsHistory& weeklyEndsHistory() const override { return ends; }
    const forecast::SessionCurveHistory& sessionCurveHistory() const override
    {
        return sessionCurve;
    }
    base::Instant now() const override { return at; }

    // CodexViewAccount.
    const providers::codex::CodexUsageDisplayable& displayable() const override { return *this; }
    const providers::codex::CodexSessionData& sessionData() const override { return session; }
    std::optional<providers::codex::CodexSpendLimit> activeSpendLimit() const override
    {
        return spend;
    }
    std::optional<QString> errorMessage() const override { return error; }
    std::optional<base::Instant> lastUpdated() const override { return updated; }
    std::optional<base::Instant> cachedReadingAt() const override { return cachedReading; }
    std::optional<base::Instant> nextRefreshAt() const override { return nextRefresh; }
    std::optional<base::Instant> lastActivityAt() const override { return activity; }
    bool needsSetup() const override { return setupNeeded; }
    bool requiresReconnect() const override { return reconnect; }
    bool rpcConnected() const override { return rpc; }
    bool webServiceConnected() const override { return web; }
    bool hasCLICredentials() const override { return cliCredentials; }
    bool hasStoredCredentials() const override { return storedCredentials; }
    bool isLoggingIn() const override { return loggingIn; }
    bool isPrimary() const override { return primary; }
    bool showRateIndicator() const override { return rateIndicator; }
    bool showTokenDetails() const override { return tokenDetails; }
    bool showBankedResets() const override { return bankedResets; }
    // Changes the field that showBankedResets() reads but tells no observer; a test that expects a
    // redraw calls changed() after it.
    void setShowBankedResets(bool on) override { bankedResets = on; }
    bool isIdle() const override { return idle; }
    bool isUnderRate() const override { return underRate; }
    QString sessionRateText() const override { return sessionRate; }
    QString weeklyRateText() const override { return weeklyRate; }
    // Derived from weeklyUnderRate alone, not from the weeklyRate text or underRate. To show an
    // over-rate week in keeping, set both the flag and the text.
    QColor weeklyRateColor() const override { return ui::kit::paceColor(weeklyUnderRate); }
    core::MenuBarDangerLevel displayDangerLevel() const override { return level; }
    core::MenuBarDangerLevel spendDangerLevel() const override { return spendLevel; }
    std::optional<core::UsageHistory> sessionHistory() const override { return rates; }
    const providers::codex::CodexBankedResetInventory& bankedResetInventory() const override
    {
        return inventory;
    }
    std::optional<QList<providers::codex::CodexBankedResetHistoryEvent>>
    bankedResetHistory() const override
    {
        return bankedHistory;
    }
    QList<providers::codex::CodexGlobalResetAnnouncement> globalResetAnnouncements() const override
    {
        return announcements;
    }
    bool isLoadingBankedResets() const override { return loadingBanked; }
    bool isLoadingGlobalResetAnnouncements() const override { return loadingGlobal; }
    bool isUsingBankedReset() const override { return usingReset; }
    std::optional<QString> bankedResetMessage() const override { return bankedMessage; }
    std::optional<QString> globalResetMessage() const override { return globalMessage; }
    QCoro::Task<> signInWithChatGPT() override
    {
        // A QCoro::Task starts running when it is called, so the count has gone up before the
        // caller gets the task back, awaited or not. loggingIn is left alone: a test for the login
        // state sets it itself.
        ++signIns;
        co_return;
    }
    QCoro::Task<> importCLICredentials() override
    {
        ++imports;
        co_return;
    }
    QCoro::Task<> loadBankedResets(bool force) override
    {
        // One entry for each call, in call order: a plain load and then a forced one leave {false,
        // true}. The size of the list is thus the number of loads.
        bankedLoads.append(force);
        co_return;
    }
    QCoro::Task<> loadGlobalResetAnnouncements(bool force) override
    {
        globalLoads.append(force);
        co_return;
    }
    QCoro::Task<> useBankedReset(providers::codex::CodexBankedReset reset) override
    {
        // Keeps just the id. The inventory still lists the reset afterwards and usingReset does
        // not change.
        usedResets.append(reset.id);
        co_return;
    }
    void observeChanges(QObject* context, std::function<void()> onChange) override
    {
        // The context is held weakly and not owned. Registering the same context twice adds two
        // entries, and changed() then calls both.
        m_observers.append({QPointer<QObject>(context), std::move(onChange)});
    }

    base::Instant at;
    providers::codex::CodexRateLimits limits;
    std::optional<QString> plan;
    history::DailyUsageHistory daily;
    forecast::WeeklyCurveHistory curve;
    forecast::WeeklyEndsHistory ends;
    forecast::SessionCurveHistory sessionCurve;
    providers::codex::CodexSessionData session;
    std::optional<providers::codex::CodexSpendLimit> spend;
    std::optional<QString> error;
    std::optional<base::Instant> updated;
    std::optional<base::Instant> cachedReading;
    std::optional<base::Instant> nextRefresh;
    std::optional<base::Instant> activity;
    bool setupNeeded = false;
    bool reconnect = false;
    bool rpc = false;
    bool web = false;
    bool cliCredentials = false;
    bool storedCredentials = false;
    bool loggingIn = false;
    bool primary = true;
    bool rateIndicator = true;
    bool tokenDetails = true;
    bool bankedResets = true;
    bool idle = false;
    bool underRate = true;
    bool weeklyUnderRate = true;
    // Fixed texts with a down and an up triangle, ▼4% and ▲2%; they are not worked out from
    // `limits`, so they stay the same whatever usage a test sets.
    QString sessionRate = QStringLiteral("\u25BC4%");
    QString weeklyRate = QStringLiteral("\u25B22%");
    core::MenuBarDangerLevel level = core::MenuBarDangerLevel::Normal;
    core::MenuBarDangerLevel spendLevel = core::MenuBarDangerLevel::Normal;
    std::optional<core::UsageHistory> rates;
    providers::codex::CodexBankedResetInventory inventory;
    std::optional<QList<providers::codex::CodexBankedResetHistoryEvent>> bankedHistory;
    QList<providers::codex::CodexGlobalResetAnnouncement> announcements;
    bool loadingBanked = false;
    bool loadingGlobal = false;
    bool usingReset = false;
    std::optional<QString> bankedMessage;
    std::optional<QString> globalMessage;

    int signIns = 0;
    int imports = 0;
    QList<bool> bankedLoads;
    QList<bool> globalLoads;
    QStringList usedResets;

private:
    QList<std::pair<QPointer<QObject>, std::function<void()>>> m_observers;
};

} // namespace quillmere::testing
