#include "providers/claude/ClaudeUsageViewModel.h"

#include "base/Clock.h"
#include "base/Preferences.h"
#include "core/UsageCacheFiles.h"
#include "history/DailyUsageHistory.h"
#include "platform/LoopbackServer.h"
#include "providers/claude/ClaudeUsageClient.h"
#include "providers/claude/credentials/ClaudeCodeAuthMonitor.h"
#include "providers/claude/credentials/ClaudeCodePaths.h"
#include "providers/claude/credentials/ClaudeTokenSyncService.h"
#include "support/TableTest.h"
#include "support/TempHome.h"
#include "system/CloudKeyValueStore.h"
#include "system/EventWait.h"
#include "system/MemorySecretStore.h"
#include "system/ProgramLocator.h"
#include "system/RecordingDesktopServices.h"

#include <QCoroSignal>
#include <QCoroTask>
#include <QDateTime>
#include <QDir>
#include <QJsonObject>
#include <QNetworkAccessManager>

#include <gtest/gtest.h>

#include <deque>
#include <memory>
#include <optional>

namespace quillmere::providers::claude {
namespace {

using Kind = APIError::Kind;

// Answers the view model's API calls from scripts; a held usage fetch waits for release().
class FakeClient : public QObject, public ClaudeUsageClient {
    Q_OBJECT

public:
    QCoro::Task<APIResult<UsageLimits>> fetchUsage(QString accessToken) override
    {
        usageTokens.append(accessToken);
        if (hold) {
            co_await qCoro(this, &FakeClient::released);
        }
        if (usage.empty()) {
            co_return APIError::http(500);
        }
        APIResult<UsageLimits> next = usage.front();
        if (usage.size() > 1) {
            usage.pop_front();
        }
        co_return next;
    }
    QCoro::Task<APIResult<UsageAPIService::Plan>> fetchPlan(QString) override
    {
        co_return APIError::http(404);
    }
    QCoro::Task<APIResult<OAuthTokenResponse>> refreshAccessToken(QString refreshToken) override
    {
        refreshTokens.append(refreshToken);
        co_return renewal;
    }
    std::optional<base::Instant> retryAfterDate(const QString&, base::Instant) const override
    {
        return std::nullopt;
    }
    void release()
    {
        hold = false;
        Q_EMIT released();
    }

    std::deque<APIResult<UsageLimits>> usage;
    APIResult<OAuthTokenResponse> renewal{APIError::of(Kind::tokenRefreshFailed, "invalid")};
    QStringList usageTokens;
    QStringList refreshTokens;
    bool hold = false;

Q_SIGNALS:
    void released();
};

// A reply with the given session and weekly percents, both resetting an hour after `now`.
UsageLimits limitsAt(double session, double weekly, base::Instant now)
{
    const QString reset = (now + 3600).toIso8601();
    const QByteArray json = QStringLiteral(R"({"five_hour":{"utilization":%1,"resets_at":"%3"},)"
                                           R"("seven_day":{"utilization":%2,"resets_at":"%3"}})")
                                .arg(session)
                                .arg(weekly)
                                .arg(reset)
                                .toUtf8();
    return *UsageLimits::decode(json);
}

ClaudeCredentials subscription(const QString& access, const QString& refresh, qint64 expiresAt)
{
    ClaudeCredentials credentials;
    credentials.accessToken = access;
    credentials.refreshToken = refresh;
    credentials.subscriptionType = QStringLiteral("max");
    credentials.expiresAt = expiresAt;
    return credentials;
}

class ClaudeUsageViewModelTest : public ::testing::Test {
protected:
    ClaudeUsageViewModelTest()
    {
        m_preferences.setBool(QStringLiteral("QM.claude.reconnectHelperEnabled"), false);
        QDir().mkpath(m_home.file(QStringLiteral(".claude")));
    }

    ClaudeUsageViewModel& model()
    {
        if (!m_model) {
            m_model = std::make_unique<ClaudeUsageViewModel>(environment(m_keychain));
        }
        return *m_model;
    }
    // The next run of the application: the view model and its keyring service made afresh on
    // the same keyring, preferences, home and server.
    ClaudeUsageViewModel& restart()
    {
        m_model.reset();
        m_nextKeychain = std::make_unique<KeychainService>(m_secrets, m_preferences, m_home.path());
        m_model = std::make_unique<ClaudeUsageViewModel>(environment(*m_nextKeychain));
        return *m_model;
    }
    ClaudeUsageViewModel::Environment environment(KeychainService& keychain)
    {
        ClaudeUsageViewModel::Environment environment;
        environment.clock = &m_clock;
        environment.preferences = &m_preferences;
        environment.api = m_api ? m_api : &m_client;
        environment.keychain = &keychain;
        environment.authMonitor = &m_monitor;
        environment.cloud = &m_cloud;
        environment.home = m_home.path();
        environment.offlineSince = [this] { return m_offlineSince; };
        environment.hasPrimaryAccount = [] { return true; };
        environment.parseTranscripts = false;
        environment.tokenSync = &tokenSync();
        return environment;
    }

