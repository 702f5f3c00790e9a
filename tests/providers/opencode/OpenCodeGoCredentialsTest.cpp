#include "platform/ReadOnlyDatabase.h"
#include "providers/ReplyTable.h"
#include "providers/keys/ProviderKeyAccounts.h"
#include "providers/opencode/OpenCodeGoAPIService.h"
#include "providers/opencode/OpenCodeStorageService.h"
#include "providers/opencode/OpenCodeV2SignIn.h"
#include "support/TableTest.h"
#include "support/TempHome.h"

#include <QDir>
#include <QJsonDocument>

#include <gtest/gtest.h>
#include <sqlite3.h>

namespace quillmere::providers::opencode {
namespace {

using quillmere::testing::ScopedVariable;
using Credential = OpenCodeGoAPIService::Credential;
using SignInKind = OpenCodeV2SignIn::Kind;

const OpenCodeHosts kCredentialHosts{QStringLiteral("https://opencode.ai"),
                                     QStringLiteral("https://console.opencode.ai"),
                                     QStringLiteral("https://opencode.ai")};

// ---- Row values ---------------------------------------------------------------------------------

struct OpenCodeLoginCase {
    const char* name;
    const char* value;
    std::optional<OpenCodeV2Login> expected;
};

const OpenCodeLoginCase kOpenCodeLoginCases[] = {
    {"OAuthWithOrganisation",
     R"({"type":"oauth","access":"tok","expires":1700000000000,"metadata":{"orgID":"org_1"}})",
     OpenCodeV2Login{QStringLiteral("r1"), QStringLiteral("tok"), QStringLiteral("org_1"),
                     base::Instant::fromSecondsSince1970(1700000000), true}},
    {"ZeroExpiryIsNone", R"({"type":"oauth","access":"tok","expires":0})",
     OpenCodeV2Login{QStringLiteral("r1"), QStringLiteral("tok"), std::nullopt, std::nullopt,
                     true}},
    {"NegativeExpiryIsNone", R"({"type":"oauth","access":"tok","expires":-5})",
     OpenCodeV2Login{QStringLiteral("r1"), QStringLiteral("tok"), std::nullopt, std::nullopt,
                     true}},
    {"Key", R"({"type":"key","key":"sk-1","metadata":{"orgID":""}})",
     OpenCodeV2Login{QStringLiteral("r1"), QStringLiteral("sk-1"), std::nullopt, std::nullopt,
                     false}},
    {"OwnServerInCapitals",
     R"({"type":"key","key":"k","metadata":{"server":"HTTPS://OpenCode.AI/x"}})",
     OpenCodeV2Login{QStringLiteral("r1"), QStringLiteral("k"), std::nullopt, std::nullopt, false}},
    {"ConsoleServer",
     R"({"type":"key","key":"k","metadata":{"server":"https://console.opencode.ai"}})",
     OpenCodeV2Login{QStringLiteral("r1"), QStringLiteral("k"), std::nullopt, std::nullopt, false}},
    {"ServerNotText", R"({"type":"key","key":"k","metadata":{"server":7}})",
     OpenCodeV2Login{QStringLiteral("r1"), QStringLiteral("k"), std::nullopt, std::nullopt, false}},
    {"OtherHost", R"({"type":"key","key":"k","metadata":{"server":"https://example.org"}})",
     std::nullopt},
    {"OwnHostWithoutScheme", R"({"type":"key","key":"k","metadata":{"server":"//opencode.ai/x"}})",
     OpenCodeV2Login{QStringLiteral("r1"), QStringLiteral("k"), std::nullopt, std::nullopt, false}},
    {"OtherHostWithoutScheme", R"({"type":"key","key":"k","metadata":{"server":"//example.org"}})",
     std::nullopt},
    {"PlainHttpOwnHost", R"({"type":"key","key":"k","metadata":{"server":"http://opencode.ai"}})",
     std::nullopt},
    {"TypeInCapitals", R"({"type":"OAUTH","access":"tok"})", std::nullopt},
    {"UnknownType", R"({"type":"wellknown","key":"k"})", std::nullopt},
    {"NoType", R"({"key":"k"})", std::nullopt},
    {"EmptyToken", R"({"type":"oauth","access":""})", std::nullopt},
    {"NotJson", "not json", std::nullopt},
    {"Null", "", std::nullopt},
};

class OpenCodeLoginTest : public ::quillmere::testing::TableTest<OpenCodeLoginCase> {};

TABLE_TEST_P(OpenCodeLoginTest, ParsesOrRefuses)
{
    EXPECT_EQ(OpenCodeV2Login::parse(QStringLiteral("r1"), QString::fromUtf8(GetParam().value),
                                     kCredentialHosts),
              GetParam().expected);
}

INSTANTIATE_TABLE(Cases, OpenCodeLoginTest, kOpenCodeLoginCases,
                  [](const auto& testCase) { return std::string(testCase.param.name); });

TEST(OpenCodeLoginDescriptionTest, LeavesTheTokenOut)
{
    const OpenCodeV2Login login{QStringLiteral("r9"), QStringLiteral("secret-token"), std::nullopt,
                                std::nullopt, true};
    EXPECT_EQ(login.debugDescription(), QStringLiteral("OpenCodeV2Login(rowID: r9, orgID: nil)"));
    const Credential credential{QStringLiteral("secret-token"), QStringLiteral("org"),
                                QStringLiteral("secret-token"), std::nullopt};
    EXPECT_EQ(credential.debugDescription(),
              QStringLiteral("Credential(orgID: org, expiresAt: nil)"));
}

// ---- The credential table -----------------------------------------------------------------------

class OpenCodeSignInTest : public ::testing::Test {
protected:
    OpenCodeSignInTest() { path = home.file(QStringLiteral("opencode.db")); }

