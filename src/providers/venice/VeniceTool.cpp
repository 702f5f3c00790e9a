/*
 * Describes the Venice tool to the rest of the program as one constant descriptor that gathers its
 * identity, key sources, display texts and service factory. The description and environment-name
 * fields refer to the arrays in the unnamed namespace, whose static storage lasts for the whole
 * run.
 */
#include "core/ProviderUsageViewModel.h"
#include "core/ToolDescriptor.h"
#include "providers/venice/VeniceService.h"

namespace quillmere::providers::venice {
namespace {

// Adjacent literals join into one string, and the parentheses show where each array element begins
// and ends. The array thus has three pieces, with the address alone in the middle one.
constexpr const char* kDescription[] = {
    ("Tracks your Venice credit: pay-as-you-go USD, today's DIEM allowance (it refreshes "
     "at 00:00 UTC) and credits bundled with a Venice subscription, each worth one "
     "dollar. Paste an API key from"),
    "venice.ai/settings/api",
    ("below (or set VENICE_API_KEY). Any key works, an inference key included. Venice "
     "bills credit rather than a plan limit, so this is a balance rather than a "
     "percentage.")};

constexpr const char* kEnvironmentNames[] = {"VENICE_API_KEY", "VENICE_KEY"};

std::shared_ptr<core::ProviderUsageService>
makeService(const core::ProviderUsageEnvironment& environment)
{
    return std::make_shared<VeniceService>(core::clockOf(environment));
}

} // namespace
} // namespace quillmere::providers::venice

namespace quillmere {

// `constinit` makes the compiler reject an initialiser that needs run-time work, so code running
// during static initialisation already finds the descriptor filled in.
constinit const core::ToolDescriptor core::tools::kVenice{
    .id = core::ToolID::Venice,
    .raw = "venice",
    .displayName = "Venice",
    .shortCode = "VEN",
    .accent = {224, 90, 45},
    .brandHex = "E05A2D",
    .optIn = true,
    .makeService = &providers::venice::makeService,
    .consolePage = "https://venice.ai/settings/api",
    .notifiesByDefault = false,
    .hasMenuBarRightColumn = true,
    .keySources = {.account = "venice", .environmentNames = providers::venice::kEnvironmentNames},
    .description = providers::venice::kDescription,
    .asksForProviderKey = true,
    .hasKeyField = true,
    .foundWhen = {.asksTool = true},
    .toolSetupHint = "Paste an API key from venice.ai/settings/api in Settings. Any key "
                     "works, an inference key included.",
    .setup = core::ToolSetup::Settings,
};

} // namespace quillmere
