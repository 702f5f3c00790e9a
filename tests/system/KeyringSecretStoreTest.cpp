#include "system/KeyringSecretStore.h"

#include "base/Clock.h"
#include "support/PrivateSecretService.h"
#include "support/PrivateSessionBus.h"

#include <QCoroTask>
#include <QDBusConnection>
#include <QDateTime>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace quillmere::system {
namespace {

const QString kKeyringSecretService = QStringLiteral("Quillmere-proxy");

class KeyringSecretStoreTest : public ::testing::Test {
protected:
    KeyringSecretStoreTest()
        : store(clock, folder.path() + QStringLiteral("/keyring-index.json"),
                QDBusConnection::connectToBus(QStringLiteral("unix:path=/nonexistent/bus"),
                                              QStringLiteral("quillmere-no-bus")))
    {
    }

    QTemporaryDir folder;
    base::ManualClock clock;
    KeyringSecretStore store;
};

TEST_F(KeyringSecretStoreTest, WithoutASessionBusEveryCallFailsWithASentence)
{
    const SecretRead read =
        QCoro::waitFor(store.readSecret(kKeyringSecretService, QStringLiteral("me")));
    const base::Status written =
        QCoro::waitFor(store.writeSecret(kKeyringSecretService, QStringLiteral("me"), "secret"))
            .status;
    const base::Status deleted =
        QCoro::waitFor(store.deleteSecret(kKeyringSecretService, QStringLiteral("me"))).status;

    for (const base::Status* status : {&read.status, &written, &deleted}) {
        EXPECT_EQ(
            status->message(),
            QStringLiteral("The keyring cannot be reached: there is no desktop session bus."));
    }
    EXPECT_FALSE(read.secret);
    EXPECT_TRUE(QCoro::waitFor(store.accounts(kKeyringSecretService)).accounts.isEmpty());
}

// The keyring lists nothing without unlocking, so the services come from our own index.
TEST_F(KeyringSecretStoreTest, ListsTheServicesOfItsIndexThatHoldAnItem)
{
    QFile index(folder.path() + QStringLiteral("/keyring-index.json"));
    ASSERT_TRUE(index.open(QIODevice::WriteOnly));
    index.write(R"({"b":{"me":{"created":1,"modified":2}},"gone":{},)"
                R"("a":{"you":{"created":1,"modified":1}}})");
    index.close();
    const SecretServices listed = QCoro::waitFor(store.services());
    EXPECT_TRUE(listed.status);
    EXPECT_EQ(listed.services, (QStringList{QStringLiteral("a"), QStringLiteral("b")}));
}

TEST_F(KeyringSecretStoreTest, RefusesAControlCharacterBeforeAskingTheKeyring)
{
    const base::Status written =
        QCoro::waitFor(store.writeSecret(kKeyringSecretService, QStringLiteral("me"), "a\nb"))
            .status;

    EXPECT_TRUE(written.message().contains(QStringLiteral("control character")));
}

TEST(KeyringSessionBusTest, ASessionBusAddressThatLeadsNowhereIsAPromptError)
{
    // The store's default bus is the session bus named by the environment; nothing else in this
    // program uses that bus, so pointing it at a missing socket here affects no other test.
    const QByteArray saved = qgetenv("DBUS_SESSION_BUS_ADDRESS");
    qputenv("DBUS_SESSION_BUS_ADDRESS", "unix:path=/nonexistent/quillmere-session-bus");
    QTemporaryDir folder;
    base::ManualClock clock;
    KeyringSecretStore store(clock, folder.path() + QStringLiteral("/keyring-index.json"));

    const SecretRead read =
        QCoro::waitFor(store.readSecret(kKeyringSecretService, QStringLiteral("me")));

    qputenv("DBUS_SESSION_BUS_ADDRESS", saved);
    EXPECT_FALSE(read.status);
    EXPECT_TRUE(read.status.message().startsWith(QStringLiteral("The keyring cannot be reached")));
}

// Another program's item on a real Secret Service, planted as that program stores it.
class KeyringForeignItemTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        const QString missing = quillmere::testing::PrivateSecretService::missingPrograms();
        if (!missing.isEmpty()) {
            GTEST_SKIP() << qPrintable(missing);
        }
        ASSERT_TRUE(keyring.start()) << "gnome-keyring-daemon did not come up on a private bus";
        store.emplace(clock, folder.path() + QStringLiteral("/keyring-index.json"),
                      keyring.connect(QStringLiteral("foreign-items")));
    }

    const SecretAttributes cursorItem = genericPasswordAttributes(
        QStringLiteral("cursor-access-token"), QStringLiteral("cursor-user"));
    QTemporaryDir folder;
    base::ManualClock clock;
    quillmere::testing::PrivateSecretService keyring;
    std::optional<KeyringSecretStore> store;
};

