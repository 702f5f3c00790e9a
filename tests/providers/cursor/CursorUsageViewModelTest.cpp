#include "providers/cursor/CursorUsageViewModel.h"

#include "accounts/AccountPreferences.h"
#include "base/Broadcasts.h"
#include "base/Clock.h"
#include "base/Preferences.h"
#include "core/ProviderUsageViewModel.h"
#include "core/UsageCacheFiles.h"
#include "providers/ReplyTable.h"
#include "providers/cursor/CursorAccountStore.h"
#include "providers/cursor/CursorOwnSession.h"
#include "providers/cursor/CursorTestTokens.h"
#include "support/Patience.h"
#include "support/TableTest.h"
#include "support/TempHome.h"
#include "support/UnderUseSwitch.h"

#include <QCoreApplication>
#include <QCoroTask>
#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <vector>

namespace quillmere::providers::cursor {
namespace {

namespace replies = quillmere::testing::replies;
using core::MenuBarDangerLevel;

const std::string kCursorVMUsagePath = "/api/dashboard/get-current-period-usage";
// 2026-03-08T20:00:00Z; the fixtures' cycles run from 15 days before to 15 days after.
const base::Instant kCursorVMNow = base::Instant::fromSecondsSince1970(1773000000);

std::string cursorVMUsageBody(qint64 spend, qint64 limit)
{
    const qint64 start = (1773000000LL - 15 * 86400) * 1000;
    const qint64 end = (1773000000LL + 15 * 86400) * 1000;
    return R"({"billingCycleStart":")" + std::to_string(start) + R"(","billingCycleEnd":")" +
           std::to_string(end) + R"(","planUsage":{"totalSpend":)" + std::to_string(spend) +
           R"(,"limit":)" + std::to_string(limit) + R"(,"remaining":)" +
           std::to_string(limit - spend) + "}}";
}

class CursorUsageViewModelTest : public ::testing::Test {
protected:
    CursorUsageViewModelTest()
    {
        host.answer("/api/auth/stripe", replies::json(R"({"membershipType":"pro"})"));
    }

    CursorUsageViewModel::Environment environment()
    {
        CursorUsageViewModel::Environment environment;
        environment.clock = &clock;
        environment.preferences = &preferences;
        environment.accountPreferences = &accountPreferences;
        environment.offlineSince = [this] { return offlineSince; };
        environment.deliver = [this](const core::ProviderNotice& notice,
                                     std::function<void(bool)> done) {
            notices.push_back(notice);
            if (done) {
                done(true);
            }
        };
        environment.openUrl = [this](const QUrl& url) { opened.append(url); };
        environment.hosts = CursorHosts{host.base(), QStringLiteral("https://cursor.com")};
        environment.sessions = std::make_shared<CursorSessionSource>(
            home.path(), home.file(QStringLiteral(".config")), &keyring.secrets());
        environment.session = std::make_shared<CursorOwnSession>(
            QStringLiteral("cursor-session"), CursorSignInHosts{host.base(), host.base()});
        environment.accountStore = &store;
        environment.configHome = home.file(QStringLiteral(".config"));
        environment.home = home.path();
        return environment;
    }

    CursorUsageViewModel& model()
    {
        if (!m_model) {
            m_model = std::make_unique<CursorUsageViewModel>(std::nullopt, environment());
        }
        return *m_model;
    }

    void signInCommandLine(const QString& subject = QStringLiteral("auth0|user_7"))
    {
        token = quillmere::testing::cursorTokenFor(subject);
        home.write(QStringLiteral(".cursor/auth.json"),
                   R"({"accessToken":")" + token.toUtf8() + R"("})");
    }
    void answerUsage(qint64 spend, qint64 limit)
    {
        host.answer(kCursorVMUsagePath, replies::json(cursorVMUsageBody(spend, limit)));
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
        clock.advance(seconds);
        QElapsedTimer patience;
        patience.start();
        while (!done() && patience.elapsed() < quillmere::testing::kPatienceMs) {
            QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        }
        settle();
    }
    // Lets virtual time pass where nothing is awaited off the main thread.
    void advanceAndSettle(double seconds)
    {
        clock.advance(seconds);
        settle();
    }
    size_t usageRequests() const
    {
        size_t count = 0;
        for (const auto& request : host.requests()) {
            count += request.path == kCursorVMUsagePath ? 1 : 0;
        }
        return count;
    }

