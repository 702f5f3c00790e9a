// Two computers share one sync folder: A publishes two Claude accounts, B's combined Claude tab
// weighs them with what A's mirror says of each: dashboard, sparkline, usual week, daily peaks,
// tokens and top sessions.
#include "base/Calendar.h"
#include "model/OtherComputerFixture.h"
#include "providers/claude/pool/ClaudePoolAccount.h"
#include "ui/popover/AggregateClaudeView.h"
#include "ui/popover/PopoverCardStack.h"
#include "widgets/contract/WidgetPastWeeks.h"
#include "widgets/contract/WidgetWeekVsUsual.h"

#include <gtest/gtest.h>

namespace quillmere::ui::popover {
namespace {

using providers::claude::ClaudePoolAccount;

// What A publishes of one Claude account.
struct MirroredClaude {
    // Left empty for the account published under the plain key "claude"; "home" goes with the key
    // "claude:home" in publishBoth().
    std::optional<QString> slug;
    QString tier;
    double usualPercent = 0.0; // the usual week, flat
    // Oldest first: with {50, 60} the 50 % week ended two weeks ago and the 60 % week one week
    // ago.
    QList<double> pastWeeks;
    QList<double> dailyTotals; // the last days, today last
    // Only one account sets this, so the tests also see what a mirror without tokens or sessions
    // gives.
    bool withTokens = false;
};

// Holds A's two accounts as plain records. A test may edit them and call publishBoth() again,
// since each publish builds the whole payload anew from the records and the clock.
class AggregateClaudeMirrorTest : public app::testing::OtherComputerFixture {
protected:
    AggregateClaudeMirrorTest()
    {
        // Max 5x weighs five times Pro. Before its first day of use the Pro account has no day.
        m_workAccount = {std::nullopt, QStringLiteral("default_claude_max_5x"),
                         20.0,         {50, 60},
                         {0, 12, 30},  true};
        // The zero of today follows a day of use, so it must stay and pull the average down: today
        // is (5 x 30 + 0) / 6 = 25, not 30. Only the leading zero drops out.
        m_homeAccount = {QStringLiteral("home"),
                         QStringLiteral("default_claude_pro"),
                         10.0,
                         {20, 30},
                         {0, 6, 0},
                         false};
    }

    QString dayKey(int daysAgo) const
    {
        return base::Calendar().dayKey(m_clock.now() - daysAgo * 86400.0);
    }

    // Gives equal values on each call, so a test can compare the table that came through the
    // mirror with a fresh one.
    static widgets::WidgetTokenTable tokenTable()
    {
        widgets::WidgetTokenTable table;
        table.today = {1200, 300, 4000, 1.25};
        table.month = {52000, 9000, 150000, 31.5};
        return table;
    }

    static widgets::WidgetTopSessions topSessions(base::Instant now)
    {
        widgets::WidgetSessionRow row;
        row.title = QStringLiteral("Refactor the pool");
        row.start = now - 3600;
        row.end = now - 600;
        row.cost = 4.5;
        row.tokens = 81000;
        widgets::WidgetTopSessions sessions;
        sessions.today = {row};
        sessions.week = {row};
        return sessions;
    }

