#pragma once

#include <QCoroTask>
#include <QLatin1StringView>
#include <QString>
#include <QStringList>

#include <optional>

namespace quillmere::system {
class SecretStore;
}

namespace quillmere::sync {

struct DirectToken;

// The phone's staged tokens in the keyring: one item per key, service kService, account the
// key, holding the token's JSON. The desktop keyring has no synchronised group, so these items
// stay on this computer. Failures show only in the results: nothing is logged or thrown. A
// small value over `secrets`, which must outlive every call; calls run on the main thread and
// may suspend while the keyring answers.
class SharedTokenVault {
public:
    static constexpr QLatin1StringView kService{"com.quillmere.directfetch"};

    explicit SharedTokenVault(system::SecretStore& secrets)
        : m_secrets(&secrets)
    {
    }

    // Replaces the item of `key`: deletes it, then writes the token. True when the write
    // succeeded; a token that does not encode touches nothing and gives false.
    QCoro::Task<bool> write(DirectToken token, QString key);
    // nullopt when there is no item, the keyring fails, or the item does not decode.
    QCoro::Task<std::optional<DirectToken>> read(QString key);
    // Deleting a missing item, or a failed delete, is not reported.
    QCoro::Task<> remove(QString key);
    // The keys of the staged items; empty when there are none or the keyring fails.
    QCoro::Task<QStringList> accounts();

private:
    system::SecretStore* m_secrets; // outlives the vault (see above)
};

} // namespace quillmere::sync
