#include "sync/SharedTokenVault.h"

#include "base/Clock.h"
#include "sync/DirectToken.h"
#include "sync/ScriptedSecretStore.h"

#include <QCoroTask>

#include <gtest/gtest.h>

#include <limits>

namespace quillmere::sync {
namespace {

const QString kSharedVaultService = QStringLiteral("com.quillmere.directfetch");

DirectToken sharedVaultToken(const QString& accessToken)
{
    DirectToken token;
    token.accessToken = accessToken;
    token.updatedAt = base::Instant::fromSecondsSince1970(1'800'000'000);
    return token;
}

class SharedTokenVaultTest : public ::testing::Test {
protected:
    bool write(const DirectToken& token, const QString& key)
    {
        return QCoro::waitFor(m_vault.write(token, key));
    }
    std::optional<DirectToken> read(const QString& key)
    {
        return QCoro::waitFor(m_vault.read(key));
    }
    QStringList accounts() { return QCoro::waitFor(m_vault.accounts()); }
    void storeRaw(const QString& key, const QByteArray& data)
    {
        ASSERT_TRUE(
            QCoro::waitFor(m_secrets.memory().writeSecret(kSharedVaultService, key, data)).status);
    }

    base::ManualClock m_clock;
    ScriptedSecretStore m_secrets{m_clock};
    SharedTokenVault m_vault{m_secrets};
};

TEST_F(SharedTokenVaultTest, AWrittenTokenReadsBackUnderItsKey)
{
    EXPECT_TRUE(write(sharedVaultToken(QStringLiteral("one")), QStringLiteral("claude")));
    EXPECT_TRUE(write(sharedVaultToken(QStringLiteral("two")), QStringLiteral("claude")));
    EXPECT_EQ(read(QStringLiteral("claude")), sharedVaultToken(QStringLiteral("two")));
    EXPECT_FALSE(read(QStringLiteral("codex")));
    EXPECT_EQ(accounts(), QStringList{QStringLiteral("claude")});
}

TEST_F(SharedTokenVaultTest, AReplacementTheKeyringRefusesLeavesNoItem)
{
    ASSERT_TRUE(write(sharedVaultToken(QStringLiteral("one")), QStringLiteral("codex")));
    m_secrets.refuseWrites = true;
    EXPECT_FALSE(write(sharedVaultToken(QStringLiteral("two")), QStringLiteral("codex")));
    EXPECT_FALSE(read(QStringLiteral("codex")));
}

TEST_F(SharedTokenVaultTest, ATokenThatDoesNotEncodeTouchesNothing)
{
    ASSERT_TRUE(write(sharedVaultToken(QStringLiteral("one")), QStringLiteral("codex")));
    DirectToken broken = sharedVaultToken(QStringLiteral("two"));
    broken.expiresAtUnixSeconds = std::numeric_limits<double>::quiet_NaN();
    const int callsBefore = m_secrets.calls;
    EXPECT_FALSE(write(broken, QStringLiteral("codex")));
    EXPECT_EQ(m_secrets.calls, callsBefore);
    EXPECT_EQ(read(QStringLiteral("codex")), sharedVaultToken(QStringLiteral("one")));
}

TEST_F(SharedTokenVaultTest, AnItemOfAnotherShapeReadsAsNone)
{
    storeRaw(QStringLiteral("claude"), R"({"token":"x"})");
    EXPECT_FALSE(read(QStringLiteral("claude")));
    storeRaw(QStringLiteral("codex"), "not json");
    EXPECT_FALSE(read(QStringLiteral("codex")));
}

TEST_F(SharedTokenVaultTest, ARefusedListingIsEmpty)
{
    EXPECT_TRUE(accounts().isEmpty());
    ASSERT_TRUE(write(sharedVaultToken(QStringLiteral("one")), QStringLiteral("claude:work")));
    m_secrets.refuseListing = true;
    EXPECT_TRUE(accounts().isEmpty());
}

TEST_F(SharedTokenVaultTest, RemovingAMissingItemIsQuiet)
{
    QCoro::waitFor(m_vault.remove(QStringLiteral("claude")));
    ASSERT_TRUE(write(sharedVaultToken(QStringLiteral("one")), QStringLiteral("claude")));
    QCoro::waitFor(m_vault.remove(QStringLiteral("claude")));
    EXPECT_TRUE(accounts().isEmpty());
}

} // namespace
} // namespace quillmere::sync
