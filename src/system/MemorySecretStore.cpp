#include "system/MemorySecretStore.h"

#include "base/Clock.h"

#include <algorithm>

namespace quillmere::system {

MemorySecretStore::MemorySecretStore(base::Clock& clock)
    : m_clock(clock)
{
}

QCoro::Task<SecretRead> MemorySecretStore::readSecret(QString service, QString account)
{
    // Answered from the items as they are when asked, as a keyring answers a request it has
    // taken before a later write or delete; the answer may then take a while to arrive.
    const SecretRead answer = currentSecret(service, account);
    if (m_readDelay > 0.0) {
        co_await m_clock.sleep(m_readDelay); // the test keeps the store alive meanwhile
    }
    co_return answer;
}

SecretRead MemorySecretStore::currentSecret(const QString& service, const QString& account) const
{
    if (!m_failure.isEmpty()) {
        return SecretRead{std::nullopt, failure()};
    }
    if (m_locked) {
        return SecretRead{std::nullopt,
                          base::Status::failure(QStringLiteral("The keyring is locked.")), true};
    }
    const auto found = m_items.constFind({service, account});
    if (found == m_items.cend()) {
        return SecretRead{};
    }
    return SecretRead{found->secret, base::Status::success()};
}

QCoro::Task<TaskStatus> MemorySecretStore::writeSecret(QString service, QString account,
                                                       QByteArray secret)
{
    const base::Status allowed = checkSecret(secret);
    if (!allowed) {
        co_return allowed;
    }
    if (m_writeDelay > 0.0) {
        co_await m_clock.sleep(m_writeDelay); // the test keeps the store alive meanwhile
    }
    if (!m_failure.isEmpty()) {
        co_return failure();
    }
    const base::Instant now = m_clock.now();
    Item& item = m_items[{service, account}];
    if (item.secret.isNull()) {
        item.dates.created = now;
    }
    item.secret = secret.isNull() ? QByteArray("") : secret;
    item.dates.modified = now;
    co_return base::Status::success();
}

QCoro::Task<TaskStatus> MemorySecretStore::deleteSecret(QString service, QString account)
{
    if (!m_failure.isEmpty()) {
        co_return failure();
    }
    m_items.remove({service, account});
    co_return base::Status::success();
}

QCoro::Task<SecretAccounts> MemorySecretStore::accounts(QString service)
{
    if (!m_failure.isEmpty()) {
        co_return SecretAccounts{{}, failure()};
    }
    QStringList found;
    for (auto it = m_items.cbegin(); it != m_items.cend(); ++it) {
        if (it.key().first == service) {
            found.append(it.key().second);
        }
    }
    found.sort();
    co_return SecretAccounts{found, base::Status::success()};
}

QCoro::Task<SecretServices> MemorySecretStore::services()
{
    if (!m_failure.isEmpty()) {
        co_return SecretServices{{}, failure()};
    }
    QStringList found;
    for (auto it = m_items.cbegin(); it != m_items.cend(); ++it) {
        if (!found.contains(it.key().first)) {
            found.append(it.key().first);
        }
    }
    found.sort();
    co_return SecretServices{found, base::Status::success()};
}

QCoro::Task<SecretDates> MemorySecretStore::itemDates(QString service, QString account)
{
    if (!m_failure.isEmpty()) {
        co_return SecretDates{std::nullopt, failure()};
    }
    const auto found = m_items.constFind({service, account});
    if (found == m_items.cend()) {
        co_return SecretDates{};
    }
    co_return SecretDates{found->dates, base::Status::success()};
}

QCoro::Task<SecretRead> MemorySecretStore::readForeignSecret(SecretAttributes attributes)
{
    if (!m_failure.isEmpty()) {
        co_return SecretRead{std::nullopt, failure()};
    }
    const ForeignMatch match = findForeign(attributes);
    if (match.isOnlyLocked) {
        co_return SecretRead{std::nullopt,
                             base::Status::failure(QStringLiteral("The keyring is locked.")), true};
    }
    if (match.item == nullptr) {
        co_return SecretRead{};
    }
    co_return SecretRead{match.item->secret, base::Status::success()};
}

QCoro::Task<SecretDates> MemorySecretStore::foreignItemDates(SecretAttributes attributes)
{
    if (!m_failure.isEmpty()) {
        co_return SecretDates{std::nullopt, failure()};
    }
    const ForeignMatch match = findForeign(attributes);
    if (match.isOnlyLocked) {
        co_return SecretDates{std::nullopt,
                              base::Status::failure(QStringLiteral("The keyring is locked."))};
    }
    if (match.item == nullptr) {
        co_return SecretDates{};
    }
    co_return SecretDates{match.item->dates, base::Status::success()};
}

void MemorySecretStore::plantForeignItem(const SecretAttributes& attributes,
                                         const QByteArray& secret, SecretItemDates dates,
                                         bool isLocked)
{
    m_foreignItems.removeIf([&](const ForeignItem& item) { return item.attributes == attributes; });
    m_foreignItems.append(ForeignItem{attributes, secret, dates, isLocked});
}

MemorySecretStore::ForeignMatch
MemorySecretStore::findForeign(const SecretAttributes& attributes) const
{
    ForeignMatch match;
    for (const ForeignItem& item : m_foreignItems) {
        const bool matches = std::all_of(
            attributes.keyValueBegin(), attributes.keyValueEnd(), [&](const auto& pair) {
                const auto found = item.attributes.constFind(pair.first);
                return found != item.attributes.cend() && *found == pair.second;
            });
        if (!matches) {
            continue;
        }
        // A whole locked store hides every item, as a locked default collection does.
        if (item.isLocked || m_locked) {
            match.isOnlyLocked = true;
            continue;
        }
        return ForeignMatch{&item, false};
    }
    return match;
}

QCoro::Task<TaskStatus> MemorySecretStore::unlock()
{
    ++m_unlockRequests;
    if (m_locked && m_unlockDelay > 0.0) {
        co_await m_clock.sleep(m_unlockDelay); // the test keeps the store alive meanwhile
    }
    if (m_locked && m_refuseUnlock) {
        co_return base::Status::failure(QStringLiteral("The keyring stayed locked."));
    }
    m_locked = false;
    co_return base::Status::success();
}

base::Status MemorySecretStore::failure() const
{
    return base::Status::failure(m_failure);
}

} // namespace quillmere::system
