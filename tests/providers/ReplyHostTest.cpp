#include "providers/ReplyTable.h"

#include <QUrl>

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <memory>
#include <string>
#include <thread>

namespace quillmere::testing {
namespace {

using namespace std::chrono_literals;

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
    std::this_thread::sleep_for(300ms);

    // The last byte comes once the host has begun to go, so the handler runs during teardown.
    std::thread finish([fd] {
        std::this_thread::sleep_for(200ms);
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