    // A database with a credential table holding `rows` ("id, integration, value, active,
    // created" as SQL), or with none when `withTable` is false.
    void writeDatabase(const QStringList& rows, bool withTable = true)
    {
        sqlite3* database = nullptr;
        ASSERT_EQ(sqlite3_open(path.toUtf8().constData(), &database), SQLITE_OK);
        exec(database, "CREATE TABLE IF NOT EXISTS other (x INTEGER)");
        if (withTable) {
            exec(database, "CREATE TABLE credential (id TEXT, integration_id TEXT, value TEXT, "
                           "active INTEGER, time_created INTEGER)");
        }
        for (const QString& row : rows) {
            exec(database, ("INSERT INTO credential VALUES (" + row + ")").toUtf8().constData());
        }
        sqlite3_close(database);
    }
    static void exec(sqlite3* database, const char* sql)
    {
        ASSERT_EQ(sqlite3_exec(database, sql, nullptr, nullptr, nullptr), SQLITE_OK) << sql;
    }
    std::optional<OpenCodeV2SignIn> read() const
    {
        const std::optional<platform::ReadOnlyDatabase> database =
            platform::ReadOnlyDatabase::open(path);
        return database ? OpenCodeV2SignIn::read(*database, kCredentialHosts) : std::nullopt;
    }
    static QString row(const char* id, const char* integration, const char* value, int active,
                       int created)
    {
        return QStringLiteral("'%1', '%2', '%3', %4, %5")
            .arg(QLatin1StringView(id), QLatin1StringView(integration), QLatin1StringView(value))
            .arg(active)
            .arg(created);
    }

