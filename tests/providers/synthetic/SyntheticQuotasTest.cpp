/*
 * Checks how Synthetic's quota JSON becomes lanes and a result. The lane table feeds small objects
 * to SyntheticQuotas::requestLane or creditLane and compares the whole lane with one built by the
 * small helpers ahead of the table. The single tests go through SyntheticQuotas::parse and cover
 * which of several sources wins: the top level or `data`, the plan's weekly limit or the separate
 * limits, and a subscription as the last resort.
 */
#include "providers/synthetic/SyntheticQuotas.h"

#include "base/Json.h"
#include "support/TableTest.h"

#include <gtest/gtest.h>

#include <string>

namespace quillmere::providers::synthetic {
namespace {

using Lane = SyntheticQuotas::Lane;

// Malformed JSON turns into an empty object instead of a failure, so a typing mistake in a row
// that expects no lane would go unnoticed.
QJsonObject syntheticObject(const char* json)
{
    return base::json::parseObject(QByteArray(json)).value_or(QJsonObject());
}

Lane requestOf(double used, std::optional<double> limit, double percent)
{
    Lane lane;
    lane.used = used;
    lane.limit = limit;
    lane.usedPercent = percent;
    return lane;
}

Lane creditOf(double percent, std::optional<double> usedCredits, std::optional<double> creditLimit)
{
    Lane lane;
    lane.usedPercent = percent;
    lane.usedCredits = usedCredits;
    lane.creditLimit = creditLimit;
    return lane;
}

struct SyntheticLaneCase {
    const char* name;
    bool credit;
    const char* json;
    std::optional<Lane> expected;
};

// Takes the lane by value and returns the changed copy, so calls can be nested. The percent is on
// a scale of 0 to 100, while the JSON tick fields are fractions: 0.1 there is 10 here.
Lane withRegen(Lane lane, std::optional<double> percent, std::optional<double> amount)
{
    lane.regenPercent = percent;
    lane.regenAmount = amount;
    return lane;
}

Lane withReset(Lane lane, double seconds, bool regen)
{
    lane.resetAt = base::Instant::fromSecondsSince1970(seconds);
    lane.resetIsRegen = regen;
    return lane;
}

Lane limited(Lane lane)
{
    lane.isLimited = true;
    return lane;
}

// Limit minus remaining beats a count: 100 - 30 = 70, not 5. Use above the limit keeps its count,
// 60 of 50, but the percent stops at 100. A tick of 0.1 on a limit of 200 gives back 20; with a
// limit of 0 or none there is no amount. For credits, $20.00 less $5.00 left is 15 used, 75 %, and
// 2 regenerated of 40 is 5 %. 1700000000000 is read as milliseconds and 86400 as no date at all. A
// `limited` of 1 counts, the text "true" does not.
const SyntheticLaneCase kSyntheticLaneCases[] = {
    {"LimitMinusRemainingWinsOverCount", false, R"({"limit":100,"remaining":30,"requests":5})",
     requestOf(70, 100, 70)},
    {"CountAloneHasNoPercent", false, R"({"requests":5})", requestOf(5, std::nullopt, 0)},
    {"MaxBeforeLimitAndClamped", false, R"({"max":50,"limit":100,"used":60})",
     requestOf(60, 50, 100)},
    {"RemainingAboveLimitIsZeroUsed", false, R"({"limit":10,"remaining":20})", requestOf(0, 10, 0)},
    {"NegativeCountIsZero", false, R"({"used":-4})", requestOf(0, std::nullopt, 0)},
    {"ZeroLimitGivesNoRegenAmount", false, R"({"limit":0,"requests":5,"tickPercent":0.1})",
     withRegen(requestOf(5, 0, 0), 10, std::nullopt)},
    {"TickPercentComputesTheAmount", false, R"({"limit":200,"requests":"50","tickPercent":0.1})",
     withRegen(requestOf(50, 200, 25), 10, 20)},
    {"RegenRequestsGivenOutright", false,
     R"({"limit":200,"requests":0,"nextTickPercent":"0.05","nextTickRequests":7})",
     withRegen(requestOf(0, 200, 0), 5, 7)},
    {"TickPercentAboveOneClamps", false, R"({"requests":1,"tickPercent":2})",
     withRegen(requestOf(1, std::nullopt, 0), 100, std::nullopt)},
    {"NegativeTickPercentIsZero", false, R"({"requests":1,"tickPercent":-0.5})",
     withRegen(requestOf(1, std::nullopt, 0), 0, std::nullopt)},
    {"TickTimeWinsOverReset", false,
     R"({"requests":1,"nextTickAt":"2025-06-01T10:00:00Z","resetAt":1700000000})",
     withReset(requestOf(1, std::nullopt, 0), 1748772000, true)},
    {"UnreadableTickFallsThrough", false,
     R"({"requests":1,"nextTickAt":"soon","nextRegenAt":"x","resetAt":"1700000000"})",
     withReset(requestOf(1, std::nullopt, 0), 1700000000, false)},
    {"MillisecondsReset", false, R"({"requests":1,"renewsAt":1700000000000})",
     withReset(requestOf(1, std::nullopt, 0), 1700000000, false)},
    {"FractionalIsoReset", false, R"({"requests":1,"expiresAt":" 2025-06-01T10:00:00.500Z "})",
     withReset(requestOf(1, std::nullopt, 0), 1748772000.5, false)},
    {"SmallNumberIsNoDate", false, R"({"requests":1,"resetAt":86400})",
     requestOf(1, std::nullopt, 0)},
    {"LimitedAsOne", false, R"({"requests":1,"limited":1})",
     limited(requestOf(1, std::nullopt, 0))},
    {"LimitedAsTextIsNot", false, R"({"requests":1,"limited":"true"})",
     requestOf(1, std::nullopt, 0)},
    {"RequestLaneWithoutCounts", false, R"({"limit":10})", std::nullopt},
    {"NonFiniteTextIsAbsent", false, R"({"requests":"1e400"})", std::nullopt},
    {"LineBreakInNumberText", false, "{\"requests\":\"5\\n\"}", std::nullopt},
    {"PercentLeftOnly", true, R"({"percentRemaining":25})",
     creditOf(75, std::nullopt, std::nullopt)},
    {"PercentLeftAboveHundred", true, R"({"remainingPercent":120})",
     creditOf(0, std::nullopt, std::nullopt)},
    {"MoneyTextAmounts", true, R"({"maxCredits":"$20.00","remainingCredits":"$5.00"})",
     creditOf(75, 15, 20)},
    {"ThousandsSeparators", true, R"({"maxCredits":"$1,234.50","usedCredits":"$123.45"})",
     creditOf(10, 123.45, 1234.5)},
    {"TwoPointsIsUnreadable", true, R"({"maxCredits":"1.2.3","usedCredits":1})", std::nullopt},
    {"ZeroCreditLimitWithoutPercent", true, R"({"maxCredits":0,"usedCredits":3})", std::nullopt},
    {"RegenCreditsGiveThePercent", true,
     R"({"maxCredits":40,"usedCredits":10,"nextRegenCredits":2})",
     withRegen(creditOf(25, 10, 40), 5, 2)},
    {"RegenCreditsWithoutUse", true, R"({"maxCredits":40,"nextRegenCredits":2})", std::nullopt},
    {"NextRegenPercentAfterTick", true, R"({"percentRemaining":"50","nextRegenPercent":150})",
     withRegen(creditOf(50, std::nullopt, std::nullopt), 100, std::nullopt)},
};

class SyntheticLaneTest : public ::quillmere::testing::TableTest<SyntheticLaneCase> {};

TABLE_TEST_P(SyntheticLaneTest, ReadsTheLaneOrNothing)
{
    const SyntheticLaneCase& c = GetParam();
    const QJsonObject object = syntheticObject(c.json);
    const std::optional<Lane> lane =
        c.credit ? SyntheticQuotas::creditLane(object) : SyntheticQuotas::requestLane(object);
    // Compares the optional as a whole, so a lane with an unexpected reset or regen value fails
    // just as a missing lane does.
    EXPECT_EQ(lane, c.expected);
}

INSTANTIATE_TABLE(Cases, SyntheticLaneTest, kSyntheticLaneCases,
                  [](const auto& testCase) { return std::string(testCase.param.name); });

TEST(SyntheticQuotasTest, EmptyOrPlanOnlyIsEmpty)
{
    EXPECT_TRUE(SyntheticQuotas::parse(QJsonObject()).isEmpty());
    // A blank plan gives way to `data.tier`, which is trimmed. A plan name alone does not count as
    // quota data, so isEmpty() stays true.
    const SyntheticQuotas::Result planOnly =
        SyntheticQuotas::parse(syntheticObject(R"({"plan":" ","data":{"tier":" Pro "}})"));
    EXPECT_TRUE(planOnly.isEmpty());
    EXPECT_EQ(planOnly.plan, QStringLiteral("Pro"));
}

TEST(SyntheticQuotasTest, LanesInsideDataReadAsAtTheTop)
{
    const SyntheticQuotas::Result top = SyntheticQuotas::parse(syntheticObject(
        R"({"rollingFiveHourLimit":{"limit":10,"requests":5},"search":{"hourly":{"used":2}}})"));
    // A value that is not an object, here "n/a", does not block the lane of the same name inside
    // `data`.
    const SyntheticQuotas::Result nested = SyntheticQuotas::parse(syntheticObject(
        R"({"rollingFiveHourLimit":"n/a","data":{"rollingFiveHourLimit":{"limit":10,)"
        R"("requests":5},"search":{"hourly":{"used":2}}}})"));
    EXPECT_EQ(top, nested);
    ASSERT_TRUE(top.fiveHour);
    EXPECT_EQ(top.fiveHour->usedPercent, 50.0);
    ASSERT_TRUE(top.search);
    EXPECT_EQ(top.search->used, 2.0);
}

// An empty object at the top is still an object and is chosen, unlike a text value, so the missing
// `hourly` ends the lookup there.
TEST(SyntheticQuotasTest, TopLevelSearchWithoutHourlyHidesTheOneInData)
{
    const SyntheticQuotas::Result result = SyntheticQuotas::parse(
        syntheticObject(R"({"search":{},"data":{"search":{"hourly":{"used":2}}}})"));
    EXPECT_EQ(result.search, std::nullopt);
}

// 40 % remaining is 60 % used. The weekly token limit would have given 10, so the 60 shows which
// source was read, and the five-hour lane stays empty although its JSON is readable.
TEST(SyntheticQuotasTest, ReadablePlanWeeklyLimitSkipsTheOtherTwo)
{
    const SyntheticQuotas::Result result = SyntheticQuotas::parse(syntheticObject(
        R"({"planWeeklyLimit":{"percentRemaining":40},"rollingFiveHourLimit":{"requests":5},)"
        R"("weeklyTokenLimit":{"percentRemaining":90}})"));
    EXPECT_EQ(result.fiveHour, std::nullopt);
    ASSERT_TRUE(result.weekly);
    EXPECT_EQ(result.weekly->usedPercent, 60.0);
}

// An empty plan limit yields no lane, so both separate limits are read after all: 100 - 90 = 10.
TEST(SyntheticQuotasTest, UnreadablePlanWeeklyLimitFallsBack)
{
    const SyntheticQuotas::Result result = SyntheticQuotas::parse(
        syntheticObject(R"({"planWeeklyLimit":{},"rollingFiveHourLimit":{"requests":5},)"
                        R"("weeklyTokenLimit":{"percentRemaining":90}})"));
    ASSERT_TRUE(result.fiveHour);
    ASSERT_TRUE(result.weekly);
    EXPECT_EQ(result.weekly->usedPercent, 10.0);
}

TEST(SyntheticQuotasTest, SubscriptionOnlyWhenNothingElse)
{
    // A fragment without its braces, so the same subscription can stand alone or beside a search
    // lane; the second result must drop it even though it is readable.
    const char* subscription = R"("subscription":{"limit":100,"requests":25})";
    const SyntheticQuotas::Result alone =
        SyntheticQuotas::parse(syntheticObject((std::string("{") + subscription + "}").c_str()));
    ASSERT_TRUE(alone.subscription);
    EXPECT_EQ(alone.subscription->usedPercent, 25.0);
    const SyntheticQuotas::Result withSearch = SyntheticQuotas::parse(syntheticObject(
        (std::string(R"({"search":{"hourly":{"used":1}},)") + subscription + "}").c_str()));
    EXPECT_EQ(withSearch.subscription, std::nullopt);
}

} // namespace
} // namespace quillmere::providers::synthetic
