/*
 * Checks how JSON payloads and plain values become typed records: account details, credits,
 * subscriptions, dates, plan rows, monthly usage and request addresses. The parsers are expected
 * to be lenient about number formats and missing keys, but to give no value when the input is not
 * JSON. Plan lookup and date reading run from tables, and the usage test combines credits with a
 * subscription to check the arithmetic.
 */
#include "providers/commandcode/CommandCodePayloads.h"

#include "support/TableTest.h"

#include <gtest/gtest.h>

namespace quillmere::providers::commandcode {
namespace {

using Payloads = CommandCodePayloads;

TEST(CommandCodePayloadsTest, WhoamiUnwrapsDataAndReadsNumbersAsText)
{
    // Each odd value has its own outcome: the numeric id 42 becomes text, the login is trimmed,
    // "$100" reads as 100, spent -3 is raised to 0 and exceeded 1 counts as true. The entry whose
    // limit is true is dropped, leaving two of three. Scope MODEL in capitals is not taken as
    // model, hence the Org-wide label, and resetAt in milliseconds is divided by 1000.
    const std::optional<Payloads::Whoami> whoami = Payloads::Whoami::parse(
        R"({"data":{"org":{"id":42,"login":" acme "},"user":{"name":"Ada"},"orgLimits":[)"
        R"({"limit":"$100","spent":-3,"exceeded":1,"scope":"model","modelLabel":"Opus"},)"
        R"({"limit":true},{"limit":100,"scope":"MODEL","resetAt":1700000000000}]}})");
    ASSERT_TRUE(whoami);
    EXPECT_EQ(whoami->orgID, QStringLiteral("42"));
    EXPECT_EQ(whoami->orgLogin, QStringLiteral("acme"));
    EXPECT_EQ(whoami->userName, QStringLiteral("Ada"));
    ASSERT_EQ(whoami->orgLimits.size(), 2);
    EXPECT_EQ(whoami->orgLimits[0],
              (Payloads::OrgLimit{QStringLiteral("Opus"), 0.0, 100.0, true, {}, {}}));
    EXPECT_EQ(whoami->orgLimits[1].label, QStringLiteral("Org-wide"));
    EXPECT_EQ(whoami->orgLimits[1].resetAt, base::Instant::fromSecondsSince1970(1700000000));
}

TEST(CommandCodePayloadsTest, OneNonObjectLimitEmptiesTheList)
{
    // An object with an unusable limit is dropped alone, but an element that is not an object
    // discards the whole list, including the good limit of 5 before it. The record itself is still
    // returned, and no data wrapper is needed.
    const std::optional<Payloads::Whoami> whoami =
        Payloads::Whoami::parse(R"({"orgLimits":[{"limit":5},"text"]})");
    ASSERT_TRUE(whoami);
    EXPECT_TRUE(whoami->orgLimits.isEmpty());
    EXPECT_FALSE(Payloads::Whoami::parse("<html>"));
}

TEST(CommandCodePayloadsTest, ModelScopeWithoutNamesIsModel)
{
    const std::optional<Payloads::Whoami> whoami =
        Payloads::Whoami::parse(R"({"orgLimits":[{"limit":5,"scope":"model"}]})");
    EXPECT_EQ(whoami->orgLimits.front().label, QStringLiteral("Model"));
}

struct DateCase {
    const char* name;
    QJsonValue value;
    // Seconds since 1970, or nullopt where the value must not be read as a date.
    std::optional<double> expected;
};

// A bare number carries no unit, so its size has to tell seconds from milliseconds: 1700000000250
// becomes 1700000000.25. Zero and negative numbers give no date, and the text nan must not slip
// through as a number.
const DateCase kDateCases[] = {
    {"Seconds", QJsonValue(1700000000), 1700000000.0},
    {"Milliseconds", QJsonValue(1700000000250.0), 1700000000.25},
    {"Zero", QJsonValue(0), std::nullopt},
    {"Negative", QJsonValue(-5), std::nullopt},
    {"IsoWithFraction", QJsonValue(QStringLiteral("2023-11-14T22:13:20.250Z")), 1700000000.25},
    {"IsoWhole", QJsonValue(QStringLiteral("2023-11-14T22:13:20Z")), 1700000000.0},
    {"NotADate", QJsonValue(QStringLiteral("soon")), std::nullopt},
    {"NaNText", QJsonValue(QStringLiteral("nan")), std::nullopt},
};

class CommandCodeDateTest : public ::quillmere::testing::TableTest<DateCase> {};

TABLE_TEST_P(CommandCodeDateTest, ReadsTheInstant)
{
    const std::optional<base::Instant> date = Payloads::date(GetParam().value);
    // Once both sides agree on having a value, a present date guarantees that expected can be
    // dereferenced below.
    ASSERT_EQ(date.has_value(), GetParam().expected.has_value());
    if (date) {
        EXPECT_DOUBLE_EQ(date->secondsSince1970, *GetParam().expected);
    }
}

INSTANTIATE_TABLE(Cases, CommandCodeDateTest, kDateCases,
                  [](const auto& testCase) { return std::string(testCase.param.name); });

TEST(CommandCodePayloadsTest, CreditsWindowsAndTheirEnforcement)
{
    // The text "12.5" is read as a number and purchased credits of -1 become 0. The weekly window
    // has no cap and is therefore absent, while fiveHour has both numbers. Window limits are
    // enforced when present unless limited is false, and not enforced when they are missing.
    const std::optional<Payloads::Credits> credits = Payloads::Credits::parse(
        R"({"credits":{"planId":"individual-pro","monthlyCredits":"12.5","purchasedCredits":-1,)"
        R"("windowLimits":{"fiveHour":{"cap":10,"used":3.5},"weekly":{"used":2}}}})");
    ASSERT_TRUE(credits);
    EXPECT_TRUE(credits->hasCredits);
    EXPECT_TRUE(credits->windowsEnforced);
    EXPECT_EQ(credits->monthlyRemaining, 12.5);
    EXPECT_EQ(credits->purchasedRemaining, 0.0);
    EXPECT_EQ(credits->fiveHour, (Payloads::Window{3.5, 10.0, {}}));
    EXPECT_EQ(credits->weekly, std::nullopt);
    EXPECT_FALSE(Payloads::Credits::parse(R"({"credits":{}})")->windowsEnforced);
    EXPECT_FALSE(
        Payloads::Credits::parse(R"({"windowLimits":{"limited":false}})")->windowsEnforced);
}

TEST(CommandCodePayloadsTest, SubscriptionWithoutItsKeysIsStillARecord)
{
    // Comparing with a default record also proves that parse returned one, since an empty optional
    // would not be equal to it.
    EXPECT_EQ(Payloads::Subscription::parse(R"({"other":1})"), Payloads::Subscription{});
}

struct PlanCase {
    const char* name;
    const char* id;
    std::optional<Payloads::PlanInfo> expected;
};

// Ids match regardless of case, with underscores read as hyphens, and may carry a suffix such as a
// year. The id individual-pro-v1-monthly also begins with individual-pro, so the longer match must
// win to give 80 rather than 30. Likewise individual-provider must not fall to the Pro row.
const PlanCase kPlanCases[] = {
    {"CapitalsAndUnderscores", "INDIVIDUAL_PRO", Payloads::PlanInfo{"Pro", 30.0}},
    {"WithYear", "individual-pro-2025", Payloads::PlanInfo{"Pro", 30.0}},
    {"LongestPrefixWins", "individual-pro-v1-monthly", Payloads::PlanInfo{"Pro", 80.0}},
    {"ProviderIsNotPro", "individual-provider", Payloads::PlanInfo{"Provider", 15.0}},
    {"Goat", "individual-goat", Payloads::PlanInfo{"GOAT", 70.0}},
    {"TeamWithoutS", "team-pro", std::nullopt},
    {"Empty", "", std::nullopt},
};

class CommandCodePlanTest : public ::quillmere::testing::TableTest<PlanCase> {};

TABLE_TEST_P(CommandCodePlanTest, FindsTheRow)
{
    EXPECT_EQ(Payloads::planInfo(QString::fromUtf8(GetParam().id)), GetParam().expected);
}

INSTANTIATE_TABLE(Cases, CommandCodePlanTest, kPlanCases,
                  [](const auto& testCase) { return std::string(testCase.param.name); });

TEST(CommandCodePayloadsTest, MonthlyUsageArithmetic)
{
    Payloads::Credits empty;
    // With no credits, plan or spending there is nothing to measure, so the result is empty rather
    // than zero percent. Spending of 12 with nothing left makes 12 of 12, which is 100 percent.
    EXPECT_EQ(Payloads::monthlyUsage(empty, std::nullopt, std::nullopt), std::nullopt);
    EXPECT_EQ(Payloads::monthlyUsage(empty, std::nullopt, 12.0),
              (Payloads::MonthlyUsage{100.0, 12.0, 12.0}));
    Payloads::Credits max;
    max.monthlyRemaining = 100.0;
    max.purchasedRemaining = 5.0;
    const Payloads::Subscription active{
        QStringLiteral("individual-max"), QStringLiteral("Active"), {}, {}};
    const std::optional<Payloads::MonthlyUsage> usage =
        Payloads::monthlyUsage(max, active, std::nullopt);
    ASSERT_TRUE(usage);
    // Of the 155 total, 100 monthly and 5 purchased credits remain, so 50 are used and 50 / 155
    // gives 32.258 percent. The capital in Active must not keep the plan from counting.
    EXPECT_DOUBLE_EQ(usage->total, 155.0);
    EXPECT_DOUBLE_EQ(usage->used, 50.0);
    EXPECT_NEAR(usage->percent, 32.258, 0.001);
}

TEST(CommandCodePayloadsTest, AddressesKeepValuesInTheirFields)
{
    const CommandCodeHosts hosts;
    // The ampersand and equals sign inside orgId must be escaped, or x=1 would become a field of
    // its own. The plus in the time offset becomes %2B because a bare one is often read as a
    // space.
    EXPECT_EQ(
        Payloads::apiURL(hosts, QStringLiteral("/alpha/usage/summary"),
                         {{QStringLiteral("orgId"), QStringLiteral("o&x=1")},
                          {QStringLiteral("since"), QStringLiteral("2026-03-01T00:00:00+02:00")}})
            ->toString(QUrl::FullyEncoded),
        QStringLiteral("https://api.commandcode.ai/alpha/usage/summary?orgId=o%26x%3D1&"
                       "since=2026-03-01T00%3A00%3A00%2B02%3A00"));
    // A field without a value is left out entirely, and no trailing question mark remains.
    EXPECT_EQ(Payloads::apiURL(hosts, QStringLiteral("/alpha/billing/credits"),
                               {{QStringLiteral("orgId"), std::nullopt}})
                  ->toString(QUrl::FullyEncoded),
              QStringLiteral("https://api.commandcode.ai/alpha/billing/credits"));
    // The callback is itself an address, built from port 4242, so its colons and slashes are
    // escaped to keep it a single query value.
    EXPECT_EQ(
        Payloads::signInURL(hosts, 4242, QStringLiteral("abc-_"))->toString(QUrl::FullyEncoded),
        QStringLiteral("https://commandcode.ai/studio/auth/cli?callback=http%3A%2F%2F127.0.0.1%"
                       "3A4242%2Fcallback&state=abc-_&mode=redirect"));
}

} // namespace
} // namespace quillmere::providers::commandcode
