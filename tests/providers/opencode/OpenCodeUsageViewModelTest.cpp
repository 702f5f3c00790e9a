/*
 * Checks the OpenCode usage view model on a fixed clock, a temporary home and recorded URL
 * openings. Readings reach the model by two routes: message files in the data folder, which a
 * refresh scans, or a summary written to the cache file and loaded back. The tests of levels, pace
 * and time to limit use the cache route, because it sets spend and reset time exactly without a
 * scan. Plan and display mode come from preferences shared by the fixture, so a second model built
 * on them sees what the first one stored.
 */
#include "providers/opencode/OpenCodeUsageViewModel.h"

#include "base/Clock.h"
#include "base/Preferences.h"
#include "core/UsageCacheFiles.h"
#include "platform/LogCapture.h"
#include "providers/ReplyTable.h"
#include "support/TableTest.h"
#include "support/TempHome.h"

#include <QCoroTask>
#include <QSignalSpy>

#include <gtest/gtest.h>

namespace quillmere::providers::opencode {
namespace {

using quillmere::testing::ScopedVariable;
using Level = core::MenuBarDangerLevel;
using Kind = OpenCodeGoWindow::Kind;

// Noon UTC. The message files and reset times below are placed relative to this instant, so
// changing it also means changing the creation time written in the store test.
const base::Instant kOpenCodeVMNow = base::Instant::fromSecondsSince1970(1774008000);

// Members are built in declaration order, and the model last, in the constructor body, once the
// environment variables are set. Destruction runs the other way, so the model goes before the
// clock and preferences it was given pointers to.
class OpenCodeViewModelTest : public ::testing::Test {
protected:
    OpenCodeViewModelTest()
    {
        OpenCodeUsageViewModel::Environment environment;
        environment.clock = &clock;
        environment.preferences = &preferences;
        // Recording the URL lets a test check what would be opened without starting a browser.
        environment.openUrl = [this](const QUrl& url) { opened.append(url); };
        model = std::make_unique<OpenCodeUsageViewModel>(environment);
    }

    // Restores `summary` as the cached reading.
    void restore(const OpenCodeUsageSummary& summary)
    {
        // The name must match the one the model loads from; the store test reads the same name
        // back after a refresh.
        core::cache::writeCacheFile(summary.toJson(), QStringLiteral("opencode-summary"));
        model->loadCaches();
    }
    // Builds a summary with a single Go window. Without resetIn the window has no reset time,
    // which leaves the model no pace to judge. detectedGo is set so that the Auto plan also treats
    // the window as a Go one.
    static OpenCodeUsageSummary withWindow(Kind kind, double spend, std::optional<double> resetIn)
    {
        OpenCodeUsageSummary summary;
        summary.totalMessages = 3;
        summary.detectedGo = true;
        // A restored summary reports this moment as its last update, not the time of loading,
        // hence the offset of 60 s from the clock.
        summary.lastActivityAt = kOpenCodeVMNow - 60;
        summary.goWindows = {OpenCodeGoWindow{
            kind, spend, resetIn ? std::optional(kOpenCodeVMNow + *resetIn) : std::nullopt}};
        return summary;
    }
    // Puts one message file where the scan looks: under oc, the folder OPENCODE_DATA_DIR names,
    // with one subfolder for each session.
    void writeMessage(const char* session, const char* name, const QByteArray& json)
    {
        home.write(QStringLiteral("oc/storage/message/") + QLatin1StringView(session) +
                       QLatin1Char('/') + QLatin1StringView(name),
                   json);
    }

