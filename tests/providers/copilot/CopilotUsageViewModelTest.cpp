/*
 * Runs the Copilot view model as a whole against a host with set replies, a temporary home folder,
 * a manual clock and a list that records notices. The fixture's signIn() writes the credentials,
 * answerQuota() sets the reply and refresh() drives a pass to its end; the outcome is then read
 * from the model's getters, the preferences and the cache. Two times run side by side: the manual
 * clock moves only when a test moves it, while replies and child processes take real time through
 * the Qt event loop. Tables cover the menu bar texts, and the last tests cover the notices.
 */
#include "providers/copilot/CopilotUsageViewModel.h"

#include "base/Broadcasts.h"
#include "base/Clock.h"
#include "base/Preferences.h"
#include "core/UsageCacheFiles.h"
#include "providers/ReplyTable.h"
#include "support/Patience.h"
#include "support/TableTest.h"
#include "support/TempHome.h"
#include "support/UnderUseSwitch.h"

#include <QCoreApplication>
#include <QCoroTask>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>

#include <gtest/gtest.h>

#include <memory>
#include <vector>

namespace quillmere::providers::copilot {
namespace {

namespace replies = quillmere::testing::replies;
using core::MenuBarDangerLevel;

const std::string kCopilotVMQuota = "/copilot_internal/user";
const std::string kCopilotVMBilling = "/users/octocat/settings/billing/premium_request/usage";

base::Instant copilotVMAt(const char* iso)
{
    return *base::Instant::fromIso8601(QString::fromLatin1(iso));
}

// The reply gives the limit and what is left, not what was used: 300 and 258 mean 42 used. A
// negative remainder means use over the limit, so 300 and -20 mean 320. The cycle always ends on 1
// July, so the clock alone decides how much of it has elapsed.
std::string copilotQuotaBody(int entitlement, int remaining)
{
    return R"({"copilot_plan":"individual","quota_reset_date_utc":"2027-07-01T00:00:00Z",)"
           R"("quota_snapshots":{"premium_interactions":{"entitlement":)" +
           std::to_string(entitlement) + R"(,"remaining":)" + std::to_string(remaining) + "}}}";
}

// The order of the members matters. preferences takes its path from home, so home comes first;
// m_model is given pointers to clock and preferences and comes last, so it is destroyed before
// anything it uses.
class CopilotUsageViewModelTest : public ::testing::Test {
protected:
    CopilotUsageViewModelTest()
    {
        QDir().mkpath(home.file(QStringLiteral("bin")));
        host.answer(kCopilotVMBilling, replies::json(R"({"usageItems":[]})"));
    }

    CopilotUsageViewModel& model()
    {
        // Built on first use, so a test can store preferences or credentials before the model
        // reads them. After that the values copied into the environment are fixed, but
        // offlineSince and deliveryWorks are read through lambdas at each call and may still
        // change.
        if (!m_model) {
            CopilotUsageViewModel::Environment environment;
            environment.clock = &clock;
            environment.preferences = &preferences;
            environment.offlineSince = [this] { return offlineSince; };
            environment.deliver = [this](const core::ProviderNotice& notice,
                                         std::function<void(bool)> done) {
                // Recorded before the outcome is reported, so notices also holds those whose
                // delivery failed.
                notices.push_back(notice);
                if (done) {
                    done(deliveryWorks);
                }
            };
            environment.openUrl = [this](const QUrl& url) { opened.append(url); };
            environment.service.baseURL = host.base();
            environment.service.home = home.path();
            environment.service.ghCandidates = {home.file(QStringLiteral("bin/gh"))};
            environment.service.whichProgram = QStringLiteral("/bin/false"); // finds no gh
            environment.service.hostsFile = hostsFile();
            environment.service.processClock = &processClock;
            m_model = std::make_unique<CopilotUsageViewModel>(environment);
        }
        return *m_model;
    }

