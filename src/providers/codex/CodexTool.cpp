/*
 * Presents Codex to the rest of the program as one constant descriptor and supplies the factory it
 * points to. The factory copies the shared environment into the view model's own and gives the
 * caller sole ownership of the new provider.
 */
#include "core/ProviderUsageViewModel.h"
#include "core/ToolDescriptor.h"
#include "providers/codex/CodexUsageViewModel.h"

namespace quillmere::providers::codex {
namespace {

constexpr core::ToolPlace kPlaces[] = {
    {core::PlaceRoot::Home, ".codex/sessions"},
};

std::unique_ptr<core::ToolProvider> makeProvider(const core::ProviderUsageEnvironment& environment,
                                                 providers::ProviderResetNotifier* resetNotifier)
{
    CodexUsageViewModel::Environment own;
    own.clock = environment.clock;
    own.preferences = environment.preferences;
    own.offlineSince = environment.offlineSince;
    own.deliver = environment.deliver;
    own.resetNotifier = resetNotifier;
    return std::make_unique<CodexUsageViewModel>(own);
}

} // namespace
} // namespace quillmere::providers::codex

namespace quillmere {

// constinit makes the build fail if this ever needs run-time initialization, so other static
// initializers can read it in any order. For that, its members must stay constant expressions.
constinit const core::ToolDescriptor core::tools::kCodex{
    .id = core::ToolID::Codex,
    .raw = "codex",
    .displayName = "Codex",
    .shortCode = "CDX",
    .accent = {16, 163, 127},
    .brandHex = "10A37F",
    .optIn = false,
    .makeProvider = &providers::codex::makeProvider,
    .foundWhen = {.places = providers::codex::kPlaces, .asksTool = true},
    .toolSetupHint = "Sign in with your ChatGPT account, or use the Codex CLI and "
                     "Quillmere picks it up.",
    .setup = core::ToolSetup::SignIn,
};

} // namespace quillmere
