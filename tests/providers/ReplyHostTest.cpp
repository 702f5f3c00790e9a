#include "providers/ReplyTable.h"
#include "support/HeldPort.h"
#include "support/Patience.h"

#include <QByteArray>
#include <QDeadlineTimer>
#include <QFile>
#include <QList>
#include <QUrl>

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <memory>
#include <optional>
#include <string>
#include <thread>

namespace quillmere::testing {
namespace {

// What the server side of the loopback connection from `clientPort` to `serverPort` has
// received and not yet read, from the kernel's table ("sl local rem st tx:rx ..."); nullopt
// while there is no such socket.
std::optional<uint> replyHostUnread(quint16 serverPort, quint16 clientPort)
{
    QFile table(QStringLiteral("/proc/net/tcp"));
    if (!table.open(QIODevice::ReadOnly)) {
        return std::nullopt;
    }
    const QByteArray local =
        "0100007F:" + QByteArray::number(serverPort, 16).toUpper().rightJustified(4, '0');
    const QByteArray remote =
        "0100007F:" + QByteArray::number(clientPort, 16).toUpper().rightJustified(4, '0');
    for (const QByteArray& line : table.readAll().split('\n')) {
        const QList<QByteArray> fields = line.simplified().split(' ');
        if (fields.size() > 4 && fields.at(1) == local && fields.at(2) == remote) {
            bool ok = false;
            const uint unread = fields.at(4).mid(fields.at(4).indexOf(':') + 1).toUInt(&ok, 16);
            return ok ? std::optional(unread) : std::nullopt;
        }
    }
    return std::nullopt;
}

// A host going away while a provider's request is still being read: the handler that runs
// then must find the answers alive. Under ASan the opposite order reports a use after free.
TEST(ReplyHostTest, ARequestFinishedWhileTheHostGoesIsStillAnswered)
{
    auto host = std::make_unique<ReplyHost>();
    host->answer("/usage", replies::json(R"({"used":7})"));
    const int port = QUrl(host->base()).port();

    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    ASSERT_GE(fd, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(static_cast<uint16_t>(port));
    ::inet_pton(AF_INET, "127.0.0.1", &address.sin_addr);
    ASSERT_EQ(::connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address), 0);
    // All but the body's last byte: the server's worker waits inside the request for it.
    const std::string head =
        "POST /usage HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Length: 2\r\n\r\n{";
    ASSERT_EQ(::send(fd, head.data(), head.size(), MSG_NOSIGNAL), ssize_t(head.size()));
    sockaddr_in client{};
    socklen_t length = sizeof client;
    ASSERT_EQ(::getsockname(fd, reinterpret_cast<sockaddr*>(&client), &length), 0);
    // Once the server has read everything sent, its worker waits inside the request.
    const QDeadlineTimer guard(kPatienceMs);
    while (replyHostUnread(quint16(port), ntohs(client.sin_port)) != 0U && !guard.hasExpired()) {
        std::this_thread::yield();
    }
    ASSERT_EQ(replyHostUnread(quint16(port), ntohs(client.sin_port)), 0U);

    // The last byte comes once the host has begun to go (its port closed first), so the handler
    // runs during teardown.
    std::thread finish([fd, port, &guard] {
        while (listensHere(quint16(port)) && !guard.hasExpired()) {
            std::this_thread::yield();
        }
        ::send(fd, "}", 1, MSG_NOSIGNAL);
    });
    host.reset();
    finish.join();

    std::string response;
    char buffer[4096];
    for (ssize_t got; (got = ::recv(fd, buffer, sizeof buffer, 0)) > 0;) {
        response.append(buffer, std::size_t(got));
    }
    ::close(fd);
    EXPECT_NE(response.find("200 OK"), std::string::npos) << response;
    EXPECT_NE(response.find(R"({"used":7})"), std::string::npos) << response;
}

} // namespace
} // namespace quillmere::testing
