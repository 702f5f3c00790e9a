/*
 * Drives isUnreachable with a table of Qt network errors, and offlineText with isOfflineText as a
 * pair. Each table row becomes a named test, which compares the answer for one error with the
 * expected flag. The text test feeds both sentences back into the recogniser, so a change of
 * wording has to keep the two functions in step.
 */
#include "platform/NetworkReachability.h"

#include "support/TableTest.h"

#include <gtest/gtest.h>

namespace quillmere::platform {
namespace {

struct ReachabilityCase {
    const char* name;
    QNetworkReply::NetworkError error;
    bool unreachable;
};

// The true rows are failures to get through to a host. A failed TLS handshake, a connection closed
// midway and a server error come from a peer that was reached, and a cancelled request tells
// nothing about the network, so they stay false.
const ReachabilityCase kReachabilityCases[] = {
    {"HostNotFound", QNetworkReply::HostNotFoundError, true},
    {"ConnectionRefused", QNetworkReply::ConnectionRefusedError, true},
    {"TimedOut", QNetworkReply::TimeoutError, true},
    {"NoRoute", QNetworkReply::UnknownNetworkError, true},
    {"NetworkGone", QNetworkReply::TemporaryNetworkFailureError, true},
    {"SessionFailed", QNetworkReply::NetworkSessionFailedError, true},
    {"Cancelled", QNetworkReply::OperationCanceledError, false},
    {"TLS", QNetworkReply::SslHandshakeFailedError, false},
    {"Proxy", QNetworkReply::ProxyConnectionRefusedError, false},
    {"ClosedMidway", QNetworkReply::RemoteHostClosedError, false},
    {"ServerError", QNetworkReply::InternalServerError, false},
};

class NetworkReachabilityTest : public ::quillmere::testing::TableTest<ReachabilityCase> {};

TABLE_TEST_P(NetworkReachabilityTest, OnlyFailuresToReachAnyHostAreOffline)
{
    EXPECT_EQ(isUnreachable(GetParam().error), GetParam().unreachable);
}

INSTANTIATE_TABLE(Cases, NetworkReachabilityTest, kReachabilityCases,
                  [](const auto& testCase) { return std::string(testCase.param.name); });

TEST(NetworkOfflineTextTest, CachedFiguresDecideTheSentence)
{
    EXPECT_EQ(offlineText(true), QStringLiteral("No internet connection. Showing cached data."));
    EXPECT_EQ(offlineText(false), QStringLiteral("No internet connection. Check your network"));
    EXPECT_TRUE(isOfflineText(offlineText(true)));
    EXPECT_TRUE(isOfflineText(offlineText(false)));
    // A lookup failure is a network error too, but its text is neither of the two offline
    // sentences and must not match.
    EXPECT_FALSE(isOfflineText(QStringLiteral("Host api.anthropic.com not found")));
}

} // namespace
} // namespace quillmere::platform
