#include "sync/DirectFetchExporter.h"

#include "base/Clock.h"
#include "base/Preferences.h"
#include "platform/LogCapture.h"
#include "providers/claude/credentials/KeychainService.h"
#include "providers/codex/CodexKeychainService.h"
#include "support/TableTest.h"
#include "support/TempHome.h"
#include "sync/ScriptedSecretStore.h"
#include "system/CloudKeyValueStore.h"

#include <QCoreApplication>
#include <QCoroTask>
#include <QDir>

#include <gtest/gtest.h>

namespace quillmere::sync {
namespace {

using providers::claude::ClaudeCredentials;
using providers::codex::CodexWebCredentials;

const base::Instant kDirectFetchNow = base::Instant::fromSecondsSince1970(1'800'000'000);
const QString kDirectFetchService = QStringLiteral("com.quillmere.directfetch");
const char* const kDirectFetchCategory = "quillmere.sync.DirectFetch";

DirectToken directFetchToken(const QString& accessToken, base::Instant updatedAt = kDirectFetchNow)
{
    DirectToken token;
    token.accessToken = accessToken;
    token.updatedAt = updatedAt;
    return token;
}

ClaudeCredentials directFetchClaudeCredentials(const QString& accessToken,
                                               std::optional<qint64> expiresAt = std::nullopt)
{
    ClaudeCredentials credentials;
    credentials.accessToken = accessToken;
    credentials.refreshToken = QStringLiteral("rt-") + accessToken;
    credentials.subscriptionType = QStringLiteral("pro");
    credentials.expiresAt = expiresAt;
    return credentials;
}

CodexWebCredentials directFetchCodexSignIn(const QString& accessToken)
{
    CodexWebCredentials credentials;
    credentials.accessToken = accessToken;
    return credentials;
}

class DirectFetchExporterTest : public ::testing::Test {
protected:
    DirectFetchExporterTest()
        : m_clock(kDirectFetchNow)
        , m_preferences(m_home.file(QStringLiteral("prefs.json")))
    {
        const QString folder = m_home.file(QStringLiteral("sync"));
        QDir().mkpath(folder);
        m_store.setFolder(folder);
        m_exporter.start(
            {[this] { return &m_claudeKeychain; }, [this] { return &m_codexKeychain; }});
        seePhone(60);
    }

    void seePhone(double secondsAgo)
    {
        ASSERT_TRUE(m_store.setDouble(QStringLiteral("QM.coord.phoneSeenAt"),
                                      (m_clock.now() - secondsAgo).secondsSince1970));
    }
    void request(bool claude, bool codex)
    {
        ASSERT_TRUE(m_store.setBool(QStringLiteral("QM.directfetch.req.claude"), claude));
        ASSERT_TRUE(m_store.setBool(QStringLiteral("QM.directfetch.req.codex"), codex));
    }
    void pass(bool allowed, std::optional<DirectFetchExporter::SecondaryTokenList> list = {})
    {
        m_exporter.stageRequestedTokens(allowed, std::move(list));
    }
    // Lets a job that waited for the keyring run to its end.
    void settle()
    {
        for (int i = 0; i < 100 && m_exporter.isVaultJobRunning(); ++i) {
            QCoreApplication::processEvents();
        }
        ASSERT_FALSE(m_exporter.isVaultJobRunning());
    }
    std::optional<DirectToken> staged(const QString& key)
    {
        const system::SecretRead read =
            QCoro::waitFor(m_secrets.memory().readSecret(kDirectFetchService, key));
        return read.secret ? DirectToken::decode(*read.secret) : std::nullopt;
    }
    QStringList stagedKeys()
    {
        return QCoro::waitFor(m_secrets.memory().accounts(kDirectFetchService)).accounts;
    }
    void stageRaw(const QString& key, const DirectToken& token)
    {
        ASSERT_TRUE(QCoro::waitFor(
                        m_secrets.memory().writeSecret(kDirectFetchService, key, *token.encoded()))
                        .status);
    }
    void storeOwnItem(const QString& account, const QByteArray& data)
    {
        ASSERT_TRUE(QCoro::waitFor(
                        m_secrets.memory().writeSecret(QStringLiteral("Quillmere"), account, data))
                        .status);
    }

    quillmere::testing::TempHome m_home;
    base::ManualClock m_clock;
    base::Preferences m_preferences;
    system::CloudKeyValueStore m_store;
    ScriptedSecretStore m_secrets{m_clock};
    providers::claude::KeychainService m_claudeKeychain{m_secrets, m_preferences, m_home.path()};
    providers::codex::CodexKeychainService m_codexKeychain{
        m_secrets, m_home.file(QStringLiteral("codex-credentials.json"))};
    DirectFetchExporter m_exporter{
        DirectFetchExporter::Environment{&m_clock, &m_store, &m_secrets, m_home.path()}};
};

struct DirectFetchPhoneSeenCase {
    const char* name;
    std::optional<double> seenAt; // seconds since 1970; absent: never written
    bool stages;
};

const DirectFetchPhoneSeenCase kDirectFetchPhoneSeenCases[] = {
    {"ThirtyDaysAgo", kDirectFetchNow.secondsSince1970 - 2'592'000, false},
    {"OneSecondLess", kDirectFetchNow.secondsSince1970 - 2'591'999, true},
    {"Zero", 0.0, false},
    {"Never", std::nullopt, false},
};

class DirectFetchPhoneSeenTest : public DirectFetchExporterTest,
                                 public ::quillmere::testing::TableRow<DirectFetchPhoneSeenCase> {};

TABLE_TEST_P(DirectFetchPhoneSeenTest, StagesOnlyForAPhoneSeenWithinThirtyDays)
{
    const QString seenKey = QStringLiteral("QM.coord.phoneSeenAt");
    if (GetParam().seenAt) {
        ASSERT_TRUE(m_store.setDouble(seenKey, *GetParam().seenAt));
    } else {
        ASSERT_TRUE(m_store.remove(seenKey));
    }
    request(true, false);
    m_claudeKeychain.setCachedCredentials(
        directFetchClaudeCredentials(QStringLiteral("at-claude")));
    pass(true, DirectFetchExporter::SecondaryTokenList{});
    EXPECT_EQ(staged(QStringLiteral("claude")).has_value(), GetParam().stages);
    EXPECT_EQ(m_exporter.lastStageDecision(), GetParam().stages);
}

INSTANTIATE_TABLE(Cases, DirectFetchPhoneSeenTest, kDirectFetchPhoneSeenCases,
                  [](const auto& testCase) { return std::string(testCase.param.name); });

TEST_F(DirectFetchExporterTest, TheFirstPassStagesWhatIsAskedAndDropsCodex)
{
    stageRaw(QStringLiteral("codex"), directFetchToken(QStringLiteral("old-codex")));
    m_codexKeychain.remember(directFetchCodexSignIn(QStringLiteral("at-codex")));
    m_claudeKeychain.setCachedCredentials(
        directFetchClaudeCredentials(QStringLiteral("at-claude"), 1'700'000'000'000));
    request(true, false);
    platform::LogCapture log(kDirectFetchCategory);
    pass(true, DirectFetchExporter::SecondaryTokenList{
                   {QStringLiteral("claude:work"), directFetchToken(QStringLiteral("at-work"))}});

    DirectToken claude = directFetchToken(QStringLiteral("at-claude"));
    claude.refreshToken = QStringLiteral("rt-at-claude");
    claude.expiresAtUnixSeconds = 1'700'000'000.0;
    claude.subscriptionType = QStringLiteral("pro");
    EXPECT_EQ(staged(QStringLiteral("claude")), claude);
    EXPECT_EQ(staged(QStringLiteral("claude:work")), directFetchToken(QStringLiteral("at-work")));
    EXPECT_EQ(stagedKeys(), (QStringList{QStringLiteral("claude"), QStringLiteral("claude:work")}));
    EXPECT_EQ(log.messages(), (QStringList{
                                  QStringLiteral("directfetch: staged Claude token (ok=1)"),
                                  QStringLiteral("directfetch: staged claude:work token (ok=1)"),
                              }));
    EXPECT_TRUE(m_exporter.hasStagedTokens());
}

TEST_F(DirectFetchExporterTest, AFailedWriteIsLoggedAsZeroAndTriedAgainNextPass)
{
    m_codexKeychain.remember(directFetchCodexSignIn(QStringLiteral("at-codex")));
    request(false, true);
    m_secrets.refuseWrites = true;
    platform::LogCapture log(kDirectFetchCategory);
    pass(true, DirectFetchExporter::SecondaryTokenList{});
    EXPECT_FALSE(staged(QStringLiteral("codex")));
    m_secrets.refuseWrites = false;
    pass(true, DirectFetchExporter::SecondaryTokenList{});
    EXPECT_EQ(staged(QStringLiteral("codex")), directFetchToken(QStringLiteral("at-codex")));
    EXPECT_EQ(log.messages(),
              (QStringList{QStringLiteral("directfetch: staged Codex token (ok=0)"),
                           QStringLiteral("directfetch: staged Codex token (ok=1)")}));
}

TEST_F(DirectFetchExporterTest, AChangeOfPlanOrDateAloneIsNotRewritten)
{
    m_claudeKeychain.setCachedCredentials(
        directFetchClaudeCredentials(QStringLiteral("at-claude")));
    request(true, false);
    pass(true, DirectFetchExporter::SecondaryTokenList{});
    ASSERT_EQ(m_secrets.writes, 1);

    m_clock.advance(600);
    ClaudeCredentials renamed = directFetchClaudeCredentials(QStringLiteral("at-claude"));
    renamed.subscriptionType = QStringLiteral("max");
    m_claudeKeychain.setCachedCredentials(renamed);
    pass(true, DirectFetchExporter::SecondaryTokenList{});
    EXPECT_EQ(m_secrets.writes, 1);
    EXPECT_EQ(staged(QStringLiteral("claude"))->subscriptionType, QStringLiteral("pro"));

    m_claudeKeychain.setCachedCredentials(
        directFetchClaudeCredentials(QStringLiteral("at-claude"), 1));
    pass(true, DirectFetchExporter::SecondaryTokenList{});
    EXPECT_EQ(m_secrets.writes, 2);
    EXPECT_EQ(staged(QStringLiteral("claude"))->expiresAtUnixSeconds, 1.0);
}

TEST_F(DirectFetchExporterTest, AStuckJobSkipsPassesAndIsReportedOnceAfterThirtySeconds)
{
    m_claudeKeychain.setCachedCredentials(
        directFetchClaudeCredentials(QStringLiteral("at-claude")));
    request(true, false);
    m_secrets.held = true;
    platform::LogCapture log(kDirectFetchCategory);
    pass(true, DirectFetchExporter::SecondaryTokenList{});
    ASSERT_TRUE(m_exporter.isVaultJobRunning());

    m_clock.advance(30);
    pass(false);
    EXPECT_TRUE(log.messages().isEmpty());
    m_clock.advance(1);
    pass(false);
    const QString stuck31 = QStringLiteral(
        "directfetch: KEYRING VAULT JOB STUCK, not returned for 31s (keyring not answering). "
        "Later syncs skip until it does.");
    EXPECT_EQ(log.messages(), QStringList{stuck31});
    m_clock.advance(20);
    pass(false);
    EXPECT_EQ(log.messages(), QStringList{stuck31});
    // The skipped passes decided nothing.
    EXPECT_TRUE(m_exporter.lastStageDecision());

    m_secrets.release();
    settle();
    EXPECT_EQ(staged(QStringLiteral("claude"))->accessToken, QStringLiteral("at-claude"));

    m_secrets.held = true;
    pass(false); // the clean-up job, held in its turn
    m_clock.advance(45.9);
    pass(false);
    m_secrets.release();
    settle();
    EXPECT_EQ(log.messages().size(), 3); // the first job's own line sits between
    EXPECT_EQ(log.messages().value(2),
              QStringLiteral("directfetch: KEYRING VAULT JOB STUCK, not returned for 45s "
                             "(keyring not answering). Later syncs skip until it does."));
    EXPECT_TRUE(stagedKeys().isEmpty());
}

TEST_F(DirectFetchExporterTest, OnceStagingLapsesEveryItemGoesAndLaterPassesRest)
{
    m_codexKeychain.remember(directFetchCodexSignIn(QStringLiteral("at-codex")));
    m_claudeKeychain.setCachedCredentials(
        directFetchClaudeCredentials(QStringLiteral("at-claude")));
    request(true, true);
    pass(true, DirectFetchExporter::SecondaryTokenList{
                   {QStringLiteral("claude:work"), directFetchToken(QStringLiteral("at-work"))}});
    ASSERT_EQ(stagedKeys().size(), 3);

    pass(false, DirectFetchExporter::SecondaryTokenList{});
    EXPECT_TRUE(stagedKeys().isEmpty());
    EXPECT_FALSE(m_exporter.hasStagedTokens());
    const int calls = m_secrets.calls;
    pass(false, DirectFetchExporter::SecondaryTokenList{});
    EXPECT_EQ(m_secrets.calls, calls);
}

TEST_F(DirectFetchExporterTest, SurvivorsOfACleanUpAreCountedAndCleanedAgain)
{
    stageRaw(QStringLiteral("claude"), directFetchToken(QStringLiteral("a")));
    stageRaw(QStringLiteral("claude:work"), directFetchToken(QStringLiteral("b")));
    m_secrets.keepOnDelete = true;
    platform::LogCapture log(kDirectFetchCategory);
    pass(false);
    EXPECT_EQ(log.messages(),
              QStringList{QStringLiteral("directfetch: 2 staged token(s) survived cleanup, will "
                                         "retry")});
    EXPECT_TRUE(m_exporter.hasStagedTokens());

    m_secrets.keepOnDelete = false;
    pass(false);
    EXPECT_TRUE(stagedKeys().isEmpty());
    EXPECT_FALSE(m_exporter.hasStagedTokens());
}

TEST_F(DirectFetchExporterTest, OnlyThePublishersPassesSweepRemovedAccounts)
{
    request(true, false);
    storeOwnItem(QStringLiteral("secondary-claude-home"), R"({"accessToken":"at-home"})");
    const DirectFetchExporter::SecondaryTokenList accounts{
        {QStringLiteral("claude:home"), std::nullopt},
        {QStringLiteral("claude:work"), directFetchToken(QStringLiteral("at-work"))}};
    pass(true, accounts);
    stageRaw(QStringLiteral("claude:old"), directFetchToken(QStringLiteral("at-old")));
    // The same accounts again: the sweep was decided for this set already.
    pass(true, accounts);
    const QStringList three{QStringLiteral("claude:home"), QStringLiteral("claude:old"),
                            QStringLiteral("claude:work")};
    EXPECT_EQ(stagedKeys(), three);

    // Without its stored copy "claude:home" has no token any more; a change from elsewhere runs
    // a pass with the last list, which never sweeps.
    ASSERT_TRUE(
        QCoro::waitFor(m_secrets.memory().deleteSecret(QStringLiteral("Quillmere"),
                                                       QStringLiteral("secondary-claude-home")))
            .status);
    Q_EMIT m_store.changedExternally({});
    EXPECT_EQ(stagedKeys(), three);

    platform::LogCapture log(kDirectFetchCategory);
    pass(true, accounts);
    EXPECT_EQ(stagedKeys(), QStringList{QStringLiteral("claude:work")});
    EXPECT_EQ(
        log.messages(),
        (QStringList{QStringLiteral("directfetch: dropped staged token for removed claude:home"),
                     QStringLiteral("directfetch: dropped staged token for removed claude:old")}));
}

TEST_F(DirectFetchExporterTest, AChangeFromElsewhereFollowsThePhonesRequest)
{
    m_claudeKeychain.setCachedCredentials(
        directFetchClaudeCredentials(QStringLiteral("at-claude")));
    request(true, false);
    pass(true, DirectFetchExporter::SecondaryTokenList{
                   {QStringLiteral("claude:work"), directFetchToken(QStringLiteral("at-work"))}});
    request(false, false);
    Q_EMIT m_store.changedExternally({});
    EXPECT_TRUE(stagedKeys().isEmpty());
}

TEST_F(DirectFetchExporterTest, AnUnreadableCodexSignInDropsItsItemWhenTheRequestChanges)
{
    m_codexKeychain.remember(directFetchCodexSignIn(QStringLiteral("at-codex")));
    request(false, true);
    pass(true, DirectFetchExporter::SecondaryTokenList{});
    ASSERT_TRUE(staged(QStringLiteral("codex")));

    QCoro::waitFor(m_codexKeychain.deleteCredentials());
    pass(true, DirectFetchExporter::SecondaryTokenList{});
    EXPECT_TRUE(staged(QStringLiteral("codex"))); // the request is unchanged
    request(true, true);
    pass(true, DirectFetchExporter::SecondaryTokenList{});
    EXPECT_FALSE(staged(QStringLiteral("codex")));
}

TEST_F(DirectFetchExporterTest, ClaudeIsDroppedOnlyOnceNoLongerAsked)
{
    m_claudeKeychain.setCachedCredentials(
        directFetchClaudeCredentials(QStringLiteral("at-claude")));
    request(true, true);
    pass(true, DirectFetchExporter::SecondaryTokenList{
                   {QStringLiteral("claude:work"), directFetchToken(QStringLiteral("at-work"))}});
    m_claudeKeychain.setCachedCredentials(directFetchClaudeCredentials(QString()));
    request(true, false);
    pass(true, DirectFetchExporter::SecondaryTokenList{
                   {QStringLiteral("claude:work"), directFetchToken(QStringLiteral("at-work"))}});
    EXPECT_EQ(stagedKeys(), (QStringList{QStringLiteral("claude"), QStringLiteral("claude:work")}));

    m_codexKeychain.remember(directFetchCodexSignIn(QStringLiteral("at-codex")));
    request(false, true);
    pass(true, DirectFetchExporter::SecondaryTokenList{
                   {QStringLiteral("claude:work"), directFetchToken(QStringLiteral("at-work"))}});
    EXPECT_EQ(stagedKeys(), QStringList{QStringLiteral("codex")});
}

// ---- Token sources --------------------------------------------------------------------------

struct DirectFetchExpiryCase {
    const char* name;
    qint64 expiresAt;
    double seconds;
};

const DirectFetchExpiryCase kDirectFetchExpiryCases[] = {
    {"Seconds", 1'700'000'000, 1'700'000'000.0},
    {"Milliseconds", 1'700'000'000'000, 1'700'000'000.0},
    {"MillisecondsWithAFraction", 1'700'000'000'500, 1'700'000'000.5},
    {"TenBillionIsSeconds", 10'000'000'000, 10'000'000'000.0},
};

class DirectFetchClaudeExpiryTest : public DirectFetchExporterTest,
                                    public ::quillmere::testing::TableRow<DirectFetchExpiryCase> {};

TABLE_TEST_P(DirectFetchClaudeExpiryTest, AnExpiryAboveTenBillionIsMilliseconds)
{
    ASSERT_TRUE(QCoro::waitFor(m_claudeKeychain.saveCredentials(directFetchClaudeCredentials(
                                   QStringLiteral("at-app"), GetParam().expiresAt)))
                    .status);
    const std::optional<DirectToken> token = QCoro::waitFor(m_exporter.claudeToken());
    ASSERT_TRUE(token);
    EXPECT_EQ(token->accessToken, QStringLiteral("at-app"));
    EXPECT_EQ(token->expiresAtUnixSeconds, GetParam().seconds);
}

INSTANTIATE_TABLE(Cases, DirectFetchClaudeExpiryTest, kDirectFetchExpiryCases,
                  [](const auto& testCase) { return std::string(testCase.param.name); });

TEST_F(DirectFetchExporterTest, ACachedRecordWithoutATokenLeavesOnlyClaudeCodesFile)
{
    ASSERT_TRUE(QCoro::waitFor(m_claudeKeychain.saveCredentials(
                                   directFetchClaudeCredentials(QStringLiteral("at-app"))))
                    .status);
    m_claudeKeychain.setCachedCredentials(directFetchClaudeCredentials(QString()));
    EXPECT_FALSE(QCoro::waitFor(m_exporter.claudeToken()));

    m_home.write(QStringLiteral(".claude/.credentials.json"),
                 R"({"claudeAiOauth":{"accessToken":"at-file","refreshToken":7,)"
                 R"("expiresAt":1700000000000,"subscriptionType":"max"}})");
    DirectToken expected = directFetchToken(QStringLiteral("at-file"));
    expected.expiresAtUnixSeconds = 1'700'000'000.0;
    expected.subscriptionType = QStringLiteral("max");
    EXPECT_EQ(QCoro::waitFor(m_exporter.claudeToken()), expected);

    m_home.write(QStringLiteral(".claude/.credentials.json"),
                 R"({"claudeAiOauth":{"accessToken":""}})");
    EXPECT_FALSE(QCoro::waitFor(m_exporter.claudeToken()));
}

TEST_F(DirectFetchExporterTest, WithoutACachedRecordOurOwnItemComesFirst)
{
    m_home.write(QStringLiteral(".claude/.credentials.json"),
                 R"({"claudeAiOauth":{"accessToken":"at-file","expiresAt":1}})");
    EXPECT_EQ(QCoro::waitFor(m_exporter.claudeToken())->accessToken, QStringLiteral("at-file"));
    ASSERT_TRUE(QCoro::waitFor(m_claudeKeychain.saveCredentials(
                                   directFetchClaudeCredentials(QStringLiteral("at-app"))))
                    .status);
    EXPECT_EQ(QCoro::waitFor(m_exporter.claudeToken())->accessToken, QStringLiteral("at-app"));
}

TEST_F(DirectFetchExporterTest, ACodexSignInNeedsAnAccessToken)
{
    EXPECT_FALSE(QCoro::waitFor(m_exporter.codexToken()));
    CodexWebCredentials credentials = directFetchCodexSignIn(QString());
    credentials.refreshToken = QStringLiteral("rt-codex");
    m_codexKeychain.remember(credentials);
    EXPECT_FALSE(QCoro::waitFor(m_exporter.codexToken()));

    credentials.accessToken = QStringLiteral("at-codex");
    credentials.idToken = QStringLiteral("id");
    credentials.expiresAt = base::Instant::fromSecondsSince1970(1'800'003'600);
    credentials.planType = QStringLiteral("plus");
    m_codexKeychain.remember(credentials);
    DirectToken expected = directFetchToken(QStringLiteral("at-codex"));
    expected.refreshToken = QStringLiteral("rt-codex");
    expected.expiresAtUnixSeconds = 1'800'003'600.0;
    expected.subscriptionType = QStringLiteral("plus");
    EXPECT_EQ(QCoro::waitFor(m_exporter.codexToken()), expected);
}

TEST_F(DirectFetchExporterTest, StoredCopiesGiveTokensByTheirAccountName)
{
    storeOwnItem(QStringLiteral("secondary-claude-work"),
                 R"({"accessToken":"at-work","expiresAt":1700000000000,"subscriptionType":"max",)"
                 R"("refreshTokenExpiresAt":5})");
    storeOwnItem(QStringLiteral("secondary-claude-"), R"({"accessToken":"at-none"})");
    storeOwnItem(QStringLiteral("secondary-claude-broken"), "{");
    storeOwnItem(QStringLiteral("secondary-claude-empty"), R"({"accessToken":""})");
    storeOwnItem(QStringLiteral("claude-credentials"), R"({"accessToken":"at-own"})");
    DirectToken work = directFetchToken(QStringLiteral("at-work"));
    work.expiresAtUnixSeconds = 1'700'000'000.0;
    work.subscriptionType = QStringLiteral("max");
    EXPECT_EQ(QCoro::waitFor(m_exporter.secondaryFileTokens()),
              (QMap<QString, DirectToken>{{QStringLiteral("claude:work"), work}}));
}

TEST_F(DirectFetchExporterTest, AStoredCopyStandsInForAListedAccountWithoutASignIn)
{
    request(true, false);
    storeOwnItem(QStringLiteral("secondary-claude-home"), R"({"accessToken":"at-home-copy"})");
    storeOwnItem(QStringLiteral("secondary-claude-gone"), R"({"accessToken":"at-gone-copy"})");
    pass(true, DirectFetchExporter::SecondaryTokenList{
                   {QStringLiteral("claude:home"), std::nullopt},
                   {QStringLiteral("claude:idle"), std::nullopt},
                   {QStringLiteral("claude:work"), directFetchToken(QStringLiteral("at-work"))}});
    EXPECT_EQ(stagedKeys(),
              (QStringList{QStringLiteral("claude:home"), QStringLiteral("claude:work")}));
    EXPECT_EQ(staged(QStringLiteral("claude:home"))->accessToken, QStringLiteral("at-home-copy"));
}

TEST(DirectFetchMergeTest, ALaterPairReplacesAnEarlierOne)
{
    const QMap<QString, DirectToken> merged = DirectFetchExporter::mergeSecondaries(
        {{QStringLiteral("claude:a"), directFetchToken(QStringLiteral("first"))},
         {QStringLiteral("claude:a"), std::nullopt},
         {QStringLiteral("claude:b"), directFetchToken(QStringLiteral("live"))}},
        {{QStringLiteral("claude:a"), directFetchToken(QStringLiteral("copy"))},
         {QStringLiteral("claude:b"), directFetchToken(QStringLiteral("copy-b"))}});
    EXPECT_EQ(merged, (QMap<QString, DirectToken>{
                          {QStringLiteral("claude:a"), directFetchToken(QStringLiteral("copy"))},
                          {QStringLiteral("claude:b"), directFetchToken(QStringLiteral("live"))}}));
}

} // namespace
} // namespace quillmere::sync
