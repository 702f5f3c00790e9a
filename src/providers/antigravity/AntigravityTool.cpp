#include "core/ProviderUsageViewModel.h"
#include "core/ToolDescriptor.h"
#include "providers/antigravity/AntigravityUsageViewModel.h"

namespace quillmere::providers::antigravity {
namespace {

std::unique_ptr<core::ToolProvider> makeProvider(const core::ProviderUsageEnvironment& environment,
                                                 providers::ProviderResetNotifier*)
{
    AntigravityUsageViewModel::Environment own;
    own.clock = environment.clock;
    own.preferences = environment.preferences;
    own.deliver = environment.deliver;
    own.openUrl = environment.openUrl;
    return std::make_unique<AntigravityUsageViewModel>(own);
}

} // namespace
} // namespace quillmere::providers::antigravity

namespace quillmere {

constinit const core::ToolDescriptor core::tools::kAntigravity{
    .id = core::ToolID::Antigravity,
    .raw = "antigravity",
    .displayName = "Antigravity",
    .shortCode = "AGY",
    .accent = {52, 168, 83},
    .brandHex = "34A853",
    .optIn = true,
    .makeProvider = &providers::antigravity::makeProvider,
    // Its view model knows the places: Antigravity's folders, its desktop entry and the places
    // the quota service runs agy from, so onboarding finds only an agy the quota would use.
    .foundWhen = {.asksTool = true},
    .toolSetupHint = "Open Antigravity or run `agy`. Quillmere picks up the live quota "
                     "automatically.",
};

} // namespace quillmere
