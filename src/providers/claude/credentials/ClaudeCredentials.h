#pragma once

#include <QByteArray>
#include <QJsonObject>
#include <QString>
#include <QStringList>

#include <optional>

namespace quillmere::providers::claude {

// How an account signs in to Claude.
enum class ClaudeUserType { subscription, api };

QString toRaw(ClaudeUserType type);
std::optional<ClaudeUserType> claudeUserTypeFromRaw(const QString& raw);

// The credentials the application uses for one Claude account. A plain value; JSON keys equal
// the field names, absent fields are left out (never null).
struct ClaudeCredentials {
    ClaudeUserType userType = ClaudeUserType::subscription;
    std::optional<QString> accessToken;
    std::optional<QString> refreshToken;
    std::optional<QString> apiKey;
    QString subscriptionType; // "api" for API keys, "unknown" when Claude Code names none
    std::optional<QString> organizationId;
    // Milliseconds since 1970 when the token came from Claude Code, seconds when we renewed it
    // ourselves: read it through expiresAtSeconds().
    std::optional<qint64> expiresAt;

    bool operator==(const ClaudeCredentials&) const = default;

    // No usable access token and no usable API key.
    bool isEmpty() const;
    // expiresAt in seconds since 1970, fraction kept: values above 10^10 are milliseconds, so
    // two records a few hundred milliseconds apart compare as they are.
    std::optional<double> expiresAtSeconds() const;

    QJsonObject toJson() const;
    // nullopt when "userType" or "subscriptionType" is missing or wrong, or an optional key
    // holds another type ("expiresAt" must be an integer).
    static std::optional<ClaudeCredentials> fromJson(const QJsonObject& json);
};

// The OAuth object of Claude Code's credentials document; every key is required.
struct ClaudeOAuthCredentials {
    QString accessToken;
    QString refreshToken;
    qint64 expiresAt = 0; // milliseconds since 1970
    QStringList scopes;
    QString subscriptionType;

    bool operator==(const ClaudeOAuthCredentials&) const = default;

    QJsonObject toJson() const;
    static std::optional<ClaudeOAuthCredentials> fromJson(const QJsonObject& json);
    // The record the application uses: a subscription with the token's millisecond expiry.
    ClaudeCredentials toCredentials() const;
};

// Claude Code's whole credentials document, typed; its other members are ignored.
struct ClaudeCredentialsContainer {
    ClaudeOAuthCredentials claudeAiOauth;

    bool operator==(const ClaudeCredentialsContainer&) const = default;

    QJsonObject toJson() const;
    static std::optional<ClaudeCredentialsContainer> fromJson(const QJsonObject& json);
};

// A console API key.
struct ClaudeAPICredentials {
    QString apiKey;
    std::optional<QString> accountId;      // "account_id"
    std::optional<QString> organizationId; // "organization_id"

    bool operator==(const ClaudeAPICredentials&) const = default;

    QJsonObject toJson() const;
    static std::optional<ClaudeAPICredentials> fromJson(const QJsonObject& json);
    ClaudeCredentials toCredentials() const;
};

struct ClaudeAPICredentialsContainer {
    std::optional<ClaudeAPICredentials> anthropicConsole;

    bool operator==(const ClaudeAPICredentialsContainer&) const = default;

    QJsonObject toJson() const;
    static std::optional<ClaudeAPICredentialsContainer> fromJson(const QJsonObject& json);
};

// Claude Code's ".credentials.json" read leniently: "accessToken" must be a non-empty string and
// "expiresAt" an integer; a missing refresh token stays absent and a missing plan reads
// "unknown". nullopt for anything else.
std::optional<ClaudeCredentials> credentialsFromClaudeCodeDocument(const QByteArray& document);

// The console API credentials document: the container form, or a top-level "apiKey".
std::optional<ClaudeAPICredentials> consoleCredentialsFromDocument(const QByteArray& document);

} // namespace quillmere::providers::claude
