#include "core/ProviderUsageViewModel.h"
#include "core/ToolDescriptor.h"
#include "providers/hermes/HermesUsage.h"
#include "providers/hermes/HermesUsageReader.h"
#include "providers/nous/BuildSettings.h"
#include "providers/nous/NousPortalService.h"

namespace quillmere::providers::nous {
namespace {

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
};

} // namespace quillmere