    quillmere::testing::TempHome home;
    QString path;
};

const char* const kOrgLogin = R"({"type":"oauth","access":"oa","metadata":{"orgID":"o1"}})";
const char* const kBareLogin = R"({"type":"oauth","access":"bare"})";
const char* const kGoKey = R"({"type":"key","key":"go-key"})";
const char* const kZenKey = R"({"type":"key","key":"zen-key"})";

TEST_F(OpenCodeSignInTest, WithoutTheTableTheDatabaseIsOld)
{
    writeDatabase({}, false);
    EXPECT_EQ(read(), OpenCodeV2SignIn::of(SignInKind::v1));
}

TEST_F(OpenCodeSignInTest, AnOrganisationSignInBeatsAGoCredential)
{
    writeDatabase({row("g", "opencode-go", kGoKey, 1, 9), row("a", "opencode", kOrgLogin, 1, 1)});
    const std::optional<OpenCodeV2SignIn> signIn = read();
    ASSERT_TRUE(signIn && signIn->login);
    EXPECT_EQ(signIn->login->token, QStringLiteral("oa"));
    EXPECT_EQ(signIn->login->rowID, QStringLiteral("a"));
}

TEST_F(OpenCodeSignInTest, ASignInWithoutOrganisationGivesWayToGo)
{
    writeDatabase({row("g", "opencode-go", kGoKey, 1, 1), row("a", "opencode", kBareLogin, 1, 1)});
    const std::optional<OpenCodeV2SignIn> signIn = read();
    ASSERT_TRUE(signIn && signIn->login);
    EXPECT_EQ(signIn->login->token, QStringLiteral("go-key"));
}

TEST_F(OpenCodeSignInTest, ASignInWithoutOrganisationAloneIsSignedOut)
{
    writeDatabase({row("a", "opencode", kBareLogin, 1, 1)});
    EXPECT_EQ(read(), OpenCodeV2SignIn::of(SignInKind::signedOut));
}

TEST_F(OpenCodeSignInTest, OnlyTheFirstRowOfAnIntegrationCounts)
{
    // The active, newest Go row is unusable; the older good one is never looked at.
    writeDatabase({row("g2", "opencode-go", "broken", 1, 9), row("g1", "opencode-go", kGoKey, 0, 1),
                   row("z", "opencode", kZenKey, 1, 1)});
    const std::optional<OpenCodeV2SignIn> signIn = read();
    ASSERT_TRUE(signIn && signIn->login);
    EXPECT_EQ(signIn->login->token, QStringLiteral("zen-key"));
}

TEST_F(OpenCodeSignInTest, TheActiveNewestRowComesFirst)
{
    writeDatabase({row("g1", "opencode-go", kGoKey, 0, 9),
                   row("g2", "opencode-go", R"({"type":"key","key":"active"})", 1, 1)});
    const std::optional<OpenCodeV2SignIn> signIn = read();
    ASSERT_TRUE(signIn && signIn->login);
    EXPECT_EQ(signIn->login->token, QStringLiteral("active"));
}

TEST_F(OpenCodeSignInTest, NoUsableRowIsSignedOut)
{
    writeDatabase({row("x", "anthropic", kZenKey, 1, 1)});
    EXPECT_EQ(read(), OpenCodeV2SignIn::of(SignInKind::signedOut));
}

TEST(OpenCodeSignInCombinationTest, ALoginWinsThenTheFirstOtherState)
{
    const OpenCodeV2SignIn login = OpenCodeV2SignIn::of(OpenCodeV2Login{
        QStringLiteral("r"), QStringLiteral("t"), std::nullopt, std::nullopt, false});
    const auto of = [](SignInKind kind) { return std::optional(OpenCodeV2SignIn::of(kind)); };
    EXPECT_EQ(OpenCodeStorageService::combineSignIns(
                  {of(SignInKind::v1), of(SignInKind::signedOut), std::optional(login)}),
              login);
    EXPECT_EQ(OpenCodeStorageService::combineSignIns(
                  {of(SignInKind::v1), of(SignInKind::unreadable), of(SignInKind::signedOut)}),
              of(SignInKind::unreadable));
    EXPECT_EQ(OpenCodeStorageService::combineSignIns({of(SignInKind::v1), std::nullopt}),
              of(SignInKind::unreadable));
    EXPECT_EQ(OpenCodeStorageService::combineSignIns({of(SignInKind::v1), of(SignInKind::v1)}),
              of(SignInKind::v1));
    EXPECT_EQ(OpenCodeStorageService::combineSignIns({}), std::nullopt);
}

// ---- The primary credential ---------------------------------------------------------------------

class OpenCodeCredentialTest : public ::testing::Test {
protected:
    void writeAuth(const QByteArray& json) { home.write(QStringLiteral("oc/auth.json"), json); }
    std::optional<Credential> resolve(const std::optional<OpenCodeV2SignIn>& signIn) const
    {
        return OpenCodeGoAPIService::credential(signIn, {home.file(QStringLiteral("oc"))});
    }

