#include "core/ProviderUsageViewModel.h"
#include "core/ToolDescriptor.h"
#include "providers/mistral/MistralService.h"

namespace quillmere::providers::mistral {
namespace {

std::shared_ptr<core::ProviderUsageService>
makeService(const core::ProviderUsageEnvironment& environment)
{
    return std::make_shared<MistralService>(core::clockOf(environment));
}

} // namespace
} // namespace quillmere::providers::mistral

namespace quillmere {

constinit const core::ToolDescriptor core::tools::kMistral{
    .id = core::ToolID::Mistral,
    .raw = "mistral",
    .displayName = "Mistral",
    .shortCode = "MIS",
    .accent = {250, 82, 15},
    .brandHex = "FA520F",
    .optIn = true,
    .makeService = &providers::mistral::makeService,
    .consolePage = "https://console.mistral.ai/",
    .notifiesByDefault = true,
    .hasMenuBarRightColumn = true,
};

} // namespace quillmere
