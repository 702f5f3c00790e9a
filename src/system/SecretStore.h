#pragma once

#include "base/Instant.h"
#include "base/Lifetime.h"
#include "base/Status.h"
#include "system/TaskStatus.h"

#include <QByteArray>
#include <QCoroTask>
#include <QMap>
#include <QString>
#include <QStringList>

#include <optional>

namespace quillmere::system {

// When an item was first written and last changed.
struct SecretItemDates {
    base::Instant created;
    base::Instant modified;

    bool operator==(const SecretItemDates&) const = default;
};

// A read: `secret` is absent when there is no such item (status ok) or when the read failed
// (status carries the sentence).
struct SecretRead {
    std::optional<QByteArray> secret;
    base::Status status = base::Status::success();
    // The read failed only because the keyring is locked; unlock() may help.
    bool isLocked = false;
};

struct SecretAccounts {
    QStringList accounts; // sorted
    base::Status status = base::Status::success();
};

struct SecretServices {
    QStringList services; // sorted
    base::Status status = base::Status::success();
};

struct SecretDates {
    std::optional<SecretItemDates> dates; // absent when there is no such item
    base::Status status = base::Status::success();
};

// The attributes another program filed its keyring item under; an item matches when it holds
// every one of them (it may hold more).
using SecretAttributes = QMap<QString, QString>;

// How programs built on libsecret's generic schema (keytar and others) file a generic-password
// item: "service" and "account".
SecretAttributes genericPasswordAttributes(const QString& service, const QString& account);

// Generic-password items, found by (service, account), holding a secret of bytes. Never asks
// the user anything: a locked or missing keyring is a failure with a sentence, reported
// promptly. Calls run on the main thread and may suspend; every call returns its outcome as a
// value and never throws.
//
// Secrets travel into HTTP headers, so a secret holding a control character (a byte below 0x20
// or 0x7f, newlines and tabs included) is refused on write: store JSON in its compact form.
class SecretStore {
public:
    virtual ~SecretStore();

    virtual QCoro::Task<SecretRead> readSecret(QString service, QString account) = 0;
    // Creates or replaces the item.
    virtual QCoro::Task<TaskStatus> writeSecret(QString service, QString account,
                                                QByteArray secret) = 0;
    // Deleting a missing item succeeds.
    virtual QCoro::Task<TaskStatus> deleteSecret(QString service, QString account) = 0;
    // The accounts that hold an item of `service`.
    virtual QCoro::Task<SecretAccounts> accounts(QString service) = 0;
    // An item's dates, read without its secret.
    virtual QCoro::Task<SecretDates> itemDates(QString service, QString account) = 0;
    // The services that hold at least one item, each once. Default: a store that lists none.
    virtual QCoro::Task<SecretServices> services();

    // Another program's item, found by the attributes that program stores it with; our own
    // items are not among them. Read without any prompt: when only locked items match, the read
    // fails with isLocked set. When several unlocked items match, the first the keyring lists.
    // Default: a store that holds no other program's items.
    virtual QCoro::Task<SecretRead> readForeignSecret(SecretAttributes attributes);
    // That item's dates, read without its secret; a date the keyring does not give is the
    // distant past. Only locked matches is a failure, as for readForeignSecret.
    virtual QCoro::Task<SecretDates> foreignItemDates(SecretAttributes attributes);

    // The one call that may show the desktop's own prompt: asks the keyring to unlock and
    // returns once the user answered (or at once when it is unlocked already). Ok when the
    // keyring is unlocked afterwards; the sentence otherwise. Default: cannot unlock.
    virtual QCoro::Task<TaskStatus> unlock();

    // The write-time check every store applies: ok, or the sentence refusing `secret`.
    static base::Status checkSecret(const QByteArray& secret);

    // For a reader that may resume after the store has gone.
    const base::Lifetime& lifetime() const { return m_lifetime; }

private:
    base::Lifetime m_lifetime;
};

} // namespace quillmere::system
