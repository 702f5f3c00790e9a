#include "core/ProviderUsageViewModel.h"
#include "core/ToolDescriptor.h"
#include "providers/kimi/KimiService.h"

namespace quillmere::providers::kimi {
namespace {

constexpr const char* kDescription[] = {
    ("Tracks your Kimi usage. If you use the Kimi Code CLI (or paste a Kimi Code key "
     "starting with \"sk-kimi-\"), it shows your subscription's 5-hour and weekly quota. "
     "A Moonshot Open Platform key (\"sk-…\" from"),
    "platform.moonshot.ai",
    (") shows your pay-as-you-go dollar balance instead. With "
     "neither, it falls back to local Kimi Code token counts.")};

constexpr core::ToolPlace kPlaces[] = {
    {core::PlaceRoot::Home, ".kimi-code/sessions"},
    {core::PlaceRoot::Home, ".kimi/sessions"},
};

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
    .description = providers::kimi::kDescription,
    .hasKeyField = true,
    .foundWhen = {.places = providers::kimi::kPlaces, .asksTool = true},
    .toolSetupHint = "Paste a Moonshot API key from platform.moonshot.ai in Settings, "
                     "or use the Kimi Code CLI.",
    .setup = core::ToolSetup::Settings,
};

} // namespace quillmere
