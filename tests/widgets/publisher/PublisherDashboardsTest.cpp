/*
 * Drives Codex, Copilot and OpenCode through their own view models and checks which dashboards and
 * sparkline series reach the widget payload. The fixture gives the model a factory that builds
 * each view model over offline inputs and keeps a plain pointer to it. readAll() feeds a reading
 * through those pointers, so the model must have made its tools first. A call of publish(true)
 * then turns the model's state into m_lastPayload, which most of the tests inspect; the last one
 * asks for the account keys directly.
 */
#include "accounts/AccountDiscoveryService.h"
#include "accounts/AccountPreferences.h"
#include "core/UsageCacheFiles.h"
#include "providers/ReplyTable.h"
#include "providers/codex/CodexKeychainService.h"
#include "providers/codex/CodexUsageViewModel.h"
#include "providers/codex/CodexUsageViewModelFixture.h"
#include "providers/copilot/CopilotUsageViewModel.h"
#include "providers/opencode/OpenCodeUsageViewModel.h"
#include "providers/secondary/SecondaryCodexAccountVM.h"
#include "system/MemorySecretStore.h"
#include "widgets/publisher/AccountKeys.h"
#include "widgets/publisher/DashboardTestSupport.h"
#include "widgets/publisher/PublishContext.h"
#include "widgets/publisher/PublisherFixture.h"

#include <QCoroTask>
#include <QDir>

#include <gtest/gtest.h>

namespace quillmere::widgets::publisher::testing {
namespace {

using providers::codex::CodexWebResult;

// Codex, Copilot and OpenCode as their own view models, each read once without a network:
// Codex from a web reading handed in, Copilot from a loopback API, OpenCode from its cache.
class PublisherDashboardsTest : public PublisherFixture {
protected:
    // Members of this class are destroyed before the base destructor's body runs, so the base's
    // own releaseModel() would come too late: the Codex view model holds a pointer to
    // m_codexKeychain. The base's second call then only resets empty pointers.
    ~PublisherDashboardsTest() override { releaseModel(); }

    PublisherDashboardsTest()
    {
        // Only stored here; it runs when the model asks for a provider, so m_codex, m_copilot and
        // m_openCode stay null until then. A tool outside these three gets nullptr.
        m_makeProvider = [this](core::ToolID tool) -> std::unique_ptr<core::ToolProvider> {
            switch (tool) {
            case core::ToolID::Codex:
                return makeCodex();
            case core::ToolID::Copilot:
                return makeCopilot();
            case core::ToolID::OpenCode:
                return makeOpenCode();
            default:
                return nullptr;
            }
        };
    }

    // Replaces each outside source of the view model with a canned answer. The caller owns the
    // result; m_codex only watches it and dangles once releaseModel() has run.
    std::unique_ptr<core::ToolProvider> makeCodex()
    {
        providers::codex::CodexUsageViewModel::Environment environment;
        environment.clock = &m_clock;
        environment.preferences = &m_preferences;
        environment.keychain = &m_codexKeychain;
        environment.home = m_home.path();
        // Fixed to true whatever folders the test creates. The publisher's side goes by
        // model().accountDiscovery(), which each test sets up on its own.
        environment.hasPrimaryAccount = [] { return true; };
        environment.offlineSince = [] { return std::optional<base::Instant>(); };
        // The local app server reports a missing binary, which leaves webUsage below as the source
        // of the limits.
        environment.appServer =
            [](std::optional<QString>) -> QCoro::Task<providers::codex::CodexRPCService::Result> {
            co_return providers::codex::CodexRPCService::Result{
                std::nullopt, providers::codex::CodexServiceError::of(
                                  providers::codex::CodexServiceError::Kind::BinaryNotFound)};
        };
        environment.endAppServer = [] {};
        // Answers with 30 percent used of a 300-minute window that resets an hour from the manual
        // clock's present. Those 300 minutes are what the first test later sees as the title
        // "5-Hour Session". The credentials go back as they came, so the reading changes nothing
        // about the sign-in.
        environment.webUsage = [this](providers::codex::CodexWebCredentials sent)
            -> QCoro::Task<CodexWebResult<providers::codex::CodexWebUsage>> {
            providers::codex::CodexRateLimits limits;
            limits.primary = {30.0, 300, m_clock.now() + 3600.0};
            CodexWebResult<providers::codex::CodexWebUsage> result;
            result.value = providers::codex::CodexWebUsage{{}, limits};
            result.credentials = sent;
            co_return result;
        };
        environment.markCooldown = [](base::Instant) {};
        environment.coordinatedCooldown = [] { return std::optional<base::Instant>(); };
        environment.liveRequestActive = [](base::Instant) { return false; };
        environment.parserCacheFolder = m_home.file(QStringLiteral("parser-cache"));
        // The three banked-reset calls finish at once with default-constructed results, so they
        // add no data to the reading.
        environment.bankedResets.data = [](providers::codex::CodexWebCredentials)
            -> QCoro::Task<CodexWebResult<providers::codex::CodexBankedResetData>> {
            co_return CodexWebResult<providers::codex::CodexBankedResetData>{};
        };
        environment.bankedResets.inventory = [](providers::codex::CodexWebCredentials)
            -> QCoro::Task<CodexWebResult<providers::codex::CodexBankedResetInventory>> {
            co_return CodexWebResult<providers::codex::CodexBankedResetInventory>{};
        };
        environment.bankedResets.announcements = [](bool)
            -> QCoro::Task<CodexWebResult<QList<providers::codex::CodexGlobalResetAnnouncement>>> {
            co_return CodexWebResult<QList<providers::codex::CodexGlobalResetAnnouncement>>{};
        };
        environment.accountName = [] { return std::optional<QString>(); };
        auto vm = std::make_unique<providers::codex::CodexUsageViewModel>(environment);
        // Taken before the return, because the move out of this function leaves the local vm
        // empty.
        m_codex = vm.get();
        return vm;
    }

