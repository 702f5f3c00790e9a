#include "core/UsageCacheFiles.h"
#include "providers/ReplyTable.h"
#include "providers/codex/CodexKeychainService.h"
#include "providers/codex/CodexUsageViewModel.h"
#include "providers/codex/CodexUsageViewModelFixture.h"
#include "providers/copilot/CopilotUsageViewModel.h"
#include "providers/opencode/OpenCodeUsageViewModel.h"
#include "system/MemorySecretStore.h"
#include "widgets/publisher/DashboardTestSupport.h"
#include "widgets/publisher/PublisherFixture.h"

#include <QCoroTask>

#include <gtest/gtest.h>

namespace quillmere::widgets::publisher::testing {
namespace {

using providers::codex::CodexWebResult;

// Codex, Copilot and OpenCode as their own view models, each read once without a network:
// Codex from a web reading handed in, Copilot from a loopback API, OpenCode from its cache.
class PublisherDashboardsTest : public PublisherFixture {
protected:
    PublisherDashboardsTest()
    {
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

    std::unique_ptr<core::ToolProvider> makeCodex()
    {
        providers::codex::CodexUsageViewModel::Environment environment;
        environment.clock = &m_clock;
        environment.preferences = &m_preferences;
        environment.keychain = &m_codexKeychain;
        environment.home = m_home.path();
        environment.hasPrimaryAccount = [] { return true; };
        environment.offlineSince = [] { return std::optional<base::Instant>(); };
        environment.appServer =
            [](std::optional<QString>) -> QCoro::Task<providers::codex::CodexRPCService::Result> {
            co_return providers::codex::CodexRPCService::Result{
                std::nullopt, providers::codex::CodexServiceError::of(
                                  providers::codex::CodexServiceError::Kind::BinaryNotFound)};
        };
        environment.endAppServer = [] {};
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
        m_codex = vm.get();
        return vm;
    }

    std::unique_ptr<core::ToolProvider> makeCopilot()
    {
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

    void readAll()
    {
        providers::codex::CodexWebCredentials credentials;
        credentials.accessToken = providers::codex::codexVMToken(QStringLiteral("acct-1"));
        credentials.refreshToken = QStringLiteral("refresh");
        QCoro::waitFor(m_codexKeychain.saveCredentials(credentials));
        QCoro::waitFor(m_codex->fetchWebRateLimits());

        m_host.answer("/copilot_internal/user",
                      quillmere::testing::replies::json(
                          R"({"copilot_plan":"pro","quota_reset_date_utc":"2027-07-01T00:00:00Z",)"
                          R"("quota_snapshots":{"premium_interactions":)"
                          R"({"entitlement":300,"remaining":255}}})"));
        m_host.answer("/users/octocat/settings/billing/premium_request/usage",
                      quillmere::testing::replies::json(R"({"usageItems":[]})"));
        QCoro::waitFor(m_copilot->refresh());

        providers::opencode::OpenCodeUsageSummary summary;
        summary.totalMessages = 1;
        summary.lastActivityAt = m_clock.now();
        core::cache::writeCacheFile(summary.toJson(), QStringLiteral("opencode-summary"));
        m_openCode->loadCaches();
    }

    quillmere::testing::ReplyHost m_host;
    base::ManualClock m_processClock;
    system::MemorySecretStore m_codexSecrets{m_clock};
    providers::codex::CodexKeychainService m_codexKeychain{
        m_codexSecrets, m_home.file(QStringLiteral("codex-legacy.json"))};
    providers::codex::CodexUsageViewModel* m_codex = nullptr;
    providers::copilot::CopilotUsageViewModel* m_copilot = nullptr;
    providers::opencode::OpenCodeUsageViewModel* m_openCode = nullptr;
};

TEST_F(PublisherDashboardsTest, ThePayloadCarriesTheCodexCopilotAndOpenCodeDashboards)
{
    model().setEnabledToolIDs({core::ToolID::Codex, core::ToolID::Copilot, core::ToolID::OpenCode});
    m_home.write(QStringLiteral(".codex/auth.json"), "{}");
    model().accountDiscovery().rescan();
    publisher().start(model());
    publisher().publish(true);
    ASSERT_GT(m_passes, 0);
    // Nothing read yet: Codex is not connected, Copilot and OpenCode have no reading.
    EXPECT_TRUE(m_lastPayload.dashboards.isEmpty());

    readAll();
    ASSERT_TRUE(m_codex->isConnected());
    ASSERT_TRUE(m_copilot->hasUsableReading());
    ASSERT_TRUE(m_openCode->hasUsableReading());
    publisher().publish(true);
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
    EXPECT_EQ(m_lastPayload.dashboards.keys(), QList<QString>{QStringLiteral("copilot")});
}

} // namespace
} // namespace quillmere::widgets::publisher::testing
