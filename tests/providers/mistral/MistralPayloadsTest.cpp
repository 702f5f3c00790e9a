#include "providers/mistral/MistralPayloads.h"

#include "support/TableTest.h"

#include <gtest/gtest.h>

#include <string>

namespace quillmere::providers::mistral {
namespace {

namespace payloads = MistralPayloads;

struct MistralHeaderCase {
    const char* name;
    const char* text;
    std::optional<QString> expected;
};

const MistralHeaderCase kMistralHeaderCases[] = {
    {"PastedLineKeepsCsrfThenSession", "  cOoKiE: theme=dark; ory_session_abc=s1; csrftoken=t1\n",
     QStringLiteral("csrftoken=t1; ory_session_abc=s1")},
    {"CsrfAloneIsNoSession", "csrftoken=t1; theme=dark", std::nullopt},
    {"NothingKept", "theme=dark", std::nullopt},
    {"SessionsByName", "ory_session_b=2; ory_kratos_session=k; ory_session_A=1",
     QStringLiteral("ory_kratos_session=k; ory_session_A=1; ory_session_b=2")},
    {"EmptySessionValueDropsTheHeader", "csrftoken=t; ory_session_x=", std::nullopt},
    {"LaterValueWins", "ory_kratos_session=old; ory_kratos_session=new",
     QStringLiteral("ory_kratos_session=new")},
    {"NamesAreCaseSensitive", "ORY_KRATOS_SESSION=k; CsrfToken=t", std::nullopt},
};

class MistralHeaderTest : public ::quillmere::testing::TableTest<MistralHeaderCase> {};

TABLE_TEST_P(MistralHeaderTest, NormalisesTheHeader)
{
    EXPECT_EQ(payloads::normalizedSessionHeader(QString::fromUtf8(GetParam().text)),
              GetParam().expected);
}

INSTANTIATE_TABLE(Cases, MistralHeaderTest, kMistralHeaderCases,
                  [](const auto& testCase) { return std::string(testCase.param.name); });

TEST(MistralPayloadsTest, CsrfTokenSkipsAnEmptyOne)
{
    EXPECT_EQ(payloads::csrfToken(QStringLiteral("csrftoken=; a=1; csrftoken=t2")),
              QStringLiteral("t2"));
    EXPECT_EQ(payloads::csrfToken(QStringLiteral("a=1")), std::nullopt);
}

using Usage = payloads::VibeUsage;

Usage mistralUsage(double percent, std::optional<double> reset = std::nullopt, bool payg = false,
                   bool changed = false)
{
    Usage usage;
    usage.usagePercent = percent;
    if (reset) {
        usage.resetAt = base::Instant::fromSecondsSince1970(*reset);
    }
    usage.paygEnabled = payg;
    usage.quotaChangedThisMonth = changed;
    return usage;
}

struct MistralUsageCase {
    const char* name;
    const char* body;
    std::optional<Usage> expected;
};

const MistralUsageCase kMistralUsageCases[] = {
    {"Batch",
     R"([{"result":{"data":{"json":{"usage_percentage":42.5,"reset_at":"2026-04-01T00:00:00.250Z",)"
     R"("payg_enabled":true,"quota_changed_this_month":true}}}}])",
     mistralUsage(42.5, 1775001600.25, true, true)},
    {"BareCamel", R"({"usagePercentage":" 12 ","resetAt":"2026-04-01T00:00:00Z"})",
     mistralUsage(12, 1775001600)},
    {"NullFirstKeyHidesTheSecond", R"({"usage_percentage":null,"usagePercentage":5})",
     std::nullopt},
    {"Negative", R"({"usage_percentage":-1})", std::nullopt},
    {"Boolean", R"({"usage_percentage":true})", std::nullopt},
    {"BeyondInt64StillADouble", R"({"usage_percentage":1e30})", mistralUsage(1e30)},
    {"NumericResetIsNoDate", R"({"usage_percentage":1,"reset_at":1775001600,"payg_enabled":1})",
     mistralUsage(1)},
    {"EmptyBatch", "[]", std::nullopt},
    {"Html", "<!DOCTYPE html><html></html>", std::nullopt},
};

class MistralUsageTest : public ::quillmere::testing::TableTest<MistralUsageCase> {};

TABLE_TEST_P(MistralUsageTest, ReadsTheUsage)
{
    EXPECT_EQ(payloads::parseVibeUsage(QByteArray(GetParam().body)), GetParam().expected);
}

INSTANTIATE_TABLE(Cases, MistralUsageTest, kMistralUsageCases,
                  [](const auto& testCase) { return std::string(testCase.param.name); });

TEST(MistralPayloadsTest, TrpcStatusOnlyFromData)
{
    EXPECT_EQ(payloads::trpcErrorStatus(R"([{"error":{"json":{"data":{"httpStatus":403}}}}])"),
              403);
    EXPECT_EQ(payloads::trpcErrorStatus(R"({"error":{"data":{"httpStatus":"429"}}})"), 429);
    EXPECT_EQ(payloads::trpcErrorStatus(R"({"error":{"httpStatus":403}})"), std::nullopt);
    EXPECT_EQ(payloads::trpcErrorStatus(R"({"error":{"data":{"httpStatus":1e300}}})"),
              std::nullopt);
    EXPECT_EQ(payloads::trpcErrorStatus("not json"), std::nullopt);
}

TEST(MistralPayloadsTest, HtmlIsSeenInTheFirstBytes)
{
    EXPECT_TRUE(payloads::looksLikeHTML("  \n<!DOCTYPE HTML><html>"));
    EXPECT_TRUE(payloads::looksLikeHTML("<html lang=en>"));
    EXPECT_FALSE(payloads::looksLikeHTML(QByteArray(300, ' ') + "<html>"));
    EXPECT_FALSE(payloads::looksLikeHTML("{}"));
}

} // namespace
} // namespace quillmere::providers::mistral
