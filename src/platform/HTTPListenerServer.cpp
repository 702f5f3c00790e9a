#include "platform/HTTPListenerServer.h"

#include <QHostAddress>
#include <QStringDecoder>
#include <QTcpServer>
#include <QTcpSocket>
#include <QUrl>
#include <QUrlQuery>

namespace quillmere::platform {

namespace {

const QByteArray kPage = QByteArrayLiteral(
    "<html><head><title>Quillmere</title>\n"
    "<style>body{font-family:-apple-system,system-ui,sans-serif;display:flex;justify-content:"
    "center;align-items:center;height:100vh;margin:0;background:#1a1a1a;color:#fff}\n"
    ".card{text-align:center;padding:40px;border-radius:16px;background:#2a2a2a}h1{font-size:"
    "24px;margin-bottom:8px}p{color:#888;margin-top:4px}</style></head>\n"
    "<body><div class=\"card\"><h1>Connected!</h1><p>You can close this tab and return to "
    "Quillmere.</p></div></body></html>");

QByteArray failurePage(const QString& failure)
{
    return "<html><head><title>Quillmere</title></head><body><h1>Sign-in failed</h1><p>" +
           failure.toHtmlEscaped().toUtf8() + "</p></body></html>";
}

QByteArray reply(const QByteArray& status, const QByteArray& type, const QByteArray& body)
{
    return "HTTP/1.1 " + status + "\r\nContent-Type: " + type +
           "\r\nContent-Length: " + QByteArray::number(body.size()) +
           "\r\nConnection: close\r\n\r\n" + body;
}

std::optional<QString> utf8(const QByteArray& bytes)
{
    QStringDecoder decoder(QStringDecoder::Utf8);
    QString text = decoder.decode(bytes);
    if (decoder.hasError()) {
        return std::nullopt;
    }
    return text;
}

} // namespace

HTTPListenerServer::HTTPListenerServer(QObject* parent)
    : QObject(parent)
{
}

HTTPListenerServer::~HTTPListenerServer()
{
    stop();
}

std::optional<QString> HTTPListenerServer::singleValue(const QueryItems& items, const QString& name)
{
    std::optional<QString> found;
    for (const auto& [key, value] : items) {
        if (key != name) {
            continue;
        }
        if (found) {
            return std::nullopt;
        }
        found = value;
    }
    return found;
}

OAuthResult<quint16> HTTPListenerServer::start(const QString& callbackPath, quint16 port,
                                               bool exactPort)
{
    Q_ASSERT(!m_running && m_v4 == nullptr);
    m_callbackPath = callbackPath;
    if (std::optional<OAuthError> error = listen(port, exactPort)) {
        stop();
        return *error;
    }
    m_running = true;
    return m_port;
}

std::optional<OAuthError> HTTPListenerServer::listen(quint16 port, bool exactPort)
{
    // A system-chosen IPv4 port may be taken on ::1 by someone else: try a few others then.
    constexpr int kAttempts = 5;
    for (int attempt = 0; attempt < kAttempts; ++attempt) {
        delete m_v4;
        delete m_v6;
        m_v6 = nullptr;
        m_v4 = new QTcpServer(this);
        m_v4->setMaxPendingConnections(kMaxConnections);
        if (!m_v4->listen(QHostAddress::LocalHost, port)) {
            if (port == 0 || m_v4->serverError() != QAbstractSocket::AddressInUseError) {
                return OAuthError::of(OAuthError::Kind::listenerFailed, 0, m_v4->errorString());
            }
            if (exactPort) {
                return OAuthError::of(OAuthError::Kind::portUnavailable, port);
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
                return OAuthError::of(OAuthError::Kind::portUnavailable, m_port);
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
    return OAuthError::of(OAuthError::Kind::listenerFailed, 0,
                          QStringLiteral("no port free on both loopback addresses"));
}

void HTTPListenerServer::stop()
{
    m_running = false;
    delete m_v4;
    delete m_v6;
    m_v4 = nullptr;
    m_v6 = nullptr;
    QList<QTcpSocket*> sockets = m_heads.keys();
    for (const QPointer<QTcpSocket>& socket : std::as_const(m_awaiting)) {
        if (socket) {
            sockets.append(socket);
        }
    }
    m_heads.clear();
    m_awaiting.clear();
    for (QTcpSocket* socket : sockets) {
        socket->disconnect(this);
        socket->abort();
        socket->deleteLater();
    }
}

void HTTPListenerServer::acceptPending(QTcpServer* server)
{
    while (QTcpSocket* const socket = server->nextPendingConnection()) {
        if (!m_running || m_heads.size() >= kMaxConnections) {
            socket->abort();
            socket->deleteLater();
            continue;
        }
        socket->setParent(this);
        m_heads.insert(socket, {});
        connect(socket, &QTcpSocket::readyRead, this, [this, socket] { readRequest(socket); });
        // A peer that goes away early only ends its own connection.
        connect(socket, &QTcpSocket::disconnected, this, [this, socket] {
            m_heads.remove(socket);
            socket->deleteLater();
        });
        if (socket->bytesAvailable() > 0) {
            readRequest(socket);
        }
    }
}

void HTTPListenerServer::readRequest(QTcpSocket* socket)
{
    const auto head = m_heads.find(socket);
    if (head == m_heads.end()) {
        return; // answered already; whatever follows (a body) is not read
    }
    head->append(socket->read(kMaxHeadBytes + 1 - head->size()));
    const qsizetype end = head->indexOf("\r\n\r\n");
    if (end >= 0) {
        const QByteArray request = head->left(end);
        m_heads.erase(head);
        respond(socket, request);
        return;
    }
    if (head->size() > kMaxHeadBytes) {
        m_heads.erase(head);
        finish(socket, reply("431 Request Header Fields Too Large", "text/plain",
                             "Request Header Fields Too Large"));
    }
}

void HTTPListenerServer::respond(QTcpSocket* socket, const QByteArray& head)
{
    const std::optional<QString> text = utf8(head);
    const QStringList lines =
        text ? text->split(QStringLiteral("\r\n"), Qt::SkipEmptyParts) : QStringList();
    const QStringList pieces =
        lines.isEmpty() ? QStringList() : lines.first().split(u' ', Qt::SkipEmptyParts);
    if (pieces.size() < 2) {
        finish(socket, {});
        return;
    }
    const QString& target = pieces.at(1);
    if (!target.startsWith(m_callbackPath)) {
        finish(socket, reply("404 Not Found", "text/plain", "Not Found"));
        return;
    }
    const QUrl url(QStringLiteral("http://localhost") + target, QUrl::StrictMode);
    if (!url.isValid()) {
        finish(socket,
               reply("400 Bad Request", "text/html",
                     failurePage(OAuthError::of(OAuthError::Kind::invalidURL).description())));
        return;
    }
    const quint64 request = m_nextRequest++;
    m_awaiting.insert(request, socket);
    const QueryItems items = QUrlQuery(url).queryItems(QUrl::FullyDecoded);
    // Announced from the event loop, so the owner may stop or delete us in its slot.
    QMetaObject::invokeMethod(
        this,
        [this, request, items] {
            if (m_running) {
                Q_EMIT callbackReceived(request, items);
            }
        },
        Qt::QueuedConnection);
}

void HTTPListenerServer::answer(quint64 request, bool connected, const QString& failure)
{
    const QPointer<QTcpSocket> socket = m_awaiting.take(request);
    if (!socket) {
        return;
    }
    finish(socket, connected ? reply("200 OK", "text/html", kPage)
                             : reply("400 Bad Request", "text/html", failurePage(failure)));
}

void HTTPListenerServer::finish(QTcpSocket* socket, const QByteArray& replyBytes)
{
    if (!replyBytes.isEmpty()) {
        socket->write(replyBytes);
        // Into the kernel now: the listener may be stopped and deleted right after an answer.
        socket->flush();
    }
    // Closes once the reply is out; `disconnected` then deletes the socket.
    socket->disconnectFromHost();
}

} // namespace quillmere::platform
