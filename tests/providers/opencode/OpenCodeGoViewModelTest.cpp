/*
 * Drives the OpenCode usage view model in two ways and checks what it shows, caches and announces.
 * Some tests perform a refresh: spend comes from a local message file, reported figures from a
 * loopback host and extra keys from a keyring. The others restore a prepared summary and account
 * list through the cache files, then call the getters or notify methods directly, with no request
 * involved. Spend is held in dollars against limits of 12 for five hours, 30 for the week and 60
 * for the month, so a reported percent appears in the expectations as dollars.
 */
#include "base/Clock.h"
#include "base/NumberTexts.h"
#include "base/Preferences.h"
#include "core/OverviewLimits.h"
#include "core/ProviderUsageViewModel.h"
#include "core/UsageCacheFiles.h"
#include "providers/ReplyTable.h"
#include "providers/keys/ProviderKeyAccounts.h"
#include "providers/opencode/OpenCodeUsageViewModel.h"
#include "support/TableTest.h"
#include "support/TempHome.h"
#include "support/UnderUseSwitch.h"

#include <QCoroTask>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <gtest/gtest.h>

namespace quillmere::providers::opencode {
namespace {

namespace replies = quillmere::testing::replies;
using quillmere::testing::ReplyHost;
using quillmere::testing::ScopedKeyring;
using quillmere::testing::ScopedVariable;
using Kind = OpenCodeGoWindow::Kind;
using State = OpenCodeGoAccountUsage::State;

// Noon UTC, so a message written a minute earlier still falls on the same UTC day.
const base::Instant kGoVMNow = base::Instant::fromSecondsSince1970(1774008000);
constexpr const char* kGoVMUsage = "/zen/go/v1/usage";

// The OpenCode view model against a loopback OpenCode service, with a keyring in memory and a
// recorder of its notices.
class OpenCodeGoViewModelTest : public ::testing::Test {
protected:
    // The model is built in the body, after every member exists, because its environment points at
    // the clock and preferences and its callback writes to the notices list.
    OpenCodeGoViewModelTest()
    {
        OpenCodeUsageViewModel::Environment environment;
        environment.clock = &clock;
        environment.preferences = &preferences;
        // All three hosts are the same loopback server, so a test tells the sources apart by
        // request path and not by host.
        environment.hosts = OpenCodeHosts{host.base(), host.base(), host.base()};
        environment.deliver = [this](const core::ProviderNotice& notice,
                                     const std::function<void(bool)>& delivered) {
            notices.append(notice);
            // Calling an empty std::function throws, so the answer is given only when the caller
            // passed a callback. Answering true reports the notice as delivered.
            if (delivered) {
                delivered(true);
            }
        };
        model = std::make_unique<OpenCodeUsageViewModel>(environment);
    }

