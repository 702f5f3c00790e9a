#include "providers/keys/APIKeyStore.h"

#include "providers/ReplyTable.h"
#include "providers/keys/APIKeyring.h"
#include "support/TableTest.h"
#include "support/TempHome.h"

#include <QCoroTask>

#include <gtest/gtest.h>

namespace quillmere::providers::keys {
namespace {

using quillmere::testing::ScopedKeyring;
using quillmere::testing::ScopedVariable;
using quillmere::testing::TempHome;
using Status = APIKeyStore::Status;

struct ParseCase {
    const char* name;
    const char* text;
    std::optional<QString> expected;
};

const ParseCase kParseCases[] = {
    {"PlainKeyPadded", "  sk-plain-1 \n", QStringLiteral("sk-plain-1")},
    {"WholeTextWithoutBrace", "line one\nline two", QStringLiteral("line one\nline two")},
    {"Empty", " \n\t", std::nullopt},
    {"ApiKeyMember", R"({"apiKey":"k1"})", QStringLiteral("k1")},
    {"SnakeMemberPadded", R"({"api_key":"  k2  "})", QStringLiteral("k2")},
    {"EmptyApiKeyThenKey", R"({"apiKey":"","key":"k3"})", QStringLiteral("k3")},
    {"ApiKeyFirstOfThree", R"({"key":"k5","api_key":"k4","apiKey":"k6"})", QStringLiteral("k6")},
    {"NumberOnly", R"({"apiKey":42})", std::nullopt},
    {"NumberThenText", R"({"apiKey":42,"key":"k7"})", QStringLiteral("k7")},
    {"TopLevelArray", R"([{"apiKey":"k"}])", std::nullopt},
    {"BraceButNotJson", "token{broken", std::nullopt},
    {"ArrayWithBraceInside", R"(["{"])", std::nullopt},
    {"ObjectWithoutMembers", R"({"token":"k"})", std::nullopt},
};

class ParseKeyFileTest : public ::quillmere::testing::TableTest<ParseCase> {};

TABLE_TEST_P(ParseKeyFileTest, ReadsTheKeyOrNone)
{
    const ParseCase& c = GetParam();
    EXPECT_EQ(APIKeyStore::parseKeyFile(QString::fromUtf8(c.text)), c.expected);
}

INSTANTIATE_TABLE(Cases, ParseKeyFileTest, kParseCases,
                  [](const auto& testCase) { return std::string(testCase.param.name); });

class APIKeyStoreTest : public ::testing::Test {
protected:
    APIKeyStore store() const
    {
        return APIKeyStore{QStringLiteral("demo"),
                           {QStringLiteral("QM_TEST_KEY_A"), QStringLiteral("QM_TEST_KEY_B")},
                           {home.file(QStringLiteral(".demo/one.json")),
                            home.file(QStringLiteral(".demo/two.ini"))},
                           {}};
    }
    std::optional<QString> resolve() const { return QCoro::waitFor(store().resolvedKey()); }
    std::optional<APIKeyStore::Resolved> resolveWithOrigin() const
    {
        return QCoro::waitFor(store().resolved());
    }
    bool save(const QString& key)
    {
        const QString account = QStringLiteral("demo");
        return QCoro::waitFor(APIKeyStore::save(key, account));
    }

    TempHome home;
    ScopedKeyring keyring;
    ScopedVariable first{"QM_TEST_KEY_A", std::nullopt};
    ScopedVariable second{"QM_TEST_KEY_B", std::nullopt};
};

TEST_F(APIKeyStoreTest, NothingAnywhereIsNotSet)
{
    EXPECT_EQ(resolve(), std::nullopt);
    EXPECT_EQ(store().status(), Status::notSet);
}

TEST_F(APIKeyStoreTest, SavedKeyOverridesTheEnvironment)
{
    ASSERT_TRUE(save(QStringLiteral("saved-key")));
    qputenv("QM_TEST_KEY_A", "env-key");
    EXPECT_EQ(resolve(), QStringLiteral("saved-key"));
    EXPECT_EQ(store().status(), Status::overrideActive);
}

TEST_F(APIKeyStoreTest, SavedKeyAloneIsSaved)
{
    ASSERT_TRUE(save(QStringLiteral("saved-key")));
    EXPECT_EQ(store().status(), Status::saved);
}

TEST_F(APIKeyStoreTest, BlankSavedItemFallsThroughToTheFiles)
{
    keyring.putRaw(QStringLiteral("demo"), QByteArrayLiteral("   "));
    home.write(QStringLiteral(".demo/two.ini"), "file-key\n");
    EXPECT_EQ(resolve(), QStringLiteral("file-key"));
    EXPECT_EQ(store().status(), Status::fromEnvironment);
}

TEST_F(APIKeyStoreTest, BlankOrNonUtf8SavedItemAloneIsNotSetOnceRead)
{
    for (const QByteArray& value : {QByteArrayLiteral("   "), QByteArrayLiteral("\xff\xfe")}) {
        ASSERT_TRUE(save(QStringLiteral("saved-key")));
        keyring.putRaw(QStringLiteral("demo"), value);
        EXPECT_EQ(resolve(), std::nullopt);
        EXPECT_EQ(store().status(), Status::notSet);
    }
}

TEST_F(APIKeyStoreTest, KeyFileOverridesTheEnvironment)
{
    home.write(QStringLiteral(".demo/one.json"), R"({"api_key":"  json-key "})");
    qputenv("QM_TEST_KEY_A", "env-key");
    const std::optional<APIKeyStore::Resolved> found = resolveWithOrigin();
    ASSERT_TRUE(found);
    EXPECT_EQ(found->key, QStringLiteral("json-key"));
    EXPECT_EQ(found->originText(), QStringLiteral("the file ~/.demo/one.json"));
    EXPECT_EQ(store().status(), Status::fromEnvironment);
}

TEST_F(APIKeyStoreTest, BrokenFirstFileGivesWayToTheSecond)
{
    home.write(QStringLiteral(".demo/one.json"), "{not json");
    home.write(QStringLiteral(".demo/two.ini"), "second-key");
    EXPECT_EQ(resolve(), QStringLiteral("second-key"));
}

TEST_F(APIKeyStoreTest, HugeOrNonUtf8FilesAreSkipped)
{
    home.write(QStringLiteral(".demo/one.json"), QByteArray(70 * 1024, 'k'));
    home.write(QStringLiteral(".demo/two.ini"), QByteArray("\xff\xfe key"));
    qputenv("QM_TEST_KEY_B", "env-key");
    EXPECT_EQ(resolve(), QStringLiteral("env-key"));
}

TEST_F(APIKeyStoreTest, BlankVariableIsPassedOver)
{
    qputenv("QM_TEST_KEY_A", "   ");
    qputenv("QM_TEST_KEY_B", " second \n");
    const std::optional<APIKeyStore::Resolved> found = resolveWithOrigin();
    ASSERT_TRUE(found);
    EXPECT_EQ(found->key, QStringLiteral("second"));
    EXPECT_EQ(found->originText(), QStringLiteral("QM_TEST_KEY_B"));
}

TEST_F(APIKeyStoreTest, AllVariablesBlankGiveNone)
{
    qputenv("QM_TEST_KEY_A", " ");
    qputenv("QM_TEST_KEY_B", "\t");
    EXPECT_EQ(resolve(), std::nullopt);
    EXPECT_EQ(store().status(), Status::notSet);
}

TEST_F(APIKeyStoreTest, LockedKeyringReadsAsNoSavedKeyWithoutFailing)
{
    ASSERT_TRUE(save(QStringLiteral("saved-key")));
    qputenv("QM_TEST_KEY_A", "env-key");
    keyring.secrets().failWith(QStringLiteral("The keyring is locked."));
    EXPECT_EQ(resolve(), QStringLiteral("env-key"));
}

TEST_F(APIKeyStoreTest, SaveStoresTheTrimmedKey)
{
    ASSERT_TRUE(save(QStringLiteral("  padded-key \n")));
    EXPECT_EQ(keyring.raw(QStringLiteral("demo")), QByteArrayLiteral("padded-key"));
}

TEST_F(APIKeyStoreTest, SavingBlankRemovesAndSucceedsWithoutAnItem)
{
    EXPECT_TRUE(save(QStringLiteral("  ")));
    ASSERT_TRUE(save(QStringLiteral("key")));
    EXPECT_TRUE(save(QString()));
    EXPECT_EQ(keyring.raw(QStringLiteral("demo")), std::nullopt);
    EXPECT_EQ(store().status(), Status::notSet);
}

TEST_F(APIKeyStoreTest, SaveFailsOnALockedKeyringAndStatusStaysUnsaved)
{
    keyring.secrets().failWith(QStringLiteral("The keyring is locked."));
    EXPECT_FALSE(save(QStringLiteral("key")));
    EXPECT_EQ(store().status(), Status::notSet);
}

TEST_F(APIKeyStoreTest, KeyWithALineBreakInsideIsRefusedBySave)
{
    EXPECT_FALSE(save(QStringLiteral("first\nsecond")));
}

TEST_F(APIKeyStoreTest, StatusFindsItemsSavedBeforeStartOnceTheIndexIsLoaded)
{
    keyring.putRaw(QStringLiteral("demo"), QByteArrayLiteral("earlier-key"));
    EXPECT_EQ(store().status(), Status::notSet);
    QCoro::waitFor(APIKeyring::shared().loadIndex());
    EXPECT_EQ(store().status(), Status::saved);
}

TEST_F(APIKeyStoreTest, ReadingAMissingItemDropsItFromTheIndex)
{
    ASSERT_TRUE(save(QStringLiteral("key")));
    const QString account = QStringLiteral("demo");
    QCoro::waitFor(keyring.secrets().deleteSecret(APIKeyStore::kService, account));
    EXPECT_EQ(resolve(), std::nullopt);
    EXPECT_EQ(store().status(), Status::notSet);
}

struct RefusalCase {
    const char* name;
    const char* value;
    bool bearer;
    bool refused;
};

const RefusalCase kRefusalCases[] = {
    {"PlainToken", "sk-abc_123", true, false},
    {"InnerBlankInToken", "sk-abc 123", true, true},
    {"InnerTabInToken", "sk-abc\t123", true, true},
    {"LineBreakInToken", "sk-abc\n123", true, true},
    {"CookieWithBlanks", "a=1; b=2", false, false},
    {"CookieWithLineBreak", "a=1;\r\nX-Evil: 1", false, true},
    {"NonAscii", "sk-\xc3\xa9", true, true},
};

class KeyRefusalTest : public ::quillmere::testing::TableTest<RefusalCase> {};

TABLE_TEST_P(KeyRefusalTest, RefusesWhatCannotBeSent)
{
    const RefusalCase& c = GetParam();
    const APIKeyStore::Resolved resolved{QString::fromUtf8(c.value),
                                         APIKeyStore::Resolved::Source::environment,
                                         QStringLiteral("DEMO_API_KEY")};
    const std::optional<QString> refusal =
        resolved.refusal(QStringLiteral("Your Demo API key"), c.bearer);
    EXPECT_EQ(refusal.has_value(), c.refused);
    if (refusal) {
        EXPECT_TRUE(refusal->startsWith(QStringLiteral("Your Demo API key from DEMO_API_KEY ")))
            << refusal->toStdString();
        EXPECT_FALSE(refusal->contains(QString::fromUtf8(c.value)));
    }
}

INSTANTIATE_TABLE(Cases, KeyRefusalTest, kRefusalCases,
                  [](const auto& testCase) { return std::string(testCase.param.name); });

TEST(APIKeyStoreTableTest, StoresCarryTheirAccountsVariablesAndFiles)
{
    TempHome home;
    const APIKeyStore fireworks = APIKeyStore::forTool(core::ToolID::Fireworks);
    EXPECT_EQ(fireworks.account, QStringLiteral("fireworks"));
    EXPECT_EQ(fireworks.environmentNames,
              QStringList({QStringLiteral("FIREWORKS_API_KEY"), QStringLiteral("FIREWORKS_KEY")}));
    EXPECT_EQ(fireworks.configPaths,
              QStringList({home.path() + QStringLiteral("/.config/dirirevev/fireworks.json"),
                           home.path() + QStringLiteral("/.fireworks/auth.ini")}));
    EXPECT_EQ(APIKeyStore::forTool(core::ToolID::CommandCode).configPaths,
              QStringList({home.path() + QStringLiteral("/.commandcode/auth.json")}));
    EXPECT_EQ(APIKeyStore::forTool(core::ToolID::AnthropicAPI).environmentNames,
              QStringList({QStringLiteral("ANTHROPIC_ADMIN_KEY"),
                           QStringLiteral("ANTHROPIC_ADMIN_API_KEY")}));
    EXPECT_TRUE(APIKeyStore::deepSeekPlatform().configPaths.isEmpty());
    EXPECT_EQ(APIKeyStore::typeSafeSession(QStringLiteral("6F1C2B9E-0000-4000-8000-00000000000A"))
                  .account,
              QStringLiteral("typesafe-session-6F1C2B9E-0000-4000-8000-00000000000A"));
}

TEST(APIKeyStoreTableTest, MultiLineAuthIniIsOneKeyThatIsRefusedNamingItsFile)
{
    TempHome home;
    ScopedKeyring keyring;
    ScopedVariable first("FIREWORKS_API_KEY", std::nullopt);
    ScopedVariable second("FIREWORKS_KEY", std::nullopt);
    home.write(QStringLiteral(".fireworks/auth.ini"), "[default]\napi_key = fw-123\n");
    const APIKeyStore store = APIKeyStore::forTool(core::ToolID::Fireworks);
    const std::optional<APIKeyStore::Resolved> found = QCoro::waitFor(store.resolved());
    ASSERT_TRUE(found);
    EXPECT_EQ(found->key, QStringLiteral("[default]\napi_key = fw-123"));
    EXPECT_EQ(found->refusal(QStringLiteral("Your Fireworks API key")),
              QStringLiteral("Your Fireworks API key from the file ~/.fireworks/auth.ini holds a "
                             "line break, a blank or another character that can't be sent. Enter "
                             "it alone, with nothing around it."));
}

} // namespace
} // namespace quillmere::providers::keys