    // Has to stay above dataDir and preferences, whose initialisers ask it for paths.
    quillmere::testing::TempHome home;
    quillmere::testing::ScopedKeyring keyring;
    // Unset so that a key or cookie in the environment of whoever runs the tests cannot change the
    // result.
    ScopedVariable apiKey{"OPENCODE_API_KEY", std::nullopt};
    ScopedVariable cookie{"OPENCODE_GO_AUTH_COOKIE", std::nullopt};
    ScopedVariable dataDir{"OPENCODE_DATA_DIR", home.file(QStringLiteral("oc")).toUtf8()};
    base::Preferences preferences{home.file(QStringLiteral("preferences.json"))};
    base::ManualClock clock{kOpenCodeVMNow};
    QList<QUrl> opened;
    std::unique_ptr<OpenCodeUsageViewModel> model;
};

TEST_F(OpenCodeViewModelTest, WithoutOpenCodeNothingStarts)
{
    // Nothing has been written under oc, so start has no store to read: it schedules no refresh,
    // and opening the data folder falls back to the documentation page.
    model->start();
    EXPECT_FALSE(model->isStarted());
    EXPECT_FALSE(model->isConfigured());
    EXPECT_FALSE(model->nextRefreshAt());
    model->openDataFolder();
    ASSERT_EQ(opened.size(), 1);
    EXPECT_EQ(opened.front(), QUrl(QStringLiteral("https://opencode.ai/docs/")));
}

TEST_F(OpenCodeViewModelTest, StartReadsTheStoreAndPollsEveryTwoMinutes)
{
    // The creation time is in milliseconds: 1774007000000 is 1000 s before the clock, on the same
    // UTC day.
    writeMessage(
        "ses", "msg_1.json",
        R"({"role":"assistant","providerID":"openai","modelID":"gpt-5",)"
        R"("tokens":{"input":100,"output":20},"cost":0.5,"time":{"created":1774007000000}})");
    model->start();
    ASSERT_TRUE(model->isStarted());
    ASSERT_TRUE(model->nextRefreshAt());
    EXPECT_EQ(*model->nextRefreshAt(), kOpenCodeVMNow + 120);
    // Waits for a refresh of its own, so the checks below don't depend on when the polling timer
    // fires.
    QCoro::waitFor(model->refresh());
    EXPECT_EQ(model->summary().totalMessages, 1);
    EXPECT_EQ(model->lastUpdated(), kOpenCodeVMNow);
    EXPECT_TRUE(model->hasUsableReading());
    // 100 input and 20 output tokens; without a Go window the text is a plain count, not a
    // percentage.
    EXPECT_EQ(model->menuBarText(), QStringLiteral("120"));
    EXPECT_TRUE(core::cache::readCacheFile(QStringLiteral("opencode-summary")).has_value());
    model->stop();
    EXPECT_FALSE(model->isStarted());
}

TEST_F(OpenCodeViewModelTest, SupersededRunPublishesNothing)
{
    writeMessage("ses", "msg_1.json", R"({"role":"assistant","cost":1})");
    const platform::LogCapture log("quillmere.OpenCodeUsage");
    QSignalSpy published(model.get(), &OpenCodeUsageViewModel::summaryChanged);
    // A QCoro task runs as soon as it is called, so both runs have begun before either is waited
    // for. Waiting between the two calls would let the first finish and leave nothing to
    // supersede.
    QCoro::Task<> older = model->performRefresh();
    QCoro::Task<> newer = model->performRefresh();
    QCoro::waitFor(std::move(older));
    QCoro::waitFor(std::move(newer));
    EXPECT_EQ(published.count(), 1);
    EXPECT_EQ(model->summary().totalMessages, 1);
    // The two scans run side by side, so either may finish first.
    QStringList messages = log.messages();
    ASSERT_EQ(messages.size(), 4);
    EXPECT_EQ(messages.mid(0, 2), (QStringList{QStringLiteral("OpenCode refresh started"),
                                               QStringLiteral("OpenCode refresh started")}));
    // The two closing lines come in either order, so they are sorted before comparing: "OpenCode
    // refresh" sorts before "OpenCode scan".
    QStringList ends = messages.mid(2);
    ends.sort();
    EXPECT_EQ(ends,
              (QStringList{
                  QStringLiteral("OpenCode refresh superseded during scan; skipping web overlay"),
                  QStringLiteral("OpenCode scan finished: 1 message(s), Go=false")}));
}

TEST_F(OpenCodeViewModelTest, CachedSummaryOfAnOlderLayoutIsIgnored)
{
    OpenCodeUsageSummary old = withWindow(Kind::Weekly, 3, std::nullopt);
    old.schemaVersion = 1;
    restore(old);
    EXPECT_EQ(model->summary(), OpenCodeUsageSummary{});
    EXPECT_FALSE(model->lastUpdated());
    // The same content with the current schema version does load, which shows that the version
    // alone caused the rejection above.
    restore(withWindow(Kind::Weekly, 3, std::nullopt));
    EXPECT_EQ(model->lastUpdated(), kOpenCodeVMNow - 60);
}

struct OpenCodeReadoutCase {
    const char* name;
    OpenCodePlan plan;
    Kind kind;
    double spend;
    std::optional<double> resetIn;
    Level level;
    double percent;
    const char* menuBar;
    // Expected only when the window is used up and its reset time is known; 7500 s reads as 2h 5m.
    std::optional<const char*> countdown;
    // Set for a blocked weekly window, but not for a blocked five-hour one.
    std::optional<const char*> tag;
};

// The rows imply limits of 12 dollars for five hours, 30 for a week and 60 for a month. Without a
// reset time the percentage decides the level: 22.5 of 30 is 75 % and gives Caution, 27 of 30 is
// 90 % and gives Alert. The text cuts decimals off, so 22.49 reads 74%. The last row goes further:
// 0.2 of 12 is over 1 %, yet a window with 17000 of its 18000 s left reads 0%.
const OpenCodeReadoutCase kOpenCodeReadoutCases[] = {
    {"PayAsYouGoIgnoresWindows", OpenCodePlan::PayAsYouGo, Kind::FiveHour, 11, 3600, Level::Idle, 0,
     "0", std::nullopt, std::nullopt},
    {"NoResetBelowCaution", OpenCodePlan::Go, Kind::Weekly, 22.49, std::nullopt, Level::Normal,
     74.966667, "74%", std::nullopt, std::nullopt},
    {"NoResetCaution", OpenCodePlan::Go, Kind::Weekly, 22.5, std::nullopt, Level::Caution, 75,
     "75%", std::nullopt, std::nullopt},
    {"NoResetAlert", OpenCodePlan::Go, Kind::Weekly, 27, std::nullopt, Level::Alert, 90, "90%",
     std::nullopt, std::nullopt},
    {"FiveHourUsedUp", OpenCodePlan::Go, Kind::FiveHour, 12, 7500, Level::Alert, 100, "100%",
     "2h 5m", std::nullopt},
    {"WeeklyUsedUp", OpenCodePlan::Auto, Kind::Weekly, 30, 7500, Level::Alert, 100, "100%", "2h 5m",
     "W"},
    {"MonthlyUsedUpWithoutReset", OpenCodePlan::Go, Kind::Monthly, 60, std::nullopt, Level::Alert,
     100, "100%", std::nullopt, std::nullopt},
    {"IdleWindowReadsZero", OpenCodePlan::Go, Kind::FiveHour, 0.2, 17000, Level::Normal, 1.666667,
     "0%", std::nullopt, std::nullopt},
};

// The fixture supplies the model and TableRow supplies GetParam(), so each row runs on a fresh
// home and model.
class OpenCodeReadoutTest : public OpenCodeViewModelTest,
                            public ::quillmere::testing::TableRow<OpenCodeReadoutCase> {};

TABLE_TEST_P(OpenCodeReadoutTest, AnswersTheMenuBar)
{
    const OpenCodeReadoutCase& c = GetParam();
    model->setPlan(c.plan);
    restore(withWindow(c.kind, c.spend, c.resetIn));
    EXPECT_EQ(model->dangerLevel(), c.level);
    EXPECT_NEAR(model->usagePercent(), c.percent, 1e-9);
    EXPECT_EQ(model->menuBarText().toStdString(), c.menuBar);
    EXPECT_EQ(model->blockedCountdownText(),
              c.countdown ? std::optional(QString::fromUtf8(*c.countdown)) : std::nullopt);
    EXPECT_EQ(model->blockedWindowLetter(),
              c.tag ? std::optional(QString::fromUtf8(*c.tag)) : std::nullopt);
}

// GoogleTest uses the row names as test names, so they must be unique and free of spaces and
// punctuation.
INSTANTIATE_TABLE(Cases, OpenCodeReadoutTest, kOpenCodeReadoutCases,
                  [](const auto& testCase) { return std::string(testCase.param.name); });

TEST_F(OpenCodeViewModelTest, PaceDecidesTheLevelWhenThereIsOne)
{
    model->setPlan(OpenCodePlan::Go);
    // 40 % used with 60 % of the week gone: under pace.
    restore(withWindow(Kind::Weekly, 12, 0.4 * 604800));
    EXPECT_EQ(model->paceDangerLevel(), Level::Normal);
    EXPECT_TRUE(model->isUnderRate());
    // The difference between 60 % of time gone and 40 % of the limit used.
    EXPECT_EQ(model->menuBarDelta(), QStringLiteral("▼20%"));
    // 0.4 of a week is 2.8 days, and the text keeps whole days only.
    EXPECT_EQ(model->menuBarSecondaryText(), QStringLiteral("resets in 2d"));
    // 70 % used with 60 % gone: ahead of pace, whatever the percentage says.
    restore(withWindow(Kind::Weekly, 21, 0.4 * 604800));
    // 70 % would be Normal by the percentage thresholds, so Caution can only come from pace.
    EXPECT_EQ(model->dangerLevel(), Level::Caution);
    EXPECT_FALSE(model->isUnderRate());
    // Shorter than the 120 s used after a plain start.
    EXPECT_EQ(model->refreshInterval(), 90.0);
}

TEST_F(OpenCodeViewModelTest, TimeToLimitSpreadsTheSpendOverTheWholeWindow)
{
    model->setPlan(OpenCodePlan::Go);
    // 15 of the week's 30 dollars at 15 per 604800 s: the other 15 take 604800 s more, and the
    // reset 3 days ahead comes first.
    restore(withWindow(Kind::Weekly, 15, 3 * 86400.0));
    const auto [seconds, resetFirst] = model->timeToLimit();
    ASSERT_TRUE(seconds);
    EXPECT_DOUBLE_EQ(*seconds, 604800.0);
    EXPECT_TRUE(resetFirst);
    // 25 dollars: 5 left at 25 per 604800 s take 120960 s (1.4 days), before a reset 3 days off.
    restore(withWindow(Kind::Weekly, 25, 3 * 86400.0));
    const auto [soon, resetFirstToo] = model->timeToLimit();
    ASSERT_TRUE(soon);
    EXPECT_DOUBLE_EQ(*soon, 120960.0);
    EXPECT_FALSE(resetFirstToo);
    restore(withWindow(Kind::Weekly, 30, 3 * 86400.0));
    // With the limit already reached the time is zero, and the reset does not come first.
    EXPECT_EQ(model->timeToLimit(), std::pair(std::optional(0.0), false));
    restore(withWindow(Kind::Weekly, 0, 3 * 86400.0));
    // Zero spend gives no rate to project, so there is no time at all and the reset is bound to
    // come first.
    EXPECT_EQ(model->timeToLimit(), std::pair(std::optional<double>(), true));
}

TEST_F(OpenCodeViewModelTest, DisplayModesAndPlanArePreferences)
{
    OpenCodeUsageSummary summary = withWindow(Kind::Weekly, 3, std::nullopt);
    summary.todayCost = 0.004;
    summary.todayMessages = 7;
    summary.todayTokens = 12500;
    restore(summary);
    // 0.004 dollars would round to zero, so amounts below a cent get this text instead.
    EXPECT_EQ(model->menuBarText(OpenCodeDisplayMode::Cost), QStringLiteral("<$0.01"));
    EXPECT_EQ(model->menuBarText(OpenCodeDisplayMode::Messages), QStringLiteral("7"));
    EXPECT_EQ(model->menuBarText(OpenCodeDisplayMode::Tokens), QStringLiteral("12.5k"));
    EXPECT_EQ(model->effectiveDisplayMode(OpenCodeDisplayMode::Auto), OpenCodeDisplayMode::Percent);
    model->setDisplayMode(OpenCodeDisplayMode::Messages);
    model->setPlan(OpenCodePlan::GoPlus);
    EXPECT_EQ(preferences.string(QStringLiteral("QM.opencode.displayMode")),
              QStringLiteral("messages"));
    EXPECT_EQ(preferences.string(QStringLiteral("QM.opencode.plan")), QStringLiteral("goPlus"));
    // Stored names are matched by exact case: GOPLUS is not goPlus, so a new model falls back to
    // Auto.
    preferences.setString(QStringLiteral("QM.opencode.plan"), QStringLiteral("GOPLUS"));
    OpenCodeUsageViewModel::Environment environment;
    environment.clock = &clock;
    environment.preferences = &preferences;
    EXPECT_EQ(OpenCodeUsageViewModel(environment).plan(), OpenCodePlan::Auto);
}

} // namespace
} // namespace quillmere::providers::opencode
