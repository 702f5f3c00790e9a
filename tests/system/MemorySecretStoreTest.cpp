#include "system/MemorySecretStore.h"

#include "base/Clock.h"
#include "support/TableTest.h"

#include <QCoroTask>

#include <gtest/gtest.h>

namespace quillmere::system {
namespace {

const QString kService = QStringLiteral("Quillmere-proxy");

class MemorySecretStoreTest : public ::testing::Test {
protected:
    base::ManualClock clock;
    MemorySecretStore store{clock};
};

TEST_F(MemorySecretStoreTest, ReadsBackWhatWasWritten)
{
    ASSERT_TRUE(QCoro::waitFor(store.writeSecret(kService, QStringLiteral("me"), "s3cret")).status);

    const SecretRead read = QCoro::waitFor(store.readSecret(kService, QStringLiteral("me")));

    EXPECT_TRUE(read.status);
    EXPECT_EQ(read.secret, QByteArray("s3cret"));
}

TEST_F(MemorySecretStoreTest, AMissingItemIsAbsentWithoutAnError)
{
    const SecretRead read = QCoro::waitFor(store.readSecret(kService, QStringLiteral("nobody")));

    EXPECT_TRUE(read.status);
    EXPECT_FALSE(read.secret);
    EXPECT_TRUE(QCoro::waitFor(store.deleteSecret(kService, QStringLiteral("nobody"))).status);
}

TEST_F(MemorySecretStoreTest, ReplacingKeepsTheCreationDateAndMovesTheModificationDate)
{
    const base::Instant first = clock.now();
    ASSERT_TRUE(QCoro::waitFor(store.writeSecret(kService, QStringLiteral("me"), "one")).status);
    clock.advance(60);
    ASSERT_TRUE(QCoro::waitFor(store.writeSecret(kService, QStringLiteral("me"), "two")).status);

    const SecretDates dates = QCoro::waitFor(store.itemDates(kService, QStringLiteral("me")));

    EXPECT_EQ(dates.dates, (SecretItemDates{first, first + 60}));
}

TEST_F(MemorySecretStoreTest, OurOwnItemsAndAnotherProgramsItemsAreKeptApart)
{
    const SecretAttributes foreign = genericPasswordAttributes(kService, QStringLiteral("them"));
    ASSERT_TRUE(QCoro::waitFor(store.writeSecret(kService, QStringLiteral("me"), "ours")).status);
    store.plantForeignItem(foreign, "theirs", SecretItemDates{clock.now(), clock.now() + 5});

    EXPECT_EQ(QCoro::waitFor(store.readForeignSecret(foreign)).secret, QByteArray("theirs"));
    EXPECT_EQ(QCoro::waitFor(store.foreignItemDates(foreign)).dates,
              (SecretItemDates{clock.now(), clock.now() + 5}));
    EXPECT_FALSE(QCoro::waitFor(store.readSecret(kService, QStringLiteral("them"))).secret);
    EXPECT_FALSE(QCoro::waitFor(store.itemDates(kService, QStringLiteral("them"))).dates);
    EXPECT_FALSE(QCoro::waitFor(store.readForeignSecret(
                                    genericPasswordAttributes(kService, QStringLiteral("me"))))
                     .secret);
}

TEST_F(MemorySecretStoreTest, AnotherProgramsLockedItemIsSkipped)
{
    const SecretAttributes foreign = genericPasswordAttributes(kService, QStringLiteral("them"));
    store.plantForeignItem(foreign, "theirs", SecretItemDates{}, /*isLocked=*/true);

    const SecretRead read = QCoro::waitFor(store.readForeignSecret(foreign));

    EXPECT_TRUE(read.isLocked);
    EXPECT_FALSE(read.secret);
    EXPECT_FALSE(QCoro::waitFor(store.foreignItemDates(foreign)).dates);
}

TEST_F(MemorySecretStoreTest, ListsTheAccountsOfOneService)
{
    ASSERT_TRUE(QCoro::waitFor(store.writeSecret(kService, QStringLiteral("b"), "1")).status);
    ASSERT_TRUE(QCoro::waitFor(store.writeSecret(kService, QStringLiteral("a"), "2")).status);
    ASSERT_TRUE(QCoro::waitFor(store.writeSecret(QStringLiteral("other"), QStringLiteral("c"), "3"))
                    .status);
    ASSERT_TRUE(QCoro::waitFor(store.deleteSecret(kService, QStringLiteral("b"))).status);
    ASSERT_TRUE(QCoro::waitFor(store.writeSecret(kService, QStringLiteral("d"), "4")).status);

    const SecretAccounts listed = QCoro::waitFor(store.accounts(kService));

    EXPECT_EQ(listed.accounts, (QStringList{QStringLiteral("a"), QStringLiteral("d")}));
}

TEST_F(MemorySecretStoreTest, ListsEachServiceOnceWhileItHoldsAnItem)
{
    ASSERT_TRUE(
        QCoro::waitFor(store.writeSecret(QStringLiteral("b"), QStringLiteral("x"), "1")).status);
    ASSERT_TRUE(
        QCoro::waitFor(store.writeSecret(QStringLiteral("b"), QStringLiteral("y"), "2")).status);
    ASSERT_TRUE(
        QCoro::waitFor(store.writeSecret(QStringLiteral("a"), QStringLiteral("x"), "3")).status);
    ASSERT_TRUE(
        QCoro::waitFor(store.writeSecret(QStringLiteral("c"), QStringLiteral("x"), "4")).status);
    ASSERT_TRUE(
        QCoro::waitFor(store.deleteSecret(QStringLiteral("c"), QStringLiteral("x"))).status);

    EXPECT_EQ(QCoro::waitFor(store.services()).services,
              (QStringList{QStringLiteral("a"), QStringLiteral("b")}));
}

TEST_F(MemorySecretStoreTest, AFailingStoreAnswersEveryCallWithItsSentence)
{
    ASSERT_TRUE(QCoro::waitFor(store.writeSecret(kService, QStringLiteral("me"), "kept")).status);
    store.failWith(QStringLiteral("The keyring is locked."));

    const SecretRead read = QCoro::waitFor(store.readSecret(kService, QStringLiteral("me")));
    EXPECT_EQ(read.status.message(), QStringLiteral("The keyring is locked."));
    EXPECT_FALSE(read.secret);
    EXPECT_FALSE(QCoro::waitFor(store.writeSecret(kService, QStringLiteral("me"), "lost")).status);

    store.failWith({});
    EXPECT_EQ(QCoro::waitFor(store.readSecret(kService, QStringLiteral("me"))).secret,
              QByteArray("kept"));
}

struct SecretCase {
    const char* name;
    QByteArray secret;
    bool isAccepted;
};

const SecretCase kSecretCases[] = {
    {"PlainToken", "sk-ant-oat01-abc_DEF.123", true},
    {"SpacesAndUtf8", "pass word é", true},
    {"CompactJson", R"({"accessToken":"a\nb"})", true}, // an escaped newline is two characters
    {"Empty", "", true},
    {"LineFeed", "token\nX-Injected: 1", false},
    {"CarriageReturn", "token\r", false},
    {"Tab", "to\tken", false},
    {"NulByte", QByteArray("tok\0en", 6), false},
    {"Delete", "token\x7f", false},
    {"Escape", "\x1b[31m", false},
};

class SecretCheckTest : public ::quillmere::testing::TableTest<SecretCase> {};

TABLE_TEST_P(SecretCheckTest, RefusesControlCharactersOnWrite)
{
    base::ManualClock clock;
    MemorySecretStore store(clock);

    const base::Status written =
        QCoro::waitFor(store.writeSecret(kService, QStringLiteral("me"), GetParam().secret)).status;

    EXPECT_EQ(written.isOk(), GetParam().isAccepted);
    const SecretRead read = QCoro::waitFor(store.readSecret(kService, QStringLiteral("me")));
    EXPECT_EQ(read.secret.has_value(), GetParam().isAccepted);
    if (!GetParam().isAccepted) {
        EXPECT_TRUE(written.message().contains(QStringLiteral("control character")));
    }
}

INSTANTIATE_TABLE(Cases, SecretCheckTest, kSecretCases,
                  [](const auto& testCase) { return std::string(testCase.param.name); });

TEST(MemorySecretStoreLockTest, LockedReadsSayLockedUntilUnlocked)
{
    base::ManualClock clock;
    MemorySecretStore store(clock);
    QCoro::waitFor(store.writeSecret(kService, QStringLiteral("me"), "secret"));
    store.setLocked(true);
    const SecretRead locked = QCoro::waitFor(store.readSecret(kService, QStringLiteral("me")));
    EXPECT_TRUE(locked.isLocked);
    EXPECT_FALSE(locked.secret);
    EXPECT_FALSE(locked.status.isOk());

    store.refuseUnlock(true);
    EXPECT_FALSE(QCoro::waitFor(store.unlock()).status.isOk());
    EXPECT_TRUE(store.isLocked());

    store.refuseUnlock(false);
    EXPECT_TRUE(QCoro::waitFor(store.unlock()).status.isOk());
    const SecretRead open = QCoro::waitFor(store.readSecret(kService, QStringLiteral("me")));
    EXPECT_FALSE(open.isLocked);
    EXPECT_EQ(open.secret, QByteArray("secret"));
    EXPECT_EQ(store.unlockRequests(), 2);
}

} // namespace
} // namespace quillmere::system
