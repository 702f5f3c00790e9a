#include "providers/typesafe/TypeSafePageRules.h"

#include "base/Json.h"
#include "system/WebSignInPage.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QVariant>
#include <QVariantMap>

#include <cmath>

namespace quillmere::providers::typesafe {

namespace {

const QStringList kTypeSafeSignInComponents = {
    QStringLiteral("login"), QStringLiteral("logout"), QStringLiteral("signup"),
    QStringLiteral("auth"),  QStringLiteral("setup"),  QStringLiteral("invite"),
    QStringLiteral("api"),
};

// Equal to the site domain or one of its subdomains, compared without case.
bool isTypeSafeSiteHost(const QString& host, const TypeSafeHosts& hosts)
{
    const QString domain = hosts.siteDomain();
    const QString lowered = host.toLower();
    return !lowered.isEmpty() && (lowered == domain || lowered.endsWith(QLatin1Char('.') + domain));
}

TypeSafeLoginError typeSafeError(TypeSafeLoginError::Kind kind, QString message = {})
{
    return TypeSafeLoginError{kind, {}, std::move(message)};
}

QString typeSafeLabel(const QJsonObject& body)
{
    std::optional<QString> organisation;
    if (const std::optional<QJsonArray> memberships =
            base::json::objectArray(body.value(QLatin1StringView("org_memberships")))) {
        for (const QJsonValue& entry : *memberships) {
            const QJsonValue org = entry.toObject().value(QLatin1StringView("org"));
            if (!org.isObject()) {
                continue;
            }
            const QJsonValue active = org.toObject().value(QLatin1StringView("is_active"));
            if (active.isBool() && active.toBool()) {
                const QJsonValue name = org.toObject().value(QLatin1StringView("name"));
                if (name.isString()) {
                    organisation = name.toString();
                }
                break;
            }
        }
    }
    const QJsonValue human = body.value(QLatin1StringView("human_name"));
    for (const std::optional<QString>& candidate :
         {organisation,
          human.isString() ? std::optional<QString>(human.toString()) : std::nullopt}) {
        if (candidate && !candidate->trimmed().isEmpty()) {
            return candidate->trimmed();
        }
    }
    return QStringLiteral("TypeSafe");
}

} // namespace

QString TypeSafeLoginError::description() const
{
    switch (kind) {
    case Kind::timeout:
        if (step.kind == TypeSafeConsoleStep::Kind::codeEntry) {
            return QStringLiteral("TypeSafe sign-in timed out on the code page. Sign in again and "
                                  "type the code from TypeSafe’s newest email in the sign-in "
                                  "window.");
        }
        if (step.kind == TypeSafeConsoleStep::Kind::refused) {
            return QStringLiteral("TypeSafe sign-in timed out after TypeSafe stopped it (") +
                   step.reason +
                   QStringLiteral("). Sign in again and choose “Email me a code instead”, or use "
                                  "Continue with Google.");
        }
        return QStringLiteral("TypeSafe sign-in timed out. If you clicked the link in TypeSafe’s "
                              "email, it opened in your browser instead: sign in again and choose "
                              "“Email me a code instead”.");
    case Kind::accountLimit:
        return QStringLiteral("Quillmere supports up to five TypeSafe accounts.");
    case Kind::invalidURL:
        return QStringLiteral("The TypeSafe sign-in URL is invalid.");
    case Kind::cancelled:
        return QStringLiteral("TypeSafe sign-in was cancelled.");
    case Kind::sessionUnavailable:
        return QStringLiteral("TypeSafe signed in, but no usable console session was returned.");
    case Kind::keychainSaveFailed:
        return QStringLiteral("The TypeSafe session could not be saved to the keyring.");
    case Kind::webSignInMissing:
        return system::webSignInMissingText(QStringLiteral("TypeSafe")) +
               QStringLiteral(" Install it, then sign in again.");
    case Kind::other:
        break;
    }
    return message;
}

QString TypeSafeLoginError::recordWord() const
{
    switch (kind) {
    case Kind::timeout:
        return QStringLiteral("timed out");
    case Kind::accountLimit:
        return QStringLiteral("account limit");
    case Kind::invalidURL:
        return QStringLiteral("invalid URL");
    case Kind::cancelled:
        return QStringLiteral("window closed");
    case Kind::sessionUnavailable:
        return QStringLiteral("no usable session");
    case Kind::keychainSaveFailed:
        return QStringLiteral("keyring save failed");
    case Kind::webSignInMissing:
        return QStringLiteral("no sign-in window");
    case Kind::other:
        break;
    }
    return QStringLiteral("failed");
}

namespace TypeSafePageRules {

const QString kAnswerVariable = QStringLiteral("__quillmereTypeSafeSession");

QString sessionScript()
{
    return QStringLiteral("window.%1 = null;\n"
                          "fetch('/api/me', {\n"
                          "  method: 'GET',\n"
                          "  credentials: 'same-origin',\n"
                          "  headers: { 'Accept': 'application/json' }\n"
                          "}).then(async response => { window.%1 = { text: JSON.stringify({\n"
                          "  status: response.status,\n"
                          "  body: await response.text()\n"
                          "}) }; }, error => { window.%1 = { error: String(error) }; });\n"
                          "true;")
        .arg(kAnswerVariable);
}

QString answerScript()
{
    return QStringLiteral("window.%1 === undefined ? null : window.%1;").arg(kAnswerVariable);
}

bool isConsolePage(const QUrl& url, const TypeSafeHosts& hosts)
{
    if (url.scheme().toLower() != QLatin1StringView("https") ||
        url.host().toLower() != hosts.consoleHost()) {
        return false;
    }
    const QStringList components = url.path().split(QLatin1Char('/'), Qt::SkipEmptyParts);
    return components.isEmpty() ||
           !kTypeSafeSignInComponents.contains(components.front().toLower());
}

SessionAnswer sessionIdentity(const QVariant& answer)
{
    const QVariantMap map = answer.toMap();
    if (map.contains(QStringLiteral("error"))) {
        return typeSafeError(TypeSafeLoginError::Kind::other,
                             map.value(QStringLiteral("error")).toString());
    }
    const QVariant text = map.value(QStringLiteral("text"));
    if (text.typeId() != QMetaType::QString) {
        return typeSafeError(TypeSafeLoginError::Kind::sessionUnavailable);
    }
    QJsonParseError error;
    const QJsonDocument document = QJsonDocument::fromJson(text.toString().toUtf8(), &error);
    if (error.error != QJsonParseError::NoError) {
        return typeSafeError(TypeSafeLoginError::Kind::other, error.errorString());
    }
    const QJsonValue status = document.object().value(QLatin1StringView("status"));
    const double code = status.toDouble(-1);
    if (!document.isObject() || !status.isDouble() || code != std::trunc(code)) {
        return typeSafeError(TypeSafeLoginError::Kind::sessionUnavailable);
    }
    if (code == 401 || code == 403) {
        return NotSignedIn{};
    }
    const QJsonValue body = document.object().value(QLatin1StringView("body"));
    if (code != 200 || !body.isString()) {
        return typeSafeError(TypeSafeLoginError::Kind::sessionUnavailable);
    }
    const QJsonDocument parsed = QJsonDocument::fromJson(body.toString().toUtf8(), &error);
    if (error.error != QJsonParseError::NoError) {
        return typeSafeError(TypeSafeLoginError::Kind::other, error.errorString());
    }
    const QJsonValue id = parsed.object().value(QLatin1StringView("id"));
    if (!parsed.isObject() || !id.isString() || id.toString().isEmpty()) {
        return typeSafeError(TypeSafeLoginError::Kind::sessionUnavailable);
    }
    return Identity{id.toString(), typeSafeLabel(parsed.object())};
}

std::optional<QString> cookieHeader(const QList<system::WebCookie>& cookies,
                                    const TypeSafeHosts& hosts, base::Instant now)
{
    QStringList pairs;
    for (const system::WebCookie& cookie : cookies) {
        QString domain = cookie.domain;
        while (domain.startsWith(QLatin1Char('.'))) {
            domain.remove(0, 1);
        }
        while (domain.endsWith(QLatin1Char('.'))) {
            domain.chop(1);
        }
        const bool current =
            !cookie.expiresAt || cookie.expiresAt->secondsSince1970 > now.secondsSince1970;
        if (current && isTypeSafeSiteHost(domain, hosts)) {
            pairs.append(cookie.name + QLatin1Char('=') + cookie.value);
        }
    }
    if (pairs.isEmpty()) {
        return std::nullopt;
    }
    return pairs.join(QStringLiteral("; "));
}

system::WebNavigationVerdict navigationVerdict(const system::WebNavigation& navigation,
                                               const TypeSafeHosts& hosts)
{
    using Verdict = system::WebNavigationVerdict;
    const QString scheme = navigation.url.scheme().toLower();
    if (navigation.url.isEmpty() || scheme.isEmpty()) {
        return Verdict::cancel;
    }
    if (!navigation.mainFrame &&
        (scheme == QLatin1StringView("about") || scheme == QLatin1StringView("blob") ||
         scheme == QLatin1StringView("data"))) {
        return Verdict::allow;
    }
    if (scheme != QLatin1StringView("https")) {
        return Verdict::cancel;
    }
    if (navigation.linkClick && !isTypeSafeSiteHost(navigation.url.host(), hosts)) {
        return Verdict::openInBrowser;
    }
    return Verdict::allow;
}

system::WebNewWindowVerdict newWindowVerdict(const system::WebNavigation& navigation,
                                             const TypeSafeHosts& hosts)
{
    using Verdict = system::WebNewWindowVerdict;
    if (navigation.url.scheme().toLower() != QLatin1StringView("https")) {
        return Verdict::ignore;
    }
    if (isTypeSafeSiteHost(navigation.url.host(), hosts) || !navigation.linkClick) {
        return Verdict::loadHere;
    }
    return Verdict::openInBrowser;
}

} // namespace TypeSafePageRules

} // namespace quillmere::providers::typesafe
