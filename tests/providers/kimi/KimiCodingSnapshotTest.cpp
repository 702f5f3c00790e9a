/*
 * Checks how a coding quota reply is turned into usage meters, without any network. Each row holds
 * reply text and the meters, reset times and plan name expected from it, or no rows where the
 * reply gives no reading. The test parses the text, passes the object to codingSnapshot with a
 * fixed present, and compares the meters in order.
 */
#include "base/Json.h"
#include "providers/kimi/KimiService.h"
#include "support/TableTest.h"

#include <gtest/gtest.h>

#include <string>

namespace quillmere::providers::kimi {
namespace {

// The moment that relative resets are counted from: a reset_in of "3600" gives 1774008000 + 3600 =
// 1774011600.
constexpr double kKimiReplyNow = 1774008000.0;

struct KimiReplyRow {
    std::string id;
    // A percentage of the limit, not the raw amount.
    double used;
    // No value means that the meter must not have a reset time.
    std::optional<double> resetAt;
};

struct KimiSnapshotCase {
    const char* name;
    const char* reply;
    std::vector<KimiReplyRow> rows; // empty: no reading
    const char* plan;
};

// A window of 300 minutes becomes the session meter. With a limit of "2000" and 500 remaining,
// 1500 are used, which is 75 percent. Use beyond the limit is held at 100, as with 15 of 10, and
// also when 1e300 / 1e-300 overflows a double. An unreadable "limit" is not replaced by
// "limit_amount", and "LEVEL_" with nothing after it adds no name to the plan.
const KimiSnapshotCase kKimiSnapshotCases[] = {
    {"LimitsAndUsage",
     R"({"limits":[{"window":{"duration":300,"timeUnit":"TIME_UNIT_MINUTE"},"detail":{"limit":100,)"
     R"("used":25,"resetTime":"2026-03-20T13:00:00Z"}}],"usage":{"limit":"2000","remaining":500},)"
     R"("user":{"membership":{"level":"LEVEL_BASIC"}}})",
     {{"session", 25, 1774011600}, {"weekly", 75, std::nullopt}},
     "Kimi Code (Basic)"},
    {"NamedList",
     R"({"data":[{"name":"5h","limit":50,"used":10},{"model_name":"ALL","limit":1000,"used":100}]})",
     {{"session", 20, std::nullopt}, {"weekly", 10, std::nullopt}},
     "Kimi Code"},
    {"WeeklyOnly",
     R"({"usages":[{"name":"weekly","limit_amount":10,"used_amount":5,)"
     R"("reset_at":1774011600000}]})",
     {{"weekly", 50, 1774011600}},
     "Kimi Code"},
    {"ResetInSeconds",
     R"({"usage":{"limit":10,"used":15,"resetTime":"soon","reset_in":"3600"}})",
     {{"weekly", 100, 1774011600}},
     "Kimi Code"},
    {"ZeroLimitIsNoWindow", R"({"usage":{"limit":0,"used":1}})", {}, ""},
    {"PresentLimitNotReplaced", R"({"usage":{"limit":"x","limit_amount":10,"used":1}})", {}, ""},
    {"NoUsedNumbers", R"({"usage":{"limit":10}})", {}, ""},
    {"HugeUseClamps",
     R"({"usage":{"limit":1e-300,"used":1e300},"user":{"membership":)"
     R"({"level":"LEVEL_"}}})",
     {{"weekly", 100, std::nullopt}},
     "Kimi Code"},
    {"WrongTypes", R"({"limits":"many","usage":[1],"data":{"a":1}})", {}, ""},
};

class KimiSnapshotTest : public ::quillmere::testing::TableTest<KimiSnapshotCase> {};

TABLE_TEST_P(KimiSnapshotTest, ReadsTheWindows)
{
    const KimiSnapshotCase& c = GetParam();
    const QJsonObject reply = base::json::parseObject(QByteArray(c.reply)).value_or(QJsonObject());
    const std::optional<core::ProviderUsageSnapshot> snapshot =
        KimiService::codingSnapshot(reply, base::Instant::fromSecondsSince1970(kKimiReplyNow));
    // Rows without meters end here, as there is no snapshot whose plan or meters could be
    // compared.
    if (c.rows.empty()) {
        EXPECT_FALSE(snapshot);
        return;
    }
    ASSERT_TRUE(snapshot);
    // Asserted before the loop, which indexes both lists with the same counter.
    ASSERT_EQ(static_cast<std::size_t>(snapshot->meters.size()), c.rows.size());
    for (std::size_t i = 0; i < c.rows.size(); ++i) {
        const core::ProviderMeter& meter = snapshot->meters[static_cast<qsizetype>(i)];
        EXPECT_EQ(meter.id.toStdString(), c.rows[i].id);
        EXPECT_DOUBLE_EQ(meter.used, c.rows[i].used);
        const std::optional<base::Instant> reset =
            c.rows[i].resetAt ? std::optional<base::Instant>(
                                    base::Instant::fromSecondsSince1970(*c.rows[i].resetAt))
                              : std::nullopt;
        EXPECT_EQ(meter.resetAt, reset);
    }
    // The menu bar shows the first meter, so it is the session where there is one and otherwise
    // the week.
    EXPECT_EQ(snapshot->menuBarMeterID->toStdString(), c.rows.front().id);
    EXPECT_EQ(snapshot->plan, QString::fromUtf8(c.plan));
}

INSTANTIATE_TABLE(Cases, KimiSnapshotTest, kKimiSnapshotCases,
                  [](const auto& testCase) { return std::string(testCase.param.name); });

} // namespace
} // namespace quillmere::providers::kimi
