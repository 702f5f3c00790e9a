#include "providers/claude/credentials/ClaudeCredentials.h"

#include "support/TableTest.h"

#include <QJsonDocument>

#include <gtest/gtest.h>

#include <string>

namespace quillmere::providers::claude {
namespace {

struct CredentialsDecodeCase {
    const char* name;
    const char* json;
    std::optional<ClaudeCredentials> expected;
};

const CredentialsDecodeCase kCredentialsDecodeCases[] = {
    {"Subscription",
     R"({"userType":"subscription","accessToken":"a","refreshToken":"r","subscriptionType":"max","expiresAt":1700000000000})",
     ClaudeCredentials{ClaudeUserType::subscription, "a", "r", {}, "max", {}, 1700000000000}},
    {"NullsReadAsAbsent",
     R"({"userType":"api","apiKey":"k","subscriptionType":"api","organizationId":null,"accessToken":null})",
     ClaudeCredentials{ClaudeUserType::api, {}, {}, "k", "api", {}, {}}},
    {"UnknownKeysIgnored", R"({"userType":"api","subscriptionType":"api","extra":1})",
     ClaudeCredentials{ClaudeUserType::api, {}, {}, {}, "api", {}, {}}},
    {"NoSubscriptionType", R"({"userType":"api","apiKey":"k"})", std::nullopt},
    {"OtherUserType", R"({"userType":"team","subscriptionType":"x"})", std::nullopt},
    {"FractionalExpiry", R"({"userType":"api","subscriptionType":"x","expiresAt":1.5})",
     std::nullopt},
    {"TokenAsNumber", R"({"userType":"api","subscriptionType":"x","accessToken":5})", std::nullopt},
};

class ClaudeCredentialsDecodeTest : public ::quillmere::testing::TableTest<CredentialsDecodeCase> {
};

TABLE_TEST_P(ClaudeCredentialsDecodeTest, DecodesOrRefuses)
{
    const QJsonObject json = QJsonDocument::fromJson(GetParam().json).object();
    EXPECT_EQ(ClaudeCredentials::fromJson(json), GetParam().expected);
}

INSTANTIATE_TABLE(Cases, ClaudeCredentialsDecodeTest, kCredentialsDecodeCases,
                  [](const auto& testCase) { return std::string(testCase.param.name); });

TEST(ClaudeCredentialsTest, RoundTripsThroughJsonWithoutNulls)
{
    const ClaudeCredentials credentials{
        ClaudeUserType::subscription, "a", "r", {}, "pro", {}, 1700000000};
    const QJsonObject json = credentials.toJson();
    EXPECT_FALSE(json.contains("apiKey"));
    EXPECT_FALSE(json.contains("organizationId"));
    EXPECT_EQ(ClaudeCredentials::fromJson(json), credentials);
}

TEST(ClaudeCredentialsTest, EmptinessLooksAtAccessTokenAndApiKey)
{
    EXPECT_TRUE(
        (ClaudeCredentials{ClaudeUserType::subscription, "", {}, {}, "x", {}, {}}).isEmpty());
    EXPECT_FALSE((ClaudeCredentials{ClaudeUserType::api, {}, {}, "k", "api", {}, {}}).isEmpty());
}

struct StoredExpiryCase {
    const char* name;
    qint64 expiresAt;
    double seconds;
};

// Above 10^10 the value is milliseconds, divided with its fraction kept.
const StoredExpiryCase kStoredExpiryCases[] = {
    {"Seconds", 1'700'000'000, 1'700'000'000.0},
    {"WholeMilliseconds", 1'700'000'000'000, 1'700'000'000.0},
    {"MillisecondsKeepTheirFraction", 1'700'000'000'700, 1'700'000'000.7},
    {"JustPastAWholeSecond", 1'700'000'000'001, 1'700'000'000.001},
    {"TenBillionIsSeconds", 10'000'000'000, 10'000'000'000.0},
    {"JustAboveIsMilliseconds", 10'000'000'001, 10'000'000.001},
};

class ClaudeCredentialsExpiryTest : public ::quillmere::testing::TableTest<StoredExpiryCase> {};

TABLE_TEST_P(ClaudeCredentialsExpiryTest, ExpiryAboveTenBillionIsMilliseconds)
{
    const StoredExpiryCase& c = GetParam();
    const std::optional<double> seconds =
        ClaudeCredentials{ClaudeUserType::subscription, "a", {}, {}, "x", {}, c.expiresAt}
            .expiresAtSeconds();
    ASSERT_TRUE(seconds);
    EXPECT_DOUBLE_EQ(*seconds, c.seconds);
}

INSTANTIATE_TABLE(Cases, ClaudeCredentialsExpiryTest, kStoredExpiryCases,
                  [](const auto& testCase) { return std::string(testCase.param.name); });

TEST(ClaudeCredentialsTest, OAuthObjectWithoutScopesDoesNotDecode)
{
    const QJsonObject json =
        QJsonDocument::fromJson(
            R"({"claudeAiOauth":{"accessToken":"a","refreshToken":"r","expiresAt":1,"subscriptionType":"pro"}})")
            .object();
    EXPECT_FALSE(ClaudeCredentialsContainer::fromJson(json));
}

struct ClaudeCodeFileCase {
    const char* name;
    const char* document;
    std::optional<ClaudeCredentials> expected;
};

const ClaudeCodeFileCase kCredentialsFileCases[] = {
    {"Complete",
     R"({"claudeAiOauth":{"accessToken":"a","refreshToken":"r","expiresAt":1700000000000,"subscriptionType":"max","scopes":[]},"other":1})",
     ClaudeCredentials{ClaudeUserType::subscription, "a", "r", {}, "max", {}, 1700000000000}},
    {"PlanMissingReadsUnknown", R"({"claudeAiOauth":{"accessToken":"a","expiresAt":5}})",
     ClaudeCredentials{ClaudeUserType::subscription, "a", {}, {}, "unknown", {}, 5}},
    {"ExpiryMissing", R"({"claudeAiOauth":{"accessToken":"a","refreshToken":"r"}})", std::nullopt},
    {"EmptyToken", R"({"claudeAiOauth":{"accessToken":"","expiresAt":5}})", std::nullopt},
    {"NoOAuthObject", R"({"claudeAiOauth":[]})", std::nullopt},
    {"NotJson", "{", std::nullopt},
};

class ClaudeCodeDocumentTest : public ::quillmere::testing::TableTest<ClaudeCodeFileCase> {};

TABLE_TEST_P(ClaudeCodeDocumentTest, ReadsClaudeCodesFile)
{
    EXPECT_EQ(credentialsFromClaudeCodeDocument(GetParam().document), GetParam().expected);
}

INSTANTIATE_TABLE(Cases, ClaudeCodeDocumentTest, kCredentialsFileCases,
                  [](const auto& testCase) { return std::string(testCase.param.name); });

struct ConsoleCase {
    const char* name;
    const char* document;
    std::optional<ClaudeAPICredentials> expected;
};

const ConsoleCase kConsoleCases[] = {
    {"Container", R"({"anthropicConsole":{"apiKey":"k","account_id":"a","organization_id":"o"}})",
     ClaudeAPICredentials{"k", "a", "o"}},
    {"TopLevelKey", R"({"apiKey":"k","organization_id":"o"})", ClaudeAPICredentials{"k", {}, {}}},
    {"LenientContainer", R"({"anthropicConsole":{"apiKey":"k","account_id":7}})",
     ClaudeAPICredentials{"k", {}, {}}},
    {"EmptyKeyKept", R"({"apiKey":""})", ClaudeAPICredentials{"", {}, {}}},
    {"ConsoleWithoutKey", R"({"anthropicConsole":{}})", std::nullopt},
    {"Nothing", R"({})", std::nullopt},
};

class ConsoleDocumentTest : public ::quillmere::testing::TableTest<ConsoleCase> {};

TABLE_TEST_P(ConsoleDocumentTest, ReadsConsoleCredentials)
{
    EXPECT_EQ(consoleCredentialsFromDocument(GetParam().document), GetParam().expected);
}

INSTANTIATE_TABLE(Cases, ConsoleDocumentTest, kConsoleCases,
                  [](const auto& testCase) { return std::string(testCase.param.name); });

} // namespace
} // namespace quillmere::providers::claude
