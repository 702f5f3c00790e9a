#include "app/GenericProviders.h"

#include "app/QuietHoursNoticeGate.h"
#include "base/Clock.h"
#include "base/Preferences.h"
#include "core/ProviderUsageService.h"
#include "platform/PowerBudget.h"
#include "platform/SystemEventCoordinator.h"
#include "providers/antigravity/AntigravityUsageViewModel.h"
#include "providers/apicredits/APICreditsService.h"
#include "providers/claude/ClaudeUsageViewModel.h"
#include "providers/codex/CodexUsageViewModel.h"
#include "providers/commandcode/CommandCodeService.h"
#include "providers/copilot/CopilotUsageViewModel.h"
#include "providers/cursor/CursorUsageViewModel.h"
#include "providers/cursor/GrokBotService.h"
#include "providers/deepseek/DeepSeekService.h"
#include "providers/devin/DevinService.h"
#include "providers/fireworks/FireworksService.h"
#include "providers/gemini/GeminiUsageViewModel.h"
#include "providers/grok/GrokCLIUsage.h"
#include "providers/grok/GrokService.h"
#include "providers/hermes/HermesUsage.h"
#include "providers/hermes/HermesUsageReader.h"
#include "providers/hyper/HyperService.h"
#include "providers/kimi/KimiService.h"
#include "providers/mistral/MistralService.h"
#include "providers/musecode/MuseCodeService.h"
#include "providers/nous/NousPortalPayloads.h"
#include "providers/nous/NousPortalService.h"
#include "providers/opencode/OpenCodeUsageViewModel.h"
#include "providers/openrouter/OpenRouterService.h"
#include "providers/qwen/QwenService.h"
#include "providers/synthetic/SyntheticService.h"
#include "providers/typesafe/TypeSafeService.h"
#include "providers/venice/VeniceService.h"
#include "providers/zai/ZaiService.h"
#include "services/NotificationDiagnosticsService.h"
#include "system/UserNotificationCenter.h"

#include <QDateTime>
#include <QPointer>

#include <memory>

namespace quillmere::app {

using core::ToolID;
using ClaudeViewModel = providers::claude::ClaudeUsageViewModel;

namespace {

// Stands in for a provider's service until that provider is built: never configured, and a
// fetch says so instead of failing silently.
class UnavailableService final : public core::ProviderUsageService {
public:
    explicit UnavailableService(ToolID tool)
        : m_tool(tool)
    {
    }

    bool isConfigured() const override { return false; }

