/*
 * Describes Claude to the rest of the program through one constant descriptor: its names and
 * colours, the places that reveal an installation, and the factory that makes its provider.
 */
#include "core/ProviderUsageViewModel.h"
#include "core/ToolDescriptor.h"
#include "providers/claude/ClaudeUsageViewModel.h"

namespace quillmere::providers::claude {
namespace {

constexpr core::ToolPlace kPlaces[] = {
    {core::PlaceRoot::ConfigHome, "claude/.credentials.json"},
    {core::PlaceRoot::ConfigHome, "claude/projects"},
    {core::PlaceRoot::Home, ".claude/.credentials.json"},
    {core::PlaceRoot::Home, ".claude/projects"},
};

// The reset notifier is accepted to fit the factory's signature and left unused. Environment
// members not copied here keep their defaults.
std::unique_ptr<core::ToolProvider> makeProvider(const core::ProviderUsageEnvironment& environment,
                                                 providers::ProviderResetNotifier*)
{
    ClaudeUsageViewModel::Environment own;
    own.clock = environment.clock;
    own.preferences = environment.preferences;
    own.offlineSince = environment.offlineSince;
    own.deliver = environment.deliver;
    return std::make_unique<ClaudeUsageViewModel>(own);
}

} // namespace
} // namespace quillmere::providers::claude

namespace quillmere {

// constinit makes the compiler reject any initialiser that would need to run at start-up, so other
// static objects can read the descriptor whatever the initialisation order.
constinit const core::ToolDescriptor core::tools::kClaude{
    .id = core::ToolID::Claude,
    .raw = "claude",
    .displayName = "Claude",
    .shortCode = "CLA",
    .accent = {217, 119, 87},
    .brandHex = "D97757",
    .optIn = false,
    .makeProvider = &providers::claude::makeProvider,
    .foundWhen = {.places = providers::claude::kPlaces, .asksTool = true},
    .toolSetupHint = "Sign in with your Claude account, or sign into Claude Code and "
                     "Quillmere picks it up.",
    .setup = core::ToolSetup::SignIn,
};

} // namespace quillmere
