#include "providers/musecode/MuseCodePayloads.h"

#include "support/TableTest.h"

#include <gtest/gtest.h>

#include <string>

namespace quillmere::providers::musecode {
namespace {

using MuseCodePayloads::Subscription;
using MuseCodePayloads::Window;

constexpr double kMuse2026 = 1767225600.0; // 2026-01-01T00:00:00Z

Subscription museSubscription(bool payment, bool active, std::optional<QString> tier = {},
                              std::optional<Window> window = {}, std::optional<Window> weekly = {})
{
    return Subscription{payment, active, std::move(tier), window, weekly};
}

Window museWindow(double used, std::optional<qint64> minutes = {}, std::optional<double> reset = {})
{
    Window window;
    window.usedPercent = used;
    window.durationMinutes = minutes;
    if (reset) {
        window.resetsAt = base::Instant::fromSecondsSince1970(*reset);
    }
    return window;
}

struct MuseReplyCase {
    const char* name;
    const char* body;
    std::optional<Subscription> expected;
};

const MuseReplyCase kMuseReplyCases[] = {
    {"NullPaymentActiveOnly", R"({"require_payment":null,"is_subs_active":true})",
     museSubscription(false, true)},
    {"PaymentAsNumber", R"({"require_payment":1})", std::nullopt},
    {"ActiveAsText", R"({"is_subs_active":"true"})", std::nullopt},
    {"Windows",
     R"({"is_subs_active":true,"subs_tier_name":" Muse Code Pro ","subs_usage":{"window":)"
     R"({"used_percent":" 42.5 ","window_duration_mins":299.5,"resets_at":1767225600000},)"
     R"("weekly":{"used_percent":-3,"window_duration_mins":60,"resets_at":"1767225600"}}})",
     museSubscription(false, true, QStringLiteral("Muse Code Pro"),
                      museWindow(42.5, 300, kMuse2026), museWindow(0, {}, kMuse2026))},
    {"UsedWithLineBreakIsInvalid", "{\"subs_usage\":{\"window\":{\"used_percent\":\"42.5\\n\"}}}",
     std::nullopt},
    {"UsedAsBooleanIsInvalid", R"({"subs_usage":{"window":{"used_percent":true}}})", std::nullopt},
    {"WindowWithoutUsedIsInvalid", R"({"subs_usage":{"window":{},"weekly":{"used_percent":1}}})",
     std::nullopt},
    {"SmallDurationIsNone",
     R"({"subs_usage":{"window":{"used_percent":1,"window_duration_mins":0.4}}})",
     museSubscription(false, false, {}, museWindow(1))},
    {"RoundsUpToOne", R"({"subs_usage":{"window":{"used_percent":1,"window_duration_mins":0.6}}})",
     museSubscription(false, false, {}, museWindow(1, 1))},
    {"HugeDurationIsNone",
     R"({"subs_usage":{"window":{"used_percent":1,"window_duration_mins":1e300}}})",
     museSubscription(false, false, {}, museWindow(1))},
    {"DatesOutOfRangeOrDateOnly",
     R"({"subs_usage":{"window":{"used_percent":1,"resets_at":1000},)"
     R"("weekly":{"used_percent":2,"resets_at":"2026-01-01"}}})",
     museSubscription(false, false, {}, museWindow(1), museWindow(2))},
    {"IsoDates",
     R"({"subs_usage":{"window":{"used_percent":1,"resets_at":"2026-01-01T00:00:00.000Z"},)"
     R"("weekly":{"used_percent":2,"resets_at":"2026-01-01T00:00:00Z"}}})",
     museSubscription(false, false, {}, museWindow(1, {}, kMuse2026),
                      museWindow(2, {}, kMuse2026))},
    {"UsageAsArray", R"({"subs_usage":[]})", std::nullopt},
    {"UsageNull", R"({"subs_usage":null,"subs_tier_name":"   "})", museSubscription(false, false)},
    {"Html", "<html></html>", std::nullopt},
};

class MuseReplyTest : public ::quillmere::testing::TableTest<MuseReplyCase> {};

TABLE_TEST_P(MuseReplyTest, DecodesOrRefuses)
{
    EXPECT_EQ(MuseCodePayloads::subscription(QByteArray(GetParam().body)), GetParam().expected);
}

INSTANTIATE_TABLE(Cases, MuseReplyTest, kMuseReplyCases,
                  [](const auto& testCase) { return std::string(testCase.param.name); });

} // namespace
} // namespace quillmere::providers::musecode