TEST_F(KeyringForeignItemTest, FindsAnotherProgramsItemByItsAttributesWithItsDates)
{
    const qint64 before = QDateTime::currentSecsSinceEpoch();
    ASSERT_TRUE(keyring.store(cursorItem, "token-123"));
    const qint64 after = QDateTime::currentSecsSinceEpoch();

    const SecretRead read = QCoro::waitFor(store->readForeignSecret(cursorItem));
    const SecretDates dates = QCoro::waitFor(store->foreignItemDates(cursorItem));

    EXPECT_TRUE(read.status) << qPrintable(read.status.message());
    EXPECT_EQ(read.secret, QByteArray("token-123"));
    ASSERT_TRUE(dates.dates) << qPrintable(dates.status.message());
    EXPECT_GE(dates.dates->created.secondsSince1970, double(before));
    EXPECT_LE(dates.dates->created.secondsSince1970, double(after));
    // Stored once: changed when it was made, though the keyring may read its clock twice.
    EXPECT_GE(dates.dates->modified, dates.dates->created);
    EXPECT_LE(dates.dates->modified.secondsSince1970, double(after));
    // Our own items are QtKeychain's: the index that answers for them knows nothing of this one.
    EXPECT_FALSE(QCoro::waitFor(store->itemDates(QStringLiteral("cursor-access-token"),
                                                 QStringLiteral("cursor-user")))
                     .dates);
}

TEST_F(KeyringForeignItemTest, AnItemUnderOtherAttributesIsNotFound)
{
    ASSERT_TRUE(keyring.store(genericPasswordAttributes(QStringLiteral("cursor-access-token"),
                                                        QStringLiteral("someone-else")),
                              "token-123"));

    const SecretRead read = QCoro::waitFor(store->readForeignSecret(cursorItem));
    const SecretDates dates = QCoro::waitFor(store->foreignItemDates(cursorItem));

    EXPECT_TRUE(read.status);
    EXPECT_FALSE(read.secret);
    EXPECT_TRUE(dates.status);
    EXPECT_FALSE(dates.dates);
}

TEST_F(KeyringForeignItemTest, AMatchInALockedKeyringIsSkippedWithoutUnlocking)
{
    ASSERT_TRUE(keyring.store(cursorItem, "token-123"));
    ASSERT_TRUE(keyring.lock());

    const SecretRead read = QCoro::waitFor(store->readForeignSecret(cursorItem));
    const SecretDates dates = QCoro::waitFor(store->foreignItemDates(cursorItem));

    EXPECT_TRUE(read.isLocked);
    EXPECT_FALSE(read.secret);
    EXPECT_TRUE(read.status.message().startsWith(QStringLiteral("The keyring is locked")));
    EXPECT_FALSE(dates.dates);
    EXPECT_FALSE(dates.status);
}

TEST(KeyringWithoutSecretServiceTest, ABusWithoutASecretServiceHoldsNoOtherProgramsItem)
{
    if (!quillmere::testing::PrivateSessionBus::isInstalled()) {
        GTEST_SKIP() << "dbus-daemon is not installed";
    }
    quillmere::testing::PrivateSessionBus bus;
    ASSERT_TRUE(bus.start());
    QTemporaryDir folder;
    base::ManualClock clock;
    KeyringSecretStore store(clock, folder.path() + QStringLiteral("/keyring-index.json"),
                             bus.connect(QStringLiteral("no-secret-service")));
    const SecretAttributes item = genericPasswordAttributes(QStringLiteral("cursor-access-token"),
                                                            QStringLiteral("cursor-user"));

    const SecretRead read = QCoro::waitFor(store.readForeignSecret(item));

    EXPECT_TRUE(read.status);
    EXPECT_FALSE(read.secret);
}

} // namespace
} // namespace quillmere::system
