#pragma once

#include <QByteArrayView>
#include <QJsonObject>
#include <QString>

#include <optional>

namespace quillmere::providers::claude {

// The token endpoint's reply to a refresh. A plain value.
struct OAuthTokenResponse {
    QString accessToken;                 // "access_token"
    std::optional<QString> refreshToken; // "refresh_token"
    qint64 expiresIn = 0;                // "expires_in", seconds
    std::optional<QString> tokenType;    // "token_type"
    // "refresh_token_expires_in": kept only when 0 < value <= ten years, in whole seconds; any
    // other value or type leaves it absent without failing the reply.
    std::optional<qint64> refreshTokenExpiresIn;

    bool operator==(const OAuthTokenResponse&) const = default;

    QJsonObject toJson() const;
    // nullopt, with the reason in *error, when the body is not an object, "access_token" is
    // not text, "expires_in" is not an integer, or an optional text holds another type.
    static std::optional<OAuthTokenResponse> decode(QByteArrayView body, QString* error = nullptr);
    static std::optional<OAuthTokenResponse> fromJson(const QJsonObject& json,
                                                      QString* error = nullptr);
};

} // namespace quillmere::providers::claude
