/*
 * Turns an OAuthError into the sentence shown to the user. The kind picks the sentence, and number
 * or detail is filled in only for the kinds that use one, so whoever builds the error has to set
 * the matching field. Both busy-port sentences share one hint on finding the port's holder.
 */
#include "platform/OAuthError.h"

namespace quillmere::platform {
namespace {

// Names the way to find the port's holder, never a command that ends every process of a name
// (the user's editor among them).
constexpr QLatin1StringView kFindPortHolder{
    "(`ss -ltnp` in a terminal shows which program holds it)"};

} // namespace

QString OAuthError::description() const
{
    switch (kind) {
    case Kind::tokenExchangeFailed:
        return QStringLiteral("Token exchange failed with status %1.").arg(number);
    case Kind::portUnavailable:
        // The two-value arg() fills every marker in one pass: with number 8080 both %1 become 8080
        // and %2 becomes the hint, whose own text is not searched for markers.
        return QStringLiteral(
                   "Port %1 is in use on this computer, so the OpenAI sign-in can't redirect "
                   "back. The most common cause is the Codex CLI being open. Quit Codex or any "
                   "other tool using port %1 %2, then try again.")
            .arg(QString::number(number), kFindPortHolder);
    case Kind::invalidURL:
        return QStringLiteral("Invalid OAuth URL");
    case Kind::timeout:
        return QStringLiteral("Login timed out. Please try again.");
    case Kind::stateMismatch:
        return QStringLiteral("OAuth state mismatch. Please try again.");
    case Kind::noCode:
        return QStringLiteral("No authorization code received.");
    case Kind::missingPKCE:
        return QStringLiteral("Missing PKCE parameters.");
    case Kind::invalidResponse:
        return QStringLiteral("Invalid response from authorization server.");
    case Kind::listenerFailed:
        return QStringLiteral("Couldn't open a local port for the sign-in (%1).").arg(detail);
    // Passed through as it is, so an error built without a detail gives an empty text here.
    case Kind::network:
        return detail;
    case Kind::superseded:
        return QStringLiteral("A newer sign-in was started.");
    case Kind::cancelled:
        return QStringLiteral("The sign-in was cancelled.");
    case Kind::refreshTransient:
        return QStringLiteral("Token refresh transient error: ") + detail;
    case Kind::alreadyInProgress:
        return QStringLiteral("A login is already in progress.");
    case Kind::portInUse:
        return QStringLiteral(
                   "Port %1 on your computer is busy, so OpenAI can't redirect back to Quillmere. "
                   "The usual cause is the Codex CLI being open. Quit Codex or any other tool "
                   "using port %1 %2, then try Sign in with ChatGPT again.")
            .arg(QString::number(number), kFindPortHolder);
    case Kind::invalidOpenAIResponse:
        return QStringLiteral("Invalid response from OpenAI.");
    }
    // Reached only by a kind outside the enumerators. The switch has no default, so a compiler
    // that warns about unhandled enumerators can point out a new Kind without a sentence.
    return {};
}

} // namespace quillmere::platform
