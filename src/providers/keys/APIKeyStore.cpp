#include "providers/keys/APIKeyStore.h"

#include "base/Files.h"
#include "base/Paths.h"
#include "base/Utf8.h"
#include "core/ToolDescriptor.h"
#include "providers/common/ProviderRequest.h"
#include "providers/keys/APIKeyring.h"
#include "system/SecretStore.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QJsonParseError>
#include <QProcessEnvironment>

#include <span>

namespace quillmere::providers::keys {

const QString APIKeyStore::kService = QStringLiteral("com.quillmere.app.apikey");

namespace {

// Key files are small; anything larger is not a key file, and reading it whole would cost.
constexpr qint64 kMaxKeyFileBytes = 64 * 1024;

std::optional<QString> nonBlank(const QString& text)
{
    const QString trimmed = text.trimmed();
    return trimmed.isEmpty() ? std::nullopt : std::optional<QString>(trimmed);
}

// Another program's file: a FIFO or a device in its place is never waited on or read.
std::optional<QString> readKeyFileText(const QString& path)
{
    const std::optional<QByteArray> bytes = base::readFile(path, kMaxKeyFileBytes);
    return bytes ? base::strictUtf8(*bytes) : std::nullopt;
}

struct KeyFileHit {
    QString key;
    QString path;
};

std::optional<KeyFileHit> firstKeyFileHit(const QStringList& paths,
                                          const APIKeyStore::KeyFileParser& parser)
{
    for (const QString& path : paths) {
        const std::optional<QString> text = readKeyFileText(path);
        if (!text) {
            continue;
        }
        std::optional<QString> key = parser ? parser(*text) : APIKeyStore::parseKeyFile(*text);
        if (key) {
            return KeyFileHit{std::move(*key), path};
        }
    }
    return std::nullopt;
}

struct EnvironmentHit {
    QString key;
    QString name;
};

std::optional<EnvironmentHit> firstEnvironmentHit(const QStringList& names)
{
    const QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    for (const QString& name : names) {
        if (const std::optional<QString> value = nonBlank(environment.value(name))) {
            return EnvironmentHit{*value, name};
        }
    }
    return std::nullopt;
}

QStringList homeFiles(std::span<const char* const> suffixes)
{
    const QString home = base::paths::home();
    QStringList paths;
    for (const char* suffix : suffixes) {
        paths.append(home + QLatin1StringView(suffix));
    }
    return paths;
}

APIKeyStore makeStore(const char* account, QStringList environmentNames,
                      QStringList configPaths = {})
{
    return APIKeyStore{
        QLatin1StringView(account), std::move(environmentNames), std::move(configPaths), {}};
}

} // namespace

QString APIKeyStore::Resolved::originText() const
{
    switch (source) {
    case Source::saved:
        return QStringLiteral("the key saved in Quillmere");
    case Source::keyFile: {
        const QString home = base::paths::home();
        const QString shown = origin.startsWith(home + QLatin1Char('/'))
                                  ? QLatin1Char('~') + origin.mid(home.size())
                                  : origin;
        return QStringLiteral("the file ") + shown;
    }
    case Source::environment:
        return origin;
    }
    return origin;
}

std::optional<QString> APIKeyStore::Resolved::refusal(const QString& what, bool bearer) const
{
    if (bearer ? isSendableToken(key) : isSendableHeaderValue(key)) {
        return std::nullopt;
    }
    const QString held = bearer ? QStringLiteral(" holds a line break, a blank or another "
                                                 "character that can't be sent. ")
                                : QStringLiteral(" holds a line break or another character that "
                                                 "can't be sent. ");
    return what + QStringLiteral(" from ") + originText() + held +
           QStringLiteral("Enter it alone, with nothing around it.");
}

QCoro::Task<std::optional<APIKeyStore::Resolved>> APIKeyStore::resolved() const
{
    // Copied before the await: the store may be a temporary of the caller's.
    const QStringList paths = configPaths;
    const KeyFileParser parser = configKeyParser;
    const QStringList names = environmentNames;
    const std::optional<QString> saved = co_await savedKey(account);
    if (saved) {
        co_return Resolved{*saved, Resolved::Source::saved, {}};
    }
    if (const std::optional<KeyFileHit> file = firstKeyFileHit(paths, parser)) {
        co_return Resolved{file->key, Resolved::Source::keyFile, file->path};
    }
    if (const std::optional<EnvironmentHit> variable = firstEnvironmentHit(names)) {
        co_return Resolved{variable->key, Resolved::Source::environment, variable->name};
    }
    co_return std::nullopt;
}

QCoro::Task<std::optional<QString>> APIKeyStore::resolvedKey() const
{
    const std::optional<Resolved> found = co_await resolved();
    co_return found ? std::optional<QString>(found->key) : std::nullopt;
}

std::optional<QString> APIKeyStore::externalKey() const
{
    if (std::optional<QString> variable = environmentKey(environmentNames)) {
        return variable;
    }
    return configFileKey(configPaths, configKeyParser);
}

APIKeyStore::Status APIKeyStore::status() const
{
    const bool saved = APIKeyring::shared().hasSaved(account);
    const bool external = externalKey().has_value();
    if (saved) {
        return external ? Status::overrideActive : Status::saved;
    }
    return external ? Status::fromEnvironment : Status::notSet;
}

QCoro::Task<std::optional<QString>> APIKeyStore::savedKey(QString account)
{
    APIKeyring& keyring = APIKeyring::shared();
    const system::SecretRead read = co_await keyring.secrets().readSecret(kService, account);
    if (!read.status.isOk()) {
        // A locked keyring reads as no saved key; the index keeps what it knew.
        co_return std::nullopt;
    }
    const std::optional<QString> text =
        read.secret ? base::strictUtf8(*read.secret) : std::optional<QString>();
    const std::optional<QString> key = text ? nonBlank(*text) : std::nullopt;
    // An item holding only blanks or broken bytes yields no key, so it counts as not saved.
    APIKeyring::shared().noteSaved(account, key.has_value());
    co_return key;
}

QCoro::Task<bool> APIKeyStore::save(QString key, QString account)
{
    const QString trimmed = key.trimmed();
    if (trimmed.isEmpty()) {
        co_return co_await remove(account);
    }
    const system::TaskStatus written =
        co_await APIKeyring::shared().secrets().writeSecret(kService, account, trimmed.toUtf8());
    if (written.status.isOk()) {
        APIKeyring::shared().noteSaved(account, true);
    }
    co_return written.status.isOk();
}

QCoro::Task<bool> APIKeyStore::remove(QString account)
{
    const system::TaskStatus deleted =
        co_await APIKeyring::shared().secrets().deleteSecret(kService, account);
    if (deleted.status.isOk()) {
        APIKeyring::shared().noteSaved(account, false);
    }
    co_return deleted.status.isOk();
}

std::optional<QString> APIKeyStore::environmentKey(const QStringList& names)
{
    const std::optional<EnvironmentHit> hit = firstEnvironmentHit(names);
    return hit ? std::optional<QString>(hit->key) : std::nullopt;
}

std::optional<QString> APIKeyStore::configFileKey(const QStringList& paths,
                                                  const KeyFileParser& parser)
{
    const std::optional<KeyFileHit> hit = firstKeyFileHit(paths, parser);
    return hit ? std::optional<QString>(hit->key) : std::nullopt;
}

std::optional<QString> APIKeyStore::parseKeyFile(const QString& text)
{
    const QString trimmed = text.trimmed();
    if (trimmed.isEmpty()) {
        return std::nullopt;
    }
    if (!trimmed.contains(QLatin1Char('{'))) {
        return trimmed;
    }
    QJsonParseError error{};
    const QJsonDocument document = QJsonDocument::fromJson(trimmed.toUtf8(), &error);
    if (error.error != QJsonParseError::NoError || !document.isObject()) {
        return std::nullopt;
    }
    const QJsonObject object = document.object();
    for (const char* name : {"apiKey", "api_key", "key"}) {
        const QJsonValue value = object.value(QLatin1StringView(name));
        if (value.isString()) {
            if (std::optional<QString> key = nonBlank(value.toString())) {
                return key;
            }
        }
    }
    return std::nullopt;
}

APIKeyStore APIKeyStore::deepSeekPlatform()
{
    return makeStore("deepseek-platform", {QStringLiteral("DEEPSEEK_PLATFORM_TOKEN"),
                                           QStringLiteral("DEEPSEEK_USER_TOKEN")});
}

APIKeyStore APIKeyStore::forTool(core::ToolID tool)
{
    const core::ToolKeySources& sources = core::toolDescriptor(tool).keySources;
    Q_ASSERT(sources.account);
    QStringList environmentNames;
    for (const char* name : sources.environmentNames) {
        environmentNames.append(QLatin1StringView(name));
    }
    return makeStore(sources.account, std::move(environmentNames), homeFiles(sources.homeFiles));
}

APIKeyStore APIKeyStore::grokBotCursorSession()
{
    return makeStore("grokbot-cursor-session", {QStringLiteral("GROK_BOT_CURSOR_SESSION"),
                                                QStringLiteral("CURSOR_SESSION_COOKIE")});
}

APIKeyStore APIKeyStore::mistralSession()
{
    return makeStore("mistral-session", {QStringLiteral("MISTRAL_CONSOLE_COOKIE")});
}

APIKeyStore APIKeyStore::openCodeGoCookie()
{
    return makeStore("opencode-go-cookie", {QStringLiteral("OPENCODE_GO_AUTH_COOKIE")});
}

APIKeyStore APIKeyStore::cursorSession()
{
    return makeStore("cursor-session", {});
}

APIKeyStore APIKeyStore::openCodeGoAccounts()
{
    return makeStore("opencode-go-accounts", {});
}

APIKeyStore APIKeyStore::typeSafeSession(const QString& accountID)
{
    return APIKeyStore{QStringLiteral("typesafe-session-") + accountID, {}, {}, {}};
}

} // namespace quillmere::providers::keys
