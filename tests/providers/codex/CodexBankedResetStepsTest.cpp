/*
 * Checks the decisions around spending a banked reset, without any network. They cover the message
 * shown when details fail to load, the request id kept in the preferences for a retry, the test
 * that a reset can still be spent, and the limits to show after a spend. The small builders fill
 * in just the fields these decisions read. Preferences live in a temporary home, so ids stored by
 * one test do not reach another.
 */
#include "providers/codex/CodexBankedResetSteps.h"

#include "base/Preferences.h"
#include "providers/codex/CodexWebUsageService.h"
#include "support/TableTest.h"
#include "support/TempHome.h"

#include <gtest/gtest.h>

namespace quillmere::providers::codex {
namespace {

using Error = CodexWebServiceError;

// Sets the id and the status and leaves the other fields at their defaults.
CodexBankedReset codexStepsReset(const char* id, const char* status)
{
    CodexBankedReset reset;
    reset.id = QString::fromLatin1(id);
    reset.status = QString::fromLatin1(status);
    return reset;
}

// The wait is in seconds, while the message built from it speaks of minutes.
Error codexStepsRateLimited(double retryAfter)
{
    Error error = Error::of(Error::Kind::RateLimited);
    error.retryAfter = retryAfter;
    return error;
}

// No expected text means that the failure is passed over in silence.
struct CodexLoadFailureCase {
    const char* name;
    Error error;
    bool hydrated;
    QList<CodexBankedReset> resets;
    std::optional<QString> expected;
};

// Silence wins when the data is already hydrated or a reset is available. Otherwise a rate limit
// names the wait and another error gets the general sentence. The wait is rounded down but not
// below one: 150 seconds is 2.5 minutes and reads 2, and 20 seconds reads 1.
const CodexLoadFailureCase kCodexLoadFailureCases[] = {
    {"CachedDataSaysNothing", Error::of(Error::Kind::HttpError), true, {}, std::nullopt},
    {"AnAvailableResetSaysNothing",
     Error::of(Error::Kind::HttpError),
     false,
     {codexStepsReset("r1", "available")},
     std::nullopt},
    {"OtherFailure",
     Error::of(Error::Kind::HttpError),
     false,
     {codexStepsReset("r1", "used")},
     QStringLiteral("Could not load banked reset details.")},
    // 150 s is two whole minutes; under a minute still reads one.
    {"RateLimitedInWholeMinutes",
     codexStepsRateLimited(150),
     false,
     {},
     QStringLiteral("OpenAI asked us to wait 2 min before checking reset details again.")},
    {"RateLimitedAtLeastAMinute",
     codexStepsRateLimited(20),
     false,
     {},
     QStringLiteral("OpenAI asked us to wait 1 min before checking reset details again.")},
};

class CodexLoadFailureTest : public ::quillmere::testing::TableTest<CodexLoadFailureCase> {};

TABLE_TEST_P(CodexLoadFailureTest, SaysWhatTheFailureMeans)
{
    const CodexLoadFailureCase& c = GetParam();
    // The count is the length of the list whatever the statuses are. The row with a used reset
    // thus has a count of 1 and still expects a message, so the status decides and not the count.
    const CodexBankedResetInventory inventory{qint64(c.resets.size()), c.resets};
    EXPECT_EQ(CodexBankedResetSteps::loadFailureMessage(c.error, c.hydrated, inventory),
              c.expected);
}

INSTANTIATE_TABLE(Cases, CodexLoadFailureTest, kCodexLoadFailureCases,
                  [](const auto& testCase) { return std::string(testCase.param.name); });

// The request id must stay the same across retries of one credit, so that a repeated spend can be
// recognised as the same request.
TEST(CodexBankedResetStepsTest, ARetryOfTheSameCreditReusesItsRequest)
{
    quillmere::testing::TempHome home;
    base::Preferences preferences(home.file(QStringLiteral("preferences.json")));
    // These two are the names of preference keys; the stored values are the credit id and the
    // request id.
    const QString credit = QStringLiteral("credit");
    const QString request = QStringLiteral("request");
    const QString first =
        CodexBankedResetSteps::spendRequestID(preferences, credit, request, QStringLiteral("r1"));
    EXPECT_FALSE(first.isEmpty());
    // Stored before the request goes out.
    EXPECT_EQ(preferences.string(credit), QStringLiteral("r1"));
    EXPECT_EQ(preferences.string(request), first);
    EXPECT_EQ(
        CodexBankedResetSteps::spendRequestID(preferences, credit, request, QStringLiteral("r1")),
        first);
    // Another credit gets a new id and overwrites the stored pair, so just the latest credit is
    // remembered.
    const QString other =
        CodexBankedResetSteps::spendRequestID(preferences, credit, request, QStringLiteral("r2"));
    EXPECT_NE(other, first);
    EXPECT_EQ(preferences.string(credit), QStringLiteral("r2"));
    // An empty stored request is no request.
    preferences.setString(request, QString());
    EXPECT_FALSE(
        CodexBankedResetSteps::spendRequestID(preferences, credit, request, QStringLiteral("r2"))
            .isEmpty());
}

TEST(CodexBankedResetStepsTest, OnlyAnAvailableResetOfThatIdIsStillAvailable)
{
    // The three lookups below cover a reset that is listed but used, one that is available, and an
    // id that is not listed.
    const CodexBankedResetInventory inventory{
        1, {codexStepsReset("r1", "used"), codexStepsReset("r2", "available")}};
    EXPECT_FALSE(CodexBankedResetSteps::isStillAvailable(inventory, QStringLiteral("r1")));
    EXPECT_TRUE(CodexBankedResetSteps::isStillAvailable(inventory, QStringLiteral("r2")));
    EXPECT_FALSE(CodexBankedResetSteps::isStillAvailable(inventory, QStringLiteral("r3")));
}

// A spend yields new limits together with an override that expires, and yields nothing if no
// window was in use.
TEST(CodexBankedResetStepsTest, ASpendClearsTheWindowsInUse)
{
    const base::Instant now = base::Instant::fromSecondsSince1970(1'800'000'000);
    CodexRateLimits limits;
    // The short window has 40 used and an hour to run. After the spend it restarts in full: 300
    // minutes is 18,000 seconds, so the reset moves from now + 3600 to now + 18000.
    limits.primary = CodexRateLimitWindow{40, 300, now + 3600};
    limits.secondary = CodexRateLimitWindow{0, 10080, now + 86400};
    const std::optional<CodexBankedResetSteps::ClearedLimits> cleared =
        CodexBankedResetSteps::clearedAfterSpend(limits, now, 600);
    ASSERT_TRUE(cleared.has_value());
    // The session starts again: nothing used, five hours to go.
    EXPECT_EQ(cleared->limits.primary, (CodexRateLimitWindow{0, 300, now + 18000}));
    EXPECT_EQ(cleared->override.expiresAt, now + 600);

    // The reset time lies ahead but nothing is used, so there is nothing to clear.
    CodexRateLimits unused;
    unused.primary = CodexRateLimitWindow{0, 300, now + 3600};
    EXPECT_FALSE(CodexBankedResetSteps::clearedAfterSpend(unused, now, 600).has_value());
}

} // namespace
} // namespace quillmere::providers::codex
