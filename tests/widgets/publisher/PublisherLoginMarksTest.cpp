#include "PublisherFixture.h"
#include "providers/claude/credentials/ClaudeTokenSync.h"
#include "providers/claude/credentials/ClaudeTokenSyncService.h"
#include "providers/secondary/SecondaryAccountViewModel.h"
#include "system/EventWait.h"
#include "ui/popover/ClaudeUsageView.h"

#include <QCoroTask>
#include <QLabel>

#include <gtest/gtest.h>

#include <algorithm>

namespace quillmere::widgets::publisher::testing {
namespace {

using providers::claude::ClaudeTokenSyncService;
using providers::claude::ClaudeTokenSync::AccountPayload;
using providers::claude::ClaudeTokenSync::Envelope;
using system::testing::waitUntil;

// The account key of the identity "acc-9": "acct:" and the first 10 bytes of SHA-256 over
// "acc-9|"; the mark of a refresh token: the first 8 bytes of SHA-256 over the fixed prefix and
// the token. Both worked out with sha256sum.
const QString kWorkAccount = QStringLiteral("acct:5e5b5d64f915d0a96e9d");
const QString kWorkMark = QStringLiteral("4243b964a363e298");
const QString kOtherMark = QStringLiteral("166aceebcd256c2f");

// Whether a label of `view` mentions `text`.
bool showsText(const QWidget& view, const QString& text)
{
    const QList<QLabel*> labels = view.findChildren<QLabel*>();
    return std::any_of(labels.cbegin(), labels.cend(),
                       [&text](const QLabel* label) { return label->text().contains(text); });
}

// One extra Claude account, ".claude-work", that reads its transcripts and its Claude Code
// sign-in from the temporary home, with the token sync switched on over the fixture's folder.
class PublisherLoginMarksTest : public PublisherFixture {
protected:
    PublisherLoginMarksTest()
    {
        m_parseExtraTranscripts = true;
        m_preferences.setBool(ClaudeTokenSyncService::kEnabledKey, true);
        m_home.write(QStringLiteral(".claude-work/settings.json"), "{}");
        m_home.write(QStringLiteral(".claude-work/.claude.json"),
                     R"({"oauthAccount":{"accountUuid":"acc-9"}})");
        const qint64 expiresMs = qint64(
            (app::testing::AppViewModelFixture::m_clock.now().secondsSince1970 + 3600.0) * 1000.0);
        m_home.write(QStringLiteral(".claude-work/.credentials.json"),
                     QStringLiteral(R"({"claudeAiOauth":{"accessToken":"access-work",)"
                                    R"("refreshToken":"refresh-work","expiresAt":%1,)"
                                    R"("subscriptionType":"max"}})")
                         .arg(expiresMs)
                         .toUtf8());
    }

    // Another computer's record of `accountKey`, carrying `marks`.
    void storeRemote(const QString& machine, const QString& label, const QString& accountKey,
                     const QStringList& marks)
    {
        AccountPayload payload;
        payload.accountKey = accountKey;
        payload.loginMarks = marks;
        const Envelope envelope{1, machine, label, kStart, {payload}};
        ASSERT_TRUE(
            m_cloud.setData(ClaudeTokenSyncService::kRecordPrefix + machine, *envelope.encode())
                .isOk());
    }

    // The extra account, started and signed in, with its transcripts read.
    providers::secondary::SecondaryClaudeAccountVM* startedWorkAccount()
    {
        storeTools(QStringLiteral("QM.enabledTools"), {QStringLiteral("claude")});
        model().rebuildAccounts();
        if (model().secondaryClaudeVMs().size() != 1) {
            return nullptr;
        }
        providers::secondary::SecondaryClaudeAccountVM* vm = model().secondaryClaudeVMs().first();
        vm->start();
        QCoro::waitFor(vm->refresh());
        return waitUntil([vm] { return vm->tokenData().has_value(); }) ? vm : nullptr;
    }
};

TEST_F(PublisherLoginMarksTest, AnExtraAccountsMarksReachTheSharedLoginCard)
{
    storeRemote(QStringLiteral("m-2"), QStringLiteral("Zed's Box"), kWorkAccount, {kWorkMark});
    storeRemote(QStringLiteral("m-3"), QStringLiteral("Amy's Box"), kWorkAccount, {kOtherMark});
    m_tokenSyncService->start();
    ASSERT_TRUE(m_tokenSyncService->isActive());
    providers::secondary::SecondaryClaudeAccountVM* work = startedWorkAccount();
    ASSERT_NE(work, nullptr);
    ASSERT_EQ(work->loginMarkState().published(), QStringList{kWorkMark});
    EXPECT_EQ(work->sharedLoginPeerName(), std::nullopt);

    ui::ClaudeUsageView view(*work, m_clock, m_preferences, m_accountPreferences);
    EXPECT_EQ(view.sharedLoginWarning(), std::nullopt);
    EXPECT_FALSE(showsText(view, QStringLiteral("Zed's Box")));

    // The pass hands the account's marks to the token sync, which finds the computer that
    // holds the same login; the other computer on the same account but another login is not one.
    publisher().start(model());
    publisher().publish(true);
    ASSERT_TRUE(waitUntil([work] { return work->sharedLoginPeerName().has_value(); }));
    EXPECT_EQ(work->sharedLoginPeerName(), QStringLiteral("Zed's Box"));
    const std::optional<ui::ClaudeUsageView::Warning> warning = view.sharedLoginWarning();
    ASSERT_TRUE(warning);
    EXPECT_EQ(warning->title, QStringLiteral("Claude login shared with Zed's Box"));
    // The open view redraws with the card, without waiting for another reading.
    EXPECT_TRUE(waitUntil([&view] { return showsText(view, QStringLiteral("Zed's Box")); }));
}

TEST_F(PublisherLoginMarksTest, AnotherLoginOnTheSameAccountIsNoSharedLogin)
{
    storeRemote(QStringLiteral("m-3"), QStringLiteral("Amy's Box"), kWorkAccount, {kOtherMark});
    m_tokenSyncService->start();
    providers::secondary::SecondaryClaudeAccountVM* work = startedWorkAccount();
    ASSERT_NE(work, nullptr);
    publisher().start(model());
    publisher().publish(true);
    // The key arrives in the background; then the peers are worked out at once.
    const QString folder = ClaudeTokenSyncService::folderKey(work->account().configDir);
    ASSERT_TRUE(waitUntil([this, &folder] {
        return m_tokenSyncService->accountKeyByFolder().value(folder) == kWorkAccount;
    }));
    EXPECT_TRUE(m_tokenSyncService->sharedLoginPeersByFolder().isEmpty());
    EXPECT_EQ(work->sharedLoginPeerName(), std::nullopt);
}

} // namespace
} // namespace quillmere::widgets::publisher::testing
