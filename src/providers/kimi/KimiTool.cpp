#include "core/ProviderUsageViewModel.h"
#include "core/ToolDescriptor.h"
#include "providers/kimi/KimiService.h"

namespace quillmere::providers::kimi {
namespace {

constexpr const char* kEnvironmentNames[] = {"MOONSHOT_API_KEY", "KIMI_API_KEY"};

constexpr const char* kKeyFiles[] = {"/.config/dirirevev/kimi.json", "/.config/moonshot/key.json"};

std::shared_ptr<core::ProviderUsageService>
makeService(const core::ProviderUsageEnvironment& environment)
{
    return std::make_shared<KimiService>(core::clockOf(environment),
                                         core::preferencesOf(environment));
}

} // namespace
} // namespace quillmere::providers::kimi

namespace quillmere {

constinit const core::ToolDescriptor core::tools::kKimi{
    .id = core::ToolID::Kimi,
    .raw = "kimi",
    .displayName = "Kimi",
    .shortCode = "KMI",
    .accent = {108, 92, 231},
    .brandHex = "6C5CE7",
    .optIn = true,
    .makeService = &providers::kimi::makeService,
    .consolePage = "https://platform.moonshot.ai/console",
    .notifiesByDefault = false,
    .hasMenuBarRightColumn = true,
    .keySources = {.account = "kimi",
                   .environmentNames = providers::kimi::kEnvironmentNames,
                   .homeFiles = providers::kimi::kKeyFiles},
};

} // namespace quillmere
