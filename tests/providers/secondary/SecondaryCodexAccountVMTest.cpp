#include "providers/secondary/SecondaryCodexAccountVM.h"

#include "providers/ReplyTable.h"
#include "providers/secondary/ExtraCodexHarness.h"
#include "support/TableTest.h"
#include "system/EventWait.h"

#include <QCoreApplication>
#include <QCoroTask>
#include <QDateTime>
#include <QFile>
#include <QFileInfo>

#include <gtest/gtest.h>

namespace quillmere::providers::secondary {
namespace {

namespace replies = quillmere::testing::replies;
using codex::CodexRateLimits;
using codex::CodexRateLimitWindow;
using codex::CodexServiceError;
using testing::ExtraCodexHarness;
using testing::extraCodexToken;
using testing::kExtraCodexUsagePath;

class SecondaryCodexAccountVMTest : public ::testing::Test, public ExtraCodexHarness {
protected:
    static bool codexSettle(const std::function<bool()>& condition)
    {
        return system::testing::waitUntil(condition);
    }

    // An account with tokens in its "auth.json".
    std::unique_ptr<SecondaryCodexAccountVM> signedIn(int index = 2, bool realAppServer = false)
    {
        m_account = homeAccount(index);
        writeAuth(m_account, m_token);
        return make(m_account, realAppServer);
    }

    bool refreshOnce(SecondaryCodexAccountVM& model)
    {
        QCoro::waitFor(model.refresh());
        return !model.isFetching();
    }

    // Moves the clock `seconds` on, one second short first: the n-th web request goes out only
    // at the end, and its refresh then ends.
    void expectNthRequestAfter(const SecondaryCodexAccountVM& model, double seconds, qsizetype n)
    {
        m_clock.advance(seconds - 1);
        QCoreApplication::processEvents();
        EXPECT_EQ(requestsTo(kExtraCodexUsagePath), n - 1);
        m_clock.advance(1);
        ASSERT_TRUE(codexSettle([&] { return requestsTo(kExtraCodexUsagePath) == n; }));
        ASSERT_TRUE(codexSettle([&] { return !model.isFetching(); }));
    }

    double backoffSeconds(const SecondaryCodexAccountVM& model) const
    {
        return model.webBackoffUntil() ? *model.webBackoffUntil() - m_clock.now() : -1.0;
    }

