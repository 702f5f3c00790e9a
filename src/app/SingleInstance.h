#pragma once

#include "platform/RequestDeadlines.h"

#include <QLocalServer>
#include <QLocalSocket>
#include <QObject>
#include <QString>
#include <QStringList>

#include <optional>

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

    // Why the socket's place is not to be trusted, as the sentence a start prints: the runtime
    // folder, or a socket already in it, belongs to another user or others can write to it, so
    // whoever can could take a later start's arguments or pose as the running instance. None
    // when both are the user's alone, or not there yet. A start refused this runs on its own.
    static std::optional<QString> untrustedPlace();

    // Becomes the primary instance. False when another instance already listens, when the
    // socket's place is not to be trusted (untrustedPlace()), or when the socket could not be
    // made (which is logged).
    bool listen();
    enum class Forwarded {
        Delivered,
        NoInstance, // none answered within the time given
        Refused,    // too large for the running instance to take; refusedText() says so
    };
    // Sends `arguments` to the running instance; NoInstance, sending nothing, when the socket's
    // place is not to be trusted.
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
