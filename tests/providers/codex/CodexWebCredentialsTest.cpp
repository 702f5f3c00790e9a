#include "providers/codex/CodexWebCredentials.h"

#include "base/Json.h"
#include "support/TableTest.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace quillmere::providers::codex {
namespace {

struct AuthFileCase {
    const char* name;
    const char* contents; // nullptr: no file
    std::optional<CodexWebCredentials> expected;
};

const AuthFileCase kAuthFileCases[] = {
    {"TextIdToken",
     R"({"tokens":{"access_token":"a","refresh_token":"r","id_token":"x.eyJlbWFpbCI6ImFAYiJ9.s"}})",
     CodexWebCredentials{QStringLiteral("a"),
                         QStringLiteral("r"),
                         QStringLiteral("x.eyJlbWFpbCI6ImFAYiJ9.s"),
                         {},
                         {},
                         {}}},
    {"ObjectIdToken",
     R"({"tokens":{"access_token":"a","id_token":{"raw_jwt":"j","email":"me@example.com",)"
     R"("chatgpt_plan_type":"plus"}}})",
     CodexWebCredentials{QStringLiteral("a"),
                         {},
                         QStringLiteral("j"),
                         {},
                         QStringLiteral("me@example.com"),
                         QStringLiteral("plus")}},
    {"ObjectIdTokenWithoutJwt",
     R"({"tokens":{"access_token":"a","id_token":{"email":"me@example.com"}}})",
     CodexWebCredentials{QStringLiteral("a"), {}, {}, {}, QStringLiteral("me@example.com"), {}}},
    {"EmptyRefreshTokenIsPresent", R"({"tokens":{"access_token":"a","refresh_token":""}})",
     CodexWebCredentials{QStringLiteral("a"), QString(), {}, {}, {}, {}}},
    {"MistypedExtrasAreAbsent",
     R"({"tokens":{"access_token":"a","refresh_token":5,"id_token":[1]},"OPENAI_API_KEY":null})",
     CodexWebCredentials{QStringLiteral("a"), {}, {}, {}, {}, {}}},
    {"EmptyAccessToken", R"({"tokens":{"access_token":""}})", std::nullopt},
    {"AccessTokenNotText", R"({"tokens":{"access_token":42}})", std::nullopt},
    {"NoTokens", R"({"OPENAI_API_KEY":"sk"})", std::nullopt},
    {"TokensNotObject", R"({"tokens":"a"})", std::nullopt},
    {"NotJson", "<html>", std::nullopt},
    {"TopLevelArray", R"([{"tokens":{"access_token":"a"}}])", std::nullopt},
    {"NoFile", nullptr, std::nullopt},
};

class CodexAuthFileTest : public ::quillmere::testing::TableTest<AuthFileCase> {};

TABLE_TEST_P(CodexAuthFileTest, ReadsTheTokensTheProgramKeeps)
{
    QTemporaryDir home;
    if (GetParam().contents) {
        QFile file(QDir(home.path()).filePath(QStringLiteral("auth.json")));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(GetParam().contents);
    }
    EXPECT_EQ(CodexWebCredentials::fromAuthFile(home.path()), GetParam().expected);
    EXPECT_EQ(CodexWebCredentials::authFileModificationDate(home.path()).has_value(),
              GetParam().contents != nullptr);
}

INSTANTIATE_TABLE(Cases, CodexAuthFileTest, kAuthFileCases,
                  [](const auto& c) { return std::string(c.param.name); });

TEST(CodexWebCredentialsTest, JsonLeavesAbsentFieldsOut)
{
    const CodexWebCredentials only{QStringLiteral("a"), {}, {}, {}, {}, {}};
    EXPECT_EQ(only.toJson(), (QJsonObject{{QStringLiteral("accessToken"), QStringLiteral("a")}}));
    EXPECT_EQ(CodexWebCredentials::fromJson(only.toJson()), only);
    const CodexWebCredentials full{
        QStringLiteral("a"), QStringLiteral("r"),
        QStringLiteral("i"), base::Instant::fromSecondsSince1970(1'800'000'000.375),
        QStringLiteral("e"), QStringLiteral("p")};
    EXPECT_EQ(CodexWebCredentials::fromJson(full.toJson()), full);
    EXPECT_EQ(full.toJson().value(QStringLiteral("expiresAt")).toDouble(),
              1'800'000'000.375 - 978307200.0);
    EXPECT_FALSE(CodexWebCredentials::fromJson(QJsonObject{}));
    EXPECT_FALSE(CodexWebCredentials::fromJson(
        QJsonObject{{QStringLiteral("accessToken"), QStringLiteral("a")},
                    {QStringLiteral("expiresAt"), QStringLiteral("soon")}}));
}

TEST(CodexWebCredentialsTest, EqualityTellsEveryField)
{
    const CodexWebCredentials a{QStringLiteral("a"), {}, {}, {}, {}, {}};
    CodexWebCredentials b = a;
    b.refreshToken = QString();
    EXPECT_NE(a, b);
    b = a;
    b.expiresAt = base::Instant::fromSecondsSince1970(1);
    EXPECT_NE(a, b);
}

} // namespace
} // namespace quillmere::providers::codex
