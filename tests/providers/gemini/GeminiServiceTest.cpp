/*
 * Drives the Gemini service over a temporary home folder, a hand-moved clock and a local quota
 * host. A fetch joins two sources: session files give cost and token meters, and the quota reply
 * gives usage rows or, on failure, a status row. Unlike those files, the quota is not asked for
 * each time: after a refusal the service waits, unless the sign-in file changes. One service lives
 * through a whole test, so a later fetch depends on earlier ones and on how far the clock has
 * moved.
 */
#include "providers/gemini/GeminiService.h"

#include "base/Clock.h"
#include "core/ProviderFetchOutcome.h"
#include "providers/ReplyTable.h"
#include "providers/gemini/GeminiTestFiles.h"

#include <QCoroTask>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace quillmere::providers::gemini {
namespace {

namespace replies = quillmere::testing::replies;
using quillmere::testing::meterRows;
using quillmere::testing::ReplyHost;
using Meters = quillmere::testing::MeterRows;

// Used only where a snapshot is built directly; the fixture's clock starts a minute later.
const base::Instant kServiceNow = base::Instant::fromSecondsSince1970(1'800'000'000);

class GeminiServiceTest : public ::testing::Test {
protected:
    // Seeds one session, a sign-in file and a quota reply. The writes may use the home folder and
    // the clock because members are initialised before this body runs. A quarter remaining means
    // 75 percent used, the value the quota meter shows.
    GeminiServiceTest()
    {
        write(
            QStringLiteral(".gemini/tmp/p/chats/session-1.json"),
            R"({"startTime":"2027-01-15T08:00:00Z","messages":[{"type":"gemini",)"
            R"("model":"gemini-2.5-pro","timestamp":"2027-01-15T08:00:01Z",)"
            R"("tokens":{"input":200000,"output":0,"cached":0,"thoughts":0,"tool":0,"total":200000}}]})");
        write(QStringLiteral(".gemini/oauth_creds.json"), R"({"access_token":"ya29.t"})");
        host.answer("/v1internal:retrieveUserQuota",
                    replies::json(
                        R"({"buckets":[{"modelId":"gemini-2.5-pro","remainingFraction":0.25}]})"));
    }

    // Hands over the manual clock's time with the bytes, so a file written after an advance is
    // newer in test time.
    void write(const QString& relative, const QByteArray& bytes)
    {
        ASSERT_TRUE(
            quillmere::testing::writeGeminiFile(home.filePath(relative), bytes, clock.now()));
    }

    core::ProviderFetchOutcome fetch() { return QCoro::waitFor(service.fetch()); }

    QTemporaryDir home;
    ReplyHost host;
    // 2027-01-15T08:00:00Z plus a minute.
    base::ManualClock clock{*base::Instant::fromIso8601(u"2027-01-15T08:01:00Z")};
    // Stays last because it is built from the clock, the home path and the host's address.
    GeminiService service{clock, home.path(), GeminiHosts{host.base()}};
};

// The only session falls on the current day, so the costs for today and for the month agree.
TEST_F(GeminiServiceTest, SessionsAndQuotaMakeOneSnapshot)
{
    EXPECT_TRUE(service.isConfigured());
    const core::ProviderFetchOutcome outcome = fetch();
    // 200,000 input tokens of gemini-2.5-pro at 1.25 dollars a million.
    EXPECT_EQ(meterRows(outcome), (Meters{{"quota.gemini-2.5-pro", "75"},
                                          {"todayCost", "0.25"},
                                          {"monthCost", "0.25"},
                                          {"todayTokens", "200000"}}));
    EXPECT_EQ(outcome.snapshot->menuBarMeterID, QStringLiteral("quota.gemini-2.5-pro"));
}

TEST_F(GeminiServiceTest, FailedQuotaKeepsTheLastRowsAndSaysWhy)
{
    ASSERT_EQ(meterRows(fetch()).size(), 4u);
    host.answer("/v1internal:retrieveUserQuota", replies::serverError());
    clock.advance(1800);
    // Fresh activity at the advanced time. It holds no messages, so it adds no cost or tokens.
    write(QStringLiteral(".gemini/tmp/p/chats/session-2.json"), R"({"startTime":"x"})");
    const core::ProviderFetchOutcome outcome = fetch();
    const Meters rows = meterRows(outcome);
    // The four earlier rows plus the status row, which stands right after the old quota row it
    // explains.
    ASSERT_EQ(rows.size(), 5u);
    EXPECT_EQ(rows[0], (std::pair<std::string, std::string>{"quota.gemini-2.5-pro", "75"}));
    EXPECT_EQ(rows[1], (std::pair<std::string, std::string>{
                           "quotaStatus", "Couldn't load Gemini usage (HTTP 500)."}));
}

TEST_F(GeminiServiceTest, SigningInEndsTheWaitForTheQuota)
{
    QFile::remove(home.filePath(QStringLiteral(".gemini/oauth_creds.json")));
    EXPECT_EQ(meterRows(fetch())[0],
              (std::pair<std::string, std::string>{"quotaStatus", "Not logged in to Gemini CLI"}));
    // Only a minute passes, far less than the five-minute wait, so it is the new sign-in file that
    // makes the service ask again.
    clock.advance(60);
    write(QStringLiteral(".gemini/oauth_creds.json"), R"({"access_token":"ya29.t"})");
    EXPECT_EQ(meterRows(fetch())[0],
              (std::pair<std::string, std::string>{"quota.gemini-2.5-pro", "75"}));
}

TEST_F(GeminiServiceTest, RefusedSignInWaitsFiveMinutesBeforeAskingAgain)
{
    write(QStringLiteral(".gemini/settings.json"),
          R"({"security":{"auth":{"selectedType":"vertex-ai"}}})");
    const std::pair<std::string, std::string> refused{"quotaStatus",
                                                      "Unsupported auth type: vertex-ai"};
    EXPECT_EQ(meterRows(fetch())[0], refused);
    // The cause is gone at once, yet a change to the settings doesn't end the wait. The answer
    // changes only when 299 + 1 = 300 seconds have passed.
    write(QStringLiteral(".gemini/settings.json"), "{}");
    clock.advance(299);
    EXPECT_EQ(meterRows(fetch())[0], refused); // not asked: the sign-in file is unchanged
    clock.advance(1);
    write(QStringLiteral(".gemini/tmp/p/chats/session-1.json"), "{}"); // still in use
    EXPECT_EQ(meterRows(fetch())[0],
              (std::pair<std::string, std::string>{"quota.gemini-2.5-pro", "75"}));
}

TEST_F(GeminiServiceTest, WithoutQuotaTheCostLeadsTheMenuBar)
{
    const core::ProviderUsageSnapshot snapshot =
        GeminiService::snapshot(GeminiSessionData{}, {}, std::nullopt, kServiceNow);
    EXPECT_EQ(snapshot.menuBarMeterID, QStringLiteral("todayCost"));
    // The cost for today, the cost for the month and the tokens for today are there even with no
    // sessions. No quota row exists to lead the menu bar.
    EXPECT_EQ(snapshot.meters.size(), 3);
}

// The callback runs at 0 s, is held back at 2 and 4.9 s, and runs again at 5 s. Dropped changes
// don't restart the five seconds; if they did, the one at 5 s would come only 0.1 s after the last
// and be dropped too.
TEST_F(GeminiServiceTest, ChangesWithinFiveSecondsOfAScanAreDropped)
{
    int changes = 0;
    service.watchSessions([&changes] { ++changes; });
    service.handleSessionChange();
    EXPECT_EQ(changes, 1);
    clock.advance(2);
    service.handleSessionChange();
    EXPECT_EQ(changes, 1);
    clock.advance(2.9);
    service.handleSessionChange();
    EXPECT_EQ(changes, 1);
    clock.advance(0.1); // 5 s after the first scan began
    service.handleSessionChange();
    EXPECT_EQ(changes, 2);
    fetch(); // a scan of its own counts too
    clock.advance(4);
    service.handleSessionChange();
    EXPECT_EQ(changes, 2);
}

} // namespace
} // namespace quillmere::providers::gemini
