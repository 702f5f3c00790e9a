#include "providers/claude/credentials/KeychainService.h"

#include "base/Clock.h"
#include "base/Preferences.h"
#include "platform/LogCapture.h"
#include "providers/claude/credentials/ClaudeCodePaths.h"
#include "support/TableTest.h"
#include "support/TempHome.h"
#include "system/MemorySecretStore.h"

#include <QCoroTask>
#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>

#include <gtest/gtest.h>
#include <sys/stat.h>

namespace quillmere::providers::claude {
namespace {

using KeychainServiceKind = KeychainService::ClaudeWriteBackResult::Kind;

constexpr double kKeychainServiceNow = 1'750'000'000.0;

class KeychainServiceTest : public ::testing::Test {
protected:
    KeychainServiceTest()
        : m_clock(base::Instant::fromSecondsSince1970(kKeychainServiceNow))
        , m_secrets(m_clock)
        , m_preferences(m_home.file(QStringLiteral("preferences.json")))
        , m_service(m_secrets, m_preferences, m_home.path())
    {
        QDir().mkpath(folder());
    }

    QString folder() const { return m_home.file(QStringLiteral(".claude")); }
    QString credentialsPath() const
    {
        return m_home.file(QStringLiteral(".claude/.credentials.json"));
    }
    base::Instant now() const { return m_clock.now(); }

    // Claude Code's item for the default folder, holding `document`.
    void storeItem(const QByteArray& document)
    {
        QCoro::waitFor(m_secrets.writeSecret(ClaudeCodePaths::kSubscriptionServiceName,
                                             ClaudeCodePaths::loginName(), document));
    }
    QByteArray item()
    {
        return QCoro::waitFor(m_secrets.readSecret(ClaudeCodePaths::kSubscriptionServiceName,
                                                   ClaudeCodePaths::loginName()))
            .secret.value_or(QByteArray());
    }

    KeychainService::ClaudeWriteBackResult
    writeBack(const QString& access = "new-access", const QString& refresh = "new-refresh",
              const std::optional<QString>& spent = std::nullopt)
    {
        const std::optional<QString> account;
        return QCoro::waitFor(m_service.writeBackTokens(folder(), access, refresh, 3600,
                                                        1'760'000'000'000, account, now(), spent));
    }

