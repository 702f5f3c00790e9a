#pragma once

#include "base/CancellationToken.h"
#include "base/Instant.h"

#include <QByteArray>
#include <QCoroTask>
#include <QJsonObject>
#include <QLoggingCategory>
#include <QString>
#include <QStringView>
#include <QUrl>

#include <optional>
#include <variant>

namespace quillmere::base {
class Clock;
}

namespace quillmere::providers::cursor {

// "quillmere.CursorSignIn": the browser sign-in and the own sessions' renewals. No token is
// ever written to it.
Q_DECLARE_LOGGING_CATEGORY(lcCursorSignIn)

// Where the user signs in (web) and what answers the poll and the renewal (api). Tests point
// both at a loopback server.
struct CursorSignInHosts {
    QString web = QStringLiteral("https://cursor.com");
    QString api = QStringLiteral("https://api2.cursor.sh");
};

// Why a Cursor browser sign-in ended without a session.
enum class CursorSignInError {
    alreadyOpen,
    browserUnavailable,
    cancelled,
    timeout,
    keychainSaveFailed,
};

QString cursorSignInErrorText(CursorSignInError error);

// The value types and stateless steps of Cursor's browser sign-in: the pending sign-in, the
// token pair, the poll that waits for Cursor to hand the pair out, and the renewal request.
// Holds nothing; every call may run on the main thread beside any other.
struct CursorSignIn {
    // One pending browser sign-in.
    struct Request {
        QString uuid;     // lower-case, 36 characters with hyphens
        QString verifier; // PKCE verifier, 43 characters
        QUrl loginURL;    // where the user signs in, with the verifier's challenge
        QUrl pollURL;     // where the pair is fetched, with the verifier itself

        bool operator==(const Request&) const = default;

        Request(QString uuidText, QString verifierText, const CursorSignInHosts& hosts = {});
    };

    // The token pair of one Cursor session. Secrets: never logged.
    struct Tokens {
        QString accessToken;
        QString refreshToken;

        bool operator==(const Tokens&) const = default;

        QJsonObject toJson() const;
        // nullopt unless both keys hold text.
        static std::optional<Tokens> fromJson(const QJsonObject& json);
    };

    // The outcome of one renewal: a new access token, the session ended by Cursor, or nothing
    // new this time.
    struct Renewal {
        enum class Kind { renewed, ended, failed };
        Kind kind = Kind::failed;
        QString accessToken; // renewed only

        bool operator==(const Renewal&) const = default;
    };

    using PollOutcome = std::variant<Tokens, CursorSignInError>;

    static constexpr double kPollSeconds = 300.0;
    static constexpr double kFirstWaitSeconds = 1.0;
    static constexpr double kMaxWaitSeconds = 5.0;
    static constexpr double kWaitGrowth = 1.2;

    // The OAuth client a renewal names; a build setting.
    static QString clientID();

    static QString makeVerifier();
    static QString challenge(const QString& verifier);

    // Asks the poll address until Cursor answers 200 with a usable pair; fails with timeout
    // after 300 s or cancelled when `cancel` fires. `clock` outlives the task.
    static QCoro::Task<PollOutcome> poll(Request request, base::Clock& clock,
                                         base::CancellationToken cancel);
    // A pair whose access token carries a user id, both tokens non-empty; else nullopt.
    static std::optional<Tokens> parsePollReply(const QByteArray& body);

    // Never fails: a transport failure or an unusable answer is `failed`.
    static QCoro::Task<Renewal> requestRenewal(QString refreshToken, CursorSignInHosts hosts);
    static Renewal parseRenewalReply(int status, const QByteArray& body);

    // Seconds from `now` to the token's "exp" (negative once past); nullopt when unreadable.
    static std::optional<double> secondsUntilExpiry(QStringView token, base::Instant now);
};

} // namespace quillmere::providers::cursor
