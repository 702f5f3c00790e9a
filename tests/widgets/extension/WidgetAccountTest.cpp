/*
 * Follows a payload to what the account widgets show. Enabled records become accounts grouped by
 * tool, an account works out its windows and how long it is limited, and a board turns accounts
 * into ranked rows with at most one marked as having the most room. A second group of functions
 * picks the single tool with the highest usage. Tests pass kNow as the current time, and the
 * tables share records that are set up in file order, so a record has to stand above the table
 * that copies it.
 */
#include "widgets/extension/WidgetAccount.h"

#include "support/TableTest.h"
#include "widgets/extension/ExtensionFixtures.h"

#include <gtest/gtest.h>

namespace quillmere::widgets::extension {
namespace {

// Comparing ids alone checks membership and order at once, and a failure prints a short list.
QStringList ids(const QList<WidgetAccount>& accounts)
{
    QStringList result;
    for (const WidgetAccount& account : accounts) {
        result.append(account.id());
    }
    return result;
}

QStringList rowIds(const LimitBoard& board)
{
    QStringList result;
    for (const LimitRow& row : board.rows) {
        result.append(row.id());
    }
    return result;
}

TEST(WidgetAccountTest, GroupsByToolWithEachToolsMainAccountFirst)
{
    // The tools are mixed on purpose. Codex comes first because its first record does, and
    // "claude" moves ahead of "claude:work" though the payload has them the other way round.
    const WidgetPayload payload =
        payloadOf({record(QStringLiteral("codex")), record(QStringLiteral("claude"), "work"),
                   record(QStringLiteral("claude")), record(QStringLiteral("codex"), "2")});
    EXPECT_EQ(ids(WidgetAccount::accounts(payload)),
              QStringList({"codex", "codex:2", "claude", "claude:work"}));
}

TEST(WidgetAccountTest, EmptyEnabledListShowsNothing)
{
    // The second argument matters: left out, payloadOf() would enable the record.
    const WidgetPayload payload = payloadOf({record(QStringLiteral("claude"))}, QList<QString>{});
    EXPECT_TRUE(WidgetAccount::accounts(payload).isEmpty());
}

TEST(WidgetAccountTest, DisconnectedRecordNeedsAWindowsField)
{
    // Both records are disconnected and enabled. `bare` has no windows field and is dropped, while
    // `listed` has an empty one and stays.
    const WidgetToolSnapshot bare = record(QStringLiteral("claude"), std::nullopt, 10, false);
    const WidgetToolSnapshot listed = withWindows(
        record(QStringLiteral("codex"), std::nullopt, 10, false), QList<WidgetUsageWindow>{});
    const QList<WidgetAccount> accounts = WidgetAccount::accounts(payloadOf({bare, listed}));
    EXPECT_EQ(ids(accounts), QStringList({"codex"}));
    // Without a reading the empty list gives no window: no "Now 0%" for an account never read.
    EXPECT_TRUE(accounts.first().windows().isEmpty());
}

TEST(WidgetAccountTest, ConnectedRecordWithoutWindowsShowsItsHeadlineAsNow)
{
    // The windows field is unset and the record is connected, so the headline's 37 percent becomes
    // the only window.
    const WidgetAccount account{record(QStringLiteral("cursor"), std::nullopt, 37)};
    ASSERT_EQ(account.windows().size(), 1);
    EXPECT_EQ(account.windows().first().label, QStringLiteral("Now"));
    EXPECT_EQ(account.windows().first().usedPercent, 37);
}

TEST(WidgetAccountTest, NoQuotaHeadlineMeansNoWindows)
{
    WidgetToolSnapshot snapshot =
        withWindows(record(QStringLiteral("openrouter")), {window(QStringLiteral("Week"), 20)});
    // An explicit false hides even the "Week" window the record has. record() leaves the flag
    // unset, and that does not hide anything.
    snapshot.hasQuotaHeadline = false;
    EXPECT_TRUE(WidgetAccount{snapshot}.windows().isEmpty());
}

// Texts are kept as UTF-8 bytes, in which the middle dot takes two, so the test reads them with
// fromUtf8().
struct LabelCase {
    const char* name;
    const char* displayName;
    const char* tool;
    const char* account;
};

class WidgetAccountLabelTest : public ::quillmere::testing::TableTest<LabelCase> {};

TABLE_TEST_P(WidgetAccountLabelTest, SplitsAtTheFirstSeparator)
{
    WidgetToolSnapshot snapshot = record(QStringLiteral("claude"));
    snapshot.displayName = QString::fromUtf8(GetParam().displayName);
    const WidgetAccount account{snapshot};
    EXPECT_EQ(account.toolLabel(), QString::fromUtf8(GetParam().tool));
    EXPECT_EQ(account.accountLabel(), QString::fromUtf8(GetParam().account));
}

const LabelCase kLabelCases[] = {
    {"NoSeparator", "Claude", "Claude", "Claude"},
    {"TwoPieces", "Claude \u00B7 Work", "Claude", "Work"},
    {"ThreePieces", "Claude \u00B7 Work \u00B7 EU", "Claude", "Work \u00B7 EU"},
    {"DotWithoutBlanks", "Claude\u00B7Work", "Claude\u00B7Work", "Claude\u00B7Work"},
};

// The case name ends up in the test's name, where GoogleTest takes only letters, digits and
// underscores, and it must not repeat within a table.
INSTANTIATE_TABLE(Cases, WidgetAccountLabelTest, kLabelCases,
                  [](const auto& testCase) { return std::string(testCase.param.name); });

// `expectedIn` counts seconds from kNow; std::nullopt means that no end of the limit is given.
struct LimitedCase {
    const char* name;
    QList<WidgetUsageWindow> windows;
    std::optional<double> expectedIn;
};

class LimitedUntilTest : public ::quillmere::testing::TableTest<LimitedCase> {};

TABLE_TEST_P(LimitedUntilTest, IsTheLatestResetOfTheFullWindows)
{
    const WidgetAccount account{withWindows(record(QStringLiteral("claude")), GetParam().windows)};
    const std::optional<base::Instant> until = account.limitedUntil(kNow);
    // Stops the test when only one side has a value, so that neither optional is read while empty.
    ASSERT_EQ(until.has_value(), GetParam().expectedIn.has_value());
    if (until) {
        EXPECT_EQ(*until, kNow + *GetParam().expectedIn);
    }
}

// In the first case 100 and 120 percent are both full, and the account is free only after the
// later reset, in seven days. A full window without a reset leaves the end unknown even though the
// other has one. When the latest reset lies 5 seconds back there is no limit any more, and 99.9 is
// not rounded up to full.
const LimitedCase kLimitedCases[] = {
    {"TomorrowAndNextWeek",
     {window("5h", 100, 86400.0), window("Week", 120, 7 * 86400.0)},
     7 * 86400.0},
    {"OneWithoutReset", {window("5h", 100, 86400.0), window("Week", 100)}, std::nullopt},
    {"LatestPassed", {window("5h", 100, -10.0), window("Week", 100, -5.0)}, std::nullopt},
    {"NoneFull", {window("5h", 99.9, 600.0)}, std::nullopt},
};

INSTANTIATE_TABLE(Cases, LimitedUntilTest, kLimitedCases,
                  [](const auto& testCase) { return std::string(testCase.param.name); });

// `provider` narrows the board to one tool, or leaves it open when empty. `rows` holds ids in the
// order expected, and `best` is empty when no row may be marked.
struct BoardCase {
    const char* name;
    WidgetPayload payload;
    std::optional<QString> provider;
    WidgetLimitChoice limit;
    WidgetOrderChoice order;
    QStringList rows;
    std::optional<QString> best;
};

class LimitBoardTest : public ::quillmere::testing::TableTest<BoardCase> {};

TABLE_TEST_P(LimitBoardTest, RanksRowsAndMarksTheMostRoom)
{
    const BoardCase& c = GetParam();
    const LimitBoard board = LimitBoard::make(c.payload, c.provider, c.limit, c.order, kNow);
    EXPECT_EQ(rowIds(board), c.rows);
    EXPECT_EQ(board.bestID, c.best);
}

// On a weekly board this account counts with 40, not with the 10 of its shorter window.
const WidgetToolSnapshot kAt40 =
    withWindows(record("claude"), {window("5h", 10, 600.0, 18000), window("Week", 40, 86400.0)});
// The same 40 percent for the week as above, so the full 5h window is the only thing that can rank
// it lower.
const WidgetToolSnapshot kAt40Blocked = withWindows(
    record("claude", "work"), {window("5h", 100, 600.0, 18000), window("Week", 40, 86400.0)});
const WidgetToolSnapshot kAt70 = withWindows(record("codex"), {window("Week", 70, 3600.0)});
// Has no windows field, so a board finds no weekly window for it. Its low 5 percent would win if
// the headline were ranked instead.
const WidgetToolSnapshot kHeadlineOnly = record("cursor", std::nullopt, 5);
// The reset was a second ago, so the 95 percent are out of date and count as 0.
const WidgetToolSnapshot kPassedReset =
    withWindows(record("gemini"), {window("Week", 95, -1.0, 604800)});
// Above 100 counts as just full. It ties with kAt100 below, and the reset in 300 seconds goes
// before the one in 900.
const WidgetToolSnapshot kOver105 = withWindows(record("codex", "a"), {window("Week", 105, 300.0)});
const WidgetToolSnapshot kAt100 = withWindows(record("codex", "b"), {window("Week", 100, 900.0)});
// With 1 percent used it has the most room by far, so it can come last only because connected
// accounts go first.
const WidgetToolSnapshot kDisconnected =
    withWindows(record("copilot", std::nullopt, 0, false), {window("Week", 1, 3600.0)});
// Never read: listed with an empty windows list.
const WidgetToolSnapshot kNeverRead =
    withWindows(record("claude", std::nullopt, 0, false), QList<WidgetUsageWindow>{});
// Neither label is "5h" or "Week", so only the lengths of 18000 and 604800 seconds tell the
// windows apart. The headline equals the session's 23, which makes a wrong choice visible against
// the week's 41.
const WidgetToolSnapshot kCodexWeekly =
    withWindows(record("codex", std::nullopt, 23), {window("session", 23, 3 * 3600.0, 18000),
                                                    window("weekly", 41, 4 * 86400.0, 604800)});
// "odd" is one second longer than five hours and must not pass for that window: its 1 percent
// would put this account ahead of Claude's 10, while the right window has 30.
const WidgetToolSnapshot kByLength = withWindows(
    record("opencode"), {window("rolling", 30, 100.0, 18000), window("long", 20, 100.0, 604800),
                         window("odd", 1, 100.0, 18001)});

// A mark needs at least two rows and some room left, so a single account gets none, nor do two
// full ones. A row without the chosen window still counts as the second row, as in the
// headline-only case. App order changes the rows but not the mark: Codex at 70 stays first, yet
// Claude at 40 has the most room. The provider filter works before the ranking, so Codex at 70 is
// best there although Claude at 40 is in the payload.
const BoardCase kBoardCases[] = {
    {"EmptyEnabledList",
     payloadOf({kAt40}, QList<QString>{}),
     std::nullopt,
     WidgetLimitChoice::Weekly,
     WidgetOrderChoice::MostRoom,
     {},
     std::nullopt},
    {"BlockedRanksAfterTheSameShareUnblocked",
     payloadOf({kAt40Blocked, kAt40}),
     std::nullopt,
     WidgetLimitChoice::Weekly,
     WidgetOrderChoice::MostRoom,
     {"claude", "claude:work"},
     QStringLiteral("claude")},
    {"HeadlineOnlyRanksLastAndIsNeverBest",
     payloadOf({kHeadlineOnly, kAt70}),
     std::nullopt,
     WidgetLimitChoice::Weekly,
     WidgetOrderChoice::MostRoom,
     {"codex", "cursor"},
     QStringLiteral("codex")},
    {"PassedResetCountsAsFresh",
     payloadOf({kAt70, kPassedReset}),
     std::nullopt,
     WidgetLimitChoice::Weekly,
     WidgetOrderChoice::MostRoom,
     {"gemini", "codex"},
     QStringLiteral("gemini")},
    {"FullWindowsTieSoonerResetFirst",
     payloadOf({kAt100, kOver105}),
     std::nullopt,
     WidgetLimitChoice::Weekly,
     WidgetOrderChoice::MostRoom,
     {"codex:a", "codex:b"},
     std::nullopt},
    {"DisconnectedAfterConnected",
     payloadOf({kDisconnected, kAt70}),
     std::nullopt,
     WidgetLimitChoice::Weekly,
     WidgetOrderChoice::MostRoom,
     {"codex", "copilot"},
     QStringLiteral("codex")},
    {"AppOrderKeepsBestFromRanking",
     payloadOf({kAt70, kAt40}),
     std::nullopt,
     WidgetLimitChoice::Weekly,
     WidgetOrderChoice::App,
     {"codex", "claude"},
     QStringLiteral("claude")},
    {"OneRowHasNoBest",
     payloadOf({kAt40}),
     std::nullopt,
     WidgetLimitChoice::Weekly,
     WidgetOrderChoice::MostRoom,
     {"claude"},
     std::nullopt},
    {"ProviderFilter",
     payloadOf({kAt40, kAt70, kOver105}),
     QStringLiteral("codex"),
     WidgetLimitChoice::Weekly,
     WidgetOrderChoice::MostRoom,
     {"codex", "codex:a"},
     QStringLiteral("codex")},
    // Codex's windows are known by their lengths; the account never read has a row, last.
    {"NeverReadAccountRanksLastBehindCodexsWeek",
     payloadOf({kNeverRead, kCodexWeekly}),
     std::nullopt,
     WidgetLimitChoice::Weekly,
     WidgetOrderChoice::MostRoom,
     {"codex", "claude"},
     QStringLiteral("codex")},
    {"FiveHourByLength",
     payloadOf({kByLength, kAt40}),
     std::nullopt,
     WidgetLimitChoice::FiveHour,
     WidgetOrderChoice::MostRoom,
     {"claude", "opencode"},
     QStringLiteral("claude")},
};

INSTANTIATE_TABLE(Cases, LimitBoardTest, kBoardCases,
                  [](const auto& testCase) { return std::string(testCase.param.name); });

TEST(LimitBoardTest, ChosenWindowAndBlockerAreFoundByLabelOrLength)
{
    const LimitBoard weekly =
        LimitBoard::make(payloadOf({kByLength}), std::nullopt, WidgetLimitChoice::Weekly,
                         WidgetOrderChoice::MostRoom, kNow);
    // Stops the test before an empty optional is read below.
    ASSERT_TRUE(weekly.rows.first().window);
    EXPECT_EQ(weekly.rows.first().window->id, QStringLiteral("long"));
    const LimitBoard blocked =
        LimitBoard::make(payloadOf({kAt40Blocked}), std::nullopt, WidgetLimitChoice::Weekly,
                         WidgetOrderChoice::MostRoom, kNow);
    // The row shows the week at 40 percent, but the account cannot be used until its 5h window
    // resets, so the row names that window as the blocker.
    ASSERT_TRUE(blocked.rows.first().blockedBy);
    EXPECT_EQ(blocked.rows.first().blockedBy->label, QStringLiteral("5h"));
    // A full chosen window does not block itself.
    const LimitBoard full = LimitBoard::make(
        payloadOf({withWindows(record("claude"),
                               {window("5h", 10, 600.0, 18000), window("Week", 100, 86400.0)})}),
        std::nullopt, WidgetLimitChoice::Weekly, WidgetOrderChoice::MostRoom, kNow);
    EXPECT_FALSE(full.rows.first().blockedBy);
    const LimitBoard codex =
        LimitBoard::make(payloadOf({kCodexWeekly}), std::nullopt, WidgetLimitChoice::Weekly,
                         WidgetOrderChoice::MostRoom, kNow);
    ASSERT_TRUE(codex.rows.first().window);
    EXPECT_EQ(codex.rows.first().window->usedPercent, 41);
}

// Ranking of "Highest Usage".
WidgetToolSnapshot ranked(const QString& id, double used, qint64 danger)
{
    WidgetToolSnapshot snapshot = record(id, std::nullopt, used);
    snapshot.dangerLevel = danger;
    return snapshot;
}

// 72.4 and 72.3 both round to 72, so the danger level decides and "b" wins with 2 against 1,
// though "a" has used slightly more.
TEST(RankedCandidatesTest, SameRoundedValueFallsToDangerLevel)
{
    const WidgetPayload payload = payloadOf({ranked("a", 72.4, 1), ranked("b", 72.3, 2)});
    EXPECT_EQ(rankedCandidates(payload).first().toolID, QStringLiteral("b"));
}

// Here 72.6 rounds to 73 and 72.4 to 72. The danger level is looked at only on a tie, so the 3
// does not help "b".
TEST(RankedCandidatesTest, RoundedValueWinsOverDangerLevel)
{
    const WidgetPayload payload = payloadOf({ranked("a", 72.6, 0), ranked("b", 72.4, 3)});
    EXPECT_EQ(rankedCandidates(payload).first().toolID, QStringLiteral("a"));
}

// A set rankPercent takes the place of usage: "a" ranks with 10 instead of 90 and falls behind
// "b", which has none set and ranks with its 50.
TEST(RankedCandidatesTest, RankPercentWinsOverUsage)
{
    WidgetToolSnapshot low = ranked("a", 90, 0);
    low.rankPercent = 10;
    const WidgetPayload payload = payloadOf({low, ranked("b", 50, 0)});
    EXPECT_EQ(rankedCandidates(payload).first().toolID, QStringLiteral("b"));
}

// Sorting has to be stable, otherwise widgets could switch between equal tools from one payload to
// the next.
TEST(RankedCandidatesTest, FullTiesKeepPayloadOrder)
{
    const WidgetPayload payload =
        payloadOf({ranked("a", 40, 1), ranked("b", 40, 1), ranked("c", 40, 1)});
    QStringList order;
    for (const WidgetToolSnapshot& snapshot : rankedCandidates(payload)) {
        order.append(snapshot.toolID);
    }
    EXPECT_EQ(order, QStringList({"a", "b", "c"}));
}

// The cards are blank, since the resolvers' tests depend on whether a dashboard has cards and not
// on what they say.
WidgetDashboard dashboardWithCards(int cards)
{
    WidgetDashboard dashboard;
    for (int i = 0; i < cards; ++i) {
        dashboard.cards.append(WidgetUsageCard{});
    }
    return dashboard;
}

// The tool has a record, a dashboard and a series, so the empty enabled list alone must keep the
// three resolvers from finding it.
TEST(HighestResolversTest, EmptyEnabledListResolvesNothing)
{
    WidgetPayload payload = payloadOf({ranked("claude", 50, 1)}, QList<QString>{});
    payload.dashboards.insert(QStringLiteral("claude"), dashboardWithCards(1));
    payload.sparklines.insert(QStringLiteral("claude"), {SparklinePoint{kNow, 1}});
    EXPECT_FALSE(highestDashboardToolID(payload));
    EXPECT_FALSE(highestSnapshot(payload));
    EXPECT_FALSE(highestSparklineToolID(payload));
}

// "c" ranks last with 70 but is the only one with a card, so it goes before 90 and 80. Once no
// dashboard is left, the top candidate "a" is taken.
TEST(HighestResolversTest, DashboardPrefersACandidateWithCards)
{
    WidgetPayload payload = payloadOf({ranked("a", 90, 1), ranked("b", 80, 1), ranked("c", 70, 1)});
    payload.dashboards.insert(QStringLiteral("c"), dashboardWithCards(1));
    EXPECT_EQ(highestDashboardToolID(payload), QStringLiteral("c"));
    payload.dashboards.clear();
    EXPECT_EQ(highestDashboardToolID(payload), QStringLiteral("a"));
}

// Both records are disconnected, so nothing is ranked. The snapshot is then the payload's first
// record, Codex, though it has used 5 against 9. Dashboards and series are filed under account ids
// such as "claude:work", and the dashboard's answer changes to Codex when they are cleared.
TEST(HighestResolversTest, WithoutCandidatesEachResolverFallsBackItsOwnWay)
{
    WidgetPayload payload =
        payloadOf({record("codex", std::nullopt, 5, false), record("claude", "work", 9, false)});
    payload.dashboards.insert(QStringLiteral("codex"), dashboardWithCards(1));
    payload.dashboards.insert(QStringLiteral("claude:work"), dashboardWithCards(2));
    payload.sparklines.insert(QStringLiteral("codex"), {SparklinePoint{kNow, 1}});
    payload.sparklines.insert(QStringLiteral("claude:work"), {SparklinePoint{kNow, 2}});
    EXPECT_EQ(highestDashboardToolID(payload), QStringLiteral("claude:work"));
    EXPECT_EQ(highestSnapshot(payload)->id(), QStringLiteral("codex"));
    EXPECT_EQ(highestSparklineToolID(payload), QStringLiteral("claude:work"));
    payload.dashboards.clear();
    EXPECT_EQ(highestDashboardToolID(payload), QStringLiteral("codex"));
}

TEST(HighestResolversTest, SparklineSkipsCandidatesWithoutSeriesToThePrimary)
{
    WidgetPayload payload = payloadOf({ranked("a", 90, 1), ranked("b", 10, 0)});
    // An entry with an empty series counts as no series, so "b" is passed over just like "a",
    // which has no entry.
    payload.sparklines.insert(QStringLiteral("b"), {});
    payload.sparklines.insert(QStringLiteral("z"), {SparklinePoint{kNow, 1}});
    // payloadOf() enabled only the ids of its records. "z" has a series but no record, so it is
    // added by hand before it is named the primary.
    payload.enabledToolIDs.append(QStringLiteral("z"));
    payload.primarySparklineToolID = QStringLiteral("z");
    EXPECT_EQ(highestSparklineToolID(payload), QStringLiteral("z"));
}

} // namespace
} // namespace quillmere::widgets::extension
