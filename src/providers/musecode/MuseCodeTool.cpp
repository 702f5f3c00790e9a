#include "core/ProviderUsageViewModel.h"
#include "core/ToolDescriptor.h"
#include "providers/musecode/MuseCodeService.h"

namespace quillmere::providers::musecode {
namespace {

constexpr const char* kDescription[] = {
    ("Tracks your Muse Code 5-hour and weekly limits: the plan quota behind Muse Wonder "
     "and Muse Wonder Full on the Everyday, High, Power and Maximum Usage subscriptions. "
     "It uses the sign-in the `muse` CLI saved on this computer, read-only. "
     "Pay-as-you-go Model API keys have no quota to show.")};

constexpr core::ToolPlace kPlaces[] = {
    {core::PlaceRoot::ConfigHome, "muse/auth.json"},
    {core::PlaceRoot::DataHome, "muse"},
    {core::PlaceRoot::Home, ".local/share/muse"},
    {core::PlaceRoot::Home, ".local/bin/muse"},
};

std::shared_ptr<core::ProviderUsageService>
makeService(const core::ProviderUsageEnvironment& environment)
{
    return std::make_shared<MuseCodeService>(core::clockOf(environment),
                                             core::preferencesOf(environment));
}

} // namespace
} // namespace quillmere::providers::musecode

namespace quillmere {

constinit const core::ToolDescriptor core::tools::kMuseCode{
    .id = core::ToolID::MuseCode,
    .raw = "musecode",
    .displayName = "Muse Code",
    .shortCode = "MUS",
    .accent = {4, 103, 223},
    .brandHex = "0467DF",
    .optIn = true,
    .makeService = &providers::musecode::makeService,
    .consolePage = "https://developers.musecode.meta.com/products/muse-code",
    .notifiesByDefault = true,
    .hasMenuBarRightColumn = true,
    .description = providers::musecode::kDescription,
    .signInCommand = "muse login",
    .foundWhen = {.places = providers::musecode::kPlaces, .asksTool = true},
    .toolSetupHint = "Run `muse login` in a terminal. If Settings asks, allow keyring "
                     "access so Quillmere can read that sign-in.",
};

} // namespace quillmere
