/*
 * Stores signed-in accounts as a JSON array in the preferences and their sessions in the keyring,
 * tied together by the account id. all decodes the array and save rewrites it; upsert and remove
 * go to the keyring first and change the list only once that succeeds, reading it afresh after the
 * wait. Entries that fromJson rejects are skipped on reading but carried through each write.
 */
#include "providers/typesafe/TypeSafeSessionAccount.h"

#include "base/Preferences.h"
#include "providers/keys/APIKeyStore.h"

#include <QJsonArray>
#include <QJsonDocument>

#include <algorithm>

namespace quillmere::providers::typesafe {

namespace {

constexpr QLatin1StringView kTypeSafeIDKey{"id"};
constexpr QLatin1StringView kTypeSafeRemoteKey{"remoteUserID"};
constexpr QLatin1StringView kTypeSafeLabelKey{"label"};
constexpr QLatin1StringView kTypeSafeCreatedKey{"createdAt"};

// Returns the raw entries, including ones fromJson rejects, because save has to carry those over.
// Absent data, broken JSON and a root that is not an array all give an empty array.
QJsonArray storedTypeSafeEntries(const base::Preferences& preferences)
{
    const std::optional<QByteArray> data = preferences.data(TypeSafeSessionAccount::kPreferenceKey);
    if (!data) {
        return {};
    }
    const QJsonDocument document = QJsonDocument::fromJson(*data);
    return document.isArray() ? document.array() : QJsonArray();
}

// Used for both the stored id and the keyring name; another form here would make sessions already
// saved impossible to find.
QString typeSafeUuidText(const QUuid& id)
{
    return id.toString(QUuid::WithoutBraces).toUpper();
}

void sortByCreation(QList<TypeSafeSessionAccount>& accounts)
{
    std::stable_sort(accounts.begin(), accounts.end(),
                     [](const TypeSafeSessionAccount& a, const TypeSafeSessionAccount& b) {
                         return a.createdAt.secondsSince1970 < b.createdAt.secondsSince1970;
                     });
}

} // namespace

const QString TypeSafeSessionAccount::kPreferenceKey = QStringLiteral("QM.typesafe.accounts.v1");

QJsonObject TypeSafeSessionAccount::toJson() const
{
    return QJsonObject{{kTypeSafeIDKey, typeSafeUuidText(id)},
                       {kTypeSafeRemoteKey, remoteUserID},
                       {kTypeSafeLabelKey, label},
                       {kTypeSafeCreatedKey, createdAt.secondsSince2001()}};
}

std::optional<TypeSafeSessionAccount> TypeSafeSessionAccount::fromJson(const QJsonObject& json)
{
    const QJsonValue id = json.value(kTypeSafeIDKey);
    const QJsonValue remote = json.value(kTypeSafeRemoteKey);
    const QJsonValue label = json.value(kTypeSafeLabelKey);
    const QJsonValue created = json.value(kTypeSafeCreatedKey);
    if (!id.isString() || !remote.isString() || !label.isString() || !created.isDouble()) {
        return std::nullopt;
    }
    const QUuid uuid(id.toString());
    // QUuid turns malformed text into a null id, so this one test covers bad text as well.
    if (uuid.isNull()) {
        return std::nullopt;
    }
    return TypeSafeSessionAccount{uuid, remote.toString(), label.toString(),
                                  base::Instant::fromSecondsSince2001(created.toDouble())};
}

QString TypeSafeSessionAccount::keyringAccount(const QUuid& id)
{
    return QStringLiteral("typesafe-session-") + typeSafeUuidText(id);
}

QList<TypeSafeSessionAccount> TypeSafeSessionAccount::all(const base::Preferences& preferences)
{
    QList<TypeSafeSessionAccount> accounts;
    for (const QJsonValue& entry : storedTypeSafeEntries(preferences)) {
        // Counts decoded accounts, not entries: with seven entries of which the first two do not
        // decode, the other five are all returned.
        if (accounts.size() == kMaxAccounts) {
            break;
        }
        if (std::optional<TypeSafeSessionAccount> account = fromJson(entry.toObject())) {
            accounts.append(std::move(*account));
        }
    }
    return accounts;
}

bool TypeSafeSessionAccount::save(base::Preferences& preferences,
                                  const QList<TypeSafeSessionAccount>& accounts)
{
    QJsonArray entries;
    for (const TypeSafeSessionAccount& account :
         accounts.first(std::min<qsizetype>(accounts.size(), kMaxAccounts))) {
        // JSON has no NaN or infinity; such a time would be written as null and fail to decode
        // later. Leaving before setData keeps the stored list as it was.
        if (!std::isfinite(account.createdAt.secondsSince1970)) {
            return false;
        }
        entries.append(account.toJson());
    }
    // An entry that decodes is not carried over, so leaving an account out of the passed list is
    // what deletes it.
    for (const QJsonValue& stored : storedTypeSafeEntries(preferences)) {
        if (!stored.isObject() || !fromJson(stored.toObject())) {
            entries.append(stored);
        }
    }
    preferences.setData(kPreferenceKey, QJsonDocument(entries).toJson(QJsonDocument::Compact));
    return true;
}

// The strings are taken by value because the coroutine still uses them after waiting on the
// keyring, when a caller's temporaries may be gone. A known user keeps the creation time, and so
// the place in the list.
QCoro::Task<bool> TypeSafeSessionAccount::upsert(base::Preferences& preferences,
                                                 QString remoteUserID, QString label,
                                                 QString cookieHeader, base::Instant now)
{
    QList<TypeSafeSessionAccount> accounts = all(preferences);
    const QString trimmedLabel = label.trimmed();
    const auto known =
        std::find_if(accounts.begin(), accounts.end(), [&remoteUserID](const auto& account) {
            return account.remoteUserID == remoteUserID;
        });
    TypeSafeSessionAccount record;
    const bool existing = known != accounts.end();
    if (existing) {
        record = *known;
        record.remoteUserID = remoteUserID;
        if (!trimmedLabel.isEmpty()) {
            record.label = trimmedLabel;
        }
        const QUuid oldID = record.id;
        accounts.removeIf([&oldID](const auto& account) { return account.id == oldID; });
    } else {
        if (accounts.size() >= kMaxAccounts) {
            co_return false;
        }
        record = TypeSafeSessionAccount{
            QUuid::createUuid(), remoteUserID,
            trimmedLabel.isEmpty() ? QStringLiteral("TypeSafe") : trimmedLabel, now};
    }
    const QString account = keyringAccount(record.id);
    bool saved = co_await keys::APIKeyStore::save(cookieHeader, account);
    // When the keyring refuses the new session for a known account, a fresh id gives a new item
    // name to try. The old item is removed only after that second save has succeeded.
    if (!saved && existing) {
        const QUuid oldID = record.id;
        record.id = QUuid::createUuid();
        const QString retryAccount = keyringAccount(record.id);
        saved = co_await keys::APIKeyStore::save(cookieHeader, retryAccount);
        if (saved) {
            // The old item may hold the previous session: it must not outlive the account.
            const QString oldAccount = keyringAccount(oldID);
            co_await keys::APIKeyStore::remove(oldAccount);
        }
    }
    if (!saved) {
        co_return false;
    }
    // Read again: the list may have changed while the keyring was busy.
    QList<TypeSafeSessionAccount> current = all(preferences);
    // Matching the user as well as the id matters after a retry: the stored entry still has the
    // old id A while the record has B, and only the user id ties them together. It also drops an
    // entry for the same user added during the wait.
    current.removeIf([&record, &remoteUserID](const auto& entry) {
        return entry.id == record.id || entry.remoteUserID == remoteUserID;
    });
    current.append(record);
    sortByCreation(current);
    co_return save(preferences, current);
}

QCoro::Task<bool> TypeSafeSessionAccount::remove(base::Preferences& preferences, QUuid id)
{
    // The session goes first: a refused deletion keeps the account listed, so it can be removed
    // again, and never leaves its session in the keyring with nothing pointing at it.
    if (!co_await keys::APIKeyStore::remove(keyringAccount(id))) {
        co_return false;
    }
    // Read after the keyring wait, so changes made to the list in the meantime are kept.
    QList<TypeSafeSessionAccount> accounts = all(preferences);
    accounts.removeIf([&id](const auto& account) { return account.id == id; });
    co_return save(preferences, accounts);
}

} // namespace quillmere::providers::typesafe