    quillmere::testing::TempHome home;
    quillmere::testing::ScopedKeyring keyring;
    quillmere::testing::ReplyHost host;
    base::Preferences preferences{home.file(QStringLiteral("preferences.json"))};
    accounts::AccountPreferences accountPreferences{preferences};
    CursorAccountStore store{preferences};
    std::optional<base::Instant> offlineSince;
    std::vector<core::ProviderNotice> notices;
    QList<QUrl> opened;
    QString token;
    base::ManualClock clock{kCursorVMNow};
    std::unique_ptr<CursorUsageViewModel> m_model;
};

TEST_F(CursorUsageViewModelTest, FreshModelShowsNothingAndUsesTheStoredModes)
{
    preferences.setString(QStringLiteral("QM.cursor.displayMode"), QStringLiteral("percentage"));
    preferences.setBool(QStringLiteral("QM.cursor.showTokenDetails"), false);
    EXPECT_EQ(model().displayMode(), CursorDisplayMode::percentage);
    EXPECT_FALSE(model().showTokenDetails());
    EXPECT_EQ(model().menuBarText(), QStringLiteral("—"));
    EXPECT_FALSE(model().hasUsableReading());
    EXPECT_EQ(model().storageKey(), QStringLiteral("cursor"));
    EXPECT_EQ(model().id(), QStringLiteral("tool:cursor"));
    EXPECT_FALSE(model().isConfigured());
}

TEST_F(CursorUsageViewModelTest, UnknownStoredModeReadsAsSpending)
{
    preferences.setString(QStringLiteral("QM.cursor.displayMode"), QStringLiteral("Spending"));
    EXPECT_EQ(model().displayMode(), CursorDisplayMode::spending);
    EXPECT_TRUE(model().showTokenDetails());
}

TEST_F(CursorUsageViewModelTest, CommandLineTokenReadsTheCycle)
{
    signInCommandLine();
    answerUsage(500, 2000);
    int userChanges = 0;
    model().onSessionUserChanged = [&userChanges] { ++userChanges; };
    refresh();
    EXPECT_EQ(model().usageSummary().planUsage.totalSpend, 500);
    EXPECT_EQ(model().lastUpdated(), kCursorVMNow);
    EXPECT_EQ(model().sessionSource(), CursorSessionSource::Source::cli);
    EXPECT_EQ(model().sessionUserID(), QStringLiteral("user_7"));
    EXPECT_TRUE(model().hasLookedUpSession());
    EXPECT_EQ(userChanges, 1);
    EXPECT_FALSE(model().needsSetup());
    EXPECT_EQ(model().errorMessage(), std::nullopt);
    EXPECT_EQ(model().menuBarText(), QStringLiteral("$5/$20"));
    EXPECT_TRUE(model().isConfigured());
    // The test server percent-decodes header values: "%3A%3A" arrives as "::".
    ASSERT_GE(usageRequests(), 1u);
    EXPECT_EQ(host.requests().front().header("cookie"),
              "WorkosCursorSessionToken=user_7::" + token.toStdString());
    EXPECT_TRUE(core::cache::readCacheFile(QStringLiteral("cursor-usage")).has_value());
    EXPECT_EQ(core::cache::readLastRefresh(QStringLiteral("cursor")), kCursorVMNow);
    // The same user again is no change.
    refresh();
    EXPECT_EQ(userChanges, 1);
}

TEST_F(CursorUsageViewModelTest, StartRestoresTheCachedReading)
{
    signInCommandLine();
    answerUsage(500, 2000);
    refresh();
    m_model.reset();
    host.answer(kCursorVMUsagePath, replies::serverError());
    clock.advance(100);
    model().start();
    EXPECT_EQ(model().usageSummary().planUsage.totalSpend, 500);
    EXPECT_EQ(model().lastUpdated(), kCursorVMNow);
    model().stop();
}

TEST_F(CursorUsageViewModelTest, NoTokenAsksToOpenCursor)
{
    refresh();
    EXPECT_TRUE(model().needsSetup());
    EXPECT_FALSE(model().needsSignIn());
    EXPECT_EQ(model().errorMessage(),
              QStringLiteral("No Cursor auth token found. Open Cursor and sign in."));
    EXPECT_TRUE(model().hasLookedUpSession());
    EXPECT_EQ(usageRequests(), 0u);
}

TEST_F(CursorUsageViewModelTest, EncryptedSignInAsksForOurOwn)
{
    ASSERT_TRUE(quillmere::testing::writeEncryptedCursorState(
        home.file(QStringLiteral(".config/Cursor/User/globalStorage/state.vscdb"))));
    refresh();
    EXPECT_TRUE(model().needsSetup());
    EXPECT_TRUE(model().needsSignIn());
    EXPECT_EQ(model().errorMessage(),
              QStringLiteral("Cursor's sign-in is encrypted. Sign in to Cursor here."));
    EXPECT_EQ(usageRequests(), 0u);
    EXPECT_TRUE(model().isConfigured());
}

struct CursorVMFailureCase {
    const char* name;
    quillmere::testing::CannedReply reply;
    const char* sentence;
};

class CursorVMFailureTest : public CursorUsageViewModelTest,
                            public ::quillmere::testing::TableRow<CursorVMFailureCase> {};

TABLE_TEST_P(CursorVMFailureTest, FailureKeepsTheLastReading)
{
    signInCommandLine();
    answerUsage(500, 2000);
    refresh();
    const CursorUsageSummary before = model().usageSummary();
    host.answer(kCursorVMUsagePath, GetParam().reply);
    clock.advance(300);
    refresh();
    EXPECT_EQ(model().usageSummary(), before);
    EXPECT_EQ(model().lastUpdated(), kCursorVMNow);
    EXPECT_EQ(model().errorMessage(), QString::fromUtf8(GetParam().sentence));
    EXPECT_EQ(model().consecutiveFailures(), 1);
    EXPECT_FALSE(model().needsSetup());
}

const CursorVMFailureCase kCursorVMFailureCases[] = {
    {"HtmlPage", replies::html(), "Invalid response from Cursor API"},
    {"NotANumber", replies::json(R"({"planUsage":{"totalSpend":NaN}})"),
     "Invalid response from Cursor API"},
    {"ServerError", replies::serverError(), "Cursor API error (HTTP 500)"},
};

INSTANTIATE_TABLE(Cases, CursorVMFailureTest, kCursorVMFailureCases,
                  [](const auto& testCase) { return std::string(testCase.param.name); });

TEST_F(CursorUsageViewModelTest, RefusedCookieWaitsBeforeTryingAgain)
{
    signInCommandLine();
    host.answer(kCursorVMUsagePath, replies::unauthorized());
    refresh();
    EXPECT_EQ(usageRequests(), 1u);
    EXPECT_EQ(model().errorMessage(),
              QStringLiteral("Cursor session expired. Open Cursor to refresh."));
    EXPECT_TRUE(model().needsSetup()); // the refused cookie waits
    EXPECT_FALSE(model().needsSignIn());
    EXPECT_EQ(model().refusedCookieWait().asks, 1);
    // Timed runs inside the wait send nothing.
    clock.advance(299);
    QCoro::waitFor(model().performRefresh());
    EXPECT_EQ(usageRequests(), 1u);
    clock.advance(1);
    QCoro::waitFor(model().performRefresh());
    EXPECT_EQ(usageRequests(), 2u);
    EXPECT_EQ(model().refusedCookieWait().asks, 2);
    // A refresh the user asks for tries at once.
    refresh();
    EXPECT_EQ(usageRequests(), 3u);
    answerUsage(100, 2000);
    refresh();
    EXPECT_FALSE(model().needsSetup());
    EXPECT_EQ(model().refusedCookieWait().asks, 0);
    EXPECT_EQ(model().consecutiveFailures(), 0);
}

TEST_F(CursorUsageViewModelTest, RefusalWithANewCookieRetriesOnce)
{
    signInCommandLine(QStringLiteral("user_7"));
    const QString first = token;
    answerUsage(500, 2000);
    refresh();
    signInCommandLine(QStringLiteral("user_8"));
    host.answer(kCursorVMUsagePath, replies::unauthorized(),
                "WorkosCursorSessionToken=user_7::" + first.toStdString());
    host.answer(kCursorVMUsagePath, replies::json(cursorVMUsageBody(700, 2000)),
                "WorkosCursorSessionToken=user_8::" + token.toStdString());
    clock.advance(300);
    QCoro::waitFor(model().performRefresh());
    EXPECT_EQ(model().usageSummary().planUsage.totalSpend, 700);
    EXPECT_EQ(model().sessionUserID(), QStringLiteral("user_8"));
    EXPECT_EQ(model().errorMessage(), std::nullopt);
    EXPECT_EQ(model().consecutiveFailures(), 0);
    EXPECT_EQ(usageRequests(), 3u);
}

TEST_F(CursorUsageViewModelTest, ShortOutageSkipsTheRequest)
{
    signInCommandLine();
    answerUsage(500, 2000);
    refresh();
    offlineSince = kCursorVMNow;
    clock.advance(100);
    refresh();
    EXPECT_EQ(usageRequests(), 1u);
    EXPECT_EQ(model().lastUpdated(), kCursorVMNow);
    clock.advance(100);
    refresh();
    EXPECT_EQ(usageRequests(), 2u);
}

TEST_F(CursorUsageViewModelTest, RequestsDuringARunMakeOneMorePass)
{
    signInCommandLine();
    answerUsage(500, 2000);
    QCoro::Task<> first = model().performRefresh();
    QCoro::Task<> second = model().performRefresh();
    QCoro::Task<> third = model().performRefresh();
    QCoro::waitFor(second);
    QCoro::waitFor(third);
    QCoro::waitFor(first);
    EXPECT_EQ(usageRequests(), 2u);
}

TEST_F(CursorUsageViewModelTest, ScheduleSlowsAfterThreeFailures)
{
    signInCommandLine();
    host.answer(kCursorVMUsagePath, replies::serverError());
    model().start();
    advanceUntil(0, [this] { return usageRequests() == 1 && !model().isLoading(); });
    EXPECT_EQ(model().nextRefreshAt(), kCursorVMNow + 300.0);
    const auto nextAt = [this](double seconds) {
        return [this, seconds] { return model().nextRefreshAt() == kCursorVMNow + seconds; };
    };
    advanceUntil(300, nextAt(600));
    EXPECT_EQ(model().consecutiveFailures(), 2);
    // The third failure in a row: ten minutes to the next run.
    advanceUntil(300, nextAt(1200));
    EXPECT_EQ(model().consecutiveFailures(), 3);
    EXPECT_EQ(model().nextRefreshAt(), kCursorVMNow + 1200.0);
    advanceAndSettle(599);
    EXPECT_EQ(usageRequests(), 3u);
    advanceUntil(1, [this] { return usageRequests() == 4; });
    EXPECT_EQ(usageRequests(), 4u);
    model().stop();
}

TEST_F(CursorUsageViewModelTest, MainAccountTicksEveryMinute)
{
    model().start();
    settle();
    EXPECT_EQ(model().rateUpdateTrigger(), 0);
    advanceAndSettle(59);
    EXPECT_EQ(model().rateUpdateTrigger(), 0);
    advanceUntil(1, [this] { return model().rateUpdateTrigger() == 1; });
    EXPECT_EQ(model().rateUpdateTrigger(), 1);
    model().stop();
    advanceAndSettle(60);
    EXPECT_EQ(model().rateUpdateTrigger(), 1);
}

TEST_F(CursorUsageViewModelTest, SettingsAreStoredAndSynced)
{
    model().setDisplayMode(CursorDisplayMode::remaining);
    EXPECT_EQ(preferences.string(QStringLiteral("QM.cursor.displayMode")),
              QStringLiteral("remaining"));
    preferences.setString(QStringLiteral("QM.cursor.displayMode"), QStringLiteral("apiPercent"));
    preferences.setBool(QStringLiteral("QM.cursor.showTokenDetails"), false);
    Q_EMIT base::Broadcasts::instance().settingsDidChange(
        {QStringLiteral("QM.cursor.showTokenDetails")});
    EXPECT_EQ(model().displayMode(), CursorDisplayMode::remaining);
    EXPECT_FALSE(model().showTokenDetails());
}

TEST_F(CursorUsageViewModelTest, RoomToSpareWaitsForItsSwitch)
{
    signInCommandLine();
    // A cycle of 168 h with 36 h left: 132 h gone (78.6 %); $4 of $20 used (20 %) heads for
    // 20 × 168 / 132, about 25 %.
    const qint64 start = (1773000000LL - 132 * 3600) * 1000;
    const qint64 end = (1773000000LL + 36 * 3600) * 1000;
    host.answer(
        kCursorVMUsagePath,
        replies::json(R"({"billingCycleStart":")" + std::to_string(start) +
                      R"(","billingCycleEnd":")" + std::to_string(end) +
                      R"(","planUsage":{"totalSpend":400,"limit":2000,"remaining":1600}})"));
    const auto roomNotices = [this] {
        return std::count_if(notices.cbegin(), notices.cend(), [](const auto& notice) {
            return notice.identifier == QStringLiteral("qm.cursor.underuse");
        });
    };
    ASSERT_TRUE(quillmere::testing::underUseWaitsForItsSwitch(
        preferences, [this] { refresh(); }, roomNotices));
    EXPECT_EQ(notices.back().title, QStringLiteral("Cursor: you have room to spare"));
    EXPECT_EQ(notices.back().body, quillmere::testing::kRoomToSpareWeekBody);
}

