#include "sync/SharedTokenVault.h"

#include "system/SecretStore.h"

namespace quillmere::sync {

// Each call copies the store pointer first: the vault is a value that may be gone by the time
// the keyring answers. Arguments to the store's coroutines are named locals (g++ 12).

QCoro::Task<> SharedTokenVault::remove(QString key)
{
    system::SecretStore* const secrets = m_secrets;
    const QString service(kService);
    static_cast<void>(co_await secrets->deleteSecret(service, key));
}

QCoro::Task<QStringList> SharedTokenVault::accounts()
{
    system::SecretStore* const secrets = m_secrets;
    const QString service(kService);
    const system::SecretAccounts listed = co_await secrets->accounts(service);
    if (!listed.status) {
        co_return QStringList();
    }
    co_return listed.accounts;
}

} // namespace quillmere::sync
