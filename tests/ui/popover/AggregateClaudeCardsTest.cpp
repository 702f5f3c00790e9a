/*
 * Checks how several Claude accounts are pooled into one popover page: which cards appear and in
 * what order, how a limit card is coloured and worded, and how resets, usual weeks, daily usage,
 * tokens and top sessions are combined. Small builders make accounts, rows and sessions with round
 * figures, and each test changes the few fields it is about before calling the page function or
 * one of the helpers behind it. The current time is passed in as one fixed instant, so window
 * positions do not depend on the clock. Two tables drive the card list and the drawn colours.
 */
#include "ui/popover/AggregateClaudeCards.h"

#include "base/Calendar.h"
#include "providers/claude/ParseResult.h"
#include "providers/claude/pool/ClaudePoolAccount.h"
#include "support/TableTest.h"
#include "ui/kit/CardStyle.h"

#include <gtest/gtest.h>

#include <functional>

namespace quillmere::ui::AggregateClaude {
namespace {

using providers::claude::ClaudeLimitResetGroup;
using providers::claude::ClaudePoolAccount;
namespace ClaudePool = providers::claude::ClaudePool;

// 2027-01-15 08:00 UTC. Windows, rate points and day keys below are placed relative to this
// instant, so moving it also means revisiting the literal day "2027-01-14".
const base::Instant kNow = base::Instant::fromSecondsSince1970(1'800'000'000);

// Takes the percentage used and the seconds left until the reset, not the length of the window.
ClaudePool::Window window(double used, double secondsToReset)
{
    return ClaudePool::Window{used, kNow + secondsToReset};
}

// An account of `plan` half-way through its windows.
ClaudePoolAccount account(const char* name, const char* plan, const char* tier = nullptr)
{
    ClaudePoolAccount result;
    result.member.name = QString::fromLatin1(name);
    // A null plan or tier leaves the member's default untouched, so a case can describe an account
    // by its tier alone or by neither.
    if (plan) {
        result.member.plan = QString::fromLatin1(plan);
    }
    if (tier) {
        result.member.tier = QString::fromLatin1(tier);
    }
    // Half of each window remains: 9000 of the 18000 seconds in five hours, and 302400 of the
    // 604800 in a week.
    result.member.session = window(40, 9000);
    result.member.week = window(30, 302400);
    return result;
}

// Builds a week seen at its middle, hour 84 of 168, with 40 % used against a flat usual of 30 %.
// Callers vary just the number of averaged weeks, which is what pooling has to choose between.
forecast::WeeklyUsualComparison weekComparison(int weeksAveraged)
{
    quillmere::forecast::WeeklyUsualComparison week;
    week.nowHours = 84;
    week.currentPercent = 40;
    week.thisWeek = {{0, 0}, {84, 40}};
    // One value per hour from 0 to 168 with both ends included, hence 169 and not 168.
    week.usual.assign(169, 30.0);
    week.weeksAveraged = weeksAveraged;
    return week;
}

// Changes the account in place, giving it two rate points from ten minutes and one minute before
// now. The flag says which kind of rate they are; accounts whose kinds differ get no pooled pace
// card.
void withRate(ClaudePoolAccount& pooled, bool weekly)
{
    pooled.rateIsWeekly = weekly;
    pooled.rate = {{kNow - 600, 1.0}, {kNow - 60, 3.0}};
}

ClaudeLimitResetGroup group(const char* id, const char* title)
{
    ClaudeLimitResetGroup result;
    result.id = QString::fromLatin1(id);
    result.title = QString::fromLatin1(title);
    result.count = 1;
    return result;
}

// Keeps the page's own order, so comparing the result checks the sequence of the cards as well as
// their presence.
QStringList ids(const Page& page)
{
    QStringList list;
    for (const Card& card : page.cards) {
        list.append(card.id);
    }
    return list;
}

// The accounts come from a function, so they are built when the case runs and no case can see
// another's changes. The expected list is the complete page in order; an extra card fails the case
// too.
struct PageCase {
    const char* name;
    std::function<QList<ClaudePoolAccount>()> accounts;
    QStringList expected;
};

// Two plain "pro" accounts give the five-hour and weekly cards. The cases after that add data or
// take a condition away and show which cards come or go.
const PageCase kPageCases[] = {
    {"TwoProAccounts",
     [] {
         return QList{account("Work", "pro"), account("Home", "pro")};
     },
     {"fiveHourSession", "weeklyLimit"}},
    // Unsized accounts weigh nothing, yet their resets and tokens still show.
    {"NoSizedAccount",
     [] {
         ClaudePoolAccount work = account("Work", "enterprise");
         work.resetGroups = {group("g", "Weekly")};
         // A default-made table is enough for the token card: what counts is that a table is
         // present, not that its figures are above zero.
         work.tokens = widgets::WidgetTokenTable{};
         return QList{work, account("Home", nullptr)};
     },
     {"limitReset", "tokenUsage"}},
    {"MemberWithoutFiveHourLimit",
     [] {
         // Both accounts carry a session window, yet no five-hour card is expected: an account
         // known by this tier alone counts towards the week but not towards the five hours, and
         // one such member removes the card for the whole pool.
         return QList{account("Work", nullptr, "default_claude_max_20x"), account("Home", "pro")};
     },
     {"weeklyLimit"}},
    {"ModelRowsAroundTheRest",
     [] {
         ClaudePoolAccount work = account("Work", "pro");
         // Home has no model windows. One account having them is enough for the Sonnet and Opus
         // cards, which follow the weekly one.
         work.member.sonnet = window(10, 302400);
         work.member.opus = window(5, 302400);
         return QList{work, account("Home", "pro")};
     },
     {"fiveHourSession", "weeklyLimit", "weeklySonnet", "weeklyOpus"}},
    {"PaceAndUsual",
     [] {
         ClaudePoolAccount work = account("Work", "pro");
         ClaudePoolAccount home = account("Home", "pro");
         withRate(work, false);
         withRate(home, false);
         // Fills the week comparison and leaves the other two parts empty; that part alone brings
         // the "weekVsUsual" card.
         work.usual =
             quillmere::forecast::UsageVsUsual{weekComparison(3), std::nullopt, std::nullopt};
         home.usual =
             quillmere::forecast::UsageVsUsual{weekComparison(6), std::nullopt, std::nullopt};
         return QList{work, home};
     },
     {"fiveHourSession", "weeklyLimit", "usageRate", "weekVsUsual"}},
    {"StaleMemberDropsPaceAndUsual",
     [] {
         ClaudePoolAccount work = account("Work", "pro");
         ClaudePoolAccount home = account("Home", "pro");
         withRate(work, false);
         withRate(home, false);
         work.usual =
             quillmere::forecast::UsageVsUsual{weekComparison(3), std::nullopt, std::nullopt};
         home.usual = work.usual;
         // Both accounts have matching rates and a usual week, so this flag is what removes the
         // two cards. The limit cards stay, because stale figures can still be shown.
         home.member.isStale = true;
         return QList{work, home};
     },
     {"fiveHourSession", "weeklyLimit"}},
    {"MixedRateKindsDropPace",
     [] {
         ClaudePoolAccount work = account("Work", "pro");
         ClaudePoolAccount home = account("Home", "pro");
         withRate(work, false);
         withRate(home, true);
         return QList{work, home};
     },
     {"fiveHourSession", "weeklyLimit"}},
    // A curve from Work alone would stand for half the pool: no pooled pace until Home has
    // rate points too.
    {"AccountWithoutRatePointsDropsPace",
     [] {
         ClaudePoolAccount work = account("Work", "pro");
         ClaudePoolAccount home = account("Home", "pro");
         withRate(work, false);
         // Set explicitly so that both accounts agree on the kind of rate and the missing points
         // are what the case tests.
         home.rateIsWeekly = false;
         return QList{work, home};
     },
     {"fiveHourSession", "weeklyLimit"}},
    {"DailyUsageOfSizedAccounts",
     [] {
         ClaudePoolAccount work = account("Work", "pro");
         // The day before the fixed instant in UTC. One account with daily figures is enough for
         // the card, although Home has none.
         work.days = {{QStringLiteral("2027-01-14"), 20.0}};
         return QList{work, account("Home", "pro")};
     },
     {"fiveHourSession", "weeklyLimit", "dailyUsage"}},
};

class AggregatePageTest : public ::quillmere::testing::TableTest<PageCase> {};

TABLE_TEST_P(AggregatePageTest, ShowsTheCardsTheStateAllows)
{
    const PageCase& c = GetParam();
    EXPECT_EQ(ids(page(c.accounts(), std::nullopt, Settings{}, kNow)), c.expected);
}

// The case name becomes part of the test name, so it has to be unique and consist of letters,
// digits or underscores.
INSTANTIATE_TABLE(States, AggregatePageTest, kPageCases,
                  [](const auto& testCase) { return std::string(testCase.param.name); });

// Ids and switch keys are written out as literals, so renaming one in the page code fails here.
// Note that the card with id "usageRate" is titled "Pace", and that "weekVsUsual" names it as the
// card to merge with.
TEST(AggregatePageTest, CardIdsAndSwitchesAreTheStoredOnes)
{
    ClaudePoolAccount work = account("Work", "pro");
    work.member.sonnet = window(10, 302400);
    work.resetGroups = {group("g", "Weekly")};
    withRate(work, false);
    work.usual = quillmere::forecast::UsageVsUsual{weekComparison(3), std::nullopt, std::nullopt};
    work.tokens = widgets::WidgetTokenTable{};
    Settings settings;
    settings.showTokenDetails = false;
    const Page pooled = page({work}, std::nullopt, settings, kNow);
    // Looking up an id that is not there inserts a default card, so a missing card shows up as a
    // failed comparison and not as a crash.
    QHash<QString, Card> byID;
    for (const Card& card : pooled.cards) {
        byID.insert(card.id, card);
    }
    EXPECT_EQ(byID[QStringLiteral("weeklySonnet")].ownSwitchKey,
              QStringLiteral("QM.claude.showSonnetWeekly"));
    EXPECT_EQ(byID[QStringLiteral("limitReset")].ownSwitchKey,
              QStringLiteral("QM.claude.showLimitResets"));
    EXPECT_EQ(byID[QStringLiteral("weekVsUsual")].mergeCardID, QStringLiteral("usageRate"));
    EXPECT_EQ(byID[QStringLiteral("tokenUsage")].detailsSwitch, false);
    EXPECT_EQ(byID[QStringLiteral("usageRate")].title, QStringLiteral("Pace"));
}

const QString kIcon = QStringLiteral("calendar");

// Used, elapsed and delta are set independently; the delta is not worked out from the other two,
// so a test may pass figures that do not add up. The status text is the same for every tone, and
// tests that care about its wording replace it.
ClaudePool::Row row(double used, std::optional<double> elapsed, std::optional<double> delta,
                    ClaudePool::Tone tone)
{
    ClaudePool::Row result;
    result.id = QStringLiteral("week");
    result.title = QStringLiteral("Weekly Limit");
    result.used = used;
    result.pace.elapsed = elapsed;
    result.pace.delta = delta;
    result.pace.tone = tone;
    result.pace.status = QStringLiteral("~2h until limit");
    return result;
}

// 42.35 becomes 42.4, and -0.05 becomes -0.1 where rounding halves upwards would give zero. In
// these calls the bare boolean says whether a member is stale, and 604800 is the window length in
// seconds.
TEST(LimitCardTest, RoundsHalfAwayFromZeroToOneDecimal)
{
    EXPECT_EQ(limitCard(row(42.35, 50, 1, ClaudePool::Tone::Safe), kIcon, false, kNow, 604800, {})
                  .bar.precisePercent,
              42.4);
    EXPECT_EQ(limitCard(row(-0.05, 50, 1, ClaudePool::Tone::Safe), kIcon, false, kNow, 604800, {})
                  .bar.precisePercent,
              -0.1);
}

// The row is over its pace, so a fresh one would carry a time-to-limit text. With a stale member
// the percentage and the indicator colour remain, while the delta text, that estimate and the pace
// marker are gone.
TEST(LimitCardTest, StaleMembersKeepTheFiguresButLoseThePace)
{
    const LimitCard card =
        limitCard(row(60, 50, 10, ClaudePool::Tone::Over), kIcon, true, kNow, 604800, {});
    EXPECT_EQ(kit::UsageCardFigures::of(card.bar, {}).percentReadout, QStringLiteral("60.0%"));
    EXPECT_FALSE(card.bar.rateDeltaText);
    EXPECT_FALSE(card.bar.burnRateETA);
    EXPECT_FALSE(card.bar.pace);
    EXPECT_TRUE(card.bar.rateIndicatorColor);
}

TEST(LimitCardTest, DeltaColourDependsOnTheWindow)
{
    // The second parameter is the window length in seconds and hides the window() builder inside
    // this lambda.
    const auto colour = [](double delta, double window) {
        return limitCard(row(50, 50, delta, ClaudePool::Tone::Safe), kIcon, false, kNow, window, {})
            .bar.rateIndicatorColor;
    };
    // A delta of exactly zero still counts as on pace; 0.1 is already ahead.
    EXPECT_EQ(colour(0, 18000), kit::paceColor(true));
    // Ahead of pace: orange on a weekly card, red on the five-hour one.
    EXPECT_EQ(colour(0.1, 604800), kit::paceColor(false));
    // The five-hour colour is pinned here just as being neither of the two pace colours. Its exact
    // red is checked by the drawn-card table below.
    EXPECT_NE(colour(0.1, 18000), kit::paceColor(false));
    EXPECT_NE(colour(0.1, 18000), kit::paceColor(true));
}

TEST(LimitCardTest, OverRowsShowTheirStatusAndRowsWithoutElapsedNoForecast)
{
    // Without an elapsed share there is nothing to project from, so the pace and the elapsed
    // percentage are empty, but the row's own status still fills the time-to-limit line. The row
    // has no reset time, which reads as "Unknown".
    const LimitCard over = limitCard(row(90, std::nullopt, std::nullopt, ClaudePool::Tone::Over),
                                     kIcon, false, kNow, 604800, {});
    EXPECT_EQ(over.bar.burnRateETA, QStringLiteral("~2h until limit"));
    EXPECT_FALSE(over.bar.pace);
    EXPECT_FALSE(over.bar.elapsedPercent);
    EXPECT_EQ(over.bar.resetText, QStringLiteral("Unknown"));

    // The same row is drawn twice, 10 % used at half the week, and the forecast switch is the one
    // difference. Default settings have it on.
    Settings noForecast;
    noForecast.showForecast = false;
    EXPECT_FALSE(
        limitCard(row(10, 50, -40, ClaudePool::Tone::Safe), kIcon, false, kNow, 604800, noForecast)
            .bar.pace);
    EXPECT_TRUE(limitCard(row(10, 50, -40, ClaudePool::Tone::Safe), kIcon, false, kNow, 604800, {})
                    .bar.pace);
}

// What a limit card draws: the bar coloured by its percent, the pace badge by the delta's
// colour, and the time-to-limit line as the pool row says it, never "On track" while the pool
// heads for its limit.
struct DrawnLimitCase {
    const char* name;
    double used;
    std::optional<double> elapsed;
    std::optional<double> delta;
    ClaudePool::Tone tone;
    const char* status;
    // Length of the window in seconds: 18000 for the five-hour card, 604800 for a weekly one. It
    // affects the badge colour.
    double window;
    bool showForecast;
    // Empty means that no detail line is drawn, and the detail colour of the case is then not
    // compared.
    std::optional<QString> detail;
    QColor detailColor;
    QColor barColor;
    // Empty means that no badge may be drawn at all.
    std::optional<QColor> badgeColor;
};

// The colours are spelled out as RGB values and not taken from the kit, so a change to its palette
// shows up as a failure here.
const QColor kDrawnGreen(52, 199, 89);
const QColor kDrawnYellow(255, 204, 0);
const QColor kDrawnOrange(255, 149, 0);
const QColor kDrawnRed(255, 59, 48);
const QColor kDrawnGrey(142, 142, 147);

// Bar and badge follow different inputs: 70 % used gives a yellow bar in the first two cases,
// while the badge is orange for the week and red for the five hours. The safe row projects to 40 %
// by the end of the week (20 at half of it) and reads "On track" in place of the status it was
// given.
const DrawnLimitCase kDrawnLimitCases[] = {
    {"WeeklyOverPaceWithoutForecast", 70, 40, 30, ClaudePool::Tone::Over, "~1d 2h until limit",
     604800, false, QStringLiteral("~1d 2h until limit"), kDrawnOrange, kDrawnYellow, kDrawnOrange},
    // 5 % into the window the forecast waits, so the line shows although forecasts are on.
    {"SessionOverPaceEarlyInTheWindow", 70, 5, 65, ClaudePool::Tone::Over, "~45m until limit",
     18000, true, QStringLiteral("~45m until limit"), kDrawnOrange, kDrawnYellow, kDrawnRed},
    {"LimitReached", 100, 60, 40, ClaudePool::Tone::Hit, "Limit reached", 604800, false,
     QStringLiteral("Limit reached"), kDrawnOrange, kDrawnRed, kDrawnRed},
    // Used 20 at half the week: the projected window is under an even pace.
    {"SafeRowIsOnTrack", 20, 50, -30, ClaudePool::Tone::Safe, "Safe at current pace", 604800, false,
     QStringLiteral("On track"), kDrawnGreen, kDrawnGreen, kDrawnGreen},
    {"IdleRowIsGrey", 0, std::nullopt, std::nullopt, ClaudePool::Tone::Idle, "Not started", 604800,
     false, std::nullopt, QColor(), kDrawnGrey, std::nullopt},
};

class DrawnLimitCardTest : public ::quillmere::testing::TableTest<DrawnLimitCase> {};

TABLE_TEST_P(DrawnLimitCardTest, DrawsTheRowsTone)
{
    const DrawnLimitCase& c = GetParam();
    ClaudePool::Row pooled = row(c.used, c.elapsed, c.delta, c.tone);
    // Replaces the fixed text set by row(), since the detail line is expected to repeat the status
    // for rows that are over or at their limit.
    pooled.pace.status = QString::fromLatin1(c.status);
    Settings settings;
    settings.showForecast = c.showForecast;
    const LimitCard card = limitCard(pooled, kIcon, false, kNow, c.window, settings);
    EXPECT_EQ(card.bar.isIdle, c.tone == ClaudePool::Tone::Idle);
    // Holds for every tone in the table, including the reached limit: these cards express urgency
    // through their colours and leave the danger level unset.
    EXPECT_FALSE(card.bar.dangerLevel);
    const kit::UsageCardFigures drawn = kit::UsageCardFigures::of(card.bar, {});
    EXPECT_EQ(drawn.detail, c.detail);
    if (c.detail) {
        EXPECT_EQ(drawn.detailColor, c.detailColor);
    }
    EXPECT_EQ(drawn.barColor, c.barColor);
    // Reduces the badge to an optional colour, so a missing badge and a wrongly coloured one are
    // caught by the same comparison.
    EXPECT_EQ(drawn.badge ? std::optional<QColor>(drawn.badge->color) : std::nullopt, c.badgeColor);
}

INSTANTIATE_TABLE(Tones, DrawnLimitCardTest, kDrawnLimitCases,
                  [](const auto& testCase) { return std::string(testCase.param.name); });

TEST(LimitCardTest, EachCardDrawsItsOwnSymbol)
{
    ClaudePoolAccount work = account("Work", "pro");
    work.member.sonnet = window(10, 302400);
    work.member.fable = window(10, 302400);
    work.member.opus = window(5, 302400);
    const Page pooled = page({work, account("Home", "pro")}, std::nullopt, Settings{}, kNow);
    QStringList symbols;
    for (const Card& card : pooled.cards) {
        // Cards without a limit entry have no bar to read a symbol from, so they are skipped.
        if (pooled.limitCards.contains(card.id)) {
            symbols.append(card.id + u'=' + pooled.limitCards[card.id].bar.icon);
        }
    }
    EXPECT_EQ(symbols, (QStringList{"fiveHourSession=clock", "weeklyLimit=calendar",
                                    "weeklySonnet=text.alignleft", "weeklyFable=book.closed",
                                    "weeklyOpus=sparkles"}));
}

// Ids get the account name in front even when one account has resets, because two accounts may
// both have a group "a" and would otherwise collide. Titles get the name once a second account has
// resets too.
TEST(ResetGroupsTest, NamesTheAccountOnlyWhenSeveralHaveResets)
{
    ClaudePoolAccount work = account("Work", "pro");
    work.resetGroups = {group("a", "A"), group("b", "B")};
    QList<ClaudeLimitResetGroup> one = resetGroups({work});
    ASSERT_EQ(one.size(), 2);
    EXPECT_EQ(one[0].title, QStringLiteral("A"));
    EXPECT_EQ(one[1].id, QStringLiteral("Work-b"));

    ClaudePoolAccount home = account("Home", "pro");
    home.resetGroups = {group("a", "A")};
    work.resetGroups = {group("a", "A")};
    const QList<ClaudeLimitResetGroup> two = resetGroups({work, home});
    ASSERT_EQ(two.size(), 2);
    EXPECT_EQ(two[0].title, QStringLiteral("Work \u00B7 A"));
    EXPECT_EQ(two[1].title, QStringLiteral("Home \u00B7 A"));
    EXPECT_EQ(two[1].id, QStringLiteral("Home-a"));
}

// The threshold applies to a single share, not to the sum: 0.4 and 0.49 show nothing although they
// add up to 0.89. Once one share reaches 0.5 the whole list appears, including the 0.2 row.
TEST(BreakdownRowsTest, ShowsOnlyWhenAShareReachesHalfAPercent)
{
    const auto withShares = [](QList<double> shares) {
        ClaudePoolAccount work = account("Work", "pro");
        for (const double share : shares) {
            work.breakdown.append({QString::number(share), share, std::nullopt});
        }
        return breakdownRows({work});
    };
    EXPECT_TRUE(withShares({0.4, 0.49}).isEmpty());
    EXPECT_EQ(withShares({0.5, 0.2}).size(), 2);
}

// The smallest value, 3, belongs to the middle account, so taking the first or the last one would
// fail.
TEST(PooledUsualTest, TakesTheSmallestWeeksAveragedAndNeedsEveryAccount)
{
    ClaudePoolAccount work = account("Work", "pro");
    ClaudePoolAccount home = account("Home", "pro");
    ClaudePoolAccount spare = account("Spare", "pro");
    work.usual = quillmere::forecast::UsageVsUsual{weekComparison(6), std::nullopt, std::nullopt};
    home.usual = quillmere::forecast::UsageVsUsual{weekComparison(3), std::nullopt, std::nullopt};
    spare.usual = quillmere::forecast::UsageVsUsual{weekComparison(9), std::nullopt, std::nullopt};
    const std::optional<quillmere::forecast::UsageVsUsual> pooled =
        pooledUsual({work, home, spare}, kNow);
    ASSERT_TRUE(pooled && pooled->week);
    EXPECT_EQ(pooled->week->weeksAveraged, 3);
    // The builder sets no window start; it is expected to follow from the 84 hours already passed,
    // counted back from now.
    EXPECT_EQ(pooled->week->windowStart, kNow - 84 * 3600.0);

    // One account without a usual empties the whole result; it is not averaged over the remaining
    // two.
    spare.usual.reset();
    EXPECT_FALSE(pooledUsual({work, home, spare}, kNow));
}

// The tests pass tiny end times such as 1 or 7, which serve as labels for telling weeks apart. The
// rebuilt flag is set so that a pooled week can be seen to lose it.
forecast::PastWeek pastWeek(double endedAt, double percent)
{
    quillmere::forecast::PastWeek week;
    week.endedAt = base::Instant::fromSecondsSince1970(endedAt);
    week.percent = percent;
    week.isRebuilt = true;
    return week;
}

// Weeks are paired from the newest backwards: Work's 20 with Home's 80, and 10 with 60. Home's
// oldest week has no partner and is dropped. Home weighs five times as much as Work, giving (10 +
// 300) / 6, about 51.7, and (20 + 400) / 6 = 70.
TEST(PooledUsualTest, PastWeeksEndWithTheReferenceAccountsWeeks)
{
    ClaudePoolAccount work = account("Work", "pro");
    ClaudePoolAccount home = account("Home", nullptr, "default_claude_max_5x");
    work.usual = quillmere::forecast::UsageVsUsual{
        std::nullopt, quillmere::forecast::PastWeeksSummary{{pastWeek(1, 10), pastWeek(2, 20)}},
        std::nullopt};
    home.usual = quillmere::forecast::UsageVsUsual{
        std::nullopt,
        quillmere::forecast::PastWeeksSummary{{pastWeek(5, 40), pastWeek(6, 60), pastWeek(7, 80)}},
        std::nullopt};
    const std::optional<quillmere::forecast::UsageVsUsual> pooled = pooledUsual({work, home}, kNow);
    ASSERT_TRUE(pooled && pooled->pastWeeks);
    // The bigger plan is the reference: its last two weeks carry the pooled figures.
    const QList<quillmere::forecast::PastWeek> expected = {pastWeek(6, (10 + 5 * 60) / 6.0),
                                                           pastWeek(7, (20 + 5 * 80) / 6.0)};
    // Pooled weeks are expected with the rebuilt flag off, although every input week had it on.
    QList<quillmere::forecast::PastWeek> plain = expected;
    for (quillmere::forecast::PastWeek& week : plain) {
        week.isRebuilt = false;
    }
    EXPECT_EQ(pooled->pastWeeks->weeks, plain);
    // An empty second list gives no weeks at all, even though the first one holds a week.
    EXPECT_TRUE(pooledPastWeeks({pastWeek(1, 1)}, {}).isEmpty());
}

// The key "soon" cannot be read as a date. Its entry is kept so that no usage disappears from the
// list, but it has no sample time.
TEST(AggregateClaudeDailyEntriesTest, AnUnreadableDayKeyStillGivesAnEntry)
{
    const QList<history::DailyUsageEntry> entries =
        dailyEntries({{QStringLiteral("2027-01-14"), 12.0}, {QStringLiteral("soon"), 3.0}});
    ASSERT_EQ(entries.size(), 2);
    EXPECT_TRUE(entries[0].lastSampleAt);
    EXPECT_EQ(entries[0].peakPercent, 12.0);
    EXPECT_EQ(entries[0].measurement, history::DailyUsageMeasurement::QuotaContribution);
    EXPECT_FALSE(entries[1].lastSampleAt);
}

// The costs must not be empty and should be in time order, since the first and last entries become
// the start and end. Each day gets 100 input tokens whatever its cost, so a session over two days
// counts 200. Naming a day twice keeps the later cost.
insights::SessionUsage session(const char* id, QList<std::pair<base::Instant, double>> costs,
                               const char* model = "claude-opus")
{
    insights::SessionUsage result;
    result.id = QString::fromLatin1(id);
    result.title = QString::fromLatin1(id);
    result.start = costs.first().first;
    result.end = costs.last().first;
    for (const auto& [day, cost] : costs) {
        insights::SessionModelUsage usage;
        usage.inputTokens = 100;
        usage.cost = cost;
        result.days[day][QString::fromLatin1(model)] = usage;
    }
    return result;
}

// The members depend on each other and are initialised in the order they are declared: calendar,
// today, yesterday. Reordering them would read a member before it is set. Sessions are keyed by
// the start of a day, so tests should use these values and not the fixed instant itself.
class TopSessionsTest : public ::testing::Test {
protected:
    base::Calendar m_calendar;
    base::Instant m_today = m_calendar.startOfDay(kNow);
    base::Instant m_yesterday = m_calendar.addDays(m_today, -1);
};

// The session costs 2.0 yesterday and 1.0 today. The first list counts today's 1.0, the second the
// whole 3.0 with its 200 tokens.
TEST_F(TopSessionsTest, TodayCountsOnlyTodaysPartOfASessionThatBeganYesterday)
{
    const insights::SessionUsage overnight = session("night", {{m_yesterday, 2.0}, {m_today, 1.0}});
    const std::optional<widgets::WidgetTopSessions> top = topSessions({overnight}, {}, kNow);
    ASSERT_TRUE(top);
    ASSERT_EQ(top->today.size(), 1);
    EXPECT_EQ(top->today[0].cost, 1.0);
    ASSERT_EQ(top->todayWhole.size(), 1);
    EXPECT_EQ(top->todayWhole[0].cost, 3.0);
    EXPECT_EQ(top->todayWhole[0].tokens, 200);
}

TEST_F(TopSessionsTest, KeepsFiveRowsAndRanksEqualCostsByTokens)
{
    QList<insights::SessionUsage> sessions;
    for (int i = 0; i < 6; ++i) {
        // The temporary byte array lives until the end of the full expression, and session()
        // copies the text, so the raw pointer does not outlive its data.
        sessions.append(session(QByteArray::number(i).constData(), {{m_today, 1.0 + i}}));
    }
    insights::SessionUsage heavier = session("heavy", {{m_today, 1.0}});
    // Raises this session to 150 tokens at an unchanged cost of 1.0. The model name has to match
    // the default in session(), or a second model entry would be added.
    heavier.days[m_today][QStringLiteral("claude-opus")].outputTokens = 50;
    sessions.append(heavier);
    const std::optional<widgets::WidgetTopSessions> top = topSessions(sessions, {}, kNow);
    ASSERT_TRUE(top);
    EXPECT_EQ(top->today.size(), 5);
    EXPECT_EQ(top->all.size(), 5);
    // No sessions give an empty optional, not a value with empty lists.
    EXPECT_EQ(topSessions({}, {}, kNow), std::nullopt);

    // The heavier session is passed second, so keeping the input order would not be enough to
    // pass.
    const std::optional<widgets::WidgetTopSessions> tie =
        topSessions({session("light", {{m_today, 1.0}}), heavier}, {}, kNow);
    ASSERT_TRUE(tie);
    EXPECT_EQ(tie->today[0].title, QStringLiteral("heavy"));
}

// The totals are set by hand and do not follow from the sessions: today's cost stays 1.5 whatever
// they add up to. Cache reads and writes, 300 and 200, are kept apart here and show as 500 on the
// page.
providers::claude::ParseResult parsed(const QList<insights::SessionUsage>& sessions)
{
    providers::claude::ParseResult result;
    result.todayTokens.inputTokens = 1000;
    result.todayTokens.cacheReadTokens = 300;
    result.todayTokens.cacheCreationTokens = 200;
    result.todayCost = 1.5;
    result.monthTokens.inputTokens = 9000;
    result.monthCost = 12.0;
    result.sessions = sessions;
    return result;
}

// As long as no account brings a table of its own, the raw session list goes to the page and the
// published form stays empty.
TEST_F(TopSessionsTest, WithoutSharedTablesThisComputersFiguresShowDirectly)
{
    Page local;
    const QList<ClaudePoolAccount> accounts = {account("Work", "pro")};
    addTokens(local, accounts, parsed({session("a", {{m_today, 1.0}})}), Settings{}, kNow);
    ASSERT_TRUE(local.tokens);
    EXPECT_EQ(local.tokens->today.input, 1000);
    EXPECT_EQ(local.tokens->today.cache, 500);
    ASSERT_TRUE(local.topSessions);
    EXPECT_EQ(local.topSessions->sessions.size(), 1);
    EXPECT_FALSE(local.topSessions->published);
    EXPECT_EQ(ids(local), (QStringList{"tokenUsage", "topSessions"}));

    // A member whose lists are all empty does not switch to the pooled form.
    ClaudePoolAccount empty = account("Home", "pro");
    empty.sessions = widgets::WidgetTopSessions{};
    Page stillLocal;
    // The parse result has no sessions either, so the top-sessions card is missing and the token
    // card stands alone.
    addTokens(stillLocal, {empty}, parsed({}), Settings{}, kNow);
    EXPECT_EQ(ids(stillLocal), QStringList{"tokenUsage"});

    // With neither a parse result nor account tables there is nothing to show, and no empty card
    // is added.
    Page nothing;
    addTokens(nothing, accounts, std::nullopt, Settings{}, kNow);
    EXPECT_TRUE(nothing.cards.isEmpty());
}

// Figures are added up: 1000 + 5 input tokens and 1.5 + 0.5 in cost. The remote account shares no
// sessions, yet its token table alone is enough for the top sessions to appear in the published
// form. Cache hits are left out of the pooled table.
TEST_F(TopSessionsTest, ASharedTableIsPooledAfterThisComputersOne)
{
    ClaudePoolAccount remote = account("Laptop", "pro");
    widgets::WidgetTokenTable table;
    table.today.input = 5;
    table.today.cost = 0.5;
    remote.tokens = table;
    Page pooled;
    addTokens(pooled, {remote}, parsed({session("a", {{m_today, 1.0}})}), Settings{}, kNow);
    ASSERT_TRUE(pooled.tokens);
    EXPECT_EQ(pooled.tokens->today.input, 1005);
    EXPECT_EQ(pooled.tokens->today.cost, 2.0);
    EXPECT_FALSE(pooled.tokens->cacheHits);
    ASSERT_TRUE(pooled.topSessions && pooled.topSessions->published);
    EXPECT_EQ(pooled.topSessions->published->today.size(), 1);
}

// The hidden model accounts for all 1000 of today's input tokens, so 0 remain. The token card
// itself still exists, even with an empty account list.
TEST_F(TopSessionsTest, ExcludedModelsLeaveTheTokenCard)
{
    providers::claude::ParseResult result = parsed({});
    providers::claude::ClaudeTokenUsage hidden;
    hidden.inputTokens = 1000;
    result.todayByModel.insert(QStringLiteral("claude-haiku"), hidden);
    result.monthByModel.insert(QStringLiteral("claude-haiku"), hidden);
    Settings settings;
    settings.excludedModels = {QStringLiteral("claude-haiku")};
    Page page;
    addTokens(page, {}, result, settings, kNow);
    ASSERT_TRUE(page.tokens);
    EXPECT_EQ(page.tokens->today.input, 0);
}

} // namespace
} // namespace quillmere::ui::AggregateClaude
