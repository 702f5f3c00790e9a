#pragma once

#include "providers/keys/APIKeyStore.h"

#include <QCoroTask>
#include <QList>
#include <QString>

#include <optional>

namespace quillmere::providers::keys {

// One named key of a provider that tracks several; coded as {"id", "label", "key"}.
struct ProviderKeyAccount {
    QString id;    // unique among the provider's keys
    QString label; // the user's name for it; may be empty
    QString key;

    bool operator==(const ProviderKeyAccount&) const = default;
};

// A provider that keeps several named keys as the one saved value of its store: either a plain
// key (one unnamed account) or a compact JSON array of accounts. A plain value.
struct ProviderKeyAccounts {
    APIKeyStore store;
    QString implicitAccountID; // the id of a key saved in the plain form
    int maxAccounts = 5;

    static ProviderKeyAccounts openRouter();
    static ProviderKeyAccounts synthetic();
    static ProviderKeyAccounts zai();
    static ProviderKeyAccounts openCodeGoExtra();

    // Never fails. Blank text gives no account; a JSON array gives its usable entries in order
    // (each read on its own: a malformed entry or one with a blank key is skipped), at most
    // `maxAccounts`; any other text is one plain key under `implicitAccountID`.
    static QList<ProviderKeyAccount> decode(const QString& raw, const QString& implicitAccountID,
                                            int maxAccounts);
    // The text to save (labels and keys trimmed, blank keys dropped, at most `maxAccounts`);
    // nullopt when no key remains. One unlabelled key is saved plain.
    static std::optional<QString> encode(const QList<ProviderKeyAccount>& accounts,
                                         int maxAccounts);

    QList<ProviderKeyAccount> decode(const QString& raw) const
    {
        return decode(raw, implicitAccountID, maxAccounts);
    }
    // The list as the store resolves it (saved, else key file, else environment).
    QCoro::Task<QList<ProviderKeyAccount>> load() const;
    // The list with where the store's key comes from, as the settings field shows them.
    struct Loaded {
        QList<ProviderKeyAccount> accounts;
        APIKeyStore::Status status = APIKeyStore::Status::notSet;
    };
    QCoro::Task<Loaded> loadWithStatus() const;
    // Saves the encoded list, or removes the item when it is empty. True on success.
    QCoro::Task<bool> save(QList<ProviderKeyAccount> accounts) const;
};

} // namespace quillmere::providers::keys
