// The combined Claude view's token and top-sessions cards.
#include "base/Calendar.h"
#include "providers/claude/ParseResult.h"
#include "providers/claude/pool/ClaudePoolAccount.h"
#include "providers/common/CacheHitRate.h"
#include "ui/popover/AggregateClaudeCards.h"
#include "widgets/publisher/companion/CompanionCards.h"

namespace quillmere::ui::AggregateClaude {

using insights::SessionUsage;
using providers::claude::ClaudePoolAccount;
using providers::claude::ParseResult;

namespace {

// Handed to the pool when lists of several accounts are merged. The branch for local data alone
// passes its sessions on without this number.
constexpr qsizetype kTopSessions = 5;

// Lists that are present but all empty count as nothing. addTokens asks this of the accounts'
// lists before merging and of the merged result after.
bool hasAnyList(const widgets::WidgetTopSessions& lists)
{
    return !lists.today.isEmpty() || !lists.todayWhole.isEmpty() || !lists.week.isEmpty() ||
           !lists.weekWhole.isEmpty() || !lists.all.isEmpty();
}

} // namespace

// Filters the models first, so that the token table and the cache hit rates are computed from the
// same reduced result.
TokenDetail tokenDetailCard(const ParseResult& parsed, const QSet<QString>& excludedModels)
{
    const ParseResult result = parsed.excludingModels(excludedModels);
    const widgets::WidgetTokenTable table =
        widgets::publisher::CompanionCards::claudeTokenTable(result);
    TokenDetail detail;
    detail.today = table.today;
    detail.month = table.month;
    detail.last7 = table.last7;
    detail.last30 = table.last30;
    detail.model = table.model;
    detail.modelBreakdown = table.modelBreakdown;
    using providers::CacheHitRate::tokensByModel;
    // The hit rates need the per-model figures of a parse result. The merged path in addTokens has
    // only finished tables and fills no rates.
    detail.cacheHits = providers::CacheHitRate::summary(tokensByModel(result.todayByModel),
                                                        tokensByModel(result.last7ByModel),
                                                        tokensByModel(result.last30ByModel));
    return detail;
}

// Ranks this computer's sessions into the published form, so that they can be merged with lists
// other accounts already ranked. One non-empty input is enough.
std::optional<widgets::WidgetTopSessions> topSessions(const QList<SessionUsage>& sessions,
                                                      const QList<SessionUsage>& allTimeSessions,
                                                      base::Instant now)
{
    if (sessions.isEmpty() && allTimeSessions.isEmpty()) {
        return std::nullopt;
    }
    return widgets::publisher::CompanionCards::rankTopSessions(sessions, allTimeSessions, now,
                                                               base::Calendar());
}

QList<widgets::WidgetSessionRow> widgetSessionRows(const QList<SessionUsage>& sessions)
{
    return widgets::publisher::CompanionCards::sessionRows(sessions);
}

// Takes one of two paths. When no account brings tables or sessions, the local parse result feeds
// the cards directly; otherwise it is reduced to the same published forms as the accounts' data
// and merged with them.
void addTokens(Page& page, const QList<ClaudePoolAccount>& accounts,
               const std::optional<ParseResult>& tokenData, const Settings& settings,
               base::Instant now)
{
    QList<widgets::WidgetTokenTable> tables;
    QList<widgets::WidgetTopSessions> memberSessions;
    for (const ClaudePoolAccount& account : accounts) {
        if (account.tokens) {
            tables.append(*account.tokens);
        }
        // Empty lists are dropped here because memberSessions being empty helps to choose the path
        // below.
        if (account.sessions && hasAnyList(*account.sessions)) {
            memberSessions.append(*account.sessions);
        }
    }
    std::optional<ParseResult> local;
    if (tokenData) {
        // Excluded models are removed once, before the paths split. Tables and lists supplied by
        // the accounts are used as they come.
        local = tokenData->excludingModels(settings.excludedModels);
    }
    Card tokenCard;
    tokenCard.id = QStringLiteral("tokenUsage");
    tokenCard.title = QStringLiteral("Token Usage");
    tokenCard.icon = QStringLiteral("number");
    // Copied as a plain value, so a change of the setting shows only after the page is built
    // again.
    tokenCard.detailsSwitch = settings.showTokenDetails;
    Card sessionsCard;
    sessionsCard.id = QStringLiteral("topSessions");
    sessionsCard.title = QStringLiteral("Top Sessions");
    sessionsCard.icon = QStringLiteral("list.number");
    sessionsCard.detailsSwitch = settings.showTokenDetails;

    if (tables.isEmpty() && memberSessions.isEmpty()) {
        // Returning before anything is set leaves both contents absent and adds no card.
        if (!local) {
            return;
        }
        // The exclusion set is empty because local was already filtered above.
        page.tokens = tokenDetailCard(*local, {});
        page.cards.append(tokenCard);
        if (!local->sessions.isEmpty() || !local->allTimeSessions.isEmpty()) {
            // Hands over the sessions unranked and leaves published unset, the reverse of what the
            // merged path does.
            page.topSessions = TopSessions{local->sessions, local->allTimeSessions, std::nullopt};
            page.cards.append(sessionsCard);
        }
        return;
    }

    if (local) {
        // Puts this computer's table ahead of the accounts' tables; the sessions below follow the
        // same order.
        tables.prepend(widgets::publisher::CompanionCards::claudeTokenTable(*local));
    }
    // The token card is added only when the merge yields a table, so the page can end up with
    // sessions and no tokens.
    if (const std::optional<widgets::WidgetTokenTable> merged =
            providers::claude::ClaudePool::tokenTable(tables)) {
        TokenDetail detail;
        detail.today = merged->today;
        detail.month = merged->month;
        detail.last7 = merged->last7;
        detail.last30 = merged->last30;
        detail.model = merged->model;
        detail.modelBreakdown = merged->modelBreakdown;
        page.tokens = detail;
        page.cards.append(tokenCard);
    }
    if (local) {
        if (const std::optional<widgets::WidgetTopSessions> own =
                topSessions(local->sessions, local->allTimeSessions, now)) {
            // Skipped when this computer has no sessions, since topSessions then returns nullopt.
            memberSessions.prepend(*own);
        }
    }
    const std::optional<widgets::WidgetTopSessions> pooled =
        providers::claude::ClaudePool::sessionRows(memberSessions, kTopSessions);
    if (pooled && hasAnyList(*pooled)) {
        // The raw lists stay empty: in this path the ranked lists in published are the only
        // content.
        page.topSessions = TopSessions{{}, {}, pooled};
        page.cards.append(sessionsCard);
    }
}

} // namespace quillmere::ui::AggregateClaude
