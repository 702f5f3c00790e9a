#include "core/ProviderUsageViewModel.h"
#include "core/ToolDescriptor.h"
#include "providers/deepseek/DeepSeekService.h"

namespace quillmere::providers::deepseek {
namespace {

constexpr const char* kDescription[] = {
    "Tracks your DeepSeek credit balance. Paste an API key from", "platform.deepseek.com/api_keys",
    ("below (or set DEEPSEEK_API_KEY). DeepSeek publishes no quota window, "
     "so this is a balance rather than a percentage.")};

constexpr const char* kEnvironmentNames[] = {"DEEPSEEK_API_KEY", "DEEPSEEK_KEY"};

constexpr const char* kKeyFiles[] = {"/.config/dirirevev/deepseek.json",
                                     "/.config/deepseek/key.json"};

std::shared_ptr<core::ProviderUsageService>
makeService(const core::ProviderUsageEnvironment& environment)
{
    return std::make_shared<DeepSeekService>(core::clockOf(environment));
}

} // namespace
} // namespace quillmere::providers::deepseek

namespace quillmere {

constinit const core::ToolDescriptor core::tools::kDeepSeek{
    .id = core::ToolID::DeepSeek,
    .raw = "deepseek",
    .displayName = "DeepSeek",
    .shortCode = "DSK",
    .accent = {77, 107, 254},
    .brandHex = "4D6BFE",
    .optIn = true,
    .makeService = &providers::deepseek::makeService,
    .consolePage = "https://platform.deepseek.com/usage",
    .notifiesByDefault = false,
    .hasMenuBarRightColumn = true,
    .keySources = {.account = "deepseek",
                   .environmentNames = providers::deepseek::kEnvironmentNames,
                   .homeFiles = providers::deepseek::kKeyFiles},
    .description = providers::deepseek::kDescription,
    .asksForProviderKey = true,
    .hasKeyField = true,
    .foundWhen = {.asksTool = true},
    .toolSetupHint = "Paste an API key from platform.deepseek.com in Settings.",
    .setup = core::ToolSetup::Settings,
};

} // namespace quillmere
