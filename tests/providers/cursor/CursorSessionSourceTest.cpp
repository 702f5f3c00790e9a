#include "providers/cursor/CursorSessionSource.h"

#include "base/Clock.h"
#include "providers/cursor/CursorOwnSession.h"
#include "providers/cursor/CursorTestTokens.h"
#include "providers/keys/APIKeyring.h"
#include "support/PrivateSecretService.h"
#include "support/TableTest.h"
#include "support/TempHome.h"
#include "support/WriterDatabase.h"
#include "system/KeyringSecretStore.h"
#include "system/MemorySecretStore.h"

#include <QCoroTask>
#include <QDir>
#include <QFileInfo>

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <memory>

namespace quillmere::providers::cursor {
namespace {

using quillmere::testing::cursorToken;
using quillmere::testing::cursorTokenFor;
using Lookup = CursorSessionSource::Lookup;

struct CursorSubjectCase {
    const char* name;
    QString token;
    std::optional<QString> expected;
};

const CursorSubjectCase kCursorSubjectCases[] = {
    {"ProviderAndUser", cursorTokenFor(QStringLiteral("auth0|user_01ABC")),
     QStringLiteral("user_01ABC")},
    {"UserAlone", cursorTokenFor(QStringLiteral("user_01ABC")), QStringLiteral("user_01ABC")},
    {"SeveralBars", cursorTokenFor(QStringLiteral("a|b|user_9")), QStringLiteral("user_9")},
    {"EndsWithBar", cursorTokenFor(QStringLiteral("auth0|")), QString()},
    // "user>~>?~" encodes with "-" and "_" in the URL-safe alphabet.
    {"UrlSafeAlphabet", cursorToken(R"({"sub":"x|user>~>?~"})"), QStringLiteral("user>~>?~")},
    // The same payload in the standard alphabet ("+" and "/") and padded.
    {"StandardAlphabet",
     QStringLiteral("h.") + QString::fromLatin1(QByteArray(R"({"sub":"x|user>~>?~"})").toBase64()) +
         QStringLiteral(".s"),
     QStringLiteral("user>~>?~")},
    // A pasted token broken by a stray character and a line break: both are skipped.
    {"StrayCharacters",
     QStringLiteral("h.*") +
         QString::fromLatin1(QByteArray(R"({"sub":"auth0|user_7"})").toBase64()).insert(8, u'\n') +
         QStringLiteral(".s"),
     QStringLiteral("user_7")},
    {"OnePiece", QStringLiteral("justonepiece"), std::nullopt},
    {"NotBase64", QStringLiteral("a.!!!!.c"), std::nullopt},
    {"NotAnObject", cursorToken("[1,2]"), std::nullopt},
    {"SubjectNotText", cursorToken(R"({"sub":42})"), std::nullopt},
    {"NoSubject", cursorToken(R"({"exp":1})"), std::nullopt},
};

class CursorSubjectTest : public ::quillmere::testing::TableTest<CursorSubjectCase> {};

TABLE_TEST_P(CursorSubjectTest, ReadsTheUserId)
{
    const CursorSubjectCase& c = GetParam();
    EXPECT_EQ(CursorSessionSource::tokenSubject(c.token), c.expected);
}

INSTANTIATE_TABLE(Cases, CursorSubjectTest, kCursorSubjectCases,
                  [](const auto& testCase) { return std::string(testCase.param.name); });

TEST(CursorCookieValueTest, JoinsUserAndToken)
{
    EXPECT_EQ(CursorSessionSource::cookieValue(QStringLiteral("u1"), QStringLiteral("t.k.n")),
              QStringLiteral("u1%3A%3At.k.n"));
    EXPECT_EQ(CursorSessionSource::cookieValue(QString(), QStringLiteral("t")), std::nullopt);
    EXPECT_EQ(CursorSessionSource::cookieValue(std::nullopt, QStringLiteral("t")), std::nullopt);
}

struct CursorPasteCase {
    const char* name;
    QString pasted;
    std::optional<QString> expected;
};

const QString kPastedToken = cursorTokenFor(QStringLiteral("auth0|user_7"));

const CursorPasteCase kCursorPasteCases[] = {
    {"HeaderLine", QStringLiteral("Cookie: a=1; WorkosCursorSessionToken=user_7%3A%3Atok; b=2"),
     QStringLiteral("user_7%3A%3Atok")},
    {"HeaderAnyCase", QStringLiteral("COOKIE:WorkosCursorSessionToken=u%3A%3At"),
     QStringLiteral("u%3A%3At")},
    {"QuotedValue", QStringLiteral("  \"user_7%3A%3Atok\" "), QStringLiteral("user_7%3A%3Atok")},
    {"LowerCaseEncoding", QStringLiteral("user_7%3a%3atok"), QStringLiteral("user_7%3a%3atok")},
    {"DoubleColon", QStringLiteral("user_7::tok::x"), QStringLiteral("user_7%3A%3Atok::x")},
    {"BareToken", kPastedToken, QStringLiteral("user_7%3A%3A") + kPastedToken},
    {"Empty", QString(), std::nullopt},
    {"WhiteSpace", QStringLiteral(" \n\t "), std::nullopt},
    {"OnlyQuotes", QStringLiteral("\"''\""), std::nullopt},
    {"SomethingElse", QStringLiteral("hello world"), std::nullopt},
};

class CursorPasteTest : public ::quillmere::testing::TableTest<CursorPasteCase> {};

TABLE_TEST_P(CursorPasteTest, NormalisesThePaste)
{
    const CursorPasteCase& c = GetParam();
    EXPECT_EQ(CursorSessionSource::parsePastedCookie(c.pasted), c.expected);
}

INSTANTIATE_TABLE(Cases, CursorPasteTest, kCursorPasteCases,
                  [](const auto& testCase) { return std::string(testCase.param.name); });

// A keyring that counts the secrets it hands out, each read waiting `readWait` seconds of the
// clock first.
class CountingCursorSecrets final : public system::SecretStore {
public:
    explicit CountingCursorSecrets(base::Clock& clock)
        : m_clock(clock)
        , m_store(clock)
    {
    }

