#include "support/HeldPort.h"

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QList>
#include <QSet>
#include <QStringList>
#include <QTcpServer>

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace quillmere::testing {

namespace {

// A TCP socket bound to `address` (a sockaddr_in or sockaddr_in6) at its port; -1 with errno
// set when the system refuses.
template <typename Address>
int boundSocket(const Address& address, bool shared)
{
    const int family = reinterpret_cast<const sockaddr*>(&address)->sa_family;
    const int socket = ::socket(family, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (socket < 0) {
        return -1;
    }
    const int on = 1;
    if ((family == AF_INET6 && ::setsockopt(socket, IPPROTO_IPV6, IPV6_V6ONLY, &on, sizeof on)) ||
        (shared && ::setsockopt(socket, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on)) ||
        ::bind(socket, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) {
        const int error = errno;
        ::close(socket);
        errno = error;
        return -1;
    }
    return socket;
}

} // namespace

HeldPort::HeldPort(Sharing sharing)
    : m_sharing(sharing)
{
    // The system chooses a port free on 127.0.0.1; another socket may hold it on ::1 already.
    constexpr int kAttempts = 20;
    for (int attempt = 0; attempt < kAttempts; ++attempt) {
        if (bindBoth(sharing == Sharing::withListeners)) {
            return;
        }
        release();
    }
    ADD_FAILURE() << "no loopback port to hold: " << std::strerror(errno);
}

bool HeldPort::bindBoth(bool shared)
{
    // Without SO_REUSEADDR on this side no other socket binds the port, even one that sets it;
    // with it, one that sets it too may listen there, but the system skips the port when it
    // chooses one.
    sockaddr_in v4{};
    v4.sin_family = AF_INET;
    v4.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    m_v4 = boundSocket(v4, shared);
    socklen_t length = sizeof v4;
    if (m_v4 < 0 || ::getsockname(m_v4, reinterpret_cast<sockaddr*>(&v4), &length) != 0) {
        return false;
    }
    m_port = ntohs(v4.sin_port);
    sockaddr_in6 v6{};
    v6.sin6_family = AF_INET6;
    v6.sin6_addr = in6addr_loopback;
    v6.sin6_port = v4.sin_port;
    m_v6 = boundSocket(v6, shared);
    // A machine without an IPv6 loopback has nothing to hold there.
    return m_v6 >= 0 || errno == EADDRNOTAVAIL || errno == EAFNOSUPPORT;
}

void HeldPort::release()
{
    for (int* socket : {&m_v4, &m_v6}) {
        if (*socket >= 0) {
            ::close(*socket);
            *socket = -1;
        }
    }
    m_port = 0;
}

HeldPort::~HeldPort()
{
    release();
}

QString HeldPort::url(const QString& scheme) const
{
    return QStringLiteral("%1://127.0.0.1:%2").arg(scheme).arg(m_port);
}

bool HeldPort::listen(QTcpServer& server)
{
    if (m_sharing != Sharing::none || m_v4 < 0) {
        ADD_FAILURE() << "the port is shared or no longer held";
        return false;
    }
    if (::listen(m_v4, SOMAXCONN) != 0) {
        ADD_FAILURE() << "cannot listen on port " << m_port << ": " << std::strerror(errno);
        return false;
    }
    if (!server.setSocketDescriptor(m_v4)) {
        ADD_FAILURE() << "the server did not take the socket: "
                      << server.errorString().toStdString();
        return false;
    }
    m_v4 = -1; // the server's now
    return true;
}

namespace {

// The inodes of the sockets listening at `port` in this network namespace, from the kernel's
// tables: "sl local_address rem_address st ... inode", addresses as HEX:PORT, LISTEN is 0A.
QSet<QByteArray> listeningInodes(quint16 port)
{
    QSet<QByteArray> inodes;
    for (const char* table : {"/proc/net/tcp", "/proc/net/tcp6"}) {
        QFile file(QString::fromLatin1(table));
        if (!file.open(QIODevice::ReadOnly)) {
            continue;
        }
        const QList<QByteArray> lines = file.readAll().split('\n');
        for (qsizetype index = 1; index < lines.size(); ++index) {
            const QList<QByteArray> fields = lines.at(index).simplified().split(' ');
            if (fields.size() < 10 || fields.at(3) != "0A") {
                continue;
            }
            bool ok = false;
            const uint local = fields.at(1).mid(fields.at(1).lastIndexOf(':') + 1).toUInt(&ok, 16);
            if (ok && local == port) {
                inodes.insert(fields.at(9));
            }
        }
    }
    return inodes;
}

} // namespace

bool listensHere(quint16 port)
{
    const QSet<QByteArray> inodes = listeningInodes(port);
    if (inodes.isEmpty()) {
        return false;
    }
    const QDir descriptors(QStringLiteral("/proc/self/fd"));
    const QStringList names =
        descriptors.entryList(QDir::AllEntries | QDir::System | QDir::NoDotAndDotDot);
    for (const QString& name : names) {
        // A socket's link reads "socket:[inode]".
        char target[64] = {};
        const QByteArray link = descriptors.filePath(name).toLocal8Bit();
        const ssize_t length = ::readlink(link.constData(), target, sizeof target - 1);
        const QByteArray text(target, length > 0 ? length : 0);
        if (text.startsWith("socket:[") && text.endsWith(']') &&
            inodes.contains(text.mid(8, text.size() - 9))) {
            return true;
        }
    }
    return false;
}

} // namespace quillmere::testing
