#pragma once

#include <QString>
#include <QtGlobal>

class QTcpServer;

namespace quillmere::testing {

// A port on 127.0.0.1 that is this object's from construction to destruction. Bound but not
// listening, it refuses every connection, as a host with nothing behind it does. It is never
// let go in between, so no other test can take the number meanwhile, as it can a port that is
// closed and listened on again. Not thread-safe; lives on the thread of the server it is handed
// to.
class HeldPort {
public:
    enum class Sharing {
        // Nobody else may listen on the port: listen() answers on it.
        none,
        // The code under test may listen on the port by its number, on 127.0.0.1 and ::1, and
        // again after closing it (its listener sets SO_REUSEADDR, as QTcpServer does); no port
        // the system chooses for anyone lands on it meanwhile.
        withListeners,
    };

    explicit HeldPort(Sharing sharing = Sharing::none); // a failure fails the running test
    ~HeldPort();
    HeldPort(const HeldPort&) = delete;
    HeldPort& operator=(const HeldPort&) = delete;

    quint16 port() const { return m_port; }
    // "http://127.0.0.1:<port>" and the like, without a trailing slash.
    QString url(const QString& scheme = QStringLiteral("http")) const;

    // Starts listening and hands the socket to `server`, which answers from then on and closes
    // it. False (the test failed) when the port is shared or was handed on already, or when the
    // system refused.
    bool listen(QTcpServer& server);

private:
    bool bindBoth(bool shared);
    void release();

    Sharing m_sharing;
    int m_v4 = -1;
    int m_v6 = -1;
    quint16 m_port = 0;
};

// Whether a socket of this process listens at `port`. Once a listener is closed its number is
// free and another program may listen on it: trying to connect there would find that program.
bool listensHere(quint16 port);

} // namespace quillmere::testing
