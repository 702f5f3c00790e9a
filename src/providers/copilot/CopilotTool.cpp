#include "core/ProviderUsageViewModel.h"
#include "core/ToolDescriptor.h"
#include "providers/copilot/CopilotUsageViewModel.h"

namespace quillmere::providers::copilot {
namespace {

constexpr core::ToolPlace kPlaces[] = {
    {core::PlaceRoot::ConfigHome, "gh/hosts.yml"},
    {core::PlaceRoot::Home, ".copilot"},
};

std::unique_ptr<core::ToolProvider> makeProvider(const core::ProviderUsageEnvironment& environment,
                                                 providers::ProviderResetNotifier*)
{
    CopilotUsageViewModel::Environment own;
    own.clock = environment.clock;
    own.preferences = environment.preferences;
    own.offlineSince = environment.offlineSince;
    own.deliver = environment.deliver;
    own.openUrl = environment.openUrl;
    return std::make_unique<CopilotUsageViewModel>(own);
}

} // namespace
} // namespace quillmere::providers::copilot

namespace quillmere {

constinit const core::ToolDescriptor core::tools::kCopilot{
    .id = core::ToolID::Copilot,
    .raw = "copilot",
    .displayName = "Copilot",
    .shortCode = "COP",
    .accent = {110, 64, 201},
    .brandHex = "6E40C9",
    .optIn = false,
    .makeProvider = &providers::copilot::makeProvider,
    .foundWhen = {.places = providers::copilot::kPlaces, .asksTool = false},
    .toolSetupHint = "Install the GitHub CLI, then run `gh auth login` and "
                     "`gh auth refresh -s user` in a terminal.",
};

} // namespace quillmere