    quillmere::testing::TempHome m_home;
    base::ManualClock m_clock;
    system::MemorySecretStore m_secrets;
    base::Preferences m_preferences;
    KeychainService m_service;
};

TEST_F(KeychainServiceTest, FileWriteBackKeepsOtherMembersAndSetsOwnerOnlyMode)
{
    m_home.write(
        ".claude/.credentials.json",
        R"({"mcp":{"x":1},"claudeAiOauth":{"accessToken":"old","refreshToken":"r0",)"
        R"("expiresAt":1700000000000,"scopes":["user:inference"],"subscriptionType":"max",)"
        R"("rateLimitTier":"t"}})");
    ASSERT_TRUE(QFile::setPermissions(credentialsPath(),
                                      QFile::ReadOwner | QFile::WriteOwner | QFile::ReadGroup));

    EXPECT_EQ(writeBack(),
              (KeychainService::ClaudeWriteBackResult{KeychainServiceKind::fileOnly, {}}));

    QFile file(credentialsPath());
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const QJsonObject root = QJsonDocument::fromJson(file.readAll()).object();
    const QJsonObject oauth = root.value("claudeAiOauth").toObject();
    EXPECT_EQ(root.value("mcp").toObject().value("x").toInt(), 1);
    EXPECT_EQ(oauth.value("accessToken").toString(), "new-access");
    EXPECT_EQ(oauth.value("refreshToken").toString(), "new-refresh");
    EXPECT_EQ(oauth.value("expiresAt").toDouble(), (kKeychainServiceNow + 3600) * 1000);
    EXPECT_EQ(oauth.value("refreshTokenExpiresAt").toDouble(), 1'760'000'000'000.0);
    EXPECT_EQ(oauth.value("rateLimitTier").toString(), "t");
    EXPECT_EQ(oauth.value("scopes").toArray().size(), 1);
    struct stat info {};
    ASSERT_EQ(::stat(QFile::encodeName(credentialsPath()).constData(), &info), 0);
    EXPECT_EQ(info.st_mode & 07777, 0600u);
}

TEST_F(KeychainServiceTest, LinkedCredentialsFileIsWrittenAtItsTarget)
{
    const QString target = m_home.write(
        "dotfiles/claude.json",
        R"({"claudeAiOauth":{"accessToken":"old","refreshToken":"r0","expiresAt":1}})");
    ASSERT_TRUE(QFile::link(target, credentialsPath()));

    EXPECT_EQ(writeBack(),
              (KeychainService::ClaudeWriteBackResult{KeychainServiceKind::fileOnly, {}}));
    EXPECT_TRUE(QFileInfo(credentialsPath()).isSymLink());
    const std::optional<ClaudeCredentials> read = m_service.readClaudeCodeCredentialsFile();
    ASSERT_TRUE(read);
    EXPECT_EQ(read->refreshToken, "new-refresh");
}

TEST_F(KeychainServiceTest, LinkToAFolderIsRefusedAndLeftAlone)
{
    QDir().mkpath(m_home.file("dotfiles"));
    ASSERT_TRUE(QFile::link(m_home.file("dotfiles"), credentialsPath()));

    EXPECT_EQ(writeBack().kind, KeychainServiceKind::unwritable);
    EXPECT_TRUE(QFileInfo(credentialsPath()).isSymLink());
    EXPECT_TRUE(QDir(m_home.file("dotfiles")).isEmpty());
}

TEST_F(KeychainServiceTest, KeyringItemIsUpdatedAndVerified)
{
    storeItem(
        R"({"claudeAiOauth":{"accessToken":"old","refreshToken":"r0","expiresAt":1},"keep":true})");

    EXPECT_EQ(writeBack(),
              (KeychainService::ClaudeWriteBackResult{KeychainServiceKind::written,
                                                      ClaudeCodePaths::kSubscriptionServiceName}));
    const QJsonObject root = QJsonDocument::fromJson(item()).object();
    EXPECT_TRUE(root.value("keep").toBool());
    EXPECT_EQ(root.value("claudeAiOauth").toObject().value("accessToken").toString(), "new-access");
}

struct StoreCase {
    const char* name;
    const char* item; // empty: no keyring item
    const char* file; // empty: no file
    KeychainServiceKind expected;
};

const StoreCase kStoreCases[] = {
    {"NothingStored", "", "", KeychainServiceKind::noExistingStore},
    {"FileWithoutOAuth", "", R"({"other":1})", KeychainServiceKind::noExistingStore},
    {"ItemSecondsExpiryIsFresher",
     R"({"claudeAiOauth":{"accessToken":"a","expiresAt":1800000000}})", "",
     KeychainServiceKind::skippedNotFresher},
    {"ItemNotJson", "not json", "", KeychainServiceKind::unwritable},
    {"FileNotJson", "", "garbage", KeychainServiceKind::unwritable},
};

class KeychainServiceStoreTest : public KeychainServiceTest,
                                 public ::quillmere::testing::TableRow<StoreCase> {};

TABLE_TEST_P(KeychainServiceStoreTest, ResultFollowsWhatTheStoresHold)
{
    if (*GetParam().item) {
        storeItem(GetParam().item);
    }
    if (*GetParam().file) {
        m_home.write(".claude/.credentials.json", GetParam().file);
    }
    EXPECT_EQ(writeBack().kind, GetParam().expected);
}

INSTANTIATE_TABLE(Stores, KeychainServiceStoreTest, kStoreCases,
                  [](const auto& testCase) { return std::string(testCase.param.name); });

// A renewal rotated the refresh token; Claude Code's file claims a later expiry than the new
// tokens. Only a file still holding the token just spent is overwritten regardless.
struct SpentTokenCase {
    const char* name;
    const char* fileRefresh;      // the refresh token Claude Code's file holds
    std::optional<QString> spent; // the token the renewal used up, when known
    bool keyringRuns;
    KeychainServiceKind expected;
    const char* expectedFileRefresh;
};

const SpentTokenCase kSpentTokenCases[] = {
    {"SpentTokenReplacedWithoutKeyring", "r0", QStringLiteral("r0"), false,
     KeychainServiceKind::partial, "new-refresh"},
    {"SpentTokenReplacedWithKeyring", "r0", QStringLiteral("r0"), true,
     KeychainServiceKind::fileOnly, "new-refresh"},
    {"ClaudeCodesOwnRenewalKept", "r-claude", QStringLiteral("r0"), false,
     KeychainServiceKind::readFailed, "r-claude"},
    {"UnknownSpentTokenKeepsTheFresherFile", "r0", std::nullopt, true,
     KeychainServiceKind::skippedNotFresher, "r0"},
};

class KeychainServiceSpentTokenTest : public KeychainServiceTest,
                                      public ::quillmere::testing::TableRow<SpentTokenCase> {};

TABLE_TEST_P(KeychainServiceSpentTokenTest, ReplacesTheFileOnlyWhenItHoldsTheSpentToken)
{
    const SpentTokenCase& c = GetParam();
    // Later than the renewed tokens' expiry, kKeychainServiceNow + 3600 s.
    m_home.write(".claude/.credentials.json",
                 QByteArray(R"({"claudeAiOauth":{"accessToken":"old","refreshToken":")") +
                     c.fileRefresh + R"(","expiresAt":1800000000000}})");
    if (!c.keyringRuns) {
        m_secrets.failWith(QStringLiteral("No keyring is running."));
    }
    const KeychainService::ClaudeWriteBackResult result =
        writeBack("new-access", "new-refresh", c.spent);
    EXPECT_EQ(result.kind, c.expected);
    if (c.expected == KeychainServiceKind::partial) {
        EXPECT_EQ(result.service, ".credentials.json");
    }
    QFile file(credentialsPath());
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const QJsonObject oauth =
        QJsonDocument::fromJson(file.readAll()).object().value("claudeAiOauth").toObject();
    EXPECT_EQ(oauth.value("refreshToken").toString(), c.expectedFileRefresh);
}

