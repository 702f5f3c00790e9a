#include "core/ProviderUsageViewModel.h"
#include "core/ToolDescriptor.h"
#include "providers/opencode/OpenCodeUsageViewModel.h"

namespace quillmere::providers::opencode {
namespace {

std::unique_ptr<core::ToolProvider> makeProvider(const core::ProviderUsageEnvironment& environment,
                                                 providers::ProviderResetNotifier*)
{
    OpenCodeUsageViewModel::Environment own;
    own.clock = environment.clock;
    own.preferences = environment.preferences;
    own.openUrl = environment.openUrl;
    own.deliver = environment.deliver;
    own.recordRequest = environment.recordRequest;
    return std::make_unique<OpenCodeUsageViewModel>(own);
}

} // namespace
} // namespace quillmere::providers::opencode

namespace quillmere {

constinit const core::ToolDescriptor core::tools::kOpenCode{
    .id = core::ToolID::OpenCode,
    .raw = "opencode",
    .displayName = "OpenCode",
    .shortCode = "OPC",
    .accent = {255, 138, 76},
    .brandHex = "FF8A4C",
    .optIn = false,
    .makeProvider = &providers::opencode::makeProvider,
    // OpenCode's own test keeps its folder scan for 30 s; asking it keeps that rule.
    .foundWhen = {.asksTool = true},
    .toolSetupHint = "Install OpenCode and run a session. API key, Zen and Go usage are "
                     "all read locally, no key needed.",
};

} // namespace quillmere