    std::unique_ptr<core::ToolProvider> makeCopilot()
    {
        // The environment is tied to m_host, so the answers that readAll() registers there are
        // what refresh() gets to see.
        auto vm = std::make_unique<providers::copilot::CopilotUsageViewModel>(
            copilotLoopbackEnvironment(m_home, m_host, m_clock, m_preferences, m_processClock));
        m_copilot = vm.get();
        return vm;
    }

    std::unique_ptr<core::ToolProvider> makeOpenCode()
    {
        auto vm = std::make_unique<providers::opencode::OpenCodeUsageViewModel>(
            openCodeOfflineEnvironment(m_clock, m_preferences));
        m_openCode = vm.get();
        return vm;
    }

    // Each source is filled before its view model is told to read: credentials before the fetch,
    // loopback answers before refresh(), the cache file before loadCaches(). waitFor() blocks
    // until the coroutine has ended, so a pass published right after this call sees finished
    // readings. All three view models must exist, since their pointers are used unchecked.
    void readAll()
    {
        providers::codex::CodexWebCredentials credentials;
        credentials.accessToken = providers::codex::codexVMToken(QStringLiteral("acct-1"));
        credentials.refreshToken = QStringLiteral("refresh");
        QCoro::waitFor(m_codexKeychain.saveCredentials(credentials));
        QCoro::waitFor(m_codex->fetchWebRateLimits());

        // 255 of 300 requests remain, so 45 are used, or 15 percent. The plan "pro" is what the
        // dashboard later shows as "Pro".
        m_host.answer("/copilot_internal/user",
                      quillmere::testing::replies::json(
                          R"({"copilot_plan":"pro","quota_reset_date_utc":"2027-07-01T00:00:00Z",)"
                          R"("quota_snapshots":{"premium_interactions":)"
                          R"({"entitlement":300,"remaining":255}}})"));
        m_host.answer("/users/octocat/settings/billing/premium_request/usage",
                      quillmere::testing::replies::json(R"({"usageItems":[]})"));
        QCoro::waitFor(m_copilot->refresh());

        // One message dated now is enough to make the reading usable. The file key must match the
        // one loadCaches() looks up, or the view model stays without a reading.
        providers::opencode::OpenCodeUsageSummary summary;
        summary.totalMessages = 1;
        summary.lastActivityAt = m_clock.now();
        core::cache::writeCacheFile(summary.toJson(), QStringLiteral("opencode-summary"));
        m_openCode->loadCaches();
    }