    // One Go message a minute ago that cost `dollars`.
    void spendLocally(double dollars)
    {
        // The file lies under the directory that OPENCODE_DATA_DIR names. The message is recent
        // enough to count in the five-hour, weekly and monthly windows alike, so 1.5 dollars here
        // shows up as 1.5 in each local estimate.
        home.write(QStringLiteral("oc/storage/message/ses/msg_1.json"),
                   QStringLiteral(R"({"role":"assistant","providerID":"opencode-go",)"
                                  R"("modelID":"m","tokens":{"input":10},"cost":%1,)"
                                  R"("time":{"created":%2}})")
                       .arg(dollars)
                       .arg(static_cast<qint64>((kGoVMNow - 60).milliseconds()))
                       .toUtf8());
    }
    // Returns void because ASSERT_TRUE needs that. A failed save ends only this helper, and the
    // test body goes on with the failure recorded.
    void saveExtraKeys(const QList<keys::ProviderKeyAccount>& accounts)
    {
        ASSERT_TRUE(QCoro::waitFor(keys::ProviderKeyAccounts::openCodeGoExtra().save(accounts)));
    }
    // Puts the model in a known state without a refresh: both cache files are written first, then
    // loadCaches reads them. It can be called again within a test to replace the earlier state, as
    // the threshold tests do to raise the spend.
    void restore(const OpenCodeUsageSummary& summary, const QList<OpenCodeGoAccountUsage>& accounts)
    {
        core::cache::writeCacheFile(summary.toJson(), QStringLiteral("opencode-summary"));
        QJsonArray array;
        for (const OpenCodeGoAccountUsage& account : accounts) {
            array.append(account.toJson());
        }
        core::cache::writeCacheFile(array, QStringLiteral("opencode-go-accounts"));
        model->loadCaches();
    }
    // Sets a message count and the Go flag beside the windows, so the summary stands for an
    // account in use. An empty list gives a Go summary with no windows of its own.
    static OpenCodeUsageSummary goSummary(QList<OpenCodeGoWindow> windows)
    {
        OpenCodeUsageSummary summary;
        summary.totalMessages = 1;
        summary.detectedGo = true;
        summary.goWindows = std::move(windows);
        return summary;
    }
    // Moves the clock to `at` seconds after the base instant before refreshing. waitFor blocks
    // until the coroutine ends, so the checks that follow see the finished state.
    void refresh(double at = 0)
    {
        clock.setNow(kGoVMNow + at);
        QCoro::waitFor(model->performRefresh());
    }
    // Request paths in the order the host lists them, which lets a test check both which sources
    // were asked and which came first.
    std::vector<std::string> paths() const
    {
        std::vector<std::string> sent;
        for (const auto& request : host.requests()) {
            sent.push_back(request.path);
        }
        return sent;
    }

