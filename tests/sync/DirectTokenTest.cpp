#include "sync/DirectToken.h"

#include "support/TableTest.h"

#include <gtest/gtest.h>

#include <limits>

namespace quillmere::sync {
namespace {

// 2001-01-01T00:00:00Z, the zero of the item's "updatedAt".
const base::Instant kTokenEpoch2001 = base::Instant::fromSecondsSince1970(978307200.0);

DirectToken bareDirectToken(base::Instant updatedAt)
{
    DirectToken token;
    token.accessToken = QStringLiteral("at-1");
    token.updatedAt = updatedAt;
    return token;
}

TEST(DirectTokenTest, ABareTokenWritesOnlyItsThreeRequiredKeys)
{
    EXPECT_EQ(bareDirectToken(kTokenEpoch2001).encoded(),
              QByteArray(R"({"accessToken":"at-1","origin":"macExported","updatedAt":0})"));
    EXPECT_EQ(bareDirectToken(kTokenEpoch2001 - 90.5).encoded(),
              QByteArray(R"({"accessToken":"at-1","origin":"macExported","updatedAt":-90.5})"));
}

TEST(DirectTokenTest, AFullTokenWritesEveryFieldAndReadsBackEqual)
{
    DirectToken token = bareDirectToken(kTokenEpoch2001 + 60);
    token.refreshToken = QStringLiteral("rt-1");
    token.expiresAtUnixSeconds = 1'700'000'000.5;
    token.subscriptionType = QStringLiteral("max");
    token.origin = DirectTokenOrigin::deviceLogin;
    const std::optional<QByteArray> data = token.encoded();
    EXPECT_EQ(data, QByteArray(R"({"accessToken":"at-1","expiresAtUnixSeconds":1700000000.5,)"
                               R"("origin":"deviceLogin","refreshToken":"rt-1",)"
                               R"("subscriptionType":"max","updatedAt":60})"));
    ASSERT_TRUE(data);
    EXPECT_EQ(DirectToken::decode(*data), token);
}

TEST(DirectTokenTest, ANonFiniteNumberDoesNotEncode)
{
    DirectToken token = bareDirectToken(kTokenEpoch2001);
    token.expiresAtUnixSeconds = std::numeric_limits<double>::infinity();
    EXPECT_FALSE(token.encoded());
}

struct DirectTokenDecodeCase {
    const char* name;
    const char* json;
    std::optional<DirectToken> expected;
};

DirectToken decodedDirectToken(std::optional<QString> refreshToken = std::nullopt)
{
    DirectToken token = bareDirectToken(kTokenEpoch2001 + 10);
    token.refreshToken = std::move(refreshToken);
    return token;
}

const DirectTokenDecodeCase kDirectTokenDecodeCases[] = {
    {"OriginMissingMeansExported", R"({"accessToken":"at-1","updatedAt":10})",
     decodedDirectToken()},
    {"OptionalKeysNull",
     R"({"accessToken":"at-1","updatedAt":10,"refreshToken":null,"expiresAtUnixSeconds":null,)"
     R"("subscriptionType":null,"origin":"macExported"})",
     decodedDirectToken()},
    {"RefreshTokenKept", R"({"accessToken":"at-1","updatedAt":10,"refreshToken":"rt"})",
     decodedDirectToken(QStringLiteral("rt"))},
    {"OriginUnknown", R"({"accessToken":"at-1","updatedAt":10,"origin":"phone"})", std::nullopt},
    {"OriginNotText", R"({"accessToken":"at-1","updatedAt":10,"origin":1})", std::nullopt},
    {"AccessTokenMissing", R"({"updatedAt":10})", std::nullopt},
    {"UpdatedAtMissing", R"({"accessToken":"at-1"})", std::nullopt},
    {"UpdatedAtAsText", R"({"accessToken":"at-1","updatedAt":"10"})", std::nullopt},
    {"ExpiryAsText", R"({"accessToken":"at-1","updatedAt":10,"expiresAtUnixSeconds":"1"})",
     std::nullopt},
    {"AnArray", R"([{"accessToken":"at-1","updatedAt":10}])", std::nullopt},
    {"NotJson", "at-1", std::nullopt},
};

class DirectTokenDecodeTest : public ::quillmere::testing::TableTest<DirectTokenDecodeCase> {};

TABLE_TEST_P(DirectTokenDecodeTest, DecodesOrRefuses)
{
    EXPECT_EQ(DirectToken::decode(QByteArray(GetParam().json)), GetParam().expected);
}

INSTANTIATE_TABLE(Cases, DirectTokenDecodeTest, kDirectTokenDecodeCases,
                  [](const auto& testCase) { return std::string(testCase.param.name); });

TEST(DirectTokenTest, RawValuesNameTheCasesInOrder)
{
    EXPECT_EQ(allDirectProviders(),
              (QList<DirectProvider>{DirectProvider::claude, DirectProvider::codex}));
    EXPECT_EQ(toRaw(DirectProvider::codex), QStringLiteral("codex"));
    EXPECT_EQ(directProviderFromRaw(QStringLiteral("claude")), DirectProvider::claude);
    EXPECT_FALSE(directProviderFromRaw(QStringLiteral("Claude")));
    EXPECT_EQ(directTokenOriginFromRaw(QStringLiteral("deviceLogin")),
              DirectTokenOrigin::deviceLogin);
    EXPECT_FALSE(directTokenOriginFromRaw(QString()));
}

} // namespace
} // namespace quillmere::sync
