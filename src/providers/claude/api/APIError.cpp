/*
 * Turns an APIError into the sentence shown to the user, picked by kind alone: some are fixed
 * text, the others carry statusCode or detail.
 */
#include "providers/claude/api/APIError.h"

namespace quillmere::providers::claude {

QString APIError::errorDescription() const
{
    // There is no default label, so a compiler that checks enum switches can warn when a new Kind
    // has no sentence here.
    switch (kind) {
    case Kind::httpError:
        // APIError::http(503) reads "HTTP error: 503"; of() leaves statusCode at 0.
        return QStringLiteral("HTTP error: %1").arg(statusCode);
    case Kind::decodingError:
        return QStringLiteral("Failed to decode response: ") + detail;
    case Kind::tokenRefreshFailed:
        return QStringLiteral("Signed out of Claude. Run `claude` in a terminal to reconnect. (") +
               detail + QLatin1Char(')');
    case Kind::tokenRefreshTransient:
        return QStringLiteral("Couldn't reach Claude. Retrying. (") + detail + QLatin1Char(')');
    case Kind::invalidURL:
        return QStringLiteral("Invalid API URL");
    case Kind::invalidResponse:
        return QStringLiteral("Invalid response from server");
    case Kind::unauthorized:
        return QStringLiteral(
            "Token expired. Please run any command in Claude to refresh credentials.");
    case Kind::rateLimited:
        return QStringLiteral("Rate limited. Will retry in a moment...");
    // The detail is already the whole sentence, so it goes out unwrapped, and an empty detail
    // gives an empty text.
    case Kind::transport:
        return detail;
    case Kind::cancelled:
        return QStringLiteral("The request was cancelled.");
    case Kind::unsafeToken:
        return QStringLiteral("The saved Claude access token contains line breaks or other "
                              "control characters, so it was not sent. Run `claude` in a "
                              "terminal to sign in again.");
    }
    return {};
}

} // namespace quillmere::providers::claude
