#pragma once

#include "platform/RequestDeadlines.h"

#include <QLocalServer>
#include <QLocalSocket>
#include <QObject>
#include <QStringList>

namespace quillmere::base {
class Clock;
}

namespace quillmere::app {

// Keeps one Quillmere running per user. The first instance listens on a private local socket;
// a later start hands its arguments (a "quillmere://" URL, say) to it and exits. A connection
// has a few seconds to send its message, and at most kMaxWaiting wait at once (a newcomer
// drops the oldest), so idle peers cannot pile up. Main thread.
class SingleInstance : public QObject {
    Q_OBJECT

public:
    static constexpr qsizetype kMaxWaiting = 16;

    // `clock` times each connection's message and outlives this object.
    explicit SingleInstance(base::Clock& clock, QObject* parent = nullptr);

    // The socket path: in $XDG_RUNTIME_DIR when set, else in the support folder.
    static QString socketPath();

    // Becomes the primary instance. False when another instance already listens (or the socket
    // could not be made, which is logged).
    bool listen();
    enum class Forwarded {
        Delivered,
        NoInstance, // none answered within the time given
        Refused,    // too large for the running instance to take; refusedText() says so
    };
    // Sends `arguments` to the running instance.
    static Forwarded forward(const QStringList& arguments, int timeoutMs = 2000);
    // The sentence a later start prints when its arguments were refused.
    static QString refusedText();

Q_SIGNALS:
    // Arguments of a later start, in the order they were given.
    void argumentsReceived(const QStringList& arguments);

private:
    void acceptConnection();
    void readMessage(QLocalSocket* socket);
    void close(QLocalSocket* socket);

    // Before the server, whose sockets may still settle their wait as they go.
    platform::RequestDeadlines m_deadlines;
    QLocalServer m_server;
};

} // namespace quillmere::app
