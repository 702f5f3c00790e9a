#include "ClaudeUsageViewModelFixture.h"
#include "base/Clock.h"
#include "base/Preferences.h"
#include "core/UsageCacheFiles.h"
#include "history/DailyUsageHistory.h"
#include "platform/LogCapture.h"
#include "platform/LoopbackServer.h"
#include "providers/claude/ClaudeUsageClient.h"
#include "providers/claude/credentials/ClaudeCodePaths.h"
#include "providers/claude/credentials/ClaudeTokenSyncService.h"
#include "support/TableTest.h"
#include "system/EventWait.h"

#include <QCoroTask>
#include <QJsonObject>
#include <QNetworkAccessManager>
#include <QString>
#include <QtGlobal>

#include <gtest/gtest.h>

#include <memory>
#include <optional>

namespace quillmere::providers::claude {
namespace {

using vmtest::ClaudeUsageViewModelTest;
using vmtest::Kind;
using vmtest::limitsAt;
using vmtest::subscription;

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

// An answer that cannot be read keeps the last limits, dated by when they were read, until a
// reading comes again.
TEST_F(ClaudeUsageViewModelTest, AnUnreadableAnswerKeepsTheLastReadingDated)
{
    cacheCredentials(subscription("own", "rt", nowSeconds() + 7200));
    const UsageLimits limits = limitsAt(40, 20, now());
    m_client.usage = {limits};
    QCoro::waitFor(model().requestRefresh());
    const std::optional<base::Instant> readAt = model().lastUpdated();
    ASSERT_TRUE(readAt);
    EXPECT_EQ(model().cachedReadingAt(), std::nullopt);

    // Every fetch from here on, the refresh loop's too while the clock moves on.
    m_client.usage = {
        APIError::of(APIError::Kind::decodingError,
                     QStringLiteral("The usage reply's \"five_hour\" is malformed."))};
    m_clock.advance(900);
    QCoro::waitFor(model().requestRefresh());
    EXPECT_EQ(model().usageLimits(), limits);
    EXPECT_EQ(model().cachedReadingAt(), readAt);
    EXPECT_TRUE(model().errorMessage());

    m_client.usage = {limitsAt(41, 20, now())};
    QCoro::waitFor(model().requestRefresh());
    EXPECT_EQ(model().cachedReadingAt(), std::nullopt);
}

// Without a reading to keep there is nothing to date.
TEST_F(ClaudeUsageViewModelTest, AnUnreadableFirstAnswerDatesNoReading)
{
    cacheCredentials(subscription("own", "rt", nowSeconds() + 7200));
    m_client.usage = {APIError::of(APIError::Kind::decodingError, QStringLiteral("not JSON"))};
    QCoro::waitFor(model().requestRefresh());
    EXPECT_FALSE(model().usageLimits());
    EXPECT_EQ(model().cachedReadingAt(), std::nullopt);
}

// The log says the last reading is kept only while there is one to keep.
TEST_F(ClaudeUsageViewModelTest, AnUnreadableAnswerIsLoggedWithWhatStaysOnShow)
{
    const APIError unreadable = APIError::of(
        Kind::decodingError, QStringLiteral("The usage reply's \"five_hour\" is malformed."));
    const QString said = QStringLiteral(
        "usage fetch: the reply cannot be read: The usage reply's \"five_hour\" is malformed. ");
    cacheCredentials(subscription("own", "rt", nowSeconds() + 7200));
    {
        const platform::LogCapture log("quillmere.ClaudeAuth");
        m_client.usage = {unreadable};
        QCoro::waitFor(model().requestRefresh());
        EXPECT_EQ(log.messages(),
                  QStringList{said + QStringLiteral("There is no earlier reading to show.")});
    }
    m_client.usage = {limitsAt(40, 20, now())};
    QCoro::waitFor(model().requestRefresh());
    ASSERT_TRUE(model().usageLimits());
    const platform::LogCapture log("quillmere.ClaudeAuth");
    m_client.usage = {unreadable};
    QCoro::waitFor(model().requestRefresh());
    EXPECT_EQ(log.messages(), QStringList{said + QStringLiteral("The last reading is kept.")});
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

// A renewal that reaches no host is a transient failure while offline: it counts towards the
// streak, shows the offline sentence and never escalates.
struct UnreachableRenewalCase {
    const char* name;
    bool limitsShown;
    QString expected;
};

const UnreachableRenewalCase kUnreachableRenewalCases[] = {
    {"WithLimits", true, QStringLiteral("No internet connection. Showing cached data.")},
    {"WithoutLimits", false, QStringLiteral("No internet connection. Check your network")},
};

class ClaudeUnreachableRenewalTest : public ClaudeUsageViewModelTest,
                                     public ::quillmere::testing::TableRow<UnreachableRenewalCase> {
};

TABLE_TEST_P(ClaudeUnreachableRenewalTest, CountsTowardsTheStreakWithoutEscalating)
{
    const UnreachableRenewalCase& c = GetParam();
    cacheCredentials(subscription("own", "rt", nowSeconds() - 10));
    m_client.renewal =
        APIError::offline(Kind::tokenRefreshTransient, QStringLiteral("Network: Host not found"));
    if (c.limitsShown) {
        model().setUsageLimits(limitsAt(10, 10, now()));
    }
    // Four refreshes, each through the renewal's four attempts and their pauses of 2, 6 and
    // 15 s: the fourth would escalate if it were online.
    for (int refresh = 1; refresh <= 4; ++refresh) {
        QCoro::Task<> running = model().requestRefresh();
        for (int second = 0; second < 30 && !running.isReady(); ++second) {
            m_clock.advance(1);
        }
        ASSERT_TRUE(running.isReady());
        EXPECT_EQ(model().consecutiveTransientRefreshFailures(), refresh);
    }
    EXPECT_EQ(model().errorMessage(), c.expected);
    EXPECT_FALSE(model().isSetupNeeded());
    EXPECT_FALSE(model().requiresReconnect());
    EXPECT_FALSE(model().isLoading());
}

INSTANTIATE_TABLE(Cases, ClaudeUnreachableRenewalTest, kUnreachableRenewalCases,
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

// What the log says of a write-back: every outcome that leaves it owed is an error and says what
// Claude Code's copy still holds (a partial one, which copy took the new token and which did
// not); a settled one names its outcome alone.
struct WriteBackLogCase {
    const char* name;
    const char* fileRefresh; // the refresh token Claude Code's file holds
    bool keyringRuns;
    const char* expectedLine;
    QtMsgType expectedLevel;
};

const WriteBackLogCase kWriteBackLogCases[] = {
    // Only the file took the new tokens: the keyring items are still owed them.
    {"PartialIsOwed", "spent-rt", false,
     "write-back(primary): partial(.credentials.json); .credentials.json holds the new refresh "
     "token, but Claude Code's keyring item was not updated and still holds the previous one, "
     "owed and retried on a later poll",
     QtCriticalMsg},
    {"ReadFailedIsOwed", "claude-rt", false,
     "write-back(primary): readFailed; Claude Code's copy still holds the previous refresh "
     "token, owed and retried on a later poll",
     QtCriticalMsg},
    {"FileOnlyIsSettled", "spent-rt", true, "write-back(primary): fileOnly", QtInfoMsg},
};

class ClaudeWriteBackLogTest : public ClaudeUsageViewModelTest,
                               public ::quillmere::testing::TableRow<WriteBackLogCase> {};

TABLE_TEST_P(ClaudeWriteBackLogTest, LogsTheOutcomeWithWhatItLeavesOwed)
{
    const WriteBackLogCase& c = GetParam();
    // The file claims a later expiry than the new tokens: only a spent token in it is replaced.
    writeClaudeCodeFile("old-access", c.fileRefresh, (nowSeconds() + 86400) * 1000);
    if (!c.keyringRuns) {
        m_secrets.failWith(QStringLiteral("No keyring is running."));
    }
    const platform::LogCapture log("quillmere.ClaudeAuth");
    QCoro::waitFor(model().writeBackToClaudeCode(QStringLiteral("new-access"),
                                                 QStringLiteral("new-rt"), 3600, std::nullopt,
                                                 QStringLiteral("spent-rt")));
    EXPECT_EQ(log.typeOf(QString::fromUtf8(c.expectedLine)), c.expectedLevel)
        << log.messages().join(u'\n').toStdString();
}

INSTANTIATE_TABLE(Cases, ClaudeWriteBackLogTest, kWriteBackLogCases,
                  [](const auto& testCase) { return std::string(testCase.param.name); });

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
    // A sign-out forgets our record; the next run finds Claude Code's own again.
    {"AfterSignOutClaudeCodesFileAgain", "ours", true, true, "theirs"},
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
        QCoro::waitFor(model().signOut());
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
