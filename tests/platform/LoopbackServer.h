#pragma once

#include <QString>
#include <QUrl>

#include <httplib.h>

#include <memory>
#include <string>
#include <thread>

namespace quillmere::platform {

// A cpp-httplib server on 127.0.0.1 at a free port, serving from its own thread until the
// object dies. Register handlers on server() before calling start(). Declare it after the state
// its handlers read: its destructor waits for a request still in flight, which reads that state.
class LoopbackServer {
public:
    explicit LoopbackServer(
        std::unique_ptr<httplib::Server> server = std::make_unique<httplib::Server>())
        : m_server(std::move(server))
    {
        // One request per connection: a kept-alive client connection would hold stop() up.
        m_server->set_keep_alive_max_count(1);
    }
    ~LoopbackServer()
    {
        m_server->stop();
        if (m_thread.joinable()) {
            m_thread.join();
        }
    }
    LoopbackServer(const LoopbackServer&) = delete;
    LoopbackServer& operator=(const LoopbackServer&) = delete;

    httplib::Server& server() { return *m_server; }

    void start()
    {
        m_port = m_server->bind_to_any_port("127.0.0.1");
        // The socket listens once bound, so requests made before the thread runs just queue.
        m_thread = std::thread([this] { m_server->listen_after_bind(); });
        // stop() only ends a server that is running: make sure the destructor finds it so.
        while (!m_server->is_running()) {
            std::this_thread::yield();
        }
    }

    int port() const { return m_port; }
    QUrl url(const QString& path, const QString& scheme = QStringLiteral("http")) const
    {
        return QUrl(QStringLiteral("%1://127.0.0.1:%2%3").arg(scheme).arg(m_port).arg(path));
    }

private:
    std::unique_ptr<httplib::Server> m_server;
    std::thread m_thread;
    int m_port = 0;
};

} // namespace quillmere::platform
