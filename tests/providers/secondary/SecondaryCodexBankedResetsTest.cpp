/*
 * Drives SecondaryCodexAccountVM through loading, spending and announcing banked resets against
 * canned replies, a clock moved by hand and a preference store. Tests usually set replies by path,
 * run the model's coroutines to their end with QCoro::waitFor, then check the model's state, the
 * stored preferences and the requests that went out. Replies, clock and preferences belong to the
 * fixture and outlive a model, so making a second model from the same account acts as a restart.
 * Answering a path again replaces its reply, which lets one test move from an old service state to
 * a new one.
 */
#include "providers/ReplyTable.h"
#include "providers/secondary/ExtraCodexHarness.h"
#include "providers/secondary/SecondaryCodexAccountVM.h"
#include "support/TableTest.h"
#include "system/EventWait.h"

#include <QCoroTask>
#include <QJsonArray>
#include <QJsonDocument>

#include <gtest/gtest.h>

namespace quillmere::providers::secondary {
namespace {

namespace replies = quillmere::testing::replies;
using codex::CodexBankedReset;
using codex::CodexRateLimitWindow;
using testing::codexLimits;
using testing::ExtraCodexHarness;
using testing::extraCodexToken;
using testing::kExtraCodexConsumePath;
using testing::kExtraCodexCreditsPath;
using testing::kExtraCodexNow;
using testing::kExtraCodexUsagePath;

constexpr const char* kBankedHistoryPath = "/backend-api/wham/rate-limit-reset-credits/history";

// The count is taken from the list, so it agrees with the credits sent. An empty list gives a
// count of 0 and an empty array, which is how tests say that no credit is left.
std::string bankedInventoryReply(const QStringList& availableIDs)
{
    QJsonArray credits;
    for (const QString& id : availableIDs) {
        credits.append(
            QJsonObject{{QStringLiteral("id"), id},
                        {QStringLiteral("status"), QStringLiteral("available")},
                        {QStringLiteral("reset_type"), QStringLiteral("full")},
                        {QStringLiteral("granted_at"), QStringLiteral("2026-12-01T00:00:00Z")}});
    }
    const QJsonObject body{{QStringLiteral("available_count"), int(availableIDs.size())},
                           {QStringLiteral("credits"), credits}};
    return QJsonDocument(body).toJson(QJsonDocument::Compact).toStdString();
}

// Sets only the id and status; the other fields keep their defaults. The id is what the spend
// tests compare with the stored pending credit.
CodexBankedReset bankedCredit(const QString& id)
{
    CodexBankedReset reset;
    reset.id = id;
    reset.status = QStringLiteral("available");
    return reset;
}

// Base of the plain tests and of the table fixtures below, which add a row type to it. It supplies
// a signed-in account and a history reply, so a test sets only the replies it cares about.
class SecondaryCodexBankedResetsTest : public ::testing::Test, public ExtraCodexHarness {
protected:
    SecondaryCodexBankedResetsTest()
    {
        // The account has to be set before writeAuth, which takes it, and the sign-in is in place
        // before a test makes its model.
        m_account = homeAccount();
        writeAuth(m_account, extraCodexToken(QStringLiteral("acct-work")));
        m_host.answer(kBankedHistoryPath, replies::json(R"({"events":[]})"));
    }

    // The request id the last consume carried.
    std::string lastRequestID() const
    {
        // Each consume overwrites the id found before it, so the latest wins. With no consume, or
        // a body without the field, the result is empty; a test comparing two ids should therefore
        // first check that one is not empty.
        std::string id;
        for (const quillmere::testing::RecordedRequest& request : m_host.requests()) {
            if (request.path == kExtraCodexConsumePath) {
                id = QJsonDocument::fromJson(QByteArray::fromStdString(request.body))
                         .object()
                         .value(QStringLiteral("redeem_request_id"))
                         .toString()
                         .toStdString();
            }
        }
        return id;
    }

