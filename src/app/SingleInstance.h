#pragma once

#include <QLocalServer>
#include <QLocalSocket>
#include <QObject>
#include <QStringList>

namespace quillmere::app {

// Keeps one Quillmere running per user. The first instance listens on a private local socket;
// a later start hands its arguments (a "quillmere://" URL, say) to it and exits. Main thread.
class SingleInstance : public QObject {
    Q_OBJECT

public:
    explicit SingleInstance(QObject* parent = nullptr);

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

    QLocalServer m_server;
};

} // namespace quillmere::app
