#include "core/ProviderUsageViewModel.h"
#include "core/ToolDescriptor.h"
#include "providers/gemini/GeminiUsageViewModel.h"

namespace quillmere::providers::gemini {
namespace {

std::unique_ptr<core::ToolProvider> makeProvider(const core::ProviderUsageEnvironment& environment,
                                                 insights::ProviderResetNotifier*)
{
    GeminiUsageViewModel::Environment own;
    own.clock = environment.clock;
    own.preferences = environment.preferences;
    own.offlineSince = environment.offlineSince;
    own.deliver = environment.deliver;
    own.openUrl = environment.openUrl;
    return std::make_unique<GeminiUsageViewModel>(own);
}

} // namespace
} // namespace quillmere::providers::gemini

namespace quillmere {

constinit const core::ToolDescriptor core::tools::kGemini{
    .id = core::ToolID::Gemini,
    .raw = "gemini",
    .displayName = "Gemini",
    .shortCode = "GEM",
    .accent = {66, 133, 244},
    .brandHex = "4285F4",
    .optIn = true,
    .makeProvider = &providers::gemini::makeProvider,
};

} // namespace quillmere