INSTANTIATE_TABLE(Cases, KeychainServiceSpentTokenTest, kSpentTokenCases,
                  [](const auto& testCase) { return std::string(testCase.param.name); });

TEST_F(KeychainServiceTest, EmptyRefreshTokenIsRefused)
{
    m_home.write(".claude/.credentials.json",
                 R"({"claudeAiOauth":{"accessToken":"old","expiresAt":1}})");
    EXPECT_EQ(writeBack("new-access", "").kind, KeychainServiceKind::verifyFailed);
}

TEST_F(KeychainServiceTest, KillSwitchSkipsAndKeepsTheTokenOwed)
{
    m_preferences.setDictionary("QM.claudeWriteBack.disabledAtByAccount",
                                QJsonObject{{folder(), kKeychainServiceNow - 100}});
    const KeychainService::ClaudeWriteBackResult result = writeBack();
    EXPECT_EQ(result.kind, KeychainServiceKind::skippedDisabled);
    m_service.recordWriteBackResult(result, "new-refresh", now());
    EXPECT_TRUE(m_service.isWriteBackOwed("new-refresh"));
    EXPECT_EQ(m_service.writeBackStatusLine(folder(), now()),
              "Claude Code write-back: last skippedDisabled 0m ago; OWED to Claude Code for 0m; "
              "kill switch ON for 5h 58m more");

    m_clock.advance(KeychainService::kKillSwitchSeconds);
    EXPECT_NE(writeBack().kind, KeychainServiceKind::skippedDisabled);
}

TEST_F(KeychainServiceTest, SettlingAnotherTokenLeavesTheOwedMarks)
{
    m_service.markWriteBackOwed("owed-token", now());
    m_service.recordWriteBackResult({KeychainServiceKind::written, "s"}, "other-token", now());
    EXPECT_TRUE(m_service.isWriteBackOwed("owed-token"));
    m_service.recordWriteBackResult({KeychainServiceKind::fileOnly, {}}, "owed-token", now());
    EXPECT_FALSE(m_service.isWriteBackOwed("owed-token"));
    EXPECT_FALSE(m_service.owedSince());
}

