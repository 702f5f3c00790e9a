/*
 * Checks the model's core behaviour from stored settings to menu bar text: start and stop, web
 * fetches with retries and backoff, tokens taken from auth.json, the app server as a second
 * source, and how readings are merged. Each web answer is queued in m_webResults before the call
 * that uses it, and m_webCalls records what was sent. Preferences are written before makeModel(),
 * which reads them, while cached limits are read by start(). Waits run on m_clock, so a test lets
 * the model reach its wait with settle(), advances the clock, and settles again or waits for the
 * task.
 */
#include "providers/codex/CodexUsageViewModel.h"

#include "base/Broadcasts.h"
#include "base/Clock.h"
#include "base/Preferences.h"
#include "core/ToolProvider.h"
#include "core/UsageCacheFiles.h"
#include "platform/LogCapture.h"
#include "providers/ReplyTable.h"
#include "providers/codex/CodexKeychainService.h"
#include "providers/codex/CodexUsageViewModelFixture.h"
#include "providers/codex/CodexWebUsageService.h"
#include "support/Patience.h"
#include "support/TableTest.h"
#include "support/TempHome.h"
#include "system/MemorySecretStore.h"

#include <QCoreApplication>
#include <QCoroTask>
#include <QDeadlineTimer>
#include <QDir>
#include <QEventLoop>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLocale>

#include <gtest/gtest.h>

#include <deque>