    QString hostsFile() const { return home.file(QStringLiteral(".config/gh/hosts.yml")); }
    // Calling it again replaces the file, which is how a test signs in anew with another token.
    void signIn(const QByteArray& token = "gho_1")
    {
        home.write(QStringLiteral(".config/gh/hosts.yml"),
                   "github.com:\n    oauth_token: " + token + "\n    user: octocat\n");
    }
    void answerQuota(int entitlement, int remaining)
    {
        host.answer(kCopilotVMQuota, replies::json(copilotQuotaBody(entitlement, remaining)));
    }
    void refresh() { QCoro::waitFor(model().refresh()); }
    void settle()
    {
        for (int round = 0; round < 20; ++round) {
            QCoreApplication::processEvents();
        }
    }
    // Lets virtual time pass, then runs the event loop until `done` holds (or gives up).
    void advanceUntil(double seconds, const std::function<bool()>& done)
    {
        // The clock jumps at once, but the reply to a request it sets off arrives in real time,
        // hence the second, real timer. Giving up is silent: the caller has to check the condition
        // again with an EXPECT.
        clock.advance(seconds);
        QElapsedTimer patience;
        patience.start();
        while (!done() && patience.elapsed() < quillmere::testing::kPatienceMs) {
            QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        }
        settle();
    }
    size_t quotaRequests() const
    {
        size_t count = 0;
        for (const auto& request : host.requests()) {
            count += request.path == kCopilotVMQuota ? 1 : 0;
        }
        return count;
    }

