#include "core/ProviderUsageViewModel.h"
#include "core/ToolDescriptor.h"
#include "providers/hyper/HyperService.h"

namespace quillmere::providers::hyper {
namespace {

std::shared_ptr<core::ProviderUsageService>
makeService(const core::ProviderUsageEnvironment& environment)
{
    return std::make_shared<HyperService>(core::clockOf(environment));
}

} // namespace
} // namespace quillmere::providers::hyper

namespace quillmere {

constinit const core::ToolDescriptor core::tools::kHyper{
    .id = core::ToolID::Hyper,
    .raw = "hyper",
    .displayName = "Charm Hyper",
    .shortCode = "HYP",
    .accent = {255, 96, 255},
    .brandHex = "FF60FF",
    .optIn = true,
    .makeService = &providers::hyper::makeService,
    .consolePage = "https://hyper.charm.sh",
    .notifiesByDefault = false,
    .hasMenuBarRightColumn = true,
};

} // namespace quillmere
