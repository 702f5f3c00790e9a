/*
 * Defines the descriptor through which the Anthropic API appears as an opt-in tool. The descriptor
 * is a constant that points at the description, the environment variable names and the factory in
 * the unnamed namespace. Calling the factory yields an APICreditsService for Vendor::anthropic,
 * which does the fetching.
 */
#include "core/ProviderUsageViewModel.h"
#include "core/ToolDescriptor.h"
#include "providers/apicredits/APICreditsService.h"

namespace quillmere::providers::apicredits {
namespace {

// Adjacent literals inside a pair of parentheses join into one element, so the commas between the
// pairs decide where a piece ends. The address stands alone in the middle, and the last piece
// opens with the full stop that ends the sentence around it.
constexpr const char* kAnthropicAPIDescription[] = {
    ("Tracks what your Anthropic API organization spent this month and, if you enter the "
     "API credits you get each month, how much of them is left and when they renew. "
     "Anthropic shares spend only with an Admin key: an organization admin creates one "
     "at"),
    "console.anthropic.com/settings/admin-keys",
    (". Paste it below (or set ANTHROPIC_ADMIN_KEY). No API reports a credit balance, so "
     "what is left is your credit amount minus this month's spend. Anthropic updates "
     "spend within about 4 hours, sometimes up to 24.")};

constexpr const char* kAnthropicEnvironmentNames[] = {"ANTHROPIC_ADMIN_KEY",
                                                      "ANTHROPIC_ADMIN_API_KEY"};

// The service keeps references to the clock and preferences taken from `environment`, so both must
// outlive it. The hosts argument is left at its default, the public API.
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

// constinit makes the compiler reject an initializer that needs code at startup, so other static
// objects can use the descriptor whatever the initialization order. `accent` and `brandHex` spell
// one colour twice and must change together: 212, 162, 127 is D4, A2, 7F.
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
    .description = providers::apicredits::kAnthropicAPIDescription,
    .asksForProviderKey = true,
    .hasKeyField = true,
    .foundWhen = {.asksTool = true},
    .toolSetupHint = "Paste an Anthropic Admin key from "
                     "console.anthropic.com/settings/admin-keys in Settings, and the API "
                     "credits you get each month.",
    .setup = core::ToolSetup::Settings,
};

} // namespace quillmere
