/*
 * Checks the JSON coding, equality and hashing of the widget dashboard, its cards and the optional
 * sections carried as extras. A decode table runs many record types through one function pointer
 * and tells which JSON each accepts. The round-trip tests encode records and read them back. For
 * hashing, zeroExtras() gives a base value, a case changes a copy of it, and the test compares the
 * two both directly and inside a dashboard.
 */
#include "widgets/contract/WidgetCardExtras.h"

#include "support/TableTest.h"
#include "widgets/contract/ContractJson.h"
#include "widgets/contract/WidgetDashboard.h"

#include <QJsonDocument>

#include <gtest/gtest.h>

#include <cmath>

namespace quillmere::widgets {
namespace {

// Gives the fromJson() of any record one plain signature, so a single table can hold cases for
// different types. The decoded value is dropped; just its presence counts.
template <typename Record>
bool decodes(const QJsonObject& json)
{
    return Record::fromJson(json).has_value();
}

struct DecodeCase {
    const char* name;
    bool (*decode)(const QJsonObject&);
    // Must be a valid JSON object even in the rows that expect a refusal, as the test stops on a
    // parse error.
    const char* json;
    bool decodes;
};

// The inside of a limit card, without its braces and without the required "regenerates", so a card
// built from it is refused.
constexpr const char* kLimit =
    R"("id":"weeklyLimit","title":"Weekly Limit","icon":"calendar","usedPercent":40,)"
    R"("resetText":"Unknown","isIdle":false)";

// A required list may be empty but not missing, and a null optional counts as absent. A wrong type
// refuses the record even where the field is optional, as with "limits":"none". Counts and levels
// must be whole, so 2.5 and 1.5 are refused, while a card's level may be -1. Gaps depend on the
// list: "usual" takes null, "totals" does not. Lists that run side by side may differ in length,
// as with two todayHours and one todayPercents. A date with a fraction of a second is refused.
const DecodeCase kDecodeCases[] = {
    // Dashboard records
    {"DashboardWithEmptyDaily", &decodes<WidgetDashboard>,
     R"({"subscriptionType":"Max","cards":[],"daily":[],"isRateLimited":false})", true},
    {"DashboardWithoutDaily", &decodes<WidgetDashboard>,
     R"({"subscriptionType":"Max","cards":[],"isRateLimited":false})", false},
    {"DashboardWithNullTokens", &decodes<WidgetDashboard>,
     R"({"subscriptionType":"Max","cards":[],"daily":[],"isRateLimited":false,"tokens":null})",
     true},
    {"TokensWithoutModelBreakdown", &decodes<WidgetTokenSummary>,
     R"({"todayInput":1,"todayOutput":2,"todayCache":3,"todayCost":0.5,"monthInput":1,)"
     R"("monthOutput":2,"monthCache":3,"monthCost":1})",
     false},
    {"CardWithFractionalLevel", &decodes<WidgetUsageCard>,
     R"({"title":"T","icon":"clock","usedPercent":1,"resetText":"r","overRate":false,)"
     R"("dangerLevel":2.5,"isIdle":false})",
     false},
    {"CardWithNoLevelOfItsOwn", &decodes<WidgetUsageCard>,
     R"({"title":"T","icon":"clock","usedPercent":1,"resetText":"r","overRate":false,)"
     R"("dangerLevel":-1,"isIdle":false})",
     true},
    // Extras and their sections
    {"ExtrasEmpty", &decodes<WidgetCardExtras>, "{}", true},
    {"ExtrasLimitsNull", &decodes<WidgetCardExtras>, R"({"limits":null})", true},
    {"ExtrasLimitsText", &decodes<WidgetCardExtras>, R"({"limits":"none"})", false},
    {"LimitCardWithoutRegenerates", &decodes<WidgetLimitCard>,
     R"({"id":"weeklyLimit","title":"W","icon":"calendar","usedPercent":40,"resetText":"x",)"
     R"("isIdle":false})",
     false},
    {"LimitCardWithoutLevel", &decodes<WidgetLimitCard>,
     R"({"id":"weeklyLimit","title":"W","icon":"calendar","usedPercent":40,"resetText":"x",)"
     R"("isIdle":false,"regenerates":false})",
     true},
    {"LimitCardWithFractionalLevel", &decodes<WidgetLimitCard>,
     R"({"id":"weeklyLimit","title":"W","icon":"calendar","usedPercent":40,"resetText":"x",)"
     R"("isIdle":false,"regenerates":false,"dangerLevel":2.5})",
     false},
    {"ForecastMinimal", &decodes<WidgetCardForecast>,
     R"({"willExceed":false,"isUnder":true,"elapsedPercent":20})", true},
    {"AutomationWithNullWeekly", &decodes<WidgetAutomation>,
     R"({"automatedCost":1,"humanCost":2,"automatedSessions":1,"humanSessions":2,)"
     R"("elapsedDays":1.5,"days":[],"top":[],"otherCost":0,"otherCount":0,)"
     R"("weeklyUsedPercent":null,"periodLabel":"This week"})",
     true},
    {"AutomationWithoutPeriodLabel", &decodes<WidgetAutomation>,
     R"({"automatedCost":1,"humanCost":2,"automatedSessions":1,"humanSessions":2,)"
     R"("elapsedDays":1.5,"days":[],"top":[],"otherCost":0,"otherCount":0})",
     false},
    {"HermesWithoutTokens", &decodes<WidgetHermes>,
     R"({"input":1,"output":2,"cache":3,"cost":0.1})", false},
    {"PastWeeksEmpty", &decodes<WidgetPastWeeks>, R"({"weeks":[]})", true},
    {"PastWeeksWithoutWeeks", &decodes<WidgetPastWeeks>, "{}", false},
    {"PastWeekWithoutRebuilt", &decodes<WidgetPastWeek>,
     R"({"endedAt":"2025-03-01T00:00:00Z","percent":80,"isLowerBound":false})", false},
    {"FiveHourUsualWithShortUsual", &decodes<WidgetFiveHourUsual>,
     R"({"dayStart":"2025-03-01T00:00:00Z","nowHours":13.5,"currentPercent":20,)"
     R"("todayHours":[1,2],"todayPercents":[3],"usual":[null,1],"daysAveraged":3,)"
     R"("windowsAveraged":0})",
     true},
    {"FiveHourUsualWithTextInUsual", &decodes<WidgetFiveHourUsual>,
     R"({"dayStart":"2025-03-01T00:00:00Z","nowHours":13.5,"currentPercent":20,)"
     R"("todayHours":[],"todayPercents":[],"usual":["x"],"daysAveraged":3,"windowsAveraged":0})",
     false},
    {"DailyColumnsWithoutExtended", &decodes<WidgetDailyColumns>,
     R"({"firstDay":"2025-03-01","totals":[1.5],"sessions":[2]})", true},
    {"DailyColumnsWithNullInTotals", &decodes<WidgetDailyColumns>,
     R"({"firstDay":"2025-03-01","totals":[null],"sessions":[2]})", false},
    {"WeekVsUsualWithoutWeeksAveraged", &decodes<WidgetWeekVsUsual>,
     R"({"windowStart":"2025-03-01T00:00:00Z","nowHours":1,"currentPercent":1,"usualNow":1,)"
     R"("projectedEnd":2,"thisWeekHours":[],"thisWeekPercents":[],"usual":[]})",
     false},
    {"TokenTableWithoutLastPeriods", &decodes<WidgetTokenTable>,
     R"({"today":{"input":1,"output":2,"cache":3,"cost":1},)"
     R"("month":{"input":1,"output":2,"cache":3,"cost":1},"modelBreakdown":{}})",
     true},
    {"TokenTableWithFractionalCount", &decodes<WidgetTokenTable>,
     R"({"today":{"input":1,"output":2,"cache":3,"cost":1},)"
     R"("month":{"input":1,"output":2,"cache":3,"cost":1},"modelBreakdown":{"a":1.5}})",
     false},
    {"TopSessionsWithoutWeekWhole", &decodes<WidgetTopSessions>,
     R"({"today":[],"todayWhole":[],"week":[],"all":[]})", false},
    {"SessionRowWithFractionalEnd", &decodes<WidgetSessionRow>,
     R"({"start":"2025-03-01T00:00:00Z","end":"2025-03-01T01:00:00.5Z","cost":1,"tokens":3})",
     false},
    {"InfoCardWithEmptyRows", &decodes<WidgetInfoCard>,
     R"({"id":"stats","title":"Request Details","icon":"list.bullet","showsTitle":true,)"
     R"("rows":[]})",
     true},
    {"InfoCardWithoutShowsTitle", &decodes<WidgetInfoCard>,
     R"({"id":"stats","title":"Request Details","icon":"list.bullet","rows":[]})", false},
    {"ResetGroupWithoutOptionals", &decodes<WidgetResetGroup>,
     R"({"id":"g","title":"Group","count":2})", true},
};

class WidgetRecordDecodeTest : public ::quillmere::testing::TableTest<DecodeCase> {};

TABLE_TEST_P(WidgetRecordDecodeTest, DecodesOrRefuses)
{
    const DecodeCase& c = GetParam();
    QJsonParseError error{};
    const QJsonDocument document = QJsonDocument::fromJson(c.json, &error);
    // Stops here on broken JSON, so that a refusal below can come from the record's own rules and
    // not from a typing slip in the row.
    ASSERT_EQ(error.error, QJsonParseError::NoError) << c.json;
    EXPECT_EQ(c.decode(document.object()), c.decodes);
}

INSTANTIATE_TABLE(Cases, WidgetRecordDecodeTest, kDecodeCases,
                  [](const auto& testCase) { return std::string(testCase.param.name); });

TEST(WidgetCardExtrasTest, MalformedLimitCardFailsTheDashboard)
{
    // The pieces join into a dashboard whose extras hold one limit card, and the closing part ends
    // the card, the list, the extras and the dashboard in that order. Extras are optional, but a
    // bad card inside them refuses everything above it and is not dropped quietly.
    const QByteArray json =
        QByteArray(R"({"subscriptionType":"Max","cards":[],"daily":[],"isRateLimited":false,)"
                   R"("extras":{"limits":[{)") +
        kLimit + "}]}}";
    EXPECT_FALSE(WidgetDashboard::fromJson(QJsonDocument::fromJson(json).object()));
}

TEST(WidgetCardExtrasTest, EmptyExtrasRoundTripToAnEmptyObject)
{
    // encodeRecord() gives an optional, which is checked before use. Absent sections leave no key
    // behind, not even a null one.
    const std::optional<QJsonObject> json = encodeRecord(WidgetCardExtras{});
    ASSERT_TRUE(json);
    EXPECT_TRUE(json->isEmpty());
}

TEST(WidgetCardExtrasTest, FullExtrasRoundTrip)
{
    // 2025-03-01T00:00:00Z, the same day as the firstDay text below. It is a whole second because
    // the contract's dates carry no fraction; with one, the extras read back would differ from
    // those written.
    const base::Instant day = base::Instant::fromSecondsSince1970(1740787200.0);
    WidgetCardExtras extras;
    extras.cardOrder = QList<QString>{QStringLiteral("weeklyLimit"), QStringLiteral("usageRate")};
    extras.limits = QList<WidgetLimitCard>{WidgetLimitCard{
        QStringLiteral("weeklyLimit"), QStringLiteral("Weekly Limit"), QStringLiteral("calendar"),
        40.0, QStringLiteral("in 2d"), day, QStringLiteral("\u25B25%"), QStringLiteral("orange"),
        QStringLiteral("On track"), 2, false, std::nullopt, std::nullopt, false,
        WidgetCardForecast{std::nullopt, std::nullopt, false, true, 25.0, 20.0}, 20.0,
        std::nullopt}};
    // The usual line starts with a gap, and the two optional-looking counts differ: one is absent,
    // the other is a real 0.
    extras.fiveHourUsual = WidgetFiveHourUsual{
        day, 13.5, 66.66, {1.0}, {2.0}, {std::nullopt, 1.5}, 3, std::nullopt, 0};
    extras.daily = WidgetDailyColumns{QStringLiteral("2025-03-01"),
                                      {155.6},
                                      {0},
                                      std::nullopt,
                                      true,
                                      false,
                                      std::nullopt,
                                      QList<WidgetDailyReset>{{day, 80.0, 0.0, 5.0}}};
    extras.tokens =
        WidgetTokenTable{{1, 2, 3, 0.5}, std::nullopt,           {4, 5, 6, 1.5},
                         std::nullopt,   QStringLiteral("opus"), {{QStringLiteral("opus"), 10}},
                         std::nullopt};
    extras.hermes = WidgetHermes{1, 2, 3, 0.25, 6};
    const std::optional<QJsonObject> json = encodeRecord(extras);
    ASSERT_TRUE(json);
    // The gap has to be written as null and not left out: a value's place in the list carries its
    // meaning, and dropping the first entry would move 1.5 to index 0.
    const QJsonArray usual = json->value(QLatin1StringView("fiveHourUsual"))
                                 .toObject()
                                 .value(QLatin1StringView("usual"))
                                 .toArray();
    EXPECT_TRUE(usual.at(0).isNull());
    EXPECT_EQ(usual.size(), 2);
    // Compares the optional with the original, so a refusal fails the test just as a lost or
    // changed field does.
    EXPECT_EQ(WidgetCardExtras::fromJson(*json), extras);
}

// Extras with a zero in every section that carries numbers, so each case can flip one to -0 or
// change one field.
WidgetCardExtras zeroExtras()
{
    const base::Instant day = base::Instant::fromSecondsSince1970(1740787200.0);
    // The cases reach into these sections without checking them, so a section or list entry that a
    // case touches must exist here. cardOrder and infoCards stay absent; the InfoCardAdded case
    // relies on that for the latter.
    WidgetCardExtras extras;
    extras.limits = QList<WidgetLimitCard>{WidgetLimitCard{
        QStringLiteral("weeklyLimit"), QStringLiteral("Weekly Limit"), QStringLiteral("calendar"),
        0.0, QStringLiteral("in 2d"), std::nullopt, std::nullopt, std::nullopt, std::nullopt,
        std::nullopt, false, std::nullopt, std::nullopt, false,
        WidgetCardForecast{std::nullopt, std::nullopt, false, true, 0.0, 0.0}, std::nullopt,
        std::nullopt}};
    extras.breakdown = QList<WidgetBreakdownRow>{{QStringLiteral("Claude Code"), 0.0, 0.0}};
    extras.weekVsUsual =
        WidgetWeekVsUsual{day,   0.0,   0.0,   0.0,          0.0,          std::nullopt, 1,
                          {0.0}, {0.0}, {0.0}, std::nullopt, std::nullopt, std::nullopt};
    extras.pastWeeks = WidgetPastWeeks{{WidgetPastWeek{day, 0.0, std::nullopt, false, false}}};
    // The 0.0 at index 1 serves two cases: one turns it into minus zero, which stays equal, and
    // the other resets it to a gap, which does not.
    extras.fiveHourUsual =
        WidgetFiveHourUsual{day, 0.0, 0.0, {0.0}, {0.0}, {std::nullopt, 0.0}, 3, 0.0, 3};
    // extended must hold a value here, since the DailyExtended case resets it and expects a
    // difference.
    extras.daily = WidgetDailyColumns{QStringLiteral("2025-03-01"),
                                      {0.0},
                                      {0},
                                      std::nullopt,
                                      true,
                                      false,
                                      std::nullopt,
                                      QList<WidgetDailyReset>{{day, 0.0, 0.0, 0.0}}};
    extras.tokens = WidgetTokenTable{{1, 2, 3, 0.0}, std::nullopt, {4, 5, 6, 0.0}, std::nullopt,
                                     std::nullopt,   {},           std::nullopt};
    // The first list is today's, and its single row is the one the session cases change, from cost
    // 0.0 and 10 tokens.
    extras.topSessions = WidgetTopSessions{
        {WidgetSessionRow{std::nullopt, std::nullopt, std::nullopt, day, day, 0.0, 10}},
        {},
        {},
        {},
        {},
        0.0};
    // The one row in top has a single run and one daily cost, which the automation cases change
    // through index 0.
    extras.automation = WidgetAutomation{
        0.0,
        0.0,
        0,
        0,
        0.0,
        {WidgetAutomationDay{day, 0.0, 0.0, false}},
        {WidgetAutomationRow{
            QStringLiteral("k"), QStringLiteral("Automated prompt"), 0.0, 1, {0.0}}},
        0.0,
        0,
        std::nullopt,
        QStringLiteral("This week")};
    extras.hermes = WidgetHermes{1, 2, 3, 0.0, 6};
    return extras;
}

struct ExtrasChangeCase {
    const char* name;
    // A plain function pointer, which the lambdas in the table convert to because they capture
    // nothing. It should change one thing, so that a failure names the field at fault.
    void (*change)(WidgetCardExtras&);
    bool equal; // the change keeps the extras equal (and hashed alike)
};

// The first group swaps a 0.0 for -0.0. The two compare equal but differ in their sign bit, so a
// section that hashed raw bytes would fail its row. The second group makes one real change in a
// section, down to small ones such as 10 tokens to 11, or a zero to a gap, and expects both the
// comparison and the hash to notice.
const ExtrasChangeCase kExtrasChangeCases[] = {
    {"NegativeZeroLimitForecast",
     [](WidgetCardExtras& e) { (*e.limits)[0].forecast->projectedPercent = -0.0; }, true},
    {"NegativeZeroBreakdownShare", [](WidgetCardExtras& e) { (*e.breakdown)[0].share = -0.0; },
     true},
    {"NegativeZeroUsualHour", [](WidgetCardExtras& e) { e.weekVsUsual->usual[0] = -0.0; }, true},
    {"NegativeZeroPastWeek", [](WidgetCardExtras& e) { e.pastWeeks->weeks[0].percent = -0.0; },
     true},
    {"NegativeZeroFiveHourUsual", [](WidgetCardExtras& e) { e.fiveHourUsual->usual[1] = -0.0; },
     true},
    {"NegativeZeroDailyTotal", [](WidgetCardExtras& e) { e.daily->totals[0] = -0.0; }, true},
    {"NegativeZeroResetBank",
     [](WidgetCardExtras& e) { (*e.daily->resets)[0].bankedPercent = -0.0; }, true},
    {"NegativeZeroTokenCost", [](WidgetCardExtras& e) { e.tokens->today.cost = -0.0; }, true},
    {"NegativeZeroSessionCost", [](WidgetCardExtras& e) { e.topSessions->today[0].cost = -0.0; },
     true},
    {"NegativeZeroAutomationDay",
     [](WidgetCardExtras& e) { e.automation->top[0].costByDay[0] = -0.0; }, true},
    {"NegativeZeroHermesCost", [](WidgetCardExtras& e) { e.hermes->cost = -0.0; }, true},
    {"LimitUsed", [](WidgetCardExtras& e) { (*e.limits)[0].usedPercent = 1.0; }, false},
    {"UsualHour", [](WidgetCardExtras& e) { e.weekVsUsual->usual[0] = 0.1; }, false},
    {"FiveHourGap", [](WidgetCardExtras& e) { e.fiveHourUsual->usual[1].reset(); }, false},
    {"DailyExtended", [](WidgetCardExtras& e) { e.daily->extended.reset(); }, false},
    {"ModelBreakdown",
     [](WidgetCardExtras& e) { e.tokens->modelBreakdown.insert(QStringLiteral("opus"), 1); },
     false},
    {"SessionTokens", [](WidgetCardExtras& e) { e.topSessions->today[0].tokens = 11; }, false},
    {"AutomationRuns", [](WidgetCardExtras& e) { e.automation->top[0].runs = 2; }, false},
    {"HermesTokens", [](WidgetCardExtras& e) { e.hermes->tokens = 7; }, false},
    {"InfoCardAdded",
     [](WidgetCardExtras& e) {
         // Goes from absent to a list of one card, so the section's presence and its content both
         // enter the result.
         e.infoCards = QList<WidgetInfoCard>{
             {QStringLiteral("stats"),
              QStringLiteral("Request Details"),
              QStringLiteral("list.bullet"),
              true,
              {{QStringLiteral("Requests"), QStringLiteral("3"), std::nullopt, false}},
              std::nullopt}};
     },
     false},
};

class WidgetCardExtrasHashTest : public ::quillmere::testing::TableTest<ExtrasChangeCase> {};

TABLE_TEST_P(WidgetCardExtrasHashTest, HashesAlikeExactlyWhenEqual)
{
    const ExtrasChangeCase& c = GetParam();
    const WidgetCardExtras before = zeroExtras();
    // Starts out sharing its lists with before. Qt's lists copy themselves on the first write, so
    // the change below does not reach before.
    WidgetCardExtras after = before;
    c.change(after);
    // One expected value drives both checks: an equal pair must hash alike, and the unequal pairs
    // picked here must hash apart.
    EXPECT_EQ(before == after, c.equal);
    EXPECT_EQ(qHash(before) == qHash(after), c.equal);
    // The dashboard that carries the extras follows them.
    WidgetDashboard first;
    first.extras = before;
    // Copied from first, so the two dashboards differ in their extras and nothing else.
    WidgetDashboard second = first;
    second.extras = after;
    EXPECT_EQ(qHash(first) == qHash(second), c.equal);
}

INSTANTIATE_TABLE(Changes, WidgetCardExtrasHashTest, kExtrasChangeCases,
                  [](const auto& testCase) { return std::string(testCase.param.name); });

TEST(WidgetCardExtrasTest, CardOrderIsComparedInOrder)
{
    WidgetCardExtras a;
    WidgetCardExtras b;
    // The same two ids in reverse order are a different arrangement, so the list must not be
    // compared as a set.
    a.cardOrder = QList<QString>{QStringLiteral("x"), QStringLiteral("y")};
    b.cardOrder = QList<QString>{QStringLiteral("y"), QStringLiteral("x")};
    EXPECT_NE(a, b);
}

TEST(WidgetDashboardTest, ModelBreakdownIsAMapInEqualityAndHash)
{
    const QJsonObject first =
        QJsonDocument::fromJson(
            R"({"todayInput":1,"todayOutput":2,"todayCache":3,"todayCost":0.5,"monthInput":1,)"
            R"("monthOutput":2,"monthCache":3,"monthCost":1,"modelBreakdown":{"a":1,"b":2}})")
            .object();
    // Holds the same members and values as the first text, with the keys in another order both at
    // the top and inside modelBreakdown.
    const QJsonObject second =
        QJsonDocument::fromJson(
            R"({"modelBreakdown":{"b":2,"a":1},"todayInput":1,"todayOutput":2,"todayCache":3,)"
            R"("todayCost":0.5,"monthInput":1,"monthOutput":2,"monthCache":3,"monthCost":1})")
            .object();
    const std::optional<WidgetTokenSummary> a = WidgetTokenSummary::fromJson(first);
    const std::optional<WidgetTokenSummary> b = WidgetTokenSummary::fromJson(second);
    // Both must have decoded before they are dereferenced below.
    ASSERT_TRUE(a && b);
    EXPECT_EQ(*a, *b);
    EXPECT_EQ(qHash(*a), qHash(*b));
}

TEST(WidgetDashboardTest, CardWithoutOptionalsWritesSevenKeys)
{
    // Ten members, three of them empty optionals, which leaves seven to write. The level of -1 is
    // among the seven: it is a value of its own and is written, not treated as absent.
    const WidgetUsageCard card{QStringLiteral("5-Hour Session"),
                               QStringLiteral("clock"),
                               10.0,
                               QStringLiteral("in 1h"),
                               std::nullopt,
                               false,
                               std::nullopt,
                               -1,
                               false,
                               std::nullopt};
    const std::optional<QJsonObject> json = encodeRecord(card);
    ASSERT_TRUE(json);
    EXPECT_EQ(json->size(), 7);
}

TEST(WidgetDailyColumnsTest, ZeroAndNegativeZeroTotalsAreEqual)
{
    WidgetDailyColumns a{QStringLiteral("2025-03-01"), {0.0}, {0}, {}, {}, {}, {}, {}};
    WidgetDailyColumns b = a;
    // Both lists hold one zero and differ in its sign alone, so a comparison by bytes would
    // wrongly tell them apart.
    b.totals = {-0.0};
    EXPECT_EQ(a, b);
    b.totals = {std::nan("")};
    // Takes over b's first day and also holds NaN, so the two records match in what they were
    // given. They still differ, because NaN is not equal to itself; a record with NaN in its
    // totals therefore does not compare equal to another built the same way.
    const WidgetDailyColumns c{b.firstDay, {std::nan("")}, {0}, {}, {}, {}, {}, {}};
    EXPECT_NE(b, c);
}

} // namespace
} // namespace quillmere::widgets
