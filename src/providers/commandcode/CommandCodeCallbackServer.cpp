/*
 * Joins the loopback listener to the protocol layer for one sign-in. Each time a connection has
 * bytes, read parses them and either waits for more, drops the connection or answers it. A whole
 * request goes through m_handler, its reply is sent, and an event it carries reaches onEvent later
 * from the event loop.
 */
#include "providers/commandcode/CommandCodeCallbackServer.h"

#include "platform/LoopbackListener.h"

#include <QPointer>

namespace quillmere::providers::commandcode {

CommandCodeCallbackServer::CommandCodeCallbackServer(base::Clock& clock, QString expectedState,
                                                     const CommandCodeHosts& hosts, QObject* parent)
    : QObject(parent)
    , m_webOrigin(hosts.web)
    , m_handler(std::move(expectedState), {hosts.web, hosts.webStaging})
    , m_listener(new platform::LoopbackListener(
          clock, kMaxRequestBytes,
          [this](QTcpSocket* connection, const QByteArray& received) {
              read(connection, received);
          },
          this))
{
}

CommandCodeCallbackServer::~CommandCodeCallbackServer() = default;

// Port 0 asks the system for a free port, and a truthy result from listen is the failure case. The
// caller needs the returned port for the sign-in URL.
std::optional<quint16> CommandCodeCallbackServer::start()
{
    if (m_listener->listen(0, false)) {
        return std::nullopt;
    }
    return m_listener->port();
}

void CommandCodeCallbackServer::stop()
{
    m_listener->closePort();
}

void CommandCodeCallbackServer::read(QTcpSocket* connection, const QByteArray& received)
{
    using Kind = CommandCodeCallbackHTTP::ParseKind;
    const CommandCodeCallbackHTTP::Parse parsed = CommandCodeCallbackHTTP::parse(received);
    switch (parsed.kind) {
    case Kind::incomplete:
        // The limit is 16384 + 4 + 10000 = 26388 bytes.
        if (received.size() > kMaxRequestBytes) {
            m_listener->drop(connection); // more than any request we take
        }
        return; // a peer that stops sending here is closed at its deadline or when it hangs up
    case Kind::invalid:
        m_listener->drop(connection);
        return;
    // No request was parsed, so there is no origin to match and the web origin is named instead.
    case Kind::tooLarge:
        m_listener->answer(connection,
                           CommandCodeCallbackHTTP::makeResponse(
                               413, {{QStringLiteral("Access-Control-Allow-Origin"), m_webOrigin}},
                               QStringLiteral("{\"success\":false,\"error\":"
                                              "\"Payload too large\"}"),
                               QStringLiteral("application/json")));
        return;
    case Kind::request:
        break;
    }
    const CommandCodeCallbackHTTP::Reply reply = m_handler.respond(*parsed.request);
    m_listener->answer(connection, reply.bytes);
    if (!reply.event) {
        return;
    }
    // From the event loop: the owner may stop and delete this server in its callback.
    const QPointer<CommandCodeCallbackServer> self(this);
    // onEvent is looked up when the queued call runs, so an owner that has cleared it by then is
    // not called.
    QMetaObject::invokeMethod(
        this,
        [self, event = *reply.event] {
            if (self && self->onEvent) {
                self->onEvent(event);
            }
        },
        Qt::QueuedConnection);
}

} // namespace quillmere::providers::commandcode