    ClaudeTokenSyncService& tokenSync()
    {
        if (!m_tokenSync) {
            ClaudeTokenSyncService::Environment environment;
            environment.store = &m_cloud;
            environment.preferences = &m_preferences;
            environment.clock = &m_clock;
            environment.home = m_home.path();
            m_tokenSync = std::make_unique<ClaudeTokenSyncService>(environment);
        }
        return *m_tokenSync;
    }
    // Resolves the primary folder's account key as Claude Code's identity file names it.
    void resolvePrimaryKey(const char* identity)
    {
        if (identity) {
            m_home.write(QStringLiteral(".claude.json"), identity);
        }
        tokenSync().resolveAccountKeys({{m_home.file(QStringLiteral(".claude")), true}});
        ASSERT_TRUE(system::testing::waitUntil(
            [this] { return !tokenSync().accountKeyByFolder().isEmpty(); }));
    }

    // Our token and Claude Code's copy have expired; the server renews it to "new-access" and
    // "new-rt" for 8 h, and one refresh runs.
    void refreshThroughARenewal()
    {
        cacheCredentials(subscription("old-access", "old-rt", nowSeconds() - 10));
        writeClaudeCodeFile("old-access", "old-rt", (nowSeconds() - 10) * 1000);
        OAuthTokenResponse reply;
        reply.accessToken = QStringLiteral("new-access");
        reply.refreshToken = QStringLiteral("new-rt");
        reply.expiresIn = 28800;
        m_client.renewal = reply;
        m_client.usage = {limitsAt(10, 10, now())};
        QCoro::waitFor(model().requestRefresh());
    }

    base::Instant now() const { return m_clock.now(); }
    qint64 nowSeconds() const { return qint64(now().secondsSince1970); }
    void holdLockAsClaudeCode() const
    {
        QDir().mkpath(m_home.file(QStringLiteral(".claude/.oauth_refresh.lock")));
    }
    void cacheCredentials(const ClaudeCredentials& credentials)
    {
        m_keychain.setCachedCredentials(credentials);
    }
    void writeClaudeCodeFile(const QString& access, const QString& refresh, qint64 expiresMs)
    {
        m_home.write(QStringLiteral(".claude/.credentials.json"),
                     QStringLiteral(R"({"claudeAiOauth":{"accessToken":"%1","refreshToken":"%2",)"
                                    R"("expiresAt":%3,"scopes":[],"subscriptionType":"max"}})")
                         .arg(access, refresh)
                         .arg(expiresMs)
                         .toUtf8());
    }
    // Claude Code's keyring item holds text no write-back can update.
    void breakClaudeCodeKeyringItem()
    {
        const system::TaskStatus written = QCoro::waitFor(
            m_secrets.writeSecret(QString(ClaudeCodePaths::kSubscriptionServiceName),
                                  ClaudeCodePaths::loginName(), QByteArray("not json")));
        ASSERT_TRUE(written.status.isOk());
    }