class CursorAddedAccountTest : public CursorUsageViewModelTest {
protected:
    CursorUsageViewModel& added()
    {
        if (!m_added) {
            accounts::AppAccount account;
            account.id = QStringLiteral("cursor-0a1b2c3d");
            account.kind = accounts::AccountKind::Cursor;
            account.configDir = QStringLiteral("/cursor-0a1b2c3d");
            account.index = 2;
            account.email = QStringLiteral("work@example.com");
            CursorUsageViewModel::Environment env = environment();
            env.session = ownSession;
            m_added = std::make_unique<CursorUsageViewModel>(account, env);
        }
        return *m_added;
    }

    std::shared_ptr<CursorOwnSession> ownSession =
        std::make_shared<CursorOwnSession>(QStringLiteral("cursor-account-cursor-0a1b2c3d"),
                                           CursorSignInHosts{host.base(), host.base()});
    std::unique_ptr<CursorUsageViewModel> m_added;
};

TEST_F(CursorAddedAccountTest, WithoutTokenItAsksToSignInAgain)
{
    QCoro::waitFor(added().refresh());
    EXPECT_TRUE(added().needsSignIn());
    EXPECT_TRUE(added().needsReconnect());
    EXPECT_FALSE(added().hasUsableReading());
    EXPECT_EQ(added().errorMessage(),
              QStringLiteral("Cursor signed this account out. Sign in to it again."));
    EXPECT_EQ(added().menuBarText(), QStringLiteral("—"));
    // An added account never looks at the main account's user.
    EXPECT_FALSE(added().hasLookedUpSession());
}

