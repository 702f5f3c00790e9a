/*
 * Describes Gemini to the rest of the program as one constant descriptor. Its factory copies the
 * shared environment into the view model's own and returns a new GeminiUsageViewModel.
 */
#include "core/ProviderUsageViewModel.h"
#include "core/ToolDescriptor.h"
#include "providers/gemini/GeminiUsageViewModel.h"

namespace quillmere::providers::gemini {
namespace {

// The same folder that GeminiUsageViewModel::isConfigured looks for; change both together.
constexpr core::ToolPlace kPlaces[] = {
    {core::PlaceRoot::Home, ".gemini"},
};

std::unique_ptr<core::ToolProvider> makeProvider(const core::ProviderUsageEnvironment& environment,
                                                 providers::ProviderResetNotifier*)
{
    // Fields not set here keep their defaults; an empty home makes the view model use
    // QDir::homePath().
    GeminiUsageViewModel::Environment own;
    own.clock = environment.clock;
    own.preferences = environment.preferences;
    own.offlineSince = environment.offlineSince;
    own.deliver = environment.deliver;
    own.openUrl = environment.openUrl;
    return std::make_unique<GeminiUsageViewModel>(own);
}

} // namespace
} // namespace quillmere::providers::gemini

namespace quillmere {

// constinit rejects any initialiser that would need code at start-up, so the descriptor can be
// read while other static objects are still being built.
constinit const core::ToolDescriptor core::tools::kGemini{
    .id = core::ToolID::Gemini,
    .raw = "gemini",
    .displayName = "Gemini",
    .shortCode = "GEM",
    .accent = {66, 133, 244},
    .brandHex = "4285F4",
    .optIn = true,
    .makeProvider = &providers::gemini::makeProvider,
    .foundWhen = {.places = providers::gemini::kPlaces, .asksTool = false},
    .toolSetupHint = "Only Gemini Code Assist Standard and Enterprise still report "
                     "usage: Google retired Gemini CLI for AI Pro, Ultra and free "
                     "accounts in June 2026. Sign in to the Gemini CLI, then turn it on.",
};

} // namespace quillmere
