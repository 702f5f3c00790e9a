#pragma once

#include "providers/commandcode/CommandCodeCallbackHTTP.h"
#include "providers/commandcode/CommandCodePayloads.h"

#include <QObject>

#include <functional>
#include <optional>

class QTcpSocket;

namespace quillmere::base {
class Clock;
}
namespace quillmere::platform {
class LoopbackListener;
}

namespace quillmere::providers::commandcode {

// The loopback listener of one Command Code browser sign-in: collects each connection's bytes
// until the protocol layer can parse a whole request, sends the reply it builds, closes the
// connection once the reply is out, and then hands the reply's event to the owner. A request
// must come whole within a few seconds, and slow peers give way to newcomers (see
// LoopbackListener). Main thread; one per sign-in, never restarted.
class CommandCodeCallbackServer : public QObject {
    Q_OBJECT

public:
    // A head, its blank line and the largest body the protocol layer accepts.
    static constexpr qsizetype kMaxRequestBytes =
        CommandCodeCallbackHTTP::kMaxHeadBytes + 4 + CommandCodeCallbackHTTP::kMaxBodyBytes;

    // `clock` times each request and outlives the server.
    CommandCodeCallbackServer(base::Clock& clock, QString expectedState,
                              const CommandCodeHosts& hosts, QObject* parent = nullptr);
    ~CommandCodeCallbackServer() override;

    // Opens a system-chosen port on the loopback addresses; nullopt when none could be opened.
    std::optional<quint16> start();
    // Closes the port; connections already open finish their reply.
    void stop();

    // Set and cleared by the owner; called from the event loop after the browser has its reply.
    std::function<void(const CommandCodeCallbackHTTP::Event&)> onEvent;

private:
    void read(QTcpSocket* connection, const QByteArray& received);

    const QString m_webOrigin;
    CommandCodeCallbackHTTP m_handler;
    platform::LoopbackListener* m_listener = nullptr; // child
};

} // namespace quillmere::providers::commandcode
