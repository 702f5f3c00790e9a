#pragma once

#include "providers/typesafe/TypeSafeConsoleStep.h"
#include "providers/typesafe/TypeSafeHosts.h"
#include "system/WebSignInPage.h"

#include <QList>
#include <QString>
#include <QUrl>

#include <optional>
#include <variant>

class QVariant;

namespace quillmere::providers::typesafe {

// Why a TypeSafe sign-in ended without an account.
struct TypeSafeLoginError {
    enum class Kind {
        timeout,
        accountLimit,
        invalidURL,
        cancelled,
        sessionUnavailable,
        keychainSaveFailed,
        webSignInMissing, // no window could be made: the web sign-in module is not installed
        other,            // the page's own failure or an unreadable answer, described in `message`
    };

    Kind kind = Kind::other;
    TypeSafeConsoleStep step; // where time ran out, for timeout
    QString message;          // for other

    bool operator==(const TypeSafeLoginError&) const = default;

    QString description() const;
    // The word of the last-attempt record: "timed out", "window closed", ...
    QString recordWord() const;
};

// The rules the TypeSafe sign-in window follows. Pure; any thread.
namespace TypeSafePageRules {

struct Identity {
    QString remoteUserID;
    QString label;
    bool operator==(const Identity&) const = default;
};
struct NotSignedIn {
    bool operator==(const NotSignedIn&) const = default;
};
using SessionAnswer = std::variant<Identity, NotSignedIn, TypeSafeLoginError>;

// Polled until it names the answer: the script below leaves it there, since a page script's
// promise cannot be awaited from outside.
extern const QString kAnswerVariable;
// Starts the same-origin "/api/me" request inside the console page.
QString sessionScript();
// The script that reads kAnswerVariable: an object with "text" or "error", or null meanwhile.
QString answerScript();

bool isConsolePage(const QUrl& url, const TypeSafeHosts& hosts);
// The answer to the "/api/me" request as the script left it ({"text": …} or {"error": …}).
SessionAnswer sessionIdentity(const QVariant& answer);
// "name=value; …" of the current cookies of the site domain; nullopt when none is left.
std::optional<QString> cookieHeader(const QList<system::WebCookie>& cookies,
                                    const TypeSafeHosts& hosts, base::Instant now);

system::WebNavigationVerdict navigationVerdict(const system::WebNavigation& navigation,
                                               const TypeSafeHosts& hosts);
system::WebNewWindowVerdict newWindowVerdict(const system::WebNavigation& navigation,
                                             const TypeSafeHosts& hosts);

} // namespace TypeSafePageRules

} // namespace quillmere::providers::typesafe
