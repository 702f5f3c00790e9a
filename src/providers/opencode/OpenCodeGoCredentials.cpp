// Which OpenCode Go credentials the view model asks with: the primary one and the extra keys.
#include "base/Files.h"
#include "base/Json.h"
#include "providers/keys/ProviderKeyAccounts.h"
#include "providers/opencode/OpenCodeGoAPIService.h"
#include "providers/opencode/OpenCodeV2SignIn.h"

namespace quillmere::providers::opencode {

namespace {

constexpr qint64 kOpenCodeAuthFileLimit = 4 << 20;
constexpr int kOpenCodeKeyDepth = 2;

bool isOpenCodeKeyName(const QString& plain)
{
    for (const char* name : {"key", "apikey", "token", "access", "accesstoken", "secret"}) {
        if (plain == QLatin1StringView(name)) {
            return true;
        }
    }
    return false;
}

OpenCodeGoAPIService::Credential openCodeKeyCredential(const QString& key)
{
    return OpenCodeGoAPIService::Credential{key, std::nullopt, key, std::nullopt};
}

} // namespace

std::optional<QString> OpenCodeGoAPIService::environmentKey()
{
    const QString key = qEnvironmentVariable("OPENCODE_API_KEY").trimmed();
    return key.isEmpty() ? std::nullopt : std::optional(key);
}

std::optional<OpenCodeGoAPIService::Credential>
OpenCodeGoAPIService::credential(const std::optional<OpenCodeV2SignIn>& signIn,
                                 const QStringList& dataDirectories)
{
    if (const std::optional<QString> key = environmentKey()) {
        return openCodeKeyCredential(*key);
    }
    if (signIn) {
        switch (signIn->kind) {
        case OpenCodeV2SignIn::Kind::login:
            return Credential{signIn->login->token, signIn->login->orgID,
                              QStringLiteral("opencode-v2:") + signIn->login->rowID,
                              signIn->login->expiresAt};
        case OpenCodeV2SignIn::Kind::signedOut:
        case OpenCodeV2SignIn::Kind::unreadable:
            // Signed out in OpenCode: an old key left in an auth file is not borrowed.
            return std::nullopt;
        case OpenCodeV2SignIn::Kind::v1:
            break;
        }
    }
    for (const QString& folder : dataDirectories) {
        for (const char* name : {"auth.json", "account.json"}) {
            const std::optional<QByteArray> bytes = base::readFile(
                folder + QLatin1Char('/') + QLatin1StringView(name), kOpenCodeAuthFileLimit);
            const std::optional<QJsonObject> object =
                bytes ? base::json::parseObject(*bytes) : std::nullopt;
            if (!object) {
                continue;
            }
            if (const std::optional<QString> key = findKey(*object, 0, false)) {
                return openCodeKeyCredential(*key);
            }
        }
    }
    return std::nullopt;
}

std::optional<QString> OpenCodeGoAPIService::findKey(const QJsonObject& object, int depth,
                                                     bool underOpenCode)
{
    if (depth > kOpenCodeKeyDepth) {
        return std::nullopt;
    }
    for (auto entry = object.constBegin(); entry != object.constEnd(); ++entry) {
        const QString lower = entry.key().toLower();
        QString plain = lower;
        plain.remove(QLatin1Char('-')).remove(QLatin1Char('_'));
        const bool openCodeName = lower.startsWith(QLatin1StringView("opencode"));
        const QJsonValue value = entry.value();
        if (underOpenCode && value.isString() && !value.toString().isEmpty() &&
            isOpenCodeKeyName(plain)) {
            return value.toString();
        }
        if (!value.isObject()) {
            continue;
        }
        if (openCodeName || underOpenCode) {
            if (std::optional<QString> found = findKey(value.toObject(), depth + 1, true)) {
                return found;
            }
        } else if (lower == QLatin1StringView("active") || lower == QLatin1StringView("accounts") ||
                   lower == QLatin1StringView("providers")) {
            if (std::optional<QString> found = findKey(value.toObject(), depth + 1, false)) {
                return found;
            }
        }
    }
    return std::nullopt;
}

QList<std::pair<keys::ProviderKeyAccount, QString>>
OpenCodeGoAPIService::extraAccounts(const QList<keys::ProviderKeyAccount>& accounts,
                                    const std::optional<QString>& excluding)
{
    QList<std::pair<keys::ProviderKeyAccount, QString>> pairs;
    for (qsizetype index = 0; index < accounts.size(); ++index) {
        const keys::ProviderKeyAccount& account = accounts[index];
        if (excluding && account.key == *excluding) {
            continue;
        }
        const QString label = account.label.trimmed();
        // The primary account is number 1; a skipped key keeps its number.
        pairs.append(
            {account, label.isEmpty() ? QStringLiteral("Go account %1").arg(index + 2) : label});
    }
    return pairs;
}

} // namespace quillmere::providers::opencode
