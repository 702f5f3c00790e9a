#pragma once

#include <QCoroTask>
#include <QLatin1StringView>
#include <QString>
#include <QStringList>

namespace quillmere::system {
class SecretStore;
}

namespace quillmere::sync {

// The phone's staged tokens in the keyring, as an earlier version left them: one item per key,
// service kService, account the key. Only removed, never written: the desktop keyring has no
// synchronised group that would carry them to the phone. Failures show only in the results:
// nothing is logged or thrown. A small value over `secrets`, which must outlive every call;
// calls run on the main thread and may suspend while the keyring answers.
class SharedTokenVault {
public:
    static constexpr QLatin1StringView kService{"com.quillmere.directfetch"};

    explicit SharedTokenVault(system::SecretStore& secrets)
        : m_secrets(&secrets)
    {
    }

    // Deleting a missing item, or a failed delete, is not reported.
    QCoro::Task<> remove(QString key);
    // The keys of the staged items; empty when there are none or the keyring fails.
    QCoro::Task<QStringList> accounts();

private:
    system::SecretStore* m_secrets; // outlives the vault (see above)
};

} // namespace quillmere::sync
