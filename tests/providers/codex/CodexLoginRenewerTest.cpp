/*
 * Checks how the result of a browser login is turned into a token renewal. An error must give no
 * credentials, a failure kind and a message; a value must give the credentials, the kind None and
 * an empty message. The error cases run from a table and the success case stands by itself.
 */
#include "providers/codex/CodexLoginRenewer.h"

#include "support/TableTest.h"

#include <gtest/gtest.h>

namespace quillmere::providers::codex {
namespace {

using platform::OAuthError;
using RenewalFailure = CodexTokenRenewal::Failure;

struct CodexRenewalCase {
    const char* name;
    OAuthError error;
    RenewalFailure failure;
    QString message;
};

// The first two errors keep the text they were made with. The last two are given none, so their
// message is a sentence that fits the kind, with the status put in where there is one, as 400
// here. Both count as Refused.
const CodexRenewalCase kCodexRenewalCases[] = {
    {"NetworkKeepsItsSentence",
     OAuthError::of(OAuthError::Kind::network, 0, QStringLiteral("Host unreachable")),
     RenewalFailure::Network, QStringLiteral("Host unreachable")},
    {"TransientKeepsItsMessage",
     OAuthError::of(OAuthError::Kind::refreshTransient, 0, QStringLiteral("HTTP 503")),
     RenewalFailure::Transient, QStringLiteral("HTTP 503")},
    {"RefusedGrant", OAuthError::of(OAuthError::Kind::tokenExchangeFailed, 400),
     RenewalFailure::Refused, QStringLiteral("Token exchange failed with status 400.")},
    {"InvalidResponseIsARefusal", OAuthError::of(OAuthError::Kind::invalidResponse),
     RenewalFailure::Refused, QStringLiteral("Invalid response from authorization server.")},
};

class CodexRenewalFromLoginTest : public ::quillmere::testing::TableTest<CodexRenewalCase> {};

TABLE_TEST_P(CodexRenewalFromLoginTest, SortsTheFailure)
{
    const CodexRenewalCase& c = GetParam();
    const CodexTokenRenewal renewal = renewalFromLogin(CodexBrowserLoginService::Result(c.error));
    EXPECT_FALSE(renewal.credentials.has_value());
    EXPECT_EQ(renewal.failure, c.failure);
    EXPECT_EQ(renewal.message, c.message);
}

INSTANTIATE_TABLE(Cases, CodexRenewalFromLoginTest, kCodexRenewalCases,
                  [](const auto& testCase) { return std::string(testCase.param.name); });

TEST(CodexRenewalFromLogin, AValueBecomesTheCredentials)
{
    // The whole record is compared, so fields left unset here must also be unset in the renewal.
    CodexWebCredentials credentials;
    credentials.accessToken = QStringLiteral("new-access");
    credentials.refreshToken = QStringLiteral("new-refresh");
    const CodexTokenRenewal renewal =
        renewalFromLogin(CodexBrowserLoginService::Result(credentials));
    ASSERT_TRUE(renewal.credentials.has_value());
    EXPECT_EQ(*renewal.credentials, credentials);
    EXPECT_EQ(renewal.failure, RenewalFailure::None);
    EXPECT_TRUE(renewal.message.isEmpty());
}

} // namespace
} // namespace quillmere::providers::codex
