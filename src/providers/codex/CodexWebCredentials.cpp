#include "providers/codex/CodexWebCredentials.h"

#include "base/Files.h"
#include "base/Json.h"
#include "core/CredentialWait.h"
#include "providers/codex/CodexJsonValues.h"

#include <QDir>
#include <QFile>

namespace quillmere::providers::codex {

namespace {

constexpr QLatin1StringView kAccessToken{"accessToken"};
constexpr QLatin1StringView kRefreshToken{"refreshToken"};
constexpr QLatin1StringView kIdToken{"idToken"};
constexpr QLatin1StringView kWebExpiresAt{"expiresAt"};
constexpr QLatin1StringView kEmail{"email"};
constexpr QLatin1StringView kPlanType{"planType"};

// An auth file is a few kilobytes; anything far larger is not one.
constexpr qint64 kCodexAuthFileLimit = 1 << 20;

QString codexAuthFilePath(const QString& folder)
{
    return QDir(folder).filePath(QStringLiteral("auth.json"));
}

} // namespace

QJsonObject CodexWebCredentials::toJson() const
{
    base::json::JsonWriter writer;
    writer.set(kAccessToken, accessToken);
    writer.setOptional(kRefreshToken, refreshToken);
    writer.setOptional(kIdToken, idToken);
    if (expiresAt) {
        writer.setInstant2001(kWebExpiresAt, *expiresAt);
    }
    writer.setOptional(kEmail, email);
    writer.setOptional(kPlanType, planType);
    return writer.object();
}

std::optional<CodexWebCredentials> CodexWebCredentials::fromJson(const QJsonObject& json)
{
    base::json::JsonReader reader(json);
    CodexWebCredentials credentials;
    credentials.accessToken = reader.requiredString(kAccessToken);
    credentials.refreshToken = reader.optionalString(kRefreshToken);
    credentials.idToken = reader.optionalString(kIdToken);
    credentials.expiresAt = reader.optionalInstant2001(kWebExpiresAt);
    credentials.email = reader.optionalString(kEmail);
    credentials.planType = reader.optionalString(kPlanType);
    if (!reader.ok()) {
        return std::nullopt;
    }
    return credentials;
}

std::optional<CodexWebCredentials> CodexWebCredentials::fromAuthFile(const QString& codexHome)
{
    QFile file;
    if (!base::openRegularFile(file, codexAuthFilePath(codexHome), base::Links::follow)) {
        return std::nullopt;
    }
    const QByteArray bytes = file.read(kCodexAuthFileLimit + 1);
    if (bytes.size() > kCodexAuthFileLimit) {
        return std::nullopt;
    }
    const std::optional<QJsonObject> document = base::json::parseObject(bytes);
    if (!document) {
        return std::nullopt;
    }
    const QJsonValue tokensValue = document->value(QLatin1StringView("tokens"));
    if (!tokensValue.isObject()) {
        return std::nullopt;
    }
    const QJsonObject tokens = tokensValue.toObject();
    const std::optional<QString> access = codexTextUnder(tokens, QLatin1StringView("access_token"));
    if (!access || access->isEmpty()) {
        return std::nullopt;
    }
    CodexWebCredentials credentials;
    credentials.accessToken = *access;
    const QJsonValue idToken = tokens.value(QLatin1StringView("id_token"));
    if (idToken.isString()) {
        credentials.idToken = idToken.toString();
    } else if (idToken.isObject()) {
        const QJsonObject parts = idToken.toObject();
        credentials.idToken = codexTextUnder(parts, QLatin1StringView("raw_jwt"));
        credentials.email = codexTextUnder(parts, QLatin1StringView("email"));
        credentials.planType = codexTextUnder(parts, QLatin1StringView("chatgpt_plan_type"));
    }
    credentials.refreshToken = codexTextUnder(tokens, QLatin1StringView("refresh_token"));
    return credentials;
}

std::optional<base::Instant> CodexWebCredentials::authFileModificationDate(const QString& configDir)
{
    return core::CredentialWait::fileModificationDate(codexAuthFilePath(configDir));
}

} // namespace quillmere::providers::codex