namespace quillmere::providers::codex {
namespace {

using core::MenuBarDangerLevel;

// ---- Settings -----------------------------------------------------------------------------

struct CodexVMModeCase {
    const char* name;
    // Without a value the key is never written, which is a different case from a stored text that
    // is not recognised.
    std::optional<QString> stored;
    CodexDisplayMode expected;
};

// The old text "both" is still understood and maps to the session percentage with its time. An
// unknown text falls back to the same mode as no text at all.
const CodexVMModeCase kCodexVMModeCases[] = {
    {"Unset", std::nullopt, CodexDisplayMode::PercentageWithRate},
    {"OldBoth", QStringLiteral("both"), CodexDisplayMode::SessionPercentAndTime},
    {"Weekly", QStringLiteral("weeklyPercent"), CodexDisplayMode::WeeklyPercent},
    {"Unknown", QStringLiteral("hourly"), CodexDisplayMode::PercentageWithRate},
};

class CodexVMDisplayModeTest : public CodexUsageViewModelTest,
                               public ::quillmere::testing::TableRow<CodexVMModeCase> {};

TABLE_TEST_P(CodexVMDisplayModeTest, ReadsTheStoredMode)
{
    // The preference has to be written before makeModel(), because the mode is read while the
    // model is being built.
    if (GetParam().stored) {
        m_preferences.setString(QStringLiteral("QM.codex.displayMode"), *GetParam().stored);
    }
    makeModel();
    EXPECT_EQ(m_model->displayMode(), GetParam().expected);
}

INSTANTIATE_TABLE(Cases, CodexVMDisplayModeTest, kCodexVMModeCases,
                  [](const auto& testCase) { return std::string(testCase.param.name); });

TEST_F(CodexUsageViewModelTest, AFlagOfTheWrongTypeReadsOn)
{
    // Text where a flag is expected counts as not set, so the flag takes its default, which is on
    // for this setting. The precise rate display has nothing stored and defaults to off.
    m_preferences.setString(QStringLiteral("QM.codex.showTokenDetails"), QStringLiteral("yes"));
    makeModel();
    EXPECT_TRUE(m_model->showTokenDetails());
    EXPECT_FALSE(m_model->preciseRateDisplay());
}

TEST_F(CodexUsageViewModelTest, ASettingIsWrittenBack)
{
    makeModel();
    // The setter stores the mode at once, in its text form, without waiting for start() or stop().
    m_model->setDisplayMode(CodexDisplayMode::SpendLimit);
    EXPECT_EQ(m_preferences.string(QStringLiteral("QM.codex.displayMode")),
              QStringLiteral("spendLimit"));
}

TEST_F(CodexUsageViewModelTest, TheMenuBarLookSettingsAreKeptAndFollowTheSync)
{
    // The text "no" is not read as false: a value of the wrong type gives way to the default,
    // which is true. The stored false of the icon setting is a real flag and is kept.
    m_preferences.setString(QStringLiteral("QM.codex.colorMenuBarText"), QStringLiteral("no"));
    m_preferences.setBool(QStringLiteral("QM.codex.showMenuBarIcon"), false);
    makeModel();
    EXPECT_TRUE(m_model->colorMenuBarText());
    EXPECT_FALSE(m_model->showMenuBarIcon());

    m_model->setColorMenuBarText(false);
    EXPECT_EQ(m_preferences.boolValue(QStringLiteral("QM.codex.colorMenuBarText")), false);

    // Changes the preferences behind the model's back, the way a sync would. The model learns of
    // it through the broadcast, which names the changed keys.
    m_preferences.setBool(QStringLiteral("QM.codex.colorMenuBarText"), true);
    m_preferences.remove(QStringLiteral("QM.codex.showMenuBarIcon"));
    Q_EMIT base::Broadcasts::instance().settingsDidChange(
        {QStringLiteral("QM.codex.colorMenuBarText"), QStringLiteral("QM.codex.showMenuBarIcon")});
    EXPECT_TRUE(m_model->colorMenuBarText());
    EXPECT_TRUE(m_model->showMenuBarIcon());
    // A removed key puts the setting back to its default, and the model then writes that default
    // out, so the key exists again afterwards.
    EXPECT_EQ(m_preferences.boolValue(QStringLiteral("QM.codex.showMenuBarIcon")), true);
}

// ---- Lifecycle ----------------------------------------------------------------------------

TEST_F(CodexUsageViewModelTest, ThePreciseRateSwitchRunsTheRateTimerAlsoWhileStopped)
{
    makeModel();
    // start() has not been called: the switch alone sets the timer going, and it ticks once after
    // 60 s.
    m_model->setPreciseRateDisplay(true);
    m_clock.advance(60.0);
    settle();
    EXPECT_EQ(m_model->rateUpdateTrigger(), 1);
    // Ends the timer although the model was never started, so another minute adds no tick.
    m_model->stop();
    m_clock.advance(60.0);
    settle();
    EXPECT_EQ(m_model->rateUpdateTrigger(), 1);
}

TEST_F(CodexUsageViewModelTest, NothingSetUpShowsTheConnectPrompt)
{
    makeModel();
    m_model->start();
    settle();
    // Being started and being set up are separate states. The model counts as started, but with no
    // source to read it loads nothing and plans no refresh.
    EXPECT_TRUE(m_model->isStarted());
    EXPECT_TRUE(m_model->isSetupNeeded());
    EXPECT_FALSE(m_model->isLoading());
    EXPECT_FALSE(m_model->nextRefreshAt().has_value());
    EXPECT_EQ(m_model->menuBarText(), QStringLiteral("—"));
    // The prompt is the popover's; the tool list never counts Codex as waiting for a setup.
    const core::ToolProvider& tool = *m_model;
    EXPECT_FALSE(tool.needsSetup());
}

struct CodexVMSourceCase {
    const char* name;
    const char* entry; // a plain file below the temporary home
};

const CodexVMSourceCase kCodexVMSourceCases[] = {
    {"Sessions", ".codex/sessions"},
    {"ArchivedSessions", ".codex/archived_sessions"},
};

class CodexVMSourceTest : public CodexUsageViewModelTest,
                          public ::quillmere::testing::TableRow<CodexVMSourceCase> {};

// Whatever kind of entry it is, only Codex puts one there.
TABLE_TEST_P(CodexVMSourceTest, AnyEntryAtASessionsFolderIsASessionSource)
{
    // Writes an empty file where Codex would keep a folder. A check that accepted folders alone
    // would leave the connect prompt up.
    m_home.write(QString::fromLatin1(GetParam().entry), "");
    makeModel();
    m_model->start();
    settle();
    EXPECT_FALSE(m_model->isSetupNeeded());
    // A session source is enough to arm the refresh timer; no sign-in is needed for that.
    EXPECT_TRUE(m_model->nextRefreshAt().has_value());
}

INSTANTIATE_TABLE(Cases, CodexVMSourceTest, kCodexVMSourceCases,
                  [](const auto& testCase) { return std::string(testCase.param.name); });

TEST_F(CodexUsageViewModelTest, WithoutAPrimaryAccountStartDoesNothing)
{
    m_hasPrimary = false;
    makeModel();
    m_model->start();
    settle();
    // Differs from a start with nothing set up, where the model does count as started. Here
    // start() leaves at once.
    EXPECT_FALSE(m_model->isStarted());
    EXPECT_FALSE(m_model->isLoading());
}

TEST_F(CodexUsageViewModelTest, SignedInStartFetchesTheWebAndArmsTheTimer)
{
    signIn();
    makeSessionsFolder();
    // The answer is queued first because start() sends the request on its own and settle() carries
    // it through.
    m_webResults.push_back(codexVMWebOk(codexVMLimits(40, 10, 3600, 86400), m_credentials));
    makeModel();
    m_model->start();
    settle();
    EXPECT_FALSE(m_model->isSetupNeeded());
    ASSERT_EQ(m_webCalls.size(), 1U);
    // With a web sign-in the app server is not asked.
    EXPECT_TRUE(m_appServerCalls.isEmpty());
    EXPECT_TRUE(m_model->webServiceConnected());
    EXPECT_EQ(m_model->rateLimits().primary.rawUsedPercent, 40.0);
    EXPECT_EQ(m_model->lastUpdated(), base::Instant{kCodexVMStart});
    // With the busier window at 40 % the next refresh is planned 120 s ahead.
    EXPECT_EQ(m_model->nextRefreshAt(), base::Instant{kCodexVMStart + 120});
    EXPECT_EQ(m_model->menuBarText(), QStringLiteral("40%"));
}

TEST_F(CodexUsageViewModelTest, TheTimerComesSoonerWhenAWindowIsBusy)
{
    signIn();
    m_webResults.push_back(codexVMWebOk(codexVMLimits(75, 10, 3600, 86400), m_credentials));
    makeModel();
    m_model->start();
    settle();
    // The timer fires at 120 s and brings this reading of 76 %. That is busy enough to shorten the
    // next wait from 120 to 90 s, so the refresh after it is due at 210 s.
    m_webResults.push_back(codexVMWebOk(codexVMLimits(76, 10, 3600, 86400), m_credentials));
    m_clock.advance(120);
    settle();
    EXPECT_EQ(m_webCalls.size(), 2U);
    EXPECT_EQ(m_model->nextRefreshAt(), base::Instant{kCodexVMStart + 120 + 90});
}

TEST_F(CodexUsageViewModelTest, AStoppedModelIgnoresWakeAndNetworkReturn)
{
    signIn();
    makeModel();
    m_model->start();
    settle();
    m_model->stop();
    // The start has already made its own request, so the checks compare with this count and not
    // with zero.
    const size_t before = m_webCalls.size();
    Q_EMIT base::Broadcasts::instance().systemDidWake();
    Q_EMIT base::Broadcasts::instance().networkDidBecomeAvailable();
    settle();
    EXPECT_EQ(m_webCalls.size(), before);

    m_model->start();
    settle();
    const size_t started = m_webCalls.size();
    Q_EMIT base::Broadcasts::instance().systemDidWake();
    settle();
    // Exactly one more request: a wake handler that stayed connected from the first start would
    // risk a second one.
    EXPECT_EQ(m_webCalls.size(), started + 1);
}

// ---- Web fetch ----------------------------------------------------------------------------

TEST_F(CodexUsageViewModelTest, PassingFailuresAreRetriedThreeTimes)
{
    signIn();
    makeModel();
    for (int attempt = 0; attempt < 4; ++attempt) {
        m_webResults.push_back(codexVMWebError(CodexWebServiceError::transient("timeout")));
    }
    // The task is kept and not waited for at once, since it sleeps on the test's clock. Waiting
    // here would hang, as nothing could advance that clock. A QCoro task starts running when it is
    // called, so the first request goes out before the wait.
    QCoro::Task<> fetch = m_model->fetchWebRateLimits();
    settle();
    EXPECT_EQ(m_webCalls.size(), 1U);
    m_clock.advance(2);
    settle();
    EXPECT_EQ(m_webCalls.size(), 2U);
    // The second wait is 6 s: at 5.9 s there is still no third request, and the last 0.1 s
    // releases it.
    m_clock.advance(5.9);
    settle();
    EXPECT_EQ(m_webCalls.size(), 2U);
    m_clock.advance(0.1);
    settle();
    EXPECT_EQ(m_webCalls.size(), 3U);
    m_clock.advance(15);
    QCoro::waitFor(std::move(fetch));
    // One request and three retries. A fourth failure ends the attempt and the model counts as
    // disconnected.
    EXPECT_EQ(m_webCalls.size(), 4U);
    EXPECT_FALSE(m_model->webServiceConnected());
}

// Four passing failures in a row, with or without a network: only a reading more than 600 s old
// turns the message into the reconnecting text, with no offline sentence of its own.
struct CodexGiveUpCase {
    const char* name;
    std::optional<double> readingAge; // seconds at the fourth failure; none: never read
    bool offline; // no host reachable at all, the network down long enough to try anyway
    bool reconnecting;
};

// The two rows at 600 s differ only in the outage, and so do the two at 601 s. Each pair expects
// the same result, so the age of the reading decides and the network does not.
const CodexGiveUpCase kCodexGiveUpCases[] = {
    {"OfflineWithoutReadingUnchanged", std::nullopt, true, false},
    {"OfflineReadingExactly600Unchanged", 600.0, true, false},
    {"ReachableReadingExactly600Unchanged", 600.0, false, false},
    {"OfflineReadingOver600Reconnecting", 601.0, true, true},
    {"ReachableReadingOver600Reconnecting", 601.0, false, true},
};

class CodexGiveUpTest : public CodexUsageViewModelTest,
                        public ::quillmere::testing::TableRow<CodexGiveUpCase> {};

TABLE_TEST_P(CodexGiveUpTest, SaysReconnectingOnlyForAnOldReading)
{
    const CodexGiveUpCase& c = GetParam();
    signIn();
    makeModel();
    // The retries wait 2, 6 and 15 s: the fourth failure comes 23 s after the first.
    if (c.readingAge) {
        m_webResults.push_back(codexVMWebOk(codexVMLimits(22, 5, 3600, 86400), m_credentials));
        QCoro::waitFor(m_model->fetchWebRateLimits());
        // Places the first failure so that the fourth one meets the wanted age. For 601 s the
        // clock advances 578, and the waits of 2, 6 and 15 s add the remaining 23.
        m_clock.advance(*c.readingAge - 23.0);
    }
    // The good reading was taken before the clock moved, so the time shown in the message is that
    // of the start.
    const base::Instant readAt{kCodexVMStart};
    WebResult failed = codexVMWebError(
        CodexWebServiceError::transient(QStringLiteral("Network: Connection reset")));
    if (c.offline) {
        // What the web service answers when nothing can be reached.
        m_offlineSince = m_clock.now() - 200.0;
        // Runs the real web service against a host that reports no connection. The failure then
        // has the kind and text the service itself gives it, not ones made up by the test. The
        // outage of 200 s lies beyond the first 180 s, in which the model would send nothing.
        quillmere::testing::ReplyHost nowhere;
        nowhere.answerAll(quillmere::testing::replies::noConnection());
        CodexWebUsageService service(m_clock, {}, CodexWebSettings{nowhere.base(), nowhere.base()});
        failed = QCoro::waitFor(service.fetchUsage(m_credentials));
        ASSERT_TRUE(failed.error);
        // The kind matters for what follows: a transient failure is the one that gets retried.
        ASSERT_EQ(failed.error->kind, WebKind::Transient);
    }
    for (int attempt = 0; attempt < 4; ++attempt) {
        m_webResults.push_back(failed);
    }
    QCoro::Task<> fetch = m_model->fetchWebRateLimits();
    // settle() has to come before each advance, so that the coroutine is already asleep when the
    // clock moves. If the clock moved first, the sleep would begin too late and the final wait
    // would not end.
    for (const double wait : {2.0, 6.0, 15.0}) {
        settle();
        m_clock.advance(wait);
    }
    QCoro::waitFor(std::move(fetch));
    // Four failed requests, plus the good one before them where the row has a reading.
    EXPECT_EQ(m_webCalls.size(), c.readingAge ? 5U : 4U);
    std::optional<QString> expected;
    if (c.reconnecting) {
        // Built with the same locale and local time zone as the machine running the test, so the
        // expected text matches wherever it runs.
        const QString time =
            QLocale().toString(readAt.toDateTime().toLocalTime().time(), QLocale::ShortFormat);
        expected = QStringLiteral("Reconnecting to ChatGPT\u2026 (last updated ") + time +
                   QLatin1Char(')');
    }
    // The rows that do not reconnect expect no message at all, even after four failures.
    EXPECT_EQ(m_model->errorMessage(), expected);
    EXPECT_FALSE(m_model->isUnreachable());
    EXPECT_FALSE(m_model->webServiceConnected());

    // The next answer clears the text.
    m_offlineSince.reset();
    m_webResults.push_back(codexVMWebOk(codexVMLimits(22, 5, 3600, 86400), m_credentials));
    QCoro::waitFor(m_model->fetchWebRateLimits());
    EXPECT_EQ(m_model->errorMessage(), std::nullopt);
}

INSTANTIATE_TABLE(Cases, CodexGiveUpTest, kCodexGiveUpCases,
                  [](const auto& testCase) { return std::string(testCase.param.name); });

TEST_F(CodexUsageViewModelTest, ARetryThatSucceedsAppliesTheReading)
{
    signIn();
    makeModel();
    m_webResults.push_back(codexVMWebError(CodexWebServiceError::transient("timeout")));
    m_webResults.push_back(codexVMWebOk(codexVMLimits(22, 5, 3600, 86400), m_credentials));
    QCoro::Task<> fetch = m_model->fetchWebRateLimits();
    settle();
    // The first wait is 2 s, and the one retry after it succeeds. The earlier failure leaves no
    // mark: the model is connected and shows the reading.
    m_clock.advance(2);
    QCoro::waitFor(std::move(fetch));
    EXPECT_EQ(m_webCalls.size(), 2U);
    EXPECT_TRUE(m_model->webServiceConnected());
    EXPECT_EQ(m_model->rateLimits().primary.rawUsedPercent, 22.0);
}

TEST_F(CodexUsageViewModelTest, ATooManyRequestsAnswerBacksOffAndSharesTheCooldown)
{
    signIn();
    makeModel();
    CodexWebServiceError limited = CodexWebServiceError::of(WebKind::RateLimited);
    limited.retryAfter = 10; // below the floor of 60 s
    m_webResults.push_back(codexVMWebError(limited));
    QCoro::waitFor(m_model->fetchWebRateLimits());
    // The 10 s that were asked for are raised to the floor of 60 s.
    EXPECT_EQ(m_model->rateLimitBackoffUntil(), base::Instant{kCodexVMStart + 60});
    // The end of the backoff is also passed on once, with the same instant, so that others can
    // hold back too.
    ASSERT_EQ(m_cooldowns.size(), 1);
    EXPECT_EQ(m_cooldowns.first(), base::Instant{kCodexVMStart + 60});

    // While backing off no request goes out.
    m_clock.advance(59);
    QCoro::waitFor(m_model->fetchWebRateLimits());
    EXPECT_EQ(m_webCalls.size(), 1U);
    // At exactly 60 s the backoff is over and the next request goes out.
    m_clock.advance(1);
    QCoro::waitFor(m_model->fetchWebRateLimits());
    EXPECT_EQ(m_webCalls.size(), 2U);
}

TEST_F(CodexUsageViewModelTest, ALongRetryAfterIsCappedAtHalfAnHour)
{
    signIn();
    makeModel();
    CodexWebServiceError limited = CodexWebServiceError::of(WebKind::RateLimited);
    limited.retryAfter = 7200;
    m_webResults.push_back(codexVMWebError(limited));
    QCoro::waitFor(m_model->fetchWebRateLimits());
    // Of the 7200 s asked for, 1800 are kept. Together with the floor, a wait lies between 60 s
    // and half an hour.
    EXPECT_EQ(m_model->rateLimitBackoffUntil(), base::Instant{kCodexVMStart + 1800});
}

TEST_F(CodexUsageViewModelTest, ARecentlyLostNetworkSendsNoRequest)
{
    signIn();
    makeModel();
    // One second short of the limit: an outage of 179 s still blocks the request, while one of 180
    // s lets the model try even though the network is reported as gone.
    m_offlineSince = base::Instant{kCodexVMStart - 179};
    QCoro::waitFor(m_model->fetchWebRateLimits());
    EXPECT_TRUE(m_webCalls.empty());
    m_offlineSince = base::Instant{kCodexVMStart - 180};
    QCoro::waitFor(m_model->fetchWebRateLimits());
    EXPECT_EQ(m_webCalls.size(), 1U);
}

TEST_F(CodexUsageViewModelTest, ARefusedSignInWithoutFreshTokensAsksToReconnect)
{
    signIn();
    makeModel();
    // No auth file is written in this test, so there are no newer tokens to try and the user has
    // to sign in again.
    m_webResults.push_back(codexVMWebError(CodexWebServiceError::of(WebKind::NeedsRelogin)));
    QCoro::waitFor(m_model->fetchWebRateLimits());
    EXPECT_TRUE(m_model->requiresReconnect());
    EXPECT_FALSE(m_model->webServiceConnected());
}

TEST_F(CodexUsageViewModelTest, ARefusedSignInRecoversFromTheCodexAuthFile)
{
    signIn();
    makeModel();
    // Same account, different token. Both matter: a token already held would not be news, and one
    // of another account would not be adopted.
    const QString fresh = codexVMToken(QStringLiteral("acct-1"), QStringLiteral("new"));
    writeAuthFile(fresh, QStringLiteral("refresh-2"));
    m_webResults.push_back(codexVMWebError(CodexWebServiceError::of(WebKind::NeedsRelogin)));
    // The second answer returns credentials with the fresh access token, as the service would
    // after accepting it.
    CodexWebCredentials renewed = m_credentials;
    renewed.accessToken = fresh;
    m_webResults.push_back(codexVMWebOk(codexVMLimits(5, 5, 3600, 86400), renewed));
    QCoro::waitFor(m_model->fetchWebRateLimits());
    ASSERT_EQ(m_webCalls.size(), 2U);
    // The repeated request already uses the token from the file, within the same fetch call.
    EXPECT_EQ(m_webCalls[1].accessToken, fresh);
    EXPECT_FALSE(m_model->requiresReconnect());
    // This refresh token was written to the auth file alone, so finding it in the keychain shows
    // that the file's tokens were stored, not just used for one request.
    EXPECT_EQ(m_keychain.cachedCredentials()->refreshToken, QStringLiteral("refresh-2"));
}

// ---- auth.json ----------------------------------------------------------------------------

class CodexVMAuthFileTest : public CodexUsageViewModelTest {};

TEST_F(CodexVMAuthFileTest, NewTokensOfTheSameAccountAreTaken)
{
    signIn();
    makeModel();
    writeAuthFile(codexVMToken(QStringLiteral("acct-1"), QStringLiteral("b")),
                  QStringLiteral("r2"));
    const std::optional<CodexWebCredentials> taken =
        QCoro::waitFor(m_model->ingestAuthFileCredentials());
    ASSERT_TRUE(taken.has_value());
    EXPECT_EQ(taken->refreshToken, QStringLiteral("r2"));
    // What the call returns is also what the keychain now holds, so later requests use the new
    // tokens.
    EXPECT_EQ(m_keychain.cachedCredentials(), taken);
}

TEST_F(CodexVMAuthFileTest, TheTokensWeHoldAreNotTakenAgain)
{
    signIn();
    makeModel();
    // The file holds what the model already has. No value is returned, which tells the caller that
    // there is nothing new to act on.
    writeAuthFile(m_credentials.accessToken, *m_credentials.refreshToken);
    EXPECT_FALSE(QCoro::waitFor(m_model->ingestAuthFileCredentials()).has_value());
}

TEST_F(CodexVMAuthFileTest, AnotherAccountsTokensAreNotAdopted)
{
    signIn();
    makeModel();
    // The account is taken from the token itself. A login for acct-2 in the auth file must not
    // replace the one the user signed in with here.
    writeAuthFile(codexVMToken(QStringLiteral("acct-2")), QStringLiteral("r9"));
    EXPECT_FALSE(QCoro::waitFor(m_model->ingestAuthFileCredentials()).has_value());
    EXPECT_EQ(m_keychain.cachedCredentials(), m_credentials);
}

TEST_F(CodexVMAuthFileTest, AnEmptyAccessTokenIsRefused)
{
    signIn();
    makeModel();
    // Two blanks count as empty. The refresh token beside them does not make the pair usable.
    writeAuthFile(QStringLiteral("  "), QStringLiteral("r2"));
    EXPECT_FALSE(QCoro::waitFor(m_model->ingestAuthFileCredentials()).has_value());
    // Asks the keychain to load the credentials instead of looking at its cached copy, so the
    // stored ones are checked as well.
    EXPECT_EQ(QCoro::waitFor(m_keychain.loadCredentials()), m_credentials);
}

TEST_F(CodexVMAuthFileTest, TheWatcherTakesTheCodexProgramsRotatedTokens)
{
    signIn();
    // The file exists before start() and holds the current tokens, so the later write is a change
    // to a watched file and brings real news.
    writeAuthFile(m_credentials.accessToken, *m_credentials.refreshToken);
    makeModel();
    m_model->start();
    settle();
    // Both counts are taken after the start has settled, so that what follows can be put down to
    // the file change.
    const size_t fetched = m_webCalls.size();
    const int sleepers = m_clock.sleeperCount();
    writeAuthFile(codexVMToken(QStringLiteral("acct-1"), QStringLiteral("c")),
                  QStringLiteral("r3"));
    // The guard only stops a hung test; the file event itself comes through the event loop.
    const QDeadlineTimer guard(quillmere::testing::kPatienceMs);
    // The file event arrives in real time, unlike everything on the test's clock. The sign that
    // the model has noticed it is one more sleeper on that clock, the short delay before it reads
    // the file.
    while (m_clock.sleeperCount() == sleepers && !guard.hasExpired()) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    }
    ASSERT_GT(m_clock.sleeperCount(), sleepers);
    // Ends that delay of 0.3 s. Then the new tokens are read and one fetch follows with them.
    m_clock.advance(0.3);
    settle();
    ASSERT_TRUE(m_keychain.cachedCredentials().has_value());
    EXPECT_EQ(m_keychain.cachedCredentials()->refreshToken, QStringLiteral("r3"));
    EXPECT_EQ(m_webCalls.size(), fetched + 1);
}

TEST_F(CodexVMAuthFileTest, TheArmedWatcherIsNamedOnTheConsole)
{
    const QString armed = QStringLiteral("[CodexVM] auth.json watcher armed on ");
    // Creates the folder but no auth.json, so the watcher has to settle for the folder.
    QDir().mkpath(m_home.file(QStringLiteral(".codex")));
    makeModel();
    {
        // The capture must exist before start(), which writes the line. The block ends it, so the
        // second half reads messages from its own capture.
        const platform::LogCapture log("quillmere.console");
        m_model->start();
        // Without the file its folder is watched.
        EXPECT_TRUE(log.messages().contains(armed + m_home.file(QStringLiteral(".codex"))));
    }
    // The path to watch is chosen at start, so the model is stopped and started again after the
    // file has appeared.
    m_model->stop();
    writeAuthFile(QStringLiteral("A"), QStringLiteral("R"));
    const platform::LogCapture log("quillmere.console");
    m_model->start();
    EXPECT_TRUE(log.messages().contains(armed + m_home.file(QStringLiteral(".codex/auth.json"))));
}

// ---- App server ---------------------------------------------------------------------------

TEST_F(CodexUsageViewModelTest, TheAppServerIsAskedAtMostEveryFifteenMinutes)
{
    // There is a session source but no web sign-in, which is the case in which the app server is
    // asked.
    makeSessionsFolder();
    m_appServerResult = CodexRPCService::Result{
        CodexRPCService::Snapshot{codexVMLimits(12, 3, 3600, 86400), QStringLiteral("plus")},
        std::nullopt};
    makeModel();
    m_model->start();
    settle();
    ASSERT_EQ(m_appServerCalls, QStringList{QStringLiteral("<default>")});
    EXPECT_TRUE(m_model->rpcConnected());
    EXPECT_EQ(m_model->accountPlan(), QStringLiteral("plus"));
    EXPECT_EQ(m_model->rateLimits().primary.rawUsedPercent, 12.0);

    // This comes right after the first answer, so the call returns without asking again.
    QCoro::waitFor(m_model->runAppServerFallback());
    EXPECT_EQ(m_appServerCalls.size(), 1);
    // At exactly 900 s the quarter of an hour is over and the second question goes out.
    m_clock.setNow(base::Instant{kCodexVMStart + 900});
    QCoro::waitFor(m_model->runAppServerFallback());
    EXPECT_EQ(m_appServerCalls.size(), 2);
}

TEST_F(CodexUsageViewModelTest, AFailedAppServerWaitsSixHoursUnlessTheSignInChanged)
{
    makeSessionsFolder();
    // No app server result is set in this test, so the question asked by start() fails.
    makeModel();
    m_model->start();
    settle();
    ASSERT_EQ(m_appServerCalls.size(), 1);
    EXPECT_FALSE(m_model->rpcConnected());
    // 901 s would be enough after a success, but a failure holds the next try back for longer.
    m_clock.setNow(base::Instant{kCodexVMStart + 901});
    QCoro::waitFor(m_model->runAppServerFallback());
    EXPECT_EQ(m_appServerCalls.size(), 1);
    // 21600 s are six hours, counted from the failed try; at that very second it is asked again.
    m_clock.setNow(base::Instant{kCodexVMStart + 21600});
    QCoro::waitFor(m_model->runAppServerFallback());
    EXPECT_EQ(m_appServerCalls.size(), 2);
}

// ---- Limits -------------------------------------------------------------------------------

TEST_F(CodexUsageViewModelTest, ALowerReadingOfTheSameWindowKeepsThePeak)
{
    makeModel();
    m_model->applyLimits(codexVMLimits(50, 20, 3600, 86400), false);
    // A reset that moves by 60 s still belongs to the same window, so the lower 30 is dropped in
    // favour of 50. The week is judged by itself and rises from 20 to 25.
    m_model->applyLimits(codexVMLimits(30, 25, 3660, 86400), false);
    EXPECT_EQ(m_model->rateLimits().primary.rawUsedPercent, 50.0);
    EXPECT_EQ(m_model->rateLimits().secondary.rawUsedPercent, 25.0);
    // A reset more than 120 s from the held one (3660 s) is a new window.
    m_model->applyLimits(codexVMLimits(10, 25, 3660 + 121, 86400), false);
    EXPECT_EQ(m_model->rateLimits().primary.rawUsedPercent, 10.0);
}

TEST_F(CodexUsageViewModelTest, TheCachedLimitsComeBackAtStart)
{
    makeModel();
    m_model->applyLimits(codexVMLimits(33, 44, 3600, 86400), false);
    m_model.reset();
    makeModel();
    // Building the model does not read the cache: the limits stay empty until start().
    EXPECT_EQ(m_model->rateLimits(), CodexRateLimits{});
    m_model->start();
    // There is no settle() in between, so the cache must be read within start() itself and the
    // figures show at once.
    EXPECT_EQ(m_model->rateLimits(), codexVMLimits(33, 44, 3600, 86400));
}

TEST_F(CodexUsageViewModelTest, ACachedBankedResetCountShowsWithoutItsList)
{
    CodexRateLimits cached = codexVMLimits(33, 44, 3600, 86400);
    cached.bankedResetCount = 2;
    // Writes the cache by hand under the name the model reads, so the count comes from an earlier
    // run and not from this model.
    core::cache::writeCacheFile(cached.toJson(), QStringLiteral("codex-limits"));
    makeModel();
    m_model->start();
    // The extra parentheses are needed because the macro would otherwise take the commas inside
    // the braces as separators between its arguments.
    EXPECT_EQ(m_model->bankedResetInventory(), (CodexBankedResetInventory{2, {}}));
}

TEST_F(CodexUsageViewModelTest, AnUndecodableCacheChangesNothing)
{
    // The primary window should be an object and is a number here. The whole cache is then ignored
    // and the limits keep their empty state.
    core::cache::writeCacheFile(QJsonObject{{QStringLiteral("primary"), 3}},
                                QStringLiteral("codex-limits"));
    makeModel();
    m_model->start();
    EXPECT_EQ(m_model->rateLimits(), CodexRateLimits{});
}

TEST_F(CodexUsageViewModelTest, OlderLogLimitsAreIgnored)
{
    makeModel();
    m_model->applyLimits(codexVMLimits(50, 20, 3600, 86400), false);
    SessionParseResult stale;
    // The reset lies 121 s before the held one, so the log entry belongs to an older window. Its
    // 90 % must not replace the 50 % on show.
    stale.rateLimits = codexVMLimits(90, 90, 3600 - 121, 86400);
    m_model->applySessionResult(stale);
    EXPECT_EQ(m_model->rateLimits().primary.rawUsedPercent, 50.0);
    SessionParseResult current;
    // At 120 s before the held reset the entry still counts as the same window, and its higher 60
    // % is taken.
    current.rateLimits = codexVMLimits(60, 21, 3600 - 120, 86400);
    m_model->applySessionResult(current);
    EXPECT_EQ(m_model->rateLimits().primary.rawUsedPercent, 60.0);
}

// ---- Readings -----------------------------------------------------------------------------

struct CodexVMDangerCase {
    const char* name;
    CodexRateLimits limits;
    MenuBarDangerLevel expected;
};

// The four figures are the percentages used of session and week, then the seconds to each reset. A
// full window with its reset ahead gives Alert. Otherwise the pace counts: the time left is the
// unused share times the elapsed time, divided by the used share, for example 20 × 9000 / 80 =
// 2250 s.
const CodexVMDangerCase kCodexVMDangerCases[] = {
    {"NothingKnown", CodexRateLimits{}, MenuBarDangerLevel::Normal},
    // No session reset ahead: normal, even at 100 % and above.
    {"SessionFullWithoutReset", codexVMLimits(100, 10, std::nullopt, 86400),
     MenuBarDangerLevel::Normal},
    {"SessionOverFullWithoutReset", codexVMLimits(130, 10, std::nullopt, 86400),
     MenuBarDangerLevel::Normal},
    // The session's reset has passed: it reads 0 %, the week 40 %.
    {"SessionFullResetPassed", codexVMLimits(100, 40, -60, 86400), MenuBarDangerLevel::Normal},
    {"WeekFull", codexVMLimits(60, 100, 3600, 86400), MenuBarDangerLevel::Alert},
    {"Idle", codexVMLimits(1, 10, 3600, 86400), MenuBarDangerLevel::Idle},
    {"SessionFull", codexVMLimits(100, 10, 3600, 86400), MenuBarDangerLevel::Alert},
    // Half the window gone (9000 s of 18000), 40 % used: under the pace.
    {"UnderPace", codexVMLimits(40, 10, 9000, 86400), MenuBarDangerLevel::Normal},
    // 80 % used in 9000 s: the last 20 % take 2250 s, before the reset in 9000 s.
    {"RunsOutSoon", codexVMLimits(80, 10, 9000, 86400), MenuBarDangerLevel::Caution},
    // 95 % used in 9000 s: the last 5 % take about 474 s.
    {"RunsOutVerySoon", codexVMLimits(95, 10, 9000, 86400), MenuBarDangerLevel::Alert},
};

class CodexVMDangerTest : public CodexUsageViewModelTest,
                          public ::quillmere::testing::TableRow<CodexVMDangerCase> {};

TABLE_TEST_P(CodexVMDangerTest, ReadsTheLevel)
{
    makeModel();
    m_model->applyLimits(GetParam().limits, false);
    EXPECT_EQ(m_model->dangerLevel(), GetParam().expected);
}

INSTANTIATE_TABLE(Cases, CodexVMDangerTest, kCodexVMDangerCases,
                  [](const auto& testCase) { return std::string(testCase.param.name); });

struct CodexVMTextCase {
    const char* name;
    CodexDisplayMode mode;
    // Stands for an account without a session window; the test blanks the primary one.
    bool weeklyOnly;
    QString text;
    // The used share minus the elapsed share of the window: 40 − 50 gives ▼10% for the session, 30
    // − 50 gives ▼20% for the week.
    QString delta;
    QString second;
};

// Session 40 % with 9000 s of 18000 left (50 % elapsed); week 30 % with 3.5 of 7 days left.
const CodexVMTextCase kCodexVMTextCases[] = {
    {"Percentage", CodexDisplayMode::Percentage, false, "40%", "▼10%", ""},
    {"PercentageWithRate", CodexDisplayMode::PercentageWithRate, false, "40%", "▼10%", ""},
    {"SessionAndTime", CodexDisplayMode::SessionPercentAndTime, false, "40%", "", "2h 30m"},
    {"Weekly", CodexDisplayMode::WeeklyPercent, false, "W: 30%", "", ""},
    {"WeeklyWithRate", CodexDisplayMode::WeeklyPercentWithRate, false, "W: 30%", "▼20%", ""},
    {"SessionAndWeekly", CodexDisplayMode::SessionAndWeekly, false, "40%", "", "W: 30%"},
    {"WeeklyOnlyPercentage", CodexDisplayMode::PercentageWithRate, true, "W: 30%", "▼20%", ""},
    {"WeeklyOnlySessionAndWeekly", CodexDisplayMode::SessionAndWeekly, true, "W: 30%", "", ""},
};

class CodexVMTextTest : public CodexUsageViewModelTest,
                        public ::quillmere::testing::TableRow<CodexVMTextCase> {};

TABLE_TEST_P(CodexVMTextTest, ShowsTheMode)
{
    const CodexVMTextCase& c = GetParam();
    makeModel();
    // 302400 s are 3.5 days, half of the week, and 9000 s are half of the session. Both windows
    // are thus 50 % elapsed.
    CodexRateLimits limits = codexVMLimits(40, 30, 9000, 302400);
    if (c.weeklyOnly) {
        // With a blank session window the session modes turn to the week: the main text becomes
        // "W: 30%", and the mode with both leaves the second text empty so the week does not show
        // twice.
        limits.primary = CodexRateLimitWindow{};
    }
    m_model->applyLimits(limits, false);
    m_model->setDisplayMode(c.mode);
    EXPECT_EQ(m_model->menuBarText(c.mode), c.text);
    EXPECT_EQ(m_model->rateIndicatorText(c.mode), c.delta);
    EXPECT_EQ(m_model->secondaryText(c.mode), c.second);
}

INSTANTIATE_TABLE(Cases, CodexVMTextTest, kCodexVMTextCases,
                  [](const auto& testCase) { return std::string(testCase.param.name); });

} // namespace
} // namespace quillmere::providers::codex