    accounts::AppAccount m_account;
    const QString m_token = extraCodexToken(QStringLiteral("acct-work"));
};

// ---- Cadence -----------------------------------------------------------------------------------

struct CodexCadenceCase {
    const char* name;
    int index;
    double firstTick;
};

const CodexCadenceCase kCodexCadenceCases[] = {
    {"FirstExtraAccountWaitsThirtySeconds", 2, 150},
    {"SecondExtraAccountWaitsSixty", 3, 180},
    {"NumberOneWaitsNothing", 1, 120},
    {"NumberZeroNeverWaitsANegativeTime", 0, 120},
};

class SecondaryCodexCadenceTest : public SecondaryCodexAccountVMTest,
                                  public ::quillmere::testing::TableRow<CodexCadenceCase> {};

TABLE_TEST_P(SecondaryCodexCadenceTest, RefreshesAtOnceThenOnItsOwnPhase)
{
    const CodexCadenceCase& c = GetParam();
    m_host.answer(kExtraCodexUsagePath, replies::json(usageReply(42, 10)));
    const std::unique_ptr<SecondaryCodexAccountVM> model = signedIn(c.index);
    model->start();
    model->start(); // a second start changes nothing: one timer
    ASSERT_TRUE(codexSettle([&] { return requestsTo(kExtraCodexUsagePath) == 1; }));
    ASSERT_TRUE(codexSettle([&] { return !model->isFetching(); }));
    EXPECT_EQ(model->menuBarPercentText(), QStringLiteral("42%"));

    expectNthRequestAfter(*model, c.firstTick, 2);
    EXPECT_TRUE(model->hasTimer());
    expectNthRequestAfter(*model, 120, 3);

    model->stop();
    EXPECT_FALSE(model->hasTimer());
    EXPECT_FALSE(model->hasLogStream());
    EXPECT_FALSE(model->observesDailyHistory());
    m_clock.advance(600);
    QCoreApplication::processEvents();
    EXPECT_EQ(requestsTo(kExtraCodexUsagePath), 3);
    model->start();
    EXPECT_TRUE(model->hasLogStream());
    EXPECT_TRUE(model->observesDailyHistory());
    ASSERT_TRUE(codexSettle([&] { return requestsTo(kExtraCodexUsagePath) == 4; }));
    // The web service outlives no answer it still waits for.
    ASSERT_TRUE(codexSettle([&] { return !model->isFetching(); }));
    model->stop();
}

INSTANTIATE_TABLE(Cases, SecondaryCodexCadenceTest, kCodexCadenceCases,
                  [](const auto& testCase) { return std::string(testCase.param.name); });

TEST_F(SecondaryCodexAccountVMTest, TheTimerKeepsItsBeatWhileARefreshRunsLong)
{
    // Every web reading is refused; the app server renews each new token, slowly when told.
    m_host.answer(kExtraCodexUsagePath, replies::unauthorized());
    m_appServerAnswer.snapshot = codex::CodexRPCService::Snapshot{
        testing::codexLimits(CodexRateLimitWindow{25, 300, std::nullopt},
                             CodexRateLimitWindow{5, 10080, std::nullopt}),
        std::nullopt};
    m_appServerAnswer.error.reset();
    const std::unique_ptr<SecondaryCodexAccountVM> model = signedIn(2);
    model->start();
    ASSERT_TRUE(codexSettle([&] { return m_appServerRuns == 1 && !model->isFetching(); }));

    // The first tick, 150 s on, meets a new token whose renewal takes 130 s.
    m_clock.advance(149);
    writeAuth(m_account, extraCodexToken(QStringLiteral("acct-work"), QStringLiteral("2")));
    m_appServerDelay = 130;
    m_clock.advance(1);
    ASSERT_TRUE(codexSettle([&] { return m_appServerRuns == 2; }));
    EXPECT_EQ(requestsTo(kExtraCodexUsagePath), 2);
    // The tick at 270 s finds that refresh still running and is dropped.
    m_clock.advance(120);
    QCoreApplication::processEvents();
    EXPECT_EQ(requestsTo(kExtraCodexUsagePath), 2);
    m_clock.advance(10);
    ASSERT_TRUE(codexSettle([&] { return !model->isFetching(); }));
    // The next tick keeps the timer's beat: 390 s, not 120 s after the slow refresh ended.
    expectNthRequestAfter(*model, 110, 3);
    model->stop();
}

TEST_F(SecondaryCodexAccountVMTest, ARefreshWhileOneRunsIsDropped)
{
    m_host.answer(kExtraCodexUsagePath, replies::json(usageReply(42, 10)));
    const std::unique_ptr<SecondaryCodexAccountVM> model = signedIn();
    QCoro::Task<> first = model->refresh();
    EXPECT_TRUE(model->isFetching());
    QCoro::waitFor(model->refresh());
    QCoro::waitFor(first);
    EXPECT_EQ(requestsTo(kExtraCodexUsagePath), 1);
    EXPECT_FALSE(model->isFetching());
}

// ---- Web back-off ------------------------------------------------------------------------------

TEST_F(SecondaryCodexAccountVMTest, GenericFailuresBackOffDoublingToFifteenMinutes)
{
    m_host.answer(kExtraCodexUsagePath, replies::serverError());
    const std::unique_ptr<SecondaryCodexAccountVM> model = signedIn();
    const double expected[] = {120, 240, 480, 900, 900};
    for (const double seconds : expected) {
        ASSERT_TRUE(refreshOnce(*model));
        EXPECT_EQ(backoffSeconds(*model), seconds);
        m_clock.advance(seconds);
    }
    EXPECT_EQ(model->consecutiveWebFailures(), 5);

    m_host.answer(kExtraCodexUsagePath, replies::json(usageReply(42, 10)));
    ASSERT_TRUE(refreshOnce(*model));
    EXPECT_FALSE(model->webBackoffUntil());
    EXPECT_EQ(model->consecutiveWebFailures(), 0);
    m_host.answer(kExtraCodexUsagePath, replies::serverError());
    ASSERT_TRUE(refreshOnce(*model));
    EXPECT_EQ(backoffSeconds(*model), 120);
}

struct CodexRetryAfterCase {
    const char* name;
    const char* retryAfter;
    double backoff;
};

const CodexRetryAfterCase kCodexRetryAfterCases[] = {
    {"ShortWaitIsRaisedToAMinute", "10", 60},
    {"LongWaitIsCutToHalfAnHour", "3600", 1800},
    {"WaitInBetweenIsKept", "300", 300},
};

class SecondaryCodexRetryAfterTest : public SecondaryCodexAccountVMTest,
                                     public ::quillmere::testing::TableRow<CodexRetryAfterCase> {};

TABLE_TEST_P(SecondaryCodexRetryAfterTest, RateLimitsKeepTheFailureCount)
{
    m_host.answer(kExtraCodexUsagePath, replies::serverError());
    const std::unique_ptr<SecondaryCodexAccountVM> model = signedIn();
    ASSERT_TRUE(refreshOnce(*model));
    m_clock.advance(120);
    quillmere::testing::CannedReply tooMany = replies::json("{}", 429);
    tooMany.headers = {{"Retry-After", GetParam().retryAfter}};
    m_host.answer(kExtraCodexUsagePath, tooMany);
    ASSERT_TRUE(refreshOnce(*model));
    EXPECT_EQ(backoffSeconds(*model), GetParam().backoff);
    EXPECT_EQ(model->consecutiveWebFailures(), 1);
}

INSTANTIATE_TABLE(Cases, SecondaryCodexRetryAfterTest, kCodexRetryAfterCases,
                  [](const auto& testCase) { return std::string(testCase.param.name); });

TEST_F(SecondaryCodexAccountVMTest, WhileBackingOffTheLogsAnswerAndTheWebWaits)
{
    m_host.answer(kExtraCodexUsagePath, replies::serverError());
    const std::unique_ptr<SecondaryCodexAccountVM> model = signedIn();
    ASSERT_TRUE(refreshOnce(*model));
    m_clock.advance(119);
    ASSERT_TRUE(refreshOnce(*model));
    EXPECT_EQ(requestsTo(kExtraCodexUsagePath), 1);
    // No logs in the folder: the log answer marks the account not connected.
    EXPECT_FALSE(model->isConnected());
    EXPECT_EQ(model->lastUpdated(), m_clock.now());
    m_clock.advance(1);
    ASSERT_TRUE(refreshOnce(*model));
    EXPECT_EQ(requestsTo(kExtraCodexUsagePath), 2);
}

// ---- A refused sign-in -------------------------------------------------------------------------

TEST_F(SecondaryCodexAccountVMTest, ARefusedSignInRunsTheAppServerOncePerToken)
{
    m_host.answer(kExtraCodexUsagePath, replies::unauthorized());
    m_appServerAnswer.snapshot = codex::CodexRPCService::Snapshot{
        testing::codexLimits(CodexRateLimitWindow{25, 300, std::nullopt},
                             CodexRateLimitWindow{5, 10080, std::nullopt}),
        QStringLiteral("pro")};
    m_appServerAnswer.error.reset();
    const std::unique_ptr<SecondaryCodexAccountVM> model = signedIn();
    ASSERT_TRUE(refreshOnce(*model));
    EXPECT_EQ(m_appServerRuns, 1);
    EXPECT_TRUE(model->isConnected());
    EXPECT_TRUE(model->usesLiveData());
    EXPECT_EQ(model->rateLimits().primary.rawUsedPercent, 25);
    EXPECT_EQ(model->accountPlanType(), QStringLiteral("pro"));
    EXPECT_FALSE(model->webBackoffUntil()); // the web is tried again next time
    EXPECT_FALSE(model->cachedCredentials());

    // The same token refused again within six hours: nothing runs, and the last reading stays.
    m_clock.advance(120);
    ASSERT_TRUE(refreshOnce(*model));
    EXPECT_EQ(m_appServerRuns, 1);
    EXPECT_TRUE(model->isConnected());
    EXPECT_EQ(model->rateLimits().primary.rawUsedPercent, 25);
    EXPECT_FALSE(model->errorMessage()); // an extra account shows no error sentence
}

TEST_F(SecondaryCodexAccountVMTest, AnEndedSignInKeepsTheLastLiveReadingShown)
{
    m_host.answer(kExtraCodexUsagePath, replies::json(usageReply(42, 10)));
    const std::unique_ptr<SecondaryCodexAccountVM> model = signedIn();
    ASSERT_TRUE(refreshOnce(*model));
    ASSERT_TRUE(model->isConnected());
    // The web refuses the tokens and the app server answers that the sign-in is gone.
    m_host.answer(kExtraCodexUsagePath, replies::unauthorized());
    m_appServerAnswer = {std::nullopt,
                         CodexServiceError::rpcError(-1, QStringLiteral("HTTP 401 Unauthorized"))};
    m_clock.advance(120);
    ASSERT_TRUE(refreshOnce(*model));
    EXPECT_EQ(m_appServerRuns, 1);
    EXPECT_TRUE(model->isConnected());
    EXPECT_EQ(model->rateLimits().primary.rawUsedPercent, 42);
    EXPECT_EQ(model->menuBarPercentText(), QStringLiteral("42%"));
}

struct CodexRenewalFailureCase {
    const char* name;
    CodexServiceError error;
    double retryAfter; // when the same token may run the app server again
    bool signInEnded;
};

const CodexRenewalFailureCase kCodexRenewalFailureCases[] = {
    {"TimeOutRetriesAfterFifteenMinutes", CodexServiceError::of(CodexServiceError::Kind::Timeout),
     900, false},
    {"OtherErrorReplyRetriesAfterFifteenMinutes",
     CodexServiceError::rpcError(-1, QStringLiteral("internal")), 900, false},
    {"AuthenticationReplyWaitsSixHours",
     CodexServiceError::rpcError(-1, QStringLiteral("HTTP 401 Unauthorized")), 21600, true},
    {"MissingToolWaitsSixHours", CodexServiceError::of(CodexServiceError::Kind::BinaryNotFound),
     21600, true},
    {"BusyMayTryAtOnce", CodexServiceError::of(CodexServiceError::Kind::Busy), 120, false},
};

class SecondaryCodexRenewalFailureTest
    : public SecondaryCodexAccountVMTest,
      public ::quillmere::testing::TableRow<CodexRenewalFailureCase> {};

TABLE_TEST_P(SecondaryCodexRenewalFailureTest, SpacesTheNextTryByTheKindOfFailure)
{
    const CodexRenewalFailureCase& c = GetParam();
    m_host.answer(kExtraCodexUsagePath, replies::unauthorized());
    m_appServerAnswer = {std::nullopt, c.error};
    const std::unique_ptr<SecondaryCodexAccountVM> model = signedIn();
    ASSERT_TRUE(refreshOnce(*model));
    EXPECT_EQ(m_appServerRuns, 1);
    if (c.signInEnded) {
        EXPECT_FALSE(model->isConnected());
    }
    EXPECT_FALSE(model->errorMessage()); // an extra account shows no error sentence
    // The web waits 120 s after a refusal; try just before the renewal may run again.
    m_clock.advance(c.retryAfter - 1 < 120 ? 120 : c.retryAfter - 1);
    ASSERT_TRUE(refreshOnce(*model));
    const int expectedBefore = c.retryAfter <= 120 ? 2 : 1;
    EXPECT_EQ(m_appServerRuns, expectedBefore);
    if (c.retryAfter > 120) {
        // That refusal put the web back 120 s; past it the renewal may run.
        m_clock.advance(120);
        ASSERT_TRUE(refreshOnce(*model));
        EXPECT_EQ(m_appServerRuns, 2);
    }
}

INSTANTIATE_TABLE(Cases, SecondaryCodexRenewalFailureTest, kCodexRenewalFailureCases,
                  [](const auto& testCase) { return std::string(testCase.param.name); });

TEST_F(SecondaryCodexAccountVMTest, ARefusalOfAnOldTokenRunsNothingAndTheNextRefreshTakesTheNew)
{
    const QString fresh = extraCodexToken(QStringLiteral("acct-work"), QStringLiteral("2"));
    const std::unique_ptr<SecondaryCodexAccountVM> model = signedIn();
    // The Codex program renews the file after we read it and before the refusal arrives.
    m_host.answer(kExtraCodexUsagePath, replies::unauthorized(), "Bearer " + m_token.toStdString());
    m_host.answer(kExtraCodexUsagePath, replies::json(usageReply(7, 3)),
                  "Bearer " + fresh.toStdString());
    QCoro::Task<> pending = model->refresh();
    writeAuth(m_account, fresh);
    QCoro::waitFor(pending);
    EXPECT_EQ(m_appServerRuns, 0);
    EXPECT_FALSE(model->isConnected());
    m_clock.advance(120);
    ASSERT_TRUE(refreshOnce(*model));
    EXPECT_TRUE(model->isConnected());
    EXPECT_EQ(model->rateLimits().primary.rawUsedPercent, 7);
}

TEST_F(SecondaryCodexAccountVMTest, TheFoldersOwnCodexProgramRenewsARefusedSignIn)
{
    // A `codex` first on PATH that answers the three app-server questions and notes its home.
    const QString bin = m_home.file(QStringLiteral("bin"));
    const QString codexPath = m_home.write(
        QStringLiteral("bin/codex"),
        "#!/bin/sh\nprintf '%s' \"$CODEX_HOME\" > \"$0.home\"\n"
        "read -r line; printf '%s\\n' '{\"id\":1,\"result\":{}}'\n"
        "read -r line; printf '%s\\n' '{\"id\":2,\"result\":{\"rateLimits\":{\"limitId\":"
        "\"codex\",\"primary\":{\"usedPercent\":25,\"windowDurationMins\":300},"
        "\"secondary\":{\"usedPercent\":5,\"windowDurationMins\":10080}}}}'\n"
        "read -r line; printf '%s\\n' '{\"id\":3,\"result\":{\"account\":{\"planType\":"
        "\"pro\"}}}'\n"
        "cat > /dev/null\n");
    QFile::setPermissions(codexPath, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    const quillmere::testing::ScopedVariable path(
        "PATH", QFile::encodeName(bin + QStringLiteral(":/usr/bin:/bin")));
    m_host.answer(kExtraCodexUsagePath, replies::unauthorized());
    const std::unique_ptr<SecondaryCodexAccountVM> model = signedIn(2, true);
    ASSERT_TRUE(refreshOnce(*model));
    EXPECT_TRUE(model->isConnected());
    EXPECT_EQ(model->rateLimits().primary, (CodexRateLimitWindow{25, 300, std::nullopt}));
    EXPECT_EQ(model->accountPlanType(), QStringLiteral("pro"));
    QFile home(codexPath + QStringLiteral(".home"));
    ASSERT_TRUE(home.open(QIODevice::ReadOnly));
    EXPECT_EQ(QString::fromUtf8(home.readAll()), m_account.configDir);
}

// ---- Credentials -------------------------------------------------------------------------------

TEST_F(SecondaryCodexAccountVMTest, TheAuthFileIsReadAgainOnlyWhenItChanged)
{
    const std::unique_ptr<SecondaryCodexAccountVM> model = signedIn();
    const QString path = m_account.configDir + QStringLiteral("/auth.json");
    const QDateTime stamp = QFileInfo(path).lastModified();
    ASSERT_EQ(model->currentCredentials()->accessToken, m_token);

    // New contents, same time stamp: not read.
    const QString other = extraCodexToken(QStringLiteral("acct-work"), QStringLiteral("2"));
    writeAuth(m_account, other);
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::ReadWrite));
    ASSERT_TRUE(file.setFileTime(stamp, QFileDevice::FileModificationTime));
    file.close();
    EXPECT_EQ(model->currentCredentials()->accessToken, m_token);

