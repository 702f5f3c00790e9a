#pragma once

#include "platform/OAuthError.h"
#include "platform/RequestDeadlines.h"

#include <QByteArray>
#include <QHash>
#include <QObject>

#include <functional>
#include <optional>

class QTcpServer;
class QTcpSocket;

namespace quillmere::base {
class Clock;
}

namespace quillmere::platform {

// The socket side of the loopback listeners the browser sign-ins use: listens on 127.0.0.1
// and, on the same port, on ::1 where the machine has it (browsers may resolve "localhost" to
// either), accepts up to kMaxConnections at once, and collects each connection's bytes for the
// owner, which decides when a request is whole and how to answer it. Event-driven on the
// owner's thread: a peer that closes early only loses its own connection, and no request can
// hold the others up. A peer has RequestDeadlines::kRequestSeconds on the clock to send its
// request, and when every slot is taken the one still sending longest makes room for a
// newcomer, so slow or idle local peers cannot lock a browser's redirect out.
class LoopbackListener : public QObject {
    Q_OBJECT

public:
    static constexpr int kMaxConnections = 16;

    // Called with all a connection has sent so far, each time more arrives, until the owner
    // answers or drops it (or holds it: then nothing more is read). Never more than
    // `maxBuffered` + 1 bytes are kept, so a buffer over `maxBuffered` means the peer sent too
    // much.
    using Reader = std::function<void(QTcpSocket* connection, const QByteArray& received)>;

    // `clock` times each request and outlives the listener.
    LoopbackListener(base::Clock& clock, qsizetype maxBuffered, Reader reader,
                     QObject* parent = nullptr);
    ~LoopbackListener() override; // closes everything

    // Opens the port: `port` 0 lets the system choose; a busy port fails with portUnavailable
    // when `exactPort`, else falls back to a system-chosen one. Another failure is
    // listenerFailed with the system's reason. Call once.
    std::optional<OAuthError> listen(quint16 port, bool exactPort);
    // Closes the port; connections already accepted carry on.
    void closePort();
    // Closes the port and every open connection.
    void closeAll();

    bool isListening() const { return m_v4 != nullptr; }
    quint16 port() const { return m_port; }

    // Stops reading the connection but keeps it open for a later answer().
    void hold(QTcpSocket* connection);
    // Sends `reply` (nothing when empty) and closes the connection once it is out.
    void answer(QTcpSocket* connection, const QByteArray& reply);
    // Closes the connection at once, without a word.
    void drop(QTcpSocket* connection);

private:
    void acceptPending(QTcpServer* server);
    void read(QTcpSocket* connection);
    void forget(QTcpSocket* connection);

    const qsizetype m_maxBuffered;
    const Reader m_reader;
    quint16 m_port = 0;
    QTcpServer* m_v4 = nullptr; // children
    QTcpServer* m_v6 = nullptr;
    QHash<QTcpSocket*, QByteArray> m_reading; // connections still sending
    QHash<QTcpSocket*, bool> m_open;          // every connection not yet closed
    RequestDeadlines m_deadlines;             // of the connections in m_reading
};

} // namespace quillmere::platform
