#include "core/ProviderUsageViewModel.h"
#include "core/ToolDescriptor.h"
#include "providers/antigravity/AntigravityUsageViewModel.h"

namespace quillmere::providers::antigravity {
namespace {

constexpr core::ToolPlace kPlaces[] = {
    {core::PlaceRoot::DataHome, "applications/antigravity.desktop"},
    {core::PlaceRoot::Home, ".gemini/antigravity"},
    {core::PlaceRoot::Home, ".gemini/antigravity-ide"},
    {core::PlaceRoot::Home, ".gemini/antigravity-cli"},
    {core::PlaceRoot::Home, ".gemini/bin/agy"},
};

constexpr const char* kPrograms[] = {"agy"};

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
    .foundWhen = {.places = providers::antigravity::kPlaces,
                  .programs = providers::antigravity::kPrograms,
                  .asksTool = false},
    .toolSetupHint = "Open Antigravity or run `agy`. Quillmere picks up the live quota "
                     "automatically.",
};

} // namespace quillmere