    QCoro::Task<core::ProviderFetchOutcome> fetch() override
    {
        core::ProviderFetchOutcome outcome;
        outcome.state = core::ProviderConnectionState::needsSetup(
            core::displayName(m_tool) +
            QStringLiteral(" can't be read by this version of Quillmere yet."));
        co_return outcome;
    }

private:
    const ToolID m_tool;
};

std::shared_ptr<core::ProviderUsageService>
makeService(ToolID tool, const core::ProviderUsageEnvironment& environment,
            const std::shared_ptr<providers::grok::GrokCLIUsage::Reader>& grokReader)
{
    base::Clock& clock = environment.clock ? *environment.clock : base::Clock::system();
    base::Preferences& preferences =
        environment.preferences ? *environment.preferences : base::Preferences::shared();
    using APICredits = providers::apicredits::APICreditsService;
    switch (tool) {
    case ToolID::AnthropicAPI:
        return std::make_shared<APICredits>(APICredits::Vendor::anthropic, clock, preferences);
    case ToolID::OpenAIAPI:
        return std::make_shared<APICredits>(APICredits::Vendor::openAI, clock, preferences);
    case ToolID::DeepSeek:
        return std::make_shared<providers::deepseek::DeepSeekService>(clock);
    case ToolID::CommandCode:
        return std::make_shared<providers::commandcode::CommandCodeService>(clock);
    case ToolID::Devin:
        return std::make_shared<providers::devin::DevinService>(clock);
    case ToolID::Fireworks:
        return std::make_shared<providers::fireworks::FireworksService>(clock, preferences);
    case ToolID::Hyper:
        return std::make_shared<providers::hyper::HyperService>(clock);
    case ToolID::Kimi:
        return std::make_shared<providers::kimi::KimiService>(clock, preferences);
    case ToolID::Mistral:
        return std::make_shared<providers::mistral::MistralService>(clock);
    case ToolID::MuseCode:
        return std::make_shared<providers::musecode::MuseCodeService>(clock, preferences);
    case ToolID::Qwen:
        return std::make_shared<providers::qwen::QwenService>(clock, preferences);
    case ToolID::Grok:
        return std::make_shared<providers::grok::GrokService>(clock, grokReader);
    case ToolID::GrokBot:
        return std::make_shared<providers::cursor::GrokBotService>(clock);
    case ToolID::Nous:
        return std::make_shared<providers::nous::NousPortalService>(
            clock, providers::hermes::hermesHome(), &providers::hermes::hermesTokensThisMonth);
    case ToolID::OpenRouter:
        return std::make_shared<providers::openrouter::OpenRouterService>(clock);
    case ToolID::Synthetic:
        return std::make_shared<providers::synthetic::SyntheticService>(clock);
    case ToolID::TypeSafe:
        return std::make_shared<providers::typesafe::TypeSafeService>(clock, preferences);
    case ToolID::Venice:
        return std::make_shared<providers::venice::VeniceService>(clock);
    case ToolID::Zai:
        return std::make_shared<providers::zai::ZaiService>(clock, providers::zai::ZaiHosts(),
                                                            environment.recordRequest);
    default:
        return std::make_shared<UnavailableService>(tool);
    }
}

} // namespace

const QList<ToolID>& genericTools()
{
    static const QList<ToolID> tools{
        ToolID::Devin,     ToolID::Grok,         ToolID::GrokBot,   ToolID::OpenRouter,
        ToolID::Zai,       ToolID::Kimi,         ToolID::Qwen,      ToolID::DeepSeek,
        ToolID::Synthetic, ToolID::Fireworks,    ToolID::TypeSafe,  ToolID::CommandCode,
        ToolID::Mistral,   ToolID::Hyper,        ToolID::MuseCode,  ToolID::Venice,
        ToolID::Nous,      ToolID::AnthropicAPI, ToolID::OpenAIAPI,
    };
    return tools;
}

QList<int> defaultNotifyLevels(ToolID tool)
{
    switch (tool) {
    case ToolID::OpenRouter:
    case ToolID::Kimi:
    case ToolID::DeepSeek:
    case ToolID::Fireworks:
    case ToolID::TypeSafe:
    case ToolID::Hyper:
    case ToolID::Venice:
        return {};
    default:
        return {70, 90};
    }
}

std::optional<QUrl> consolePage(ToolID tool)
{
    const auto page = [](const char* address) { return QUrl(QString::fromLatin1(address)); };
    switch (tool) {
    case ToolID::Devin:
        return page("https://app.devin.ai/settings/plans");
    case ToolID::Grok:
        return page("https://grok.com");
    case ToolID::GrokBot:
        // Grok in Cursor is billed on Cursor's own dashboard.
        return page("https://cursor.com/dashboard/usage");
    case ToolID::OpenRouter:
        return page("https://openrouter.ai/keys");
    case ToolID::Zai:
        return page("https://z.ai/manage-apikey/apikey-list");
    case ToolID::Kimi:
        return page("https://platform.moonshot.ai/console");
    case ToolID::Qwen:
        return page("https://modelstudio.console.alibabacloud.com");
    case ToolID::DeepSeek:
        return page("https://platform.deepseek.com/usage");
    case ToolID::Synthetic:
        return page("https://synthetic.new");
    case ToolID::Fireworks:
        return page("https://app.fireworks.ai");
    case ToolID::TypeSafe:
        return page("https://console.typesafe.ai/usage");
    case ToolID::CommandCode:
        return page("https://commandcode.ai");
    case ToolID::Mistral:
        return page("https://console.mistral.ai/");
    case ToolID::Hyper:
        return page("https://hyper.charm.sh");
    case ToolID::MuseCode:
        return page("https://developers.musecode.meta.com/products/muse-code");
    case ToolID::Venice:
        return page("https://venice.ai/settings/api");
    case ToolID::Nous: {
        QUrl portal = providers::nous::NousPortalPayloads::defaultPortal();
        portal.setPath(QStringLiteral("/manage-subscription"));
        return portal;
    }
    case ToolID::AnthropicAPI:
        return page("https://console.anthropic.com/settings/admin-keys");
    case ToolID::OpenAIAPI:
        return page("https://platform.openai.com/settings/organization/admin-keys");
    default:
        return std::nullopt;
    }
}

namespace {

QCoro::Task<> deliverNotice(services::NotificationDiagnosticsService& notices,
                            core::ProviderNotice notice, std::function<void(bool)> delivered)
{
    system::NotificationRequest request;
    request.identifier = notice.identifier;
    request.title = notice.title;
    request.body = notice.body;
    request.playsSound = notice.playsSound;
    co_await notices.post(std::move(request), [delivered](const base::Status& outcome) {
        if (delivered) {
            delivered(outcome.isOk());
        }
    });
}

} // namespace

core::ProviderUsageEnvironment
genericProviderEnvironment(platform::SystemEventCoordinator& events, platform::PowerBudget& budget,
                           services::NotificationDiagnosticsService& notices)
{
    core::ProviderUsageEnvironment environment;
    QPointer<platform::SystemEventCoordinator> coordinator(&events);
    environment.offlineSince = [coordinator]() -> std::optional<base::Instant> {
        return coordinator ? coordinator->offlineSince() : std::nullopt;
    };
    environment.recordRequest = [&budget](const QString& source) {
        budget.record(platform::PowerBudget::Kind::Requests, source);
    };
    // Quiet hours hold usage notices back outside work hours and post them when work hours
    // begin: the notifiers have marked them announced already.
    const auto gate = std::make_shared<QuietHoursNoticeGate>(
        base::Preferences::shared(),
        [&notices](const core::ProviderNotice& notice, std::function<void(bool)> delivered) {
            deliverNotice(notices, notice, std::move(delivered)); // runs on by itself
        },
        [] { return QDateTime::currentDateTime(); });
    environment.deliver = [gate](const core::ProviderNotice& notice,
                                 std::function<void(bool)> delivered) {
        gate->deliver(notice, std::move(delivered));
    };
    return environment;
}

std::vector<std::unique_ptr<core::ToolProvider>>
makeToolProviders(const core::ProviderUsageEnvironment& environment,
                  insights::ProviderResetNotifier* resetNotifier)
{
    std::vector<std::unique_ptr<core::ToolProvider>> providers;
    ClaudeViewModel::Environment claude;
    claude.clock = environment.clock;
    claude.preferences = environment.preferences;
    claude.offlineSince = environment.offlineSince;
    claude.deliver = environment.deliver;
    claude.resetNotifier = resetNotifier;
    providers.push_back(std::make_unique<ClaudeViewModel>(claude));
    providers::codex::CodexUsageViewModel::Environment codex;
    codex.clock = environment.clock;
    codex.preferences = environment.preferences;
    codex.offlineSince = environment.offlineSince;
    codex.deliver = environment.deliver;
    codex.resetNotifier = resetNotifier;
    providers.push_back(std::make_unique<providers::codex::CodexUsageViewModel>(codex));
    providers::opencode::OpenCodeUsageViewModel::Environment opencode;
    opencode.clock = environment.clock;
    opencode.preferences = environment.preferences;
    opencode.openUrl = environment.openUrl;
    opencode.deliver = environment.deliver;
    opencode.recordRequest = environment.recordRequest;
    providers.push_back(std::make_unique<providers::opencode::OpenCodeUsageViewModel>(opencode));
    // One reader for the whole run, so `grok usage` is asked at most once at a time.
    const auto grokReader = std::make_shared<providers::grok::GrokCLIUsage::Reader>(
        environment.clock ? *environment.clock : base::Clock::system());
    providers::copilot::CopilotUsageViewModel::Environment copilot;
    copilot.clock = environment.clock;
    copilot.preferences = environment.preferences;
    copilot.offlineSince = environment.offlineSince;
    copilot.deliver = environment.deliver;
    copilot.openUrl = environment.openUrl;
    providers.push_back(std::make_unique<providers::copilot::CopilotUsageViewModel>(copilot));
    providers::antigravity::AntigravityUsageViewModel::Environment antigravity;
    antigravity.clock = environment.clock;
    antigravity.preferences = environment.preferences;
    antigravity.deliver = environment.deliver;
    antigravity.openUrl = environment.openUrl;
    providers.push_back(
        std::make_unique<providers::antigravity::AntigravityUsageViewModel>(antigravity));
    providers::gemini::GeminiUsageViewModel::Environment gemini;
    gemini.clock = environment.clock;
    gemini.preferences = environment.preferences;
    gemini.offlineSince = environment.offlineSince;
    gemini.deliver = environment.deliver;
    gemini.openUrl = environment.openUrl;
    providers.push_back(std::make_unique<providers::gemini::GeminiUsageViewModel>(gemini));
    providers::cursor::CursorUsageViewModel::Environment cursor;
    cursor.clock = environment.clock;
    cursor.preferences = environment.preferences;
    cursor.offlineSince = environment.offlineSince;
    cursor.deliver = environment.deliver;
    cursor.openUrl = environment.openUrl;
    providers.push_back(
        std::make_unique<providers::cursor::CursorUsageViewModel>(std::nullopt, cursor));
    for (const ToolID tool : genericTools()) {
        std::shared_ptr<core::ProviderUsageService> service =
            makeService(tool, environment, grokReader);
        auto model = std::make_unique<core::ProviderUsageViewModel>(
            tool, service, consolePage(tool), defaultNotifyLevels(tool), environment);
        providers.push_back(std::move(model));
    }
    return providers;
}

} // namespace quillmere::app
