#pragma once

#include <QCoroTask>
#include <QSet>
#include <QString>

#include <memory>

namespace quillmere::system {
class SecretStore;
}

namespace quillmere::providers::keys {

// The keyring that holds the provider secrets (service APIKeyStore::kService), with the index
// of the accounts that have a saved item. The index is what lets a provider's isConfigured()
// answer at once: it is loaded at start-up from the keyring's own list and kept current by
// every save, removal and read that finds or misses an item. One per process; main thread.
class APIKeyring {
public:
    static APIKeyring& shared();
    // Tests: points the shared keyring at `secrets` (which must outlive its use) with an empty
    // index; nullptr goes back to the desktop keyring, built on next use.
    static void replaceForTests(system::SecretStore* secrets);

    system::SecretStore& secrets() { return *m_secrets; }

    // Reads the list of saved accounts. A keyring that cannot list leaves the index as it is.
    QCoro::Task<> loadIndex();
    bool hasSaved(const QString& account) const { return m_saved.contains(account); }
    void noteSaved(const QString& account, bool saved);

private:
    explicit APIKeyring(system::SecretStore* secrets);

    std::unique_ptr<system::SecretStore> m_owned; // the desktop keyring, when in use
    system::SecretStore* m_secrets;
    QSet<QString> m_saved;
};

} // namespace quillmere::providers::keys
