/*
 * Keeps a provider's several named keys inside the one string that an APIKeyStore holds. Loading
 * resolves that string and decodes it; saving encodes the list and stores it, or removes the item
 * when no key is left. A lone key without a label is written plain, so it loses its own id and
 * comes back under the implicit one.
 */
#include "providers/keys/ProviderKeyAccounts.h"

#include "base/Json.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QJsonParseError>

namespace quillmere::providers::keys {

namespace {

// These names are part of the saved text: after a change to one, entries saved before would count
// as malformed and be skipped.
constexpr QLatin1StringView kAccountId{"id"};
constexpr QLatin1StringView kAccountLabel{"label"};
constexpr QLatin1StringView kAccountKey{"key"};

// The lookups may run before the check, since toObject() on anything else gives an empty object.
// All three fields must be strings: an entry without a label is refused, one with an empty label
// passes.
std::optional<ProviderKeyAccount> decodedAccount(const QJsonValue& entry)
{
    const QJsonObject object = entry.toObject();
    const QJsonValue id = object.value(kAccountId);
    const QJsonValue label = object.value(kAccountLabel);
    const QJsonValue key = object.value(kAccountKey);
    if (!entry.isObject() || !id.isString() || !label.isString() || !key.isString()) {
        return std::nullopt;
    }
    return ProviderKeyAccount{id.toString(), label.toString(), key.toString()};
}

// A key saved plain carries no id, so the one named here is what its account gets on each load.
ProviderKeyAccounts describe(APIKeyStore store, const char* implicitID, int maxAccounts)
{
    return ProviderKeyAccounts{std::move(store), QLatin1StringView(implicitID), maxAccounts};
}

} // namespace

ProviderKeyAccounts ProviderKeyAccounts::openRouter()
{
    return describe(APIKeyStore::forTool(core::ToolID::OpenRouter), "openrouter.default", 8);
}

ProviderKeyAccounts ProviderKeyAccounts::synthetic()
{
    return describe(APIKeyStore::forTool(core::ToolID::Synthetic), "synthetic.default", 5);
}

ProviderKeyAccounts ProviderKeyAccounts::zai()
{
    return describe(APIKeyStore::forTool(core::ToolID::Zai), "zai.default", 5);
}

ProviderKeyAccounts ProviderKeyAccounts::openCodeGoExtra()
{
    return describe(APIKeyStore::openCodeGoAccounts(), "opencode-go.extra", 5);
}

QList<ProviderKeyAccount>
ProviderKeyAccounts::decode(const QString& raw, const QString& implicitAccountID, int maxAccounts)
{
    const QString trimmed = raw.trimmed();
    if (trimmed.isEmpty()) {
        return {};
    }
    // Text that starts with a bracket but does not parse falls through to the last return and
    // counts as one plain key.
    if (trimmed.startsWith(QLatin1Char('['))) {
        QJsonParseError error{};
        const QJsonDocument document = QJsonDocument::fromJson(trimmed.toUtf8(), &error);
        if (error.error == QJsonParseError::NoError && document.isArray()) {
            // Entry by entry: one damaged entry must not turn the whole list, every other key
            // included, into one "key" sent to the provider.
            QList<ProviderKeyAccount> accounts;
            for (const QJsonValue& entry : document.array()) {
                // The limit counts accepted entries: with a limit of 5, two blank keys followed by
                // five good ones still give five accounts.
                if (accounts.size() >= maxAccounts) {
                    break;
                }
                std::optional<ProviderKeyAccount> account = decodedAccount(entry);
                if (account && !account->key.trimmed().isEmpty()) {
                    accounts.append(std::move(*account));
                }
            }
            // May be empty: a valid array without a usable entry means no accounts, not a plain
            // key.
            return accounts;
        }
    }
    return {ProviderKeyAccount{implicitAccountID, QString(), trimmed}};
}

std::optional<QString> ProviderKeyAccounts::encode(const QList<ProviderKeyAccount>& accounts,
                                                   int maxAccounts)
{
    QList<ProviderKeyAccount> kept;
    for (const ProviderKeyAccount& account : accounts) {
        if (kept.size() >= maxAccounts) {
            break;
        }
        const QString key = account.key.trimmed();
        if (!key.isEmpty()) {
            kept.append(ProviderKeyAccount{account.id, account.label.trimmed(), key});
        }
    }
    if (kept.isEmpty()) {
        return std::nullopt;
    }
    // The array form is needed as soon as there is a label to keep or a second key.
    if (kept.size() == 1 && kept.front().label.isEmpty()) {
        return kept.front().key;
    }
    QJsonArray array;
    for (const ProviderKeyAccount& account : kept) {
        array.append(QJsonObject{
            {kAccountId, account.id}, {kAccountLabel, account.label}, {kAccountKey, account.key}});
    }
    return QString::fromUtf8(base::json::compact(array));
}

QCoro::Task<QList<ProviderKeyAccount>> ProviderKeyAccounts::load() const
{
    const ProviderKeyAccounts self = *this; // the caller's value may not outlive the await
    const std::optional<QString> raw = co_await self.store.resolvedKey();
    co_return raw ? self.decode(*raw) : QList<ProviderKeyAccount>();
}

QCoro::Task<ProviderKeyAccounts::Loaded> ProviderKeyAccounts::loadWithStatus() const
{
    const ProviderKeyAccounts self = *this;
    QList<ProviderKeyAccount> accounts = co_await self.load();
    // After the read, which brings the keyring's index up to date for this account.
    co_return Loaded{std::move(accounts), self.store.status()};
}

QCoro::Task<bool> ProviderKeyAccounts::save(QList<ProviderKeyAccount> accounts) const
{
    // This value is read before the first await and not after it, so unlike load() no copy of the
    // whole is needed.
    const QString account = store.account;
    const std::optional<QString> text = encode(accounts, maxAccounts);
    if (!text) {
        // A later load() may still give accounts, as the store then turns to the key file or the
        // environment.
        co_return co_await APIKeyStore::remove(account);
    }
    co_return co_await APIKeyStore::save(*text, account);
}

} // namespace quillmere::providers::keys
