#pragma once

#include "base/Instant.h"

#include <QCoroTask>
#include <QJsonObject>
#include <QList>
#include <QString>
#include <QUuid>

#include <optional>

namespace quillmere::base {
class Preferences;
}

namespace quillmere::providers::typesafe {

// One signed-in TypeSafe console account. The list lives in the preferences
// ("QM.typesafe.accounts.v1", at most five, oldest first); each account's session (a Cookie
// header) lives only in the keyring, as "typesafe-session-<UUID>". The store keeps nothing in
// memory: every call reads the list, changes it and writes it back. Main thread; the
// preferences passed in outlive every call.
struct TypeSafeSessionAccount {
    static constexpr int kMaxAccounts = 5;
    static const QString kPreferenceKey;

    QUuid id;
    QString remoteUserID;
    QString label;
    base::Instant createdAt;

    bool operator==(const TypeSafeSessionAccount&) const = default;

    QJsonObject toJson() const;
    // All four keys are required; nullopt otherwise.
    static std::optional<TypeSafeSessionAccount> fromJson(const QJsonObject& json);

    // "typesafe-session-" and the id's upper-case text.
    static QString keyringAccount(const QUuid& id);

    // The entries that decode, the first five. Missing or unreadable data gives none.
    static QList<TypeSafeSessionAccount> all(const base::Preferences& preferences);
    // Writes the first five of `accounts`; stored entries that do not decode are kept after
    // them untouched, since a newer version of the program may have written them.
    static bool save(base::Preferences& preferences, const QList<TypeSafeSessionAccount>& accounts);
    // Adds the console user's account, or refreshes it when it is known, and keeps the session
    // in the keyring. False, with nothing changed, when a sixth account would be added or the
    // keyring refuses the session.
    static QCoro::Task<bool> upsert(base::Preferences& preferences, QString remoteUserID,
                                    QString label, QString cookieHeader, base::Instant now);
    // Forgets the account: its keyring item first, then the list. False when the item could not
    // be deleted; the list then still holds the account.
    static QCoro::Task<bool> remove(base::Preferences& preferences, QUuid id);
};

} // namespace quillmere::providers::typesafe
