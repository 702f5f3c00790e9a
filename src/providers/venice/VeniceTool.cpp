#include "core/ProviderUsageViewModel.h"
#include "core/ToolDescriptor.h"
#include "providers/venice/VeniceService.h"

namespace quillmere::providers::venice {
namespace {

constexpr const char* kEnvironmentNames[] = {"VENICE_API_KEY", "VENICE_KEY"};

std::shared_ptr<core::ProviderUsageService>
makeService(const core::ProviderUsageEnvironment& environment)
{
    return std::make_shared<VeniceService>(core::clockOf(environment));
}

} // namespace
} // namespace quillmere::providers::venice

namespace quillmere {

constinit const core::ToolDescriptor core::tools::kVenice{
    .id = core::ToolID::Venice,
    .raw = "venice",
    .displayName = "Venice",
    .shortCode = "VEN",
    .accent = {224, 90, 45},
    .brandHex = "E05A2D",
    .optIn = true,
    .makeService = &providers::venice::makeService,
    .consolePage = "https://venice.ai/settings/api",
    .notifiesByDefault = false,
    .hasMenuBarRightColumn = true,
    .keySources = {.account = "venice", .environmentNames = providers::venice::kEnvironmentNames},
};

} // namespace quillmere
