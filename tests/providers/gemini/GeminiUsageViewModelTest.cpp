/*
 * Drives the Gemini view model through refreshes, restarts, cached starts and file changes, and
 * checks what it shows, stores, opens and posts. A refresh joins two sources, the local session
 * files and the quota host, and either can be missing without emptying the other. The clock is set
 * by hand, so the waits are tested at their exact edges: a second quota answer, for one, needs
 * 1800 s to pass first. Where a test waits for a signal, it takes the waiting task before the act
 * that causes the signal, so that the signal cannot be missed.
 */
#include "providers/gemini/GeminiUsageViewModel.h"

#include "base/Broadcasts.h"
#include "base/Clock.h"
#include "base/NextSignal.h"
#include "base/Preferences.h"
#include "core/MenuBarColumnState.h"
#include "core/ProviderUsageViewModel.h"
#include "core/UsageCacheFiles.h"
#include "providers/ReplyTable.h"
#include "providers/gemini/GeminiTestFiles.h"
#include "providers/gemini/GeminiViewModelFixture.h"
#include "support/HeldPort.h"
#include "support/TableTest.h"
#include "support/TempHome.h"

#include <QCoroTask>
#include <QFile>
#include <QJsonArray>
#include <QJsonObject>
#include <QUrl>

#include <gtest/gtest.h>

#include <memory>

