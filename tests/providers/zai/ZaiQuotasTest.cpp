/*
 * Checks how a quota reply from Z.ai is turned into a list of limits. A table row holds a JSON
 * reply, which goes through limitsOf() into ZaiQuotas::limits(), and summarise() cuts the result
 * down to plain values that are compared with the row's expected list, order included. kNow is
 * passed in as the current time, so no result depends on the day the tests run. Reset times are
 * not part of the table and are checked by a separate test at the end.
 */
#include "providers/zai/ZaiQuotas.h"

#include "support/TableTest.h"

#include <QJsonDocument>

#include <gtest/gtest.h>

namespace quillmere::providers::zai {
namespace {

using Limit = ZaiQuotas::Limit;
using Window = ZaiQuotas::Window;

// 2026-03-20T12:00:00Z
const base::Instant kNow = base::Instant::fromSecondsSince1970(1774008000);

// A reply that fails to parse gives an empty object here and so looks like a reply without limits:
// a typo in a row's JSON can hide behind an empty expected list.
QList<Limit> limitsOf(const char* json)
{
    return ZaiQuotas::limits(QJsonDocument::fromJson(json).object(), kNow);
}

// The defaulted comparison is exact, doubles included. An empty optional differs from 0, so a row
// can tell an unknown allowance from an unused one.
struct Summary {
    Window window;
    double usedPercent;
    std::optional<double> used;
    std::optional<double> limit;
    std::optional<double> windowSeconds;
    bool isCredits;