    // Touched later: read.
    ASSERT_TRUE(file.open(QIODevice::ReadWrite));
    ASSERT_TRUE(file.setFileTime(stamp.addSecs(5), QFileDevice::FileModificationTime));
    file.close();
    EXPECT_EQ(model->currentCredentials()->accessToken, other);

    // Deleted: the tokens read last stay in use.
    ASSERT_TRUE(QFile::remove(path));
    EXPECT_EQ(model->currentCredentials()->accessToken, other);
    EXPECT_FALSE(model->errorMessage());
}

TEST_F(SecondaryCodexAccountVMTest, ACutAuthFileKeepsTheLastTokensAndShowsNoErrorSentence)
{
    const std::unique_ptr<SecondaryCodexAccountVM> model = signedIn();
    const QString path = m_account.configDir + QStringLiteral("/auth.json");
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    file.write("{\"tokens\":{\"access_tok");
    // Stamped after the write is out: closing flushes, which would stamp it again with now.
    file.close();
    ASSERT_TRUE(file.open(QIODevice::ReadWrite));
    ASSERT_TRUE(file.setFileTime(QDateTime::currentDateTime().addSecs(60),
                                 QFileDevice::FileModificationTime));
    file.close();
    EXPECT_EQ(model->currentCredentials()->accessToken, m_token);
    EXPECT_FALSE(model->errorMessage());
}

TEST_F(SecondaryCodexAccountVMTest, WithoutAnAuthFileTheLogsAnswer)
{
    m_account = homeAccount();
    const std::unique_ptr<SecondaryCodexAccountVM> model = make(m_account);
    ASSERT_TRUE(refreshOnce(*model));
    EXPECT_EQ(requestsTo(kExtraCodexUsagePath), 0);
    EXPECT_FALSE(model->isConnected());
    EXPECT_EQ(model->lastUpdated(), m_clock.now());
    EXPECT_EQ(model->lastLocalActivityAt(), m_clock.now());
}

// ---- Session-log results -----------------------------------------------------------------------

struct CodexLogResultCase {
    const char* name;
    bool liveFirst;
    bool withLimits;
    bool withNamed;
    bool connected;
    double sessionPercent;
};

const CodexLogResultCase kCodexLogResultCases[] = {
    {"NothingMarksNotConnected", false, false, false, false, 12},
    {"LimitsAreTaken", false, true, false, true, 33},
    {"NamedLimitsAloneKeepTheWindows", false, false, true, true, 12},
    {"AfterALiveReadingOnlyActivityCounts", true, true, false, true, 12},
};

class SecondaryCodexLogResultTest : public SecondaryCodexAccountVMTest,
                                    public ::quillmere::testing::TableRow<CodexLogResultCase> {};

TABLE_TEST_P(SecondaryCodexLogResultTest, AppliesAsTheSourcesAllow)
{
    const CodexLogResultCase& c = GetParam();
    m_account = homeAccount();
    const std::unique_ptr<SecondaryCodexAccountVM> model = make(m_account);
    // The windows already held: 12 % of the session.
    model->setRateLimits(testing::codexLimits(CodexRateLimitWindow{12, 300, std::nullopt},
                                              CodexRateLimitWindow{4, 10080, std::nullopt}));
    if (c.liveFirst) {
        m_host.answer(kExtraCodexUsagePath, replies::json(usageReply(12, 4)));
        writeAuth(m_account, m_token);
        ASSERT_TRUE(refreshOnce(*model));
        ASSERT_TRUE(model->usesLiveData());
    }
    const base::Instant updated = model->lastUpdated().value_or(base::Instant());
    m_clock.advance(30);
    codex::SessionParseResult result;
    if (c.withLimits) {
        result.rateLimits = testing::codexLimits(CodexRateLimitWindow{33, 300, std::nullopt},
                                                 CodexRateLimitWindow{});
    }
    if (c.withNamed) {
        codex::CodexNamedLimit named;
        named.name = QStringLiteral("gpt-5-codex");
        named.primary = CodexRateLimitWindow{50, 300, std::nullopt};
        result.namedLimits = {named};
    }
    model->applySessionParseResult(result);
    EXPECT_EQ(model->isConnected(), c.connected);
    EXPECT_EQ(model->rateLimits().primary.rawUsedPercent, c.sessionPercent);
    EXPECT_EQ(model->lastLocalActivityAt(), m_clock.now());
    EXPECT_EQ(model->lastUpdated(), c.liveFirst ? updated : m_clock.now());
}

INSTANTIATE_TABLE(Cases, SecondaryCodexLogResultTest, kCodexLogResultCases,
                  [](const auto& testCase) { return std::string(testCase.param.name); });

// ---- Demo mode ---------------------------------------------------------------------------------

TEST_F(SecondaryCodexAccountVMTest, DemoModeStartsNoTaskAndRefreshLoadsTheDemoReading)
{
    const std::unique_ptr<SecondaryCodexAccountVM> model = signedIn(3);
    model->setUseMockData(true);
    model->start();
    EXPECT_FALSE(model->hasLogStream());
    EXPECT_FALSE(model->hasTimer());
    m_clock.advance(600);
    QCoreApplication::processEvents();
    EXPECT_EQ(requestsTo(kExtraCodexUsagePath), 0);
    QCoro::waitFor(model->refresh());
    EXPECT_EQ(model->rateLimits().primary, (CodexRateLimitWindow{87, 300, m_clock.now() + 9000.0}));
    EXPECT_EQ(model->rateLimits().secondary,
              (CodexRateLimitWindow{74, 10080, m_clock.now() + 259200.0}));
    EXPECT_TRUE(model->isConnected());
    model->stop();
}

} // namespace
} // namespace quillmere::providers::secondary