    QCoro::Task<system::SecretRead> readSecret(QString service, QString account) override
    {
        ++reads;
        if (readWait > 0) {
            co_await m_clock.sleep(readWait);
        }
        co_return co_await m_store.readSecret(service, account);
    }
    QCoro::Task<system::TaskStatus> writeSecret(QString service, QString account,
                                                QByteArray secret) override
    {
        co_return co_await m_store.writeSecret(service, account, secret);
    }
    QCoro::Task<system::TaskStatus> deleteSecret(QString service, QString account) override
    {
        co_return co_await m_store.deleteSecret(service, account);
    }
    QCoro::Task<system::SecretAccounts> accounts(QString service) override
    {
        co_return co_await m_store.accounts(service);
    }
    QCoro::Task<system::SecretDates> itemDates(QString service, QString account) override
    {
        co_return co_await m_store.itemDates(service, account);
    }
    QCoro::Task<system::SecretRead> readForeignSecret(system::SecretAttributes attributes) override
    {
        ++reads;
        if (readWait > 0) {
            co_await m_clock.sleep(readWait);
        }
        co_return co_await m_store.readForeignSecret(attributes);
    }
    QCoro::Task<system::SecretDates> foreignItemDates(system::SecretAttributes attributes) override
    {
        co_return co_await m_store.foreignItemDates(attributes);
    }

    // Stores the Cursor command line's item as that program does: created once, modified now.
    void putCliItem(const QByteArray& token)
    {
        const base::Instant now = m_clock.now();
        m_cliCreated = m_cliCreated.value_or(now);
        m_store.plantForeignItem(cliItem(), token, system::SecretItemDates{*m_cliCreated, now});
    }
    static system::SecretAttributes cliItem()
    {
        return system::genericPasswordAttributes(QStringLiteral("cursor-access-token"),
                                                 QStringLiteral("cursor-user"));
    }

