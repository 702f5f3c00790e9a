#include "providers/nous/NousPortalPayloads.h"

#include "providers/common/JwtPayload.h"
#include "providers/nous/BuildSettings.h"

#include <QJsonArray>

#include <cmath>

namespace quillmere::providers::nous::NousPortalPayloads {

namespace {

QJsonValue nousMember(const QJsonObject& object, const char* name)
{
    return object.value(QLatin1StringView(name));
}

std::optional<QJsonObject> nousObject(const QJsonObject& object, const char* name)
{
    const QJsonValue value = nousMember(object, name);
    return value.isObject() ? std::optional<QJsonObject>(value.toObject()) : std::nullopt;
}

bool isNousHost(const QString& host)
{
    const QString domain = nousDomain();
    return host == domain || host.endsWith(QLatin1Char('.') + domain);
}

} // namespace

QUrl defaultPortal()
{
    return QUrl(QStringLiteral("https://" QUILLMERE_NOUS_PORTAL_HOST));
}

QString nousDomain()
{
    return QStringLiteral(QUILLMERE_NOUS_DOMAIN);
}

std::optional<double> number(const QJsonValue& value)
{
    double parsed = 0.0;
    if (value.isDouble()) {
        parsed = value.toDouble();
    } else if (value.isString()) {
        bool ok = false;
        parsed = value.toString().trimmed().toDouble(&ok);
        if (!ok) {
            return std::nullopt;
        }
    } else {
        return std::nullopt;
    }
    return std::isfinite(parsed) ? std::optional<double>(parsed) : std::nullopt;
}

std::optional<bool> boolean(const QJsonValue& value)
{
    return value.isBool() ? std::optional<bool>(value.toBool()) : std::nullopt;
}

std::optional<base::Instant> date(const QJsonValue& value)
{
    if (value.isDouble()) {
        const double seconds = value.toDouble();
        return seconds > 0.0 ? std::optional(base::Instant::fromSecondsSince1970(seconds))
                             : std::nullopt;
    }
    if (value.isString()) {
        const QString text = value.toString().trimmed();
        return text.isEmpty() ? std::nullopt : base::Instant::fromIso8601(text);
    }
    return std::nullopt;
}

std::optional<base::Instant> jwtExpiry(const QString& token)
{
    const QStringList pieces = token.split(QLatin1Char('.'));
    if (pieces.size() != 3) {
        return std::nullopt;
    }
    const std::optional<QJsonObject> claims = jwtPayload(pieces[1]);
    const std::optional<double> exp =
        claims ? number(claims->value(QLatin1StringView("exp"))) : std::nullopt;
    if (!exp || *exp <= 0.0) {
        return std::nullopt;
    }
    return base::Instant::fromSecondsSince1970(*exp);
}

QUrl portalURL(const QJsonValue& value)
{
    const QString text = value.isString() ? value.toString().trimmed() : QString();
    if (text.isEmpty()) {
        return defaultPortal();
    }
    const QUrl url(text, QUrl::StrictMode);
    if (!url.isValid() || url.scheme().toLower() != QLatin1StringView("https") ||
        !url.userName().isEmpty() || !url.password().isEmpty() || url.port() != -1) {
        return defaultPortal();
    }
    const QString host = url.host().toLower();
    if (!isNousHost(host)) {
        return defaultPortal();
    }
    QUrl portal;
    portal.setScheme(QStringLiteral("https"));
    portal.setHost(host);
    return portal.isValid() ? portal : defaultPortal();
}

std::optional<Login> loginFrom(const QJsonObject& record)
{
    const QJsonValue tokenValue = nousMember(record, "access_token");
    if (!tokenValue.isString()) {
        return std::nullopt;
    }
    Login login;
    login.accessToken = tokenValue.toString().trimmed();
    if (login.accessToken.isEmpty()) {
        return std::nullopt;
    }
    login.expiresAt = jwtExpiry(login.accessToken);
    if (!login.expiresAt) {
        login.expiresAt = date(nousMember(record, "expires_at"));
    }
    login.portal = portalURL(nousMember(record, "portal_base_url"));
    return login;
}

std::optional<Login> latest(const QList<Login>& logins)
{
    if (logins.isEmpty()) {
        return std::nullopt;
    }
    const Login* chosen = &logins.front();
    const auto expiry = [](const Login& login) {
        return login.expiresAt.value_or(base::Instant::distantPast());
    };
    for (const Login& login : logins) {
        if (expiry(login) > expiry(*chosen)) {
            chosen = &login;
        }
    }
    return *chosen;
}

bool isOAuthPoolEntry(const QJsonObject& entry)
{
    const QJsonValue type = nousMember(entry, "auth_type");
    QString text = type.isString() ? type.toString() : QString();
    // Spaces and tabs only: other white space stays part of the text.
    while (!text.isEmpty() && (text.front() == u' ' || text.front() == u'\t')) {
        text.remove(0, 1);
    }
    if (text.toLower().startsWith(QLatin1StringView("oauth"))) {
        return true;
    }
    const QJsonValue refresh = nousMember(entry, "refresh_token");
    return refresh.isString() && !refresh.toString().isEmpty();
}

std::optional<Login> login(const std::optional<QJsonObject>& authFile,
                           const std::optional<QJsonObject>& sharedFile)
{
    QList<Login> candidates;
    if (authFile) {
        if (const std::optional<QJsonObject> providers = nousObject(*authFile, "providers")) {
            if (const std::optional<QJsonObject> record = nousObject(*providers, "nous")) {
                if (std::optional<Login> made = loginFrom(*record)) {
                    candidates.append(*made);
                }
            }
        }
    }
    if (sharedFile) {
        if (std::optional<Login> made = loginFrom(*sharedFile)) {
            candidates.append(*made);
        }
    }
    if (!candidates.isEmpty()) {
        return latest(candidates);
    }
    const std::optional<QJsonObject> pool =
        authFile ? nousObject(*authFile, "credential_pool") : std::nullopt;
    const QJsonValue entries = pool ? nousMember(*pool, "nous") : QJsonValue();
    for (const QJsonValue& entry : entries.toArray()) {
        if (entry.isObject() && isOAuthPoolEntry(entry.toObject())) {
            if (std::optional<Login> made = loginFrom(entry.toObject())) {
                candidates.append(*made);
            }
        }
    }
    return latest(candidates);
}

std::optional<Account> account(const QJsonObject& reply)
{
    if (nousMember(reply, "error").isString()) {
        return std::nullopt;
    }
    const std::optional<QJsonObject> subscription = nousObject(reply, "subscription");
    const std::optional<QJsonObject> paid = nousObject(reply, "paid_service_access");
    if (!subscription && !paid) {
        return std::nullopt;
    }
    Account account;
    if (subscription) {
        account.hasSubscription = true;
        const QJsonValue plan = nousMember(*subscription, "plan");
        if (plan.isString() && !plan.toString().trimmed().isEmpty()) {
            account.plan = plan.toString().trimmed();
        }
        account.monthlyCredits = number(nousMember(*subscription, "monthly_credits"));
        account.subscriptionRemaining = number(nousMember(*subscription, "credits_remaining"));
        account.rolloverCredits = number(nousMember(*subscription, "rollover_credits"));
        account.periodEnd = date(nousMember(*subscription, "current_period_end"));
    }
    if (paid) {
        account.purchasedRemaining = number(nousMember(*paid, "purchased_credits_remaining"));
        account.totalUsable = number(nousMember(*paid, "total_usable_credits"));
        if (!account.subscriptionRemaining) {
            account.subscriptionRemaining =
                number(nousMember(*paid, "subscription_credits_remaining"));
        }
        account.paidAccess = boolean(nousMember(*paid, "allowed"));
        if (!account.paidAccess) {
            account.paidAccess = boolean(nousMember(*paid, "paid_access"));
        }
        account.spendCapExceeded =
            boolean(nousMember(*paid, "member_spend_cap_exceeded")) == std::optional<bool>(true);
    }
    if (!account.purchasedRemaining) {
        account.purchasedRemaining = number(nousMember(reply, "purchased_credits_remaining"));
    }
    return account;
}

} // namespace quillmere::providers::nous::NousPortalPayloads
