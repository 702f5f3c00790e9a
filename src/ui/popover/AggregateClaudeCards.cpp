// The card list of the combined Claude view, its limit cards, saved resets and product shares.
#include "ui/popover/AggregateClaudeCards.h"

#include "base/NumberTexts.h"
#include "history/DailyUsageHistory.h"
#include "providers/claude/ParseResult.h"
#include "providers/claude/limits/UsageWindow.h"
#include "providers/claude/pool/ClaudePoolAccount.h"
#include "ui/kit/CardStyle.h"

#include <QDateTime>

#include <algorithm>
#include <cmath>

namespace quillmere::ui::AggregateClaude {

using providers::claude::ClaudeLimitResetGroup;
using providers::claude::ClaudePoolAccount;
using providers::claude::UsageWindow;
namespace ClaudePool = providers::claude::ClaudePool;

namespace {

// Colours the rate delta of a session row that is ahead of pace; a weekly row ahead of pace takes
// kit::paceColor(false) instead.
const QColor kRed(0xFF, 0x3B, 0x30);

// Gives nullopt when the pool has no capacity for the account's plan and tier. Nothing is cached,
// so the filter in sizedAccounts and the later weight lookups ask the same question of the same
// two fields.
std::optional<ClaudePool::Size> sizeOf(const ClaudePoolAccount& account)
{
    return ClaudePool::size(account.member.plan, account.member.tier);
}

// One limit row's card, appended when the pool has that row.
void addLimitCard(Page& page, const QList<ClaudePool::Row>& rows, const QString& rowID,
                  const Card& card, double window, bool stale, const Settings& settings,
                  base::Instant now)
{
    const std::optional<ClaudePool::Row> row = ClaudePool::row(rowID, rows);
    // Only the session row is dropped for having no limit. page() reads the same flag later to let
    // the pace chart follow the weekly window.
    if (!row || (rowID == u"session" && row->noLimit)) {
        return;
    }
    page.cards.append(card);
    // Filed under the card's own id, because the view recognises a limit card by finding its id in
    // limitCards. An entry in page.cards without this one would get no limit content.
    page.limitCards.insert(card.id, limitCard(*row, card.icon, stale, now, window, settings));
}

// Leaves the switch keys and the merge id unset; callers that need one fill it in on the returned
// copy before appending it.
Card makeCard(const char* id, const char* title, const char* icon)
{
    Card card;
    card.id = QString::fromLatin1(id);
    card.title = QString::fromLatin1(title);
    card.icon = QString::fromLatin1(icon);
    return card;
}

} // namespace

QList<ClaudePoolAccount> sizedAccounts(const QList<ClaudePoolAccount>& accounts)
{
    QList<ClaudePoolAccount> sized;
    for (const ClaudePoolAccount& account : accounts) {
        const std::optional<ClaudePool::Size> size = sizeOf(account);
        // A known size with a weekly weight of 0 is left out too. page() dereferences sizeOf() for
        // the accounts returned here, so loosening this test would break that loop.
        if (size && size->week > 0) {
            sized.append(account);
        }
    }
    return sized;
}

// Turns one pooled row into plain card content. Percent, reset text and elapsed share are filled
// even when members are stale; the rate delta, the time-to-limit line and the forecast pace are
// left out then.
LimitCard limitCard(const ClaudePool::Row& row, const QString& icon, bool hasStaleMembers,
                    base::Instant now, double window, const Settings& settings)
{
    const bool weekly = window > ClaudePool::kSessionSeconds;
    std::optional<UsageWindow> projected;
    if (row.pace.elapsed) {
        // Turns the elapsed share back into seconds left: 40 percent of an 18000 second session
        // gives 0.6 * 18000 = 10800, so the projected window resets three hours from now.
        const double remaining = (1.0 - *row.pace.elapsed / 100.0) * window;
        // The floor keeps the projected reset at least a minute ahead. With 100 percent elapsed
        // the remaining time is 0, and the window would otherwise end exactly at now.
        projected.emplace(row.used, std::nullopt, (now + std::max(remaining, 60.0)).toIso8601());
    }
    LimitCard card;
    kit::UsageCardContent& bar = card.bar;
    bar.title = row.title;
    bar.icon = icon;
    // Only the bar's own percent is clamped. precisePercent below starts from row.used again, so a
    // used value of 104.26 gives 100 here and 104.3 there.
    bar.usedPercent = std::clamp(row.used, 0.0, 100.0);
    if (settings.showsDecimals) {
        // One decimal, halves away from zero.
        bar.precisePercent = std::round(row.used * 10.0) / 10.0;
    }
    if (row.nextReset) {
        // This window exists only for its countdown text; its used value of 0 reaches nothing on
        // the card.
        bar.resetText =
            UsageWindow(0.0, std::nullopt, row.nextReset->toIso8601()).resetCountdownText(now);
    } else {
        bar.resetText = QStringLiteral("Unknown");
    }
    if (!hasStaleMembers && row.pace.delta) {
        bar.rateDeltaText = widgets::formatTrendPercent(settings.showsDecimals, *row.pace.delta);
    }
    const bool ahead = row.pace.delta && *row.pace.delta > 0;
    // A missing delta and a delta of 0 both count as not ahead. The test ignores staleness, so the
    // colour is set even when the delta text is left out.
    bar.rateIndicatorColor = !ahead ? kit::paceColor(true) : weekly ? kit::paceColor(false) : kRed;
    if (!hasStaleMembers) {
        // Over and Hit take the pool's own status text. The other tones need the projected window,
        // so a row without an elapsed share shows no time-to-limit line.
        if (row.pace.tone == ClaudePool::Tone::Over || row.pace.tone == ClaudePool::Tone::Hit) {
            bar.burnRateETA = row.pace.status;
        } else if (projected) {
            bar.burnRateETA = projected->onTrackText(
                weekly ? ClaudePool::kWeekSeconds : ClaudePool::kSessionSeconds, now);
        }
        if (settings.showForecast && projected) {
            // The weekly and session forecasts are separate calculations, picked by the window
            // length passed in and not by the row's id.
            bar.pace = weekly ? projected->weeklyPace(now) : projected->sessionPace(now);
        }
    }
    bar.elapsedPercent = row.pace.elapsed;
    // No danger level: the card colours the bar by its percent and the time-to-limit line by
    // what it says, so a pool heading for its limit never reads "On track".
    bar.isIdle = row.pace.tone == ClaudePool::Tone::Idle;
    bar.accentColor = kit::paceColor(true);
    return card;
}

// Works in two passes, since the titles depend on how many accounts hold resets and that is known
// only after all accounts were looked at.
QList<ClaudeLimitResetGroup> resetGroups(const QList<ClaudePoolAccount>& accounts)
{
    QList<const ClaudePoolAccount*> holders;
    for (const ClaudePoolAccount& account : accounts) {
        if (!account.resetGroups.isEmpty()) {
            holders.append(&account);
        }
    }
    QList<ClaudeLimitResetGroup> groups;
    for (const ClaudePoolAccount* account : holders) {
        for (const ClaudeLimitResetGroup& group : account->resetGroups) {
            ClaudeLimitResetGroup pooled = group;
            // The account name keeps groups apart that carry the same id in two accounts: group
            // "a" of the member "Work" becomes "Work-a".
            pooled.id = account->member.name + QLatin1Char('-') + group.id;
            // Counts the accounts that have resets, not all accounts. With three accounts of which
            // one holds resets, the titles stay as they are.
            if (holders.size() > 1) {
                pooled.title = account->member.name + QStringLiteral(" \u00B7 ") + group.title;
            }
            groups.append(pooled);
        }
    }
    return groups;
}

// Weights each account's product rows by its weekly capacity and its weekly use, then converts the
// pooled shares to the row type the breakdown card takes.
QList<providers::claude::ClaudeWeeklyBreakdown::Row>
breakdownRows(const QList<ClaudePoolAccount>& sized)
{
    QList<ClaudePool::BreakdownMember> members;
    for (const ClaudePoolAccount& account : sized) {
        ClaudePool::BreakdownMember member;
        const std::optional<ClaudePool::Size> size = sizeOf(account);
        member.weight = size ? size->week : 0.0;
        // An account without a weekly window, or with one that has no used value, enters with 0
        // use instead of being skipped.
        member.used = account.member.week ? account.member.week->used.value_or(0.0) : 0.0;
        member.rows = account.breakdown;
        members.append(member);
    }
    const QList<ClaudePool::ShareRow> pooled = ClaudePool::breakdownRows(members);
    // Decides for the list as a whole. Shares of 0.4 and 0.3 give no card, while 0.5 and 0.1 keep
    // both rows, the small one included.
    const bool visible =
        std::any_of(pooled.begin(), pooled.end(),
                    [](const ClaudePool::ShareRow& row) { return row.share >= 0.5; });
    QList<providers::claude::ClaudeWeeklyBreakdown::Row> rows;
    if (!visible) {
        return rows;
    }
    for (const ClaudePool::ShareRow& share : pooled) {
        providers::claude::ClaudeWeeklyBreakdown::Row row;
        row.display_name = share.name;
        row.percent = share.share;
        row.percent_of_limit = share.limitShare;
        rows.append(row);
    }
    return rows;
}

// The order of the appends below is the order of the cards, and each step also stores the content
// its card needs. Moving a block therefore moves the card.
Page page(const QList<ClaudePoolAccount>& accounts,
          const std::optional<providers::claude::ParseResult>& tokenData, const Settings& settings,
          base::Instant now)
{
    Page page;
    QList<ClaudePool::Member> members;
    for (const ClaudePoolAccount& account : accounts) {
        members.append(account.member);
    }
    const ClaudePool::Rows pooled = ClaudePool::rows(members, now);
    // One stale member is enough to set this for the whole pool, and it then applies to every
    // limit card.
    const bool stale = !pooled.stale.isEmpty();
    const QList<ClaudePoolAccount> sized = sizedAccounts(accounts);

    addLimitCard(page, pooled.rows, QStringLiteral("session"),
                 makeCard("fiveHourSession", "5-Hour Session", "clock"),
                 ClaudePool::kSessionSeconds, stale, settings, now);
    addLimitCard(page, pooled.rows, QStringLiteral("week"),
                 makeCard("weeklyLimit", "Weekly Limit", "calendar"), ClaudePool::kWeekSeconds,
                 stale, settings, now);
    Card sonnet = makeCard("weeklySonnet", "Weekly Sonnet", "text.alignleft");
    sonnet.ownSwitchKey = QStringLiteral("QM.claude.showSonnetWeekly");
    addLimitCard(page, pooled.rows, QStringLiteral("sonnet"), sonnet, ClaudePool::kWeekSeconds,
                 stale, settings, now);
    addLimitCard(page, pooled.rows, QStringLiteral("fable"),
                 makeCard("weeklyFable", "Weekly Fable", "book.closed"), ClaudePool::kWeekSeconds,
                 stale, settings, now);

    // Takes all accounts, not the sized ones, so saved resets still show for an account whose plan
    // capacity is unknown.
    page.resetGroups = resetGroups(accounts);
    if (!page.resetGroups.isEmpty()) {
        Card card = makeCard("limitReset", "Limit Reset", "arrow.counterclockwise.circle");
        card.ownSwitchKey = QStringLiteral("QM.claude.showLimitResets");
        page.cards.append(card);
    }
    page.breakdown = breakdownRows(sized);
    if (!page.breakdown.isEmpty()) {
        page.cards.append(makeCard("weeklyBreakdown", "Usage by Product", "square.stack.3d.up"));
    }

    const std::optional<ClaudePool::Row> session =
        ClaudePool::row(QStringLiteral("session"), pooled.rows);
    // A session without a limit gets no limit card, so the pace follows the weekly window. With no
    // session row at all this stays false.
    const bool weeklyRate = session && session->noLimit;
    page.pace = pooledPace(sized, weeklyRate, stale, now);
    if (page.pace) {
        page.cards.append(makeCard("usageRate", "Pace", "waveform.path.ecg"));
    }
    // pooledUsual has no parameter for stale members, unlike pooledPace, so the check has to
    // happen here.
    if (!stale) {
        page.usual = pooledUsual(sized, now);
    }
    if (page.usual) {
        Card card = makeCard("weekVsUsual", "Week vs Usual", "arrow.left.arrow.right");
        // The merge names the pace card, so page.pace must be settled before this point; without a
        // pace the usual card stands alone.
        if (page.pace) {
            card.mergeCardID = QStringLiteral("usageRate");
        }
        page.cards.append(card);
    }
    QList<ClaudePool::WeightedDays> days;
    for (const ClaudePoolAccount& account : sized) {
        // The dereference relies on sized holding only accounts that have a size.
        days.append({sizeOf(account)->week, account.days});
    }
    const QList<history::DailyUsageEntry> daily = dailyEntries(ClaudePool::weightedDays(days));
    // page.daily is filled together with its card and stays empty when the pooled days hold no
    // usage.
    if (history::DailyUsageHistory::hasUsage(daily,
                                             history::DailyUsageMeasurement::QuotaContribution)) {
        page.daily = daily;
        page.cards.append(makeCard("dailyUsage", "Daily Usage", "chart.bar.fill"));
    }

    // Appends up to two cards of its own, which puts them between the daily chart and the Opus
    // limit.
    addTokens(page, accounts, tokenData, settings, now);

    addLimitCard(page, pooled.rows, QStringLiteral("opus"),
                 makeCard("weeklyOpus", "Weekly Opus", "sparkles"), ClaudePool::kWeekSeconds, stale,
                 settings, now);
    return page;
}

} // namespace quillmere::ui::AggregateClaude