TEST_F(KeychainServiceTest, StatusLineWithNothingRecorded)
{
    EXPECT_EQ(m_service.writeBackStatusLine(folder(), now()),
              "Claude Code write-back: none since install or update");
}

TEST_F(KeychainServiceTest, AppCredentialsLiveInTheKeyringAndDeleteClearsOwedMarks)
{
    const ClaudeCredentials credentials{ClaudeUserType::subscription, "a", "r", {}, "pro", {}, 5};
    EXPECT_TRUE(QCoro::waitFor(m_service.saveCredentials(credentials)).status);
    EXPECT_EQ(QCoro::waitFor(m_service.loadAppCredentials()), credentials);
    EXPECT_FALSE(QFileInfo::exists(m_home.file(".local/share/quillmere/credentials.json")));

    m_service.setCachedCredentials(credentials);
    m_service.markWriteBackOwed("r", now());
    m_service.recordWriteBackResult({KeychainServiceKind::readFailed, {}}, "r", now());
    QCoro::waitFor(m_service.deleteAppCredentials());
    EXPECT_FALSE(QCoro::waitFor(m_service.loadAppCredentials()));
    EXPECT_FALSE(m_service.cachedCredentials());
    EXPECT_FALSE(m_service.owedSince());
    EXPECT_EQ(m_preferences.string("QM.claudeWriteBack.lastResult"), "readFailed");
}

TEST_F(KeychainServiceTest, FailedSaveIsReportedOnTheConsoleUnderTheKey)
{
    const platform::LogCapture console("quillmere.console");
    m_secrets.failWith(QStringLiteral("The keyring is locked."));
    const ClaudeCredentials credentials{ClaudeUserType::subscription, "a", "r", {}, "pro", {}, 5};
    EXPECT_FALSE(QCoro::waitFor(m_service.saveCredentials(credentials)).status);
    EXPECT_EQ(console.messages(),
              QStringList{QStringLiteral("\U0001F511 [KeychainService] Warning: Could not save "
                                         "credentials to the keyring: The keyring is locked.")});
    EXPECT_FALSE(m_service.storedAppCredentials());
}

TEST_F(KeychainServiceTest, FreshestKeyringCandidateWins)
{
    const QString second = ClaudeCodePaths::candidateServiceNames(folder(), m_home.path()).first();
    storeItem(
        R"({"claudeAiOauth":{"accessToken":"ms","refreshToken":"r","expiresAt":1700000000000,"scopes":[],"subscriptionType":"pro"}})");
    QCoro::waitFor(m_secrets.writeSecret(
        second, ClaudeCodePaths::loginName(),
        R"({"claudeAiOauth":{"accessToken":"s","refreshToken":"r","expiresAt":1700000100,"scopes":[],"subscriptionType":"pro"}})"));
    const std::optional<ClaudeOAuthCredentials> best =
        QCoro::waitFor(m_service.readClaudeCodeKeychainCredentials());
    ASSERT_TRUE(best);
    EXPECT_EQ(best->accessToken, "s");
}

struct CandidateCase {
    const char* name;
    qint64 firstMs;  // the "Claude Code-credentials" item
    qint64 secondMs; // the folder's hashed item
    const char* best;
};

// Two items half a second apart within one whole second: the milliseconds decide.
const CandidateCase kCandidateCases[] = {
    {"LaterByHalfASecondWins", 1'700'000'000'200, 1'700'000'000'700, "second"},
    {"EarlierByHalfASecondLoses", 1'700'000'000'700, 1'700'000'000'200, "first"},
    {"ATieKeepsTheFirst", 1'700'000'000'500, 1'700'000'000'500, "first"},
};

class KeychainCandidateTest : public KeychainServiceTest,
                              public ::quillmere::testing::TableRow<CandidateCase> {};

