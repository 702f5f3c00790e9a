#include "system/KeyringSecretStore.h"

#include "base/Clock.h"

#include <QCoroTask>
#include <QDBusConnection>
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

} // namespace
} // namespace quillmere::system
