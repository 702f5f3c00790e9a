/*
 * Lets publisher tests run with the real Claude and Codex view models in place of simple
 * providers. The two factories build each model on the fixture's clock, preferences, secrets and
 * temporary home, hand it over to the caller and keep a plain pointer for the test. What the
 * services answer lies in members that a test can change before it refreshes a model.
 */
#pragma once

#include "providers/claude/ClaudeUsageViewModel.h"
#include "providers/claude/api/APIError.h"
#include "providers/claude/credentials/KeychainService.h"
#include "providers/claude/limits/UsageLimits.h"
#include "providers/codex/CodexKeychainService.h"
#include "providers/codex/CodexUsageViewModel.h"
#include "providers/codex/CodexUsageViewModelFixture.h"
#include "system/MemorySecretStore.h"
#include "widgets/publisher/PublisherFixture.h"

#include <QCoroTask>
#include <QString>

#include <memory>
#include <optional>

namespace quillmere::widgets::publisher::testing {

// Answers Claude's usage fetches with `usage`, offline until a test says otherwise.
class ScriptedClaudeClient : public app::testing::OfflineClaudeClient {
public:
    QCoro::Task<providers::claude::APIResult<providers::claude::UsageLimits>>
    fetchUsage(QString) override
    {
        // Copies the member when the fetch runs, so a test sets `usage` first and fetches
        // afterwards.
        co_return usage;
    }

    providers::claude::APIResult<providers::claude::UsageLimits> usage{
        APIError::of(APIError::Kind::transport, QStringLiteral("offline"))};
};

// A publisher fixture whose Claude and Codex are their own view models over the temporary home,
// reaching no network: Claude's readings are handed in, Codex's web service answers m_webLimits.
class OwnToolsFixture : public PublisherFixture {
protected:
    // The models point at members of this class, which are destroyed before the base class is.
    // Releasing the model here lets them go while those members still exist.
    ~OwnToolsFixture() override { releaseModel(); }

    std::unique_ptr<core::ToolProvider> makeClaude()
    {
        providers::claude::ClaudeUsageViewModel::Environment environment;
        environment.clock = &m_clock;
        environment.preferences = &m_preferences;
        environment.api = &m_claudeClient;
        environment.keychain = &m_claudeKeychain;
        environment.cloud = &m_cloud;
        environment.home = m_home.path();
        // No value means that the machine is not offline, so the model does not hold back its
        // fetches on that account.
        environment.offlineSince = [] { return std::optional<base::Instant>(); };
        environment.hasPrimaryAccount = [] { return true; };
        // Drops each notice and never calls the callback, so no delivery is ever reported as done.
        environment.deliver = [](const core::ProviderNotice&, std::function<void(bool)>) {};
        environment.tokenSync = m_tokenSyncService.get();
        environment.parseTranscripts = false;
        auto vm = std::make_unique<providers::claude::ClaudeUsageViewModel>(environment);
        // Ownership leaves with the return; the pointer is valid only as long as the provider
        // lives.
        m_claude = vm.get();
        return vm;
    }

    std::unique_ptr<core::ToolProvider> makeCodex()
    {
        using namespace providers::codex; // the web service types
        CodexUsageViewModel::Environment environment =
            offlineCodexEnvironment(m_clock, m_preferences, m_codexKeychain, m_home.path());
        environment.webUsage =
            [this](CodexWebCredentials sent) -> QCoro::Task<CodexWebResult<CodexWebUsage>> {
            CodexWebResult<CodexWebUsage> result;
            // Read at each call, so changed limits show at the next fetch. The credentials go back
            // as they came, as if no renewal had been needed.
            result.value = CodexWebUsage{{}, m_webLimits};
            result.credentials = sent;
            co_return result;
        };
        auto vm = std::make_unique<CodexUsageViewModel>(environment);
        m_codex = vm.get();
        return vm;
    }

    // Shared by both keychains and declared before them, because members are built in this order
    // and each keychain is given the store.
    system::MemorySecretStore m_ownSecrets{m_clock};
    providers::claude::KeychainService m_claudeKeychain{m_ownSecrets, m_preferences, m_home.path()};
    providers::codex::CodexKeychainService m_codexKeychain{
        m_ownSecrets, m_home.file(QStringLiteral("codex-legacy.json"))};
    ScriptedClaudeClient m_claudeClient;
    providers::claude::ClaudeUsageViewModel* m_claude = nullptr;
    providers::codex::CodexUsageViewModel* m_codex = nullptr;
    providers::codex::CodexRateLimits m_webLimits; // what the ChatGPT usage service answers
};

} // namespace quillmere::widgets::publisher::testing
