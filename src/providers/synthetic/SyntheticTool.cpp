/*
 * Describes the Synthetic tool to the rest of the application as one constant descriptor, holding
 * its names, colours, key sources and setup texts. Its makeService entry points to the function
 * here that builds a SyntheticService from the environment's clock.
 */
#include "core/ProviderUsageViewModel.h"
#include "core/ToolDescriptor.h"
#include "providers/synthetic/SyntheticService.h"

namespace quillmere::providers::synthetic {
namespace {

// The last two literals have no comma between them and form one element; the parentheses mark that
// as intended.
constexpr const char* kDescription[] = {
    "Tracks your", "synthetic.new",
    "five-hour request allowance, weekly credits and hourly searches. Paste an API key from",
    "synthetic.new",
    ("below (or set SYNTHETIC_API_KEY). Add more than one account if you run "
     "separate subscriptions.")};

constexpr const char* kEnvironmentNames[] = {"SYNTHETIC_API_KEY"};

constexpr const char* kKeyFiles[] = {"/.config/dirirevev/synthetic.json"};

std::shared_ptr<core::ProviderUsageService>
makeService(const core::ProviderUsageEnvironment& environment)
{
    // No hosts are passed, so the service uses the defaults of SyntheticHosts.
    return std::make_shared<SyntheticService>(core::clockOf(environment));
}

} // namespace
} // namespace quillmere::providers::synthetic

namespace quillmere {

// constinit requires constant initialization, so the descriptor is ready before any dynamic
// initializer runs. `accent` and `brandHex` state the same colour (0x5B is 91, 0x3F is 63, 0xE0 is
// 224) and must change together.
constinit const core::ToolDescriptor core::tools::kSynthetic{
    .id = core::ToolID::Synthetic,
    .raw = "synthetic",
    .displayName = "Synthetic",
    .shortCode = "SYN",
    .accent = {91, 63, 224},
    .brandHex = "5B3FE0",
    .optIn = true,
    .makeService = &providers::synthetic::makeService,
    .consolePage = "https://synthetic.new",
    .notifiesByDefault = true,
    .hasMenuBarRightColumn = true,
    .keySources = {.account = "synthetic",
                   .environmentNames = providers::synthetic::kEnvironmentNames,
                   .homeFiles = providers::synthetic::kKeyFiles},
    .description = providers::synthetic::kDescription,
    .asksForProviderKey = true,
    .foundWhen = {.asksTool = true},
    .toolSetupHint = "Paste an API key from synthetic.new in Settings.",
    .setup = core::ToolSetup::Settings,
};

} // namespace quillmere