TEST_F(CursorAddedAccountTest, OwnSessionReadsItsCycle)
{
    const QString own = quillmere::testing::cursorTokenFor(QStringLiteral("user_9"));
    ASSERT_TRUE(QCoro::waitFor(ownSession->save({own, QStringLiteral("refresh")})));
    answerUsage(1500, 2000);
    QCoro::waitFor(added().refresh());
    EXPECT_EQ(added().sessionSource(), CursorSessionSource::Source::quillmere);
    EXPECT_EQ(added().usageSummary().planUsage.totalSpend, 1500);
    EXPECT_TRUE(added().hasUsableReading());
    EXPECT_EQ(added().storageKey(), QStringLiteral("cursor-0a1b2c3d"));
    EXPECT_TRUE(core::cache::readCacheFile(QStringLiteral("cursor-0a1b2c3d-usage")).has_value());
    ASSERT_EQ(notices.size(), 1u);
    EXPECT_EQ(notices.front().identifier, QStringLiteral("qm.cursor-0a1b2c3d.usage.75"));
    EXPECT_EQ(notices.front().title, QStringLiteral("Cursor (work@example.com): 75% Usage Spent"));
    const core::MenuBarSegment segment = added().menuBarSegment(CursorDisplayMode::spending);
    EXPECT_EQ(segment.accountSelectionID, QStringLiteral("cursor-0a1b2c3d"));
    EXPECT_TRUE(segment.accountLabel.has_value());
}

