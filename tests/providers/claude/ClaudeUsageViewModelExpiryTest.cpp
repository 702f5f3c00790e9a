// Our token and Claude Code's copy a fraction of a second apart: the milliseconds of their
// expiries decide which is the fresher, where a comparison in whole seconds calls them equal.
#include "ClaudeUsageViewModelFixture.h"
#include "support/TableTest.h"

#include <QCoroTask>
#include <QString>
#include <QStringList>

#include <gtest/gtest.h>

#include <string>

namespace quillmere::providers::claude {
namespace {

using vmtest::ClaudeUsageViewModelTest;
using vmtest::Kind;
using vmtest::subscription;

enum class Step { Renewal, AccessToken };

struct TokenExpiryCase {
    const char* name;
    Step step;
    qint64 oursMs;   // milliseconds past the whole second our token expires in
    qint64 theirsMs; // the same for Claude Code's copy
    bool theirsTaken;
};

const TokenExpiryCase kTokenExpiryCases[] = {
    // Under the refresh lock, Claude Code's copy is taken over only when it expires later.
    {"RenewalTakesOverALaterCopy", Step::Renewal, 200, 700, true},
    {"RenewalRenewsOverAnEarlierCopy", Step::Renewal, 700, 200, false},
    // A copy Claude Code left behind never displaces a token of ours that expires later.
    {"AnEarlierCopyLeavesOurToken", Step::AccessToken, 700, 200, false},
    {"ALaterCopyIsTakenOver", Step::AccessToken, 200, 700, true},
};

class ClaudeExpiryTest : public ClaudeUsageViewModelTest,
                         public ::quillmere::testing::TableRow<TokenExpiryCase> {};

TABLE_TEST_P(ClaudeExpiryTest, TheMillisecondsDecide)
{
    const TokenExpiryCase& c = GetParam();
    // Ten minutes ahead for the renewal, two hours for an access token (no renewal due).
    const qint64 whole = (nowSeconds() + (c.step == Step::Renewal ? 600 : 7200)) * 1000;
    const ClaudeCredentials ours = subscription("ours", "our-rt", whole + c.oursMs);
    writeClaudeCodeFile("theirs", "their-rt", whole + c.theirsMs);

    APIResult<QString> token = APIError::of(Kind::cancelled);
    if (c.step == Step::Renewal) {
        token = QCoro::waitFor(model().renewTokenUnderLock("our-rt", ours));
        EXPECT_EQ(m_client.refreshTokens,
                  c.theirsTaken ? QStringList() : QStringList{QStringLiteral("our-rt")});
    } else {
        cacheCredentials(ours);
        token = QCoro::waitFor(model().validAccessToken());
        EXPECT_EQ(token.value, c.theirsTaken ? QStringLiteral("theirs") : QStringLiteral("ours"));
    }
    EXPECT_EQ(token.value == QStringLiteral("theirs"), c.theirsTaken);
}

INSTANTIATE_TABLE(Cases, ClaudeExpiryTest, kTokenExpiryCases,
                  [](const auto& testCase) { return std::string(testCase.param.name); });

} // namespace
} // namespace quillmere::providers::claude
