#include "core/ProviderUsageViewModel.h"
#include "core/ToolDescriptor.h"
#include "providers/copilot/CopilotUsageViewModel.h"

namespace quillmere::providers::copilot {
namespace {

std::unique_ptr<core::ToolProvider> makeProvider(const core::ProviderUsageEnvironment& environment,
                                                 insights::ProviderResetNotifier*)
{
    CopilotUsageViewModel::Environment own;
    own.clock = environment.clock;
    own.preferences = environment.preferences;
    own.offlineSince = environment.offlineSince;
    own.deliver = environment.deliver;
    own.openUrl = environment.openUrl;
    return std::make_unique<CopilotUsageViewModel>(own);
}

} // namespace
} // namespace quillmere::providers::copilot

namespace quillmere {

constinit const core::ToolDescriptor core::tools::kCopilot{
    .id = core::ToolID::Copilot,
    .raw = "copilot",
    .displayName = "Copilot",
    .shortCode = "COP",
    .accent = {110, 64, 201},
    .brandHex = "6E40C9",
    .optIn = false,
    .makeProvider = &providers::copilot::makeProvider,
};

} // namespace quillmere
