/*
 * Checks how a Claude account becomes popover cards. The tests fill a fake account, its limits
 * from JSON that goes through UsageLimits::decode, and then ask claudeCards for the list or
 * claudeLimitCardContent for the figures of one card. The list tests compare ids as sequences, so
 * the order of cards counts, and a hidden card is expected in the list with a mark. The case
 * tables build their JSON from window() and one fixed time while the program starts, so the
 * definitions they use have to stand above them.
 */
#include "ui/popover/ClaudeCards.h"

#include "FakeClaudeAccount.h"
#include "core/UsagePace.h"
#include "support/TableTest.h"

#include <gtest/gtest.h>

namespace quillmere::ui {
namespace {

using accounts::FlyoutCard;
using quillmere::testing::FakeClaudeAccount;

// The moment is 2027-01-15T08:00:00Z, handed to the card functions in place of the clock, so that
// resets and elapsed shares come out the same on any run. window() reads it while the tables are
// initialised, and globals of one file are set up in the order they are written: moved below them,
// it would be read too early.
const base::Instant kNow = base::Instant::fromSecondsSince1970(1'800'000'000);

// A window as the usage reply writes it, its reset `hours` from now (none when 0).
QString window(double utilization, double hours)
{
    // The brace stays open until the return so that a reset can follow: window(40, 2) gives 40 %
    // used and a reset at 10:00 UTC on 15 January 2027.
    QString json = QStringLiteral(R"({"utilization":%1)").arg(utilization);
    // Negative hours are meant to work and write a reset that has already passed; only exactly 0
    // leaves it out.
    if (hours != 0.0) {
        json += QStringLiteral(R"(,"resets_at":"%1")").arg((kNow + hours * 3600.0).toIso8601());
    }
    return json + QLatin1Char('}');
}

// Turns a reply into limits. ASSERT macros need a function returning void, so a decoding failure
// is recorded with EXPECT and its error text, and empty limits go back; the test runs on and may
// then fail a second time on its cards.
providers::claude::UsageLimits limitsFrom(const QString& json)
{
    QString error;
    const std::optional<providers::claude::UsageLimits> limits =
        providers::claude::UsageLimits::decode(json.toUtf8(), &error);
    EXPECT_TRUE(limits) << error.toStdString();
    return limits.value_or(providers::claude::UsageLimits{});
}

struct ListCase {
    const char* name;
    std::optional<QString> limits; // the reply's windows, without braces
    bool tokens;
    QSet<FlyoutCard> hidden;
    QStringList expectedIDs;
    QStringList expectedHidden;
};

// Two members without the outer braces, so that a case can add windows after a comma and the test
// closes the object. The session is 40 % used with 2 hours left, the week 30 % with 48.
const QString kSessionAndWeek =
    QStringLiteral(R"("five_hour":%1,"seven_day":%2)").arg(window(40, 2), window(30, 48));

// The model windows have conditions of their own. Sonnet at 0 % without a reset gives no card, at
// 12 % it does. Opus is left out at 0 % even with a reset ahead, and at 20 % once the reset has
// passed; when shown it comes after the token card, while Sonnet and Fable follow the weekly one.
// In the last row Pace is hidden too, but no card in the list bears its mark.
const ListCase kListCases[] = {
    {"NoLimitsNoTokens", std::nullopt, false, {}, {}, {}},
    {"TokensWithoutLimits", std::nullopt, true, {}, {"tokenUsage"}, {}},
    {"SessionAndWeekly", kSessionAndWeek, false, {}, {"fiveHourSession", "weeklyLimit"}, {}},
    {"WeeklyOnly",
     QStringLiteral(R"("seven_day":%1)").arg(window(30, 48)),
     false,
     {},
     {"weeklyLimit"},
     {}},
    {"SonnetWithoutDataLeftOut",
     kSessionAndWeek + QStringLiteral(R"(,"seven_day_sonnet":%1)").arg(window(0, 0)),
     false,
     {},
     {"fiveHourSession", "weeklyLimit"},
     {}},
    {"SonnetWithData",
     kSessionAndWeek + QStringLiteral(R"(,"seven_day_sonnet":%1)").arg(window(12, 48)),
     false,
     {},
     {"fiveHourSession", "weeklyLimit", "weeklySonnet"},
     {}},
    {"FableAfterSonnet",
     kSessionAndWeek + QStringLiteral(R"(,"seven_day_sonnet":%1,"seven_day_fable":%2)")
                           .arg(window(12, 48), window(5, 48)),
     false,
     {},
     {"fiveHourSession", "weeklyLimit", "weeklySonnet", "weeklyFable"},
     {}},
    {"OpusAtZeroLeftOut",
     kSessionAndWeek + QStringLiteral(R"(,"seven_day_opus":%1)").arg(window(0, 48)),
     false,
     {},
     {"fiveHourSession", "weeklyLimit"},
     {}},
    {"OpusPastResetLeftOut",
     kSessionAndWeek + QStringLiteral(R"(,"seven_day_opus":%1)").arg(window(20, -1)),
     false,
     {},
     {"fiveHourSession", "weeklyLimit"},
     {}},
    {"OpusLastAfterTokens",
     kSessionAndWeek + QStringLiteral(R"(,"seven_day_opus":%1)").arg(window(20, 48)),
     true,
     {},
     {"fiveHourSession", "weeklyLimit", "tokenUsage", "weeklyOpus"},
     {}},
    {"HiddenCardsMarked",
     kSessionAndWeek,
     true,
     {FlyoutCard::WeeklyLimit, FlyoutCard::TokenUsage, FlyoutCard::Pace},
     {"fiveHourSession", "weeklyLimit", "tokenUsage"},
     {"weeklyLimit", "tokenUsage"}},
};

class ClaudeCardListTest : public ::quillmere::testing::TableTest<ListCase> {};

TABLE_TEST_P(ClaudeCardListTest, ListsCardsInStandardOrderWithHiddenMarks)
{
    const ListCase& c = GetParam();
    FakeClaudeAccount account;
    if (c.limits) {
        account.limits = limitsFrom(QLatin1Char('{') + *c.limits + QLatin1Char('}'));
    }
    if (c.tokens) {
        // An empty result is enough: the token card depends on there being a result, not on its
        // figures.
        account.tokens = providers::claude::ParseResult{};
    }
    ClaudeCardSettings settings;
    settings.hidden = c.hidden;
    QStringList ids;
    QStringList hidden;
    for (const ClaudeCard& card : claudeCards(account, settings, kNow)) {
        ids.append(card.id);
        // Hiding does not remove a card from claudeCards; the reason stands in hiddenBy, so the id
        // is in both lists.
        if (card.hiddenBy) {
            EXPECT_EQ(*card.hiddenBy, QStringLiteral("Hidden on this account in Multi-Account"));
            hidden.append(card.id);
        }
    }
    EXPECT_EQ(ids, c.expectedIDs);
    EXPECT_EQ(hidden, c.expectedHidden);
}

INSTANTIATE_TABLE(Cases, ClaudeCardListTest, kListCases,
                  [](const auto& testCase) { return std::string(testCase.param.name); });

// ---- Daily usage, token, Hermes and top-session cards --------------------------------------

struct LaterCase {
    const char* name;
    bool dailyUsage;
    bool tokens;
    QStringList sessionModels; // the models of the one recent session; none: no session
    QSet<QString> excluded;
    // The Hermes card is for the primary account: the same 500 tokens give it there and not on a
    // secondary one.
    bool primary;
    qint64 hermesTokens;
    QStringList expectedIDs;
};

// No row has limits, so only these later cards can appear, in the order daily usage, tokens,
// Hermes, top sessions. Hermes needs no token result of the account itself. A session counts while
// one of its models is not excluded: with only claude-opus-4-1, excluding it removes topSessions,
// but with claude-haiku-4-5 beside it the card stays.
const LaterCase kLaterCases[] = {
    {"NothingWithoutData", false, false, {}, {}, true, 0, {}},
    {"DailyUsageAlone", true, false, {}, {}, true, 0, {"dailyUsage"}},
    {"HermesInPlaceOfTokenCard", false, false, {}, {}, true, 500, {"hermesAgent"}},
    {"NoSessionsNoTopSessions", true, true, {}, {}, true, 0, {"dailyUsage", "tokenUsage"}},
    {"SessionsListed",
     false,
     true,
     {"claude-opus-4-1"},
     {},
     true,
     0,
     {"tokenUsage", "topSessions"}},
    {"ExcludedModelsLeaveNothing",
     false,
     true,
     {"claude-opus-4-1"},
     {"claude-opus-4-1"},
     true,
     0,
     {"tokenUsage"}},
    {"ExclusionKeepsOtherModels",
     false,
     true,
     {"claude-opus-4-1", "claude-haiku-4-5"},
     {"claude-opus-4-1"},
     true,
     0,
     {"tokenUsage", "topSessions"}},
    {"HermesBetweenTokensAndSessions",
     true,
     true,
     {"claude-opus-4-1"},
     {},
     true,
     500,
     {"dailyUsage", "tokenUsage", "hermesAgent", "topSessions"}},
    {"SecondaryWithoutHermes",
     false,
     true,
     {"claude-opus-4-1"},
     {},
     false,
     500,
     {"tokenUsage", "topSessions"}},
};

// One day of 12 % at its peak, dated with the UTC day of kNow. Its measurement is the one the
// tests also set as the account's displayed one, and the two should be changed together.
history::DailyUsageEntry dayWithUsage()
{
    history::DailyUsageEntry entry;
    entry.date = QStringLiteral("2027-01-15");
    entry.measurement = history::DailyUsageMeasurement::QuotaContribution;
    entry.peakPercent = 12.0;
    entry.lastSampleAt = kNow;
    return entry;
}

// An hour-long session ending at kNow, with the same 1000 input tokens and cost of 0.5 for each
// model under a single day key. Models differ in name only, so what an exclusion does cannot come
// from their amounts.
insights::SessionUsage sessionOf(const QStringList& models)
{
    insights::SessionUsage session;
    session.id = QStringLiteral("s1");
    session.start = kNow - 3600.0;
    session.end = kNow;
    for (const QString& model : models) {
        insights::SessionModelUsage usage;
        usage.inputTokens = 1000;
        usage.cost = 0.5;
        session.days[kNow - 3600.0][model] = usage;
    }
    return session;
}

class ClaudeLaterCardsTest : public ::quillmere::testing::TableTest<LaterCase> {};

TABLE_TEST_P(ClaudeLaterCardsTest, FollowTheirConditionsInOrder)
{
    const LaterCase& c = GetParam();
    FakeClaudeAccount account;
    account.primary = c.primary;
    account.daily.displayedMeasurement = history::DailyUsageMeasurement::QuotaContribution;
    if (c.dailyUsage) {
        account.daily.entries = {dayWithUsage()};
    }
    if (c.tokens) {
        account.tokens = providers::claude::ParseResult{};
        if (!c.sessionModels.isEmpty()) {
            account.tokens->sessions = {sessionOf(c.sessionModels)};
        }
    }
    ClaudeCardSettings settings;
    settings.excludedModels = c.excluded;
    settings.hermesClaudeTokens = c.hermesTokens;
    QStringList ids;
    for (const ClaudeCard& card : claudeCards(account, settings, kNow)) {
        ids.append(card.id);
        // The token cards share the account's details switch.
        const bool tokenCard = card.id == QStringLiteral("tokenUsage") ||
                               card.id == QStringLiteral("hermesAgent") ||
                               card.id == QStringLiteral("topSessions");
        EXPECT_EQ(card.hasDetailsSwitch, tokenCard) << card.id.toStdString();
    }
    EXPECT_EQ(ids, c.expectedIDs);
}

INSTANTIATE_TABLE(Cases, ClaudeLaterCardsTest, kLaterCases,
                  [](const auto& testCase) { return std::string(testCase.param.name); });

// Only allTimeSessions is filled here, while the table above fills `sessions`; either one is
// enough to bring up the top-session card.
TEST(ClaudeLaterCardsTest, HiddenMarksReachDailyUsageAndTopSessions)
{
    FakeClaudeAccount account;
    account.daily.displayedMeasurement = history::DailyUsageMeasurement::QuotaContribution;
    account.daily.entries = {dayWithUsage()};
    account.tokens = providers::claude::ParseResult{};
    account.tokens->allTimeSessions = {sessionOf({QStringLiteral("claude-opus-4-1")})};
    ClaudeCardSettings settings;
    settings.hidden = {FlyoutCard::DailyUsage, FlyoutCard::TopSessions};
    QStringList hidden;
    for (const ClaudeCard& card : claudeCards(account, settings, kNow)) {
        if (card.hiddenBy) {
            hidden.append(card.id);
        }
    }
    EXPECT_EQ(hidden, (QStringList{QStringLiteral("dailyUsage"), QStringLiteral("topSessions")}));
}

TEST(ClaudeCardListTest, OwnSwitchesBelongToSonnetAndLimitResetOnly)
{
    FakeClaudeAccount account;
    // The grant, with two resets left and its end a day after kNow, is what brings the limitReset
    // card into the list. arg() is called on the last literal alone, before the strings are
    // joined, so %1 and %2 are filled only there; kSessionAndWeek had its own filled earlier.
    account.limits =
        limitsFrom(QLatin1Char('{') + kSessionAndWeek +
                   QStringLiteral(R"(,"seven_day_sonnet":%1,"cedar_ember":{"grants":[{"id":"g1",)"
                                  R"("resets_left":2,"ends_at":"%2","clears":["five_hour"]}]}})")
                       .arg(window(12, 48), (kNow + 86400.0).toIso8601()));
    QHash<QString, std::optional<QString>> switches;
    for (const ClaudeCard& card : claudeCards(account, ClaudeCardSettings{}, kNow)) {
        switches.insert(card.id, card.ownSwitchKey);
    }
    EXPECT_EQ(switches.value(QStringLiteral("weeklySonnet")),
              QStringLiteral("QM.claude.showSonnetWeekly"));
    EXPECT_EQ(switches.value(QStringLiteral("limitReset")),
              QStringLiteral("QM.claude.showLimitResets"));
    EXPECT_EQ(switches.value(QStringLiteral("fiveHourSession")), std::nullopt);
}

struct ContentCase {
    const char* name;
    QString limits;
    const char* cardID;
    bool decimals;
    double expectedUsed;
    const char* expectedDelta; // "" for none
    double expectedElapsed;
};

// The delta is the used share minus the elapsed share of the window. With 9000 of 18000 seconds
// left, half the session has elapsed: the bar shows 42, but the delta takes the precise 41.6 and
// gives 41.6 - 50 = -8.4, or 8 with decimals off. Without a reset nothing counts as elapsed, so
// the delta is the full 42; once the reset has passed, both shares are zero and the arrow points
// up.
const ContentCase kContentCases[] = {
    // Half the week gone, 30 % used: 20 points under the even line.
    {"WeeklyUnderPace", QStringLiteral(R"({"seven_day":%1})").arg(window(30, 84)), "weeklyLimit",
     true, 30.0, "▼20%", 50.0},
    {"WeeklyResetPassedShowsZero", QStringLiteral(R"({"seven_day":%1})").arg(window(70, -2)),
     "weeklyLimit", true, 0.0, "▲0%", 0.0},
    {"SessionWithoutResetDeltaIsUsed", QStringLiteral(R"({"five_hour":%1})").arg(window(42, 0)),
     "fiveHourSession", true, 42.0, "▲42%", 0.0},
    {"SessionPreciseDeltaOneDecimal",
     QStringLiteral(
         R"({"five_hour":{"utilization":42,"utilization_precise":41.6,"resets_at":"%1"}})")
         .arg((kNow + 9000.0).toIso8601()),
     "fiveHourSession", true, 42.0, "▼8.4%", 50.0},
    {"SessionDecimalsOffWholeDelta",
     QStringLiteral(
         R"({"five_hour":{"utilization":42,"utilization_precise":41.6,"resets_at":"%1"}})")
         .arg((kNow + 9000.0).toIso8601()),
     "fiveHourSession", false, 42.0, "▼8%", 50.0},
    {"OpusHasNoDelta", QStringLiteral(R"({"seven_day_opus":%1})").arg(window(20, 84)), "weeklyOpus",
     true, 20.0, "", 50.0},
};

class ClaudeLimitContentTest : public ::quillmere::testing::TableTest<ContentCase> {};

TABLE_TEST_P(ClaudeLimitContentTest, FillsTheBar)
{
    const ContentCase& c = GetParam();
    FakeClaudeAccount account;
    account.limits = limitsFrom(c.limits);
    ClaudeCardSettings settings;
    settings.showsDecimals = c.decimals;
    const std::optional<kit::UsageCardContent> content =
        claudeLimitCardContent(account, QString::fromLatin1(c.cardID), settings, kNow);
    ASSERT_TRUE(content);
    EXPECT_DOUBLE_EQ(content->usedPercent, c.expectedUsed);
    // An absent delta becomes an empty string, so the table can write "" for it. The expected text
    // is read as UTF-8 because of its arrow, which Latin-1 lacks.
    EXPECT_EQ(content->rateDeltaText.value_or(QString()), QString::fromUtf8(c.expectedDelta));
    // A missing elapsed share turns into -1, which no row expects, so it cannot pass for 0.
    EXPECT_NEAR(content->elapsedPercent.value_or(-1.0), c.expectedElapsed, 0.01);
    EXPECT_EQ(content->accentColor, claudeAccent());
}

INSTANTIATE_TABLE(Cases, ClaudeLimitContentTest, kContentCases,
                  [](const auto& testCase) { return std::string(testCase.param.name); });

struct SpendCase {
    const char* name;
    int usedMinor;
    core::MenuBarDangerLevel expected;
};

// Amounts are in cents, since the exponent is 2, against a limit of 10000: 8900 is 89 % and
// normal. Each bound belongs to the higher level, so exactly 90 % is already a caution and exactly
// 100 % an alert.
const SpendCase kSpendCases[] = {
    {"Below90Normal", 8900, core::MenuBarDangerLevel::Normal},
    {"Exactly90Caution", 9000, core::MenuBarDangerLevel::Caution},
    {"Exactly100Alert", 10000, core::MenuBarDangerLevel::Alert},
};

class ClaudeSpendCardTest : public ::quillmere::testing::TableTest<SpendCase> {};

TABLE_TEST_P(ClaudeSpendCardTest, GradesByShareOfTheLimit)
{
    const SpendCase& c = GetParam();
    FakeClaudeAccount account;
    account.limits = limitsFrom(
        QStringLiteral(R"({"spend":{"used":{"amount_minor":%1,"currency":"USD","exponent":2},)"
                       R"("limit":{"amount_minor":10000,"currency":"USD","exponent":2}}})")
            .arg(c.usedMinor));
    const std::optional<kit::UsageCardContent> content =
        claudeLimitCardContent(account, QStringLiteral("spendLimit"), ClaudeCardSettings{}, kNow);
    ASSERT_TRUE(content);
    EXPECT_EQ(content->dangerLevel, c.expected);
    EXPECT_EQ(content->detailText.value_or(QString()),
              QStringLiteral("$%1 of $100.00").arg(c.usedMinor / 100.0, 0, 'f', 2));
}

INSTANTIATE_TABLE(Cases, ClaudeSpendCardTest, kSpendCases,
                  [](const auto& testCase) { return std::string(testCase.param.name); });

// The session card: its rate arrow is green within pace and red ahead of it, and it carries
// the window's pace (the forecast mark) while pace marks are on.
struct SessionCardCase {
    const char* name;
    bool withinPace;
    bool showForecast;
    QSet<FlyoutCard> hidden;
    QColor expectedRateColor;
    bool expectsPace;
};

// The colour and the mark are independent. The colour follows withinPace alone, while the mark
// needs both the forecast switch and a Pace card that is not hidden; the last two rows each take
// one of these away and keep their colour.
const SessionCardCase kSessionCardCases[] = {
    {"WithinPaceGreenWithMark", true, true, {}, QColor(52, 199, 89), true},
    {"AheadOfPaceRedWithMark", false, true, {}, QColor(255, 59, 48), true},
    {"ForecastOffNoMark", false, false, {}, QColor(255, 59, 48), false},
    {"PaceHiddenNoMark", true, true, {FlyoutCard::Pace}, QColor(52, 199, 89), false},
};

class ClaudeSessionCardTest : public ::quillmere::testing::TableTest<SessionCardCase> {};

TABLE_TEST_P(ClaudeSessionCardTest, ColoursTheArrowAndCarriesThePace)
{
    const SessionCardCase& c = GetParam();
    FakeClaudeAccount account;
    // Set on the fake and not worked out from the limits: 70 % used at half time is the same in
    // each row, also in those that expect green.
    account.withinPace = c.withinPace;
    // Two and a half hours left of five, 70 % used.
    account.limits = limitsFrom(QStringLiteral(R"({"five_hour":%1})").arg(window(70, 2.5)));
    ClaudeCardSettings settings;
    settings.showForecast = c.showForecast;
    settings.hidden = c.hidden;
    const std::optional<kit::UsageCardContent> content =
        claudeLimitCardContent(account, QStringLiteral("fiveHourSession"), settings, kNow);
    ASSERT_TRUE(content);
    EXPECT_EQ(content->rateIndicatorColor, c.expectedRateColor);
    if (c.expectsPace) {
        // 2.5 of 5 hours left are 9000 seconds and 50 % elapsed. The whole pace is compared, not
        // only its used share.
        core::UsagePace expected;
        expected.usedPercent = 70.0;
        expected.elapsedPercent = 50.0;
        expected.timeUntilReset = 9000.0;
        EXPECT_EQ(content->pace, expected);
    } else {
        EXPECT_EQ(content->pace, std::nullopt);
    }
}

INSTANTIATE_TABLE(Cases, ClaudeSessionCardTest, kSessionCardCases,
                  [](const auto& testCase) { return std::string(testCase.param.name); });

TEST(ClaudeCardSettingsTest, PaceMarksNeedForecastAndAVisiblePaceCard)
{
    ClaudeCardSettings settings;
    EXPECT_TRUE(settings.showsPace());
    settings.hidden = {FlyoutCard::Pace};
    EXPECT_FALSE(settings.showsPace());
    // Unhidden again first, so that the forecast switch alone accounts for the last result.
    settings.hidden = {};
    settings.showForecast = false;
    EXPECT_FALSE(settings.showsPace());
}

// The usage-against-usual rows: Usage by Product or Automation, Pace, Week vs Usual.
struct ForecastRowCase {
    const char* name;
    bool breakdown;
    bool automation;
    bool paceDue;
    bool usual;
    QSet<FlyoutCard> hidden;
    QStringList expectedIDs;
    std::optional<QString> weekVsUsualMerge;
};

// Breakdown and automation share one place: with data for both, only the breakdown is listed.
// weekVsUsual names usageRate as the card to merge with only when the pace is due as well, and it
// keeps that name when the user has hidden the pace card, which is then still listed with its
// mark.
const ForecastRowCase kForecastRowCases[] = {
    {"NoneWithoutData", false, false, false, false, {}, {}, std::nullopt},
    {"BreakdownWins", true, true, false, false, {}, {"weeklyBreakdown"}, std::nullopt},
    {"AutomationOnlyWithoutBreakdown", false, true, false, false, {}, {"automation"}, std::nullopt},
    {"PaceAlone", false, false, true, false, {}, {"usageRate"}, std::nullopt},
    {"UsualWithoutPaceHasNoMerge", false, false, false, true, {}, {"weekVsUsual"}, std::nullopt},
    {"UsualMergesDuePace",
     true,
     false,
     true,
     true,
     {},
     {"weeklyBreakdown", "usageRate", "weekVsUsual"},
     QStringLiteral("usageRate")},
    {"MergeKeptWhenPaceHidden",
     false,
     false,
     true,
     true,
     {FlyoutCard::UsageRate},
     {"usageRate", "weekVsUsual"},
     QStringLiteral("usageRate")},
};

core::UsageHistory rates(double spreadMinutes, double value)
{
    return core::UsageHistory::displayOnly(
        {{kNow - 60.0 - spreadMinutes * 60.0, 0.0}, {kNow - 60.0, value}}, 3600.0);
}

// One default past week is the only input given. The result of make() is dereferenced without a
// check, so the summary must keep enough for it to return a value.
quillmere::forecast::UsageVsUsual pastWeeksOnly()
{
    quillmere::forecast::PastWeeksSummary summary;
    summary.weeks.append(quillmere::forecast::PastWeek{});
    return *quillmere::forecast::UsageVsUsual::make(std::nullopt, summary, std::nullopt);
}

class ClaudeForecastRowsTest : public ::quillmere::testing::TableTest<ForecastRowCase> {};

TABLE_TEST_P(ClaudeForecastRowsTest, AddsTheUsualRowsInTableOrder)
{
    const ForecastRowCase& c = GetParam();
    FakeClaudeAccount account;
    QString json = QLatin1Char('{') + kSessionAndWeek;
    if (c.breakdown) {
        json += QStringLiteral(R"(,"seven_day_breakdown":{"rows":[{"key":"claude_code",)"
                               R"("display_name":"Claude Code","percent":40}]})");
    }
    account.limits = limitsFrom(json + QLatin1Char('}'));
    account.setRates(rates(c.paceDue ? 20.0 : 0.2, 3.0));
    if (c.usual) {
        account.usual = pastWeeksOnly();
    }
    std::optional<automation::AutomationInput> input;
    if (c.automation) {
        input = automation::AutomationInput{};
    }
    ClaudeCardSettings settings;
    settings.hidden = c.hidden;
    QStringList ids;
    std::optional<QString> merge;
    for (const ClaudeCard& card : claudeCards(account, settings, kNow, input)) {
        // The session and weekly cards come with kSessionAndWeek in each row; skipping them leaves
        // only the rows that the table is about.
        if (card.id == QStringLiteral("fiveHourSession") ||
            card.id == QStringLiteral("weeklyLimit")) {
            continue;
        }
        ids.append(card.id);
        if (card.id == QStringLiteral("weekVsUsual")) {
            merge = card.mergeCardID;
        }
        if (card.id == QStringLiteral("usageRate")) {
            EXPECT_EQ(card.hiddenBy.has_value(), c.hidden.contains(FlyoutCard::UsageRate));
        }
    }
    EXPECT_EQ(ids, c.expectedIDs);
    EXPECT_EQ(merge, c.weekVsUsualMerge);
}

INSTANTIATE_TABLE(Cases, ClaudeForecastRowsTest, kForecastRowCases,
                  [](const auto& testCase) { return std::string(testCase.param.name); });

struct PaceLabelCase {
    const char* name;
    QString limits;
    std::optional<QString> label;
};

// The label says which window the pace belongs to, and it is needed only when the session window
// is missing and the weekly one takes its place.
const PaceLabelCase kPaceLabelCases[] = {
    {"SessionWindowHasNoLabel", kSessionAndWeek, std::nullopt},
    {"WeeklyOnlySaysWeekly", QStringLiteral(R"("seven_day":%1)").arg(window(30, 48)),
     QStringLiteral("Weekly")},
};

class ClaudePaceLabelTest : public ::quillmere::testing::TableTest<PaceLabelCase> {};

TABLE_TEST_P(ClaudePaceLabelTest, NamesTheWeeklySeries)
{
    FakeClaudeAccount account;
    account.limits = limitsFrom(QLatin1Char('{') + GetParam().limits + QLatin1Char('}'));
    EXPECT_EQ(claudePaceWindowLabel(account), GetParam().label);
}

INSTANTIATE_TABLE(Cases, ClaudePaceLabelTest, kPaceLabelCases,
                  [](const auto& testCase) { return std::string(testCase.param.name); });

// The Fable card tells its share of the weekly limit as a note under the bar, and keeps the
// reset line's detail for the on-track text.
TEST(ClaudeFableCardTest, ShareOfTheWeekIsANote)
{
    FakeClaudeAccount account;
    // limit_index 0 points at the first entry of `limits`, whose scope names Fable; that is how
    // the share reaches this card. The note shows whole percents, so 12.4 becomes 12%, with the
    // allowance of 40 as its upper end.
    account.limits = limitsFrom(
        QLatin1Char('{') + kSessionAndWeek +
        QStringLiteral(R"(,"seven_day_fable":%1,)"
                       R"("limits":[{"kind":"weekly_scoped","percent":12,)"
                       R"("scope":{"model":{"display_name":"Fable"}}}],)"
                       R"("weekly_scoped_shares":[{"limit_index":0,"used_percent_of_weekly":12.4,)"
                       R"("allowance_percent_of_weekly":40}]})")
            .arg(window(12, 48)));
    const std::optional<kit::UsageCardContent> content =
        claudeLimitCardContent(account, QStringLiteral("weeklyFable"), ClaudeCardSettings{}, kNow);
    ASSERT_TRUE(content);
    EXPECT_EQ(content->noteText, QStringLiteral("Used 12% of your weekly limit, up to 40%"));
    EXPECT_EQ(content->detailText, std::nullopt);
    // The content alone is not what is drawn from, so the note is checked in the figures made from
    // it too.
    const kit::UsageCardFigures figures = kit::UsageCardFigures::of(*content, {});
    EXPECT_EQ(figures.note, content->noteText);
}

} // namespace
} // namespace quillmere::ui
