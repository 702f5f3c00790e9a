#include "providers/musecode/MuseCodeCredentials.h"

#include "base/Json.h"
#include "base/NextSignal.h"
#include "base/Paths.h"
#include "providers/keys/APIKeyring.h"
#include "system/SecretStore.h"

#include <QJsonObject>
#include <QLoggingCategory>
#include <QObject>
#include <QProcessEnvironment>

namespace quillmere::providers::musecode::MuseCodeCredentials {

namespace detail {

// Reads of the item take turns in the order asked: while the user answers an unlock prompt the
// reads behind it wait, so no second prompt opens and no silent read misses what is granted.
class KeyringTurns final : public QObject {
    Q_OBJECT

public:
    quint64 take() { return m_next++; }
    bool serves(quint64 ticket) const { return ticket == m_serving; }
    void pass()
    {
        ++m_serving;
        Q_EMIT passed();
    }

Q_SIGNALS:
    void passed();

private:
    quint64 m_next = 0;
    quint64 m_serving = 0;
};

} // namespace detail

namespace {

Q_LOGGING_CATEGORY(lcMuseCode, "quillmere.MuseCode")

using Kind = KeychainRead::Kind;

std::optional<QString> nestedToken(const QJsonObject& root)
{
    const QJsonValue provider = root.value(QLatin1StringView("provider"));
    if (!provider.isObject()) {
        return std::nullopt;
    }
    const QJsonValue meta = provider.toObject().value(QLatin1StringView("meta"));
    if (!meta.isObject()) {
        return std::nullopt;
    }
    return usableToken(meta.toObject().value(QLatin1StringView("access_token")));
}

} // namespace

GrantedToken& GrantedToken::shared()
{
    static GrantedToken granted;
    return granted;
}

std::optional<QString> GrantedToken::token() const
{
    const std::lock_guard<std::mutex> guard(m_lock);
    return m_token;
}

void GrantedToken::set(const QString& token)
{
    const std::lock_guard<std::mutex> guard(m_lock);
    m_token = token;
}

void GrantedToken::clear()
{
    const std::lock_guard<std::mutex> guard(m_lock);
    m_token.reset();
}

QString authFilePath()
{
    const QString config =
        QProcessEnvironment::systemEnvironment().value(QStringLiteral("XDG_CONFIG_HOME")).trimmed();
    if (config.startsWith(QLatin1Char('/'))) {
        return config + QStringLiteral("/muse/auth.json");
    }
    return base::paths::home() + QStringLiteral("/.config/muse/auth.json");
}

std::optional<QString> usableToken(const QJsonValue& value)
{
    if (!value.isString()) {
        return std::nullopt;
    }
    const QString token = value.toString().trimmed();
    if (!token.startsWith(kTokenPrefix) || token.size() <= kTokenPrefix.size()) {
        return std::nullopt;
    }
    return token;
}

std::optional<QString> tokenFromAuthFile(const QByteArray& data)
{
    const std::optional<QJsonObject> root = base::json::parseObject(data);
    return root ? nestedToken(*root) : std::nullopt;
}

std::optional<QString> tokenFromKeychainData(const QByteArray& data)
{
    const std::optional<QJsonObject> root = base::json::parseObject(data);
    if (!root) {
        return std::nullopt;
    }
    if (std::optional<QString> top = usableToken(root->value(QLatin1StringView("access_token")))) {
        return top;
    }
    return nestedToken(*root);
}

namespace {

detail::KeyringTurns& keyringTurns()
{
    static detail::KeyringTurns* const turns = new detail::KeyringTurns;
    return *turns;
}

QCoro::Task<KeychainRead> readKeychainNow(bool allowUI)
{
    system::SecretStore& secrets = keys::APIKeyring::shared().secrets();
    if (allowUI) {
        const system::TaskStatus unlocked = co_await secrets.unlock();
        if (!unlocked.status.isOk()) {
            co_return KeychainRead{Kind::accessNeeded, {}};
        }
    }
    const system::SecretAttributes item =
        system::genericPasswordAttributes(kKeyringService, kKeyringAccount);
    const system::SecretRead read = co_await secrets.readForeignSecret(item);
    if (read.isLocked) {
        co_return KeychainRead{Kind::accessNeeded, {}};
    }
    if (!read.status.isOk()) {
        qCWarning(lcMuseCode, "Muse Code keyring read failed: %s",
                  qUtf8Printable(read.status.message()));
        co_return KeychainRead{Kind::unreadable, {}};
    }
    if (!read.secret) {
        co_return KeychainRead{Kind::notFound, {}};
    }
    if (const std::optional<QString> token = tokenFromKeychainData(*read.secret)) {
        co_return KeychainRead{Kind::token, *token};
    }
    qCWarning(lcMuseCode, "Muse Code keyring item has no device-code token");
    co_return KeychainRead{Kind::unreadable, {}};
}

} // namespace

QCoro::Task<KeychainRead> readKeychain(bool allowUI)
{
    detail::KeyringTurns& turns = keyringTurns();
    const quint64 ticket = turns.take();
    while (!turns.serves(ticket)) {
        co_await base::nextSignal(&turns, &detail::KeyringTurns::passed);
    }
    const KeychainRead read = co_await readKeychainNow(allowUI);
    turns.pass();
    co_return read;
}

QCoro::Task<KeychainRead> requestKeychainAccess()
{
    const KeychainRead read = co_await readKeychain(true);
    if (read.kind == Kind::token) {
        GrantedToken::shared().set(read.token);
    }
    co_return read;
}

} // namespace quillmere::providers::musecode::MuseCodeCredentials

#include "MuseCodeCredentials.moc"
