#pragma once

#include <QByteArray>
#include <QMap>
#include <QString>
#include <QStringList>

#include <optional>

namespace quillmere::providers::commandcode {

// The protocol side of the Command Code sign-in callback, free of sockets: parses the bytes a
// connection sent into a request, routes it, builds the whole HTTP/1.1 reply and says what the
// reply means for the sign-in. Holds the expected state token and the key that arrived by
// form post until the browser loads the landing page. Used by one callback server only.
class CommandCodeCallbackHTTP {
public:
    static constexpr qsizetype kMaxHeadBytes = 16384;
    static constexpr qint64 kMaxBodyBytes = 10000;

    struct Credential {
        QString apiKey; // trimmed, never empty
        std::optional<QString> userName;

        bool operator==(const Credential&) const = default;
    };

    struct Request {
        QByteArray method;              // upper case
        QString path;                   // percent-decoded
        QMap<QString, QString> query;   // first occurrence of a name wins
        QMap<QString, QString> headers; // lower-cased names; the last one wins
        QByteArray body;

        bool operator==(const Request&) const = default;
    };

    enum class ParseKind { request, incomplete, invalid, tooLarge };
    struct Parse {
        ParseKind kind = ParseKind::incomplete;
        std::optional<Request> request;

        bool operator==(const Parse&) const = default;
    };

    enum class EventKind { received, landingServed, denied };
    struct Event {
        EventKind kind = EventKind::denied;
        std::optional<Credential> credential; // with received
        bool immediate = false; // received: the reply sent is already the browser's answer

        bool operator==(const Event&) const = default;
    };

    struct Reply {
        QByteArray bytes;
        std::optional<Event> event;
    };

    // `allowedOrigins`: the web app's production origin first, then its staging origin.
    CommandCodeCallbackHTTP(QString expectedState, QStringList allowedOrigins);

    static Parse parse(const QByteArray& buffer);
    Reply respond(const Request& request);

    static QByteArray makeResponse(int status, QMap<QString, QString> headers, const QString& body,
                                   const std::optional<QString>& contentType);
    static QString encodeUnreserved(const QString& text);
    static QString successPage(const std::optional<QString>& userName);
    static QString failurePage(const QString& title);
    static QString cancelledPage();

private:
    Reply credentialReply(const QMap<QString, QString>& fields, bool redirect,
                          QMap<QString, QString> headers);
    Reply jsonReply(const QByteArray& body, QMap<QString, QString> headers) const;

    const QString m_expectedState;
    const QStringList m_allowedOrigins;
    std::optional<Credential> m_pending;
};

} // namespace quillmere::providers::commandcode
