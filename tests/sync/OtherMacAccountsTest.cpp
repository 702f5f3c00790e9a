/*
 * Pins down how accounts from other Macs become age texts, labels, usage rows and danger levels.
 * Label tests pass remoteLabels its whole state as arguments: highest local index, taken labels,
 * saved labels and earlier sightings. Row tests are driven by a table: each case builds an account
 * and optional extras, Account::limits turns them into rows at a fixed time, and the rows are
 * compared by position with expected ones. Small builders supply the defaults, so a case spells
 * out only what it changes.
 */
#include "sync/OtherMacAccounts.h"

#include "support/TableTest.h"

#include <gtest/gtest.h>

#include <vector>

namespace quillmere::sync {
namespace {

struct AgeCase {
    double seconds;
    const char* text;
};

class AgeTextTest : public ::testing::TestWithParam<AgeCase> {};

TEST_P(AgeTextTest, WritesTheAge)
{
    EXPECT_EQ(OtherMacAccounts::ageText(GetParam().seconds), QString::fromUtf8(GetParam().text));
}

// Values sit on both sides of each unit change. Ages are cut down, not rounded: 3599 s is 59 whole
// minutes. Hours run on to 47 before days begin at 172800 s, and a negative age, a time still
// ahead, reads "just now".
INSTANTIATE_TEST_SUITE_P(Ages, AgeTextTest,
                         ::testing::Values(AgeCase{-5, "just now"}, AgeCase{59, "just now"},
                                           AgeCase{60, "1m ago"}, AgeCase{3599, "59m ago"},
                                           AgeCase{3600, "1h ago"}, AgeCase{172799, "47h ago"},
                                           AgeCase{172800, "2d ago"}));

OtherMacAccounts::Account remote(const QString& id)
{
    OtherMacAccounts::Account account;
    account.id = id;
    account.tool.toolID = QStringLiteral("claude");
    return account;
}

TEST(AssignLabelsTest, NumbersPastTheHighestLocalIndexAndSkipsTakenLabels)
{
    const QList<OtherMacAccounts::Account> accounts = {remote(QStringLiteral("remote:a")),
                                                       remote(QStringLiteral("remote:b"))};
    // The count starts at 3, one past the local index 2. The saved CL3 stays with remote:a, so
    // remote:b takes 4.
    const auto labels = OtherMacAccounts::remoteLabels(
        accounts, QStringLiteral("CL"), 2, {QStringLiteral("CL1"), QStringLiteral("CL2")},
        {{QStringLiteral("remote:a"), QStringLiteral("CL3")}}, {});
    EXPECT_EQ(labels.value(QStringLiteral("remote:a")), QStringLiteral("CL3"));
    EXPECT_EQ(labels.value(QStringLiteral("remote:b")), QStringLiteral("CL4"));
}

TEST(AssignLabelsTest, TakenLabelsCompareWithoutCase)
{
    // CL3 is held by the saved label of remote:a even though that account is not in the list, and
    // lower-case "cl4" blocks CL4, which leaves CL5.
    const auto labels = OtherMacAccounts::remoteLabels(
        {remote(QStringLiteral("remote:b"))}, QStringLiteral("CL"), 2, {QStringLiteral("cl4")},
        {{QStringLiteral("remote:a"), QStringLiteral("CL3")}}, {});
    EXPECT_EQ(labels.value(QStringLiteral("remote:b")), QStringLiteral("CL5"));
}

TEST(AssignLabelsTest, AGoneSightingKeepsItsNumberUsedUp)
{
    // With no locals the count starts at 1. The earlier sighting, remote:gone, uses up CX1 without
    // getting an entry in the result, so remote:b becomes CX2.
    const auto labels = OtherMacAccounts::remoteLabels(
        {remote(QStringLiteral("remote:b"))}, QStringLiteral("CX"), 0, {}, {},
        {QStringLiteral("remote:gone"), QStringLiteral("remote:b")});
    EXPECT_EQ(labels.size(), 1);
    EXPECT_EQ(labels.value(QStringLiteral("remote:b")), QStringLiteral("CX2"));
}

TEST(OtherMacLimitTest, PicksTheWindowThenSessionThenWeeklyThenFirst)
{
    OtherMacAccounts::Limit other;
    other.id = QStringLiteral("requests");
    OtherMacAccounts::Limit weekly;
    weekly.id = QStringLiteral("weekly");
    OtherMacAccounts::Limit opus;
    opus.id = QStringLiteral("opus");
    // Opus sits at index 2, so the 3 that picks it is not its place in the list. Without opus or a
    // session, weekly wins over the entry that comes first.
    EXPECT_EQ(OtherMacAccounts::Account::limit({other, weekly, opus}, 3)->id, opus.id);
    EXPECT_EQ(OtherMacAccounts::Account::limit({other, weekly}, 3)->id, weekly.id);
    EXPECT_EQ(OtherMacAccounts::Account::limit({other}, 0)->id, other.id);
    EXPECT_FALSE(OtherMacAccounts::Account::limit({}, 0));
}

// Every time in the row tests is an offset from this instant, so results do not depend on the
// clock.
const base::Instant kRowsNow = base::Instant::fromSecondsSince1970(1'800'000'000);

// resetIn counts seconds from kRowsNow, and a negative value puts the reset in the past; length is
// the whole window in seconds.
widgets::WidgetUsageWindow rowsWindow(const char* id, double used, double resetIn, double length)
{
    widgets::WidgetUsageWindow window;
    window.id = QString::fromLatin1(id);
    window.label = window.id;
    window.usedPercent = used;
    window.resetAt = kRowsNow + resetIn;
    window.durationSeconds = length;
    return window;
}

widgets::WidgetUsageCard rowsUsageCard(const char* title, double used,
                                       std::optional<double> resetIn)
{
    widgets::WidgetUsageCard card;
    card.title = QString::fromLatin1(title);
    card.usedPercent = used;
    if (resetIn) {
        card.resetAt = kRowsNow + *resetIn;
    }
    return card;
}

widgets::WidgetLimitCard rowsLimitCard(const char* id, double used)
{
    widgets::WidgetLimitCard card;
    card.id = QString::fromLatin1(id);
    card.usedPercent = used;
    card.resetAt = kRowsNow + 3600;
    // Both pace fields are filled in, so a row expected to be unpaced proves that they were
    // removed.
    card.rateDeltaText = QStringLiteral("+4%");
    card.rateColor = QStringLiteral("red");
    return card;
}

// A connected Claude account measured a minute ago, at danger level 2.
OtherMacAccounts::Account rowsAccount(const char* tool = "claude")
{
    OtherMacAccounts::Account account = remote(QStringLiteral("remote:a"));
    account.tool.toolID = QString::fromLatin1(tool);
    account.tool.dangerLevel = 2;
    account.isConnected = true;
    // Recent enough for a row to keep its pace; the stale case overrides it with 900 s.
    account.measuredAt = kRowsNow - 60;
    return account;
}

// What a row shows, worked out by hand.
struct RowShown {
    const char* id;
    double usedPercent;
    bool keepsResetTime;
    bool isReset;
    // Empty means that the row claims no level of its own, which is not the same as level 0.
    std::optional<int> dangerLevel;
    bool overRate;
    bool paced; // carries a pace text or colour
};

struct RowsCase {
    const char* name;
    // A plain function pointer, so the lambdas in the table cannot capture anything. The account
    // is built afresh when the test body calls it.
    OtherMacAccounts::Account (*account)();
    std::optional<widgets::WidgetCardExtras> (*extras)();
    std::vector<RowShown> rows;
};

std::optional<widgets::WidgetCardExtras> noRowsExtras()
{
    return std::nullopt;
}

const RowsCase kRowsCases[] = {
    {"ClaudeWindowPastItsResetIsEmpty",
     [] {
         // The reset passed one second ago, so the 60 % used, the reset time and the account's
         // level 2 all vanish from the row.
         OtherMacAccounts::Account account = rowsAccount();
         account.tool.windows = QList{rowsWindow("session", 60, -1, 18000)};
         return account;
     },
     noRowsExtras,
     {{"session", 0, false, true, std::nullopt, false, false}}},
    {"AnotherToolKeepsAPassedWindow",
     [] {
         // Only the tool differs from the case above, and the row keeps its 60 %, its reset time
         // and the level.
         OtherMacAccounts::Account account = rowsAccount("cursor");
         account.tool.windows = QList{rowsWindow("session", 60, -1, 18000)};
         return account;
     },
     noRowsExtras,
     {{"session", 60, true, false, 2, false, false}}},
    // 60 % used with 4 of 5 hours left runs 40 points ahead of the 20 % an even spend gives;
    // 10 % with 6 of 7 days left is 4.3 points behind 14.3 %.
    {"OnlyTheFirstWindowCarriesTheLevel",
     [] {
         OtherMacAccounts::Account account = rowsAccount();
         account.tool.windows = QList{rowsWindow("session", 60, 4 * 3600, 18000),
                                      rowsWindow("weekly", 10, 6 * 86400, 604800)};
         return account;
     },
     noRowsExtras,
     {{"session", 60, true, false, 2, true, false},
      {"weekly", 10, true, false, std::nullopt, false, false}}},
    {"UsageCardsComeBeforeWindows",
     [] {
         OtherMacAccounts::Account account = rowsAccount();
         // The account also has cards, so this window yields no row: the session row shows the
         // card's 30 %, not 60 %.
         account.tool.windows = QList{rowsWindow("session", 60, 3600, 18000)};
         widgets::WidgetUsageCard session = rowsUsageCard("5-Hour Session", 30, 3600);
         session.rateDeltaText = QStringLiteral("+3%");
         widgets::WidgetUsageCard credits = rowsUsageCard("Credits", 5, std::nullopt);
         // Usage cards bring their own level. Credits shows 3, while the session card, which sets
         // none, shows none despite the account's level 2.
         credits.dangerLevel = 3;
         credits.overRate = true;
         // The number in "card-3" is the card's place in this list counted from 0, with the
         // dropped Sonnet card included.
         account.cards = {session, rowsUsageCard("Weekly Sonnet", 0, std::nullopt),
                          rowsUsageCard("Weekly Sonnet", 0, 86400), credits};
         return account;
     },
     noRowsExtras,
     // The unused Sonnet card without a reset gives no row; the titled-out card is "card-3".
     {{"session", 30, true, false, std::nullopt, false, true},
      {"sonnet", 0, true, false, std::nullopt, false, false},
      {"card-3", 5, false, false, 3, true, false}}},
    {"APassedUsageCardOfClaudeIsEmpty",
     [] {
         OtherMacAccounts::Account account = rowsAccount();
         widgets::WidgetUsageCard session = rowsUsageCard("5-Hour Session", 30, -1);
         // The level and the rate text are set here so that the expected row shows both being
         // cleared once the reset has passed.
         session.dangerLevel = 2;
         session.rateDeltaText = QStringLiteral("+3%");
         account.cards = {session};
         return account;
     },
     noRowsExtras,
     {{"session", 0, false, true, std::nullopt, false, false}}},
    {"AStaleAccountsLimitCardsLoseTheirPaceButKeepTheirColourJudgement",
     [] {
         OtherMacAccounts::Account account = rowsAccount();
         // At 900 s old the rate text and colour are dropped, but overRate stays true, as judged
         // from the card's red colour.
         account.measuredAt = kRowsNow - 900;
         return account;
     },
     [] {
         widgets::WidgetCardExtras extras;
         // Row ids must differ within an account: the second weeklyLimit gets a suffix, and the
         // card without an id is named after its place, 2.
         extras.limits = QList{rowsLimitCard("weeklyLimit", 40), rowsLimitCard("weeklyLimit", 50),
                               rowsLimitCard("", 5)};
         return std::optional(extras);
     },
     {{"weekly", 40, true, false, std::nullopt, true, false},
      {"weekly-1", 50, true, false, std::nullopt, true, false},
      {"card-2", 5, true, false, std::nullopt, true, false}}},
};

class OtherMacRowsTest : public ::quillmere::testing::TableTest<RowsCase> {};

TABLE_TEST_P(OtherMacRowsTest, TakesTheFirstSourceItHas)
{
    const RowsCase& c = GetParam();
    const QList<OtherMacAccounts::Limit> rows =
        OtherMacAccounts::Account::limits(c.account(), c.extras(), kRowsNow);
    // Stops the test on a length mismatch, since the loop below indexes rows by the expected count
    // and would run past a shorter list.
    ASSERT_EQ(static_cast<size_t>(rows.size()), c.rows.size());
    for (size_t i = 0; i < c.rows.size(); ++i) {
        const OtherMacAccounts::Limit& row = rows.at(static_cast<qsizetype>(i));
        const RowShown& shown = c.rows.at(i);
        SCOPED_TRACE(shown.id);
        EXPECT_EQ(row.id, QString::fromLatin1(shown.id));
        EXPECT_EQ(row.usedPercent, shown.usedPercent);
        EXPECT_EQ(row.resetAt.has_value(), shown.keepsResetTime);
        EXPECT_EQ(row.isReset, shown.isReset);
        EXPECT_EQ(row.dangerLevel, shown.dangerLevel);
        EXPECT_EQ(row.overRate, shown.overRate);
        // Either field alone counts as pace, so an expected false proves that both are empty.
        EXPECT_EQ(row.rateDeltaText.has_value() || row.rateColor.has_value(), shown.paced);
    }
}

// The case name becomes part of the test name, so it must be unique and made of letters, digits or
// underscores.
INSTANTIATE_TABLE(Cases, OtherMacRowsTest, kRowsCases,
                  [](const auto& testCase) { return std::string(testCase.param.name); });

TEST(OtherMacUsageCardTest, NamesItsWindowByTitle)
{
    OtherMacAccounts::Account account = rowsAccount();
    // The card sets neither a key nor a length; both follow from the title, a week being 7 × 86400
    // = 604800 s.
    account.cards = {rowsUsageCard("Weekly Limit", 10, 86400)};
    const QList<OtherMacAccounts::Limit> rows =
        OtherMacAccounts::Account::limits(account, std::nullopt, kRowsNow);
    ASSERT_EQ(rows.size(), 1);
    EXPECT_EQ(rows.first().cardKey, QStringLiteral("weeklyLimit"));
    EXPECT_EQ(rows.first().durationSeconds, 604800.0);
}

TEST(OtherMacReadingTest, AHeadlineFromTheMenuBarTextIsAReading)
{
    OtherMacAccounts::Account account = rowsAccount("openrouter");
    // Being connected and freshly measured is not enough: this account has no windows, cards or
    // menu bar text.
    EXPECT_FALSE(account.hasReading(kRowsNow));
    account.tool.hasQuotaHeadline = false;
    account.tool.menuBarText = QStringLiteral("$4.20");
    EXPECT_TRUE(account.hasReading(kRowsNow));
}

TEST(OtherMacDangerTest, ClampsSharedLevels)
{
    // Levels outside the known range go to the nearest end, -2 to Idle and 7 to Alert, so no
    // number falls outside the enum.
    EXPECT_EQ(OtherMacAccounts::dangerLevel(-2), core::MenuBarDangerLevel::Idle);
    EXPECT_EQ(OtherMacAccounts::dangerLevel(1), core::MenuBarDangerLevel::Normal);
    EXPECT_EQ(OtherMacAccounts::dangerLevel(2), core::MenuBarDangerLevel::Caution);
    EXPECT_EQ(OtherMacAccounts::dangerLevel(7), core::MenuBarDangerLevel::Alert);
}

} // namespace
} // namespace quillmere::sync
