#pragma once

#include "FakeToolProvider.h"
#include "accounts/AccountDiscoveryService.h"
#include "accounts/AccountPreferences.h"
#include "agents/ClaudeAgentActivityMonitor.h"
#include "base/Clock.h"
#include "base/Preferences.h"
#include "core/ProviderUsageViewModel.h"
#include "model/AppViewModel.h"
#include "providers/claude/ClaudeUsageClient.h"
#include "providers/claude/credentials/ClaudeCodeAuthMonitor.h"
#include "providers/claude/credentials/KeychainService.h"
#include "providers/codex/CodexBankedResetExpiryNotifier.h"
#include "providers/codex/CodexDisplayMode.h"
#include "providers/codex/CodexWebUsageService.h"
#include "providers/cursor/CursorAccountStore.h"
#include "providers/cursor/CursorOwnSession.h"
#include "providers/cursor/CursorSessionSource.h"
#include "providers/cursor/CursorTestTokens.h"
#include "providers/cursor/CursorUsageViewModel.h"
#include "providers/keys/APIKeyring.h"
#include "providers/secondary/SecondaryAccountViewModel.h"
#include "providers/secondary/SecondaryCodexAccountVM.h"
#include "support/DayFixedNow.h"
#include "support/TempHome.h"
#include "sync/OtherMacAccountsService.h"
#include "system/MemorySecretStore.h"
#include "system/ProgramLocator.h"
#include "system/RecordingDesktopServices.h"

#include <QCoroTask>
#include <QFile>
#include <QJsonArray>
#include <QSet>

#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <memory>
#include <utility>

namespace quillmere::providers::cursor {
class CursorAccountStore;
}

namespace quillmere::app::testing {

// The Claude API as seen without a network: every call fails at once.
class OfflineClaudeClient : public providers::claude::ClaudeUsageClient {
public:
    using APIError = providers::claude::APIError;

    QCoro::Task<providers::claude::APIResult<providers::claude::UsageLimits>>
    fetchUsage(QString) override
    {
        co_return APIError::of(APIError::Kind::transport, QStringLiteral("offline"));
    }
    QCoro::Task<providers::claude::APIResult<providers::claude::UsageAPIService::Plan>>
    fetchPlan(QString) override
    {
        co_return APIError::of(APIError::Kind::transport, QStringLiteral("offline"));
    }
    QCoro::Task<providers::claude::APIResult<providers::claude::OAuthTokenResponse>>
    refreshAccessToken(QString) override
    {
        co_return APIError::of(APIError::Kind::transport, QStringLiteral("offline"));
    }
    std::optional<base::Instant> retryAfterDate(const QString&, base::Instant) const override
    {
        return std::nullopt;
    }
};

// A model over fake tool view models (one per tool), a temporary home and its own preferences.
class AppViewModelFixture : public ::testing::Test {
protected:
    AppViewModelFixture()
        : m_preferences(m_home.file(QStringLiteral("prefs.json")))
        , m_accountPreferences(m_preferences)
    {
    }

    AppViewModel& model()
    {
        if (!m_model) {
            m_discovery = std::make_unique<accounts::AccountDiscoveryService>(m_accountPreferences,
                                                                              m_home.path());
            std::vector<std::unique_ptr<core::ToolProvider>> providers;
            for (const core::ToolID tool : core::allToolIDs()) {
                if (m_makeProvider) {
                    if (std::unique_ptr<core::ToolProvider> real = m_makeProvider(tool)) {
                        providers.push_back(std::move(real));
                        continue;
                    }
                }
                std::unique_ptr<FakeToolProvider> fake =
                    m_columnTools.contains(tool)
                        ? std::make_unique<FakeColumnsToolProvider>(tool, m_preferences)
                        : std::make_unique<FakeToolProvider>(tool);
                m_fakes[tool] = fake.get();
                providers.push_back(std::move(fake));
            }
            AppViewModel::Environment environment;
            environment.preferences = &m_preferences;
            environment.discovery = m_discovery.get();
            environment.accountPreferences = &m_accountPreferences;
            environment.startSystemEvents = [this] { ++m_systemEventStarts; };
            // The program's publisher is process-wide: started here, its passes would run the
            // machine's process sweep and other chores on threads that outlive the test.
            environment.startWidgetPublisher = [this](AppViewModel&) { ++m_publisherStarts; };
            environment.otherMacs = m_otherMacsOverride ? m_otherMacsOverride : &m_otherMacs;
            environment.tokenSync = m_tokenSync;
            environment.codexDisplayMode = [this] { return m_codexDisplayMode; };
            environment.codexRightColumn = [this] { return m_codexRightColumn; };
            environment.agentActivity = &m_agentActivity;
            environment.clock = &m_clock;
            environment.cursorAccounts = m_cursorAccounts;
            environment.makeExtraClaude = [this](const accounts::AppAccount& account,
                                                 QObject* parent) {
                return new providers::secondary::SecondaryClaudeAccountVM(
                    account, extraClaudeEnvironment(), parent);
            };
            environment.makeExtraCodex = [this](const accounts::AppAccount& account,
                                                QObject* parent) {
                return new providers::secondary::SecondaryCodexAccountVM(
                    account, extraCodexEnvironment(), parent);
            };
            m_model = std::make_unique<AppViewModel>(std::move(providers), std::move(environment));
        }
        return *m_model;
    }

