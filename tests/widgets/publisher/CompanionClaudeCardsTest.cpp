/*
 * Checks how a Claude account becomes companion cards: claudeLimitCards turns its limit windows
 * into cards, and claudeExtras adds the card order, breakdown, tokens, automation and Hermes
 * figures. A test first changes the fixture's account, preferences, remote computers or Hermes
 * totals, then calls one of the two with a context built from that same state. Time is pinned to
 * kNow and days are counted in UTC, so results do not depend on the machine running them. The
 * token tests build on a derived fixture that adds one local and one remote computer.
 */
#include "accounts/AccountPreferences.h"
#include "base/Calendar.h"
#include "base/Preferences.h"
#include "providers/claude/ClaudeLimitsSamples.h"
#include "providers/claude/ParseResult.h"
#include "providers/claude/credentials/ClaudeTokenSync.h"
#include "providers/hermes/HermesUsageStore.h"
#include "support/TableTest.h"
#include "ui/popover/FakeClaudeAccount.h"
#include "widgets/publisher/companion/CompanionCards.h"

#include <QJsonArray>
#include <QJsonObject>
#include <QTemporaryDir>
#include <QTimeZone>

#include <gtest/gtest.h>

#include <string>

namespace quillmere::widgets {
namespace {

namespace Cards = publisher::CompanionCards;
namespace samples = providers::claude::samples;
namespace TokenSync = providers::claude::ClaudeTokenSync;
using samples::kNow;

template <typename Case>
std::string claudeCaseName(const ::testing::TestParamInfo<Case>& param)
{
    return std::string(param.param.name);
}

class CompanionClaudeTest : public ::testing::Test {
protected:
    // Builds a new context for each call, but one that points back into the fixture: the callback
    // captures this and hermes is the address of a member. It must not outlive the test, and
    // changes to m_remotes or m_hermes made before a call are seen by it.
    Cards::CardContext context()
    {
        Cards::CardContext context{m_preferences, m_accountPreferences, kNow,
                                   base::Calendar(QTimeZone::utc())};
        // Stands in for the lookup of other computers. It records the folder it was asked for, so
        // a test can check both the folder and the number of lookups, and returns whatever
        // m_remotes holds at that moment.
        context.remotes = [this](const QString& folder) {
            m_askedFolders.append(folder);
            return m_remotes;
        };
        context.hermes = &m_hermes;
        return context;
    }

    // Replaces all the account's limits with those parsed from the JSON; windows from an earlier
    // call do not remain.
    void setLimits(const QJsonObject& json) { m_account.limits = samples::limits(json); }

    QList<WidgetLimitCard> limitCards(bool forecastsOn = true)
    {
        return Cards::claudeLimitCards(m_account, forecastsOn, context());
    }

    // Finds a card by its ID, or gives nullptr when it was not produced. The pointer leads into
    // the list passed in, so keep that list in a variable for as long as the pointer is used; a
    // temporary would leave it dangling.
    const WidgetLimitCard* card(const QList<WidgetLimitCard>& cards, const char* id)
    {
        for (const WidgetLimitCard& card : cards) {
            if (card.id == QString::fromUtf8(id)) {
                return &card;
            }
        }
        return nullptr;
    }