    int reads = 0;
    double readWait = 0;

private:
    base::Clock& m_clock;
    system::MemorySecretStore m_store;
    std::optional<base::Instant> m_cliCreated;
};

class CursorSessionSourceTest : public ::testing::Test {
protected:
    CursorSessionSourceTest()
        : secrets(clock)
        , source(home.path(), home.file(QStringLiteral(".config")), &secrets)
    {
        CursorSessionSource::forgetLastLookup();
    }

    // Cursor's state database with both tables; `rows` go into `table` as (key, value).
    void writeState(const char* table, const std::vector<std::pair<QString, QByteArray>>& rows,
                    bool asBlob = false)
    {
        const QString path = source.stateDatabasePath();
        QDir().mkpath(QFileInfo(path).absolutePath());
        sqlite3* database = nullptr;
        ASSERT_EQ(sqlite3_open(path.toUtf8().constData(), &database), SQLITE_OK);
        sqlite3_exec(database,
                     "CREATE TABLE IF NOT EXISTS ItemTable (key TEXT UNIQUE ON CONFLICT REPLACE, "
                     "value BLOB);"
                     "CREATE TABLE IF NOT EXISTS cursorDiskKV (key TEXT UNIQUE ON CONFLICT "
                     "REPLACE, value BLOB);",
                     nullptr, nullptr, nullptr);
        const QByteArray insert = "INSERT INTO " + QByteArray(table) + " VALUES (?, ?)";
        for (const auto& [key, value] : rows) {
            sqlite3_stmt* statement = nullptr;
            sqlite3_prepare_v2(database, insert.constData(), -1, &statement, nullptr);
            const QByteArray keyBytes = key.toUtf8();
            sqlite3_bind_text(statement, 1, keyBytes.constData(), -1, SQLITE_TRANSIENT);
            if (asBlob) {
                sqlite3_bind_blob(statement, 2, value.constData(), int(value.size()),
                                  SQLITE_TRANSIENT);
            } else {
                sqlite3_bind_text(statement, 2, value.constData(), int(value.size()),
                                  SQLITE_TRANSIENT);
            }
            ASSERT_EQ(sqlite3_step(statement), SQLITE_DONE);
            sqlite3_finalize(statement);
        }
        sqlite3_close(database);
    }

    void writeAuthFile(const QByteArray& json)
    {
        home.write(QStringLiteral(".cursor/auth.json"), json);
    }

    void putKeyring(const QString& token) { secrets.putCliItem(token.toUtf8()); }

    Lookup resolve() { return QCoro::waitFor(source.resolve()); }

    static Lookup found(const QString& token, CursorSessionSource::Source from)
    {
        return Lookup{Lookup::Kind::found, token, from};
    }

