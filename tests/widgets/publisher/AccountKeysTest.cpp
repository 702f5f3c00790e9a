#include "widgets/publisher/AccountKeys.h"

#include "PublisherFixture.h"
#include "accounts/AccountPreferences.h"
#include "providers/claude/ClaudeUsageViewModel.h"
#include "providers/claude/credentials/KeychainService.h"
#include "providers/codex/CodexUsageViewModelFixture.h"
#include "providers/secondary/SecondaryCodexAccountVM.h"
#include "system/EventWait.h"
#include "system/MemorySecretStore.h"
#include "widgets/publisher/PublishContext.h"

#include <QDir>

#include <gtest/gtest.h>

namespace quillmere::widgets::publisher::testing {
namespace {

using providers::codex::codexVMToken;
using system::testing::waitUntil;

// The first 10 bytes of SHA-256 over "<account uuid>|" in hex, worked out with sha256sum.
const QString kAcc1Key = QStringLiteral("acct:1bf059ce6092376503e0");
const QString kAcc9Key = QStringLiteral("acct:5e5b5d64f915d0a96e9d");
// "codex:" and the first 12 bytes of SHA-256 over the ChatGPT account id, by sha256sum.
const QString kAcct7Key = QStringLiteral("codex:557babe866364845dbbf6ace");
const QString kAcct8Key = QStringLiteral("codex:30759a0eb72a143d0f59fc64");

// The Claude view model is a real one over the temporary home, so the primary folder is
// "<home>/.claude"; extra accounts are found by the discovery among the home's folders.
class AccountKeysTest : public PublisherFixture {
protected:
    ~AccountKeysTest() override { releaseModel(); }

    AccountKeysTest()
    {
        m_makeProvider = [this](core::ToolID tool) -> std::unique_ptr<core::ToolProvider> {
            if (tool != core::ToolID::Claude) {
                return nullptr;
            }
            providers::claude::ClaudeUsageViewModel::Environment environment;
            environment.clock = &m_clock;
            environment.preferences = &m_preferences;
            environment.keychain = &m_claudeKeychain;
            environment.home = m_home.path();
            environment.hasPrimaryAccount = [] { return true; };
            environment.parseTranscripts = false;
            return std::make_unique<providers::claude::ClaudeUsageViewModel>(
                std::move(environment));
        };
    }

    // A signed-in extra Codex account reads its web usage from a closed port at start; the
    // read ends before the fixture's web service goes.
    void TearDown() override
    {
        for (const providers::secondary::SecondaryCodexAccountVM* vm :
             model().secondaryCodexVMs()) {
            EXPECT_TRUE(waitUntil([vm] { return !vm->isFetching(); }));
        }
    }

    QMap<QString, QString> keys()
    {
        return accountKeys(PublishContext{model(), kStart}, *m_tokenSyncService);
    }

    bool foldersKnown(qsizetype count)
    {
        return waitUntil(
            [this, count] { return m_tokenSyncService->accountKeyByFolder().size() == count; });
    }

    void writeIdentity(const QString& file, const char* account)
    {
        m_home.write(file, QByteArray(R"({"oauthAccount":{"accountUuid":")") + account + "\"}}");
    }

    void writeCodexSignIn(const QString& folder, const char* account)
    {
        m_home.write(folder + QStringLiteral("/auth.json"),
                     R"({"tokens":{"access_token":")" +
                         codexVMToken(QString::fromLatin1(account)).toUtf8() + R"("}})");
    }

    system::MemorySecretStore m_claudeSecrets{m_clock};
    providers::claude::KeychainService m_claudeKeychain{m_claudeSecrets, m_preferences,
                                                        m_home.path()};
};

TEST_F(AccountKeysTest, NoSignInAnywhereGivesNothingAndAsksForThePrimaryFolder)
{
    EXPECT_TRUE(keys().isEmpty());
    // The primary folder was handed to the token sync, which found no identity there.
    ASSERT_TRUE(foldersKnown(1));
    EXPECT_EQ(m_tokenSyncService->accountKeyByFolder().first(), QStringLiteral("dir:.claude"));
    // A folder-based key is never given out.
    EXPECT_TRUE(keys().isEmpty());
}

TEST_F(AccountKeysTest, ClaudeFoldersMapToTheirSignInIdentitiesOnceResolved)
{
    m_home.write(QStringLiteral(".claude/settings.json"), "{}");
    writeIdentity(QStringLiteral(".claude.json"), "acc-1");
    m_home.write(QStringLiteral(".claude-work/settings.json"), "{}");
    writeIdentity(QStringLiteral(".claude-work/.claude.json"), "acc-9");
    m_home.write(QStringLiteral(".claude-home/settings.json"), "{}");
    storeTools(QStringLiteral("QM.enabledTools"), {QStringLiteral("claude")});
    model().rebuildAccounts();
    ASSERT_EQ(model().secondaryClaudeVMs().size(), 2);

    // Nothing is known yet: all three folders are asked for.
    EXPECT_TRUE(keys().isEmpty());
    ASSERT_TRUE(foldersKnown(3));
    // ".claude-home" holds no identity: its "dir:" key stays private.
    EXPECT_EQ(keys(), (QMap<QString, QString>{{QStringLiteral("claude"), kAcc1Key},
                                              {QStringLiteral("claude:claude-work"), kAcc9Key}}));
}

TEST_F(AccountKeysTest, CodexAccountsMapToTheirIdentityDigests)
{
    writeCodexSignIn(QStringLiteral(".codex-work"), "acct-7");
    QDir().mkpath(m_home.file(QStringLiteral(".codex-spare/sessions")));
    // A hand-added folder is known by its name without its outer dots.
    writeCodexSignIn(QStringLiteral("elsewhere/.codex-team."), "acct-8");
    m_accountPreferences.addManualDirectory(m_home.file(QStringLiteral("elsewhere/.codex-team.")),
                                            accounts::AccountKind::Codex);
    storeTools(QStringLiteral("QM.enabledTools"), {QStringLiteral("codex")});
    model().rebuildAccounts();
    ASSERT_EQ(model().secondaryCodexVMs().size(), 3);

    // The primary Codex view model is a fake with no sign-in; ".codex-spare" has none either.
    const QMap<QString, QString> found = keys();
    EXPECT_EQ(found.value(QStringLiteral("codex:codex-work")), kAcct7Key);
    EXPECT_EQ(found.value(QStringLiteral("codex:codex-team")), kAcct8Key);
    EXPECT_FALSE(found.contains(QStringLiteral("codex:codex-spare")));
    EXPECT_FALSE(found.contains(QStringLiteral("codex")));
}

// Two folders of one name would share one account's files: the second by name is no account.
TEST_F(AccountKeysTest, OfTwoCodexFoldersOfOneNameTheFirstByNameIsTheAccount)
{
    writeCodexSignIn(QStringLiteral(".codex-work"), "acct-7");
    writeCodexSignIn(QStringLiteral(".codex-work."), "acct-8");
    storeTools(QStringLiteral("QM.enabledTools"), {QStringLiteral("codex")});
    model().rebuildAccounts();
    const QList<providers::secondary::SecondaryCodexAccountVM*>& extras =
        model().secondaryCodexVMs();
    ASSERT_EQ(extras.size(), 1);
    EXPECT_EQ(extras.first()->account().configDir, m_home.file(QStringLiteral(".codex-work")));
    EXPECT_EQ(keys(), (QMap<QString, QString>{{QStringLiteral("codex:codex-work"), kAcct7Key}}));
}

} // namespace
} // namespace quillmere::widgets::publisher::testing