    quillmere::testing::ReplyHost m_host;
    base::ManualClock m_processClock;
    // Must stay above m_codexKeychain, which is built on it: members are initialised in
    // declaration order and destroyed in reverse.
    system::MemorySecretStore m_codexSecrets{m_clock};
    providers::codex::CodexKeychainService m_codexKeychain{
        m_codexSecrets, m_home.file(QStringLiteral("codex-legacy.json"))};
    // These three own nothing. The model holds the view models, and the pointers are good only
    // while it lives.
    providers::codex::CodexUsageViewModel* m_codex = nullptr;
    providers::copilot::CopilotUsageViewModel* m_copilot = nullptr;
    providers::opencode::OpenCodeUsageViewModel* m_openCode = nullptr;
};

TEST_F(PublisherDashboardsTest, ThePayloadCarriesTheCodexCopilotAndOpenCodeDashboards)
{
    model().setEnabledToolIDs({core::ToolID::Codex, core::ToolID::Copilot, core::ToolID::OpenCode});
    // The model was already built by the line above, so the discovery has to look again to notice
    // the folder that this file creates.
    m_home.write(QStringLiteral(".codex/auth.json"), "{}");
    model().accountDiscovery().rescan();
    publisher().start(model());
    publisher().publish(true);
    // Without a counted pass the next check would prove nothing, since a payload that was never
    // filled has no dashboards either.
    ASSERT_GT(m_passes, 0);
    // Nothing read yet: Codex is not connected, Copilot and OpenCode have no reading.
    EXPECT_TRUE(m_lastPayload.dashboards.isEmpty());

    readAll();
    // Separates a reading that failed from a dashboard that was not published.
    ASSERT_TRUE(m_codex->isConnected());
    ASSERT_TRUE(m_copilot->hasUsableReading());
    ASSERT_TRUE(m_openCode->hasUsableReading());
    publisher().publish(true);
    // Refers to the payload member itself, so it would show the next pass's dashboards after
    // another publish.
    const QMap<QString, WidgetDashboard>& boards = m_lastPayload.dashboards;
    ASSERT_TRUE(boards.contains(QStringLiteral("codex")));
    EXPECT_EQ(boards.value(QStringLiteral("codex")).cards.first().title,
              QStringLiteral("5-Hour Session"));
    ASSERT_TRUE(boards.contains(QStringLiteral("copilot")));
    EXPECT_EQ(boards.value(QStringLiteral("copilot")).subscriptionType, QStringLiteral("Pro"));
    ASSERT_TRUE(boards.contains(QStringLiteral("opencode")));
    EXPECT_EQ(boards.value(QStringLiteral("opencode")).subscriptionType,
              QStringLiteral("Pay-as-you-go"));

    // A disabled tool has no dashboard.
    model().setEnabledToolIDs({core::ToolID::Copilot});
    publisher().publish(true);
    // Codex and OpenCode had boards a pass ago, so they vanish because of the enabled set and not
    // for want of a reading.
    EXPECT_EQ(m_lastPayload.dashboards.keys(), QList<QString>{QStringLiteral("copilot")});
}

TEST_F(PublisherDashboardsTest, CodexAndCopilotSeriesFollowTheirSessionHistories)
{
    // Seeded before the first model() call, because the view models load their history files when
    // they are made. Each pair is an age in seconds before kStart and a value, oldest first.
    seedUsageHistory(QStringLiteral("codex"), {{120.0, 1.5}, {60.0, -2.0}});
    seedUsageHistory(QStringLiteral("copilot"), {{17999.0, 4.0}});
    model().setEnabledToolIDs({core::ToolID::Codex, core::ToolID::Copilot});
    m_home.write(QStringLiteral(".codex/auth.json"), "{}");
    model().accountDiscovery().rescan();
    publisher().start(model());
    publisher().publish(true);
    const auto& series = m_lastPayload.sparklines;
    // The series keeps the order of recording and allows negative values. The extra parentheses
    // stop the macro from splitting its argument at the commas inside the braces.
    EXPECT_EQ(series.value(QStringLiteral("codex")),
              (QList<SparklinePoint>{{kStart - 120.0, 1.5}, {kStart - 60.0, -2.0}}));
    EXPECT_EQ(series.value(QStringLiteral("copilot")),
              (QList<SparklinePoint>{{kStart - 17999.0, 4.0}}));
    // Both tools have a series in this pass, and Codex is the one picked as primary.
    EXPECT_EQ(m_lastPayload.primarySparklineToolID, QStringLiteral("codex"));

    // Copilot's newest point counted at 17999 s old; at 18000 s, its history's age, it does not.
    m_clock.setNow(kStart + 1.0);
    // The age limit is exclusive: 17999 s counts, 18000 s does not. The Codex points are now 121 s
    // and 61 s old and stay well inside it.
    publisher().publish(true);
    EXPECT_FALSE(m_lastPayload.sparklines.contains(QStringLiteral("copilot")));
    EXPECT_TRUE(m_lastPayload.sparklines.contains(QStringLiteral("codex")));
}

TEST_F(PublisherDashboardsTest, ACodexSeriesNeedsThePrimaryCodexAccount)
{
    // Only an extra Codex folder: the default one is left out.
    seedUsageHistory(QStringLiteral("codex"), {{60.0, 2.0}});
    // Created before the first model() call, so no rescan is needed. The seeded history would
    // otherwise be enough for a series, which leaves the missing primary account as the reason
    // there is none.
    QDir().mkpath(m_home.file(QStringLiteral(".codex-work/sessions")));
    m_accountPreferences.setPrimaryUntracked(true, accounts::AccountKind::Codex);
    model().setEnabledToolIDs({core::ToolID::Codex});
    ASSERT_FALSE(model().accountDiscovery().hasPrimaryAccount(accounts::AccountKind::Codex));
    publisher().start(model());
    publisher().publish(true);
    EXPECT_FALSE(m_lastPayload.sparklines.contains(QStringLiteral("codex")));
    // With no series in the payload, no tool is named as primary either.
    EXPECT_EQ(m_lastPayload.primarySparklineToolID, std::nullopt);
}

TEST_F(PublisherDashboardsTest, AnExtraCodexAccountGetsItsDashboardUnderItsRecordKey)
{
    QDir().mkpath(m_home.file(QStringLiteral(".codex-work/sessions")));
    model().setEnabledToolIDs({core::ToolID::Codex});
    model().rebuildAccounts();
    // Has to stop the test here, because first() on an empty list is undefined.
    ASSERT_EQ(model().secondaryCodexVMs().size(), 1);
    providers::secondary::SecondaryCodexAccountVM& extra = *model().secondaryCodexVMs().first();
    // Named in full because PublisherFixture declares its own m_clock, which hides the model's. At
    // kStart the reset times used below still lie ahead.
    app::testing::AppViewModelFixture::m_clock.setNow(kStart);
    publisher().start(model());
    publisher().publish(true);
    // Not connected yet: no board.
    EXPECT_FALSE(m_lastPayload.dashboards.contains(QStringLiteral("codex:codex-work")));

    providers::codex::SessionParseResult read;
    providers::codex::CodexRateLimits limits;
    // 300 minutes make the five-hour window, with an hour left. 10080 minutes are seven days, with
    // 259200 s, or three days, left.
    limits.primary = {23.0, 300, kStart + 3600.0};
    limits.secondary = {41.0, 10080, kStart + 259200.0};
    read.rateLimits = limits;
    // Hands the parsed result straight to the account, so no session file has to be written or
    // read.
    extra.applySessionParseResult(read);
    ASSERT_TRUE(extra.isConnected());
    publisher().publish(true);
    // The key is "codex:" plus the folder name ".codex-work" without its dot. value() gives an
    // empty board for an unknown key, so the size check must come before the cards are indexed.
    const WidgetDashboard board =
        m_lastPayload.dashboards.value(QStringLiteral("codex:codex-work"));
    ASSERT_EQ(board.cards.size(), 2);
    EXPECT_EQ(board.cards[0].title, QStringLiteral("5-Hour Session"));
    EXPECT_EQ(board.cards[0].usedPercent, 23.0);
    EXPECT_EQ(board.cards[0].resetAt, kStart + 3600.0);
    EXPECT_EQ(board.cards[1].title, QStringLiteral("Weekly Limit"));
    EXPECT_EQ(board.cards[1].usedPercent, 41.0);

    // Codex switched off: the extra account's board goes with it.
    model().setEnabledToolIDs({core::ToolID::Copilot});
    publisher().publish(true);
    EXPECT_FALSE(m_lastPayload.dashboards.contains(QStringLiteral("codex:codex-work")));
}

TEST_F(PublisherDashboardsTest, ThePrimaryCodexAccountKeyIsItsIdentityDigest)
{
    // The sign-in is known before the view model is made, which reads it at once.
    providers::codex::CodexWebCredentials credentials;
    credentials.accessToken = providers::codex::codexVMToken(QStringLiteral("acct-1"));
    // No reading is fetched in this test: the key comes from the sign-in alone. The digest covers
    // the account id inside the token, not the token's own text.
    m_codexKeychain.remember(credentials);
    model().setEnabledToolIDs({core::ToolID::Codex});
    // Shows that the view model has taken up the remembered sign-in before the key is compared.
    ASSERT_TRUE(m_codex->bankedResetCacheScope());
    // "codex:" and the first 12 bytes of SHA-256 over "acct-1", worked out with sha256sum.
    EXPECT_EQ(accountKeys(PublishContext{model(), kStart}, *m_tokenSyncService)
                  .value(QStringLiteral("codex")),
              QStringLiteral("codex:ba36a4edd92d37c66d4e0546"));
}

} // namespace
} // namespace quillmere::widgets::publisher::testing
