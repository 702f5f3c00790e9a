#pragma once

#include "system/SecretStore.h"

#include <QHash>
#include <QList>
#include <QPair>

namespace quillmere::base {
class Clock;
}

namespace quillmere::system {

// A SecretStore held in memory, for tests. Dates come from `clock`, which must outlive the
// store. Our own items (written through writeSecret) and other programs' items (planted with
// plantForeignItem) are kept apart, as a real keyring keeps them apart: each kind of read sees
// only its own kind. failWith() makes every later call fail with the sentence; setLocked() makes
// reads fail as a locked keyring's do. Main thread.
class MemorySecretStore final : public SecretStore {
public:
    explicit MemorySecretStore(base::Clock& clock);

    QCoro::Task<SecretRead> readSecret(QString service, QString account) override;
    QCoro::Task<TaskStatus> writeSecret(QString service, QString account,
                                        QByteArray secret) override;
    QCoro::Task<TaskStatus> deleteSecret(QString service, QString account) override;
    QCoro::Task<SecretAccounts> accounts(QString service) override;
    QCoro::Task<SecretDates> itemDates(QString service, QString account) override;
    QCoro::Task<SecretServices> services() override;
    QCoro::Task<SecretRead> readForeignSecret(SecretAttributes attributes) override;
    QCoro::Task<SecretDates> foreignItemDates(SecretAttributes attributes) override;
    // Unlocks a locked store unless refuseUnlock() was set (the user dismissed the prompt).
    QCoro::Task<TaskStatus> unlock() override;

    // An empty sentence makes the store work again.
    void failWith(const QString& sentence) { m_failure = sentence; }
    // A locked store fails every read with isLocked set, until unlock() succeeds.
    void setLocked(bool locked) { m_locked = locked; }
    void refuseUnlock(bool refuse) { m_refuseUnlock = refuse; }
    bool isLocked() const { return m_locked; }
    // Every later write waits `seconds` on the store's clock before it is stored.
    void delayWrites(double seconds) { m_writeDelay = seconds; }
    // Every later read of our own items is answered `seconds` later on the store's clock, with
    // the item as it was when the read was asked.
    void delayReads(double seconds) { m_readDelay = seconds; }
    // An unlock of a locked store waits `seconds` on the store's clock, as a user at the prompt.
    void delayUnlocks(double seconds) { m_unlockDelay = seconds; }
    int unlockRequests() const { return m_unlockRequests; }

    // Another program's item; a later item with the same attributes replaces it. A locked item
    // is skipped by the foreign reads, as one in a locked collection is.
    void plantForeignItem(const SecretAttributes& attributes, const QByteArray& secret,
                          SecretItemDates dates, bool isLocked = false);

private:
    struct Item {
        QByteArray secret;
        SecretItemDates dates;
    };

    struct ForeignItem {
        SecretAttributes attributes;
        QByteArray secret;
        SecretItemDates dates;
        bool isLocked = false;
    };
    struct ForeignMatch {
        const ForeignItem* item = nullptr; // the first unlocked match
        bool isOnlyLocked = false;
    };

    base::Status failure() const;
    SecretRead currentSecret(const QString& service, const QString& account) const;
    ForeignMatch findForeign(const SecretAttributes& attributes) const;

    base::Clock& m_clock; // the test's clock, which outlives the store
    QHash<QPair<QString, QString>, Item> m_items;
    QList<ForeignItem> m_foreignItems;
    QString m_failure;
    bool m_locked = false;
    bool m_refuseUnlock = false;
    int m_unlockRequests = 0;
    double m_writeDelay = 0.0;
    double m_readDelay = 0.0;
    double m_unlockDelay = 0.0;
};

} // namespace quillmere::system