    // Members are initialised in the order they are declared, so home must come before the data
    // directory and the preferences, whose initialisers ask it for paths.
    quillmere::testing::TempHome home;
    ScopedKeyring keyring;
    // The key, cookie and workspace variables start without a value, whatever the machine running
    // the tests has set. A test opts in to a source with a ScopedVariable of its own, which lasts
    // until the end of that test.
    ScopedVariable apiKey{"OPENCODE_API_KEY", std::nullopt};
    ScopedVariable cookie{"OPENCODE_GO_AUTH_COOKIE", std::nullopt};
    ScopedVariable workspace{"OPENCODE_GO_WORKSPACE_ID", std::nullopt};
    ScopedVariable dataDir{"OPENCODE_DATA_DIR", home.file(QStringLiteral("oc")).toUtf8()};
    base::Preferences preferences{home.file(QStringLiteral("preferences.json"))};
    base::ManualClock clock{kGoVMNow};
    ReplyHost host;
    QList<core::ProviderNotice> notices;
    // Declared last and therefore destroyed first, while the clock, preferences and notices it
    // refers to are still alive.
    std::unique_ptr<OpenCodeUsageViewModel> model;
};

// ---- Reported windows ---------------------------------------------------------------------------

TEST_F(OpenCodeGoViewModelTest, AReportedWindowReplacesOnlyItsKind)
{
    // Only the weekly figure is reported: 50 % of 30 dollars is 15, in place of the local 1.5. The
    // five-hour and monthly windows keep the local estimate.
    ScopedVariable set("OPENCODE_API_KEY", QByteArray("primary"));
    spendLocally(1.5);
    host.answer(kGoVMUsage, replies::json(R"({"usage":{"weekly":{"percent":50}}})"));
    preferences.setString(QStringLiteral("QM.opencode.go.workspaceID"), QStringLiteral("wrk_1"));
    refresh();
    const QList<OpenCodeGoWindow>& windows = model->summary().goWindows;
    ASSERT_EQ(windows.size(), 3);
    // A local window resets its full length after the message that opened it: 18000 s is five
    // hours and 2592000 s is thirty days, both counted from a minute before now.
    EXPECT_EQ(windows[0], (OpenCodeGoWindow{Kind::FiveHour, 1.5, kGoVMNow - 60 + 18000}));
    // The report named no reset time, so the weekly window has none; the local one is not carried
    // over.
    EXPECT_EQ(windows[1], (OpenCodeGoWindow{Kind::Weekly, 15.0, std::nullopt}));
    EXPECT_EQ(windows[2], (OpenCodeGoWindow{Kind::Monthly, 1.5, kGoVMNow - 60 + 2592000}));
    EXPECT_TRUE(model->summary().detectedGo);
    EXPECT_EQ(paths(), std::vector<std::string>{kGoVMUsage}); // the web page is not read
}

TEST_F(OpenCodeGoViewModelTest, AnEmptyReportStillMeansGo)
{
    // Calls the static overlay directly with no reported windows. The existing window must survive
    // unchanged, yet the summary is still marked as Go, because a report was received at all.
    OpenCodeUsageSummary summary;
    summary.goWindows = {{Kind::Weekly, 2.0, {}}};
    OpenCodeUsageViewModel::overlay(summary, {});
    EXPECT_EQ(summary.goWindows, (QList<OpenCodeGoWindow>{{Kind::Weekly, 2.0, {}}}));
    EXPECT_TRUE(summary.detectedGo);
}

TEST_F(OpenCodeGoViewModelTest, WithoutAKnownWindowTheWebPageIsRead)
{
    // The page needs both a cookie and a workspace id, so both are set here. The usage endpoint
    // fails first, and only then is the page asked.
    ScopedVariable set("OPENCODE_API_KEY", QByteArray("primary"));
    ScopedVariable page("OPENCODE_GO_AUTH_COOKIE", QByteArray("auth=c"));
    preferences.setString(QStringLiteral("QM.opencode.go.workspaceID"), QStringLiteral("wrk_1"));
    spendLocally(1.5);
    host.answer(kGoVMUsage, replies::serverError());
    host.answer("/workspace/wrk_1/go", replies::json("rollingUsage:{usagePercent:25}"));
    refresh();
    ASSERT_EQ(model->summary().goWindows.size(), 3);
    // 25 % of the 12-dollar window is 3 dollars, which replaces the local 1.5. The other two
    // windows stay, so the list still holds three.
    EXPECT_EQ(model->summary().goWindows[0], (OpenCodeGoWindow{Kind::FiveHour, 3.0, {}}));
    EXPECT_EQ(paths(), (std::vector<std::string>{kGoVMUsage, "/workspace/wrk_1/go"}));
}

TEST_F(OpenCodeGoViewModelTest, WithoutAnySourceTheLocalEstimateStays)
{
    // With no key, cookie or workspace id there is nothing to ask, so the refresh must leave the
    // host untouched and show the spend from the message file.
    spendLocally(1.5);
    refresh();
    ASSERT_EQ(model->summary().goWindows.size(), 3);
    EXPECT_EQ(model->summary().goWindows[1].spend, 1.5);
    EXPECT_TRUE(host.requests().empty());
}

TEST_F(OpenCodeGoViewModelTest, GoPlusKeepsOnlyReportedWindows)
{
    // The local spend would give three windows on the Go plan. On Go Plus they are dropped when
    // nothing was reported, while the Go flag found from the same message stays.
    spendLocally(1.5);
    model->setPlan(OpenCodePlan::GoPlus);
    refresh();
    EXPECT_TRUE(model->summary().goWindows.isEmpty());
    EXPECT_TRUE(model->summary().detectedGo);
}

// ---- Extra accounts -----------------------------------------------------------------------------

TEST_F(OpenCodeGoViewModelTest, ExtraKeysAreReadOneByOneWithoutThePrimary)
{
    // Account b holds the same key as the primary, so it is left out of the list and not asked a
    // second time.
    ScopedVariable set("OPENCODE_API_KEY", QByteArray("primary"));
    saveExtraKeys({{QStringLiteral("a"), QString(), QStringLiteral("ka")},
                   {QStringLiteral("b"), QString(), QStringLiteral("primary")},
                   {QStringLiteral("c"), QStringLiteral("Work"), QStringLiteral("kc")}});
    // The third argument ties each answer to one Authorization header, so a key sent for the wrong
    // account would show up as a wrong result.
    host.answer(kGoVMUsage, replies::json(R"({"usage":{"monthly":{"percent":10}}})"), "Bearer ka");
    host.answer(kGoVMUsage, replies::forbidden(), "Bearer kc");
    host.answer(kGoVMUsage, replies::json(R"({"usage":{"weekly":{"percent":10}}})"),
                "Bearer primary");
    refresh();
    // An account without a label is numbered from its place in the saved list, with the primary
    // counted as the first: a is therefore number 2. Its 10 % of the 60-dollar month is 6 dollars.
    // The refused key stays listed as rejected, with no windows.
    const QList<OpenCodeGoAccountUsage> expected{
        {QStringLiteral("a"),
         QStringLiteral("Go account 2"),
         State::Ok,
         {{Kind::Monthly, 6.0, {}}}},
        {QStringLiteral("c"), QStringLiteral("Work"), State::Rejected, {}},
    };
    EXPECT_EQ(model->extraGoAccounts(), expected);
    // One request each for primary, ka and kc.
    EXPECT_EQ(host.requests().size(), 3u);
    const std::optional<QByteArray> cached =
        core::cache::readCacheFile(QStringLiteral("opencode-go-accounts"));
    ASSERT_TRUE(cached);
    EXPECT_EQ(QJsonDocument::fromJson(*cached).array().size(), 2);

    // Five minutes on, a key that does not answer keeps what it showed.
    host.answer(kGoVMUsage, replies::serverError(), "Bearer ka");
    // The whole list must come out equal, including the Ok state of account a: a server error does
    // not downgrade an account that has been read before.
    refresh(300);
    EXPECT_EQ(model->extraGoAccounts(), expected);
}

TEST_F(OpenCodeGoViewModelTest, ANewKeyThatDoesNotAnswerIsUnavailable)
{
    // With no earlier reading to fall back on, a server error leaves the account listed as
    // unavailable and without windows. Such an account does not count as a sign of Go either.
    saveExtraKeys({{QStringLiteral("a"), QStringLiteral("Home"), QStringLiteral("ka")}});
    host.answer(kGoVMUsage, replies::serverError());
    refresh();
    EXPECT_EQ(model->extraGoAccounts(),
              (QList<OpenCodeGoAccountUsage>{
                  {QStringLiteral("a"), QStringLiteral("Home"), State::Unavailable, {}}}));
    EXPECT_FALSE(model->summary().detectedGo);
}

TEST_F(OpenCodeGoViewModelTest, AnExtraAccountWithWindowsMarksGo)
{
    saveExtraKeys({{QStringLiteral("a"), QString(), QStringLiteral("ka")}});
    host.answer(kGoVMUsage, replies::json(R"({"usage":{"weekly":{"percent":10}}})"));
    refresh();
    // There is no primary key and no local message here, so the flag can come only from the extra
    // account. It must also reach the cached summary, or it would be lost when the caches are
    // loaded again.
    EXPECT_TRUE(model->summary().detectedGo);
    const std::optional<QByteArray> cached =
        core::cache::readCacheFile(QStringLiteral("opencode-summary"));
    ASSERT_TRUE(cached);
    EXPECT_TRUE(
        QJsonDocument::fromJson(*cached).object().value(QStringLiteral("detectedGo")).toBool());
}

TEST_F(OpenCodeGoViewModelTest, NoExtraKeysLeaveAnEmptyList)
{
    // An account left in the cache after its key is gone must disappear on refresh. The cache file
    // is overwritten with an empty array, so the old entry cannot return on the next load.
    restore(OpenCodeUsageSummary{},
            {{QStringLiteral("old"), QStringLiteral("Old"), State::Ok, {{Kind::Weekly, 1, {}}}}});
    refresh();
    EXPECT_TRUE(model->extraGoAccounts().isEmpty());
    EXPECT_EQ(core::cache::readCacheFile(QStringLiteral("opencode-go-accounts")), QByteArray("[]"));
}

// ---- The primary window -------------------------------------------------------------------------

TEST_F(OpenCodeGoViewModelTest, OwnWindowsWinOverExtraAccounts)
{
    model->setPlan(OpenCodePlan::Go);
    // The accounts are ordered so that neither the first nor the largest amount wins: 33 of 60
    // dollars is only 55 %, while 28.5 of 30 is 95 %.
    const QList<OpenCodeGoAccountUsage> accounts{
        {QStringLiteral("a"), QStringLiteral("A"), State::Ok, {{Kind::Weekly, 12.0, {}}}},
        {QStringLiteral("b"), QStringLiteral("B"), State::Ok, {{Kind::Monthly, 33.0, {}}}},
        {QStringLiteral("c"), QStringLiteral("C"), State::Ok, {{Kind::Weekly, 28.5, {}}}},
    };
    restore(goSummary({{Kind::Weekly, 3.0, {}}}), accounts);
    // Its own week stands at just 10 %, far below account C, and is still chosen. No label is
    // given, since the window belongs to the primary account.
    EXPECT_EQ(model->primaryGoWindow(), (OpenCodeGoWindow{Kind::Weekly, 3.0, {}}));
    EXPECT_EQ(model->primaryGoAccountLabel(), std::nullopt);
    restore(goSummary({}), accounts);
    // 40 %, 55 % and 95 %: the closest to its limit.
    EXPECT_EQ(model->primaryGoWindow(), (OpenCodeGoWindow{Kind::Weekly, 28.5, {}}));
    EXPECT_EQ(model->primaryGoAccountLabel(), QStringLiteral("C"));
    EXPECT_TRUE(model->hasExtraGoUsage());
    EXPECT_TRUE(model->goConditionHolds());
    // Compares addresses, so the active history has to be the weekly one itself and not an equal
    // copy.
    EXPECT_EQ(&model->activeHistory(), &model->weeklyRateHistory());
}

// ---- The home overview card --------------------------------------------------------------------

TEST_F(OpenCodeGoViewModelTest, OverviewCardShowsTodaysTokensUnlessGoWindowsAreKnown)
{
    // Without Go windows the card carries a value row and an empty window list; with them it
    // carries one window and no value row.
    OpenCodeUsageSummary local;
    local.totalMessages = 1;
    local.todayTokens = 12'345;
    restore(local, {});
    const std::optional<core::OverviewLimits> payAsYouGo = model->overviewLimits(kGoVMNow);
    ASSERT_TRUE(payAsYouGo);
    EXPECT_TRUE(payAsYouGo->windows.isEmpty());
    EXPECT_EQ(payAsYouGo->value,
              (core::OverviewValueRow{QStringLiteral("Tokens today"),
                                      widgets::formatTokenCount(12'345), std::nullopt}));

    model->setPlan(OpenCodePlan::Go);
    restore(goSummary({{Kind::Weekly, 40.0, {}}}), {});
    const std::optional<core::OverviewLimits> go = model->overviewLimits(kGoVMNow);
    ASSERT_TRUE(go);
    EXPECT_FALSE(go->value);
    ASSERT_EQ(go->windows.size(), 1);
    EXPECT_EQ(go->windows.first().id, QStringLiteral("usage"));
    EXPECT_EQ(go->windows.first().label, QStringLiteral("Usage"));
    // The card has to agree with the model's own percent and danger level, so both are compared
    // with the getters and not with fixed numbers.
    EXPECT_DOUBLE_EQ(go->windows.first().percent, model->usagePercent());
    EXPECT_EQ(go->windows.first().level, model->paceDangerLevel());
}

struct OpenCodeIntervalCase {
    // Becomes part of the test's name, where GoogleTest accepts only letters, digits and
    // underscores, and each name once.
    const char* name;
    OpenCodePlan plan;
    double spend; // of the five-hour window's 12 dollars
    double expected;
};

// 8.4 of 12 dollars is 70 % and already shortens the interval to 90; 8.399988 is 69.9999 % and
// does not. Pay as you go stays at 120 even at 90 %.
const OpenCodeIntervalCase kOpenCodeIntervalCases[] = {
    {"GoAtSeventy", OpenCodePlan::Go, 8.4, 90},
    {"GoJustBelowSeventy", OpenCodePlan::Go, 8.399988, 120},
    {"PayAsYouGoAtNinety", OpenCodePlan::PayAsYouGo, 10.8, 120},
};

// Joins the view model fixture with the table row, so one test body has both the model and
// GetParam.
class OpenCodeIntervalTest : public OpenCodeGoViewModelTest,
                             public ::quillmere::testing::TableRow<OpenCodeIntervalCase> {};

TABLE_TEST_P(OpenCodeIntervalTest, ShortensWhenBusy)
{
    model->setPlan(GetParam().plan);
    restore(goSummary({{Kind::FiveHour, GetParam().spend, {}}}), {});
    EXPECT_EQ(model->refreshInterval(), GetParam().expected);
}

INSTANTIATE_TABLE(Cases, OpenCodeIntervalTest, kOpenCodeIntervalCases,
                  [](const auto& testCase) { return std::string(testCase.param.name); });

// ---- Notices ------------------------------------------------------------------------------------

TEST_F(OpenCodeGoViewModelTest, AGoLevelIsAnnouncedWithItsDollars)
{
    // 65 % lies below the first level and stays silent. At 72 % the text names the level reached,
    // 70 %, and not the exact percent, while 8.64 dollars is shown as 9.
    model->setPlan(OpenCodePlan::Go);
    restore(goSummary({{Kind::FiveHour, 7.8, {}}}), {}); // 65 %
    model->notifyThresholds();
    EXPECT_TRUE(notices.isEmpty());
    restore(goSummary({{Kind::FiveHour, 8.64, {}}}), {}); // 72 %
    model->notifyThresholds();
    ASSERT_EQ(notices.size(), 1);
    EXPECT_EQ(notices[0].identifier, QStringLiteral("qm.opencode.usage.70"));
    EXPECT_EQ(notices[0].title, QStringLiteral("OpenCode Go at 70%"));
    EXPECT_EQ(notices[0].body, QStringLiteral("5-hour limit is at 70% ($9 of $12)."));
    // A level that has been announced is not announced again while the spend stands still.
    model->notifyThresholds();
    EXPECT_EQ(notices.size(), 1);
}

TEST_F(OpenCodeGoViewModelTest, WholeDollarsRoundAHalfToTheEvenDollar)
{
    // 10.5 lies exactly between two whole dollars and goes to the even one, 10; rounding halves up
    // would print 11. 87.5 % is still short of 90, so the level named is 70.
    model->setPlan(OpenCodePlan::Go);
    restore(goSummary({{Kind::FiveHour, 10.5, {}}}), {}); // 87.5 %
    model->notifyThresholds();
    ASSERT_EQ(notices.size(), 1);
    EXPECT_EQ(notices[0].body, QStringLiteral("5-hour limit is at 70% ($10 of $12)."));
}

TEST_F(OpenCodeGoViewModelTest, GoPlusNamesNoDollars)
{
    // 92 % is past both 70 and 90, yet a single notice is sent, for the higher level. Its body
    // leaves out the dollar amounts that the Go plan shows.
    model->setPlan(OpenCodePlan::GoPlus);
    restore(goSummary({{Kind::Weekly, 27.6, {}}}), {}); // 92 %
    model->notifyThresholds();
    ASSERT_EQ(notices.size(), 1);
    EXPECT_EQ(notices[0].title, QStringLiteral("OpenCode Go Plus at 90%"));
    EXPECT_EQ(notices[0].body, QStringLiteral("Weekly limit is at 90%."));
}

TEST_F(OpenCodeGoViewModelTest, ExtraAccountsAreAnnouncedOnEveryPlan)
{
    // The model's own week is at 96.7 %, but on pay as you go its notice is not sent. The extra
    // account, at 57 of 60 dollars or 95 %, is announced all the same.
    model->setPlan(OpenCodePlan::PayAsYouGo);
    restore(
        goSummary({{Kind::Weekly, 29.0, {}}}),
        {{QStringLiteral("w1"), QStringLiteral("Work"), State::Ok, {{Kind::Monthly, 57.0, {}}}}});
    model->notifyThresholds();
    model->notifyExtraAccountThresholds();
    ASSERT_EQ(notices.size(), 1);
    EXPECT_EQ(notices[0].identifier, QStringLiteral("qm.opencode.account.w1.90"));
    EXPECT_EQ(notices[0].title, QStringLiteral("OpenCode Go (Work) at 90%"));
    EXPECT_EQ(notices[0].body, QStringLiteral("Monthly limit is at 90% for Work."));
    // The announced levels are stored under the account's id, apart from those of the primary
    // account.
    EXPECT_TRUE(preferences.string(QStringLiteral("QM.opencode.account.w1.notifiedThresholds"))
                    .has_value());
}

TEST_F(OpenCodeGoViewModelTest, AnAccountIdIsNamedAsItIs)
{
    // The id and label contain QString place markers. With chained arg calls, text inserted by one
    // call is searched by the next, so a label such as "Home %2" would be altered; here both must
    // come out unchanged.
    restore(goSummary({}), {{QStringLiteral("k%1"),
                             QStringLiteral("Home %2"),
                             State::Ok,
                             {{Kind::Monthly, 57.0, {}}}}});
    model->notifyExtraAccountThresholds();
    ASSERT_EQ(notices.size(), 1);
    EXPECT_EQ(notices[0].identifier, QStringLiteral("qm.opencode.account.k%1.90"));
    EXPECT_EQ(notices[0].title, QStringLiteral("OpenCode Go (Home %2) at 90%"));
    EXPECT_EQ(notices[0].body, QStringLiteral("Monthly limit is at 90% for Home %2."));
}

TEST_F(OpenCodeGoViewModelTest, RoomToSpareWaitsForItsSwitch)
{
    // Unlike the threshold tests, this window needs a reset time: the share of the week already
    // gone is worked out from it.
    model->setPlan(OpenCodePlan::Go);
    // $6 of the week's $30 is 20 %; 36 h left: 132 of 168 h gone (78.6 %), heading for 25 %.
    restore(goSummary({{Kind::Weekly, 6.0, kGoVMNow + 36 * 3600}}), {});
    ASSERT_TRUE(quillmere::testing::underUseWaitsForItsSwitch(
        preferences, [this] { model->notifyUnderUse(); }, [this] { return notices.size(); }));
    EXPECT_EQ(notices[0].identifier, QStringLiteral("qm.opencode.underuse"));
    EXPECT_EQ(notices[0].title, QStringLiteral("OpenCode: you have room to spare"));
    EXPECT_EQ(notices[0].body, quillmere::testing::kRoomToSpareWeekBody);
}

TEST_F(OpenCodeGoViewModelTest, SwitchedOffNoticesTouchNoState)
{
    // Both the own week and the extra account are past 90 %, so either would be announced if
    // notices were on. The stored levels must stay absent too, so nothing counts as announced
    // while the switch is off.
    preferences.setBool(QStringLiteral("opencode.notificationsEnabled"), false);
    model->setPlan(OpenCodePlan::Go);
    restore(
        goSummary({{Kind::Weekly, 29.0, {}}}),
        {{QStringLiteral("w1"), QStringLiteral("Work"), State::Ok, {{Kind::Monthly, 57.0, {}}}}});
    model->notifyThresholds();
    model->notifyExtraAccountThresholds();
    EXPECT_TRUE(notices.isEmpty());
    EXPECT_FALSE(preferences.string(QStringLiteral("QM.opencode.notifiedThresholds")).has_value());
}

} // namespace
} // namespace quillmere::providers::opencode
