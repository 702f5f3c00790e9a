#include "support/HeldPort.h"

#include <QHostAddress>
#include <QTcpServer>

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>

namespace quillmere::testing {
namespace {

// What a blocking connect to 127.0.0.1:`port` ends with: 0 once connected (the kernel completes
// the handshake of a listening socket), else the error, ECONNREFUSED where nothing listens.
int heldPortConnect(quint16 port)
{
    const int socket = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (socket < 0) {
        return errno;
    }
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = htons(port);
    const int result =
        ::connect(socket, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0 ? 0
                                                                                            : errno;
    ::close(socket);
    return result;
}

TEST(HeldPortTest, RefusesUntilItListensOnTheSamePortAndNobodyElseTakesIt)
{
    HeldPort held;
    ASSERT_NE(held.port(), 0);
    EXPECT_EQ(held.url(), QStringLiteral("http://127.0.0.1:%1").arg(held.port()));
    EXPECT_EQ(heldPortConnect(held.port()), ECONNREFUSED);
    EXPECT_FALSE(listensHere(held.port()));
    QTcpServer other; // sets SO_REUSEADDR, which lets it share a port with any that sets it too
    EXPECT_FALSE(other.listen(QHostAddress::LocalHost, held.port()));
    EXPECT_FALSE(QTcpServer().listen(QHostAddress::LocalHostIPv6, held.port()));

    QTcpServer server;
    ASSERT_TRUE(held.listen(server));
    EXPECT_EQ(server.serverPort(), held.port());
    EXPECT_EQ(heldPortConnect(held.port()), 0);
    EXPECT_TRUE(listensHere(held.port()));
    server.close();
    EXPECT_FALSE(listensHere(held.port()));
}

TEST(HeldPortTest, ASharedPortTakesListenersByNumberAgainAndAgainAndRefusesBetween)
{
    HeldPort held(HeldPort::Sharing::withListeners);
    ASSERT_NE(held.port(), 0);
    EXPECT_EQ(heldPortConnect(held.port()), ECONNREFUSED);
    for (int round = 0; round < 2; ++round) {
        QTcpServer listener;
        ASSERT_TRUE(listener.listen(QHostAddress::LocalHost, held.port())) << round;
        QTcpServer v6;
        EXPECT_TRUE(v6.listen(QHostAddress::LocalHostIPv6, held.port()) ||
                    v6.serverError() != QAbstractSocket::AddressInUseError);
        EXPECT_EQ(heldPortConnect(held.port()), 0);
        EXPECT_TRUE(listensHere(held.port()));
        // A second listener on the number is busy, as on the real fixed port.
        EXPECT_FALSE(QTcpServer().listen(QHostAddress::LocalHost, held.port()));
        listener.close();
        v6.close();
        EXPECT_EQ(heldPortConnect(held.port()), ECONNREFUSED);
        EXPECT_FALSE(listensHere(held.port()));
    }
}

} // namespace
} // namespace quillmere::testing
