/*
 * Gives the provider pane tests generic view models over fake services, a keyring in memory and a
 * guard for environment variables. realTool() puts a fake into m_services, and the m_makeProvider
 * hook builds a view model over it when that tool is asked for; a tool without an entry gets
 * nullptr. The other helpers act on the model and view of the base fixture. A test goes on
 * steering the fake through m_services after the view model exists.
 */
#pragma once

#include "SettingsViewFixture.h"
#include "core/FakeUsageService.h"
#include "core/ProviderUsageViewModel.h"
#include "providers/keys/APIKeyStore.h"
#include "providers/keys/APIKeyring.h"
#include "ui/settings/providers/ProviderPane.h"

#include <QCoroTask>

#include <map>
#include <memory>
#include <optional>

namespace quillmere::ui::settings::testing {

using core::ToolID;

// Sets (or with nullopt unsets) one environment variable while it lives.
class PaneEnvironmentVariable {
public:
    PaneEnvironmentVariable(const char* name, const std::optional<QByteArray>& value)
        : m_name(name)
    {
        // qgetenv() gives an empty array both for an unset and for an empty variable, so the two
        // are told apart here and each is restored as it was.
        if (qEnvironmentVariableIsSet(name)) {
            m_saved = qgetenv(name);
        }
        if (value) {
            qputenv(name, *value);
        } else {
            qunsetenv(name);
        }
    }
    ~PaneEnvironmentVariable()
    {
        if (m_saved) {
            qputenv(m_name.constData(), *m_saved);
        } else {
            qunsetenv(m_name.constData());
        }
    }

private:
    QByteArray m_name;
    std::optional<QByteArray> m_saved;
};

inline core::ProviderMeter paneMeter(const QString& id, const QString& label)
{
    core::ProviderMeter meter;
    meter.id = id;
    meter.label = label;
    meter.used = 30;
    return meter;
}

// A settings view whose snapshot tools, where a test asks, are real generic view models over
// fake services; the keyring is a memory one.
class ProviderPaneFixture : public SettingsViewFixture {
protected:
    ProviderPaneFixture()
    {
        // The replacement holds for the whole process, so the destructor withdraws it before
        // m_keyring dies.
        providers::keys::APIKeyring::replaceForTests(&m_keyring);
        m_makeProvider = [this](ToolID tool) -> std::unique_ptr<core::ToolProvider> {
            const auto found = m_services.find(tool);
            if (found == m_services.end()) {
                return nullptr;
            }
            core::ProviderUsageEnvironment environment;
            // The environment points at the fixture's own clock and preferences, so a preference
            // written by a test is the one the view model reads.
            environment.clock = &m_clock;
            environment.preferences = &m_preferences;
            environment.workSeconds = [](base::Instant, base::Instant) { return std::nullopt; };
            return std::make_unique<core::ProviderUsageViewModel>(tool, found->second, std::nullopt,
                                                                  QList<int>{}, environment);
        };
    }
    ~ProviderPaneFixture() override { providers::keys::APIKeyring::replaceForTests(nullptr); }

    // Makes `tool` a generic view model whose fetches answer `outcome`; call before model().
    std::shared_ptr<core::testing_support::FakeUsageService>
    realTool(ToolID tool, const core::ProviderFetchOutcome& outcome)
    {
        auto service = std::make_shared<core::testing_support::FakeUsageService>();
        service->outcomes = {outcome};
        // A second call for the same tool replaces this entry, but a view model already built
        // keeps the earlier service.
        m_services[tool] = service;
        return service;
    }

    core::ProviderUsageViewModel& viewModel(ToolID tool)
    {
        core::ProviderUsageViewModel* found = model().simpleProviderViewModel(tool);
        EXPECT_NE(found, nullptr);
        return *found;
    }

    // Returns only when the refresh has finished, so a test can check its effects on the next
    // line.
    void fetch(ToolID tool) { QCoro::waitFor(viewModel(tool).refresh()); }

    void enable(ToolID tool, bool on)
    {
        model().setToolEnabled(tool, on);
        settle();
    }

    std::unique_ptr<ProviderPaneView> pane(ToolID tool)
    {
        auto made = std::make_unique<ProviderPaneView>(view(), tool);
        settle();
        return made;
    }

    bool secretsEmpty()
    {
        // Counts only accounts stored under the key store's service name.
        const system::SecretAccounts listed =
            QCoro::waitFor(m_keyring.accounts(providers::keys::APIKeyStore::kService));
        return listed.accounts.isEmpty();
    }

    system::MemorySecretStore m_keyring{m_clock};
    std::map<ToolID, std::shared_ptr<core::testing_support::FakeUsageService>> m_services;
};

} // namespace quillmere::ui::settings::testing