    const quillmere::testing::TempHome home;
    base::ManualClock clock{base::Instant::fromSecondsSince1970(1'800'000'000)};
    CountingCursorSecrets secrets;
    CursorSessionSource source;
    const QString appToken = cursorTokenFor(QStringLiteral("auth0|user_app"));
    const QString cliToken = cursorTokenFor(QStringLiteral("auth0|user_cli"));
};

TEST_F(CursorSessionSourceTest, NothingAnywhereIsNotFound)
{
    EXPECT_EQ(CursorSessionSource::statusLine(),
              QStringLiteral("Cursor sign-in: not looked up on this launch"));
    EXPECT_EQ(resolve(), Lookup{});
    EXPECT_EQ(CursorSessionSource::statusLine(), QStringLiteral("Cursor sign-in: none found"));
}

TEST_F(CursorSessionSourceTest, AppTokenWinsOverTheCommandLine)
{
    writeState("ItemTable", {{QStringLiteral("cursorAuth/accessToken"), appToken.toUtf8()}});
    writeAuthFile(R"({"accessToken":")" + cliToken.toUtf8() + R"("})");
    EXPECT_EQ(resolve(), found(appToken, CursorSessionSource::Source::app));
    EXPECT_EQ(CursorSessionSource::statusLine(), QStringLiteral("Cursor sign-in: from Cursor app"));
}

TEST_F(CursorSessionSourceTest, QuotedValueInTheDiskTableIsUnwrapped)
{
    writeState("cursorDiskKV",
               {{QStringLiteral("cursorAuth/accessToken"), '"' + appToken.toUtf8() + '"'}});
    writeState("ItemTable", {{QStringLiteral("cursorAuth/accessToken"), QByteArray("other")}});
    EXPECT_EQ(resolve(), found(appToken, CursorSessionSource::Source::app));
}

TEST_F(CursorSessionSourceTest, TokenStoredAsBlobIsRead)
{
    writeState("ItemTable", {{QStringLiteral("cursorAuth/accessToken"), appToken.toUtf8()}}, true);
    EXPECT_EQ(resolve(), found(appToken, CursorSessionSource::Source::app));
}

TEST_F(CursorSessionSourceTest, KeyWithWildcardsMatchesOnlyItself)
{
    // A key lookup, not a pattern: "cursorAuth%accessToken" must not stand in for the real key.
    writeState("ItemTable", {{QStringLiteral("cursorAuth%accessToken"), appToken.toUtf8()},
                             {QStringLiteral("cursorAuth_accessToken"), appToken.toUtf8()}});
    EXPECT_EQ(resolve(), Lookup{});
}

TEST_F(CursorSessionSourceTest, EncryptedAppValueWithoutOtherTokenIsEncrypted)
{
    writeState("ItemTable", {{QStringLiteral("cursorAuth/accessToken"),
                              QByteArray("cursor-safe-storage:v10abc")}});
    EXPECT_EQ(resolve().kind, Lookup::Kind::encrypted);
    EXPECT_EQ(CursorSessionSource::statusLine(),
              QStringLiteral("Cursor sign-in: Cursor app's sign-in is encrypted (Cursor 3.27+), "
                             "waiting for Sign in to Cursor"));
}

TEST_F(CursorSessionSourceTest, EncryptedAppValueLetsTheAuthFileThrough)
{
    writeState("ItemTable", {{QStringLiteral("cursorAuth/accessToken"),
                              QByteArray("cursor-safe-storage:v10abc")}});
    writeAuthFile(R"({"accessToken":")" + cliToken.toUtf8() + R"("})");
    EXPECT_EQ(resolve(), found(cliToken, CursorSessionSource::Source::cli));
    EXPECT_EQ(secrets.reads, 0);
}

TEST_F(CursorSessionSourceTest, AppValueWithoutSubjectIsNotFoundNotEncrypted)
{
    writeState("ItemTable", {{QStringLiteral("cursorAuth/accessToken"), QByteArray("a.b.c")}});
    writeAuthFile("not json");
    EXPECT_EQ(resolve(), Lookup{});
}

TEST_F(CursorSessionSourceTest, KeyringItemIsReadOnlyWhenItsDatesChange)
{
    putKeyring(QStringLiteral("  ") + cliToken + QStringLiteral(" "));
    EXPECT_EQ(resolve(), found(cliToken, CursorSessionSource::Source::cli));
    EXPECT_EQ(resolve(), found(cliToken, CursorSessionSource::Source::cli));
    EXPECT_EQ(secrets.reads, 1);
    clock.advance(60);
    const QString renewed = cursorTokenFor(QStringLiteral("auth0|user_cli2"));
    putKeyring(renewed);
    EXPECT_EQ(resolve(), found(renewed, CursorSessionSource::Source::cli));
    EXPECT_EQ(secrets.reads, 2);
}

TEST_F(CursorSessionSourceTest, AnUnchangedKeyringItemGivesItsTokenToEveryLookup)
{
    putKeyring(cliToken);
    for (int lookup = 1; lookup <= 3; ++lookup) {
        EXPECT_EQ(resolve(), found(cliToken, CursorSessionSource::Source::cli))
            << "lookup " << lookup;
    }
    EXPECT_EQ(secrets.reads, 1);
}

// Points the application's keyring at `secrets` for one test.
struct SharedCursorKeyring {
    explicit SharedCursorKeyring(system::SecretStore& secrets)
    {
        keys::APIKeyring::replaceForTests(&secrets);
    }
    ~SharedCursorKeyring() { keys::APIKeyring::replaceForTests(nullptr); }
};

// The account that handed its keyring to the source went while the lookup waited: the lookup,
// which keeps only the source alive, finds no keyring item instead of calling the freed keyring
// (ASan).
TEST(CursorSessionSourceLifetimeTest, AKeyringGoneWhileTheLookupWaitsFindsNoItem)
{
    const quillmere::testing::TempHome home;
    base::ManualClock clock{base::Instant::fromSecondsSince1970(1'800'000'000)};
    // Our own sign-in is read first, from the application's keyring, which holds the lookup there.
    CountingCursorSecrets application(clock);
    application.readWait = 1;
    const SharedCursorKeyring shared(application);
    auto keyring = std::make_unique<system::MemorySecretStore>(clock);
    const QString token = cursorTokenFor(QStringLiteral("auth0|user_cli"));
    keyring->plantForeignItem(CountingCursorSecrets::cliItem(), token.toUtf8(),
                              system::SecretItemDates{clock.now(), clock.now()});
    CursorSessionSource source(
        home.path(), home.file(QStringLiteral(".config")), keyring.get(),
        std::make_shared<CursorOwnSession>(QStringLiteral("cursor-session")));
    QCoro::Task<Lookup> lookup = source.resolve(clock.now());
    keyring.reset();
    clock.advance(1);
    EXPECT_EQ(QCoro::waitFor(lookup), Lookup{});
}

TEST_F(CursorSessionSourceTest, KeyringItemWithoutSubjectIsRememberedAsNoToken)
{
    putKeyring(QStringLiteral("not-a-token"));
    EXPECT_EQ(resolve(), Lookup{});
    EXPECT_EQ(resolve(), Lookup{});
    EXPECT_EQ(secrets.reads, 1);
}

TEST_F(CursorSessionSourceTest, LockedDatabaseIsUnreadableNotSignedOut)
{
    writeState("ItemTable", {{QStringLiteral("cursorAuth/accessToken"), appToken.toUtf8()}});
    sqlite3* writer = nullptr;
    ASSERT_EQ(sqlite3_open(source.stateDatabasePath().toUtf8().constData(), &writer), SQLITE_OK);
    ASSERT_EQ(sqlite3_exec(writer, "BEGIN EXCLUSIVE", nullptr, nullptr, nullptr), SQLITE_OK);
    EXPECT_EQ(resolve().kind, Lookup::Kind::unreadable);
    EXPECT_EQ(CursorSessionSource::statusLine(),
              QStringLiteral("Cursor sign-in: Cursor app's database could not be read"));
    sqlite3_exec(writer, "COMMIT", nullptr, nullptr, nullptr);
    sqlite3_close(writer);
    EXPECT_EQ(resolve(), found(appToken, CursorSessionSource::Source::app));
}

TEST_F(CursorSessionSourceTest, LockedDatabaseStillLetsTheCommandLineThrough)
{
    writeState("ItemTable", {});
    writeAuthFile(R"({"accessToken":")" + cliToken.toUtf8() + R"("})");
    sqlite3* writer = nullptr;
    ASSERT_EQ(sqlite3_open(source.stateDatabasePath().toUtf8().constData(), &writer), SQLITE_OK);
    ASSERT_EQ(sqlite3_exec(writer, "BEGIN EXCLUSIVE", nullptr, nullptr, nullptr), SQLITE_OK);
    EXPECT_EQ(resolve(), found(cliToken, CursorSessionSource::Source::cli));
    sqlite3_close(writer);
}

TEST_F(CursorSessionSourceTest, DamagedDatabaseIsUnreadable)
{
    home.write(QStringLiteral(".config/Cursor/User/globalStorage/state.vscdb"),
               QByteArray(4096, 'x'));
    EXPECT_EQ(resolve().kind, Lookup::Kind::unreadable);
}

// Cursor's state database as Cursor has it open, its sign-in only in the log.
constexpr const char* kLiveSignInState =
    "CREATE TABLE ItemTable (key TEXT UNIQUE ON CONFLICT REPLACE, value BLOB); CREATE TABLE "
    "cursorDiskKV (key TEXT UNIQUE ON CONFLICT REPLACE, value BLOB); INSERT INTO ItemTable VALUES "
    "('cursorAuth/cachedEmail', 'dev@example.com')";

TEST_F(CursorSessionSourceTest, StateDatabaseCursorHasOpenIsReadWithoutChangingAFile)
{
    quillmere::testing::WriterDatabase state(source.stateDatabasePath(), kLiveSignInState);
    const auto files = state.folderDigests();
    const CursorSessionSource::StateValues read = CursorSessionSource::readStateValues(
        source.stateDatabasePath(), {QStringLiteral("cursorAuth/cachedEmail")});
    EXPECT_FALSE(read.unreadable);
    EXPECT_EQ(read.values.value(QStringLiteral("cursorAuth/cachedEmail")),
              QStringLiteral("dev@example.com"));
    EXPECT_EQ(state.folderDigests(), files);
}

TEST_F(CursorSessionSourceTest, EmptyStateDatabaseIsUnreadableAndKeepsItsLog)
{
    quillmere::testing::WriterDatabase state(source.stateDatabasePath(), kLiveSignInState);
    state.crashWithEmptyMainFile();
    const auto files = state.folderDigests();
    const CursorSessionSource::StateValues read = CursorSessionSource::readStateValues(
        source.stateDatabasePath(), {QStringLiteral("cursorAuth/cachedEmail")});
    EXPECT_TRUE(read.unreadable);
    EXPECT_TRUE(read.values.isEmpty());
    EXPECT_EQ(state.folderDigests(), files);
}

TEST_F(CursorSessionSourceTest, MissingTablesAreNoFailure)
{
    const QString path = source.stateDatabasePath();
    QDir().mkpath(QFileInfo(path).absolutePath());
    sqlite3* database = nullptr;
    ASSERT_EQ(sqlite3_open(path.toUtf8().constData(), &database), SQLITE_OK);
    sqlite3_exec(database, "CREATE TABLE other (a)", nullptr, nullptr, nullptr);
    sqlite3_close(database);
    EXPECT_EQ(resolve(), Lookup{});
}

TEST_F(CursorSessionSourceTest, CachedEmailNeedsAValue)
{
    EXPECT_EQ(source.cachedEmail(), std::nullopt);
    writeState("ItemTable", {{QStringLiteral("cursorAuth/cachedEmail"), QByteArray("")}});
    EXPECT_EQ(source.cachedEmail(), std::nullopt);
    writeState("ItemTable", {{QStringLiteral("cursorAuth/cachedEmail"), QByteArray("a@b.c")}});
    EXPECT_EQ(source.cachedEmail(), QStringLiteral("a@b.c"));
}

// The Cursor command line's item as that program stores it in a real keyring, read through our
// keyring store.
TEST(CursorSessionSourceKeyringTest, FindsTheCommandLinesItemInARealKeyring)
{
    const QString missing = quillmere::testing::PrivateSecretService::missingPrograms();
    if (!missing.isEmpty()) {
        GTEST_SKIP() << qPrintable(missing);
    }
    quillmere::testing::PrivateSecretService keyring;
    ASSERT_TRUE(keyring.start()) << "gnome-keyring-daemon did not come up on a private bus";
    const QString token = cursorTokenFor(QStringLiteral("auth0|user_cli"));
    ASSERT_TRUE(keyring.store(CountingCursorSecrets::cliItem(), token.toUtf8() + "\n"));
    const quillmere::testing::TempHome home;
    base::ManualClock clock{base::Instant::fromSecondsSince1970(1'800'000'000)};
    system::MemorySecretStore application(clock); // our own sign-in: none
    const SharedCursorKeyring shared(application);
    system::KeyringSecretStore secrets(clock, home.file(QStringLiteral("keyring-index.json")),
                                       keyring.connect(QStringLiteral("cursor-cli")));
    CursorSessionSource source(
        home.path(), home.file(QStringLiteral(".config")), &secrets,
        std::make_shared<CursorOwnSession>(QStringLiteral("cursor-session")));

    EXPECT_EQ(QCoro::waitFor(source.resolve(clock.now())),
              (Lookup{Lookup::Kind::found, token, CursorSessionSource::Source::cli}));
}

} // namespace
} // namespace quillmere::providers::cursor
