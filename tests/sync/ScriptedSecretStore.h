/*
 * Puts a scriptable front before an in-memory secret store for the sync tests. Each overridden
 * call first passes waitWhileHeld(), which counts it and may park it; then a switch may refuse it,
 * and otherwise it is forwarded to the inner store.
 */
#pragma once

#include "base/NextSignal.h"
#include "system/MemorySecretStore.h"

#include <QObject>

namespace quillmere::sync {

// A MemorySecretStore whose keyring misbehaves on demand: writes refused, deletes that leave
// the item, a refused listing, or every call held until release(). Counts the calls. Main
// thread.
class ScriptedSecretStore final : public QObject, public system::SecretStore {
    Q_OBJECT

public:
    explicit ScriptedSecretStore(base::Clock& clock)
        : m_memory(clock)
    {
    }

    // Goes straight to the inner store, past the hold, the switches and the counters, so a test
    // can plant items without disturbing them.
    system::MemorySecretStore& memory() { return m_memory; }

    bool refuseWrites = false;
    bool keepOnDelete = false;
    bool refuseListing = false;
    bool held = false;
    int calls = 0;
    int writes = 0;

    void release()
    {
        // Cleared before the signal, because a resumed waiter tests it again and would go back to
        // waiting.
        held = false;
        Q_EMIT released();
    }

    QCoro::Task<system::SecretRead> readSecret(QString service, QString account) override
    {
        co_await waitWhileHeld();
        co_return co_await m_memory.readSecret(service, account);
    }
    QCoro::Task<system::TaskStatus> writeSecret(QString service, QString account,
                                                QByteArray secret) override
    {
        co_await waitWhileHeld();
        // Counted after the hold but before the refusal: a parked write shows in calls only, a
        // refused one in both.
        ++writes;
        if (refuseWrites) {
            co_return base::Status::failure(QStringLiteral("The keyring refused the item."));
        }
        co_return co_await m_memory.writeSecret(service, account, secret);
    }
    QCoro::Task<system::TaskStatus> deleteSecret(QString service, QString account) override
    {
        co_await waitWhileHeld();
        if (keepOnDelete) {
            co_return base::Status::failure(QStringLiteral("The keyring kept the item."));
        }
        co_return co_await m_memory.deleteSecret(service, account);
    }
    QCoro::Task<system::SecretAccounts> accounts(QString service) override
    {
        co_await waitWhileHeld();
        if (refuseListing) {
            co_return system::SecretAccounts{
                {}, base::Status::failure(QStringLiteral("The keyring is locked."))};
        }
        co_return co_await m_memory.accounts(service);
    }
    QCoro::Task<system::SecretDates> itemDates(QString service, QString account) override
    {
        co_await waitWhileHeld();
        co_return co_await m_memory.itemDates(service, account);
    }

Q_SIGNALS:
    void released();

private:
    QCoro::Task<> waitWhileHeld()
    {
        // Goes up before the wait, so a test can see that a held call has arrived.
        ++calls;
        // A loop, since held may be set again before a waiter resumes.
        while (held) {
            co_await base::nextSignal(this, &ScriptedSecretStore::released);
        }
    }

    system::MemorySecretStore m_memory;
};

} // namespace quillmere::sync