    quillmere::testing::TempHome m_home;
    // Near the real time, so lock folders made now count as fresh.
    base::ManualClock m_clock{base::Instant::fromDateTime(QDateTime::currentDateTimeUtc())};
    base::Preferences m_preferences{m_home.file(QStringLiteral("preferences.json"))};
    system::MemorySecretStore m_secrets{m_clock};
    KeychainService m_keychain{m_secrets, m_preferences, m_home.path()};
    system::RecordingDesktopServices m_desktop;
    ClaudeCodeAuthMonitor m_monitor{system::ProgramLocator(m_home.path(), QString()), m_home.path(),
                                    m_clock, m_desktop};
    system::CloudKeyValueStore m_cloud;
    FakeClient m_client;
    ClaudeUsageClient* m_api = nullptr;
    std::optional<base::Instant> m_offlineSince;
    std::unique_ptr<ClaudeTokenSyncService> m_tokenSync;
    std::unique_ptr<KeychainService> m_nextKeychain; // made by restart()
    std::unique_ptr<ClaudeUsageViewModel> m_model;
};

// ---- Tick interval ------------------------------------------------------------------------

struct TickCase {
    const char* name;
    double session;
    double weekly;
    std::optional<double> liveRequestIn; // seconds from now
    double expected;
};

const TickCase kTickCases[] = {
    {"WeeklyAboveSeventy", 65, 72, std::nullopt, 90}, {"ExactlySeventy", 70, 0, std::nullopt, 90},
    {"JustBelowSeventy", 69.9, 0, std::nullopt, 120}, {"LiveRequestAhead", 10, 10, 1.0, 60},
    {"LiveRequestPassed", 80, 0, -1.0, 90},
};

class ClaudeTickIntervalTest : public ClaudeUsageViewModelTest,
                               public ::quillmere::testing::TableRow<TickCase> {};

TABLE_TEST_P(ClaudeTickIntervalTest, FollowsPercentAndLiveRequest)
{
    const TickCase& c = GetParam();
    if (c.liveRequestIn) {
        QDir().mkpath(m_home.file(QStringLiteral("sync")));
        m_cloud.setFolder(m_home.file(QStringLiteral("sync")));
        ASSERT_TRUE(m_cloud.setDouble(QStringLiteral("QM.coord.liveRequestUntil"),
                                      now().secondsSince1970 + *c.liveRequestIn));
    }
    model().setUsageLimits(limitsAt(c.session, c.weekly, now()));
    EXPECT_EQ(model().tickInterval(), c.expected);
}

INSTANTIATE_TABLE(Cases, ClaudeTickIntervalTest, kTickCases,
                  [](const auto& testCase) { return std::string(testCase.param.name); });

// ---- Start, loop and request guard --------------------------------------------------------

TEST_F(ClaudeUsageViewModelTest, StartFetchesAtOnceAndThenOnEveryTick)
{
    cacheCredentials(subscription("own", "rt", nowSeconds() + 7200));
    m_client.usage = {limitsAt(10, 20, now())};
    model().start(); // nothing suspends: the initial fetch is done on return
    EXPECT_EQ(m_client.usageTokens, QStringList{"own"});
    ASSERT_TRUE(model().nextRefreshAt());
    EXPECT_EQ(*model().nextRefreshAt(), now() + 120);

    m_clock.advance(120);
    EXPECT_EQ(m_client.usageTokens, (QStringList{"own", "own"}));
}

TEST_F(ClaudeUsageViewModelTest, StartWithFreshLastRefreshWaitsForTheFirstTick)
{
    cacheCredentials(subscription("own", "rt", nowSeconds() + 7200));
    core::cache::writeLastRefresh(QStringLiteral("claude"), now() - 30);
    model().start();
    EXPECT_TRUE(m_client.usageTokens.isEmpty());
    EXPECT_EQ(model().lastUpdated(), now() - 30);
}

TEST_F(ClaudeUsageViewModelTest, StartWithoutCredentialsNeedsSetupAndStartsNoLoop)
{
    model().start();
    EXPECT_TRUE(model().isSetupNeeded());
    EXPECT_FALSE(model().hasAutoRefreshTask());
    EXPECT_TRUE(m_client.usageTokens.isEmpty());
}

TEST_F(ClaudeUsageViewModelTest, RequestsDuringARefreshCauseExactlyOneMore)
{
    cacheCredentials(subscription("own", "rt", nowSeconds() + 7200));
    m_client.usage = {limitsAt(10, 20, now())};
    m_client.hold = true;
    QCoro::Task<> first = model().requestRefresh();
    for (int i = 0; i < 3; ++i) {
        QCoro::waitFor(model().requestRefresh());
    }
    EXPECT_TRUE(model().fetchQueued());
    m_client.release();
    QCoro::waitFor(first);
    EXPECT_EQ(m_client.usageTokens, (QStringList{"own", "own"}));
    EXPECT_FALSE(model().fetchInProgress());
    EXPECT_FALSE(model().fetchStartedAt());
}

struct WedgeCase {
    const char* name;
    double age;
    bool proceeds;
};

const WedgeCase kWedgeCases[] = {{"YoungFetchQueues", 119, false},
                                 {"WedgedFetchIsBypassed", 120, true}};

class ClaudeWedgeTest : public ClaudeUsageViewModelTest,
                        public ::quillmere::testing::TableRow<WedgeCase> {};

TABLE_TEST_P(ClaudeWedgeTest, QueuesOrProceedsByAge)
{
    cacheCredentials(subscription("own", "rt", nowSeconds() + 7200));
    m_client.usage = {limitsAt(10, 20, now())};
    m_client.hold = true;
    QCoro::Task<> first = model().requestRefresh();
    m_clock.advance(GetParam().age);
    QCoro::Task<> second = model().requestRefresh();
    EXPECT_EQ(m_client.usageTokens.size(), GetParam().proceeds ? 2 : 1);
    EXPECT_EQ(model().fetchQueued(), !GetParam().proceeds);
    m_client.release();
    QCoro::waitFor(first);
    QCoro::waitFor(second);
}

INSTANTIATE_TABLE(Cases, ClaudeWedgeTest, kWedgeCases,
                  [](const auto& testCase) { return std::string(testCase.param.name); });

TEST(ClaudeFormatSecondsShortTest, ClampsAndTruncates)
{
    EXPECT_EQ(ClaudeUsageViewModel::formatSecondsShort(-5), "0s");
    EXPECT_EQ(ClaudeUsageViewModel::formatSecondsShort(12.9), "12s");
    EXPECT_EQ(ClaudeUsageViewModel::formatSecondsShort(100000), "86400s");
}

// ---- Applying limits ----------------------------------------------------------------------

TEST_F(ClaudeUsageViewModelTest, AppliedReplyWritesCachesAndHistoriesAndEndsTheStreak)
{
    cacheCredentials(subscription("own", "rt", nowSeconds() + 7200));
    const UsageLimits limits = limitsAt(42, 55, now());
    m_client.usage = {limits};
    QCoro::waitFor(model().requestRefresh());

    const std::optional<QByteArray> cached =
        core::cache::readCacheFile(QStringLiteral("claude-limits"));
    ASSERT_TRUE(cached);
    EXPECT_EQ(UsageLimits::decode(*cached), limits);
    EXPECT_EQ(core::cache::readLastRefresh(QStringLiteral("claude")), now());
    EXPECT_EQ(model().usageLimits(), limits);
    EXPECT_EQ(model().lastUpdated(), now());
    EXPECT_FALSE(model().sessionHistory().snapshots.isEmpty());
    EXPECT_FALSE(model().dailyUsageHistory().entries.isEmpty());
    EXPECT_EQ(model().consecutiveTransientRefreshFailures(), 0);
    EXPECT_FALSE(model().errorMessage());
}

TEST_F(ClaudeUsageViewModelTest, CachedLimitsComeBackAtStart)
{
    const UsageLimits limits = limitsAt(42, 55, now());
    core::cache::writeCacheFile(QJsonValue(limits.toJson()), QStringLiteral("claude-limits"));
    core::cache::writeLastRefresh(QStringLiteral("claude"), now() - 12.5);
    model().loadCachedLimits();
    EXPECT_EQ(model().usageLimits(), limits);
    EXPECT_EQ(model().lastUpdated(), now() - 12.5);
}

TEST_F(ClaudeUsageViewModelTest, ForbiddenReplyShowsItsSentenceAndCountsAFailure)
{
    cacheCredentials(subscription("own", "rt", nowSeconds() + 7200));
    m_client.usage = {APIError::http(403)};
    QCoro::waitFor(model().requestRefresh());
    EXPECT_EQ(model().errorMessage(), APIError::http(403).errorDescription());
    EXPECT_EQ(model().consecutiveFailures(), 1);
    EXPECT_FALSE(model().isLoading());
}

// A host that does not resolve reads as offline, never as the network's own sentence; any
// other transport failure keeps its sentence.
struct UnreachableCase {
    const char* name;
    APIError error;
    bool limitsShown;
    QString expected;
    bool unreachable;
};

const UnreachableCase kUnreachableCases[] = {
    {"NoHostWithLimits",
     APIError::offline(APIError::Kind::transport,
                       QStringLiteral("Host api.anthropic.com not found")),
     true, QStringLiteral("No internet connection. Showing cached data."), true},
    {"NoHostWithoutLimits",
     APIError::offline(APIError::Kind::transport,
                       QStringLiteral("Host api.anthropic.com not found")),
     false, QStringLiteral("No internet connection. Check your network"), true},
    {"TLSFault", APIError::of(APIError::Kind::transport, QStringLiteral("SSL handshake failed")),
     true, QStringLiteral("SSL handshake failed"), false},
};

class ClaudeUnreachableTest : public ClaudeUsageViewModelTest,
                              public ::quillmere::testing::TableRow<UnreachableCase> {};

TABLE_TEST_P(ClaudeUnreachableTest, ShowsOneOfflineSentence)
{
    const UnreachableCase& c = GetParam();
    cacheCredentials(subscription("own", "rt", nowSeconds() + 7200));
    if (c.limitsShown) {
        model().setUsageLimits(limitsAt(10, 10, now()));
    }
    m_client.usage = {c.error};
    QCoro::waitFor(model().requestRefresh());
    EXPECT_EQ(model().errorMessage(), c.expected);
    EXPECT_EQ(model().isUnreachable(), c.unreachable);
    EXPECT_EQ(model().consecutiveFailures(), 1);
    EXPECT_FALSE(model().isLoading());
}

INSTANTIATE_TABLE(Cases, ClaudeUnreachableTest, kUnreachableCases,
                  [](const auto& testCase) { return std::string(testCase.param.name); });

TEST_F(ClaudeUsageViewModelTest, AReplyAfterBeingOfflineClearsTheOfflineState)
{
    cacheCredentials(subscription("own", "rt", nowSeconds() + 7200));
    m_client.usage = {APIError::offline(APIError::Kind::transport, QStringLiteral("no host"))};
    QCoro::waitFor(model().requestRefresh());
    ASSERT_TRUE(model().isUnreachable());
    m_client.usage = {limitsAt(10, 10, now())};
    QCoro::waitFor(model().requestRefresh());
    EXPECT_FALSE(model().isUnreachable());
    EXPECT_EQ(model().errorMessage(), std::nullopt);
}

// The weekly figure of the last reply against the one before: a step back of less than a
// point is jitter and keeps the stored figure.
struct JitterCase {
    const char* name;
    double before;
    double after;
    double recorded;
};

const JitterCase kJitterCases[] = {
    {"SmallStepBackIsHeld", 55, 54.5, 55},
    {"StepBackJustUnderAPointIsHeld", 55, 54.1, 55},
    {"StepBackOfAWholePointIsRecorded", 55, 54, 54},
    {"RiseIsRecorded", 55, 55.4, 55.4},
};

class ClaudeDailyJitterTest : public ClaudeUsageViewModelTest,
                              public ::quillmere::testing::TableRow<JitterCase> {};

TABLE_TEST_P(ClaudeDailyJitterTest, DailyHistoryKeepsThePreviousWeeklyReadingAgainstJitter)
{
    const JitterCase& c = GetParam();
    model().applyLimits(limitsAt(10, c.before, now()));
    m_clock.advance(120);
    model().applyLimits(limitsAt(10, c.after, now()));
    EXPECT_EQ(history::DailyUsageHistory::lastQuotaPercent(model().dailyUsageHistory().entries),
              c.recorded);
}

INSTANTIATE_TABLE(Cases, ClaudeDailyJitterTest, kJitterCases,
                  [](const auto& testCase) { return std::string(testCase.param.name); });

// ---- Transient failures -------------------------------------------------------------------

struct TransientCase {
    const char* name;
    bool offline;
    bool limitsShown;
    double dataAge;
    std::optional<QString> expected; // "last updated" texts are matched by prefix
};

const TransientCase kTransientCases[] = {
    {"OnlineNoLimits", false, false, 0, QStringLiteral("Reconnecting to Claude…")},
    {"OnlineFreshLimits", false, true, 300, std::nullopt},
    {"OnlineStaleLimits", false, true, 601, QStringLiteral("Reconnecting… (last updated ")},
    {"OfflineWithLimits", true, true, 300,
     QStringLiteral("No internet connection. Showing cached data.")},
    {"OfflineNoLimits", true, false, 0, std::nullopt},
};

class ClaudeTransientTextTest : public ClaudeUsageViewModelTest,
                                public ::quillmere::testing::TableRow<TransientCase> {};

TABLE_TEST_P(ClaudeTransientTextTest, ShowsTheStreakText)
{
    const TransientCase& c = GetParam();
    // Expired own token, and Claude Code holds the refresh lock: renewal is transient.
    cacheCredentials(subscription("own", "rt", nowSeconds() - 10));
    holdLockAsClaudeCode();
    if (c.limitsShown) {
        model().setUsageLimits(limitsAt(10, 10, now()));
        core::cache::writeLastRefresh(QStringLiteral("claude"), now() - c.dataAge);
        model().loadCachedLimits();
    }
    if (c.offline) {
        m_offlineSince = now() - 600; // long enough for the offline gate to let it through
    }
    QCoro::waitFor(model().requestRefresh());
    EXPECT_TRUE(m_client.refreshTokens.isEmpty());
    EXPECT_EQ(model().consecutiveTransientRefreshFailures(), 1);
    if (c.expected && c.expected->endsWith(u' ')) {
        ASSERT_TRUE(model().errorMessage());
        EXPECT_TRUE(model().errorMessage()->startsWith(*c.expected))
            << model().errorMessage()->toStdString();
    } else {
        EXPECT_EQ(model().errorMessage(), c.expected);
    }
}

INSTANTIATE_TABLE(Cases, ClaudeTransientTextTest, kTransientCases,
                  [](const auto& testCase) { return std::string(testCase.param.name); });

TEST_F(ClaudeUsageViewModelTest, FourthTransientFailureEscalates)
{
    cacheCredentials(subscription("own", "rt", nowSeconds() - 10));
    holdLockAsClaudeCode();
    for (int i = 0; i < 3; ++i) {
        QCoro::waitFor(model().requestRefresh());
        EXPECT_FALSE(model().requiresReconnect());
        EXPECT_FALSE(model().isSetupNeeded());
    }
    // Escalated: with no limits ever read and nothing to recover from, the account asks to
    // be set up again.
    QCoro::waitFor(model().requestRefresh());
    EXPECT_TRUE(model().isSetupNeeded());
    EXPECT_FALSE(model().errorMessage());
}

TEST_F(ClaudeUsageViewModelTest, StreakOlderThanEightMinutesEscalatesAtTheSecondFailure)
{
    cacheCredentials(subscription("own", "rt", nowSeconds() - 10));
    holdLockAsClaudeCode();
    QCoro::waitFor(model().requestRefresh());
    m_clock.advance(481);
    QCoro::waitFor(model().requestRefresh());
    EXPECT_TRUE(model().isSetupNeeded());
}

// ---- Tokens -------------------------------------------------------------------------------

TEST_F(ClaudeUsageViewModelTest, RenewalRotatesStoresAndWritesBackToClaudeCode)
{
    refreshThroughARenewal();

    EXPECT_EQ(m_client.usageTokens, QStringList{"new-access"});
    ASSERT_TRUE(m_keychain.cachedCredentials());
    EXPECT_EQ(m_keychain.cachedCredentials()->refreshToken, "new-rt");
    EXPECT_EQ(m_keychain.cachedCredentials()->expiresAt, nowSeconds() + 28800);
    EXPECT_EQ(m_keychain.readClaudeCodeCredentialsFile()->accessToken, "new-access");
    EXPECT_FALSE(model().owedRetry());
    EXPECT_FALSE(m_keychain.owedSince());
    // The spent refresh token is never sent again.
    const APIResult<QString> again =
        QCoro::waitFor(model().renewTokenUnderLock("old-rt", subscription("a", "old-rt", 0)));
    ASSERT_TRUE(again.error);
    EXPECT_EQ(again.error->detail, "refresh token already used");
}

TEST_F(ClaudeUsageViewModelTest, RenewalGivesUpAtOnceWhileClaudeCodeHoldsTheLock)
{
    holdLockAsClaudeCode();
    const APIResult<QString> result =
        QCoro::waitFor(model().renewTokenUnderLock("rt", subscription("a", "rt", 0)));
    ASSERT_TRUE(result.error);
    EXPECT_EQ(result.error->kind, Kind::tokenRefreshTransient);
    EXPECT_EQ(result.error->detail, "Claude Code is renewing this sign-in");
    EXPECT_TRUE(m_client.refreshTokens.isEmpty());
}

TEST_F(ClaudeUsageViewModelTest, RejectedRefreshTokenIsRefusedWithoutARequest)
{
    m_client.renewal = APIError::of(Kind::tokenRefreshFailed, "invalid_grant");
    const APIResult<QString> first =
        QCoro::waitFor(model().renewTokenUnderLock("rt", subscription("a", "rt", 0)));
    ASSERT_TRUE(first.error);
    const APIResult<QString> second =
        QCoro::waitFor(model().renewTokenUnderLock("rt", subscription("a", "rt", 0)));
    ASSERT_TRUE(second.error);
    EXPECT_EQ(second.error->detail, "refresh token already rejected");
    EXPECT_EQ(m_client.refreshTokens, QStringList{"rt"});
}

TEST_F(ClaudeUsageViewModelTest, OlderTokenInClaudeCodesFileNeverDisplacesOurNewerOne)
{
    cacheCredentials(subscription("ours", "our-rt", nowSeconds() + 7200));
    writeClaudeCodeFile("theirs", "their-rt", (nowSeconds() + 600) * 1000);
    const APIResult<QString> token = QCoro::waitFor(model().validAccessToken());
    EXPECT_EQ(token.value, "ours");
    EXPECT_EQ(m_keychain.cachedCredentials()->accessToken, "ours");
}

TEST_F(ClaudeUsageViewModelTest, NewerTokenInClaudeCodesFileIsTakenOver)
{
    cacheCredentials(subscription("ours", "our-rt", nowSeconds() + 600));
    writeClaudeCodeFile("theirs", "their-rt", (nowSeconds() + 7200) * 1000);
    const APIResult<QString> token = QCoro::waitFor(model().validAccessToken());
    EXPECT_EQ(token.value, "theirs");
    EXPECT_TRUE(m_client.refreshTokens.isEmpty());
}

// ---- Write-back retries -------------------------------------------------------------------

TEST_F(ClaudeUsageViewModelTest, OwedWriteBackIsRetriedOnItsSchedule)
{
    cacheCredentials(subscription("access", "rt", nowSeconds() + 86400));
    breakClaudeCodeKeyringItem();
    m_keychain.markWriteBackOwed(QStringLiteral("rt"), now());

    QCoro::waitFor(model().writeBackOwedToken()); // the first attempt goes at once
    ASSERT_TRUE(model().owedRetry());
    EXPECT_EQ(model().owedRetry()->failures, 1);
    const double waits[] = {90, 900, 1800, 3600, 7200, 7200};
    for (qint64 failures = 1; failures <= 6; ++failures) {
        const double wait = waits[failures - 1];
        m_clock.advance(wait - 1);
        QCoro::waitFor(model().writeBackOwedToken());
        EXPECT_EQ(model().owedRetry()->failures, failures) << "early at " << wait;
        m_clock.advance(1);
        QCoro::waitFor(model().writeBackOwedToken());
        EXPECT_EQ(model().owedRetry()->failures, failures + 1) << "due at " << wait;
        EXPECT_EQ(model().owedRetry()->lastAttempt, now());
    }
}

TEST_F(ClaudeUsageViewModelTest, OwedWriteBackWaitsWhileClaudeCodeHoldsTheLock)
{
    cacheCredentials(subscription("access", "rt", nowSeconds() + 86400));
    m_keychain.markWriteBackOwed(QStringLiteral("rt"), now());
    holdLockAsClaudeCode();
    QCoro::waitFor(model().writeBackOwedToken());
    ASSERT_TRUE(model().owedRetry());
    EXPECT_EQ(model().owedRetry()->failures, 0);
    EXPECT_EQ(model().owedRetry()->lastAttempt, now());
    EXPECT_TRUE(m_keychain.owedSince());
}

TEST_F(ClaudeUsageViewModelTest, OwedWriteBackOfAnAPIKeyClearsTheMarks)
{
    ClaudeCredentials key;
    key.userType = ClaudeUserType::api;
    key.apiKey = QStringLiteral("sk-key");
    key.subscriptionType = QStringLiteral("api");
    cacheCredentials(key);
    m_keychain.markWriteBackOwed(QStringLiteral("rt"), now());
    QCoro::waitFor(model().writeBackOwedToken());
    EXPECT_FALSE(m_keychain.owedSince());
    EXPECT_FALSE(model().owedRetry());
}

// ---- Our own record across a restart ------------------------------------------------------

// Which record the next run takes, with our record of the earlier run in the keyring and
// Claude Code's file beside it.
struct RestartSourceCase {
    const char* name;
    std::optional<const char*> ownAccess; // nullopt: nothing of ours stored
    bool claudeCodeFile;
    bool signedOut;
    std::optional<const char*> expectedAccess;
};

const RestartSourceCase kRestartSourceCases[] = {
    {"OwnRecordRanksAboveClaudeCodesFile", "ours", true, false, "ours"},
    {"OwnRecordWithoutClaudeCode", "ours", false, false, "ours"},
    {"EmptyOwnRecordFallsToClaudeCodesFile", "", true, false, "theirs"},
    {"NothingOfOursFallsToClaudeCodesFile", std::nullopt, true, false, "theirs"},
    {"SignedOutTakesNothing", "ours", true, true, std::nullopt},
};

class ClaudeRestartSourceTest : public ClaudeUsageViewModelTest,
                                public ::quillmere::testing::TableRow<RestartSourceCase> {};

TABLE_TEST_P(ClaudeRestartSourceTest, NextRunReadsOurStoredRecordBeforeClaudeCodesFile)
{
    const RestartSourceCase& c = GetParam();
    if (c.ownAccess) {
        const system::TaskStatus saved = QCoro::waitFor(m_keychain.saveCredentials(
            subscription(QString::fromUtf8(*c.ownAccess), "our-rt", nowSeconds() + 7200)));
        ASSERT_TRUE(saved.status.isOk());
    }
    if (c.claudeCodeFile) {
        writeClaudeCodeFile("theirs", "their-rt", (nowSeconds() + 3600) * 1000);
    }
    if (c.signedOut) {
        m_preferences.setBool(ClaudeUsageViewModel::kSignedOutKey, true);
    }
    core::cache::writeLastRefresh(QStringLiteral("claude"), now() - 30); // no fetch at start

    ClaudeUsageViewModel& next = restart();
    next.start();

    const std::optional<ClaudeCredentials> current = next.currentCredentials();
    if (!c.expectedAccess) {
        EXPECT_FALSE(current);
        EXPECT_TRUE(next.isSetupNeeded());
        return;
    }
    ASSERT_TRUE(current);
    EXPECT_EQ(current->accessToken, QString::fromUtf8(*c.expectedAccess));
    EXPECT_FALSE(next.isSetupNeeded());
}

INSTANTIATE_TABLE(Cases, ClaudeRestartSourceTest, kRestartSourceCases,
                  [](const auto& testCase) { return std::string(testCase.param.name); });

TEST_F(ClaudeUsageViewModelTest, OwedWriteBackSurvivesARestart)
{
    // Write-back is switched off for now: the renewed pair stays owed to Claude Code.
    const base::Instant switchedOff = now();
    QJsonObject disabled;
    disabled.insert(ClaudeCodePaths::standardised(m_home.file(QStringLiteral(".claude"))),
                    switchedOff.secondsSince1970);
    m_preferences.setDictionary(QStringLiteral("QM.claudeWriteBack.disabledAtByAccount"), disabled);
    refreshThroughARenewal();
    ASSERT_TRUE(m_keychain.isWriteBackOwed(QStringLiteral("new-rt")));
    ASSERT_EQ(m_keychain.readClaudeCodeCredentialsFile()->refreshToken, "old-rt");

    // The server has spent the old refresh token; the next run starts after the switch ends.
    m_client.renewal = APIError::of(Kind::tokenRefreshFailed, "invalid_grant");
    ClaudeUsageViewModel& next = restart();
    m_clock.advance(21601);
    next.start(); // the last reading is old: the first fetch runs at once

    EXPECT_EQ(m_client.refreshTokens, QStringList{"old-rt"});
    EXPECT_EQ(m_client.usageTokens.last(), "new-access");
    EXPECT_FALSE(next.isSetupNeeded());
    EXPECT_FALSE(next.errorMessage());
    EXPECT_EQ(m_keychain.readClaudeCodeCredentialsFile()->refreshToken, "new-rt");
    EXPECT_FALSE(m_keychain.owedSince());
    next.stop();
}

TEST_F(ClaudeUsageViewModelTest, BrowserSignInWithoutClaudeCodeSurvivesARestart)
{
    // What the browser sign-in keeps: our own record, with no Claude Code on this computer.
    const ClaudeCredentials signedIn = subscription("app-access", "app-rt", nowSeconds() + 7200);
    ASSERT_TRUE(QCoro::waitFor(m_keychain.saveCredentials(signedIn)).status.isOk());
    m_client.usage = {limitsAt(10, 10, now())};

    ClaudeUsageViewModel& next = restart();
    next.start();

    EXPECT_FALSE(next.isSetupNeeded());
    EXPECT_EQ(m_client.usageTokens, QStringList{"app-access"});
    EXPECT_EQ(next.subscriptionType(), "max");
    EXPECT_TRUE(next.isConfigured());
    next.stop();
}

// ---- End to end ---------------------------------------------------------------------------

TEST_F(ClaudeUsageViewModelTest, StartedModelShowsTheLoopbackServersReading)
{
    platform::LoopbackServer server;
    server.server().Get(
        "/api/oauth/usage", [this](const httplib::Request& request, httplib::Response& response) {
            if (request.has_param("cedar_ember")) {
                response.set_content(R"({"cedar_ember":null})", "application/json");
                return;
            }
            const std::string reset = (now() + 3600).toIso8601().toStdString();
            response.set_content(R"({"five_hour":{"utilization":42.0,"resets_at":")" + reset +
                                     R"("},"seven_day":{"utilization":12.0,"resets_at":")" + reset +
                                     R"("}})",
                                 "application/json");
        });
    server.start();
    ClaudeHosts hosts;
    hosts.apiBase = QStringLiteral("http://127.0.0.1:%1").arg(server.port());
    hosts.signInBase = hosts.apiBase;
    auto session = std::make_shared<QNetworkAccessManager>();
    UsageAPIService service(
        m_clock, m_preferences, [session] { return session; }, [](base::Instant) {}, hosts);
    const std::unique_ptr<ClaudeUsageClient> client = ClaudeUsageClient::over(service);
    m_api = client.get();
    writeClaudeCodeFile("file-access", "file-rt", (nowSeconds() + 7200) * 1000);
    core::cache::writeLastRefresh(QStringLiteral("claude"), now() - 30);

    model().start();
    QCoro::waitFor(model().refresh());

    ASSERT_TRUE(model().usageLimits());
    EXPECT_EQ(model().menuBarText(), "42%");
    EXPECT_EQ(model().subscriptionType(), "max");
    const std::optional<QByteArray> cached =
        core::cache::readCacheFile(QStringLiteral("claude-limits"));
    ASSERT_TRUE(cached);
    EXPECT_EQ(UsageLimits::decode(*cached), model().usageLimits());
    model().stop();
    m_model.reset();
}

