#include "core/ProviderUsageViewModel.h"
#include "core/ToolDescriptor.h"
#include "providers/hermes/HermesUsage.h"
#include "providers/hermes/HermesUsageReader.h"
#include "providers/nous/BuildSettings.h"
#include "providers/nous/NousPortalService.h"

namespace quillmere::providers::nous {
namespace {

constexpr const char* kDescription[] = {
    ("Tracks your Nous Portal subscription: how much of this month's credits Hermes Agent "
     "and anything else on the account has used, when they renew, your top-up and total "
     "credits, and the tokens Hermes sent through Nous this month. It reads the sign-in "
     "Hermes saved with `hermes portal`, read-only, and never renews it (that would sign "
     "Hermes out). Hermes renews it whenever it runs, so if Hermes has been idle for a "
     "while the card shows its last reading until Hermes runs again.")};

constexpr core::ToolPlace kPlaces[] = {
    {core::PlaceRoot::Home, ".hermes/shared/nous_auth.json"},
};

std::shared_ptr<core::ProviderUsageService>
makeService(const core::ProviderUsageEnvironment& environment)
{
    return std::make_shared<NousPortalService>(core::clockOf(environment), hermes::hermesHome(),
                                               &hermes::hermesTokensThisMonth);
}

} // namespace
} // namespace quillmere::providers::nous

namespace quillmere {

constinit const core::ToolDescriptor core::tools::kNous{
    .id = core::ToolID::Nous,
    .raw = "nous",
    .displayName = "Nous Research",
    .shortCode = "NOU",
    .accent = {201, 154, 46},
    .brandHex = "C99A2E",
    .optIn = true,
    .makeService = &providers::nous::makeService,
    .consolePage = "https://" QUILLMERE_NOUS_PORTAL_HOST "/manage-subscription",
    .notifiesByDefault = true,
    .hasMenuBarRightColumn = true,
    .description = providers::nous::kDescription,
    .signInCommand = "hermes portal",
    .foundWhen = {.places = providers::nous::kPlaces, .asksTool = true},
    .toolSetupHint = "Run `hermes portal` in a terminal to sign Hermes Agent in to Nous "
                     "Portal. Quillmere reads that sign-in.",
};

} // namespace quillmere
