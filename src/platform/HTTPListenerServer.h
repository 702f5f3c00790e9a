#pragma once

#include "platform/OAuthError.h"

#include <QByteArray>
#include <QHash>
#include <QList>
#include <QObject>
#include <QPair>
#include <QPointer>
#include <QString>

class QTcpSocket;

namespace quillmere::base {
class Clock;
}

namespace quillmere::platform {

class LoopbackListener;

// A one-purpose HTTP/1.1 responder on the loopback address that receives the browser's
// redirect at the end of an OAuth sign-in. A request whose target begins with the callback path
// is announced with its query items and held open until the owner answers it: with the fixed
// "Connected!" page once the sign-in has succeeded, else with a page naming the failure, so the
// browser never claims a success that did not happen. Anything else gets "404 Not Found".
// Every connection is closed after its reply.
//
// Listens on 127.0.0.1 and, on the same port, on ::1 where the machine has it, since browsers
// may resolve "localhost" to either. Event-driven on the owner's thread (the main thread):
// stop() takes effect at once, a peer that closes early only loses its own connection, and
// no request can hold the others up. A request head must come whole within a few seconds and
// kMaxHeadBytes; bodies are never read. Slow or idle local peers give way to newcomers, so they
// cannot keep the browser's redirect out. Owners create one listener per sign-in attempt.
class HTTPListenerServer : public QObject {
    Q_OBJECT

public:
    using QueryItems = QList<QPair<QString, QString>>; // percent-decoded, in the order sent

    static constexpr qsizetype kMaxHeadBytes = 16 * 1024;

    // `clock` times each request head and outlives the listener.
    explicit HTTPListenerServer(base::Clock& clock, QObject* parent = nullptr);
    ~HTTPListenerServer() override; // stops

    // Starts listening; returns the bound port. `port` 0 lets the system choose; a busy port
    // fails with portUnavailable when `exactPort`, else falls back to a system-chosen one. A
    // port that cannot be opened for another reason fails with listenerFailed and the reason.
    // Call once.
    [[nodiscard]] OAuthResult<quint16> start(const QString& callbackPath, quint16 port,
                                             bool exactPort);
    // Closes the port and every connection not yet answered; nothing is announced afterwards.
    // Idempotent.
    void stop();

    // Answers an announced request: the "Connected!" page, or a page showing `failure`. A
    // request whose browser has gone, or one answered already, is skipped.
    void answer(quint64 request, bool connected, const QString& failure = {});

    // The one value of `name` in `items`, or nullopt when it is missing or repeated: a redirect
    // that names a parameter twice is trusted with neither.
    static std::optional<QString> singleValue(const QueryItems& items, const QString& name);

    bool isRunning() const { return m_running; }
    quint16 port() const;

Q_SIGNALS:
    // A matching request arrived; answer() it. Emitted from the event loop.
    void callbackReceived(quint64 request,
                          const quillmere::platform::HTTPListenerServer::QueryItems& queryItems);

private:
    void readHead(QTcpSocket* socket, const QByteArray& received);
    void respond(QTcpSocket* socket, const QByteArray& head);

    base::Clock& m_clock;
    QString m_callbackPath = QStringLiteral("/callback");
    bool m_running = false;
    LoopbackListener* m_listener = nullptr;          // child
    QHash<quint64, QPointer<QTcpSocket>> m_awaiting; // announced, not yet answered
    quint64 m_nextRequest = 1;
};

} // namespace quillmere::platform
