/*
 * Reads the token endpoint's JSON reply into a plain value and writes it back. decode() parses the
 * bytes and hands the object to fromJson(), which holds all the field rules. A wrong type in a
 * main field rejects the whole reply, while an odd refresh-token lifetime is merely dropped.
 */
#include "providers/claude/api/OAuthTokenResponse.h"

#include "base/Json.h"

#include <QJsonValue>

#include <cmath>

namespace quillmere::providers::claude {

namespace {

constexpr QLatin1StringView kAccessToken{"access_token"};
constexpr QLatin1StringView kRefreshToken{"refresh_token"};
constexpr QLatin1StringView kExpiresIn{"expires_in"};
constexpr QLatin1StringView kTokenType{"token_type"};
constexpr QLatin1StringView kRefreshTokenExpiresIn{"refresh_token_expires_in"};

// 3650 days of 86400 seconds, without leap days.
constexpr double kTenYears = 315360000.0;

// 2592000.9 gives 2592000; 0, -5, 315360001 and the text "3600" give nullopt. NaN would pass both
// range comparisons, hence the isfinite() test, and the upper bound keeps the cast within qint64.
std::optional<qint64> refreshLifetime(const QJsonValue& value)
{
    if (!value.isDouble()) {
        return std::nullopt;
    }
    const double seconds = value.toDouble();
    if (!std::isfinite(seconds) || seconds <= 0.0 || seconds > kTenYears) {
        return std::nullopt;
    }
    return static_cast<qint64>(std::trunc(seconds));
}

} // namespace

QJsonObject OAuthTokenResponse::toJson() const
{
    QJsonObject json{{kAccessToken, accessToken}, {kExpiresIn, expiresIn}};
    // Absent optional fields are left out of the object, not written as null.
    if (refreshToken) {
        json.insert(kRefreshToken, *refreshToken);
    }
    if (tokenType) {
        json.insert(kTokenType, *tokenType);
    }
    if (refreshTokenExpiresIn) {
        json.insert(kRefreshTokenExpiresIn, *refreshTokenExpiresIn);
    }
    return json;
}

std::optional<OAuthTokenResponse> OAuthTokenResponse::decode(QByteArrayView body, QString* error)
{
    const std::optional<QJsonObject> json = base::json::parseObject(body, error);
    if (!json) {
        return std::nullopt;
    }
    return fromJson(*json, error);
}

std::optional<OAuthTokenResponse> OAuthTokenResponse::fromJson(const QJsonObject& json,
                                                               QString* error)
{
    base::json::JsonReader reader(json);
    OAuthTokenResponse response;
    response.accessToken = reader.requiredString(kAccessToken);
    response.expiresIn = reader.requiredInteger(kExpiresIn);
    response.refreshToken = reader.optionalString(kRefreshToken);
    response.tokenType = reader.optionalString(kTokenType);
    // One check after all the reads covers every field, so the message names no single culprit.
    if (!reader.ok()) {
        if (error) {
            *error = QStringLiteral("The token reply lacks \"access_token\" or an integral "
                                    "\"expires_in\", or holds a value of the wrong type.");
        }
        return std::nullopt;
    }
    // Read from the object directly, not through the reader, so that a bad value cannot make ok()
    // fail.
    response.refreshTokenExpiresIn = refreshLifetime(json.value(kRefreshTokenExpiresIn));
    return response;
}

} // namespace quillmere::providers::claude
