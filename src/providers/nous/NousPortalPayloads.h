#pragma once

#include "base/Instant.h"

#include <QJsonObject>
#include <QJsonValue>
#include <QList>
#include <QString>
#include <QUrl>

#include <optional>

namespace quillmere::providers::nous {

// Hermes Agent's Nous Portal sign-in and Nous Portal's account reply, read from loosely typed
// JSON. Pure functions; never fail. A JSON boolean is never a number, nor a number a boolean.
namespace NousPortalPayloads {

// The address tokens go to unless a sign-in names another portal of the Nous Research domain:
// the build settings QUILLMERE_NOUS_PORTAL_HOST and QUILLMERE_NOUS_DOMAIN.
QUrl defaultPortal();
QString nousDomain();

struct Login {
    QString accessToken; // trimmed, never empty
    std::optional<base::Instant> expiresAt;
    QUrl portal; // "https://" and a host of the Nous Research domain, nothing else

    bool operator==(const Login&) const = default;
};

struct Account {
    bool hasSubscription = false;
    std::optional<QString> plan;
    std::optional<double> monthlyCredits;
    std::optional<double> subscriptionRemaining;
    std::optional<double> rolloverCredits;
    std::optional<base::Instant> periodEnd;
    std::optional<double> purchasedRemaining;
    std::optional<double> totalUsable;
    std::optional<bool> paidAccess;
    bool spendCapExceeded = false;

    bool operator==(const Account&) const = default;
};

// The sign-in of "auth.json" ("providers"."nous", else its OAuth credential-pool entries) and
// "shared/nous_auth.json", the one expiring last; nullopt when neither holds one.
std::optional<Login> login(const std::optional<QJsonObject>& authFile,
                           const std::optional<QJsonObject>& sharedFile);
std::optional<Login> loginFrom(const QJsonObject& record);
// The element expiring last; the earlier one on a tie (no expiry counts as the distant past).
std::optional<Login> latest(const QList<Login>& logins);
std::optional<base::Instant> jwtExpiry(const QString& token);
// `value` reduced to "https://host" when it is an https address of the Nous Research domain
// without user, password or port; the default portal otherwise.
QUrl portalURL(const QJsonValue& value);
bool isOAuthPoolEntry(const QJsonObject& entry);
// nullopt for a text "error", or without a "subscription" or "paid_service_access" object.
std::optional<Account> account(const QJsonObject& reply);

std::optional<double> number(const QJsonValue& value);
std::optional<bool> boolean(const QJsonValue& value);
std::optional<base::Instant> date(const QJsonValue& value);

} // namespace NousPortalPayloads

} // namespace quillmere::providers::nous