    bool operator==(const Summary&) const = default;
};

std::vector<Summary> summarise(const QList<Limit>& limits)
{
    std::vector<Summary> result;
    for (const Limit& limit : limits) {
        result.push_back({limit.window, limit.usedPercent, limit.used, limit.limit,
                          limit.windowSeconds, limit.isCredits});
    }
    return result;
}

struct QuotaCase {
    const char* name;
    const char* reply;
    std::vector<Summary> expected;
};

// One entry that is no object empties the whole list, even beside a good one. In the credit row
// the remaining amount wins over the current value: 100 allowed with 30 left gives 70 used, not
// 50. Tokens used stop at the allowance (150 of 100 reads 100), while searches keep their real
// count of 1200 and clamp just the percentage. Unit 3 with number 5 gives 5 × 3600 = 18000
// seconds; without a number it gives 3600.
const QuotaCase kQuotaCases[] = {
    {"LimitsMissing", R"({"data":{}})", {}},
    {"LimitsNull", R"({"data":{"limits":null}})", {}},
    {"NonObjectEntries", R"({"data":{"limits":[1,"a"]}})", {}},
    {"ObjectsBesideANonObject",
     R"({"limits":[{"type":"TOKENS_LIMIT","unit":6,"percentage":10},1]})",
     {}},
    {"OtherKindsOnly", R"({"limits":[{"type":"MONEY_LIMIT","percentage":5}]})", {}},
    {"DataNotObjectUsesTopLevel",
     R"({"data":"x","limits":[{"type":"TOKENS_LIMIT","unit":6,"percentage":10}]})",
     {{Window::weekly, 10.0, {}, {}, 604800.0, false}}},
    {"KindFromName",
     R"({"limits":[{"type":7,"name":"TOKENS_LIMIT","unit":3,"percentage":1}]})",
     {{Window::session, 1.0, {}, {}, 3600.0, false}}},
    {"SessionBeforeWeeklyWhateverTheOrder",
     R"({"limits":[{"type":"TOKENS_LIMIT","unit":6,"number":1,"percentage":30},)"
     R"({"type":"TOKENS_LIMIT","unit":3,"number":5,"percentage":" 12.5 "}]})",
     {{Window::session, 12.5, {}, {}, 18000.0, false},
      {Window::weekly, 30.0, {}, {}, 604800.0, false}}},
    {"CreditsDropTokens",
     R"({"limits":[{"type":"TOKENS_LIMIT","unit":3,"percentage":1},)"
     R"({"type":"CREDIT_LIMIT","unit":6,"usage":100,"remaining":30,"currentValue":50},)"
     R"({"type":"TOKENS_LIMIT","unit":6,"percentage":2},{"type":"TIME_LIMIT","usage":10}]})",
     {{Window::weekly, 70.0, 70.0, 100.0, 604800.0, true},
      {Window::webSearches, 0.0, 0.0, 10.0, {}, false}}},
    {"SecondShortOneUnused",
     R"({"limits":[{"type":"TOKENS_LIMIT","unit":3,"number":5,"percentage":5},)"
     R"({"type":"TOKENS_LIMIT","unit":3,"percentage":9}]})",
     {{Window::session, 9.0, {}, {}, 3600.0, false}}},
    {"UnknownUnitResettingSoonIsSession",
     R"({"limits":[{"type":"TOKENS_LIMIT","unit":1,"percentage":4,"nextResetTime":1774015200}]})",
     {{Window::session, 4.0, {}, {}, {}, false}}},
    {"UnknownUnitWithoutResetIsWeekly",
     R"({"limits":[{"type":"TOKENS_LIMIT","unit":1,"percentage":4}]})",
     {{Window::weekly, 4.0, {}, {}, {}, false}}},
    {"RemainingAboveAllowance",
     R"({"limits":[{"type":"TOKENS_LIMIT","unit":6,"usage":100,"remaining":130}]})",
     {{Window::weekly, 0.0, 0.0, 100.0, 604800.0, false}}},
    {"CurrentAboveAllowance",
     R"({"limits":[{"type":"TOKENS_LIMIT","unit":6,"usage":100,"currentValue":150}]})",
     {{Window::weekly, 100.0, 100.0, 100.0, 604800.0, false}}},
    {"ZeroAllowanceKeepsPercentage",
     R"({"limits":[{"type":"TOKENS_LIMIT","unit":6,"usage":0,"percentage":40}]})",
     {{Window::weekly, 40.0, {}, {}, 604800.0, false}}},
    {"PercentSignIsNoNumber",
     R"({"limits":[{"type":"TOKENS_LIMIT","unit":6,"percentage":"12%"}]})",
     {{Window::weekly, 0.0, {}, {}, 604800.0, false}}},
    {"PercentClamped",
     R"({"limits":[{"type":"TOKENS_LIMIT","unit":6,"percentage":250}]})",
     {{Window::weekly, 100.0, {}, {}, 604800.0, false}}},
    {"SearchesOverTheLimit",
     R"({"limits":[{"type":"TIME_LIMIT","usage":1000,"currentValue":1200}]})",
     {{Window::webSearches, 100.0, 1200.0, 1000.0, {}, false}}},
    {"SearchesWithoutAllowance",
     R"({"limits":[{"type":"TIME_LIMIT","currentValue":3}]})",
     {{Window::webSearches, 0.0, 3.0, 0.0, {}, false}}},
};

class ZaiQuotasTest : public ::quillmere::testing::TableTest<QuotaCase> {};

TABLE_TEST_P(ZaiQuotasTest, ReadsTheLimits)
{
    // The rows with an unknown unit rest on kNow: a reset at 1774015200 is 7200 seconds ahead and
    // makes the limit a session, while no reset time makes it weekly.
    EXPECT_EQ(summarise(limitsOf(GetParam().reply)), GetParam().expected);
}

INSTANTIATE_TABLE(Cases, ZaiQuotasTest, kQuotaCases,
                  [](const auto& testCase) { return std::string(testCase.param.name); });

TEST(ZaiQuotasResetTest, SecondsAndMillisecondsAgreeAndSmallValuesAreNone)
{
    const auto resetOf = [](const char* value) {
        const QString json =
            QStringLiteral(R"({"limits":[{"type":"TIME_LIMIT","nextResetTime":%1}]})")
                .arg(QLatin1String(value));
        // front() needs at least one limit; a search entry yields one even without an allowance.
        return ZaiQuotas::limits(QJsonDocument::fromJson(json.toUtf8()).object(), kNow)
            .front()
            .resetAt;
    };
    // The first value is read as milliseconds and the second as seconds, both meaning the same
    // instant. 900000000 is too small to be taken for a reset time.
    EXPECT_EQ(resetOf("1700000000000"), base::Instant::fromSecondsSince1970(1700000000));
    EXPECT_EQ(resetOf("1700000000"), base::Instant::fromSecondsSince1970(1700000000));
    EXPECT_EQ(resetOf("900000000"), std::nullopt);
}

} // namespace
} // namespace quillmere::providers::zai
