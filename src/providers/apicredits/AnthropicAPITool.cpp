#include "core/ProviderUsageViewModel.h"
#include "core/ToolDescriptor.h"
#include "providers/apicredits/APICreditsService.h"

namespace quillmere::providers::apicredits {
namespace {

constexpr const char* kAnthropicEnvironmentNames[] = {"ANTHROPIC_ADMIN_KEY",
                                                      "ANTHROPIC_ADMIN_API_KEY"};

std::shared_ptr<core::ProviderUsageService>
makeAnthropicService(const core::ProviderUsageEnvironment& environment)
{
    return std::make_shared<APICreditsService>(APICreditsService::Vendor::anthropic,
                                               core::clockOf(environment),
                                               core::preferencesOf(environment));
}

} // namespace
} // namespace quillmere::providers::apicredits

namespace quillmere {

constinit const core::ToolDescriptor core::tools::kAnthropicAPI{
    .id = core::ToolID::AnthropicAPI,
    .raw = "anthropicapi",
    .displayName = "Anthropic API",
    .shortCode = "ANT",
    .accent = {212, 162, 127},
    .brandHex = "D4A27F",
    .optIn = true,
    .makeService = &providers::apicredits::makeAnthropicService,
    .consolePage = "https://console.anthropic.com/settings/admin-keys",
    .notifiesByDefault = true,
    .hasMenuBarRightColumn = true,
    .keySources = {.account = "anthropicapi",
                   .environmentNames = providers::apicredits::kAnthropicEnvironmentNames},
};

} // namespace quillmere