TABLE_TEST_P(KeychainCandidateTest, TheFreshestItemWinsByItsMilliseconds)
{
    const CandidateCase& c = GetParam();
    const auto document = [](const char* access, qint64 expiresAt) {
        return QStringLiteral(R"({"claudeAiOauth":{"accessToken":"%1","refreshToken":"r",)"
                              R"("expiresAt":%2,"scopes":[],"subscriptionType":"pro"}})")
            .arg(QString::fromLatin1(access))
            .arg(expiresAt)
            .toUtf8();
    };
    storeItem(document("first", c.firstMs));
    const QString second = ClaudeCodePaths::candidateServiceNames(folder(), m_home.path()).first();
    QCoro::waitFor(m_secrets.writeSecret(second, ClaudeCodePaths::loginName(),
                                         document("second", c.secondMs)));
    const std::optional<ClaudeOAuthCredentials> best =
        QCoro::waitFor(m_service.readClaudeCodeKeychainCredentials());
    ASSERT_TRUE(best);
    EXPECT_EQ(best->accessToken, QString::fromLatin1(c.best));
}

INSTANTIATE_TABLE(Cases, KeychainCandidateTest, kCandidateCases,
                  [](const auto& testCase) { return std::string(testCase.param.name); });

TEST_F(KeychainServiceTest, DiscoveryListsOnlyFoldersHashedItemsSorted)
{
    const QByteArray document = R"({"claudeAiOauth":{"accessToken":"t"}})";
    for (const char* service : {"Claude Code-credentials-ffff0000", "Claude Code-credentials",
                                "Claude Code", "Claude Code-credentials-0badc0de"}) {
        QCoro::waitFor(m_secrets.writeSecret(QString::fromLatin1(service),
                                             ClaudeCodePaths::loginName(), document));
    }
    // The default folder's unsuffixed item and the console item are no folder's hashed item.
    EXPECT_EQ(QCoro::waitFor(m_service.discoveredCredentialServices()),
              (QStringList{QStringLiteral("Claude Code-credentials-0badc0de"),
                           QStringLiteral("Claude Code-credentials-ffff0000")}));
}

struct DurationCase {
    double seconds;
    const char* text;
};

class ShortDurationTest : public ::testing::TestWithParam<DurationCase> {};

TEST_P(ShortDurationTest, FormatsMinutesAndHours)
{
    EXPECT_EQ(KeychainService::shortDuration(GetParam().seconds), GetParam().text);
}

INSTANTIATE_TEST_SUITE_P(Cases, ShortDurationTest,
                         ::testing::Values(DurationCase{-5, "0m"}, DurationCase{59, "0m"},
                                           DurationCase{3725, "1h 2m"},
                                           DurationCase{7200, "2h 0m"}));

TEST(ClaudeCodePathsTest, ServiceNamesOfFolders)
{
    const QString home = "/home/ada";
    EXPECT_EQ(ClaudeCodePaths::primaryServiceName("/home/ada/.claude", home),
              "Claude Code-credentials");
    const QString work = "/home/ada/.claude-work";
    EXPECT_EQ(ClaudeCodePaths::primaryServiceName(work, home),
              "Claude Code-credentials-" + ClaudeCodePaths::shortHash(work));
    const QStringList names = ClaudeCodePaths::candidateServiceNames(work, home);
    const QStringList expected{ClaudeCodePaths::shortHash(work),
                               ClaudeCodePaths::shortHash(work + "/"),
                               ClaudeCodePaths::shortHash("~/.claude-work"),
                               ClaudeCodePaths::shortHash("~/.claude-work/")};
    ASSERT_EQ(names.size(), 4);
    for (int i = 0; i < 4; ++i) {
        EXPECT_EQ(names[i], "Claude Code-credentials-" + expected[i]);
    }
    EXPECT_EQ(ClaudeCodePaths::candidateServiceNames("/srv/claude", home).size(), 2);
    // Decomposed and composed accents name the same item.
    EXPECT_EQ(ClaudeCodePaths::shortHash(QString::fromUtf8("/home/e\xcc\x81")),
              ClaudeCodePaths::shortHash(QString::fromUtf8("/home/\xc3\xa9")));
}

} // namespace
} // namespace quillmere::providers::claude
