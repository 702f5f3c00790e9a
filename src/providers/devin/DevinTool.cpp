#include "core/ProviderUsageViewModel.h"
#include "core/ToolDescriptor.h"
#include "providers/devin/DevinService.h"

namespace quillmere::providers::devin {
namespace {

constexpr const char* kDescription[] = {
    ("Tracks your Devin weekly/daily quota and extra-usage balance using the "
     "login the Devin CLI or app already stored. No key needed.")};

constexpr core::ToolPlace kPlaces[] = {
    {core::PlaceRoot::DataHome, "devin/credentials.toml"},
    {core::PlaceRoot::ConfigHome, "Devin/User/globalStorage/state.vscdb"},
};

std::shared_ptr<core::ProviderUsageService>
makeService(const core::ProviderUsageEnvironment& environment)
{
    return std::make_shared<DevinService>(core::clockOf(environment));
}

} // namespace
} // namespace quillmere::providers::devin

namespace quillmere {

constinit const core::ToolDescriptor core::tools::kDevin{
    .id = core::ToolID::Devin,
    .raw = "devin",
    .displayName = "Devin",
    .shortCode = "DEV",
    .accent = {76, 110, 245},
    .brandHex = "4C6EF5",
    .optIn = true,
    .makeService = &providers::devin::makeService,
    .consolePage = "https://app.devin.ai/settings/plans",
    .notifiesByDefault = true,
    .hasMenuBarRightColumn = true,
    .description = providers::devin::kDescription,
    .signInCommand = "devin auth login",
    .foundWhen = {.places = providers::devin::kPlaces, .asksTool = true},
    .toolSetupHint = "Run `devin auth login` or sign into the Devin app. Quillmere picks "
                     "it up automatically.",
};

} // namespace quillmere