TEST_F(CursorAddedAccountTest, OwnSessionSendsItsUserAndToken)
{
    const QString own = quillmere::testing::cursorToken(R"({"sub":"auth0|u1","exp":4000000000})");
    ASSERT_TRUE(QCoro::waitFor(ownSession->save({own, QStringLiteral("refresh")})));
    answerUsage(500, 2000);
    QCoro::waitFor(added().refresh());
    ASSERT_EQ(usageRequests(), 1u);
    for (const auto& request : host.requests()) {
        if (request.path == kCursorVMUsagePath) {
            // The test server percent-decodes header values: "%3A%3A" arrives as "::".
            EXPECT_EQ(request.header("cookie"),
                      "WorkosCursorSessionToken=u1::" + own.toStdString());
        }
    }
}

TEST_F(CursorAddedAccountTest, LogoutOnRenewalSignsTheAccountOut)
{
    const QString own = quillmere::testing::cursorToken(R"({"sub":"auth0|u1","exp":4000000000})");
    ASSERT_TRUE(QCoro::waitFor(ownSession->save({own, QStringLiteral("refresh")})));
    host.answer(kCursorVMUsagePath, replies::unauthorized());
    host.answer("/oauth/token", replies::json(R"({"shouldLogout":true})", 401));
    QCoro::waitFor(added().refresh());
    EXPECT_TRUE(added().needsSignIn());
    EXPECT_EQ(added().errorMessage(),
              QStringLiteral("Cursor signed this account out. Sign in to it again."));
    EXPECT_EQ(QCoro::waitFor(ownSession->tokens()), std::nullopt);
}

TEST_F(CursorAddedAccountTest, AddedAccountHasNoTick)
{
    added().start();
    advanceAndSettle(60);
    EXPECT_EQ(added().rateUpdateTrigger(), 0);
    added().stop();
}

} // namespace
} // namespace quillmere::providers::cursor
