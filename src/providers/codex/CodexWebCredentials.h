#pragma once

#include "base/Instant.h"

#include <QJsonObject>
#include <QString>

#include <optional>

namespace quillmere::providers::codex {

// The tokens of one ChatGPT web sign-in for Codex. A plain value; whole records are compared to
// notice renewed credentials. Holds secrets: never log or show a field but `email` and
// `planType`.
struct CodexWebCredentials {
    QString accessToken;
    std::optional<QString> refreshToken;
    std::optional<QString> idToken;
    std::optional<base::Instant> expiresAt;
    std::optional<QString> email;
    std::optional<QString> planType;

    bool operator==(const CodexWebCredentials&) const = default;

    // Keys are the field names; absent fields are left out; `expiresAt` in seconds since 2001.
    QJsonObject toJson() const;
    // nullopt without a text "accessToken" or with a present key of the wrong type.
    static std::optional<CodexWebCredentials> fromJson(const QJsonObject& json);

    // The tokens the Codex program keeps in "auth.json" of `codexHome`; nullopt when the file
    // is missing, unreadable, not a JSON object, or has no non-empty "tokens.access_token".
    // Never has `expiresAt`.
    static std::optional<CodexWebCredentials> fromAuthFile(const QString& codexHome);
    // When "auth.json" of `configDir` was last changed; nullopt when it cannot be read.
    static std::optional<base::Instant> authFileModificationDate(const QString& configDir);
};

} // namespace quillmere::providers::codex
