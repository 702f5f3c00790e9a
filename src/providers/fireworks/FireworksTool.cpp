#include "core/ProviderUsageViewModel.h"
#include "core/ToolDescriptor.h"
#include "providers/fireworks/FireworksService.h"

namespace quillmere::providers::fireworks {
namespace {

constexpr const char* kDescription[] = {
    "Tracks what you spend on the Fireworks API. Paste a key from", "app.fireworks.ai",
    ("below (or set FIREWORKS_API_KEY). Fireworks publishes no credit balance and no "
     "quota window, so this is your last 30 days of spend rather than a percentage. The "
     "account is detected from your key; fill it in only if the key can reach more than "
     "one.")};

constexpr const char* kEnvironmentNames[] = {"FIREWORKS_API_KEY", "FIREWORKS_KEY"};

constexpr const char* kKeyFiles[] = {"/.config/dirirevev/fireworks.json", "/.fireworks/auth.ini"};

std::shared_ptr<core::ProviderUsageService>
makeService(const core::ProviderUsageEnvironment& environment)
{
    return std::make_shared<FireworksService>(core::clockOf(environment),
                                              core::preferencesOf(environment));
}

} // namespace
} // namespace quillmere::providers::fireworks

namespace quillmere {

constinit const core::ToolDescriptor core::tools::kFireworks{
    .id = core::ToolID::Fireworks,
    .raw = "fireworks",
    .displayName = "Fireworks",
    .shortCode = "FWK",
    .accent = {80, 25, 197},
    .brandHex = "5019C5",
    .optIn = true,
    .makeService = &providers::fireworks::makeService,
    .consolePage = "https://app.fireworks.ai",
    .notifiesByDefault = false,
    .hasMenuBarRightColumn = true,
    .keySources = {.account = "fireworks",
                   .environmentNames = providers::fireworks::kEnvironmentNames,
                   .homeFiles = providers::fireworks::kKeyFiles},
    .description = providers::fireworks::kDescription,
    .asksForProviderKey = true,
    .hasKeyField = true,
    .foundWhen = {.asksTool = true},
    .toolSetupHint = "Paste a Fireworks API key in Settings. The card shows your last 30 "
                     "days of spend.",
    .setup = core::ToolSetup::Settings,
};

} // namespace quillmere