    // Writes one account into four places of the payload: the tool list, the enabled IDs, the
    // dashboards and the sparklines. The last three use record.id(), which ties them to the tool
    // record, so a new entry here needs the same key.
    void addRecord(widgets::WidgetPayload& payload, const MirroredClaude& account) const
    {
        const base::Instant now = m_clock.now();
        widgets::WidgetToolSnapshot record;
        record.toolID = QStringLiteral("claude");
        record.accountSlug = account.slug;
        // "work" is only a label for the account without a slug; accountSlug itself stays empty.
        record.displayName =
            QStringLiteral("Claude \u00b7 ") + account.slug.value_or(QStringLiteral("work"));
        record.isConnected = true;
        record.windows = QList<widgets::WidgetUsageWindow>{
            {QStringLiteral("session"), QStringLiteral("5h"), 40, now + 7200, 18000},
            {QStringLiteral("weekly"), QStringLiteral("Week"), 30, now + 3 * 86400, 604800}};
        widgets::WidgetDashboard dashboard;
        dashboard.planTier = account.tier;
        for (int index = 0; index < account.dailyTotals.size(); ++index) {
            widgets::WidgetDailyEntry day;
            // Counts back from today: with three totals, index 0 is 3 - 1 - 0 = 2 days ago and
            // index 2 is today.
            day.date = dayKey(static_cast<int>(account.dailyTotals.size()) - 1 - index);
            day.totalUsage = account.dailyTotals[index];
            dashboard.daily.append(day);
        }
        widgets::WidgetCardExtras extras;
        widgets::WidgetWeekVsUsual usualWeek;
        // The window began 84 hours ago, in step with nowHours and with the last point of the
        // curve, 30 % at hour 84.
        usualWeek.windowStart = now - 84 * 3600.0;
        usualWeek.nowHours = 84;
        usualWeek.currentPercent = 30;
        usualWeek.thisWeekHours = {0, 84};
        usualWeek.thisWeekPercents = {0, 30};
        // A week has 168 hours, so 169 values cover hour 0 to hour 168 with both ends.
        usualWeek.usual.assign(169, account.usualPercent);
        usualWeek.weeksAveraged = 2;
        extras.weekVsUsual = usualWeek;
        widgets::WidgetPastWeeks past;
        for (int index = 0; index < account.pastWeeks.size(); ++index) {
            widgets::WidgetPastWeek week;
            // With two weeks, index 0 ended 2 x 604800 s ago and index 1 ended 604800 s ago, so
            // the list runs from old to new.
            week.endedAt = now - (account.pastWeeks.size() - index) * 604800.0;
            week.percent = account.pastWeeks[index];
            past.weeks.append(week);
        }
        extras.pastWeeks = past;
        widgets::WidgetInfoCard resets;
        resets.id = QStringLiteral("limitReset");
        // The count travels as text in the row's value; the pool account has to turn "2" into the
        // number 2.
        resets.rows = {{QStringLiteral("Available"), QStringLiteral("2"), {}, false}};
        extras.infoCards = QList<widgets::WidgetInfoCard>{resets};
        // Without tokens both extras stay unset, which is different from an empty table: the tests
        // expect no value at all for the home account.
        if (account.withTokens) {
            extras.tokens = tokenTable();
            extras.topSessions = topSessions(now);
        }
        // The extras are assigned as a whole, so each of them has to be filled in before this
        // line.
        dashboard.extras = extras;
        payload.tools.append(record);
        payload.enabledToolIDs.append(record.id());
        payload.dashboards.insert(record.id(), dashboard);
        payload.sparklines.insert(record.id(), {{now - 600, 1.0}, {now - 60, 3.0}});
    }

    // The work account goes in first, and the tests rely on finding it at index 0 of the pool. The
    // map gives each record the account ID that B later shows with "remote:" in front, as in
    // "remote:acct-work".
    void publishBoth()
    {
        widgets::WidgetPayload payload;
        payload.updatedAt = m_clock.now();
        addRecord(payload, m_workAccount);
        addRecord(payload, m_homeAccount);
        publishA(payload, {{QStringLiteral("claude"), QStringLiteral("acct-work")},
                           {QStringLiteral("claude:home"), QStringLiteral("acct-home")}});
    }

    // Hands in no remote days, so the accounts come back without any; loading them is left to the
    // view.
    QList<ClaudePoolAccount> pool() { return model().claudePoolAccounts(m_clock.now(), {}); }

