#include "providers/claude/credentials/ClaudeCredentials.h"

#include "base/Json.h"

#include <QJsonArray>
#include <QJsonValue>

namespace quillmere::providers::claude {

namespace {
constexpr QLatin1StringView kUserType{"userType"};
constexpr QLatin1StringView kCredentialsAccessToken{"accessToken"};
constexpr QLatin1StringView kCredentialsRefreshToken{"refreshToken"};
constexpr QLatin1StringView kApiKey{"apiKey"};
constexpr QLatin1StringView kSubscriptionType{"subscriptionType"};
constexpr QLatin1StringView kOrganizationId{"organizationId"};
constexpr QLatin1StringView kExpiresAt{"expiresAt"};
constexpr QLatin1StringView kScopes{"scopes"};
constexpr QLatin1StringView kCredentialsClaudeAiOauth{"claudeAiOauth"};
constexpr QLatin1StringView kAccountIdSnake{"account_id"};
constexpr QLatin1StringView kOrganizationIdSnake{"organization_id"};
constexpr QLatin1StringView kAnthropicConsole{"anthropicConsole"};

constexpr qint64 kMillisecondsThreshold = 10'000'000'000;

bool isEmptyText(const std::optional<QString>& text)
{
    return !text || text->isEmpty();
}

std::optional<QString> stringIfString(const QJsonValue& value)
{
    return value.isString() ? std::optional<QString>(value.toString()) : std::nullopt;
}

} // namespace

QString toRaw(ClaudeUserType type)
{
    return type == ClaudeUserType::api ? QStringLiteral("api") : QStringLiteral("subscription");
}

std::optional<ClaudeUserType> claudeUserTypeFromRaw(const QString& raw)
{
    if (raw == QLatin1StringView("subscription")) {
        return ClaudeUserType::subscription;
    }
    if (raw == QLatin1StringView("api")) {
        return ClaudeUserType::api;
    }
    return std::nullopt;
}

bool ClaudeCredentials::isEmpty() const
{
    return isEmptyText(accessToken) && isEmptyText(apiKey);
}

std::optional<double> ClaudeCredentials::expiresAtSeconds() const
{
    if (!expiresAt) {
        return std::nullopt;
    }
    const double value = static_cast<double>(*expiresAt);
    return *expiresAt > kMillisecondsThreshold ? value / 1000.0 : value;
}

QJsonObject ClaudeCredentials::toJson() const
{
    base::json::JsonWriter writer;
    writer.set(kUserType, toRaw(userType));
    writer.setOptional(kCredentialsAccessToken, accessToken);
    writer.setOptional(kCredentialsRefreshToken, refreshToken);
    writer.setOptional(kApiKey, apiKey);
    writer.set(kSubscriptionType, subscriptionType);
    writer.setOptional(kOrganizationId, organizationId);
    writer.setOptional(kExpiresAt, expiresAt);
    return writer.object();
}

std::optional<ClaudeCredentials> ClaudeCredentials::fromJson(const QJsonObject& json)
{
    base::json::JsonReader reader(json);
    const std::optional<ClaudeUserType> type =
        claudeUserTypeFromRaw(reader.requiredString(kUserType));
    ClaudeCredentials credentials;
    credentials.accessToken = reader.optionalString(kCredentialsAccessToken);
    credentials.refreshToken = reader.optionalString(kCredentialsRefreshToken);
    credentials.apiKey = reader.optionalString(kApiKey);
    credentials.subscriptionType = reader.requiredString(kSubscriptionType);
    credentials.organizationId = reader.optionalString(kOrganizationId);
    credentials.expiresAt = reader.optionalInteger(kExpiresAt);
    if (!reader.ok() || !type) {
        return std::nullopt;
    }
    credentials.userType = *type;
    return credentials;
}

QJsonObject ClaudeOAuthCredentials::toJson() const
{
    base::json::JsonWriter writer;
    writer.set(kCredentialsAccessToken, accessToken);
    writer.set(kCredentialsRefreshToken, refreshToken);
    writer.set(kExpiresAt, expiresAt);
    writer.set(kScopes, QJsonArray::fromStringList(scopes));
    writer.set(kSubscriptionType, subscriptionType);
    return writer.object();
}

std::optional<ClaudeOAuthCredentials> ClaudeOAuthCredentials::fromJson(const QJsonObject& json)
{
    base::json::JsonReader reader(json);
    ClaudeOAuthCredentials oauth;
    oauth.accessToken = reader.requiredString(kCredentialsAccessToken);
    oauth.refreshToken = reader.requiredString(kCredentialsRefreshToken);
    oauth.expiresAt = reader.requiredInteger(kExpiresAt);
    const QJsonArray scopes = reader.requiredArray(kScopes);
    oauth.subscriptionType = reader.requiredString(kSubscriptionType);
    if (!reader.ok()) {
        return std::nullopt;
    }
    for (const QJsonValue& scope : scopes) {
        if (!scope.isString()) {
            return std::nullopt;
        }
        oauth.scopes.append(scope.toString());
    }
    return oauth;
}

ClaudeCredentials ClaudeOAuthCredentials::toCredentials() const
{
    return ClaudeCredentials{ClaudeUserType::subscription,
                             accessToken,
                             refreshToken,
                             std::nullopt,
                             subscriptionType,
                             std::nullopt,
                             expiresAt};
}

QJsonObject ClaudeCredentialsContainer::toJson() const
{
    return QJsonObject{{kCredentialsClaudeAiOauth, claudeAiOauth.toJson()}};
}

std::optional<ClaudeCredentialsContainer>
ClaudeCredentialsContainer::fromJson(const QJsonObject& json)
{
    const QJsonValue oauth = json.value(kCredentialsClaudeAiOauth);
    if (!oauth.isObject()) {
        return std::nullopt;
    }
    const std::optional<ClaudeOAuthCredentials> decoded =
        ClaudeOAuthCredentials::fromJson(oauth.toObject());
    if (!decoded) {
        return std::nullopt;
    }
    return ClaudeCredentialsContainer{*decoded};
}

QJsonObject ClaudeAPICredentials::toJson() const
{
    base::json::JsonWriter writer;
    writer.set(kApiKey, apiKey);
    writer.setOptional(kAccountIdSnake, accountId);
    writer.setOptional(kOrganizationIdSnake, organizationId);
    return writer.object();
}

std::optional<ClaudeAPICredentials> ClaudeAPICredentials::fromJson(const QJsonObject& json)
{
    base::json::JsonReader reader(json);
    ClaudeAPICredentials credentials;
    credentials.apiKey = reader.requiredString(kApiKey);
    credentials.accountId = reader.optionalString(kAccountIdSnake);
    credentials.organizationId = reader.optionalString(kOrganizationIdSnake);
    if (!reader.ok()) {
        return std::nullopt;
    }
    return credentials;
}

ClaudeCredentials ClaudeAPICredentials::toCredentials() const
{
    return ClaudeCredentials{ClaudeUserType::api,   std::nullopt,   std::nullopt, apiKey,
                             QStringLiteral("api"), organizationId, std::nullopt};
}

QJsonObject ClaudeAPICredentialsContainer::toJson() const
{
    QJsonObject json;
    if (anthropicConsole) {
        json.insert(kAnthropicConsole, anthropicConsole->toJson());
    }
    return json;
}

std::optional<ClaudeAPICredentialsContainer>
ClaudeAPICredentialsContainer::fromJson(const QJsonObject& json)
{
    const QJsonValue console = json.value(kAnthropicConsole);
    if (console.isUndefined() || console.isNull()) {
        return ClaudeAPICredentialsContainer{};
    }
    if (!console.isObject()) {
        return std::nullopt;
    }
    const std::optional<ClaudeAPICredentials> decoded =
        ClaudeAPICredentials::fromJson(console.toObject());
    if (!decoded) {
        return std::nullopt;
    }
    return ClaudeAPICredentialsContainer{*decoded};
}

std::optional<ClaudeCredentials> credentialsFromClaudeCodeDocument(const QByteArray& document)
{
    const std::optional<QJsonObject> root = base::json::parseObject(document);
    if (!root) {
        return std::nullopt;
    }
    const QJsonValue oauthValue = root->value(kCredentialsClaudeAiOauth);
    if (!oauthValue.isObject()) {
        return std::nullopt;
    }
    const QJsonObject oauth = oauthValue.toObject();
    const std::optional<QString> accessToken = stringIfString(oauth.value(kCredentialsAccessToken));
    base::json::JsonReader reader(oauth);
    const qint64 expiresAt = reader.requiredInteger(kExpiresAt);
    if (isEmptyText(accessToken) || !reader.ok()) {
        return std::nullopt;
    }
    return ClaudeCredentials{
        ClaudeUserType::subscription,
        accessToken,
        stringIfString(oauth.value(kCredentialsRefreshToken)),
        std::nullopt,
        stringIfString(oauth.value(kSubscriptionType)).value_or(QStringLiteral("unknown")),
        std::nullopt,
        expiresAt};
}

std::optional<ClaudeAPICredentials> consoleCredentialsFromDocument(const QByteArray& document)
{
    const std::optional<QJsonObject> root = base::json::parseObject(document);
    if (!root) {
        return std::nullopt;
    }
    if (const std::optional<ClaudeAPICredentialsContainer> container =
            ClaudeAPICredentialsContainer::fromJson(*root);
        container && container->anthropicConsole) {
        return container->anthropicConsole;
    }
    if (const QJsonValue key = root->value(kApiKey); key.isString()) {
        return ClaudeAPICredentials{key.toString(), std::nullopt, std::nullopt};
    }
    const QJsonValue console = root->value(kAnthropicConsole);
    if (console.isUndefined()) {
        return std::nullopt;
    }
    const QJsonObject object = console.toObject();
    const QJsonValue key = object.value(kApiKey);
    if (!console.isObject() || !key.isString()) {
        return std::nullopt;
    }
    return ClaudeAPICredentials{key.toString(), stringIfString(object.value(kAccountIdSnake)),
                                stringIfString(object.value(kOrganizationIdSnake))};
}

} // namespace quillmere::providers::claude