    quillmere::testing::TempHome home;
    ScopedVariable key{"OPENCODE_API_KEY", std::nullopt};
};

TEST_F(OpenCodeCredentialTest, TheVariableWinsOverEverything)
{
    ScopedVariable set("OPENCODE_API_KEY", QByteArray("  env-key\n"));
    const std::optional<Credential> credential =
        resolve(OpenCodeV2SignIn::of(SignInKind::signedOut));
    EXPECT_EQ(credential, (Credential{QStringLiteral("env-key"), std::nullopt,
                                      QStringLiteral("env-key"), std::nullopt}));
}

TEST_F(OpenCodeCredentialTest, ABlankVariableIsUnset)
{
    ScopedVariable set("OPENCODE_API_KEY", QByteArray("   "));
    EXPECT_EQ(OpenCodeGoAPIService::environmentKey(), std::nullopt);
    EXPECT_EQ(resolve(std::nullopt), std::nullopt);
}

TEST_F(OpenCodeCredentialTest, ADatabaseSignInKeepsItsRowAsId)
{
    const OpenCodeV2Login login{QStringLiteral("row7"), QStringLiteral("tok"),
                                QStringLiteral("org"),
                                base::Instant::fromSecondsSince1970(1700000000), true};
    EXPECT_EQ(resolve(OpenCodeV2SignIn::of(login)),
              (Credential{QStringLiteral("tok"), QStringLiteral("org"),
                          QStringLiteral("opencode-v2:row7"),
                          base::Instant::fromSecondsSince1970(1700000000)}));
}

TEST_F(OpenCodeCredentialTest, AnOldOpenCodeLendsItsAuthFileKey)
{
    writeAuth(R"({"opencode":{"Api-Key":"file-key"}})");
    const Credential expected{QStringLiteral("file-key"), std::nullopt, QStringLiteral("file-key"),
                              std::nullopt};
    EXPECT_EQ(resolve(OpenCodeV2SignIn::of(SignInKind::v1)), expected);
    EXPECT_EQ(resolve(std::nullopt), expected);
}

TEST_F(OpenCodeCredentialTest, SignedOutBorrowsNoAuthFileKey)
{
    writeAuth(R"({"opencode":{"key":"file-key"}})");
    EXPECT_EQ(resolve(OpenCodeV2SignIn::of(SignInKind::signedOut)), std::nullopt);
    EXPECT_EQ(resolve(OpenCodeV2SignIn::of(SignInKind::unreadable)), std::nullopt);
}

struct OpenCodeFindKeyCase {
    const char* name;
    const char* json;
    std::optional<QString> expected;
};

const OpenCodeFindKeyCase kOpenCodeFindKeyCases[] = {
    {"UnderOpenCode", R"({"opencode":{"key":"k1"}})", QStringLiteral("k1")},
    {"NormalisedName", R"({"opencode":{"Api-Key":"k2"}})", QStringLiteral("k2")},
    {"ProvidersThenOpenCode", R"({"providers":{"opencode-go":{"api_key":"k3"}}})",
     QStringLiteral("k3")},
    {"TwoLevelsBelow", R"({"opencode":{"a":{"token":"k4"}}})", QStringLiteral("k4")},
    {"ThreeLevelsBelow", R"({"opencode":{"a":{"b":{"token":"k5"}}}})", std::nullopt},
    {"TopLevelKeyIgnored", R"({"apiKey":"k6"})", std::nullopt},
    {"OtherToolsKeys", R"({"anthropic":{"key":"k7"}})", std::nullopt},
    {"EmptyKey", R"({"opencode":{"key":""}})", std::nullopt},
    {"KeyNotText", R"({"opencode":{"key":5}})", std::nullopt},
};

class OpenCodeFindKeyTest : public ::quillmere::testing::TableTest<OpenCodeFindKeyCase> {};

TABLE_TEST_P(OpenCodeFindKeyTest, FindsOnlyOpenCodeKeys)
{
    const QJsonObject object = QJsonDocument::fromJson(GetParam().json).object();
    EXPECT_EQ(OpenCodeGoAPIService::findKey(object, 0, false), GetParam().expected);
}

INSTANTIATE_TABLE(Cases, OpenCodeFindKeyTest, kOpenCodeFindKeyCases,
                  [](const auto& testCase) { return std::string(testCase.param.name); });

TEST(OpenCodeExtraAccountsTest, TheSkippedPrimaryKeepsTheNumbering)
{
    const QList<keys::ProviderKeyAccount> accounts = {
        {QStringLiteral("a"), QString(), QStringLiteral("ka")},
        {QStringLiteral("b"), QString(), QStringLiteral("primary")},
        {QStringLiteral("c"), QStringLiteral("   "), QStringLiteral("kc")},
        {QStringLiteral("d"), QStringLiteral(" Work "), QStringLiteral("kd")},
    };
    const auto pairs = OpenCodeGoAPIService::extraAccounts(accounts, QStringLiteral("primary"));
    ASSERT_EQ(pairs.size(), 3);
    EXPECT_EQ(pairs[0].first.id, QStringLiteral("a"));
    EXPECT_EQ(pairs[0].second, QStringLiteral("Go account 2"));
    EXPECT_EQ(pairs[1].second, QStringLiteral("Go account 4"));
    EXPECT_EQ(pairs[2].second, QStringLiteral("Work"));
    EXPECT_EQ(OpenCodeGoAPIService::extraAccounts(accounts, std::nullopt).size(), 4);
}

} // namespace
} // namespace quillmere::providers::opencode