    MirroredClaude m_workAccount;
    MirroredClaude m_homeAccount;
};

TEST_F(AggregateClaudeMirrorTest, ARemoteAccountCarriesItsMirrorsFigures)
{
    publishBoth();
    startB();
    const QList<ClaudePoolAccount> accounts = pool();
    ASSERT_EQ(accounts.size(), 2);
    const ClaudePoolAccount& work = accounts[0];
    EXPECT_FALSE(work.member.isStale);
    EXPECT_EQ(work.member.tier, QStringLiteral("default_claude_max_5x"));
    // The sparkline is the pace curve.
    ASSERT_EQ(work.rate.size(), 2);
    EXPECT_EQ(work.rate[1].v, 3.0);
    // The usual week and the past weeks come from the extras.
    ASSERT_TRUE(work.usual && work.usual->week && work.usual->pastWeeks);
    EXPECT_EQ(work.usual->week->currentPercent, 30.0);
    EXPECT_EQ(work.usual->week->usual.size(), 169u);
    ASSERT_EQ(work.usual->pastWeeks->weeks.size(), 2);
    EXPECT_EQ(work.usual->pastWeeks->weeks[1].percent, 60.0);
    // A "limitReset" card without groups gives one group from its first row.
    ASSERT_EQ(work.resetGroups.size(), 1);
    EXPECT_EQ(work.resetGroups[0].title, QStringLiteral("Available"));
    EXPECT_EQ(work.resetGroups[0].count, 2);
    // No token sync here: tokens and sessions come from the mirror.
    EXPECT_EQ(work.tokens, tokenTable());
    ASSERT_TRUE(work.sessions);
    EXPECT_EQ(work.sessions->today.size(), 1);
    // The home record has neither, and nothing of the work account may slip into it.
    EXPECT_FALSE(accounts[1].tokens);
    EXPECT_FALSE(accounts[1].sessions);
    // The days come only from the combined view's load.
    EXPECT_TRUE(work.days.isEmpty());
}

TEST_F(AggregateClaudeMirrorTest, TheCombinedViewLoadsTheRemoteDaysAndShowsWeekVsUsual)
{
    publishBoth();
    startB();
    const app::AppViewModel::RemoteDays days = AggregateClaudeView::loadRemoteDays(model());
    // Each account's days from its first day of use.
    EXPECT_EQ(days.value(QStringLiteral("remote:acct-work")),
              (QMap<QString, double>{{dayKey(1), 12.0}, {dayKey(0), 30.0}}));
    // Published as {0, 6, 0}: the zero before the first use is gone, the zero of today is kept.
    EXPECT_EQ(days.value(QStringLiteral("remote:acct-home")),
              (QMap<QString, double>{{dayKey(1), 6.0}, {dayKey(0), 0.0}}));

    // No days are handed over here. The view has to load them while it is built, or the weighted
    // peaks below would have nothing to rest on.
    AggregateClaudeView view(model(), m_clock, m_preferences, CardStackPlace{});
    QStringList ids;
    for (const core::PopoverCard& card : view.stack()->cards()) {
        ids.append(card.id);
    }
    EXPECT_TRUE(ids.contains(QStringLiteral("weekVsUsual")));
    EXPECT_TRUE(ids.contains(QStringLiteral("dailyUsage")));
    // Weighted 5 to 1: yesterday (5 x 12 + 6) / 6 = 11, today (5 x 30 + 0) / 6 = 25.
    const QList<history::DailyUsageEntry>& daily = view.page().daily;
    // Three totals were published for each account, but both start with an unused day, so two days
    // remain.
    ASSERT_EQ(daily.size(), 2);
    EXPECT_EQ(daily[0].date, dayKey(1));
    EXPECT_DOUBLE_EQ(daily[0].peakPercent, 11.0);
    EXPECT_DOUBLE_EQ(daily[1].peakPercent, 25.0);
}

TEST_F(AggregateClaudeMirrorTest, ANewReadingLoadsTheRemoteDaysAgain)
{
    publishBoth();
    startB();
    AggregateClaudeView view(model(), m_clock, m_preferences, CardStackPlace{});
    const QString before = AggregateClaudeView::remoteDaysID(model());
    EXPECT_TRUE(before.contains(QStringLiteral("remote:acct-work@")));

    // Moves on before publishing, so the second payload carries a later updatedAt than the first.
    m_clock.advance(60);
    // Only today changes, from 30 to 42, which lifts the weighted peak from 25 to 35.
    m_workAccount.dailyTotals = {0, 12, 42};
    publishBoth();
    EXPECT_NE(AggregateClaudeView::remoteDaysID(model()), before);
    // The view was built with the old days; the rebuild must fetch the new ones and not reuse what
    // it loaded first.
    view.rebuild();
    // Today (5 x 42 + 0) / 6 = 35.
    ASSERT_EQ(view.page().daily.size(), 2);
    EXPECT_DOUBLE_EQ(view.page().daily[1].peakPercent, 35.0);
}

} // namespace
} // namespace quillmere::ui::popover