    // Declared first because the preferences take their path from it, and m_accountPreferences in
    // turn is built on m_preferences. Reordering these members would initialise one from another
    // that does not exist yet.
    QTemporaryDir m_dir;
    base::Preferences m_preferences{m_dir.filePath(QStringLiteral("preferences.json"))};
    accounts::AccountPreferences m_accountPreferences{m_preferences};
    quillmere::testing::FakeClaudeAccount m_account;
    Cards::RemoteDevices m_remotes;
    QList<QString> m_askedFolders;
    providers::hermes::HermesUsage::Month m_hermes;
};

// --- Limit cards ---------------------------------------------------------------------------------

QJsonObject everyWindow()
{
    // The arguments of window are the percent used and the seconds until the reset, and that of
    // spend is the amount spent out of 100 dollars. QJsonObject keeps its keys sorted, so the
    // order written here does not reach the code under test.
    return QJsonObject{
        {QStringLiteral("five_hour"), samples::window(30, 3600)},
        {QStringLiteral("seven_day"), samples::window(20, 3 * 86400.0)},
        {QStringLiteral("spend"), samples::spend(40)},
        {QStringLiteral("seven_day_sonnet"), samples::window(10, 3 * 86400.0)},
        {QStringLiteral("seven_day_fable"), samples::window(15, 3 * 86400.0)},
        {QStringLiteral("seven_day_opus"), samples::window(5, 3 * 86400.0)},
    };
}

struct CardIDCase {
    const char* name;
    // Index of the card in the list that everyWindow() produces.
    int position;
    const char* id;
    const char* title;
    const char* icon;
};

// Spend comes third, between the weekly limit and the per-model windows, although its key sorts
// last in the JSON: the order is set by the card code, not by the input.
const CardIDCase kCardIDCases[] = {
    {"Session", 0, "fiveHourSession", "5-Hour Session", "clock"},
    {"Week", 1, "weeklyLimit", "Weekly Limit", "calendar"},
    {"Spend", 2, "spendLimit", "Spend Limit", "dollarsign.circle"},
    {"Sonnet", 3, "weeklySonnet", "Weekly Sonnet", "text.alignleft"},
    {"Fable", 4, "weeklyFable", "Weekly Fable", "book.closed"},
    {"Opus", 5, "weeklyOpus", "Weekly Opus", "sparkles"},
};

// CompanionClaudeTest is already the GoogleTest fixture, so the row comes from TableRow as a
// second base beside it. The other table fixtures here are put together the same way.
class ClaudeCardIDTest : public CompanionClaudeTest,
                         public ::quillmere::testing::TableRow<CardIDCase> {};

TABLE_TEST_P(ClaudeCardIDTest, CardsComeInTheirFixedOrder)
{
    setLimits(everyWindow());
    const QList<WidgetLimitCard> cards = limitCards();
    // Stops the test here if a card is missing, before at() reads a position past the end.
    ASSERT_EQ(cards.size(), 6);
    const WidgetLimitCard& card = cards.at(GetParam().position);
    EXPECT_EQ(card.id, QString::fromUtf8(GetParam().id));
    EXPECT_EQ(card.title, QString::fromUtf8(GetParam().title));
    EXPECT_EQ(card.icon, QString::fromUtf8(GetParam().icon));
    EXPECT_FALSE(card.isIdle);
    EXPECT_FALSE(card.regenerates);
}

INSTANTIATE_TABLE(Table, ClaudeCardIDTest, kCardIDCases, claudeCaseName<CardIDCase>);

// The fixture's account starts without limits, so the result must be an empty list and not a set
// of idle cards.
TEST_F(CompanionClaudeTest, NoLimitsNoCards)
{
    EXPECT_TRUE(limitCards().isEmpty());
}

struct SessionCase {
    const char* name;
    double secondsLeft;
    double used;
    double elapsed;
};

// Half the window left gives (18000 − 9000) / 18000, so 50. Six hours left would give −20 and is
// held at 0. A reset that has passed sets both figures to 0, although the sample still reports 30
// used.
const SessionCase kSessionCases[] = {
    {"AnHourLeft", 3600.0, 30.0, 80.0},         // (18000 − 3600) / 18000
    {"SkewedSixHoursLeft", 21600.0, 30.0, 0.0}, // never negative
    {"ResetAMinuteAgo", -60.0, 0.0, 0.0},       // the window has reset
    {"HalfwayThrough", 9000.0, 30.0, 50.0},
};

class ClaudeSessionCardTest : public CompanionClaudeTest,
                              public ::quillmere::testing::TableRow<SessionCase> {};

TABLE_TEST_P(ClaudeSessionCardTest, UsesAndElapsedShareOfFiveHours)
{
    setLimits(
        QJsonObject{{QStringLiteral("five_hour"), samples::window(30, GetParam().secondsLeft)}});
    const QList<WidgetLimitCard> cards = limitCards();
    ASSERT_EQ(cards.size(), 1);
    EXPECT_EQ(cards.first().usedPercent, GetParam().used);
    EXPECT_DOUBLE_EQ(*cards.first().elapsedPercent, GetParam().elapsed);
    // The reset time is passed on unchanged, even when it already lies in the past.
    EXPECT_EQ(cards.first().resetAt, kNow + GetParam().secondsLeft);
    EXPECT_EQ(cards.first().dangerLevel, 1); // the account's own level: normal
}

INSTANTIATE_TABLE(Table, ClaudeSessionCardTest, kSessionCases, claudeCaseName<SessionCase>);

TEST_F(CompanionClaudeTest, AScopedSessionStandsInForTheFiveHourWindow)
{
    // There is no five_hour key here; the session arrives as an entry of the limits array. Its
    // reset lies an hour ahead because a window whose reset has passed counts as unused, which
    // would hide the 44.
    const QJsonObject scoped{{QStringLiteral("kind"), QStringLiteral("session")},
                             {QStringLiteral("percent"), 44},
                             {QStringLiteral("resets_at"), (kNow + 3600.0).toIso8601()}};
    setLimits(QJsonObject{{QStringLiteral("limits"), QJsonArray{scoped}}});
    const QList<WidgetLimitCard> cards = limitCards();
    ASSERT_EQ(cards.size(), 1);
    EXPECT_EQ(cards.first().id, QStringLiteral("fiveHourSession"));
    EXPECT_EQ(cards.first().usedPercent, 44.0);
}

struct SpendCase {
    const char* name;
    // Dollars spent out of a limit of 100, so the same number is also the expected percentage.
    double used;
    qint64 danger;
    const char* detail;
};

// Both bounds are inclusive: 90.0 is already level 2 and 100.0 already level 3, while 89.9 stays
// at 1.
const SpendCase kSpendCases[] = {
    {"JustBelowCaution", 89.9, 1, "$89.90 of $100.00"},
    {"Caution", 90.0, 2, "$90.00 of $100.00"},
    {"Alert", 100.0, 3, "$100.00 of $100.00"},
};

class ClaudeSpendCardTest : public CompanionClaudeTest,
                            public ::quillmere::testing::TableRow<SpendCase> {};

TABLE_TEST_P(ClaudeSpendCardTest, GradesBySpentShareAndNamesTheAmounts)
{
    setLimits(QJsonObject{{QStringLiteral("spend"), samples::spend(GetParam().used)}});
    const QList<WidgetLimitCard> cards = limitCards();
    ASSERT_EQ(cards.size(), 1);
    const WidgetLimitCard& spend = cards.first();
    EXPECT_DOUBLE_EQ(spend.usedPercent, GetParam().used);
    EXPECT_EQ(spend.dangerLevel, GetParam().danger);
    EXPECT_EQ(spend.detailText, QString::fromUtf8(GetParam().detail));
    // A spend limit carries no reset time here, and so has no window to measure a pace against:
    // rate and forecast stay unset instead of showing zero.
    EXPECT_EQ(spend.resetAt, std::nullopt);
    EXPECT_EQ(spend.rateDeltaText, std::nullopt);
    EXPECT_EQ(spend.rateColor, std::nullopt);
    EXPECT_EQ(spend.forecast, std::nullopt);
    EXPECT_EQ(spend.precisePercent, std::nullopt);
}

INSTANTIATE_TABLE(Table, ClaudeSpendCardTest, kSpendCases, claudeCaseName<SpendCase>);

TEST_F(CompanionClaudeTest, TheSonnetSettingLeavesTheFableCard)
{
    // Must be stored before limitCards() runs, as the cards are built from the preferences at that
    // call.
    m_preferences.setBool(QStringLiteral("QM.claude.showSonnetWeekly"), false);
    setLimits(everyWindow());
    const QList<WidgetLimitCard> cards = limitCards();
    EXPECT_EQ(card(cards, "weeklySonnet"), nullptr);
    ASSERT_NE(card(cards, "weeklyFable"), nullptr);
    // Both windows reset at the same time and Fable is the less used, 15 against 20, so its orange
    // is not the sign of a faster pace than the green weekly card.
    EXPECT_EQ(card(cards, "weeklyFable")->rateColor, QStringLiteral("orange"));
    EXPECT_EQ(card(cards, "weeklyLimit")->rateColor, QStringLiteral("green"));
}

struct OpusCase {
    const char* name;
    double used;
    // Empty means the window reports no reset time at all, which is different from a reset that
    // has passed.
    std::optional<double> secondsLeft;
    bool shown;
};

// The card needs some use and a reset that has not passed. A missing reset time does not hide it:
// 5 used without one is shown, while 5 used with a reset a minute ago is not.
const OpusCase kOpusCases[] = {
    {"Unused", 0.0, 86400.0, false},
    {"ResetPassed", 5.0, -60.0, false},
    {"NoResetTime", 5.0, std::nullopt, true},
    {"Running", 5.0, 86400.0, true},
};

class ClaudeOpusCardTest : public CompanionClaudeTest,
                           public ::quillmere::testing::TableRow<OpusCase> {};

TABLE_TEST_P(ClaudeOpusCardTest, ShowsOnlyARunningUsedWindow)
{
    setLimits(QJsonObject{{QStringLiteral("seven_day_opus"),
                           samples::window(GetParam().used, GetParam().secondsLeft)}});
    const QList<WidgetLimitCard> cards = limitCards();
    ASSERT_EQ(cards.size(), GetParam().shown ? 1 : 0);
    // Picks out the NoResetTime row. Without a reset the elapsed share cannot be worked out, so it
    // is 0 and no rate is shown.
    if (GetParam().shown && !GetParam().secondsLeft) {
        EXPECT_EQ(cards.first().elapsedPercent, 0.0);
        EXPECT_EQ(cards.first().rateDeltaText, std::nullopt);
    }
}

INSTANTIATE_TABLE(Table, ClaudeOpusCardTest, kOpusCases, claudeCaseName<OpusCase>);

TEST_F(CompanionClaudeTest, OnlyTheSessionAndWeekCarryForecastsAndOnlyWhenOn)
{
    setLimits(everyWindow());
    const QList<WidgetLimitCard> on = limitCards(true);
    EXPECT_TRUE(card(on, "fiveHourSession")->forecast.has_value());
    EXPECT_TRUE(card(on, "weeklyLimit")->forecast.has_value());
    EXPECT_FALSE(card(on, "weeklySonnet")->forecast.has_value());
    EXPECT_FALSE(card(on, "weeklyOpus")->forecast.has_value());
    // Covers every card, the session and week included; the ID in the message tells which one
    // still had a forecast.
    for (const WidgetLimitCard& off : limitCards(false)) {
        EXPECT_EQ(off.forecast, std::nullopt) << off.id.toStdString();
    }
}

// --- Extras --------------------------------------------------------------------------------------

TEST_F(CompanionClaudeTest, AnAccountWithNothingStillHasItsOrder)
{
    const WidgetCardExtras extras =
        Cards::claudeExtras(m_account, QStringLiteral("claude"), context());
    EXPECT_EQ(extras.limits, QList<WidgetLimitCard>());
    // The order lists cards that have no data behind them, so a reader must not take an entry as
    // proof that the card has content. The extra parentheses keep the preprocessor from splitting
    // the braced list at its commas.
    EXPECT_EQ(extras.cardOrder,
              (QList<QString>{"fiveHourSession", "weeklyLimit", "spendLimit", "limitReset",
                              "weeklySonnet", "weeklyFable", "weeklyBreakdown", "automation",
                              "weekVsUsual", "dailyUsage", "tokenUsage", "hermesAgent",
                              "topSessions", "weeklyOpus"})); // no rate strip: no "usageRate"
    EXPECT_EQ(extras.resetDisplayMode, QStringLiteral("both"));
    EXPECT_EQ(extras.breakdown, std::nullopt);
    EXPECT_EQ(extras.usageRateLabel, std::nullopt);
    EXPECT_EQ(extras.tokens, std::nullopt);
    EXPECT_EQ(extras.topSessions, std::nullopt);
    EXPECT_EQ(extras.automation, std::nullopt);
    EXPECT_EQ(extras.infoCards, std::nullopt);
    EXPECT_EQ(extras.hermes, std::nullopt);
    EXPECT_EQ(extras.daily, std::nullopt);
}

TEST_F(CompanionClaudeTest, HiddenCardsOfTheProfileLeaveTheOrder)
{
    // Makes the account use the Secondary profile, so the cards hidden for Primary must not affect
    // it.
    m_account.primary = false;
    // Passing true hides the card. TopSessions is hidden in the profile this account uses and
    // leaves the order; WeeklyLimit is hidden in the other one and stays.
    m_accountPreferences.setCard(accounts::FlyoutCard::TopSessions, true,
                                 accounts::AccountCardProfile::Secondary);
    m_accountPreferences.setCard(accounts::FlyoutCard::WeeklyLimit, true,
                                 accounts::AccountCardProfile::Primary);
    const WidgetCardExtras extras =
        Cards::claudeExtras(m_account, QStringLiteral("claude:x"), context());
    ASSERT_TRUE(extras.cardOrder.has_value());
    EXPECT_FALSE(extras.cardOrder->contains(QStringLiteral("topSessions")));
    EXPECT_TRUE(extras.cardOrder->contains(QStringLiteral("weeklyLimit")));
}

struct BreakdownCase {
    const char* name;
    double percent;
    // The share of the whole limit, left out of the JSON when empty; the result must then be empty
    // too, while a given 0.0 stays 0.0.
    std::optional<double> ofLimit;
    double share;
    std::optional<double> limitShare;
};

const BreakdownCase kBreakdownCases[] = {
    {"DownToOneDecimal", 12.345, std::nullopt, 12.3, std::nullopt},
    {"HalfAwayFromZero", 12.35, 33.33, 12.4, 33.3},
    {"HalfNotToEven", 12.25, 0.0, 12.3, 0.0},
    {"CappedAtAHundred", 150.0, 250.0, 100.0, 100.0},
    {"NegativeIsZero", -3.0, -1.0, 0.0, 0.0},
};

class ClaudeBreakdownTest : public CompanionClaudeTest,
                            public ::quillmere::testing::TableRow<BreakdownCase> {};

TABLE_TEST_P(ClaudeBreakdownTest, RoundsAndBoundsEachShare)
{
    QJsonObject row{{QStringLiteral("key"), QStringLiteral("code")},
                    {QStringLiteral("display_name"), QStringLiteral("Code")},
                    {QStringLiteral("percent"), GetParam().percent}};
    if (GetParam().ofLimit) {
        row.insert(QStringLiteral("percent_of_limit"), *GetParam().ofLimit);
    }
    // A second row with a fixed 50 percent. It comes after the tested row and must stay there:
    // even at 12.3 against 50, the result keeps the order of the input and does not sort by share.
    const QJsonObject anchor{{QStringLiteral("key"), QStringLiteral("chat")},
                             {QStringLiteral("display_name"), QStringLiteral("Chat")},
                             {QStringLiteral("percent"), 50}};
    setLimits(QJsonObject{
        {QStringLiteral("seven_day"), samples::window(20, 86400.0)},
        {QStringLiteral("seven_day_breakdown"),
         QJsonObject{{QStringLiteral("rows"), QJsonArray{row, anchor}}}},
    });
    const WidgetCardExtras extras =
        Cards::claudeExtras(m_account, QStringLiteral("claude"), context());
    ASSERT_TRUE(extras.breakdown.has_value());
    // Also shows that a row bounded to zero is kept and not dropped.
    ASSERT_EQ(extras.breakdown->size(), 2);
    const WidgetBreakdownRow& converted = extras.breakdown->first();
    EXPECT_EQ(converted.name, QStringLiteral("Code"));
    EXPECT_DOUBLE_EQ(converted.share, GetParam().share);
    // Both sides are optionals, so this compares exactly, unlike the share above it.
    EXPECT_EQ(converted.limitShare, GetParam().limitShare);
}

INSTANTIATE_TABLE(Table, ClaudeBreakdownTest, kBreakdownCases, claudeCaseName<BreakdownCase>);

TEST_F(CompanionClaudeTest, HermesTotalsTravelOnlyWithTokens)
{
    // The last value is the token count. At zero the totals are withheld, even though the other
    // four are filled in.
    m_hermes.claude = providers::hermes::HermesUsage::Totals{10, 20, 30, 1.5, 0};
    EXPECT_EQ(Cards::claudeExtras(m_account, QStringLiteral("claude"), context()).hermes,
              std::nullopt);
    // Changing the member is enough, since the next context() points to it; now all five values
    // arrive in the same order.
    m_hermes.claude.tokens = 60;
    EXPECT_EQ(Cards::claudeExtras(m_account, QStringLiteral("claude"), context()).hermes,
              (WidgetHermes{10, 20, 30, 1.5, 60}));
}

// --- Tokens, the scope and the automation figures ---------------------------------------------

// This computer spent $2 automated and $1 by hand today; the computer m-2 spent $3 automated.
class ClaudeTokenScopeTest : public CompanionClaudeTest {
protected:
    ClaudeTokenScopeTest()
    {
        providers::claude::ParseResult local;
        local.todayTokens.inputTokens = 100;
        local.todayTokens.cacheReadTokens = 5;
        local.todayTokens.cacheCreationTokens = 7;
        local.todayCost = 1.25;
        // Local days are keyed by a time, here one hour before kNow, while the remote payload
        // below uses date strings; the two have to be merged by day.
        local.automation[kNow - 3600.0] = insights::ClaudeAutomation::Day{2.0, 1.0, 1, 1};
        m_account.tokens = local;

        TokenSync::RemoteDevice studio;
        studio.machineID = QStringLiteral("m-2");
        studio.label = QStringLiteral("Zed's Studio");
        studio.writtenAt = kNow - 60.0;
        // This date has to stay within the seven days up to kNow. If kNow moves, move it as well,
        // or the remote $3 drops out of the totals below.
        studio.payload.automation = QMap<QString, insights::ClaudeAutomation::Day>{
            {QStringLiteral("2027-01-15"), insights::ClaudeAutomation::Day{3.0, 0.0, 1, 0}}};
        m_remotes = {studio};
    }
};

struct ClaudeScopeCase {
    const char* name;
    // The raw preference text: "local" for this computer or a machine ID. Empty means nothing is
    // written, so the default applies.
    std::optional<const char*> stored;
    double automatedCost;
    const char* scopeLabel;
};

// All computers add up to 2 + 3 = 5 automated dollars; a single scope gives its own part, 2 or 3.
// The $1 spent by hand is in none of these sums.
const ClaudeScopeCase kClaudeScopeCases[] = {
    {"NeverChosenCountsAll", std::nullopt, 5.0, "All computers"},
    {"ThisComputerOnly", "local", 2.0, "This computer"},
    {"TheOtherComputerOnly", "m-2", 3.0, "Studio"},
    // The stored computer stopped publishing: the figures fall back to all computers, as the
    // table does, not to this computer alone (2.0), which the raw scope would give.
    {"AGoneComputerCountsAll", "m-9", 5.0, "All computers"},
};

class ClaudeAutomationScopeTest : public ClaudeTokenScopeTest,
                                  public ::quillmere::testing::TableRow<ClaudeScopeCase> {};

TABLE_TEST_P(ClaudeAutomationScopeTest, AutomationFiguresUseTheValidatedScope)
{
    if (GetParam().stored) {
        m_preferences.setString(TokenSync::Scope::kPreferenceKey,
                                QString::fromUtf8(*GetParam().stored));
    }
    const WidgetCardExtras extras =
        Cards::claudeExtras(m_account, QStringLiteral("claude"), context());
    ASSERT_TRUE(extras.automation.has_value());
    EXPECT_DOUBLE_EQ(extras.automation->automatedCost, GetParam().automatedCost);
    EXPECT_EQ(extras.automation->periodLabel, QStringLiteral("Last 7 days"));
    ASSERT_TRUE(extras.tokens.has_value());
    // The label is checked together with the sum, so the table cannot name one scope while the
    // automation figures use another.
    EXPECT_EQ(extras.tokens->scopeLabel, QString::fromUtf8(GetParam().scopeLabel));
}

INSTANTIATE_TABLE(Table, ClaudeAutomationScopeTest, kClaudeScopeCases,
                  claudeCaseName<ClaudeScopeCase>);

TEST_F(ClaudeTokenScopeTest, TheOtherComputersAreThoseOfTheAccountsOwnFolder)
{
    static_cast<void>(Cards::claudeExtras(m_account, QStringLiteral("claude"), context()));
    // The list has exactly one entry, so the lookup must run once per claudeExtras call, with its
    // result shared by the table and the automation figures. The result itself does not matter
    // here and is discarded.
    EXPECT_EQ(m_askedFolders, (QList<QString>{m_account.configDir()}));
}

TEST_F(ClaudeTokenScopeTest, TheTableCountsCacheWritesAndReadsTogether)
{
    // Limits the table to this computer, so that the expected figures come from the local parse
    // result alone.
    m_preferences.setString(TokenSync::Scope::kPreferenceKey, QStringLiteral("local"));
    const WidgetCardExtras extras =
        Cards::claudeExtras(m_account, QStringLiteral("claude"), context());
    ASSERT_TRUE(extras.tokens.has_value());
    // 7 cache writes and 5 reads make the single cache figure of 12; output was not set and stays
    // 0. For the longer periods the test checks just that they are present.
    EXPECT_EQ(extras.tokens->today, (WidgetTokenPeriod{100, 0, 12, 1.25}));
    EXPECT_TRUE(extras.tokens->last7.has_value());
    EXPECT_TRUE(extras.tokens->last30.has_value());
}

TEST_F(ClaudeTokenScopeTest, WithoutOtherComputersTheTableNamesNoScope)
{
    // Undoes what the constructor set up. The callback reads m_remotes when it is called, so the
    // lookup now finds no other computer, and the table is still built but without a label.
    m_remotes.clear();
    const WidgetCardExtras extras =
        Cards::claudeExtras(m_account, QStringLiteral("claude"), context());
    ASSERT_TRUE(extras.tokens.has_value());
    EXPECT_EQ(extras.tokens->scopeLabel, std::nullopt);
}

TEST_F(ClaudeTokenScopeTest, TokenDetailsOffKeepsTheAutomationFigures)
{
    // Turning the details off removes the table and the top sessions, but the automation figures
    // come from the same token data and must still be computed.
    m_account.tokenDetails = false;
    const WidgetCardExtras extras =
        Cards::claudeExtras(m_account, QStringLiteral("claude"), context());
    EXPECT_EQ(extras.tokens, std::nullopt);
    EXPECT_EQ(extras.topSessions, std::nullopt);
    EXPECT_TRUE(extras.automation.has_value());
}

} // namespace
} // namespace quillmere::widgets
