#include "platform/LoopbackListener.h"

#include <QHostAddress>
#include <QTcpServer>
#include <QTcpSocket>

namespace quillmere::platform {

LoopbackListener::LoopbackListener(base::Clock& clock, qsizetype maxBuffered, Reader reader,
                                   QObject* parent)
    : QObject(parent)
    , m_maxBuffered(maxBuffered)
    , m_reader(std::move(reader))
    , m_deadlines(clock,
                  [this](QObject* connection) { drop(static_cast<QTcpSocket*>(connection)); })
{
}

LoopbackListener::~LoopbackListener()
{
    closeAll();
}

std::optional<OAuthError> LoopbackListener::listen(quint16 port, bool exactPort)
{
    Q_ASSERT(m_v4 == nullptr);
    // A system-chosen IPv4 port may be taken on ::1 by someone else: try a few others then.
    constexpr int kAttempts = 5;
    std::optional<OAuthError> failure;
    for (int attempt = 0; attempt < kAttempts; ++attempt) {
        closePort();
        m_v4 = new QTcpServer(this);
        m_v4->setMaxPendingConnections(kMaxConnections);
        if (!m_v4->listen(QHostAddress::LocalHost, port)) {
            if (port == 0 || m_v4->serverError() != QAbstractSocket::AddressInUseError) {
                failure = OAuthError::of(OAuthError::Kind::listenerFailed, 0, m_v4->errorString());
                break;
            }
            if (exactPort) {
                failure = OAuthError::of(OAuthError::Kind::portUnavailable, port);
                break;
            }
            port = 0;
            --attempt;
            continue;
        }
        m_port = m_v4->serverPort();
        m_v6 = new QTcpServer(this);
        m_v6->setMaxPendingConnections(kMaxConnections);
        const bool v6Bound = m_v6->listen(QHostAddress::LocalHostIPv6, m_port);
        const bool v6Taken = !v6Bound && m_v6->serverError() == QAbstractSocket::AddressInUseError;
        if (!v6Bound) {
            delete m_v6; // no IPv6 loopback here: IPv4 alone serves
            m_v6 = nullptr;
        }
        if (v6Taken) {
            if (exactPort) {
                failure = OAuthError::of(OAuthError::Kind::portUnavailable, m_port);
                break;
            }
            port = 0;
            continue;
        }
        for (QTcpServer* server : {m_v4, m_v6}) {
            if (server != nullptr) {
                connect(server, &QTcpServer::newConnection, this,
                        [this, server] { acceptPending(server); });
            }
        }
        return std::nullopt;
    }
    closePort();
    return failure.value_or(OAuthError::of(OAuthError::Kind::listenerFailed, 0,
                                           QStringLiteral("no port free on both loopback "
                                                          "addresses")));
}

void LoopbackListener::closePort()
{
    delete m_v4;
    delete m_v6;
    m_v4 = nullptr;
    m_v6 = nullptr;
}

void LoopbackListener::closeAll()
{
    closePort();
    const QList<QTcpSocket*> connections = m_open.keys();
    for (QTcpSocket* connection : connections) {
        drop(connection);
    }
}

void LoopbackListener::acceptPending(QTcpServer* server)
{
    while (QTcpSocket* const connection = server->nextPendingConnection()) {
        // Full: the peer still sending longest goes, unless every slot holds a whole request.
        if (m_open.size() >= kMaxConnections && !m_deadlines.dropOldest()) {
            connection->abort();
            connection->deleteLater();
            continue;
        }
        connection->setParent(this);
        m_open.insert(connection, true);
        m_reading.insert(connection, {});
        m_deadlines.start(connection);
        connect(connection, &QTcpSocket::readyRead, this, [this, connection] { read(connection); });
        // A peer that goes away early only ends its own connection.
        connect(connection, &QTcpSocket::disconnected, this, [this, connection] {
            forget(connection);
            connection->deleteLater();
        });
        if (connection->bytesAvailable() > 0) {
            read(connection);
        }
    }
}

void LoopbackListener::read(QTcpSocket* connection)
{
    const auto buffer = m_reading.find(connection);
    if (buffer == m_reading.end()) {
        return; // answered or held: whatever follows is not read
    }
    buffer->append(connection->read(m_maxBuffered + 1 - buffer->size()));
    // A copy: the reader may answer, which forgets the buffer.
    const QByteArray received = *buffer;
    m_reader(connection, received);
}

void LoopbackListener::hold(QTcpSocket* connection)
{
    m_reading.remove(connection);
    m_deadlines.settle(connection);
}

void LoopbackListener::answer(QTcpSocket* connection, const QByteArray& reply)
{
    if (!m_open.contains(connection)) {
        return;
    }
    m_reading.remove(connection);
    m_deadlines.settle(connection);
    if (!reply.isEmpty()) {
        connection->write(reply);
        // Into the kernel now: the owner may close everything right after an answer.
        connection->flush();
    }
    // Closes once the reply is out; `disconnected` then deletes the socket.
    connection->disconnectFromHost();
}

void LoopbackListener::drop(QTcpSocket* connection)
{
    if (!m_open.contains(connection)) {
        return;
    }
    forget(connection);
    connection->disconnect(this);
    connection->abort();
    connection->deleteLater();
}

void LoopbackListener::forget(QTcpSocket* connection)
{
    m_reading.remove(connection);
    m_open.remove(connection);
    m_deadlines.settle(connection);
}

} // namespace quillmere::platform
