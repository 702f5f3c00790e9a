/*
 * Takes a browser's redirect from raw bytes to an answered page. The listener passes received
 * bytes to readHead(), which waits for the blank line ending the head; respond() then either
 * replies at once or files the socket in m_awaiting under a number and queues callbackReceived().
 * The owner hands that number to answer(), which takes the socket out again and sends the page.
 */
#include "platform/HTTPListenerServer.h"

#include "base/Utf8.h"
#include "platform/LoopbackListener.h"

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
    // Escaped so that markup characters in the failure show as text and cannot become part of the
    // page.
    return "<html><head><title>Quillmere</title></head><body><h1>Sign-in failed</h1><p>" +
           failure.toHtmlEscaped().toUtf8() + "</p></body></html>";
}

QByteArray reply(const QByteArray& status, const QByteArray& type, const QByteArray& body)
{
    // The length counts encoded bytes, not characters: an "é" in the body adds two.
    return "HTTP/1.1 " + status + "\r\nContent-Type: " + type +
           "\r\nContent-Length: " + QByteArray::number(body.size()) +
           "\r\nConnection: close\r\n\r\n" + body;
}

} // namespace

HTTPListenerServer::HTTPListenerServer(base::Clock& clock, QObject* parent)
    : QObject(parent)
    , m_clock(clock)
{
}

quint16 HTTPListenerServer::port() const
{
    // Zero until start() has created the listener.
    return m_listener ? m_listener->port() : 0;
}

HTTPListenerServer::~HTTPListenerServer()
{
    // The listener is a child, deleted only in QObject's destructor, when this class's members are
    // already gone; stopping here closes its connections while they still exist.
    stop();
}

std::optional<QString> HTTPListenerServer::singleValue(const QueryItems& items, const QString& name)
{
    std::optional<QString> found;
    for (const auto& [key, value] : items) {
        if (key != name) {
            continue;
        }
        // Even an equal repeat voids the value: "code=a&code=a" gives nullopt.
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
    // stop() keeps m_listener, so a stopped server cannot be started again either.
    Q_ASSERT(!m_running && m_listener == nullptr);
    m_callbackPath = callbackPath;
    m_listener = new LoopbackListener(
        m_clock, kMaxHeadBytes,
        [this](QTcpSocket* socket, const QByteArray& received) { readHead(socket, received); },
        this);
    if (std::optional<OAuthError> error = m_listener->listen(port, exactPort)) {
        stop();
        return *error;
    }
    m_running = true;
    return m_listener->port();
}

void HTTPListenerServer::stop()
{
    // Also silences an announcement already queued by respond(), which tests this flag when it
    // runs.
    m_running = false;
    m_awaiting.clear();
    if (m_listener) {
        m_listener->closeAll();
    }
}

void HTTPListenerServer::readHead(QTcpSocket* socket, const QByteArray& received)
{
    // Searched from the start each time, so a terminator split between two deliveries is still
    // found once `received` holds both parts.
    const qsizetype end = received.indexOf("\r\n\r\n");
    if (end >= 0) {
        // A body, if any, is never read.
        m_listener->hold(socket);
        respond(socket, received.left(end));
        return;
    }
    // With no blank line yet, 16384 bytes are still waited on, and 16385 are refused.
    if (received.size() > kMaxHeadBytes) {
        m_listener->answer(socket, reply("431 Request Header Fields Too Large", "text/plain",
                                         "Request Header Fields Too Large"));
    }
}

void HTTPListenerServer::respond(QTcpSocket* socket, const QByteArray& head)
{
    const std::optional<QString> text = base::strictUtf8(head);
    // A head that is not valid UTF-8 becomes an empty list and ends in the same branch as an empty
    // request.
    const QStringList lines =
        text ? text->split(QStringLiteral("\r\n"), Qt::SkipEmptyParts) : QStringList();
    const QStringList pieces =
        lines.isEmpty() ? QStringList() : lines.first().split(u' ', Qt::SkipEmptyParts);
    // "GET /callback?code=a HTTP/1.1" gives three pieces, the second being the target. Neither
    // method nor version is checked.
    if (pieces.size() < 2) {
        m_listener->answer(socket, {});
        return;
    }
    const QString& target = pieces.at(1);
    if (!target.startsWith(m_callbackPath)) {
        m_listener->answer(socket, reply("404 Not Found", "text/plain", "Not Found"));
        return;
    }
    // The target holds only a path and query, so a scheme and host are put before it for parsing;
    // nothing connects to them. Strict mode makes a malformed target invalid where the default
    // would try to correct it.
    const QUrl url(QStringLiteral("http://localhost") + target, QUrl::StrictMode);
    if (!url.isValid()) {
        m_listener->answer(
            socket, reply("400 Bad Request", "text/html",
                          failurePage(OAuthError::of(OAuthError::Kind::invalidURL).description())));
        return;
    }
    // Numbers are not reused, so a late answer cannot reach a different request.
    const quint64 request = m_nextRequest++;
    m_awaiting.insert(request, socket);
    // "%20" becomes a space, but a "+" stays a plus sign, as QUrlQuery does not read it as a
    // space.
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
    // Taking the entry out makes a second answer find a null pointer; the QPointer is null as well
    // when the socket has been deleted meanwhile.
    const QPointer<QTcpSocket> socket = m_awaiting.take(request);
    if (!socket) {
        return;
    }
    m_listener->answer(socket, connected
                                   ? reply("200 OK", "text/html", kPage)
                                   : reply("400 Bad Request", "text/html", failurePage(failure)));
}

} // namespace quillmere::platform
