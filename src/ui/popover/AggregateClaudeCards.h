#pragma once

#include "base/Instant.h"
#include "core/UsageHistory.h"
#include "core/UsagePace.h"
#include "forecast/UsageVsUsual.h"
#include "history/DailyUsageEntry.h"
#include "insights/SessionUsage.h"
#include "providers/claude/limits/ClaudeLimitResetStatus.h"
#include "providers/claude/limits/ClaudeWeeklyBreakdown.h"
#include "providers/claude/pool/ClaudePool.h"
#include "ui/kit/UsageCard.h"
#include "ui/popover/TokenDetail.h"
#include "widgets/contract/WidgetTokenTable.h"
#include "widgets/contract/WidgetTopSessions.h"

#include <QHash>
#include <QList>
#include <QMap>
#include <QSet>
#include <QString>

#include <optional>

namespace quillmere::providers::claude {
struct ClaudePoolAccount;
struct ParseResult;
} // namespace quillmere::providers::claude

// The cards of the combined view over every Claude account, computed as plain values from the
// pool accounts: which cards show, in which order, and what each shows. Pure functions; time
// enters only as `now`. Main thread (they read no shared state, but their inputs live there).
namespace quillmere::ui::AggregateClaude {

// The stored choices the pooled cards read.
struct Settings {
    bool showsDecimals = true;    // "QM.claude.popoverDecimals"
    bool showForecast = true;     // "QM.showForecast"
    bool showRemaining = false;   // "QM.showRemainingPercentage"
    bool showTokenDetails = true; // the main Claude view model's token-details switch
    QSet<QString> excludedModels; // Claude models the user left out
};

// One card of the combined view. `id` is stored in the user's card layout: it never changes.
struct Card {
    QString id;
    QString title;
    QString icon; // symbol name
    std::optional<QString> ownSwitchKey;
    std::optional<bool> detailsSwitch; // a fixed value, read when the list is built
    std::optional<QString> mergeCardID;

    bool operator==(const Card&) const = default;
};

// A limit card: the bar and the forecast pace of a pooled window.
struct LimitCard {
    kit::UsageCardContent bar; // its pace only while the forecast is shown

    bool operator==(const LimitCard&) const = default;
};

// The figures of the token card.
using TokenDetail = popover::TokenDetail;

// What the top-sessions card ranks: this computer's sessions, or lists already ranked.
struct TopSessions {
    QList<insights::SessionUsage> sessions;
    QList<insights::SessionUsage> allTimeSessions;
    std::optional<widgets::WidgetTopSessions> published;

    bool operator==(const TopSessions&) const = default;
};

// The rate chart of the pool.
struct Pace {
    core::UsageHistory history;
    std::optional<QString> windowLabel; // "Weekly" when the chart follows the weekly window

    bool operator==(const Pace&) const = default;
};

// The whole page: the cards in order and each card's content.
struct Page {
    QList<Card> cards;
    QHash<QString, LimitCard> limitCards; // by card id
    QList<providers::claude::ClaudeLimitResetGroup> resetGroups;
    QList<providers::claude::ClaudeWeeklyBreakdown::Row> breakdown;
    std::optional<Pace> pace;
    std::optional<quillmere::forecast::UsageVsUsual> usual;
    QList<history::DailyUsageEntry> daily;
    std::optional<TokenDetail> tokens;
    std::optional<TopSessions> topSessions;
};

// The accounts whose plan capacity is known with a weekly weight above 0, in order.
QList<providers::claude::ClaudePoolAccount>
sizedAccounts(const QList<providers::claude::ClaudePoolAccount>& accounts);

Page page(const QList<providers::claude::ClaudePoolAccount>& accounts,
          const std::optional<providers::claude::ParseResult>& tokenData, const Settings& settings,
          base::Instant now);

// Limit cards and the cards beside them.

// `window` is 18000 for the session row, 604800 for the weekly rows; `icon` is the card's.
LimitCard limitCard(const providers::claude::ClaudePool::Row& row, const QString& icon,
                    bool hasStaleMembers, base::Instant now, double window,
                    const Settings& settings);
// Every account's saved resets; titles carry the account's name when several accounts have any.
QList<providers::claude::ClaudeLimitResetGroup>
resetGroups(const QList<providers::claude::ClaudePoolAccount>& accounts);
QList<providers::claude::ClaudeWeeklyBreakdown::Row>
breakdownRows(const QList<providers::claude::ClaudePoolAccount>& sized);

// Pace, usual week and daily usage, over the sized accounts.

// nullopt when the pool has stale members, the accounts' rate kinds disagree, an account has no
// rate points or no weight for the kind, or the pooled curve shows no visible deviation over a
// recent span.
std::optional<Pace> pooledPace(const QList<providers::claude::ClaudePoolAccount>& sized,
                               bool weekly, bool hasStaleMembers, base::Instant now);
std::optional<quillmere::forecast::UsageVsUsual>
pooledUsual(const QList<providers::claude::ClaudePoolAccount>& sized, base::Instant now);
QList<quillmere::forecast::PastWeek>
pooledPastWeeks(const QList<quillmere::forecast::PastWeek>& weeks, const QList<double>& percents);
QList<history::DailyUsageEntry> dailyEntries(const QMap<QString, double>& peakByDay);

// Tokens and top sessions.

TokenDetail tokenDetailCard(const providers::claude::ParseResult& result,
                            const QSet<QString>& excludedModels);
std::optional<widgets::WidgetTopSessions>
topSessions(const QList<insights::SessionUsage>& sessions,
            const QList<insights::SessionUsage>& allTimeSessions, base::Instant now);
QList<widgets::WidgetSessionRow> widgetSessionRows(const QList<insights::SessionUsage>& sessions);
// The token and top-sessions cards' content; both absent when there is nothing to show.
void addTokens(Page& page, const QList<providers::claude::ClaudePoolAccount>& accounts,
               const std::optional<providers::claude::ParseResult>& tokenData,
               const Settings& settings, base::Instant now);

} // namespace quillmere::ui::AggregateClaude
