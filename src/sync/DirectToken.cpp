/*
 * Turns a token and its enums into stored names and JSON and back. encoded() and decode() share
 * the key constants and the origin names, so a change to either affects both directions. A failure
 * in either gives nullopt, not a partial result.
 */
#include "sync/DirectToken.h"

#include "base/Json.h"

#include <QJsonObject>

namespace quillmere::sync {

namespace {

constexpr QLatin1StringView kAccessToken{"accessToken"};
constexpr QLatin1StringView kRefreshToken{"refreshToken"};
constexpr QLatin1StringView kExpiresAt{"expiresAtUnixSeconds"};
constexpr QLatin1StringView kSubscriptionType{"subscriptionType"};
constexpr QLatin1StringView kUpdatedAt{"updatedAt"};
constexpr QLatin1StringView kOrigin{"origin"};

} // namespace

// directProviderFromRaw() searches by comparing these names, so a new provider needs a case here
// and an entry in allDirectProviders(); without the entry its name gives nullopt.
QString toRaw(DirectProvider provider)
{
    switch (provider) {
    case DirectProvider::claude:
        return QStringLiteral("claude");
    case DirectProvider::codex:
        return QStringLiteral("codex");
    }
    return {};
}

std::optional<DirectProvider> directProviderFromRaw(const QString& raw)
{
    for (const DirectProvider provider : allDirectProviders()) {
        if (toRaw(provider) == raw) {
            return provider;
        }
    }
    return std::nullopt;
}

const QList<DirectProvider>& allDirectProviders()
{
    static const QList<DirectProvider> all{DirectProvider::claude, DirectProvider::codex};
    return all;
}

QString toRaw(DirectTokenOrigin origin)
{
    switch (origin) {
    case DirectTokenOrigin::macExported:
        return QStringLiteral("macExported");
    case DirectTokenOrigin::deviceLogin:
        return QStringLiteral("deviceLogin");
    }
    return {};
}

std::optional<DirectTokenOrigin> directTokenOriginFromRaw(const QString& raw)
{
    // This list is separate from the switch in toRaw(), and a new origin has to be added to both.
    // The match is exact: "devicelogin" gives nullopt.
    for (const DirectTokenOrigin origin :
         {DirectTokenOrigin::macExported, DirectTokenOrigin::deviceLogin}) {
        if (toRaw(origin) == raw) {
            return origin;
        }
    }
    return std::nullopt;
}

std::optional<QByteArray> DirectToken::encoded() const
{
    base::json::JsonWriter writer;
    writer.set(kAccessToken, accessToken);
    writer.setOptional(kRefreshToken, refreshToken);
    writer.setOptional(kExpiresAt, expiresAtUnixSeconds);
    writer.setOptional(kSubscriptionType, subscriptionType);
    writer.setInstant2001(kUpdatedAt, updatedAt);
    writer.set(kOrigin, toRaw(origin));
    // One check after the last field covers the whole object.
    if (!writer.ok()) {
        return std::nullopt;
    }
    return base::json::compact(writer.object());
}

std::optional<DirectToken> DirectToken::decode(const QByteArray& data)
{
    const std::optional<QJsonObject> json = base::json::parseObject(data);
    if (!json) {
        return std::nullopt;
    }
    base::json::JsonReader reader(*json);
    DirectToken token;
    token.accessToken = reader.requiredString(kAccessToken);
    token.refreshToken = reader.optionalString(kRefreshToken);
    token.expiresAtUnixSeconds = reader.optionalDouble(kExpiresAt);
    token.subscriptionType = reader.optionalString(kSubscriptionType);
    token.updatedAt = reader.requiredInstant2001(kUpdatedAt);
    const std::optional<QString> origin = reader.optionalString(kOrigin);
    // Asked once, after the fields are read and before the token is handed out.
    if (!reader.ok()) {
        return std::nullopt;
    }
    // A missing origin keeps the struct's initial value, but an unknown name rejects the whole
    // token: "deviceLogin" is taken, "tablet" gives nullopt.
    if (origin) {
        const std::optional<DirectTokenOrigin> known = directTokenOriginFromRaw(*origin);
        if (!known) {
            return std::nullopt;
        }
        token.origin = *known;
    }
    return token;
}

} // namespace quillmere::sync
