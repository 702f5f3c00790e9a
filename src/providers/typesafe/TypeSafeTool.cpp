#include "core/ProviderUsageViewModel.h"
#include "core/ToolDescriptor.h"
#include "providers/typesafe/TypeSafeService.h"

namespace quillmere::providers::typesafe {
namespace {

std::shared_ptr<core::ProviderUsageService>
makeService(const core::ProviderUsageEnvironment& environment)
{
    return std::make_shared<TypeSafeService>(core::clockOf(environment),
                                             core::preferencesOf(environment));
}

} // namespace
} // namespace quillmere::providers::typesafe

namespace quillmere {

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
};

} // namespace quillmere
