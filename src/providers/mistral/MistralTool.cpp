#include "core/ProviderUsageViewModel.h"
#include "core/ToolDescriptor.h"
#include "providers/mistral/MistralService.h"

namespace quillmere::providers::mistral {
namespace {

constexpr const char* kDescription[] = {
    ("Tracks how much of your monthly Mistral Vibe allowance (Le Chat Pro or Vibe Pro) "
     "you have used, and when it resets. Mistral only shows plan usage to a signed-in "
     "console session, and API keys cannot read it, so Quillmere opens the official "
     "sign-in page in a private one-time window. It does not read cookies from another "
     "browser.")};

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
    .description = providers::mistral::kDescription,
    .foundWhen = {.asksTool = true},
    .toolSetupHint = "Sign in with your Mistral account.",
    .setup = core::ToolSetup::SignIn,
};

} // namespace quillmere
