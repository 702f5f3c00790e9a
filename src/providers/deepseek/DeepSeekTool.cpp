#include "core/ProviderUsageViewModel.h"
#include "core/ToolDescriptor.h"
#include "providers/deepseek/DeepSeekService.h"

namespace quillmere::providers::deepseek {
namespace {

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
};

} // namespace quillmere
