#include "core/ProviderUsageViewModel.h"
#include "core/ToolDescriptor.h"
#include "providers/grok/GrokCLIUsage.h"
#include "providers/grok/GrokService.h"

namespace quillmere::providers::grok {
namespace {

constexpr const char* kDescription[] = {
    ("Tracks your Grok weekly pool and pay-as-you-go cap using the login the "
     "Grok CLI stored in ~/.grok/auth.json. No key needed.")};

constexpr core::ToolPlace kPlaces[] = {
    {core::PlaceRoot::Home, ".grok/auth.json"},
};

std::shared_ptr<core::ProviderUsageService>
makeService(const core::ProviderUsageEnvironment& environment)
{
    base::Clock& clock = core::clockOf(environment);
    // The one reader of the service asks `grok usage` at most once at a time.
    return std::make_shared<GrokService>(clock, std::make_shared<GrokCLIUsage::Reader>(clock));
}

} // namespace
} // namespace quillmere::providers::grok

namespace quillmere {

constinit const core::ToolDescriptor core::tools::kGrok{
    .id = core::ToolID::Grok,
    .raw = "grok",
    .displayName = "Grok",
    .shortCode = "GRK",
    .accent = {110, 118, 129},
    .brandHex = "6E7681",
    .optIn = true,
    .makeService = &providers::grok::makeService,
    .consolePage = "https://grok.com",
    .notifiesByDefault = true,
    .hasMenuBarRightColumn = true,
    .description = providers::grok::kDescription,
    .signInCommand = "grok login",
    .foundWhen = {.places = providers::grok::kPlaces, .asksTool = true},
    .toolSetupHint = "Run `grok login` in a terminal. Quillmere reads and refreshes the "
                     "token automatically.",
};

} // namespace quillmere