    accounts::AppAccount m_account;
};

TEST_F(SecondaryCodexBankedResetsTest, UnforcedLoadsAreSpacedByAMinute)
{
    m_host.answer(kExtraCodexCreditsPath, replies::json(bankedInventoryReply({"c1"})));
    const std::unique_ptr<SecondaryCodexAccountVM> model = make(m_account);
    QCoro::waitFor(model->loadBankedResets(false));
    EXPECT_EQ(model->bankedResetInventory().availableCount, 1);
    EXPECT_TRUE(model->hasHydratedBankedResetCache());
    // 59 seconds is one short of the minute, so the unforced load sends nothing and the count
    // stays at 1. The forced load ignores the spacing and brings it to 2.
    m_clock.advance(59);
    QCoro::waitFor(model->loadBankedResets(false));
    EXPECT_EQ(requestsTo(kExtraCodexCreditsPath), 1);
    QCoro::waitFor(model->loadBankedResets(true));
    EXPECT_EQ(requestsTo(kExtraCodexCreditsPath), 2);

    // A second account object of the same sign-in starts from the cache, held back as well.
    const std::unique_ptr<SecondaryCodexAccountVM> relaunched = make(m_account);
    EXPECT_EQ(relaunched->bankedResetInventory().availableCount, 1);
    // The clock has not moved since the forced load. The time of that load must therefore be kept
    // along with the inventory, or this new object would send a third request.
    QCoro::waitFor(relaunched->loadBankedResets(false));
    EXPECT_EQ(requestsTo(kExtraCodexCreditsPath), 2);
}

// One failed load: what the service answers, whether a good load came before it, and the message
// expected. A message of nullopt means none may be set.
struct BankedFailureCase {
    const char* name;
    const char* retryAfter; // empty: a server error
    bool cached;
    std::optional<QString> message;
};

// The wait is told in whole minutes, rounded down but never below one: 90 s is 1.5 and gives 1,
// 150 s is 2.5 and gives 2, and 30 s would give 0 but is raised to 1.
const BankedFailureCase kBankedFailureCases[] = {
    {"RateLimitedNinetySecondsIsOneMinute", "90", false,
     QStringLiteral("OpenAI asked us to wait 1 min before checking reset details again.")},
    {"RateLimitedThirtySecondsIsOneMinute", "30", false,
     QStringLiteral("OpenAI asked us to wait 1 min before checking reset details again.")},
    {"RateLimitedHundredFiftySecondsIsTwoMinutes", "150", false,
     QStringLiteral("OpenAI asked us to wait 2 min before checking reset details again.")},
    {"ServerError", "", false, QStringLiteral("Could not load banked reset details.")},
    {"CachedDataNeedsNoMessage", "90", true, std::nullopt},
};

class SecondaryCodexBankedFailureTest : public SecondaryCodexBankedResetsTest,
                                        public ::quillmere::testing::TableRow<BankedFailureCase> {};

TABLE_TEST_P(SecondaryCodexBankedFailureTest, SaysWhyOnlyWhenNothingIsShown)
{
    const BankedFailureCase& c = GetParam();
    const std::unique_ptr<SecondaryCodexAccountVM> model = make(m_account);
    // The earlier good load holds no credits at all. An empty inventory still counts as data to
    // show, so the failure after it stays silent.
    if (c.cached) {
        m_host.answer(kExtraCodexCreditsPath, replies::json(bankedInventoryReply({})));
        QCoro::waitFor(model->loadBankedResets(true));
    }
    // Starts as the server error and becomes a 429 only when the row has a Retry-After value.
    quillmere::testing::CannedReply failure = replies::serverError();
    if (std::string(c.retryAfter).size() > 0) {
        failure = replies::json("{}", 429);
        failure.headers = {{"Retry-After", c.retryAfter}};
    }
    m_host.answer(kExtraCodexCreditsPath, failure);
    // Forced, because in the cached row a load has just run at the same clock time and an unforced
    // one would be held back by the spacing.
    QCoro::waitFor(model->loadBankedResets(true));
    EXPECT_EQ(model->bankedResetMessage(), c.message);
    // A failed load records its time as well, and both flags below must fall on the failure path,
    // not just after a success.
    EXPECT_EQ(model->lastBankedResetFetchAt(), kExtraCodexNow);
    EXPECT_FALSE(model->isLoadingBankedResets());
    EXPECT_FALSE(model->bankedResetRequestInFlight());
}

// The row name becomes part of the test name, so googletest needs it to be unique and made of
// letters, digits or underscores.
INSTANTIATE_TABLE(Cases, SecondaryCodexBankedFailureTest, kBankedFailureCases,
                  [](const auto& testCase) { return std::string(testCase.param.name); });

// A server error leaves open whether the credit was spent, so credit and request id stay stored as
// a pair. The consume path keeps failing throughout, so nothing settles the pair: c1 finds its own
// credit stored and reuses the id, while c2 does not match and gets a new one. The inner block
// destroys the first model, leaving the preferences as the only link to the second.
TEST_F(SecondaryCodexBankedResetsTest, AnUnconfirmedSpendIsRepeatedWithItsRequestIDAfterARestart)
{
    m_host.answer(kExtraCodexConsumePath, replies::serverError());
    std::string first;
    {
        const std::unique_ptr<SecondaryCodexAccountVM> model = make(m_account);
        QCoro::waitFor(model->useBankedReset(bankedCredit(QStringLiteral("c1"))));
        EXPECT_EQ(model->bankedResetMessage(),
                  QStringLiteral("Could not confirm whether the reset was applied. Trying again "
                                 "will safely reuse the same request."));
        EXPECT_FALSE(model->isUsingBankedReset());
        first = lastRequestID();
        // Stops here on an empty id, since the upper-case check below would pass on one without
        // proving anything.
        ASSERT_FALSE(first.empty());
        EXPECT_EQ(QString::fromStdString(first), QString::fromStdString(first).toUpper());
        EXPECT_EQ(m_preferences.string(model->pendingCreditKey()), QStringLiteral("c1"));
        // The key is written out in full, which pins its format. A changed format would leave
        // pairs that are already stored out of reach, and a retry would then go out under a new
        // id.
        EXPECT_EQ(m_preferences.string(QStringLiteral("QM.codex.codex-.codex-work."
                                                      "pendingResetRequestID")),
                  QString::fromStdString(first));
    }
    // Relaunched: the same credit goes out with the same request id.
    const std::unique_ptr<SecondaryCodexAccountVM> model = make(m_account);
    QCoro::waitFor(model->useBankedReset(bankedCredit(QStringLiteral("c1"))));
    EXPECT_EQ(lastRequestID(), first);
    // Another credit replaces the pair.
    QCoro::waitFor(model->useBankedReset(bankedCredit(QStringLiteral("c2"))));
    EXPECT_NE(lastRequestID(), first);
    EXPECT_EQ(m_preferences.string(model->pendingCreditKey()), QStringLiteral("c2"));
}

// The stored credit matches, which would normally mean reusing the stored id. An empty id must
// count as missing, or the consume would carry no usable request id.
TEST_F(SecondaryCodexBankedResetsTest, AnEmptyStoredRequestIDMakesANewOne)
{
    m_host.answer(kExtraCodexConsumePath, replies::serverError());
    const std::unique_ptr<SecondaryCodexAccountVM> model = make(m_account);
    m_preferences.setString(model->pendingCreditKey(), QStringLiteral("c1"));
    m_preferences.setString(model->pendingRequestKey(), QString());
    QCoro::waitFor(model->useBankedReset(bankedCredit(QStringLiteral("c1"))));
    EXPECT_FALSE(lastRequestID().empty());
}

TEST_F(SecondaryCodexBankedResetsTest, AUsedResetClearsTheWindowsUntilTheServiceCatchesUp)
{
    const base::Instant sessionReset = kExtraCodexNow + 9000;
    const std::unique_ptr<SecondaryCodexAccountVM> model = make(m_account);
    // The session window is 300 minutes long, 60% used, with 9000 s left; the second is 10080
    // minutes, or seven days, with three days left. After the spend both must read 0%, and the
    // session must end a full length from now: 300 × 60 = 18000 s.
    model->setRateLimits(codexLimits(CodexRateLimitWindow{60, 300, sessionReset},
                                     CodexRateLimitWindow{30, 10080, kExtraCodexNow + 259200}));
    m_host.answer(kExtraCodexConsumePath, replies::json(R"({"code":"reset","windows_reset":2})"));
    // The service still reports the old session (its reset 60 s off the old one) right after.
    m_host.answer(kExtraCodexUsagePath, replies::json(usageReply(60, 30, 9060, 259200)));
    m_host.answer(kExtraCodexCreditsPath, replies::json(bankedInventoryReply({})));
    // A pair left by another credit. Spending c1 takes its place, and the confirmed result then
    // clears the key, so neither "old" nor "c1" remains.
    m_preferences.setString(model->pendingCreditKey(), QStringLiteral("old"));
    QCoro::waitFor(model->useBankedReset(bankedCredit(QStringLiteral("c1"))));
    EXPECT_EQ(model->bankedResetMessage(), QStringLiteral("Reset applied to 2 usage windows."));
    EXPECT_FALSE(m_preferences.string(model->pendingCreditKey()));
    // The usage read after the spend still said 60% and 30%. The override is what keeps those
    // stale figures from replacing the cleared windows.
    ASSERT_TRUE(model->bankedResetOverride());
    EXPECT_EQ(model->rateLimits().primary.rawUsedPercent, 0);
    EXPECT_EQ(model->rateLimits().secondary.rawUsedPercent, 0);
    EXPECT_EQ(model->rateLimits().primary.resetsAt, kExtraCodexNow + 18000);
    EXPECT_EQ(requestsTo(kExtraCodexCreditsPath), 1); // the inventory was loaded again

    // Later the service shows the new windows: the override is dropped.
    m_host.answer(kExtraCodexUsagePath, replies::json(usageReply(3, 1, 17000, 600000)));
    m_clock.advance(60);
    QCoro::waitFor(model->refresh());
    EXPECT_FALSE(model->bankedResetOverride());
    EXPECT_EQ(model->rateLimits().primary.rawUsedPercent, 3);
}

// One answer to a consume, with the message it leads to and the number of usage reads that must
// follow.
struct ConsumeOutcomeCase {
    const char* name;
    const char* reply;
    const char* message;
    qsizetype usageReads;
};

// Usage is read again when the reset took effect, now or earlier, and not when the windows were
// left as they were. The wording is singular for exactly 1, so 0 takes the plural.
const ConsumeOutcomeCase kConsumeOutcomeCases[] = {
    {"OneWindow", R"({"code":"reset","windows_reset":1})", "Reset applied to 1 usage window.", 1},
    {"NoWindowIsPlural", R"({"code":"reset","windows_reset":0})",
     "Reset applied to 0 usage windows.", 1},
    {"AlreadyRedeemed", R"({"code":"already_redeemed"})", "This reset was already applied.", 1},
    {"NothingToReset", R"({"code":"nothing_to_reset"})",
     "Nothing needed resetting, so your banked reset was not used.", 0},
    {"NoCredit", R"({"code":"no_credit"})", "This reset is no longer available.", 0},
};

class SecondaryCodexConsumeOutcomeTest : public SecondaryCodexBankedResetsTest,
                                         public ::quillmere::testing::TableRow<ConsumeOutcomeCase> {
};

// Each of these answers is final, so the stored request id goes, unlike after a server error,
// where it is kept for the retry. The inventory is loaded again in each row, even when usage is
// not.
TABLE_TEST_P(SecondaryCodexConsumeOutcomeTest, TellsTheOutcomeAndForgetsThePendingRequest)
{
    const ConsumeOutcomeCase& c = GetParam();
    m_host.answer(kExtraCodexConsumePath, replies::json(c.reply));
    m_host.answer(kExtraCodexUsagePath, replies::json(usageReply(10, 5)));
    m_host.answer(kExtraCodexCreditsPath, replies::json(bankedInventoryReply({})));
    const std::unique_ptr<SecondaryCodexAccountVM> model = make(m_account);
    QCoro::waitFor(model->useBankedReset(bankedCredit(QStringLiteral("c1"))));
    EXPECT_EQ(model->bankedResetMessage(), QString::fromUtf8(c.message));
    EXPECT_FALSE(m_preferences.string(model->pendingRequestKey()));
    EXPECT_EQ(requestsTo(kExtraCodexUsagePath), c.usageReads);
    EXPECT_EQ(requestsTo(kExtraCodexCreditsPath), 1);
    EXPECT_FALSE(model->isUsingBankedReset());
}

INSTANTIATE_TABLE(Cases, SecondaryCodexConsumeOutcomeTest, kConsumeOutcomeCases,
                  [](const auto& testCase) { return std::string(testCase.param.name); });

// While c1 is still listed its spend may be unconfirmed, so the pair must survive the load. Once
// only c2 is listed there is nothing left to retry, and both keys go together.
TEST_F(SecondaryCodexBankedResetsTest, ALoadDropsThePendingPairOnlyWhenItsCreditIsGone)
{
    const std::unique_ptr<SecondaryCodexAccountVM> model = make(m_account);
    m_preferences.setString(model->pendingCreditKey(), QStringLiteral("c1"));
    m_preferences.setString(model->pendingRequestKey(), QStringLiteral("REQ"));
    m_host.answer(kExtraCodexCreditsPath, replies::json(bankedInventoryReply({"c1"})));
    QCoro::waitFor(model->loadBankedResets(true));
    EXPECT_EQ(m_preferences.string(model->pendingRequestKey()), QStringLiteral("REQ"));
    m_host.answer(kExtraCodexCreditsPath, replies::json(bankedInventoryReply({"c2"})));
    QCoro::waitFor(model->loadBankedResets(true));
    EXPECT_FALSE(m_preferences.string(model->pendingCreditKey()));
    EXPECT_FALSE(m_preferences.string(model->pendingRequestKey()));
}

TEST_F(SecondaryCodexBankedResetsTest, ACountOfZeroWithdrawsNoticesWithoutARequest)
{
    const std::unique_ptr<SecondaryCodexAccountVM> model = make(m_account);
    model->noteBankedResetCount(0);
    // The attempt time still being 0 shows that no background check was started, beyond no request
    // having been recorded.
    EXPECT_EQ(model->lastBackgroundBankedResetCountAttempt(), 0);
    EXPECT_EQ(requestsTo(kExtraCodexCreditsPath), 0);
}

TEST_F(SecondaryCodexBankedResetsTest, ANewCountIsCheckedOnceInTheBackground)
{
    m_host.answer(kExtraCodexCreditsPath, replies::json(bankedInventoryReply({"c1", "c2"})));
    const std::unique_ptr<SecondaryCodexAccountVM> model = make(m_account);
    model->noteBankedResetCount(2);
    // The count is shown straight after the call, while the resets themselves come with the
    // background reply. That call gives no task to wait on here, so the test watches the in-flight
    // flag instead.
    EXPECT_EQ(model->bankedResetInventory().availableCount, 2);
    ASSERT_TRUE(system::testing::waitUntil([&] { return !model->bankedResetRequestInFlight(); }));
    EXPECT_EQ(model->bankedResetInventory().resets.size(), 2);
    // The same count has already been checked, so no second request starts and the total stays at
    // 1.
    model->noteBankedResetCount(2);
    EXPECT_FALSE(model->bankedResetRequestInFlight());
    EXPECT_EQ(requestsTo(kExtraCodexCreditsPath), 1);
}

// How long the account has been offline, in seconds, and what a load of announcements must then
// say and send.
struct OfflineAnnouncementCase {
    const char* name;
    double offlineFor;
    std::optional<QString> message;
    qsizetype requests;
};

// Both rows force the load, so a recent outage holds back even a forced one. 100 s is short enough
// to wait out and 200 s is not; the limit lies somewhere between them.
const OfflineAnnouncementCase kOfflineAnnouncementCases[] = {
    {"RecentlyOfflineAsksNothing", 100,
     QStringLiteral("Global reset announcements are unavailable while offline."), 0},
    {"LongOutageNoLongerHoldsBack", 200,
     QStringLiteral("Could not load global reset announcements."), 1},
};

class SecondaryCodexOfflineAnnouncementTest
    : public SecondaryCodexBankedResetsTest,
      public ::quillmere::testing::TableRow<OfflineAnnouncementCase> {};

TABLE_TEST_P(SecondaryCodexOfflineAnnouncementTest, WaitsOutOnlyAShortOutage)
{
    const OfflineAnnouncementCase& c = GetParam();
    m_offlineSince = kExtraCodexNow - c.offlineFor;
    // Answers whatever path is asked with an error, so the row that does send a request ends in
    // the load failure message.
    m_host.answerAll(replies::serverError());
    const std::unique_ptr<SecondaryCodexAccountVM> model = make(m_account);
    QCoro::waitFor(model->loadGlobalResetAnnouncements(true));
    EXPECT_EQ(model->globalResetMessage(), c.message);
    // Counts requests to all paths, so making the model must not send one of its own.
    EXPECT_EQ(qsizetype(m_host.requests().size()), c.requests);
    EXPECT_FALSE(model->isLoadingGlobalResetAnnouncements());
}

INSTANTIATE_TABLE(Cases, SecondaryCodexOfflineAnnouncementTest, kOfflineAnnouncementCases,
                  [](const auto& testCase) { return std::string(testCase.param.name); });

} // namespace
} // namespace quillmere::providers::secondary
