#include "providers/keys/APIKeyring.h"

#include "base/Clock.h"
#include "providers/keys/APIKeyStore.h"
#include "system/KeyringSecretStore.h"
#include "system/SecretStore.h"

namespace quillmere::providers::keys {

namespace {

std::unique_ptr<APIKeyring>& sharedKeyring()
{
    static std::unique_ptr<APIKeyring> keyring;
    return keyring;
}

} // namespace

APIKeyring::APIKeyring(system::SecretStore* secrets)
    : m_secrets(secrets)
{
    if (m_secrets == nullptr) {
        m_owned = std::make_unique<system::KeyringSecretStore>(base::Clock::system());
        m_secrets = m_owned.get();
    }
}

APIKeyring& APIKeyring::shared()
{
    std::unique_ptr<APIKeyring>& keyring = sharedKeyring();
    if (!keyring) {
        keyring.reset(new APIKeyring(nullptr));
    }
    return *keyring;
}

void APIKeyring::replaceForTests(system::SecretStore* secrets)
{
    sharedKeyring().reset(secrets != nullptr ? new APIKeyring(secrets) : nullptr);
}

QCoro::Task<> APIKeyring::loadIndex()
{
    const system::SecretAccounts listed = co_await m_secrets->accounts(APIKeyStore::kService);
    if (!listed.status.isOk()) {
        co_return;
    }
    m_saved = QSet<QString>(listed.accounts.cbegin(), listed.accounts.cend());
}

void APIKeyring::noteSaved(const QString& account, bool saved)
{
    if (saved) {
        m_saved.insert(account);
    } else {
        m_saved.remove(account);
    }
}

} // namespace quillmere::providers::keys
