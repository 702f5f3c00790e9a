/*
 * Checks how the pool merges what its members report: product shares, token tables and lists of
 * top sessions. Breakdown cases run through breakdownRows() and are compared with a tolerance,
 * because the weighted averages are not exact in binary. tokenTable() and sessionRows() get small
 * hand-built inputs instead. Both give an empty optional for an empty list, and for a single
 * member they keep a field that is dropped when two are merged.
 */
#include "providers/claude/pool/ClaudePool.h"
#include "support/TableTest.h"

#include <gtest/gtest.h>

namespace quillmere::providers::claude::ClaudePool {
namespace {

ShareRow product(const char* name, double share, std::optional<double> limitShare)
{
    return ShareRow{QString::fromLatin1(name), share, limitShare};
}

// The ASSERT checks come first because later lines index the expected list and read the optional.
// A failed one ends only this helper, not the calling test.
void expectRows(const QList<ShareRow>& actual, const QList<ShareRow>& expected)
{
    ASSERT_EQ(actual.size(), expected.size());
    for (qsizetype i = 0; i < actual.size(); ++i) {
        EXPECT_EQ(actual[i].name, expected[i].name);
        EXPECT_NEAR(actual[i].share, expected[i].share, 1e-9);
        ASSERT_EQ(actual[i].limitShare.has_value(), expected[i].limitShare.has_value());
        if (expected[i].limitShare) {
            EXPECT_NEAR(*actual[i].limitShare, *expected[i].limitShare, 1e-9);
        }
    }
}

struct BreakdownCase {
    const char* name;
    QList<BreakdownMember> members;
    QList<ShareRow> expected;
};

// A member's part in the shares is weight times used. In the first case that is 1 * 40 and 5 * 10,
// so A gets (40 * 50 + 50 * 100) / 90. Limit shares go by weight alone: A gets (1 * 20 + 5 * 10) /
// 6, and B counts as 0 for the member that lacks it. A member at 0 use may lack rows, but one with
// use and no rows empties the result. If weight times use is 0 for every member, there are no rows
// either.
const BreakdownCase kBreakdownCases[] = {
    {"WeighsSharesByUseAndLimitsByCapacity",
     {{1, 40, {product("B", 50, 20), product("A", 50, 20)}}, {5, 10, {product("A", 100, 10)}}},
     {product("A", 7000.0 / 90, 70.0 / 6), product("B", 2000.0 / 90, 20.0 / 6)}},
    {"IdleMemberLowersLimitShares",
     {{1, 40, {product("A", 100, 30)}}, {5, 0, {}}},
     {product("A", 100, 30.0 / 6)}},
    {"OneMissingLimitShareHidesThemAll",
     {{1, 40, {product("A", 60, 20), product("B", 40, std::nullopt)}},
      {1, 10, {product("A", 100, 5)}}},
     {product("A", (40.0 * 60 + 10 * 100) / 50, std::nullopt),
      product("B", 40.0 * 40 / 50, std::nullopt)}},
    {"EqualSharesKeepFirstAppearance",
     {{1, 10, {product("X", 50, 1), product("Y", 50, 1)}}},
     {product("X", 50, 1), product("Y", 50, 1)}},
    {"ContributingMemberWithoutRows", {{1, 40, {product("A", 100, 30)}}, {1, 5, {}}}, {}},
    {"NobodyContributes", {{1, 0, {product("A", 100, 30)}}, {0, 50, {product("A", 100, 30)}}}, {}},
};

class ClaudePoolBreakdownTest : public ::quillmere::testing::TableTest<BreakdownCase> {};

TABLE_TEST_P(ClaudePoolBreakdownTest, PoolsProductShares)
{
    expectRows(breakdownRows(GetParam().members), GetParam().expected);
}

INSTANTIATE_TABLE(Cases, ClaudePoolBreakdownTest, kBreakdownCases,
                  [](const auto& testCase) { return std::string(testCase.param.name); });

// All three token counts are multiples of input, so adding two periods gives period() of the
// summed input and cost.
widgets::WidgetTokenPeriod period(qint64 input, double cost)
{
    return widgets::WidgetTokenPeriod{input, input * 2, input * 3, cost};
}

TEST(ClaudePoolTokenTableTest, NoneOrOneTable)
{
    widgets::WidgetTokenTable one;
    one.today = period(1, 0.5);
    one.scopeLabel = QStringLiteral("This computer");
    EXPECT_FALSE(tokenTable({}));
    EXPECT_EQ(tokenTable({one}), one);
}

TEST(ClaudePoolTokenTableTest, SumsPeriodsAndModels)
{
    widgets::WidgetTokenTable a;
    a.today = period(10, 1.5);
    a.month = period(100, 15);
    a.last7 = period(50, 7);
    a.model = QStringLiteral("z");
    a.modelBreakdown = {{QStringLiteral("y"), 3}, {QStringLiteral("x"), 5}};
    a.scopeLabel = QStringLiteral("All computers");
    widgets::WidgetTokenTable b;
    b.today = period(1, 0.25);
    b.month = period(20, 2);
    b.modelBreakdown = {{QStringLiteral("y"), 2}};

    // Model counts are added by name, y being 3 + 2, and the model is chosen again from the sums,
    // so a's z disappears. last7 exists only in a and passes through. scopeLabel stays unset
    // although a has one.
    widgets::WidgetTokenTable expected;
    expected.today = period(11, 1.75);
    expected.month = period(120, 17);
    expected.last7 = period(50, 7);
    expected.model = QStringLiteral("x"); // 5 against 5: the first in text order
    expected.modelBreakdown = {{QStringLiteral("x"), 5}, {QStringLiteral("y"), 5}};
    EXPECT_EQ(tokenTable({a, b}), expected);
}

TEST(ClaudePoolTokenTableTest, WithoutModelCountsKeepsTheFirstModel)
{
    widgets::WidgetTokenTable a;
    a.model = QStringLiteral("first");
    widgets::WidgetTokenTable b;
    b.model = QStringLiteral("second");
    b.last30 = period(4, 1);
    const std::optional<widgets::WidgetTokenTable> pooled = tokenTable({a, b});
    ASSERT_TRUE(pooled);
    EXPECT_EQ(pooled->model, QStringLiteral("first"));
    EXPECT_EQ(pooled->last30, period(4, 1));
    EXPECT_FALSE(pooled->last7);
}

const base::Instant kStart = base::Instant::fromSecondsSince1970(1'800'000'000);

// The same title, cost and offset give equal rows, which lets a test present one session through
// two members.
widgets::WidgetSessionRow session(const char* title, double cost, double startOffset = 0)
{
    widgets::WidgetSessionRow row;
    row.title = QString::fromLatin1(title);
    row.start = kStart + startOffset;
    row.end = row.start + 600;
    row.cost = cost;
    return row;
}

QStringList titles(const QList<widgets::WidgetSessionRow>& rows)
{
    QStringList result;
    for (const widgets::WidgetSessionRow& row : rows) {
        result.append(row.title.value_or(QString()));
    }
    return result;
}

// Seven rows compete for five places in all, so w3 at 1 and w4 at 0.5 fall out. Each list is
// joined separately, so w3 still appears in today. home's usual of 2 is not carried over once
// there are two members.
TEST(ClaudePoolSessionRowsTest, JoinsMembersCostliestFirstWithinTheLimit)
{
    widgets::WidgetTopSessions home;
    home.all = {session("h1", 9), session("h2", 4), session("h3", 3, 100)};
    home.week = {session("h1", 9)};
    home.usual = 2;
    widgets::WidgetTopSessions work;
    work.all = {session("w1", 8), session("w2", 3, 200), session("w3", 1), session("w4", 0.5)};
    work.today = {session("w3", 1)};

    const std::optional<widgets::WidgetTopSessions> pooled = sessionRows({home, work}, 5);
    ASSERT_TRUE(pooled);
    // Equal costs: the later start first.
    EXPECT_EQ(titles(pooled->all),
              (QStringList{QStringLiteral("h1"), QStringLiteral("w1"), QStringLiteral("h2"),
                           QStringLiteral("w2"), QStringLiteral("h3")}));
    EXPECT_EQ(titles(pooled->week), QStringList{QStringLiteral("h1")});
    EXPECT_EQ(titles(pooled->today), QStringList{QStringLiteral("w3")});
    EXPECT_TRUE(pooled->todayWhole.isEmpty());
    EXPECT_FALSE(pooled->usual);
}

TEST(ClaudePoolSessionRowsTest, SessionSeenByTwoMembersCountsOnce)
{
    widgets::WidgetTopSessions home;
    home.all = {session("shared", 5), session("h1", 2)};
    widgets::WidgetTopSessions work;
    work.all = {session("shared", 5), session("w1", 1)};
    const std::optional<widgets::WidgetTopSessions> pooled = sessionRows({home, work}, 5);
    ASSERT_TRUE(pooled);
    EXPECT_EQ(titles(pooled->all),
              (QStringList{QStringLiteral("shared"), QStringLiteral("h1"), QStringLiteral("w1")}));
}

// Sorting comes before the cut: costs 1, 3, 2 with room for two leave b and c, not a and b.
TEST(ClaudePoolSessionRowsTest, SingleMemberIsSortedAndCutAndKeepsItsUsual)
{
    widgets::WidgetTopSessions only;
    only.weekWhole = {session("a", 1), session("b", 3), session("c", 2)};
    only.usual = 1.5;
    const std::optional<widgets::WidgetTopSessions> pooled = sessionRows({only}, 2);
    ASSERT_TRUE(pooled);
    EXPECT_EQ(titles(pooled->weekWhole), (QStringList{QStringLiteral("b"), QStringLiteral("c")}));
    EXPECT_EQ(pooled->usual, 1.5);
    EXPECT_FALSE(sessionRows({}, 5));
}

} // namespace
} // namespace quillmere::providers::claude::ClaudePool
