/*
 * Checks listing and removal in the token vault, run over the scripted store with each coroutine
 * driven to its end by QCoro::waitFor.
 */
#include "sync/SharedTokenVault.h"

#include "base/Clock.h"
#include "sync/ScriptedSecretStore.h"

#include <QCoroTask>

#include <gtest/gtest.h>

namespace quillmere::sync {
namespace {

// Has to equal the service name the vault uses, or the planted items would not show up in its
// listing.
const QString kSharedVaultService = QStringLiteral("com.quillmere.directfetch");

class SharedTokenVaultTest : public ::testing::Test {
protected:
    QStringList accounts() { return QCoro::waitFor(m_vault.accounts()); }
    void storeRaw(const QString& key, const QByteArray& data)
    {
        ASSERT_TRUE(
            QCoro::waitFor(m_secrets.memory().writeSecret(kSharedVaultService, key, data)).status);
    }

    // Order matters: the store takes the clock and the vault takes the store, and members are
    // built from top to bottom.
    base::ManualClock m_clock;
    ScriptedSecretStore m_secrets{m_clock};
    SharedTokenVault m_vault{m_secrets};
};

TEST_F(SharedTokenVaultTest, ListsTheKeysOfItsOwnServiceOnly)
{
    storeRaw(QStringLiteral("claude"), "{}");
    ASSERT_TRUE(QCoro::waitFor(m_secrets.memory().writeSecret(QStringLiteral("Quillmere"),
                                                              QStringLiteral("other"), "x"))
                    .status);
    EXPECT_EQ(accounts(), QStringList{QStringLiteral("claude")});
}

TEST_F(SharedTokenVaultTest, ARefusedListingIsEmpty)
{
    EXPECT_TRUE(accounts().isEmpty());
    storeRaw(QStringLiteral("claude:work"), "{}");
    // The item is in place by now, so the empty list comes from the refusal.
    m_secrets.refuseListing = true;
    EXPECT_TRUE(accounts().isEmpty());
}

TEST_F(SharedTokenVaultTest, RemovingAMissingItemIsQuiet)
{
    QCoro::waitFor(m_vault.remove(QStringLiteral("claude")));
    storeRaw(QStringLiteral("claude"), "{}");
    QCoro::waitFor(m_vault.remove(QStringLiteral("claude")));
    EXPECT_TRUE(accounts().isEmpty());
}

} // namespace
} // namespace quillmere::sync
