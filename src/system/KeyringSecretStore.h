#pragma once

#include "system/SecretStore.h"

#include <QDBusConnection>
#include <QJsonObject>
#include <QString>

#include <chrono>

namespace quillmere::base {
class Clock;
}

namespace quillmere::system {

// The desktop keyring (the Secret Service, or KWallet) through QtKeychain. Items are QtKeychain
// entries with the service as its service and the account as its key; no insecure fallback.
//
// Never prompting: before touching an item the store asks the Secret Service on `bus` whether
// its default collection is locked, and fails with a sentence when it is, when it has no
// default collection, or when there is no session bus at all. A keyring that does not answer
// within the time-out is a failure too; the abandoned QtKeychain job deletes itself whenever it
// finishes.
//
// The keyring cannot list items or tell their dates without unlocking, so the store keeps an
// index of its own: a JSON file (`indexPath`, by default "keyring-index.json" in the support
// folder) holding, per service, the account names with their creation and modification dates,
// and never a secret. accounts(), services() and itemDates() read only that index, so they see
// items that this program wrote.
//
// Another program's items are not QtKeychain entries: readForeignSecret() and
// foreignItemDates() find them by that program's attributes through the Secret Service on
// `bus` (SearchItems, the item's Created and Modified, GetSecret over a plain session on the
// local bus). They never unlock: a match in a locked collection is skipped. No Secret Service on
// the bus means no such item.
//
// Main thread. `clock` gives the dates and must outlive the store.
class KeyringSecretStore final : public SecretStore {
public:
    static constexpr std::chrono::milliseconds kTimeout{10000};

    explicit KeyringSecretStore(base::Clock& clock, QString indexPath = defaultIndexPath(),
                                QDBusConnection bus = QDBusConnection::sessionBus());

    static QString defaultIndexPath();

    QCoro::Task<SecretRead> readSecret(QString service, QString account) override;
    QCoro::Task<TaskStatus> writeSecret(QString service, QString account,
                                        QByteArray secret) override;
    QCoro::Task<TaskStatus> deleteSecret(QString service, QString account) override;
    QCoro::Task<SecretAccounts> accounts(QString service) override;
    QCoro::Task<SecretDates> itemDates(QString service, QString account) override;
    QCoro::Task<SecretServices> services() override;
    QCoro::Task<SecretRead> readForeignSecret(SecretAttributes attributes) override;
    QCoro::Task<SecretDates> foreignItemDates(SecretAttributes attributes) override;
    // The Secret Service's Unlock of the default collection, with its prompt.
    QCoro::Task<TaskStatus> unlock() override;

private:
    struct Usability {
        base::Status status = base::Status::success();
        bool locked = false;
    };

    struct ForeignSearch {
        base::Status status = base::Status::success();
        QString itemPath; // empty when no unlocked item matched
        bool isOnlyLocked = false;
    };

    QCoro::Task<ForeignSearch> searchForeign(const SecretAttributes& attributes);
    // Ok when the keyring can be used without a prompt, else the sentence why not.
    QCoro::Task<Usability> checkUnlocked();
    QJsonObject readIndex() const;
    base::Status writeIndex(const QJsonObject& index) const;

    base::Clock& m_clock; // the application's clock, which outlives every store
    const QString m_indexPath;
    QDBusConnection m_bus;
};

} // namespace quillmere::system
