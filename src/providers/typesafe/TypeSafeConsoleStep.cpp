/*
 * Works out from a page's address how far the console's e-mail sign-in has come, and supplies the
 * log text and the user's hint for that step. fromPageURL() accepts only the console's login pages
 * and reads their query through queryValue(); everything it does not recognize becomes `other`,
 * whose texts are the general ones.
 */
#include "providers/typesafe/TypeSafeConsoleStep.h"

#include <QUrlQuery>

namespace quillmere::providers::typesafe {

TypeSafeConsoleStep TypeSafeConsoleStep::fromPageURL(const QUrl& url, const TypeSafeHosts& hosts)
{
    // The host is lower-cased here but consoleHost() is not, so that must return lower case to
    // match.
    if (url.scheme().toLower() != QLatin1StringView("https") ||
        url.host().toLower() != hosts.consoleHost()) {
        return {};
    }
    // Only the first path component counts: "/login" and "/login/verify" pass, "/loginhelp" does
    // not.
    const QStringList components = url.path().split(QLatin1Char('/'), Qt::SkipEmptyParts);
    if (components.isEmpty() || components.front().toLower() != QLatin1StringView("login")) {
        return {};
    }
    const QList<QPair<QString, QString>> items = QUrlQuery(url).queryItems(QUrl::FullyDecoded);
    // The order of the checks is the priority: code entry wins over an error, and an error over
    // "sent".
    if (queryValue(QStringLiteral("otp"), items) == QLatin1StringView("true")) {
        return {Kind::codeEntry, {}};
    }
    const QString error = queryValue(QStringLiteral("error"), items);
    if (!error.isEmpty()) {
        // The value comes from the page's address and ends up in the log text, so its characters
        // and length are limited. "Link Expired!" becomes "linkexpired".
        QString reason;
        for (const QChar c : error) {
            if (reason.size() == 40) {
                break;
            }
            if (c.isLetterOrNumber() || c == QLatin1Char('_') || c == QLatin1Char('-')) {
                reason.append(c);
            }
        }
        // An error with no usable character yields `other`, and "sent" is not looked at.
        return reason.isEmpty() ? TypeSafeConsoleStep{}
                                : TypeSafeConsoleStep{Kind::refused, reason};
    }
    if (queryValue(QStringLiteral("sent"), items) == QLatin1StringView("true")) {
        return {Kind::linkSent, {}};
    }
    return {};
}

QString TypeSafeConsoleStep::queryValue(const QString& key,
                                        const QList<QPair<QString, QString>>& items)
{
    // The first match decides even when its value is empty, so "error=&error=x" gives an empty
    // text.
    for (const auto& [name, value] : items) {
        if (name == key) {
            return value.trimmed().toLower();
        }
    }
    return QString();
}

QString TypeSafeConsoleStep::logDescription() const
{
    // Without a default label the compiler can warn when a new Kind is not handled.
    switch (kind) {
    case Kind::refused:
        return QStringLiteral("refused: ") + reason;
    case Kind::linkSent:
        return QStringLiteral("link sent");
    case Kind::codeEntry:
        return QStringLiteral("code entry");
    case Kind::other:
        break;
    }
    return QStringLiteral("sign-in page");
}

QString TypeSafeConsoleStep::hint() const
{
    switch (kind) {
    case Kind::linkSent:
        return QStringLiteral(
            "Don’t open the link TypeSafe just emailed you: it signs you in in your browser, and "
            "Quillmere can’t use that. Click “Email me a code instead” below, then type the code "
            "here.");
    case Kind::codeEntry:
        return QStringLiteral("Type the 6-digit code from TypeSafe’s email here, in this window.");
    // The hint leaves out `reason` and points to the page's own explanation instead.
    case Kind::refused:
        return QStringLiteral(
            "TypeSafe stopped this sign-in and says why below. You can try again in this window: "
            "choose “Email me a code instead” and type the code here, or use Continue with "
            "Google.");
    case Kind::other:
        break;
    }
    return QStringLiteral(
        "Finish signing in inside this window. A link from TypeSafe’s email opens in your "
        "browser, which Quillmere can’t use: after Continue, choose “Email me a code instead” and "
        "enter the code here, or use Continue with Google.");
}

} // namespace quillmere::providers::typesafe