namespace quillmere::providers::gemini {
namespace {

namespace replies = quillmere::testing::replies;
using core::MenuBarDangerLevel;

TEST_F(GeminiUsageViewModelTest, RefreshJoinsSessionsAndQuota)
{
    EXPECT_FALSE(model().hasUsableReading());
    refresh();
    const GeminiUsageViewModel& vm = model();
    // 200,000 input tokens at 1.25 per million give the cost of 0.25 on the next line.
    EXPECT_EQ(vm.sessionData().todayTokens.input, 200000);
    EXPECT_NEAR(vm.sessionData().todayCost, 0.25, 1e-12);
    ASSERT_EQ(vm.quotaState().modelQuotas.size(), 1);
    EXPECT_EQ(vm.quotaState().modelQuotas[0].usedPercent, 75.0);
    EXPECT_EQ(vm.lastUpdated(), kGeminiVMNow);
    EXPECT_EQ(vm.errorMessage(), std::nullopt);
    EXPECT_FALSE(vm.isLoading());
    EXPECT_FALSE(vm.needsSetup());
    EXPECT_TRUE(vm.hasData());
    // One refresh leaves two cache files, one for each source, so each can be replaced or kept
    // without the other.
    EXPECT_TRUE(core::cache::readCacheFile(QStringLiteral("gemini-session")).has_value());
    EXPECT_TRUE(core::cache::readCacheFile(QStringLiteral("gemini-quota")).has_value());
    // 75 % used four hours before the end of a day-long window: 83.3 % gone, so 8 under pace.
    EXPECT_EQ(vm.sessionHistory().snapshots.size(), 1);
    EXPECT_FALSE(vm.dailyUsageHistory().entries.isEmpty());
}

TEST_F(GeminiUsageViewModelTest, ASessionAcrossMidnightAndMonthEndCountsForTheDayItBegan)
{
    writeSession(QStringLiteral("session-night.json"), kGeminiAcrossMidnight);
    // Without this removal the 200,000 tokens of the other session would count for today and hide
    // what the night session adds.
    QFile::remove(home.file(QStringLiteral(".gemini/tmp/p/chats/session-today.json")));
    refresh();
    const GeminiSessionData& data = model().sessionData();
    EXPECT_EQ(data.todayTokens.input, 0);
    EXPECT_EQ(data.monthTokens.input, 0); // it began in January
    EXPECT_EQ(data.last7Tokens.input, 3000);
    EXPECT_EQ(data.todaySessions, 0);
    EXPECT_EQ(model().menuBarText(GeminiDisplayMode::tokenCount), QStringLiteral("0"));
    EXPECT_EQ(model().menuBarText(GeminiDisplayMode::cost), QStringLiteral("$0.00"));
    EXPECT_EQ(model().menuBarText(GeminiDisplayMode::sessions), QStringLiteral("0s"));
}

struct GeminiQuotaFailureCase {
    const char* name;
    int status;
    const char* body;
    // Unset when the failure is not to be told as an error. The setup flag is separate: a missing
    // licence asks for setup without a message, a 401 does both, and a 500 gives only the message.
    std::optional<QString> errorMessage;
    bool needsSetup;
};

const GeminiQuotaFailureCase kGeminiQuotaFailures[] = {
    {"ServerError", 500, R"({"error":"x"})",
     QStringLiteral("Couldn't load Gemini usage (HTTP 500)."), false},
    {"Refused", 401, "{}", QStringLiteral("Couldn't load Gemini usage (HTTP 401)."), true},
    {"NotEligible", 403, "No VALID LICENSE here", std::nullopt, true},
    // An HTML page with status 200 is no reading: it is said, and nothing is replaced.
    {"HtmlPage", 200, "<html><body>Sign in</body></html>",
     QStringLiteral("Couldn't load Gemini usage (invalid response)."), false},
};

class GeminiQuotaFailureTest : public GeminiUsageViewModelTest,
                               public ::quillmere::testing::TableRow<GeminiQuotaFailureCase> {};

TABLE_TEST_P(GeminiQuotaFailureTest, SaysWhyWithoutRowsAndKeepsTheSessions)
{
    const GeminiQuotaFailureCase& c = GetParam();
    host.answer(kGeminiQuotaPath, replies::json(c.body, c.status));
    refresh();
    EXPECT_EQ(model().errorMessage(), c.errorMessage);
    EXPECT_EQ(model().needsSetup(), c.needsSetup);
    // No quota was read before the failure, so there are no earlier rows to keep. The session sums
    // come from local files and stand whatever the host answers.
    EXPECT_TRUE(model().quotaState().modelQuotas.isEmpty());
    EXPECT_EQ(model().sessionData().todayTokens.input, 200000);
}

INSTANTIATE_TABLE(Cases, GeminiQuotaFailureTest, kGeminiQuotaFailures,
                  [](const auto& testCase) { return std::string(testCase.param.name); });

struct GeminiOfflineCase {
    const char* name;
    // Whether a row at 40 % is loaded from the cache before the refresh fails.
    bool cachedRows;
    std::optional<QString> errorMessage;
};

const GeminiOfflineCase kGeminiOfflineCases[] = {
    {"NoRowsSaysOffline", false, QStringLiteral("No internet connection. Check your network")},
    // The rows keep the sentence they were shown with: none.
    {"RowsKeepTheirSentence", true, std::nullopt},
};

class GeminiOfflineTest : public GeminiUsageViewModelTest,
                          public ::quillmere::testing::TableRow<GeminiOfflineCase> {};

TABLE_TEST_P(GeminiOfflineTest, NoHostReachedSaysOfflineOnlyWithoutRows)
{
    const GeminiOfflineCase& c = GetParam();
    const quillmere::testing::HeldPort refusing;
    // The refused address is the only host given, so the quota request reaches none. It is set
    // before the model is first used in this test.
    environment.hosts = GeminiHosts{refusing.url()};
    if (c.cachedRows) {
        cacheQuota(40, 3600);
        loadCachedState();
    }
    refresh();
    EXPECT_EQ(model().errorMessage(), c.errorMessage);
    // A failed refresh neither adds a row nor drops the cached one.
    EXPECT_EQ(model().quotaState().modelQuotas.size(), c.cachedRows ? 1 : 0);
}

INSTANTIATE_TABLE(Cases, GeminiOfflineTest, kGeminiOfflineCases,
                  [](const auto& testCase) { return std::string(testCase.param.name); });

TEST_F(GeminiUsageViewModelTest, FailureAfterSuccessKeepsRowsAndCache)
{
    refresh();
    const std::optional<QByteArray> cached =
        core::cache::readCacheFile(QStringLiteral("gemini-quota"));
    host.answer(kGeminiQuotaPath, replies::serverError());
    // The quota is asked for at most every 30 minutes. With less than 1800 s passed, the failing
    // answer would not be fetched and the request count would stay at 1.
    clock.advance(1800);
    writeSession(QStringLiteral("session-today.json"), kGeminiToday); // still in use
    refresh();
    EXPECT_EQ(quotaRequests(), 2);
    ASSERT_EQ(model().quotaState().modelQuotas.size(), 1);
    // The 500 is not shown while rows from the earlier success are on display, and the cache file
    // keeps its bytes. Without rows the same status gives a message, as the failure table shows.
    EXPECT_EQ(model().errorMessage(), std::nullopt);
    EXPECT_EQ(core::cache::readCacheFile(QStringLiteral("gemini-quota")), cached);
}

TEST_F(GeminiUsageViewModelTest, RefusedSignInWaitsForTheUserOrANewSignIn)
{
    // A sign-in type that is not supported is refused before the host is asked: the request count
    // is still 0 after this first refresh.
    home.write(QStringLiteral(".gemini/settings.json"),
               R"({"security":{"auth":{"selectedType":"vertex-ai"}}})");
    refresh();
    EXPECT_EQ(model().errorMessage(), QStringLiteral("Unsupported auth type: vertex-ai"));
    EXPECT_TRUE(model().needsSetup());
    home.write(QStringLiteral(".gemini/settings.json"), "{}");
    // 60 of the 300 s have passed, so the timed run below still holds back although the settings
    // are already mended.
    clock.advance(60);
    QCoro::waitFor(model().runRefresh()); // a timed run waits out the 300 s
    EXPECT_EQ(quotaRequests(), 0);
    refresh(); // the user asks: at once
    EXPECT_EQ(quotaRequests(), 1);
    EXPECT_FALSE(model().needsSetup());
    EXPECT_EQ(model().errorMessage(), std::nullopt);
}

TEST_F(GeminiUsageViewModelTest, RestartKeepsWaitingForANewSignIn)
{
    home.write(QStringLiteral(".gemini/settings.json"),
               R"({"security":{"auth":{"selectedType":"vertex-ai"}}})");
    refresh();
    ASSERT_TRUE(model().needsSetup());
    home.write(QStringLiteral(".gemini/settings.json"), "{}");
    clock.advance(60);
    // Switching the tool off and on is no ask of the user's: the 300 s wait goes on.
    QCoro::Task<> started = runEnded();
    model().start();
    QCoro::waitFor(started);
    model().stop();
    EXPECT_EQ(quotaRequests(), 0);
    // The refusal outlives stop() and start(): the settings file is fine by now, yet the setup
    // request stands until the wait is over or the user refreshes.
    EXPECT_TRUE(model().needsSetup());
    EXPECT_FALSE(model().isLoading());
}

TEST_F(GeminiUsageViewModelTest, RecentlyOfflineSkipsTheQuotaOnly)
{
    // The pause after going offline lasts 180 s. At 179 the quota is skipped while the session
    // files are still read; at exactly 180 the request goes out.
    offlineSince = kGeminiVMNow - 179;
    refresh();
    EXPECT_EQ(quotaRequests(), 0);
    EXPECT_EQ(model().sessionData().todayTokens.input, 200000);
    offlineSince = kGeminiVMNow - 180;
    refresh();
    EXPECT_EQ(quotaRequests(), 1);
}

// Offline at a first start the session files still make a usable reading, but no quota row
// stands behind the percent modes' figure; today's tokens, cost and sessions are read.
TEST_F(GeminiUsageViewModelTest, ThePercentIsReadOnlyOnceAQuotaRowIs)
{
    offlineSince = kGeminiVMNow - 10;
    refresh();
    ASSERT_EQ(quotaRequests(), 0);
    // The session files alone make a reading usable. Whether the menu bar has one depends on the
    // mode, so the same state gives different answers in the two loops below.
    EXPECT_TRUE(model().hasUsableReading());
    for (const GeminiDisplayMode mode :
         {GeminiDisplayMode::percentage, GeminiDisplayMode::percentageWithRate,
          GeminiDisplayMode::percentageWithReset}) {
        model().setDisplayMode(mode);
        EXPECT_FALSE(model().hasMenuBarReading())
            << GeminiUsageViewModel::title(mode).toStdString();
    }
    for (const GeminiDisplayMode mode :
         {GeminiDisplayMode::tokenCount, GeminiDisplayMode::cost, GeminiDisplayMode::sessions}) {
        model().setDisplayMode(mode);
        EXPECT_TRUE(model().hasMenuBarReading()) << GeminiUsageViewModel::title(mode).toStdString();
    }
    model().setDisplayMode(GeminiDisplayMode::percentage);
    // Ends the offline pause, so the next refresh brings the quota row that the percent mode was
    // waiting for.
    offlineSince.reset();
    refresh();
    EXPECT_TRUE(model().hasMenuBarReading());
}

TEST_F(GeminiUsageViewModelTest, RefreshDuringARunEndsWhenTheExtraPassIsApplied)
{
    int runs = 0;
    QObject::connect(&model(), &GeminiUsageViewModel::refreshRunEnded, &model(),
                     [&runs] { ++runs; });
    // The second and third calls arrive while the first run is under way. They join it instead of
    // starting runs of their own, and their tasks finish only after the extra pass.
    QCoro::Task<> first = model().refresh();
    QCoro::Task<> second = model().refresh();
    QCoro::Task<> third = model().refresh();
    EXPECT_FALSE(second.isReady());
    EXPECT_TRUE(model().isLoading());
    QCoro::waitFor(third);
    EXPECT_TRUE(first.isReady());
    EXPECT_TRUE(second.isReady());
    // The signal marks the end of the whole run, not of each pass: three calls give one signal.
    EXPECT_EQ(runs, 1);
    EXPECT_FALSE(model().isLoading());
}

TEST_F(GeminiUsageViewModelTest, PeriodicIntervalIsChosenWhenEachWaitBegins)
{
    // The cached row and the host's answer differ on purpose: 75 % used asks for a wait of 90 s,
    // 50 % for 120 s, so the time of the next refresh tells which reading the wait was based on.
    cacheQuota(75, 3600);
    host.answer(kGeminiQuotaPath, replies::json(geminiBuckets(0.5)));
    QCoro::Task<> started = runEnded();
    model().start();
    EXPECT_EQ(model().nextRefreshAt(), kGeminiVMNow + 90); // the cached row is at 75 %
    QCoro::waitFor(started);
    EXPECT_EQ(model().quotaState().modelQuotas.value(0).usedPercent, 50.0);
    EXPECT_EQ(model().nextRefreshAt(), kGeminiVMNow + 90); // the wait already began
    // One second short of the wait: the sleeper is still there and no timed run has begun.
    clock.setNow(kGeminiVMNow + 89);
    EXPECT_EQ(clock.sleeperCount(), 1);
    QCoro::Task<> timed = runEnded();
    clock.setNow(kGeminiVMNow + 90);
    QCoro::waitFor(timed);
    // The new wait begins here, with 50 % used, and takes 120 s from the moment the timed run came
    // due.
    EXPECT_EQ(model().nextRefreshAt(), kGeminiVMNow + 90 + 120);
    EXPECT_EQ(quotaRequests(), 1); // asked at most every 30 minutes
    model().stop();
    // stop() must also end the pending wait, or a stopped model would wake up for another run.
    EXPECT_EQ(clock.sleeperCount(), 0);
}

TEST_F(GeminiUsageViewModelTest, StartShowsCachesWithoutAUsableReading)
{
    cacheQuota(40, 3600);
    loadCachedState();
    EXPECT_EQ(model().quotaState().modelQuotas.size(), 1);
    // Cached rows can be shown, but they do not count as a reading until a refresh has succeeded
    // in this run, so the column gives nothing either.
    EXPECT_FALSE(model().hasUsableReading());
    EXPECT_EQ(model().columnReadout(QStringLiteral("percentage")), std::nullopt);
}

TEST_F(GeminiUsageViewModelTest, UntrustedQuotaCachesAreDeleted)
{
    core::cache::writeCacheFile(QJsonObject{{QStringLiteral("schemaVersion"), 0},
                                            {QStringLiteral("modelQuotas"), QJsonArray()}},
                                QStringLiteral("gemini-quota"));
    loadCachedState();
    // The cache must be gone from the disk, not just ignored, or each later start would meet it
    // again.
    EXPECT_FALSE(core::cache::readCacheFile(QStringLiteral("gemini-quota")).has_value());
    // A row at 100 % whose only reset is the 2001 placeholder.
    GeminiModelQuota placeholder{QStringLiteral("a"), {}, 100, 0, std::nullopt, std::nullopt};
    GeminiModelQuota other = placeholder;
    other.modelId = QStringLiteral("b");
    core::cache::writeCacheFile(*GeminiQuotaState{1, {placeholder, other}, {}, {}}.toJson(),
                                QStringLiteral("gemini-quota"));
    // A second model on the same environment, because the first has already loaded its caches. It
    // starts without rows and has only the rewritten file to take them from.
    GeminiUsageViewModel fresh(environment);
    fresh.loadCaches();
    EXPECT_TRUE(fresh.quotaState().modelQuotas.isEmpty());
    EXPECT_FALSE(core::cache::readCacheFile(QStringLiteral("gemini-quota")).has_value());
}

struct GeminiReadoutCase {
    const char* name;
    double used;
    double resetIn; // seconds; 0 or less: already passed
    GeminiDisplayMode mode;
    const char* text;
    const char* delta;
    MenuBarDangerLevel danger;
    bool inactive;
};

// Rows with a 10,000 s window: 5,000 s before the reset half the window is gone.
const GeminiReadoutCase kGeminiReadouts[] = {
    {"IdleReadsZero", 1.9, -1, GeminiDisplayMode::percentage, "0%", "", MenuBarDangerLevel::Idle,
     true},
    {"IdleRateMode", 1.9, -1, GeminiDisplayMode::percentageWithRate, "0%", "▼0%",
     MenuBarDangerLevel::Idle, true},
    {"HalfUnderRoundsAway", 49.5, 5000, GeminiDisplayMode::percentageWithRate, "49%", "▼1%",
     MenuBarDangerLevel::Normal, false},
    {"SmallOverReadsZero", 50.4, 5000, GeminiDisplayMode::percentageWithRate, "50%", "▲0%",
     MenuBarDangerLevel::Caution, false},
    {"OverPace", 62.5, 5000, GeminiDisplayMode::percentageWithRate, "62%", "▲13%",
     MenuBarDangerLevel::Caution, false},
    {"WithinPaceWinsOverPercent", 80, 1000, GeminiDisplayMode::percentage, "80%", "",
     MenuBarDangerLevel::Normal, false},
    {"NoFutureResetGoesByPercent", 80, -1, GeminiDisplayMode::percentage, "80%", "",
     MenuBarDangerLevel::Caution, false},
    {"AlertFromNinety", 90, -1, GeminiDisplayMode::percentage, "90%", "", MenuBarDangerLevel::Alert,
     false},
    {"TokenModeNeverInactive", 1.0, -1, GeminiDisplayMode::tokenCount, "0", "",
     MenuBarDangerLevel::Idle, false},
};

class GeminiReadoutTest : public GeminiUsageViewModelTest,
                          public ::quillmere::testing::TableRow<GeminiReadoutCase> {};

TABLE_TEST_P(GeminiReadoutTest, TextsAndLevels)
{
    const GeminiReadoutCase& c = GetParam();
    // The third argument is the window's length. With 1,000 of 10,000 s left, 90 % of the window
    // is gone, so 80 % used is within pace and reads Normal. A reset in the past leaves no pace to
    // compare with, and the same 80 % reads Caution.
    cacheQuota(c.used, c.resetIn, 10000.0);
    loadCachedState();
    model().setDisplayMode(c.mode);
    EXPECT_EQ(model().menuBarText(), QString::fromUtf8(c.text));
    EXPECT_EQ(model().menuBarDelta(), QString::fromUtf8(c.delta));
    EXPECT_EQ(model().dangerLevel(), c.danger);
    // Inactive belongs to the percent modes: the token mode stays active at a danger level of
    // Idle.
    EXPECT_EQ(model().isInactive(), c.inactive);
}

INSTANTIATE_TABLE(Cases, GeminiReadoutTest, kGeminiReadouts,
                  [](const auto& testCase) { return std::string(testCase.param.name); });

TEST_F(GeminiUsageViewModelTest, WithoutRowsNothingIsOfferedAndTheMigrationPageOpens)
{
    EXPECT_EQ(model().usagePercent(), 0.0);
    EXPECT_EQ(model().dangerLevel(), MenuBarDangerLevel::Idle);
    EXPECT_EQ(model().menuBarText(), QStringLiteral("0%"));
    EXPECT_TRUE(model().availableColumns().isEmpty());
    // With no rows there is no pace to exceed, so this holds by default rather than from a
    // reading.
    EXPECT_TRUE(model().isUnderRate());
    model().openDashboard();
    ASSERT_EQ(opened.size(), 1);
    EXPECT_EQ(opened[0].toString(), QString(GeminiUsageViewModel::kMigrationPage));
}

TEST_F(GeminiUsageViewModelTest, AtTheLimitCountsDownToTheReset)
{
    // 7500 s are two hours (7200 s) and five minutes (300 s), the text expected below.
    cacheQuota(100, 7500);
    loadCachedState();
    EXPECT_EQ(model().blockedCountdownText(), QStringLiteral("2h 5m"));
    EXPECT_EQ(model().blockedUntil(), kGeminiVMNow + 7500);
    EXPECT_EQ(model().availableColumns().size(), 6);
    model().setDisplayMode(GeminiDisplayMode::percentageWithReset);
    EXPECT_EQ(model().menuBarSecondaryText(), QStringLiteral("2h 5m"));
    // With a quota row the dashboard leads to another page than in the test without rows.
    model().openDashboard();
    EXPECT_EQ(opened.value(0).toString(), QString(GeminiUsageViewModel::kCodeAssistPage));
}

TEST_F(GeminiUsageViewModelTest, ColumnReadoutFollowsTheColumnsMode)
{
    refresh();
    // The column names its own mode, so this reads the cost although the model's display mode was
    // never changed from its default.
    const std::optional<core::MenuBarSegment> cost = model().columnReadout(QStringLiteral("cost"));
    ASSERT_TRUE(cost.has_value());
    EXPECT_EQ(cost->toolID, core::ToolID::Gemini);
    EXPECT_EQ(cost->text, QStringLiteral("$0.25"));
    // The percent still comes from the quota row, also in a column whose text is a cost. A name
    // that belongs to no mode gives no segment at all.
    EXPECT_EQ(cost->usagePercent, 75.0);
    EXPECT_EQ(model().columnReadout(QStringLiteral("weekly")), std::nullopt);
}

TEST_F(GeminiUsageViewModelTest, SettingsSyncRereadsOnlyTheNamedKeys)
{
    // The model has to exist, with its first settings read, before the preferences change. Built
    // later, it could pick up the new values by itself and the broadcast would prove nothing.
    model();
    preferences.setBool(QStringLiteral("QM.gemini.colorMenuBarText"), false);
    preferences.setString(QStringLiteral("QM.gemini.displayMode"), QStringLiteral("cost"));
    // Both preferences have changed but only the colour is named, so the display mode keeps its
    // old value although the store already says cost.
    Q_EMIT base::Broadcasts::instance().settingsDidChange(
        {QStringLiteral("QM.gemini.colorMenuBarText")});
    EXPECT_FALSE(model().colorMenuBarText());
    EXPECT_EQ(model().displayMode(), GeminiDisplayMode::percentage);
    preferences.setString(QStringLiteral("QM.gemini.displayMode"), QStringLiteral("bogus"));
    Q_EMIT base::Broadcasts::instance().settingsDidChange(
        {QStringLiteral("QM.gemini.displayMode")});
    // A stored text that names no mode is not taken over; the model still shows the percentage.
    EXPECT_EQ(model().displayMode(), GeminiDisplayMode::percentage);
}

TEST_F(GeminiUsageViewModelTest, DisplaySettingsAreStoredOnEveryAssignment)
{
    int changes = 0;
    QObject::connect(&model(), &GeminiUsageViewModel::settingsChanged, &model(),
                     [&changes] { ++changes; });
    model().setShowTokenDetails(true); // unchanged: stored, not announced
    EXPECT_EQ(preferences.boolValue(QStringLiteral("QM.gemini.showTokenDetails")), true);
    EXPECT_EQ(changes, 0);
    model().setDisplayMode(GeminiDisplayMode::sessions);
    EXPECT_EQ(preferences.string(QStringLiteral("QM.gemini.displayMode")),
              QStringLiteral("sessions"));
    model().setNotificationsEnabled(false);
    EXPECT_FALSE(model().notificationsEnabled());
    // One signal each for the new display mode and the notification switch. The first assignment,
    // which changed nothing, sent none.
    EXPECT_EQ(changes, 2);
}

TEST_F(GeminiUsageViewModelTest, ChangesWithinFiveSecondsOfAScanAreDropped)
{
    refresh(); // its scan began at now
    writeSession(QStringLiteral("session-late.json"), kGeminiToday);
    clock.advance(4.9);
    // 4.9 s after the scan began the change is dropped, though the new file is already on disk. It
    // is not kept for later: the second session is found only because the change is reported again
    // at 5 s.
    QCoro::waitFor(model().handleSessionChange());
    EXPECT_EQ(model().sessionData().todaySessions, 1);
    clock.advance(0.1);
    QCoro::waitFor(model().handleSessionChange());
    EXPECT_EQ(model().sessionData().todaySessions, 2);
}

TEST_F(GeminiUsageViewModelTest, WatchedChatsFolderRescansAfterAWrite)
{
    QCoro::Task<> started = runEnded();
    model().start();
    QCoro::waitFor(started);
    EXPECT_TRUE(
        model().watchedFolders().contains(home.file(QStringLiteral(".gemini/tmp/p/chats"))));
    // More than the five seconds within which a change after a scan is dropped; the scan of the
    // started run would otherwise swallow the write below.
    clock.advance(6);
    // The model comes in as a parameter, not as a capture: a coroutine copies its parameters into
    // its own frame, while captures live only as long as the lambda object.
    auto changed = [](GeminiUsageViewModel* vm) -> QCoro::Task<> {
        co_await base::nextSignal(vm, &GeminiUsageViewModel::sessionDataChanged);
    };
    // Listening starts before the write. waitFor then runs the event loop until the folder watch
    // has led to a new scan.
    QCoro::Task<> waiting = changed(&model());
    writeSession(QStringLiteral("session-new.json"), kGeminiToday);
    QCoro::waitFor(waiting);
    EXPECT_EQ(model().sessionData().todaySessions, 2);
    model().stop();
}

// ---- Notices ----------------------------------------------------------------------------------

struct GeminiNoticeCase {
    const char* name;
    // The share still left, as the host reports it: 0.28 means 72 % used.
    double remaining;
    const char* levels; // "QM.notificationLevels"; empty: unset
    bool everyTen;      // "QM.notifyEvery10Percent"
    // The level named in the notice, not the actual usage; unset when no notice is due.
    std::optional<int> notified;
    const char* body;
};

// While the user sets no levels, 70 and 90 apply: 72 % posts 70 and 69 % posts nothing. Levels of
// 50 and 80 replace them, so 95 % stops at 80 unless every ten percent is on, which adds 90. At 65
// % the tens give 60.
const GeminiNoticeCase kGeminiNotices[] = {
    {"SeventyTwo", 0.28, "", false, 70, "Most constrained model is at 70%. Consider slowing down."},
    {"JumpToNinetyFive", 0.05, "", false, 90, "Almost at the limit. 90% used on a model."},
    {"UserLevels", 0.15, "50,80", false, 80, "Model usage has reached 80%."},
    {"UserLevelsWithoutNinetyStopAtTheirTop", 0.05, "50,80", false, 80,
     "Model usage has reached 80%."},
    {"EveryTenReachesNinetyBeyondTheUserLevels", 0.05, "50,80", true, 90,
     "Almost at the limit. 90% used on a model."},
    {"EveryTenBetweenTheLevels", 0.35, "", true, 60, "Model usage has reached 60%."},
    {"BelowEveryLevel", 0.31, "", false, std::nullopt, ""},
};

// Each row gets a model with its own preferences and host, so levels notified for one row cannot
// silence the next.
class GeminiNoticeTest : public GeminiUsageViewModelTest,
                         public ::quillmere::testing::TableRow<GeminiNoticeCase> {};

TABLE_TEST_P(GeminiNoticeTest, PostsTheHighestLevelReached)
{
    const GeminiNoticeCase& c = GetParam();
    if (*c.levels) {
        preferences.setString(QStringLiteral("QM.notificationLevels"), QString::fromUtf8(c.levels));
    }
    // Preferences and answer are both in place before the refresh, since the levels are compared
    // as the quota arrives.
    preferences.setBool(QStringLiteral("QM.notifyEvery10Percent"), c.everyTen);
    host.answer(kGeminiQuotaPath, replies::json(geminiBuckets(c.remaining)));
    refresh();
    if (!c.notified) {
        EXPECT_TRUE(notices.isEmpty());
        return;
    }
    ASSERT_EQ(notices.size(), 1);
    EXPECT_EQ(notices[0].identifier, QStringLiteral("qm.gemini.usage.%1").arg(*c.notified));
    EXPECT_EQ(notices[0].title, QStringLiteral("Gemini Usage at %1%").arg(*c.notified));
    EXPECT_EQ(notices[0].body, QString::fromUtf8(c.body));
}

INSTANTIATE_TABLE(Cases, GeminiNoticeTest, kGeminiNotices,
                  [](const auto& testCase) { return std::string(testCase.param.name); });

TEST_F(GeminiUsageViewModelTest, AJumpMarksTheLowerLevelToo)
{
    // Starts at 10 % used, below both levels, so that the next answer of 95 % passes 70 and 90 in
    // a single step.
    host.answer(kGeminiQuotaPath, replies::json(geminiBuckets(0.9)));
    refresh();
    host.answer(kGeminiQuotaPath, replies::json(geminiBuckets(0.05)));
    clock.advance(1800);
    writeSession(QStringLiteral("session-today.json"), kGeminiToday);
    refresh();
    ASSERT_EQ(notices.size(), 1);
    EXPECT_EQ(notices[0].identifier, QStringLiteral("qm.gemini.usage.90"));
    // Only 90 is posted, but 70 is recorded along with it, so the level that was jumped over is
    // marked as dealt with.
    EXPECT_EQ(preferences.string(QStringLiteral("QM.gemini.notifiedThresholds")),
              QStringLiteral("70,90"));
}

TEST_F(GeminiUsageViewModelTest, SwitchedOffThresholdsLeaveTheirStateAlone)
{
    preferences.setBool(QStringLiteral("gemini.notificationsEnabled"), false);
    host.answer(kGeminiQuotaPath, replies::json(geminiBuckets(0.05)));
    refresh();
    EXPECT_TRUE(notices.isEmpty());
    // 95 % used would reach both levels, yet nothing is recorded as notified: the entry stays
    // unset rather than being written as an empty list.
    EXPECT_EQ(preferences.string(QStringLiteral("QM.gemini.notifiedThresholds")), std::nullopt);
}

TEST_F(GeminiUsageViewModelTest, RoomToSpareComesOncePerWindow)
{
    // 20 % used with four hours of a day-long window left: 83 % gone, heading for 24 %.
    host.answer(kGeminiQuotaPath, replies::json(geminiBuckets(0.8)));
    refresh();
    EXPECT_TRUE(notices.isEmpty()); // the switch is off unless set
    preferences.setBool(QStringLiteral("QM.notifications.underUseEnabled"), true);
    // Lets the quota be asked for again. The usage is the same as before; only the switch, now on,
    // makes the notice appear.
    clock.advance(1800);
    writeSession(QStringLiteral("session-today.json"), kGeminiToday);
    refresh();
    ASSERT_EQ(notices.size(), 1);
    EXPECT_EQ(notices[0].identifier, QStringLiteral("qm.gemini.underuse"));
    EXPECT_FALSE(notices[0].playsSound);
    clock.advance(1800);
    writeSession(QStringLiteral("session-today.json"), kGeminiToday);
    refresh();
    // The third reading still has room to spare in the same window, and the notice is not
    // repeated.
    EXPECT_EQ(notices.size(), 1);
}

} // namespace
} // namespace quillmere::providers::gemini
