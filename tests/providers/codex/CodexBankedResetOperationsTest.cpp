/*
 * Drives the web usage service, the snapshot cache and the global reset feed against local HTTP
 * servers. The base fixture supplies a temporary home, a scripted reply host, a manual clock and
 * credentials, and builds the service for whichever base address a test names. A test scripts the
 * replies first, runs the coroutine to its end with QCoro::waitFor, then checks the result and
 * often the requests the server saw. The feed fixture adds a default announcement and hands times
 * to the feed explicitly. Cache files written by one step are read back by later ones, so the
 * order of steps inside a test matters.
 */
#include "base/Clock.h"
#include "core/UsageCacheFiles.h"
#include "platform/LoopbackServer.h"
#include "providers/ReplyTable.h"
#include "providers/codex/CodexBankedResetCache.h"
#include "providers/codex/CodexGlobalResetFeed.h"
#include "providers/codex/CodexWebUsageService.h"
#include "support/TableTest.h"
#include "support/TempHome.h"

#include <QCoroTask>
#include <QJsonArray>
#include <QJsonDocument>

#include <gtest/gtest.h>

#include <atomic>
#include <string>

namespace quillmere::providers::codex {
namespace {

namespace replies = quillmere::testing::replies;
using quillmere::testing::ReplyHost;
using ErrorKind = CodexWebServiceError::Kind;

constexpr const char* kHistoryPath = "/backend-api/wham/rate-limit-reset-credits/history";
constexpr const char* kConsumePath = "/backend-api/wham/rate-limit-reset-credits/consume";
constexpr const char* kCreditsPath = "/backend-api/wham/rate-limit-reset-credits";
constexpr const char* kFeedPath = "/api/history";

// Builds a token in the three-part JWT shape. The middle part carries the real claims, as
// base64url without padding; the parts around it are fixed letters, so code that reads this token
// can rely on the claims alone.
QString bankedToken(const QJsonObject& claims)
{
    const QByteArray payload =
        QJsonDocument(claims)
            .toJson(QJsonDocument::Compact)
            .toBase64(QByteArray::Base64UrlEncoding | QByteArray::OmitTrailingEquals);
    return QStringLiteral("h.") + QString::fromLatin1(payload) + QStringLiteral(".s");
}

// Gives equal credentials on each call, which lets a test compare returned credentials with a
// freshly built set.
CodexWebCredentials bankedCredentials()
{
    CodexWebCredentials credentials;
    credentials.accessToken = bankedToken(QJsonObject{
        {QStringLiteral("https://api.openai.com/auth"),
         QJsonObject{{QStringLiteral("chatgpt_account_id"), QStringLiteral("acct-1")}}}});
    return credentials;
}

// `count` history events of one page, ids from `first` on, a minute apart.
std::string historyPage(int first, int count, const std::string& cursor)
{
    // Events go in from oldest to newest. For example, first 1000 and count 2 give e1000 and
    // e1001, stamped 60,000 and 60,060 seconds after the base time.
    QJsonArray events;
    for (int at = first; at < first + count; ++at) {
        events.append(QJsonObject{
            {QStringLiteral("id"), QStringLiteral("e%1").arg(at)},
            {QStringLiteral("kind"), QStringLiteral("granted")},
            {QStringLiteral("occurred_at"),
             base::Instant::fromSecondsSince1970(1'780'000'000 + 60.0 * at).toIso8601()}});
    }
    QJsonObject page{{QStringLiteral("events"), events}};
    // An empty cursor leaves the key out altogether, which is how a page says that none follows
    // it.
    if (!cursor.empty()) {
        page.insert(QStringLiteral("next_cursor"), QString::fromStdString(cursor));
    }
    return QJsonDocument(page).toJson(QJsonDocument::Compact).toStdString();
}

class CodexBankedResetWebTest : public ::testing::Test {
protected:
    // Builds a new service with both configured addresses set to the same base. A second call
    // replaces the first service, so a reference from an earlier call must not be used after it.
    CodexWebUsageService& serviceAt(const QString& base)
    {
        m_service = std::make_unique<CodexWebUsageService>(m_clock, CodexTokenRenewer(),
                                                           CodexWebSettings{base, base});
        return *m_service;
    }

    // Declared first, so the temporary home is in place before the other members are built and is
    // removed after they are gone.
    quillmere::testing::TempHome m_home;
    ReplyHost m_host;
    base::ManualClock m_clock{base::Instant::fromSecondsSince1970(1'780'000'000)};
    // Stands after the clock and the host, so the service is destroyed before either of them.
    std::unique_ptr<CodexWebUsageService> m_service;
    // Named: a temporary passed straight into a coroutine is destroyed twice by g++ 12.
    const CodexWebCredentials m_credentials = bankedCredentials();
};

// One paging run: what the server hands out, then how many requests it should see and how many
// events should come back. Pages after the first hold two events each.
struct PagingCase {
    const char* name;
    int firstPageEvents;
    bool repeatCursor;
    int requests;
    qsizetype events;
};

// The first row offers 130 events and a cursor, yet 128 are kept and no second request follows,
// because the event limit is already reached. The second row stops at the page limit: four pages
// of two give 8. In the third, the second reply repeats the cursor that was just used, so paging
// ends after two requests with 4 events.
const PagingCase kPagingCases[] = {
    {"ALongFirstPageIsEnough", 130, false, 1, 128},
    {"NewCursorsStopAfterFourPages", 2, false, 4, 8},
    {"ARepeatedCursorEndsThePaging", 2, true, 2, 4},
};

class CodexBankedHistoryTest : public CodexBankedResetWebTest,
                               public ::quillmere::testing::TableRow<PagingCase> {};

TABLE_TEST_P(CodexBankedHistoryTest, PagesWithinItsLimits)
{
    const PagingCase c = GetParam();
    // Atomic because the HTTP server runs the handler on a thread of its own while the test thread
    // reads the count.
    std::atomic<int> requests{0};
    platform::LoopbackServer server;
    server.server().Get(
        kHistoryPath, [&](const httplib::Request& request, httplib::Response& response) {
            // Takes the number before the increment, so the first request is page 0. Multiplying
            // it by 1000 below keeps the event ids of different pages apart; otherwise the removal
            // of duplicates would lower the expected totals.
            const int page = requests++;
            // Fresh cursors run c1, c2, c3 and so on, without an end, so it must be the client
            // that stops. A repeating server sends the same text with each page.
            const std::string cursor = c.repeatCursor ? "same" : "c" + std::to_string(page + 1);
            const int count = page == 0 ? c.firstPageEvents : 2;
            // The first request must carry no cursor and each later one must.
            EXPECT_EQ(request.has_param("cursor"), page > 0);
            response.set_content(historyPage(page * 1000, count, cursor), "application/json");
        });
    server.start();
    CodexWebUsageService& service = serviceAt(server.url(QString()).toString());
    const CodexWebResult<QList<CodexBankedResetHistoryEvent>> history =
        QCoro::waitFor(service.fetchBankedResetHistory(m_credentials));
    ASSERT_TRUE(history.isOk());
    EXPECT_EQ(requests.load(), c.requests);
    // Counts what is left after the limit. The order check that follows has substance because the
    // server lists each page oldest first, so the service has to reorder the events.
    EXPECT_EQ(history.value->size(), c.events);
    // Newest first.
    EXPECT_GE(history.value->first().occurredAt, history.value->last().occurredAt);
}

INSTANTIATE_TABLE(Cases, CodexBankedHistoryTest, kPagingCases,
                  [](const auto& testCase) { return std::string(testCase.param.name); });

// Two pages overlap by one event, as can happen when the list shifts between requests. The ids
// decide what is a duplicate.
TEST_F(CodexBankedResetWebTest, AnEventSeenOnAnEarlierPageIsDropped)
{
    std::atomic<int> requests{0};
    platform::LoopbackServer server;
    server.server().Get(kHistoryPath, [&](const httplib::Request&, httplib::Response& response) {
        const int page = requests++;
        // Page 0 holds e0 and e1, page 1 holds e1 and e2. The second page has no cursor, so paging
        // ends there.
        response.set_content(page == 0 ? historyPage(0, 2, "next") : historyPage(1, 2, ""),
                             "application/json");
    });
    server.start();
    CodexWebUsageService& service = serviceAt(server.url(QString()).toString());
    const auto history = QCoro::waitFor(service.fetchBankedResetHistory(m_credentials));
    ASSERT_TRUE(history.isOk());
    EXPECT_EQ(history.value->size(), 3); // e0, e1, e2: the second e1 is gone
}

// The combined fetch needs the credits reply but treats the history as optional: a rate-limited
// history leaves the result successful, with the history unset.
TEST_F(CodexBankedResetWebTest, AFailedHistoryLeavesTheInventory)
{
    // The count is 2 while the list is empty, so the expected 2 can come only from the count field
    // and not from the length of the list.
    m_host.answer(kCreditsPath, replies::json(R"({"available_count":2,"credits":[]})"));
    m_host.answer(kHistoryPath, replies::rateLimited());
    CodexWebUsageService& service = serviceAt(m_host.base());
    const CodexWebResult<CodexBankedResetData> data =
        QCoro::waitFor(service.fetchBankedResetData(m_credentials));
    ASSERT_TRUE(data.isOk());
    EXPECT_EQ(data.value->inventory.availableCount, 2);
    EXPECT_FALSE(data.value->history);
    // The credentials travel back with the result; here they must equal the ones that went in.
    EXPECT_EQ(data.credentials, bankedCredentials());
}

// A row without an outcome expects a decode failure, and its windowsReset is then not looked at.
struct ConsumeCase {
    const char* name;
    const char* body;
    std::optional<CodexBankedResetConsumeOutcome> outcome;
    int windowsReset;
};

// The number of windows is cut to a whole number and held between 0 and 16: 2.7 gives 2, -1 gives
// 0, 40 gives 16, and a missing number gives 0. The code is stricter. It must be present and match
// a known text exactly, so RESET in capitals is refused just like an unknown word.
const ConsumeCase kConsumeCases[] = {
    {"Truncated", R"({"code":"reset","windows_reset":2.7})", CodexBankedResetConsumeOutcome::Reset,
     2},
    {"NegativeIsZero", R"({"code":"reset","windows_reset":-1})",
     CodexBankedResetConsumeOutcome::Reset, 0},
    {"HeldAtSixteen", R"({"code":"reset","windows_reset":40})",
     CodexBankedResetConsumeOutcome::Reset, 16},
    {"MissingIsZero", R"({"code":"already_redeemed"})",
     CodexBankedResetConsumeOutcome::AlreadyRedeemed, 0},
    {"UnknownCode", R"({"code":"done","windows_reset":1})", std::nullopt, 0},
    {"CodeInOtherCase", R"({"code":"RESET"})", std::nullopt, 0},
    {"NoCode", R"({"windows_reset":1})", std::nullopt, 0},
};

class CodexBankedConsumeTest : public CodexBankedResetWebTest,
                               public ::quillmere::testing::TableRow<ConsumeCase> {};

TABLE_TEST_P(CodexBankedConsumeTest, ReadsTheOutcome)
{
    m_host.answer(kConsumePath, replies::json(GetParam().body));
    CodexWebUsageService& service = serviceAt(m_host.base());
    const QString creditId = QStringLiteral("credit-1");
    const QString requestId = QStringLiteral("req-1");
    const CodexWebResult<CodexBankedResetConsume> result =
        QCoro::waitFor(service.consumeBankedReset(m_credentials, creditId, requestId));
    // Rows that cannot be decoded end here, since there is no value to look into below.
    if (!GetParam().outcome) {
        EXPECT_EQ(result.error, CodexWebServiceError::of(ErrorKind::DecodeFailed));
        return;
    }
    ASSERT_TRUE(result.isOk());
    EXPECT_EQ(result.value->outcome, *GetParam().outcome);
    EXPECT_EQ(result.value->windowsReset, GetParam().windowsReset);
    // Looks at what was sent, once the reply has been accepted.
    const quillmere::testing::RecordedRequest request = m_host.requests().at(0);
    EXPECT_EQ(request.method, "POST");
    EXPECT_EQ(request.header("content-type"), "application/json");
    // Compares parsed objects rather than text, so the order of keys and the spacing in the body
    // do not matter, while an extra or missing key still fails.
    EXPECT_EQ(QJsonDocument::fromJson(QByteArray::fromStdString(request.body)).object(),
              (QJsonObject{{QStringLiteral("credit_id"), QStringLiteral("credit-1")},
                           {QStringLiteral("redeem_request_id"), QStringLiteral("req-1")}}));
}

INSTANTIATE_TABLE(Cases, CodexBankedConsumeTest, kConsumeCases,
                  [](const auto& testCase) { return std::string(testCase.param.name); });

// A spend without a credit id is refused before any network call. The error is the same kind as
// for an unreadable reply, so the empty request log is what tells the two apart.
TEST_F(CodexBankedResetWebTest, AnEmptyCreditIdSendsNothing)
{
    CodexWebUsageService& service = serviceAt(m_host.base());
    const QString empty;
    const QString requestId = QStringLiteral("req");
    const auto result = QCoro::waitFor(service.consumeBankedReset(m_credentials, empty, requestId));
    EXPECT_EQ(result.error, CodexWebServiceError::of(ErrorKind::DecodeFailed));
    EXPECT_TRUE(m_host.requests().empty());
}

// The scope is derived from the account id once it is trimmed and lower-cased, so two spellings of
// one account share a cache entry.
TEST(CodexBankedResetScopeTest, TakesTheFirstTrimmedLowerCasedCandidate)
{
    CodexWebCredentials spaced;
    spaced.accessToken = bankedToken(QJsonObject{
        {QStringLiteral("https://api.openai.com/auth"),
         QJsonObject{{QStringLiteral("chatgpt_account_id"), QStringLiteral("  ACCT-1 ")}}},
        {QStringLiteral("email"), QStringLiteral("a@example.com")}});
    // This token has the same account but another email. Equal scopes therefore show that the
    // account id is taken ahead of the email.
    CodexWebCredentials plain;
    plain.accessToken = bankedToken(
        QJsonObject{{QStringLiteral("https://api.openai.com/auth"),
                     QJsonObject{{QStringLiteral("chatgpt_account_id"), QStringLiteral("acct-1")}}},
                    {QStringLiteral("email"), QStringLiteral("b@example.com")}});
    const std::optional<QString> scope = CodexWebUsageService::bankedResetCacheScope(spaced);
    ASSERT_TRUE(scope);
    // Both ids come down to acct-1 before hashing. The result below is 24 hex digits, two for each
    // of the 12 bytes kept.
    EXPECT_EQ(scope, CodexWebUsageService::bankedResetCacheScope(plain));
    // The first 12 bytes of SHA-256 of "acct-1" (`printf acct-1 | sha256sum`).
    EXPECT_EQ(*scope, QStringLiteral("ba36a4edd92d37c66d4e0546"));
    CodexWebCredentials none;
    // This token has no claims to read and the email is blank once trimmed, so no candidate is
    // left and the answer is no scope at all, not the hash of an empty text.
    none.accessToken = QStringLiteral("opaque");
    none.email = QStringLiteral("   ");
    EXPECT_EQ(CodexWebUsageService::bankedResetCacheScope(none), std::nullopt);
}

// A small snapshot with one available reset, no reset details and no history. The scope and the
// fetch time are what tell one from another.
CodexBankedResetCacheSnapshot snapshotFor(const QString& scope, double fetchedAt)
{
    return CodexBankedResetCacheSnapshot{scope, CodexBankedResetInventory{1, {}}, std::nullopt,
                                         base::Instant::fromSecondsSince1970(fetchedAt)};
}

// Fills the store with one scope more than it holds, then checks which entries stay and in what
// order.
TEST_F(CodexBankedResetWebTest, TheCacheKeepsEightScopesNewestFirst)
{
    // Starts from a cache file that is valid JSON but not an object. Reading it must give no
    // snapshot, and the stores that follow must still succeed over it.
    core::cache::writeCacheFile(QJsonValue(QStringLiteral("not the store")),
                                QStringLiteral("codex-banked-reset-data"));
    EXPECT_EQ(CodexBankedResetCache::cachedSnapshot(QStringLiteral("s0")), std::nullopt);
    // Stores s0 to s8 with fetch times 100 to 108. That is nine scopes for eight places, so the
    // last store pushes out s0, the oldest.
    for (int at = 0; at < 9; ++at) {
        CodexBankedResetCache::storeSnapshot(snapshotFor(QStringLiteral("s%1").arg(at), 100 + at));
    }
    EXPECT_EQ(CodexBankedResetCache::cachedSnapshot(QStringLiteral("s0")), std::nullopt);
    EXPECT_EQ(CodexBankedResetCache::cachedSnapshot(QStringLiteral("s8")),
              snapshotFor(QStringLiteral("s8"), 108));
    // The scope s3 is already held. Storing it again with the newest time must bring it to the
    // front.
    CodexBankedResetCache::storeSnapshot(snapshotFor(QStringLiteral("s3"), 200));
    // Reads the file itself, because cachedSnapshot answers for one scope at a time and cannot
    // show the order or the number of entries.
    const QJsonObject stored =
        QJsonDocument::fromJson(
            *core::cache::readCacheFile(QStringLiteral("codex-banked-reset-data")))
            .object();
    const QJsonArray snapshots = stored.value(QStringLiteral("snapshots")).toArray();
    EXPECT_EQ(snapshots.size(), 8);
    EXPECT_EQ(snapshots.at(0).toObject().value(QStringLiteral("scope")).toString(),
              QStringLiteral("s3"));
}

// The feed carries times as ISO text, so the seconds used in the tests are converted here.
QJsonObject feedEvent(const QString& id, double secondsSince1970)
{
    return QJsonObject{{QStringLiteral("type"), QStringLiteral("global_reset")},
                       {QStringLiteral("id"), id},
                       {QStringLiteral("announced_at"),
                        base::Instant::fromSecondsSince1970(secondsSince1970).toIso8601()}};
}

std::string feedBody(const QJsonArray& events)
{
    return QJsonDocument(QJsonObject{{QStringLiteral("events"), events}})
        .toJson(QJsonDocument::Compact)
        .toStdString();
}

class CodexGlobalResetFeedTest : public CodexBankedResetWebTest {
protected:
    // The host is a member of the base fixture and thus ready by now. Its default answer is one
    // announcement, g1, at 1'779'990'000; the signal tests measure their distances from that
    // moment. A test may set another answer for the same path before it asks.
    CodexGlobalResetFeedTest()
    {
        m_host.answer(kFeedPath,
                      replies::json(feedBody({feedEvent(QStringLiteral("g1"), 1'779'990'000)})));
    }

    QString endpoint() const
    {
        return m_host.base() + QStringLiteral("/api/history?type=global_reset&lang=en");
    }

    // Runs one request to its end at a given time, in seconds. The time comes from the caller, so
    // a test moves hours ahead just by passing a larger number.
    CodexWebResult<QList<CodexGlobalResetAnnouncement>>
    ask(CodexGlobalResetFeed& feed, CodexGlobalResetFeed::Reason reason, double at)
    {
        return QCoro::waitFor(
            feed.announcements(m_endpoint, reason, base::Instant::fromSecondsSince1970(at)));
    }

    // Counts the requests to the host on whatever path. It stands for the feed's own count as long
    // as a feed test calls nothing else there.
    std::size_t feedRequests() const { return m_host.requests().size(); }

    // Fixed when the fixture is built, so it keeps the address the host had then.
    const QString m_endpoint = endpoint();
    const CodexGlobalResetFeed::Reason m_forced = CodexGlobalResetFeed::Reason::opened(true);
};

// Covers the three ways an opened history is answered: an empty cache fetches, a fresh one does
// not, and a forced request fetches whatever the age.
TEST_F(CodexGlobalResetFeedTest, AFreshCacheAnswersTheHistoryUnlessForced)
{
    CodexGlobalResetFeed feed;
    ASSERT_TRUE(ask(feed, CodexGlobalResetFeed::Reason::opened(false), 1'780'000'000).isOk());
    EXPECT_EQ(feedRequests(), 1u);
    EXPECT_EQ(m_host.requests().at(0).query, "type=global_reset&lang=en");
    // One hour after the first fetch the saved list is still fresh, so the count stays at 1. The
    // forced request at the same time raises it to 2 and restarts the age.
    ask(feed, CodexGlobalResetFeed::Reason::opened(false), 1'780'003'600);
    EXPECT_EQ(feedRequests(), 1u);
    ask(feed, CodexGlobalResetFeed::Reason::opened(true), 1'780'003'600);
    EXPECT_EQ(feedRequests(), 2u);
    // Six hours after the last fetch the history fetches again; the cache file survives.
    CodexGlobalResetFeed reread;
    // A new feed object already has the cache before it asks anything, so the list came from disk.
    ASSERT_TRUE(reread.cache());
    // The age is exactly 21'600 seconds, counted from the forced fetch and not from the first one.
    // Reaching six hours is enough to fetch again.
    ask(reread, CodexGlobalResetFeed::Reason::opened(false), 1'780'003'600 + 21'600);
    EXPECT_EQ(feedRequests(), 3u);
}

TEST_F(CodexGlobalResetFeedTest, AnUnexplainedSignalSchedulesAVerification)
{
    CodexGlobalResetFeed feed;
    // Lies 86'401 seconds after g1, one second more than a day, which is too far for g1 to explain
    // it.
    const CodexQuotaResetSignal far{QStringLiteral("session-1"),
                                    base::Instant::fromSecondsSince1970(1'779'990'000 + 86'401)};
    // With no cache yet this detection fetches. The due time is counted from the time of asking,
    // 1'780'100'000, not from the earlier time at which the signal was detected.
    ask(feed, CodexGlobalResetFeed::Reason::detected(far), 1'780'100'000);
    ASSERT_TRUE(feed.cache());
    EXPECT_EQ(feed.cache()->verificationDueAt,
              base::Instant::fromSecondsSince1970(1'780'100'000 + 960));
    // The same signal again asks nothing; a new one within 15 minutes neither, and keeps the
    // earlier due time.
    ask(feed, CodexGlobalResetFeed::Reason::detected(far), 1'780'100'100);
    // Has the same detection time as the first signal but another id, so it counts as a new one.
    const CodexQuotaResetSignal other{QStringLiteral("long-1"), far.detectedAt};
    // Comes 600 seconds after the fetch, inside the 900 seconds of quiet. Had it set a due time of
    // its own, that would be 1'780'101'560 rather than 1'780'100'960.
    ask(feed, CodexGlobalResetFeed::Reason::detected(other), 1'780'100'600);
    EXPECT_EQ(feedRequests(), 1u);
    EXPECT_EQ(feed.cache()->verificationDueAt,
              base::Instant::fromSecondsSince1970(1'780'100'000 + 960));
}

TEST_F(CodexGlobalResetFeedTest, AnExplainedSignalLeavesTheDueTime)
{
    CodexGlobalResetFeed feed;
    // Lies 82'800 seconds, or 23 hours, after g1. That is close enough for the announcement to
    // account for the signal, so no verification is scheduled.
    const CodexQuotaResetSignal near{QStringLiteral("session-1"),
                                     base::Instant::fromSecondsSince1970(1'779'990'000 + 82'800)};
    ask(feed, CodexGlobalResetFeed::Reason::detected(near), 1'780'100'000);
    ASSERT_TRUE(feed.cache());
    EXPECT_EQ(feed.cache()->verificationDueAt, std::nullopt);
}

struct FeedFailureCase {
    const char* name;
    quillmere::testing::CannedReply reply;
};

// Each reply counts as a failed fetch, even the first, which is well-formed but lists nothing. The
// padding of the third takes the body past one million bytes by itself.
const FeedFailureCase kFeedFailures[] = {
    {"EmptyList", replies::json(R"({"events":[]})")},
    {"NotFound", replies::json("{}", 404)},
    {"OverTheSizeCap",
     replies::json(R"({"events":[],"pad":")" + std::string(1'000'001, 'x') + R"("})")},
    {"Html", replies::html()},
};

class CodexGlobalResetFeedFailureTest : public CodexGlobalResetFeedTest,
                                        public ::quillmere::testing::TableRow<FeedFailureCase> {};

// Runs each bad reply twice: without a cache it becomes a DecodeFailed error, and with one the
// saved list is returned as a success.
TABLE_TEST_P(CodexGlobalResetFeedFailureTest, GivesTheCacheOrDecodeFailed)
{
    m_host.answer(kFeedPath, GetParam().reply);
    // Must ask before the cache file is written below, or it would have a list to fall back on.
    CodexGlobalResetFeed empty;
    EXPECT_EQ(ask(empty, CodexGlobalResetFeed::Reason::opened(true), 1'780'000'000).error,
              CodexWebServiceError::of(ErrorKind::DecodeFailed));

    const QList<CodexGlobalResetAnnouncement> kept{CodexGlobalResetAnnouncement{
        QStringLiteral("g0"), base::Instant::fromSecondsSince1970(1), QStringLiteral("Earlier"),
        std::nullopt, QStringLiteral("announcement")}};
    // Writes the store by hand under the feed's own file name. Its fetch time is second 1, so the
    // saved list is long out of date and must still be returned.
    core::cache::writeCacheFile(
        CodexGlobalResetFeedCache{kept, base::Instant::fromSecondsSince1970(1), std::nullopt}
            .toJson(),
        QStringLiteral("codex-global-reset-feed"));
    CodexGlobalResetFeed cached;
    const auto answer = ask(cached, CodexGlobalResetFeed::Reason::opened(true), 1'780'000'000);
    ASSERT_TRUE(answer.isOk());
    EXPECT_EQ(*answer.value, kept);
}

INSTANTIATE_TABLE(Cases, CodexGlobalResetFeedFailureTest, kFeedFailures,
                  [](const auto& testCase) { return std::string(testCase.param.name); });

// Both requests are forced, so a fresh cache cannot explain the single fetch; the second caller
// has to join the one under way.
TEST_F(CodexGlobalResetFeedTest, TwoCallersNeedingAFetchShareOne)
{
    CodexGlobalResetFeed feed;
    QCoro::Task<CodexWebResult<QList<CodexGlobalResetAnnouncement>>> first =
        feed.announcements(m_endpoint, m_forced, m_clock.now());
    QCoro::Task<CodexWebResult<QList<CodexGlobalResetAnnouncement>>> second =
        feed.announcements(m_endpoint, m_forced, m_clock.now());
    // Waiting starts only after both tasks exist. Finishing the first before creating the second
    // would leave nothing to share, and the forced second would fetch again.
    const auto a = QCoro::waitFor(first);
    const auto b = QCoro::waitFor(second);
    ASSERT_TRUE(a.isOk());
    EXPECT_EQ(a.value, b.value);
    EXPECT_EQ(feedRequests(), 1u);
}

TEST_F(CodexGlobalResetFeedTest, AnUnreachableServiceWithoutCacheGivesTheNetworksSentence)
{
    m_host.answerAll(replies::noConnection()); // the host's address turns to a closed port
    CodexGlobalResetFeed feed;
    // Calls endpoint() anew because m_endpoint was set before answerAll changed the host's
    // address. With no saved list in the temporary home, the network error reaches the caller.
    const auto answer = QCoro::waitFor(feed.announcements(
        endpoint(), m_forced, base::Instant::fromSecondsSince1970(1'780'000'000)));
    ASSERT_TRUE(answer.error);
    EXPECT_EQ(answer.error->errorDescription(),
              QStringLiteral("Codex usage transient error: Network: Connection refused"));
}

} // namespace
} // namespace quillmere::providers::codex
