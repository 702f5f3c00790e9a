#include "core/ProviderUsageViewModel.h"
#include "core/ToolDescriptor.h"
#include "providers/musecode/MuseCodeService.h"

namespace quillmere::providers::musecode {
namespace {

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
};

} // namespace quillmere
