#include "core/ProviderUsageViewModel.h"
#include "core/ToolDescriptor.h"
#include "providers/hyper/HyperService.h"

namespace quillmere::providers::hyper {
namespace {

constexpr const char* kDescription[] = {
    ("Tracks your Charm Hyper Hypercredit balance (one Hypercredit is 5 cents). Paste an "
     "API key from"),
    "hyper.charm.sh",
    ("below, or set HYPER_API_KEY. A Hyper login saved by Crush, or a key saved in "
     "OpenCode, is picked up automatically. Hyper shares only the balance with an API "
     "key, so its 5-hour and weekly windows are not shown.")};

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
    .description = providers::hyper::kDescription,
    .asksForProviderKey = true,
    .hasKeyField = true,
    .foundWhen = {.asksTool = true},
    .toolSetupHint = "Paste an API key from hyper.charm.sh in Settings. A Hyper login "
                     "saved by Crush, or a key saved in OpenCode, is picked up "
                     "automatically.",
    .setup = core::ToolSetup::Settings,
};

} // namespace quillmere