// ---- Primary account key ------------------------------------------------------------------

TEST_F(ClaudeUsageViewModelTest, PrimaryAccountKeyIsTheResolvedAccount)
{
    resolvePrimaryKey(R"({"oauthAccount":{"accountUuid":"acc-1"}})");
    const QString expected =
        tokenSync().accountKeyByFolder().value(m_home.file(QStringLiteral(".claude")));
    ASSERT_FALSE(expected.startsWith(QStringLiteral("dir:")));
    EXPECT_EQ(model().primaryAccountKey(), expected);
}

TEST_F(ClaudeUsageViewModelTest, PrimaryAccountKeyFindsTheFolderUnderAnUncleanHome)
{
    resolvePrimaryKey(R"({"oauthAccount":{"accountUuid":"acc-1"}})");
    ClaudeUsageViewModel::Environment environment;
    environment.clock = &m_clock;
    environment.preferences = &m_preferences;
    environment.api = &m_client;
    environment.keychain = &m_keychain;
    environment.authMonitor = &m_monitor;
    environment.cloud = &m_cloud;
    environment.home = m_home.path() + QStringLiteral("/./");
    environment.hasPrimaryAccount = [] { return true; };
    environment.parseTranscripts = false;
    environment.tokenSync = &tokenSync();
    const ClaudeUsageViewModel other(environment);
    EXPECT_TRUE(other.primaryAccountKey().has_value());
}

TEST_F(ClaudeUsageViewModelTest, FolderOnlyKeyGivesNoAccountKey)
{
    resolvePrimaryKey(nullptr); // no identity file: the service falls back to the folder name
    ASSERT_TRUE(tokenSync()
                    .accountKeyByFolder()
                    .value(m_home.file(QStringLiteral(".claude")))
                    .startsWith(QStringLiteral("dir:")));
    EXPECT_EQ(model().primaryAccountKey(), std::nullopt);
}

TEST_F(ClaudeUsageViewModelTest, UnknownFolderIsResolvedForALaterCall)
{
    m_home.write(QStringLiteral(".claude.json"), R"({"oauthAccount":{"accountUuid":"acc-2"}})");
    EXPECT_EQ(model().primaryAccountKey(), std::nullopt);
    ASSERT_TRUE(
        system::testing::waitUntil([this] { return !tokenSync().accountKeyByFolder().isEmpty(); }));
    EXPECT_TRUE(model().primaryAccountKey().has_value());
}

} // namespace
} // namespace quillmere::providers::claude

#include "ClaudeUsageViewModelTest.moc"
