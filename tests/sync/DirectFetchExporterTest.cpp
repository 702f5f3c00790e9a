#include "sync/DirectFetchExporter.h"

#include "base/Clock.h"
#include "platform/LogCapture.h"
#include "sync/ScriptedSecretStore.h"

#include <QCoreApplication>
#include <QCoroTask>

#include <gtest/gtest.h>

namespace quillmere::sync {
namespace {

const base::Instant kDirectFetchNow = base::Instant::fromSecondsSince1970(1'800'000'000);
const QString kDirectFetchService = QStringLiteral("com.quillmere.directfetch");
const char* const kDirectFetchCategory = "quillmere.sync.DirectFetch";

class DirectFetchExporterTest : public ::testing::Test {
protected:
    void pass() { m_exporter.removeStagedTokens(); }
    // Lets a job that waited for the keyring run to its end.
    void settle()
    {
        for (int i = 0; i < 100 && m_exporter.isVaultJobRunning(); ++i) {
            QCoreApplication::processEvents();
        }
        ASSERT_FALSE(m_exporter.isVaultJobRunning());
    }
    QStringList stagedKeys()
    {
        return QCoro::waitFor(m_secrets.memory().accounts(kDirectFetchService)).accounts;
    }
    // An item as an earlier version staged it.
    void leaveItem(const QString& key)
    {
        ASSERT_TRUE(
            QCoro::waitFor(m_secrets.memory().writeSecret(kDirectFetchService, key,
                                                          R"({"accessToken":"at","updatedAt":0})"))
                .status);
    }

    base::ManualClock m_clock{kDirectFetchNow};
    ScriptedSecretStore m_secrets{m_clock};
    DirectFetchExporter m_exporter{DirectFetchExporter::Environment{&m_clock, &m_secrets}};
};

TEST_F(DirectFetchExporterTest, APhoneThatAsksGetsNoSignInCopiedIntoTheKeyring)
{
    // Nothing carries a keyring item to a phone: however often the publisher passes, no token
    // is written.
    for (int i = 0; i < 3; ++i) {
        pass();
        settle();
    }
    EXPECT_EQ(m_secrets.writes, 0);
    EXPECT_TRUE(stagedKeys().isEmpty());
}

TEST_F(DirectFetchExporterTest, TheFirstPassRemovesWhatAnEarlierVersionStaged)
{
    leaveItem(QStringLiteral("claude"));
    leaveItem(QStringLiteral("codex"));
    leaveItem(QStringLiteral("claude:work"));
    leaveItem(QStringLiteral("elsewhere")); // not one of ours: left alone
    ASSERT_TRUE(m_exporter.hasStagedTokens());
    pass();
    settle();
    EXPECT_EQ(stagedKeys(), QStringList{QStringLiteral("elsewhere")});
    EXPECT_FALSE(m_exporter.hasStagedTokens());

    // Clean: later passes touch the keyring no more.
    const int calls = m_secrets.calls;
    pass();
    settle();
    EXPECT_EQ(m_secrets.calls, calls);
}

TEST_F(DirectFetchExporterTest, SurvivorsOfACleanUpAreCountedAsAnErrorAndCleanedAgain)
{
    leaveItem(QStringLiteral("claude"));
    leaveItem(QStringLiteral("claude:work"));
    m_secrets.keepOnDelete = true;
    platform::LogCapture log(kDirectFetchCategory);
    pass();
    settle();
    const QString survived =
        QStringLiteral("directfetch: 2 staged token(s) survived cleanup, will retry");
    EXPECT_EQ(log.messages(), QStringList{survived});
    EXPECT_EQ(log.typeOf(survived), QtCriticalMsg);
    EXPECT_TRUE(m_exporter.hasStagedTokens());

    m_secrets.keepOnDelete = false;
    pass();
    settle();
    EXPECT_TRUE(stagedKeys().isEmpty());
    EXPECT_FALSE(m_exporter.hasStagedTokens());
}

TEST_F(DirectFetchExporterTest, AStuckJobSkipsPassesAndIsReportedOnceAfterThirtySeconds)
{
    leaveItem(QStringLiteral("codex"));
    m_secrets.keepOnDelete = true; // the first clean-up leaves it: a second job follows
    m_secrets.held = true;
    platform::LogCapture log(kDirectFetchCategory);
    pass();
    ASSERT_TRUE(m_exporter.isVaultJobRunning());

    m_clock.advance(30);
    pass();
    EXPECT_TRUE(log.messages().isEmpty());
    m_clock.advance(1);
    pass();
    const QString stuck31 = QStringLiteral(
        "directfetch: KEYRING VAULT JOB STUCK, not returned for 31s (keyring not answering). "
        "Later syncs skip until it does.");
    EXPECT_EQ(log.messages(), QStringList{stuck31});
    EXPECT_EQ(log.typeOf(stuck31), QtCriticalMsg);
    m_clock.advance(20);
    pass();
    EXPECT_EQ(log.messages(), QStringList{stuck31});

    m_secrets.release();
    settle();
    ASSERT_TRUE(m_exporter.hasStagedTokens());

    m_secrets.keepOnDelete = false;
    m_secrets.held = true;
    pass(); // the second clean-up, held in its turn
    m_clock.advance(45.9);
    pass();
    m_secrets.release();
    settle();
    EXPECT_EQ(log.messages().size(), 3); // the first job's survivor line sits between
    EXPECT_EQ(log.messages().value(2),
              QStringLiteral("directfetch: KEYRING VAULT JOB STUCK, not returned for 45s "
                             "(keyring not answering). Later syncs skip until it does."));
    EXPECT_TRUE(stagedKeys().isEmpty());
}

} // namespace
} // namespace quillmere::sync
