/*
 * Checks which cards a Codex account gets, in what order, and what each one says. Tests set
 * limits, spend, tokens or flags on a `FakeCodexAccount`, then ask `codexCards` for the list or
 * `codexWindowCardContent` for one card's content, passing the settings and a fixed time. Both
 * calls work from the account as it is at that moment, so a test can change a field and ask again.
 * The smaller rules, such as whether a window or the token card is shown, are also tested directly
 * through tables of cases.
 */
#include "ui/popover/CodexCards.h"

#include "FakeCodexAccount.h"
#include "support/TableTest.h"
#include "support/TempHome.h"

#include <gtest/gtest.h>

namespace quillmere::ui::popover {
namespace {

using providers::codex::CodexRateLimitWindow;
using quillmere::testing::FakeCodexAccount;

// Passed to the functions as the current time, so resets can be placed exactly before, at or after
// it.
const base::Instant kCodexCardsNow = base::Instant::fromSecondsSince1970(1'800'000'000);
// The expected colours are written out here and not taken from the code under test, so a changed
// colour there makes a test fail.
const QColor kCardsGreen(52, 199, 89);
const QColor kCardsOrange(255, 149, 0);
const QColor kCardsRed(255, 59, 48);
const QColor kCardsGrey(142, 142, 147);

// `hoursAhead` is counted from the fixed time: 2.0 resets 7200 seconds later, a negative value has
// already passed, and no value leaves the window without a reset time.
CodexRateLimitWindow codexCardsWindow(double percent, qint64 minutes,
                                      std::optional<double> hoursAhead)
{
    CodexRateLimitWindow window{percent, minutes, std::nullopt};
    if (hoursAhead) {
        window.resetsAt = kCodexCardsNow + *hoursAhead * 3600.0;
    }
    return window;
}

// Keeps the cards' order, which is part of what the tests compare.
QStringList codexCardIDs(const QList<CodexCard>& cards)
{
    QStringList ids;
    for (const CodexCard& card : cards) {
        ids.append(card.id);
    }
    return ids;
}

// Gives each test a new account in a temporary home and helpers that read one card by id.
class CodexCardsFixture : public ::testing::Test {
protected:
    // Builds the whole list anew on each call, so earlier changes to `account` count. An empty
    // result means the card is not in the list; a hidden card is still found, with its reason in
    // `hiddenBy`.
    std::optional<CodexCard> card(const QString& id, const CodexCardSettings& settings = {})
    {
        for (const CodexCard& entry : codexCards(account, settings, kCodexCardsNow)) {
            if (entry.id == id) {
                return entry;
            }
        }
        return std::nullopt;
    }

    kit::UsageCardContent content(const QString& id, const CodexCardSettings& settings = {})
    {
        const std::optional<kit::UsageCardContent> found =
            codexWindowCardContent(account, id, settings, kCodexCardsNow);
        // An `ASSERT` cannot be used in a function that returns a value. A missing card is
        // therefore recorded as a failure and an empty content returned, so the test goes on
        // without reading an empty optional.
        EXPECT_TRUE(found.has_value()) << id.toStdString();
        return found.value_or(kit::UsageCardContent{});
    }

    // Declared before the account so that the home is in place when the account is built and is
    // still there when it is destroyed.
    quillmere::testing::TempHome home;
    FakeCodexAccount account{kCodexCardsNow};
};

// One window's use and reset time, and whether its card is to be shown.
struct CodexShownCase {
    const char* name;
    double percent;
    std::optional<double> hoursAhead;
    bool shown;
};

// A reset time decides on its own when there is one: ahead of now the card shows even at 0 %,
// while at now or 3.6 seconds past it is gone even at 100 %. Without a reset time, some use is
// needed.
const CodexShownCase kCodexShownCases[] = {
    {"ResetAhead", 0.0, 2.0, true},
    {"ResetJustPassedAtFull", 100.0, -0.001, false},
    {"ResetNow", 40.0, 0.0, false},
    {"NoResetAndNothingUsed", 0.0, std::nullopt, false},
    {"NoResetAndSomeUse", 5.0, std::nullopt, true},
};

class CodexShownTest : public ::quillmere::testing::TableTest<CodexShownCase> {};

// Both windows get the same use and reset, so the five-hour rule and the weekly rule are held to
// the same answers. Their lengths are 5 hours and 7 days.
TABLE_TEST_P(CodexShownTest, WindowCardsExistWhileTheirWindowIsInPlay)
{
    const CodexShownCase& c = GetParam();
    providers::codex::CodexRateLimits limits;
    limits.primary = codexCardsWindow(c.percent, 300, c.hoursAhead);
    limits.secondary = codexCardsWindow(c.percent, 10080, c.hoursAhead);
    EXPECT_EQ(codexFiveHourShown(limits, kCodexCardsNow), c.shown);
    EXPECT_EQ(codexWeeklyShown(limits, kCodexCardsNow), c.shown);
}

INSTANTIATE_TABLE(Cases, CodexShownTest, kCodexShownCases,
                  [](const auto& testCase) { return std::string(testCase.param.name); });

struct CodexWeeklyTitleCase {
    const char* name;
    qint64 minutes;
    const char* title;
};

// The title changes at exactly two weeks, 14 × 1440 = 20160 minutes; one minute less is still
// weekly.
const CodexWeeklyTitleCase kCodexWeeklyTitleCases[] = {
    {"Week", 10080, "Weekly Limit"},
    {"JustUnderTwoWeeks", 20159, "Weekly Limit"},
    {"TwoWeeks", 20160, "Monthly Limit"},
};

class CodexWeeklyTitleTest : public ::quillmere::testing::TableTest<CodexWeeklyTitleCase> {};

// The list and the card's content come from separate functions, so the title is checked in both to
// keep them in step.
TABLE_TEST_P(CodexWeeklyTitleTest, LongWindowsAreMonthly)
{
    quillmere::testing::TempHome home;
    FakeCodexAccount account{kCodexCardsNow};
    account.limits.secondary = codexCardsWindow(10, GetParam().minutes, 48.0);
    const QList<CodexCard> cards = codexCards(account, {}, kCodexCardsNow);
    // Stops here on an empty list, because `first()` needs at least one element.
    ASSERT_FALSE(cards.isEmpty());
    EXPECT_EQ(cards.first().id, QStringLiteral("weeklyLimit"));
    EXPECT_EQ(cards.first().title, QString::fromUtf8(GetParam().title));
    EXPECT_EQ(
        codexWindowCardContent(account, QStringLiteral("weeklyLimit"), {}, kCodexCardsNow)->title,
        QString::fromUtf8(GetParam().title));
}

INSTANTIATE_TABLE(Cases, CodexWeeklyTitleTest, kCodexWeeklyTitleCases,
                  [](const auto& testCase) { return std::string(testCase.param.name); });

// Fills in enough for eight cards at once, so that the place of each against the others is fixed.
TEST_F(CodexCardsFixture, CardsComeInTheirStandardOrder)
{
    account.limits.primary = codexCardsWindow(30, 300, 2.0);
    account.limits.secondary = codexCardsWindow(20, 10080, 60.0);
    account.spend = providers::codex::CodexSpendLimit{
        QStringLiteral("10"),     QStringLiteral("50"), QStringLiteral("40"), 20.0,
        kCodexCardsNow + 86400.0, std::nullopt};
    account.limits.credits =
        providers::codex::CodexCredits{true, false, QStringLiteral("12"), false};
    // Named limits follow stricter rules than the two main windows: Idle has a reset an hour ahead
    // but nothing used, and it gets no card. The ids are built from the first field, the name, and
    // not from the second.
    account.limits.namedLimits = {
        {QStringLiteral("GPT Reserve"),
         QStringLiteral("reserve"),
         codexCardsWindow(5, 300, 1.0),
         {}},
        {QStringLiteral("Spark"), QStringLiteral("spark"), codexCardsWindow(9, 300, 1.0), {}},
        {QStringLiteral("Idle"), QStringLiteral("idle"), codexCardsWindow(0, 300, 1.0), {}},
    };
    // A cost for the month is enough to bring in the token card at the end of the list.
    account.session.monthCost = 3.0;
    const QStringList expected{QStringLiteral("fiveHourSession"),
                               QStringLiteral("weeklyLimit"),
                               QStringLiteral("creditLimit"),
                               QStringLiteral("credits"),
                               QStringLiteral("modelLimit.GPT Reserve"),
                               QStringLiteral("modelLimit.Spark"),
                               QStringLiteral("bankedResets"),
                               QStringLiteral("tokenUsage")};
    EXPECT_EQ(codexCardIDs(codexCards(account, {}, kCodexCardsNow)), expected);
}

// An account with nothing filled in still gets this card.
TEST_F(CodexCardsFixture, OnlyTheBankedResetsCardHasItsOwnSwitchAndItIsAlwaysThere)
{
    const QList<CodexCard> cards = codexCards(account, {}, kCodexCardsNow);
    ASSERT_EQ(cards.size(), 1);
    EXPECT_EQ(cards.first().id, QStringLiteral("bankedResets"));
    EXPECT_TRUE(cards.first().hasOwnSwitch);
}

// Having a credits record is not enough. With no balance and no unlimited flag there is nothing to
// show; setting the flag brings the card back without a balance.
TEST_F(CodexCardsFixture, CreditsWithoutBalanceOrUnlimitedGiveNoCard)
{
    account.limits.credits = providers::codex::CodexCredits{false, false, std::nullopt, false};
    EXPECT_FALSE(card(QStringLiteral("credits")));
    account.limits.credits->unlimited = true;
    EXPECT_TRUE(card(QStringLiteral("credits")));
}

// A hidden card stays in the list and carries the reason as text, and its details switch is kept.
// With default settings the same account's card has no reason.
TEST_F(CodexCardsFixture, HidingACardForSecondaryAccountsSparesThePrimary)
{
    // One token today makes the card exist, so there is something for the hiding to act on.
    account.session.todayTokens.input = 10;
    CodexCardSettings settings;
    settings.hidden = {accounts::FlyoutCard::TokenUsage};
    EXPECT_EQ(card(QStringLiteral("tokenUsage"), settings)->hiddenBy,
              QStringLiteral("Hidden on this account in Multi-Account"));
    EXPECT_TRUE(card(QStringLiteral("tokenUsage"), settings)->hasDetailsSwitch);
    EXPECT_EQ(card(QStringLiteral("tokenUsage"))->hiddenBy, std::nullopt);
}

// Two conditions have to hold together: at least one token in the settings, and the primary
// account. The last step keeps the token and takes away the second condition.
TEST_F(CodexCardsFixture, HermesCardOnlyForThePrimaryAccountWithTokens)
{
    CodexCardSettings settings;
    EXPECT_FALSE(card(QStringLiteral("hermesAgent"), settings));
    settings.hermesCodexTokens = 1;
    EXPECT_TRUE(card(QStringLiteral("hermesAgent"), settings));
    account.primary = false;
    EXPECT_FALSE(card(QStringLiteral("hermesAgent"), settings));
}

// `set` changes one thing in an otherwise empty session, so the answer can be traced to that
// field.
struct CodexTokenShownCase {
    const char* name;
    std::function<void(providers::codex::CodexSessionData&)> set;
    bool shown;
};

// Cached input alone does not count as use, even 5 of it, while a single input or output token
// does. A model name is enough with no tokens or cost.
const CodexTokenShownCase kCodexTokenShownCases[] = {
    {"Nothing", [](providers::codex::CodexSessionData&) {}, false},
    {"TodayOutput", [](providers::codex::CodexSessionData& d) { d.todayTokens.output = 1; }, true},
    {"MonthInput", [](providers::codex::CodexSessionData& d) { d.monthTokens.input = 1; }, true},
    {"OnlyCachedCountsNot",
     [](providers::codex::CodexSessionData& d) { d.monthTokens.cachedInput = 5; }, false},
    {"TodayCost", [](providers::codex::CodexSessionData& d) { d.todayCost = 0.01; }, true},
    {"MonthCost", [](providers::codex::CodexSessionData& d) { d.monthCost = 0.01; }, true},
    {"PrimaryModel",
     [](providers::codex::CodexSessionData& d) { d.primaryModel = QStringLiteral("gpt-5"); }, true},
};

class CodexTokenShownTest : public ::quillmere::testing::TableTest<CodexTokenShownCase> {};

TABLE_TEST_P(CodexTokenShownTest, TokenCardNeedsTokensCostOrAModel)
{
    providers::codex::CodexSessionData data;
    GetParam().set(data);
    EXPECT_EQ(codexTokenUsageShown(data), GetParam().shown);
}

INSTANTIATE_TABLE(Cases, CodexTokenShownTest, kCodexTokenShownCases,
                  [](const auto& testCase) { return std::string(testCase.param.name); });

// Each step changes one field and the account carries over. Turning off `bankedResets` makes the
// reset that is still in the inventory stop counting, and a spend limit counts by being present,
// even with no values set.
TEST_F(CodexCardsFixture, CardContentNeedsWindowsSpendOrTokensOrBankedResets)
{
    EXPECT_FALSE(codexHasCardContent(account, kCodexCardsNow));
    account.inventory.availableCount = 1;
    EXPECT_TRUE(codexHasCardContent(account, kCodexCardsNow));
    account.bankedResets = false;
    EXPECT_FALSE(codexHasCardContent(account, kCodexCardsNow));
    account.spend = providers::codex::CodexSpendLimit{};
    EXPECT_TRUE(codexHasCardContent(account, kCodexCardsNow));
}

// The history is an optional list, so it can be present and empty. Presence alone is not content;
// the first event is.
TEST_F(CodexCardsFixture, AnEmptyBankedHistoryIsNoContent)
{
    account.bankedHistory = QList<providers::codex::CodexBankedResetHistoryEvent>{};
    EXPECT_FALSE(codexHasCardContent(account, kCodexCardsNow));
    account.bankedHistory->append({QStringLiteral("e1"),
                                   providers::codex::CodexBankedResetHistoryKind::Granted,
                                   kCodexCardsNow - 60.0});
    EXPECT_TRUE(codexHasCardContent(account, kCodexCardsNow));
}

// When idle, the indicator is still drawn but in grey and at zero, and no time to the limit is
// given.
TEST_F(CodexCardsFixture, AnIdleSessionShowsAGreyZeroAndNoTimeToLimit)
{
    account.limits.primary = codexCardsWindow(0.2, 300, 4.0);
    account.idle = true;
    kit::UsageCardContent shown = content(QStringLiteral("fiveHourSession"));
    EXPECT_EQ(shown.rateDeltaText, QStringLiteral("\u25BC0%"));
    EXPECT_EQ(shown.rateIndicatorColor, kCardsGrey);
    EXPECT_EQ(shown.burnRateETA, std::nullopt);
    EXPECT_TRUE(shown.isIdle);

    // Switching the indicator off removes both its text and its colour; a grey zero would still be
    // an indicator.
    account.rateIndicator = false;
    shown = content(QStringLiteral("fiveHourSession"));
    EXPECT_EQ(shown.rateDeltaText, std::nullopt);
    EXPECT_EQ(shown.rateIndicatorColor, std::nullopt);
    EXPECT_EQ(shown.burnRateETA, std::nullopt);
}

// The colours follow the account's flags and not the windows. One of five hours is gone with 30 %
// used, which is ahead of an even pace, yet the card is green until `underRate` is turned off.
// Over the rate, the session turns red and the weekly card orange.
TEST_F(CodexCardsFixture, SessionIndicatorIsGreenUnderRateRedOverItWeeklyOrange)
{
    account.limits.primary = codexCardsWindow(30, 300, 4.0);
    account.limits.secondary = codexCardsWindow(80, 10080, 100.0);
    EXPECT_EQ(content(QStringLiteral("fiveHourSession")).rateIndicatorColor, kCardsGreen);
    EXPECT_EQ(content(QStringLiteral("fiveHourSession")).rateDeltaText, QStringLiteral("\u25BC4%"));
    account.underRate = false;
    account.weeklyUnderRate = false;
    EXPECT_EQ(content(QStringLiteral("fiveHourSession")).rateIndicatorColor, kCardsRed);
    EXPECT_EQ(content(QStringLiteral("weeklyLimit")).rateIndicatorColor, kCardsOrange);
    EXPECT_EQ(content(QStringLiteral("weeklyLimit")).rateDeltaText, QStringLiteral("\u25B22%"));
    account.rateIndicator = false;
    EXPECT_EQ(content(QStringLiteral("weeklyLimit")).rateIndicatorColor, std::nullopt);
}

// The weekly card's time-to-limit text follows the five-hour card: a weekly-only plan shows
// none, nor does an idle session.
struct CodexWeeklyETACase {
    const char* name;
    std::optional<double> sessionHoursAhead; // none: no five-hour window in play
    bool idle;
    bool hasETA;
};

// A five-hour window whose reset is an hour past counts as no window, so it gives the same result
// as a weekly-only plan. The idle case has a live window and still shows no text.
const CodexWeeklyETACase kCodexWeeklyETACases[] = {
    {"BesideAFiveHourCard", 4.0, false, true},
    {"WeeklyOnlyPlan", std::nullopt, false, false},
    {"SessionResetPassed", -1.0, false, false},
    {"IdleSession", 4.0, true, false},
};

// Takes the account and helpers from the fixture and the case from `TableRow`, so the tests in
// this class can use both.
class CodexWeeklyETATest : public CodexCardsFixture,
                           public ::quillmere::testing::TableRow<CodexWeeklyETACase> {};

TABLE_TEST_P(CodexWeeklyETATest, FollowsTheFiveHourCard)
{
    const CodexWeeklyETACase& c = GetParam();
    // Without a value the primary window is left unset, which is how a weekly-only plan looks
    // here.
    if (c.sessionHoursAhead) {
        account.limits.primary = codexCardsWindow(30, 300, *c.sessionHoursAhead);
    }
    // 68 of 168 hours gone with 80 % used.
    account.limits.secondary = codexCardsWindow(80, 10080, 100.0);
    account.idle = c.idle;
    // 20 points left at 80/68 points an hour: 17 hours.
    const std::optional<QString> expected =
        c.hasETA ? std::optional<QString>(QStringLiteral("~17h 0m until limit")) : std::nullopt;
    EXPECT_EQ(content(QStringLiteral("weeklyLimit")).burnRateETA, expected);
}

INSTANTIATE_TABLE(Cases, CodexWeeklyETATest, kCodexWeeklyETACases,
                  [](const auto& testCase) { return std::string(testCase.param.name); });

// The danger level is passed through from the account: 30 % used still reads Caution because the
// account says so.
TEST_F(CodexCardsFixture, SessionCardCarriesTheDisplayDangerAndElapsedShare)
{
    // Half of a 300-minute window is gone.
    account.limits.primary = codexCardsWindow(30, 300, 2.5);
    account.level = core::MenuBarDangerLevel::Caution;
    const kit::UsageCardContent shown = content(QStringLiteral("fiveHourSession"));
    EXPECT_EQ(shown.dangerLevel, core::MenuBarDangerLevel::Caution);
    // The fallback of -1 is outside the range of a share, so a missing value fails the comparison
    // instead of being read from an empty optional.
    EXPECT_DOUBLE_EQ(shown.elapsedPercent.value_or(-1), 50.0);
    EXPECT_DOUBLE_EQ(shown.usedPercent, 30.0);
    EXPECT_EQ(shown.title, QStringLiteral("5-Hour Session"));
    EXPECT_EQ(shown.icon, QStringLiteral("clock"));
    EXPECT_EQ(shown.accentColor, codexGreen());
}

// A pace reading needs the forecast setting on and the Pace card not hidden. Each is turned off in
// turn with the other left on, and either one alone removes the reading.
TEST_F(CodexCardsFixture, PaceReadingsFollowTheForecastSettingAndThePaceCard)
{
    account.limits.primary = codexCardsWindow(30, 300, 2.0);
    account.limits.secondary = codexCardsWindow(20, 10080, 60.0);
    CodexCardSettings settings;
    EXPECT_TRUE(content(QStringLiteral("fiveHourSession"), settings).pace.has_value());
    EXPECT_TRUE(content(QStringLiteral("weeklyLimit"), settings).pace.has_value());
    settings.hidden = {accounts::FlyoutCard::Pace};
    EXPECT_FALSE(content(QStringLiteral("fiveHourSession"), settings).pace.has_value());
    EXPECT_FALSE(content(QStringLiteral("weeklyLimit"), settings).pace.has_value());
    settings.hidden.clear();
    settings.showForecast = false;
    EXPECT_FALSE(content(QStringLiteral("weeklyLimit"), settings).pace.has_value());
    // Without the forecast the weekly card itself stays; it loses just its pace reading.
    EXPECT_TRUE(card(QStringLiteral("weeklyLimit"), settings).has_value());
}

// Once the reset time has passed, the stored 25 % belongs to the old period, so the gauge reads
// zero. The detail text still gives the stored amounts. With the reset moved a day ahead, the same
// record reads 25 % again.
TEST_F(CodexCardsFixture, ASpendLimitPastItsResetReadsZero)
{
    account.spend =
        providers::codex::CodexSpendLimit{QStringLiteral("1250"), QStringLiteral("5000"),
                                          QStringLiteral("3750"), 25.0,
                                          kCodexCardsNow - 60.0,  std::nullopt};
    kit::UsageCardContent shown = content(QStringLiteral("creditLimit"));
    EXPECT_DOUBLE_EQ(shown.usedPercent, 0.0);
    EXPECT_EQ(shown.resetText, QStringLiteral("Reset"));
    EXPECT_EQ(shown.title, QStringLiteral("Monthly Credit Limit"));
    EXPECT_EQ(shown.detailText, QStringLiteral("1,250 of 5,000 credits used"));
    account.spend->resetsAt = kCodexCardsNow + 86400.0;
    shown = content(QStringLiteral("creditLimit"));
    EXPECT_DOUBLE_EQ(shown.usedPercent, 25.0);
    EXPECT_EQ(shown.dangerLevel, core::MenuBarDangerLevel::Normal);
}

// The note goes by the whole name: "GPT Reserve 2" begins the same way and gets none. The second
// fields are "r" and "s", so the note does not depend on them.
TEST_F(CodexCardsFixture, OnlyTheReserveLimitCarriesANote)
{
    account.limits.namedLimits = {
        {QStringLiteral("GPT Reserve"), QStringLiteral("r"), codexCardsWindow(5, 300, 1.0), {}},
        {QStringLiteral("GPT Reserve 2"), QStringLiteral("s"), codexCardsWindow(5, 300, 1.0), {}},
    };
    EXPECT_EQ(content(QStringLiteral("modelLimit.GPT Reserve")).noteText,
              QStringLiteral("Extra model allowance, separate from banked resets."));
    EXPECT_EQ(content(QStringLiteral("modelLimit.GPT Reserve 2")).noteText, std::nullopt);
    EXPECT_EQ(content(QStringLiteral("modelLimit.GPT Reserve")).icon,
              QStringLiteral("gauge.with.dots.needle.33percent"));
}

// The cached count goes into the third place of the period, after input and output. Input stays at
// its full 1000 and is not reduced by the 400 cached.
TEST(CodexCardsTest, TokenDetailTakesCachedInputAsTheCacheColumn)
{
    providers::codex::CodexSessionData data;
    data.todayTokens.input = 1000;
    data.todayTokens.cachedInput = 400;
    data.todayTokens.output = 70;
    data.todayCost = 0.5;
    data.primaryModel = QStringLiteral("gpt-5");
    const TokenDetail detail = codexTokenDetail(data, {});
    EXPECT_EQ(detail.today, (widgets::WidgetTokenPeriod{1000, 70, 400, 0.5}));
    EXPECT_EQ(detail.model, QStringLiteral("gpt-5"));
    EXPECT_EQ(detail.thirdColumnTitle, QStringLiteral("Cache"));
    EXPECT_TRUE(detail.showsCost);
    // No fast or ultrafast tokens: no note under the table.
    EXPECT_FALSE(detail.footnote.has_value());
}

// The shares are taken of input plus output, 200,000, with the fast tokens not added on top; over
// 225,000 the first would round to 11 %. The second comes to 0.5 % and is written as below one, so
// a small amount does not look like none.
TEST(CodexCardsTest, TheTokenTableNotesTheMonthsFastShare)
{
    providers::codex::CodexSessionData data;
    data.monthTokens.input = 150'000;
    data.monthTokens.output = 50'000;
    data.monthTokens.fastTokens = 24'000;
    data.monthTokens.ultrafastTokens = 1'000;
    // 24k of 200k is 12 %; 1k of 200k is below one per cent.
    EXPECT_EQ(codexTokenDetail(data, {}).footnote,
              QStringLiteral("This month: Fast 24.0k (12%) · Ultrafast 1.0k (<1%)"));
}

} // namespace
} // namespace quillmere::ui::popover
