#pragma once

#include "support/Patience.h"

#include <QByteArray>
#include <QCoroAbstractSocket>
#include <QCoroTask>
#include <QHostAddress>
#include <QTcpSocket>

namespace quillmere::platform {

// Sends `bytes` to the listener on 127.0.0.1:`port` and returns everything it answers before it
// closes the connection; "<refused>" when nothing listens there.
inline QCoro::Task<QByteArray> loopbackConverse(quint16 port, QByteArray bytes)
{
    QTcpSocket socket;
    socket.connectToHost(QHostAddress::LocalHost, port);
    // The kernel completes the handshake, so this returns at once, refused or connected.
    if (!socket.waitForConnected(quillmere::testing::kPatienceMs)) {
        co_return QByteArrayLiteral("<refused>");
    }
    socket.write(bytes);
    // The listener closes after its answer; what it sent stays readable.
    if (socket.state() != QAbstractSocket::UnconnectedState) {
        co_await qCoro(socket).waitForDisconnected(quillmere::testing::kPatienceMs);
    }
    co_return socket.readAll();
}

// Plays the browser at the end of a sign-in: asks the listener on `port` for `target`.
inline QCoro::Task<QByteArray> loopbackBrowse(quint16 port, const QByteArray& target)
{
    const QByteArray request = "GET " + target + " HTTP/1.1\r\nHost: localhost\r\n\r\n";
    return loopbackConverse(port, request);
}

} // namespace quillmere::platform