    // Extra Claude accounts read their tokens from the temporary home and a memory keyring,
    // and reach no network.
    providers::secondary::SecondaryClaudeAccountVM::Environment extraClaudeEnvironment()
    {
        providers::secondary::SecondaryClaudeAccountVM::Environment environment;
        environment.clock = &m_clock;
        environment.preferences = &m_preferences;
        environment.api = &m_extraClaudeClient;
        environment.keychain = &m_extraKeychain;
        environment.secrets = &m_extraSecrets;
        environment.authMonitor = &m_extraAuthMonitor;
        environment.home = m_home.path();
        environment.offlineSince = [] { return std::optional<base::Instant>(); };
        environment.shortLabel = [this](const accounts::AppAccount& account) {
            return m_accountPreferences.shortLabel(account);
        };
        environment.parseTranscripts = m_parseExtraTranscripts;
        environment.tokenSync = m_tokenSync; // none: the program's own
        return environment;
    }

    // Extra Codex accounts reach no network: their web service points at a closed port and
    // their notices go nowhere.
    providers::secondary::SecondaryCodexAccountVM::Environment extraCodexEnvironment()
    {
        providers::secondary::SecondaryCodexAccountVM::Environment environment;
        environment.clock = &m_clock;
        environment.preferences = &m_preferences;
        environment.web = &m_extraCodexWeb;
        environment.expiryNotifier = &m_extraCodexNotifier;
        environment.offlineSince = [] { return std::optional<base::Instant>(); };
        environment.shortLabel = [this](const accounts::AppAccount& account) {
            return m_accountPreferences.shortLabel(account);
        };
        environment.accountTitle = [this](const accounts::AppAccount& account) {
            return m_accountPreferences.accountTitle(account);
        };
        environment.parserCacheFolder = m_home.file(QStringLiteral("codex-parser-cache"));
        return environment;
    }
    // The generic view model of `tool` over `service`, on the fixture's clock and preferences,
    // every hour counted as work: what m_makeProvider gives for a snapshot tool under test.
    std::unique_ptr<core::ToolProvider>
    genericProvider(core::ToolID tool, std::shared_ptr<core::ProviderUsageService> service)
    {
        core::ProviderUsageEnvironment environment;
        environment.clock = &m_clock;
        environment.preferences = &m_preferences;
        environment.workSeconds = [](base::Instant, base::Instant) { return std::nullopt; };
        return std::make_unique<core::ProviderUsageViewModel>(
            tool, std::move(service), std::nullopt, QList<int>{}, environment);
    }
    // Cursor is read by its own view model over the temporary home, a memory keyring and a
    // closed port, with `accounts` as its added accounts. Call before model().
    void useCursorViewModel(providers::cursor::CursorAccountStore& accounts)
    {
        providers::keys::APIKeyring::replaceForTests(&m_keyringSecrets);
        m_keyringReplaced = true;
        m_cursorAccounts = &accounts;
        m_makeProvider = [this,
                          &accounts](core::ToolID tool) -> std::unique_ptr<core::ToolProvider> {
            if (tool != core::ToolID::Cursor) {
                return nullptr;
            }
            providers::cursor::CursorUsageViewModel::Environment environment;
            environment.clock = &m_clock;
            environment.preferences = &m_preferences;
            environment.accountPreferences = &m_accountPreferences;
            environment.hosts = {m_cursorWeb, QStringLiteral("https://cursor.com")};
            environment.sessions = std::make_shared<providers::cursor::CursorSessionSource>(
                m_home.path(), m_home.file(QStringLiteral(".config")), &m_keyringSecrets);
            environment.session = std::make_shared<providers::cursor::CursorOwnSession>(
                QStringLiteral("cursor-session"));
            environment.accountStore = &accounts;
            environment.configHome = m_home.file(QStringLiteral(".config"));
            environment.home = m_home.path();
            return std::make_unique<providers::cursor::CursorUsageViewModel>(std::nullopt,
                                                                             environment);
        };
    }
    // Adds an account of the Cursor user `user` to the store given to useCursorViewModel().
    void addCursorAccount(const QString& user)
    {
        const QString token = quillmere::testing::cursorTokenFor(QStringLiteral("auth0|") + user);
        const auto added = QCoro::waitFor(
            m_cursorAccounts->add({token, QStringLiteral("refresh-") + user},
                                  QStringLiteral("%1@example.com").arg(user), std::nullopt));
        ASSERT_TRUE(std::holds_alternative<providers::cursor::CursorAddedAccount>(added));
    }
    // The main Cursor session: Cursor's command line signed in as `user`, or nobody.
    void signInCursorMain(const std::optional<QString>& user)
    {
        if (user) {
            m_home.write(
                QStringLiteral(".cursor/auth.json"),
                R"({"accessToken":")" +
                    quillmere::testing::cursorTokenFor(QStringLiteral("auth0|") + *user).toUtf8() +
                    R"("})");
        } else {
            QFile::remove(m_home.file(QStringLiteral(".cursor/auth.json")));
        }
        // Dropping our own sign-in resolves the session afresh, as a refused cookie would.
        QCoro::waitFor(model().cursorVM()->signOutOwnSession());
    }
    ~AppViewModelFixture() override
    {
        m_model.reset();
        if (m_keyringReplaced) {
            providers::keys::APIKeyring::replaceForTests(nullptr);
        }
    }

    FakeToolProvider& fake(core::ToolID tool)
    {
        model();
        return *m_fakes.at(tool);
    }

    // The fake of a tool named in m_columnTools.
    FakeColumnsToolProvider& columnsFake(core::ToolID tool)
    {
        return dynamic_cast<FakeColumnsToolProvider&>(fake(tool));
    }

    // `tools`, in that order, switched on, set up, in the menu bar and reading 42 %.
    void showTools(const QList<core::ToolID>& tools)
    {
        QSet<core::ToolID> set;
        for (const core::ToolID tool : tools) {
            fake(tool).configured = true;
            fake(tool).text = QStringLiteral("42%");
            fake(tool).percent = 42;
            set.insert(tool);
        }
        model().setEnabledToolIDs(set);
        model().setMenuBarEnabledToolIDs(set);
        model().setToolOrder(tools);
    }

    void storeTools(const QString& key, const QStringList& raw)
    {
        m_preferences.setArray(key, QJsonArray::fromStringList(raw));
    }

    QStringList storedStrings(const QString& key) const
    {
        QStringList list;
        for (const QJsonValue& value : m_preferences.array(key).value_or(QJsonArray())) {
            list.append(value.toString());
        }
        list.sort();
        return list;
    }

    quillmere::testing::TempHome m_home;
    base::ManualClock m_clock{quillmere::testing::kDayFixedNow}; // the model's and its accounts'
    base::Preferences m_preferences;
    accounts::AccountPreferences m_accountPreferences;
    std::unique_ptr<accounts::AccountDiscoveryService> m_discovery;
    sync::OtherMacAccountsService m_otherMacs;
    sync::OtherMacAccountsService* m_otherMacsOverride = nullptr;     // set before model()
    providers::claude::ClaudeTokenSyncService* m_tokenSync = nullptr; // set before model()
    bool m_parseExtraTranscripts = false; // extra Claude accounts read their transcripts
    std::optional<providers::codex::CodexDisplayMode> m_codexDisplayMode;
    std::optional<providers::codex::CodexDisplayMode> m_codexRightColumn;
    QSet<core::ToolID>
        m_columnTools; // tools whose fakes offer menu-bar columns; set before model()
    std::map<core::ToolID, FakeToolProvider*> m_fakes;
    // Makes a tool's own view model in place of its fake; null keeps the fake. Set before model().
    std::function<std::unique_ptr<core::ToolProvider>(core::ToolID)> m_makeProvider;
    // The added Cursor accounts; null: the shared store. Set before model().
    providers::cursor::CursorAccountStore* m_cursorAccounts = nullptr;
    // Cursor's web host; nothing listens there unless a test says otherwise.
    QString m_cursorWeb = QStringLiteral("http://127.0.0.1:9");
    base::ManualClock m_agentClock;
    agents::ClaudeAgentActivityMonitor m_agentActivity{m_preferences, m_agentClock};
    system::MemorySecretStore m_extraSecrets{m_clock};
    system::MemorySecretStore m_keyringSecrets{m_clock}; // the provider keyring of Cursor's tests
    bool m_keyringReplaced = false;
    providers::claude::KeychainService m_extraKeychain{m_extraSecrets, m_preferences,
                                                       m_home.path()};
    OfflineClaudeClient m_extraClaudeClient;
    // Their sign-in opens no terminal: the desktop only records it, and no Claude Code is found.
    system::RecordingDesktopServices m_extraDesktop;
    providers::claude::ClaudeCodeAuthMonitor m_extraAuthMonitor{
        system::ProgramLocator(m_home.path(), QString()), m_home.path(), m_clock, m_extraDesktop};
    providers::codex::CodexWebUsageService m_extraCodexWeb{
        m_clock, providers::codex::CodexTokenRenewer(),
        providers::codex::CodexWebSettings{QStringLiteral("http://127.0.0.1:9"),
                                           QStringLiteral("http://127.0.0.1:9")}};
    providers::codex::CodexBankedResetExpiryNotifier m_extraCodexNotifier{
        m_clock, [] { return static_cast<system::UserNotificationCenter*>(nullptr); }};
    std::unique_ptr<AppViewModel> m_model;
    int m_systemEventStarts = 0; // times the model started the system event sources
    int m_publisherStarts = 0;   // times the model started the widget publisher
};

inline QStringList sortedRaw(const QSet<core::ToolID>& tools)
{
    QStringList list;
    for (const core::ToolID tool : tools) {
        list.append(core::toRaw(tool));
    }
    list.sort();
    return list;
}

} // namespace quillmere::app::testing
