#include "core/ProviderUsageViewModel.h"
#include "core/ToolDescriptor.h"
#include "providers/devin/DevinService.h"

namespace quillmere::providers::devin {
namespace {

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
};

} // namespace quillmere
