/*
 * Describes the TypeSafe tool in one constant descriptor, whose makeService entry builds a
 * TypeSafeService from the environment's clock and preferences.
 */
#include "core/ProviderUsageViewModel.h"
#include "core/ToolDescriptor.h"
#include "providers/typesafe/TypeSafeService.h"

namespace quillmere::providers::typesafe {
namespace {

// The adjacent literals join into one string, so the array holds a single element.
constexpr const char* kDescription[] = {
    ("Tracks Jev and System One requests, tokens and estimated spend from your TypeSafe "
     "usage dashboard. TypeSafe API keys cannot read account usage, so Quillmere opens "
     "the official sign-in page in a private one-time window. It does not read cookies "
     "from another browser. Every API key on the account is included automatically.")};

std::shared_ptr<core::ProviderUsageService>
makeService(const core::ProviderUsageEnvironment& environment)
{
    return std::make_shared<TypeSafeService>(core::clockOf(environment),
                                             core::preferencesOf(environment));
}

} // namespace
} // namespace quillmere::providers::typesafe

namespace quillmere {

// constinit makes the build fail unless the initialiser is constant, so the descriptor is ready
// before dynamic initialisation runs. accent and brandHex hold the same colour and have to change
// together: 88, 119, 232 is 58, 77, E8 in hex.
constinit const core::ToolDescriptor core::tools::kTypeSafe{
    .id = core::ToolID::TypeSafe,
    .raw = "typesafe",
    .displayName = "TypeSafe AI",
    .shortCode = "JEV",
    .accent = {88, 119, 232},
    .brandHex = "5877E8",
    .optIn = true,
    .makeService = &providers::typesafe::makeService,
    .consolePage = "https://console.typesafe.ai/usage",
    .notifiesByDefault = false,
    .hasMenuBarRightColumn = false,
    .description = providers::typesafe::kDescription,
    .foundWhen = {.asksTool = true},
    .toolSetupHint = "Sign in with your TypeSafe account.",
    .setup = core::ToolSetup::SignIn,
};

} // namespace quillmere
