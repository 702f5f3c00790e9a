#include "core/ProviderUsageViewModel.h"
#include "core/ToolDescriptor.h"
#include "providers/openrouter/OpenRouterService.h"

namespace quillmere::providers::openrouter {
namespace {

constexpr const char* kDescription[] = {
    "Tracks your OpenRouter credits, balance and spend. Paste an API key from",
    "openrouter.ai/keys",
    ("below (or set OPENROUTER_API_KEY). Add one key per coding agent to see "
     "which agent is spending what, with a combined total on top.")};

constexpr const char* kEnvironmentNames[] = {"OPENROUTER_API_KEY", "OPENROUTER_KEY"};

constexpr const char* kKeyFiles[] = {"/.config/dirirevev/openrouter.json",
                                     "/.config/openrouter/key.json"};

std::shared_ptr<core::ProviderUsageService>
makeService(const core::ProviderUsageEnvironment& environment)
{
    return std::make_shared<OpenRouterService>(core::clockOf(environment));
}

} // namespace
} // namespace quillmere::providers::openrouter

namespace quillmere {

constinit const core::ToolDescriptor core::tools::kOpenRouter{
    .id = core::ToolID::OpenRouter,
    .raw = "openrouter",
    .displayName = "OpenRouter",
    .shortCode = "OPR",
    .accent = {100, 103, 242},
    .brandHex = "6467F2",
    .optIn = true,
    .makeService = &providers::openrouter::makeService,
    .consolePage = "https://openrouter.ai/keys",
    .notifiesByDefault = false,
    .hasMenuBarRightColumn = true,
    .keySources = {.account = "openrouter",
                   .environmentNames = providers::openrouter::kEnvironmentNames,
                   .homeFiles = providers::openrouter::kKeyFiles},
    .description = providers::openrouter::kDescription,
    .asksForProviderKey = true,
    .foundWhen = {.asksTool = true},
    .toolSetupHint = "Paste an API key from openrouter.ai/keys in Settings.",
    .setup = core::ToolSetup::Settings,
};

} // namespace quillmere