    quillmere::testing::TempHome home;
    quillmere::testing::ReplyHost host;
    base::Preferences preferences{home.file(QStringLiteral("preferences.json"))};
    std::optional<base::Instant> offlineSince;
    std::vector<core::ProviderNotice> notices;
    bool deliveryWorks = true;
    QList<QUrl> opened;
    // 15 of June's 30 days have passed: 50 % of the cycle.
    base::ManualClock clock{copilotVMAt("2027-06-16T00:00:00Z")};
    base::ManualClock processClock; // times the runs of gh
    std::unique_ptr<CopilotUsageViewModel> m_model;
};

TEST(CopilotRefreshIntervalTest, GrowsWithFailures)
{
    EXPECT_EQ(CopilotUsageViewModel::refreshInterval(0), 300.0);
    EXPECT_EQ(CopilotUsageViewModel::refreshInterval(1), 600.0);
    EXPECT_EQ(CopilotUsageViewModel::refreshInterval(2), 900.0);
    // Up to two failures the wait is 300 s times the failures plus one, so 2 gives 900. From 3 on
    // it is held at 1800.
    EXPECT_EQ(CopilotUsageViewModel::refreshInterval(3), 1800.0);
    EXPECT_EQ(CopilotUsageViewModel::refreshInterval(7), 1800.0);
}

TEST_F(CopilotUsageViewModelTest, FreshModelWaitsForNothing)
{
    EXPECT_FALSE(model().needsSetup());
    EXPECT_EQ(model().menuBarText(), QStringLiteral("—"));
    EXPECT_EQ(model().displayMode(), CopilotDisplayMode::requestCount);
    EXPECT_TRUE(model().showModelDetails());
    EXPECT_EQ(model().usage().premiumRequestsLimit, 300);
    EXPECT_FALSE(model().isConfigured());
}

TEST_F(CopilotUsageViewModelTest, NoGhNoCredentialsSaysGhIsMissing)
{
    refresh();
    EXPECT_TRUE(model().needsSetup());
    EXPECT_TRUE(model().needsSetupFlag());
    EXPECT_EQ(model().errorMessage(), QStringLiteral("GitHub CLI (gh) is not installed"));
    // Missing credentials are not a failed request: they leave the failure count at 0 and have a
    // wait of their own, which is 300 s after the first ask.
    EXPECT_EQ(model().consecutiveFailures(), 0);
    EXPECT_EQ(model().signInWait().asks, 1);
    EXPECT_EQ(model().signInWait().nextAskAt, clock.now() + 300.0);
    EXPECT_EQ(model().menuBarText(), QStringLiteral("—"));
    EXPECT_EQ(model().dangerLevel(), MenuBarDangerLevel::Normal);
}

TEST_F(CopilotUsageViewModelTest, GhWithoutTokenSaysSignIn)
{
    QFile gh(home.file(QStringLiteral("bin/gh")));
    ASSERT_TRUE(gh.open(QIODevice::WriteOnly));
    gh.write("#!/bin/sh\nexit 1\n");
    gh.close();
    gh.setPermissions(QFileDevice::ReadOwner | QFileDevice::ExeOwner);
    bool done = false;
    // The coroutine refers to done and to this lambda's captures, so both must outlive the task. A
    // plain waitFor() would not do, as the clock has to be moved while the pass is waiting.
    auto run = [&]() -> QCoro::Task<> {
        co_await model().refresh();
        done = true;
    };
    QCoro::Task<> task = run();
    // Three tries with waits of 0.6 s and 1.4 s between them.
    QElapsedTimer patience;
    patience.start();
    while (!done && patience.elapsed() < quillmere::testing::kPatienceMs) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        // Time moves only while something sleeps on the clock, in steps of 0.1 s, so the 2 s of
        // waits take about 20 steps. The runs of gh between them take real time and leave the
        // clock alone.
        if (clock.sleeperCount() > 0) {
            clock.advance(0.1);
        }
    }
    ASSERT_TRUE(done);
    EXPECT_EQ(model().errorMessage(),
              QStringLiteral("No GitHub token found. Install GitHub CLI and run 'gh auth login'."));
}

TEST_F(CopilotUsageViewModelTest, SavingTheHostsFileEndsTheWait)
{
    refresh();
    refresh();
    refresh();
    ASSERT_TRUE(model().needsSetup());
    // Three failed asks: the next is due in 900 s.
    EXPECT_EQ(model().signInWait().nextAskAt, clock.now() + 900.0);
    model().start();
    settle();
    // The first pass of start() was not due yet: nothing asked, nothing sent.
    EXPECT_EQ(model().signInWait().asks, 3);
    signIn();
    answerQuota(300, 258);
    // Only 300 of the 900 s pass, so the wait alone would still hold the next ask back. The
    // reading can come only because the change to the hosts file is noticed.
    advanceUntil(300.0, [this] { return model().hasUsableReading(); });
    EXPECT_FALSE(model().needsSetup());
    EXPECT_TRUE(model().hasUsableReading());
    EXPECT_EQ(model().usage().premiumRequestsUsed, 42);
    EXPECT_EQ(model().menuBarText(), QStringLiteral("42/300"));
    model().stop();
}

TEST_F(CopilotUsageViewModelTest, GoodReadingIsKeptEverywhere)
{
    signIn();
    answerQuota(300, 258);
    host.answer(
        kCopilotVMBilling,
        replies::json(R"({"usageItems":[{"model":"gpt-5","grossQuantity":42,"netAmount":0}]})"));
    refresh();
    EXPECT_TRUE(model().hasUsableReading());
    EXPECT_EQ(model().lastUpdated(), clock.now());
    EXPECT_EQ(model().usage().planType, CopilotPlanType::individual);
    ASSERT_EQ(model().usage().usageItems.size(), 1);
    EXPECT_EQ(model().usage().usageItems[0].model, QStringLiteral("gpt-5"));
    EXPECT_EQ(preferences.string(QStringLiteral("QM.copilot.cachedUsername")),
              QStringLiteral("octocat"));
    EXPECT_TRUE(core::cache::readCacheFile(QStringLiteral("copilot-usage")));
    EXPECT_EQ(core::cache::readLastRefresh(QStringLiteral("copilot")), clock.now());
    ASSERT_EQ(model().sessionHistory().snapshots.size(), 1);
    // 14 % used against 50 % elapsed.
    EXPECT_NEAR(model().sessionHistory().snapshots[0].value, -36.0, 1e-9);
    EXPECT_FALSE(model().dailyUsageHistory().entries.isEmpty());

    // A new view model at start shows the cached reading at once.
    CopilotUsageViewModel::Environment environment;
    environment.clock = &clock;
    environment.preferences = &preferences;
    // Nothing here can supply a reading: the address is not that of the reply host, and there is
    // neither a hosts file nor a gh. The 42 checked below has to come from what the first model
    // stored.
    environment.service.baseURL = QStringLiteral("http://127.0.0.1:9");
    environment.service.home = home.path();
    environment.service.ghCandidates = {home.file(QStringLiteral("bin/gh"))};
    environment.service.whichProgram = QStringLiteral("/bin/false"); // finds no gh
    environment.service.hostsFile = home.file(QStringLiteral("absent.yml"));
    CopilotUsageViewModel restarted(environment);
    restarted.start();
    // Read with no event loop run since start(), so the cached reading has to be loaded within
    // that call.
    EXPECT_EQ(restarted.usage().premiumRequestsUsed, 42);
    EXPECT_EQ(restarted.lastUpdated(), clock.now());
    // Stopped and settled while restarted is still alive, so that pending events do not outlast
    // the model they belong to.
    restarted.stop();
    settle();
}

TEST_F(CopilotUsageViewModelTest, CachedReadingOfAnEarlierMonthIsIgnored)
{
    // May's cycle ended on 1 June, before the clock's 16 June, so its 99 requests say nothing
    // about this month. The time of the last refresh is stored apart and is still taken over.
    CopilotUsageSummary may = CopilotUsageSummary::empty(copilotVMAt("2027-05-20T00:00:00Z"));
    may.premiumRequestsUsed = 99;
    core::cache::writeCacheFile(*may.toJson(), QStringLiteral("copilot-usage"));
    core::cache::writeLastRefresh(QStringLiteral("copilot"), copilotVMAt("2027-05-31T00:00:00Z"));
    model().start();
    EXPECT_EQ(model().usage().premiumRequestsUsed, 0);
    EXPECT_EQ(model().lastUpdated(), copilotVMAt("2027-05-31T00:00:00Z"));
    model().stop();
    settle();
}

TEST_F(CopilotUsageViewModelTest, RefusedTokenIsTriedAgainAndANewSignInReplacesIt)
{
    signIn("gho_1");
    answerQuota(300, 258);
    refresh();
    ASSERT_TRUE(model().hasUsableReading());
    host.answer(kCopilotVMQuota, replies::unauthorized());
    refresh();
    EXPECT_TRUE(model().needsScopeRefresh());
    // A refusal makes the reading unusable but keeps the figures and the token: the 42 stays
    // available and the same token can be sent again.
    EXPECT_FALSE(model().hasUsableReading());
    EXPECT_EQ(model().usage().premiumRequestsUsed, 42);
    EXPECT_EQ(model().authInfo()->token, QStringLiteral("gho_1"));
    EXPECT_EQ(model().errorMessage(), QStringLiteral("GitHub token expired or unauthorized"));
    EXPECT_EQ(model().consecutiveFailures(), 1);
    // The next pass sends the same token again: a refusal may pass.
    const size_t sent = quotaRequests();
    answerQuota(300, 250);
    refresh();
    EXPECT_EQ(quotaRequests(), sent + 1);
    EXPECT_EQ(host.requests().back().header("authorization"), "Bearer gho_1");
    EXPECT_FALSE(model().needsScopeRefresh());
    EXPECT_EQ(model().usage().premiumRequestsUsed, 50);
    // Refused again, and the user signs in anew (`gh auth refresh -s user`): the new token goes.
    host.answer(kCopilotVMQuota, replies::unauthorized());
    refresh();
    ASSERT_TRUE(model().needsScopeRefresh());
    signIn("gho_2");
    answerQuota(300, 200);
    refresh();
    EXPECT_EQ(host.requests().back().header("authorization"), "Bearer gho_2");
    EXPECT_EQ(model().authInfo()->token, QStringLiteral("gho_2"));
    EXPECT_FALSE(model().needsScopeRefresh());
    EXPECT_EQ(model().usage().premiumRequestsUsed, 100);
}

TEST_F(CopilotUsageViewModelTest, FailuresKeepTheReadingAndSayWhy)
{
    signIn();
    answerQuota(300, 258);
    refresh();
    host.answer(kCopilotVMQuota, replies::html());
    refresh();
    EXPECT_EQ(model().errorMessage(), QStringLiteral("Invalid response from GitHub API"));
    EXPECT_EQ(model().usage().premiumRequestsUsed, 42);
    EXPECT_FALSE(model().needsScopeRefresh());
    host.answer(kCopilotVMQuota, replies::rateLimited());
    refresh();
    EXPECT_EQ(model().errorMessage(), QStringLiteral("GitHub API error (HTTP 429)"));
    EXPECT_EQ(model().consecutiveFailures(), 2);
    // Still the one snapshot of the good pass: a failed pass adds none, or the history would
    // repeat old figures.
    EXPECT_EQ(model().sessionHistory().snapshots.size(), 1);
    answerQuota(300, 258);
    refresh();
    EXPECT_EQ(model().consecutiveFailures(), 0);
    EXPECT_EQ(model().errorMessage(), std::nullopt);
}

TEST_F(CopilotUsageViewModelTest, RecentlyOfflineSendsNothing)
{
    signIn();
    answerQuota(300, 258);
    // Offline since 100 s ago holds the request back; since 200 s ago it goes out. A pass held
    // back is not a failure, so it does not lengthen the wait.
    offlineSince = clock.now() - 100.0;
    refresh();
    EXPECT_EQ(quotaRequests(), 0u);
    EXPECT_EQ(model().consecutiveFailures(), 0);
    offlineSince = clock.now() - 200.0;
    refresh();
    EXPECT_EQ(quotaRequests(), 1u);
}

TEST_F(CopilotUsageViewModelTest, RefreshDuringAPassQueuesExactlyOneMore)
{
    signIn();
    answerQuota(300, 258);
    QCoro::Task<> first = model().refresh();
    // The first pass now waits for the API: these return at once and queue one pass.
    QCoro::waitFor(model().refresh());
    EXPECT_FALSE(model().isLoading());
    QCoro::waitFor(model().refresh());
    QCoro::waitFor(first);
    // Three calls give two requests: the calls made during a pass share one queued pass, and
    // waiting for the first covers that one too.
    EXPECT_EQ(quotaRequests(), 2u);
}

TEST_F(CopilotUsageViewModelTest, TimedPassesFollowTheFailures)
{
    signIn();
    host.answer(kCopilotVMQuota, replies::serverError());
    model().start();
    advanceUntil(0, [this] { return model().consecutiveFailures() == 1; });
    EXPECT_EQ(model().consecutiveFailures(), 1);
    // After the pass made by start() the next is 300 s away, not the 600 s of refreshInterval(1).
    // The timed pass that follows does use the failure count: 2 gives 900.
    EXPECT_EQ(model().nextRefreshAt(), clock.now() + 300.0);
    advanceUntil(300.0, [this] { return model().consecutiveFailures() == 2; });
    EXPECT_EQ(model().consecutiveFailures(), 2);
    // Two failures: the next pass comes 900 s later.
    EXPECT_EQ(model().nextRefreshAt(), clock.now() + 900.0);
    advanceUntil(60.0, [] { return true; });
    // 0 + 300 + 60 = 360 s of virtual time have passed since start(), which matches one step for
    // each 60 s.
    EXPECT_EQ(model().rateUpdateTrigger(), 6);
    model().stop();
    settle();
}

TEST_F(CopilotUsageViewModelTest, DisplaySettingsAreStoredAndFollowTheSync)
{
    preferences.setString(QStringLiteral("QM.copilot.displayMode"), QStringLiteral("bogus"));
    EXPECT_EQ(model().displayMode(), CopilotDisplayMode::requestCount);
    // The mode is already requestCount, as an unreadable text falls back to it, but setting it
    // must still write: otherwise bogus would stay in the preferences.
    model().setDisplayMode(CopilotDisplayMode::requestCount);
    EXPECT_EQ(preferences.string(QStringLiteral("QM.copilot.displayMode")),
              QStringLiteral("requestCount"));
    // Writing the preferences directly does not reach the model. It takes them over after the
    // broadcast, and only when the list names its own keys, so the one with QM.other changes
    // nothing.
    preferences.setString(QStringLiteral("QM.copilot.displayMode"), QStringLiteral("remaining"));
    preferences.setBool(QStringLiteral("QM.copilot.showModelDetails"), false);
    base::Broadcasts::instance().post(QStringLiteral("QM.iCloudSettingsDidChange"),
                                      {QStringLiteral("QM.other")});
    settle();
    EXPECT_EQ(model().displayMode(), CopilotDisplayMode::requestCount);
    base::Broadcasts::instance().post(
        QStringLiteral("QM.iCloudSettingsDidChange"),
        {QStringLiteral("QM.copilot.displayMode"), QStringLiteral("QM.copilot.showModelDetails")});
    settle();
    EXPECT_EQ(model().displayMode(), CopilotDisplayMode::remaining);
    EXPECT_FALSE(model().showModelDetails());
}

// ---- Provider face ------------------------------------------------------------------------

struct CopilotFaceCase {
    const char* name;
    const char* now;
    int entitlement;
    int remaining;
    CopilotDisplayMode mode;
    bool showRemaining;
    const char* text;
    const char* delta;
    const char* secondary;
    MenuBarDangerLevel danger;
    bool underRate;
    const char* countdown; // "" for none
};

// On 16 June 15 of 30 days are over, so delta is the used share less 50. One request is 0.33 %,
// and 0.33 - 50 rounds to ▼50%. On 13 June 12 days make 40 %, so half used is 10 ahead and gives
// Caution. Over the limit the count reads 320/300, but the share stops at 100 %, hence ▲50%.
// showRemaining turns only the text round: with 225 left it reads 75%, while delta stays 25 - 50.
const CopilotFaceCase kCopilotFaceCases[] = {
    {"HalfUsedPercent", "2027-06-16T00:00:00Z", 300, 150, CopilotDisplayMode::percentage, false,
     "50%", "▲0%", "", MenuBarDangerLevel::Normal, true, ""},
    {"HalfUsedRemainingPercent", "2027-06-16T00:00:00Z", 300, 150, CopilotDisplayMode::percentage,
     true, "50%", "▲0%", "", MenuBarDangerLevel::Normal, true, ""},
    {"QuarterRemaining", "2027-06-16T00:00:00Z", 300, 225, CopilotDisplayMode::percentage, true,
     "75%", "▼25%", "", MenuBarDangerLevel::Normal, true, ""},
    {"OneRequest", "2027-06-16T00:00:00Z", 300, 299, CopilotDisplayMode::percentage, false, "<1%",
     "▼50%", "", MenuBarDangerLevel::Normal, true, ""},
    {"AheadOfPace", "2027-06-13T00:00:00Z", 300, 150, CopilotDisplayMode::percentageWithRate, false,
     "50%", "▲10%", "", MenuBarDangerLevel::Caution, false, ""},
    {"BehindPace", "2027-06-19T00:00:00Z", 300, 150, CopilotDisplayMode::requestCount, false,
     "150/300", "▼10%", "", MenuBarDangerLevel::Normal, true, ""},
    {"WithReset", "2027-06-18T21:00:00Z", 300, 150, CopilotDisplayMode::percentageWithReset, false,
     "50%", "", "12d 3h", MenuBarDangerLevel::Normal, true, ""},
    {"OverLimitCount", "2027-06-16T00:00:00Z", 300, -20, CopilotDisplayMode::requestCount, false,
     "320/300", "▲50%", "", MenuBarDangerLevel::Alert, false, "15d 0h"},
    {"OverLimitLeft", "2027-06-16T00:00:00Z", 300, -20, CopilotDisplayMode::remaining, false,
     "0 left", "▲50%", "", MenuBarDangerLevel::Alert, false, "15d 0h"},
    {"NoLimit", "2027-06-16T00:00:00Z", 0, -40, CopilotDisplayMode::percentage, false, "0%", "▼50%",
     "", MenuBarDangerLevel::Normal, true, ""},
};

class CopilotFaceTest : public CopilotUsageViewModelTest,
                        public ::quillmere::testing::TableRow<CopilotFaceCase> {};

TABLE_TEST_P(CopilotFaceTest, Answers)
{
    const CopilotFaceCase& c = GetParam();
    clock.setNow(copilotVMAt(c.now));
    signIn();
    answerQuota(c.entitlement, c.remaining);
    preferences.setBool(QStringLiteral("QM.showRemainingPercentage"), c.showRemaining);
    model().setDisplayMode(c.mode);
    refresh();
    ASSERT_TRUE(model().hasUsableReading());
    EXPECT_EQ(model().menuBarText(), QString::fromUtf8(c.text));
    EXPECT_EQ(model().menuBarDelta(), QString::fromUtf8(c.delta));
    EXPECT_EQ(model().menuBarSecondaryText(), QString::fromUtf8(c.secondary));
    EXPECT_EQ(model().dangerLevel(), c.danger);
    EXPECT_EQ(model().isUnderRate(), c.underRate);
    const std::optional<QString> countdown = model().blockedCountdownText();
    // An empty QString equals a null one, so an empty text in the row stands for no countdown. The
    // next check makes the window letter come and go with it.
    EXPECT_EQ(countdown.value_or(QString()), QString::fromUtf8(c.countdown));
    EXPECT_EQ(model().blockedWindowLetter().has_value(), countdown.has_value());
    if (countdown) {
        EXPECT_EQ(model().blockedUntil(), copilotVMAt("2027-07-01T00:00:00Z"));
        EXPECT_EQ(model().usagePercent(), 100.0);
    }
}

INSTANTIATE_TABLE(Cases, CopilotFaceTest, kCopilotFaceCases,
                  [](const auto& testCase) { return std::string(testCase.param.name); });

TEST_F(CopilotUsageViewModelTest, AnUnreadableFirstReplyShowsADashNotAPlaceholderCount)
{
    signIn();
    host.answer(kCopilotVMQuota, replies::html());
    refresh();
    // hasUsableReading() is true here although no reading has come, so it does not tell whether
    // there are figures to show. lastUpdated() does: while it is empty, the placeholder 0/300 must
    // not reach the menu bar.
    ASSERT_TRUE(model().hasUsableReading());
    EXPECT_EQ(model().lastUpdated(), std::nullopt);
    EXPECT_EQ(model().menuBarText(), QStringLiteral("—"));
    EXPECT_EQ(model().menuBarDelta(), QString());
}

TEST_F(CopilotUsageViewModelTest, RefusedCredentialsShowTheLastFiguresWithoutPace)
{
    signIn();
    answerQuota(300, 258);
    refresh();
    host.answer(kCopilotVMQuota, replies::unauthorized());
    refresh();
    EXPECT_EQ(model().menuBarText(), QStringLiteral("42/300"));
    EXPECT_EQ(model().menuBarDelta(), QString());
    // With the token refused the figures may be out of date, so no pace is judged from them, and
    // the danger level is Normal.
    EXPECT_EQ(model().paceDangerLevel(), std::nullopt);
    EXPECT_EQ(model().dangerLevel(), MenuBarDangerLevel::Normal);
}

TEST_F(CopilotUsageViewModelTest, StaleReadingAtTheLimitHasNoCountdown)
{
    signIn();
    host.answer(kCopilotVMQuota,
                replies::json(R"({"quota_reset_date_utc":"2027-06-10T00:00:00Z",)"
                              R"("quota_snapshots":{"premium_interactions":{"entitlement":300,)"
                              R"("remaining":0}}})"));
    refresh();
    EXPECT_EQ(model().blockedUntil(), copilotVMAt("2027-06-10T00:00:00Z"));
    // The reset of 10 June lies before the clock's 16 June. blockedUntil() still gives that date,
    // but a countdown to the past is held back, and the window letter with it.
    EXPECT_EQ(model().blockedCountdownText(), std::nullopt);
    EXPECT_EQ(model().blockedWindowLetter(), std::nullopt);
}

TEST_F(CopilotUsageViewModelTest, ConfiguredByHostsFileOrCopilotFolder)
{
    EXPECT_FALSE(model().isConfigured());
    QDir().mkpath(home.file(QStringLiteral(".copilot")));
    EXPECT_TRUE(model().isConfigured());
    model().openDashboard();
    ASSERT_EQ(opened.size(), 1);
    EXPECT_EQ(opened[0].toString(), QStringLiteral("https://github.com/settings/copilot"));
}

struct CopilotDeltaCase {
    const char* name;
    int remaining; // of 1000 at 50 % elapsed
    const char* expected;
};

// A limit of 1000 makes one request 0.1 %, fine enough to test rounding. With 505 left, 495 used
// is 49.5 %, and -0.5 becomes ▼1%, not 0. The arrow follows the sign before rounding, so 0.4 gives
// ▲ even though the number shown is 0.
const CopilotDeltaCase kCopilotDeltaCases[] = {
    {"SmallPositiveRoundsToZero", 496, "▲0%"}, // 50.4 - 50
    {"HalfAwayFromZero", 505, "▼1%"},          // 49.5 - 50
    {"RoundsUp", 374, "▲13%"},                 // 62.6 - 50
};

class CopilotDeltaTest : public CopilotUsageViewModelTest,
                         public ::quillmere::testing::TableRow<CopilotDeltaCase> {};

TABLE_TEST_P(CopilotDeltaTest, Text)
{
    signIn();
    answerQuota(1000, GetParam().remaining);
    refresh();
    EXPECT_EQ(model().paceDeltaText(), QString::fromUtf8(GetParam().expected));
}

INSTANTIATE_TABLE(Cases, CopilotDeltaTest, kCopilotDeltaCases,
                  [](const auto& testCase) { return std::string(testCase.param.name); });

// ---- Notices ------------------------------------------------------------------------------

TEST_F(CopilotUsageViewModelTest, FirstReadingAtEightyAnnouncesSeventyFive)
{
    signIn();
    answerQuota(300, 60);
    refresh();
    // 240 of 300 used is 80 %, which passes 50 and 75 in one go. Just the highest passed level is
    // announced, but both are stored as done.
    ASSERT_EQ(notices.size(), 1u);
    EXPECT_EQ(notices[0].identifier, QStringLiteral("qm.copilot.usage.75"));
    EXPECT_EQ(notices[0].title, QStringLiteral("Copilot: 75% Premium Requests Used"));
    // The body names the level, 75, not the 80 % actually used; the 60 left is the real figure.
    EXPECT_EQ(notices[0].body, QStringLiteral("75% used. 60 premium requests remaining."));
    EXPECT_TRUE(notices[0].playsSound); // the default sound; room to spare is the silent one
    EXPECT_EQ(preferences.string(QStringLiteral("QM.copilot.notifiedThresholds")),
              QStringLiteral("50,75"));
}

TEST_F(CopilotUsageViewModelTest, NinetyCountsWhatIsLeftNeverBelowZero)
{
    signIn();
    answerQuota(300, 29);
    refresh();
    ASSERT_EQ(notices.size(), 1u);
    EXPECT_EQ(notices[0].body, QStringLiteral("Almost at the limit! Only 29 requests left."));
    // Clears both records of announced levels, the list and the lastFired entries, so that the
    // next pass starts as if 90 had not been announced.
    preferences.remove(QStringLiteral("QM.copilot.notifiedThresholds"));
    for (const int level : {50, 75, 90}) {
        preferences.remove(QStringLiteral("QM.copilot.lastFired.%1").arg(level));
    }
    answerQuota(300, -5);
    refresh();
    ASSERT_EQ(notices.size(), 2u);
    EXPECT_EQ(notices[1].body, QStringLiteral("Almost at the limit! Only 0 requests left."));
}

TEST_F(CopilotUsageViewModelTest, EveryTenPercentGivesTheGeneralBody)
{
    preferences.setBool(QStringLiteral("QM.notifyEvery10Percent"), true);
    signIn();
    answerQuota(300, 117); // 61 %
    refresh();
    ASSERT_EQ(notices.size(), 1u);
    EXPECT_EQ(notices[0].identifier, QStringLiteral("qm.copilot.usage.60"));
    // The highest step of ten not above 61 % is 60. That level has no sentence of its own, unlike
    // 75 and 90, so the body just names it.
    EXPECT_EQ(notices[0].body, QStringLiteral("Usage has reached 60%."));
}

TEST_F(CopilotUsageViewModelTest, NoticesOffWriteNoState)
{
    preferences.setBool(QStringLiteral("copilot.notificationsEnabled"), false);
    signIn();
    answerQuota(300, 60);
    refresh();
    EXPECT_TRUE(notices.empty());
    // Levels passed while notices are off are not stored as announced.
    EXPECT_EQ(preferences.string(QStringLiteral("QM.copilot.notifiedThresholds")), std::nullopt);
}

TEST_F(CopilotUsageViewModelTest, RoomToSpareOncePerMonth)
{
    // 24 of 30 days: 80 % elapsed; 30 % used projects 37.5 %.
    clock.setNow(copilotVMAt("2027-06-25T00:00:00Z"));
    signIn();
    answerQuota(300, 210);
    ASSERT_TRUE(quillmere::testing::underUseWaitsForItsSwitch(
        preferences, [this] { refresh(); }, [this] { return qsizetype(notices.size()); }));
    EXPECT_EQ(notices[0].identifier, QStringLiteral("qm.copilot.underuse"));
    EXPECT_FALSE(notices[0].playsSound);
    EXPECT_EQ(notices[0].title, QStringLiteral("Copilot: you have room to spare"));
    // The 37.5 % projected and the 62.5 % left over are each rounded up, so the text says 38% and
    // 63%, which add up to 101. From 25 June to 1 July there are exactly 6 days.
    EXPECT_EQ(notices[0].body, QStringLiteral("6d 0h left this window and you're pacing to finish "
                                              "around 38%, leaving about 63% unused."));
    clock.advance(3600);
    refresh();
    EXPECT_EQ(notices.size(), 1u);
}

TEST_F(CopilotUsageViewModelTest, FailedDeliveryClaimsNoMonth)
{
    preferences.setBool(QStringLiteral("QM.notifications.underUseEnabled"), true);
    deliveryWorks = false;
    clock.setNow(copilotVMAt("2027-06-25T00:00:00Z"));
    signIn();
    answerQuota(300, 210);
    refresh();
    clock.advance(3600);
    refresh();
    // Both passes hand over the notice: the month counts as told only once done() has reported
    // success, so a failed delivery is tried again on a later pass.
    EXPECT_EQ(notices.size(), 2u);
}

} // namespace
} // namespace quillmere::providers::copilot
