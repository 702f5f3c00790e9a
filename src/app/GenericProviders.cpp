#include "app/GenericProviders.h"

#include "core/ProviderUsageService.h"
#include "core/ProviderUsageViewModel.h"

namespace quillmere::app {

using core::ToolID;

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

std::vector<std::unique_ptr<core::ToolProvider>> makeToolProviders()
{
    std::vector<std::unique_ptr<core::ToolProvider>> providers;
    for (const ToolID tool : genericTools()) {
        providers.push_back(std::make_unique<core::ProviderUsageViewModel>(
            tool, std::make_shared<UnavailableService>(tool), std::nullopt,
            defaultNotifyLevels(tool)));
    }
    return providers;
}

} // namespace quillmere::app
