#include "core/ProviderUsageViewModel.h"
#include "core/ToolDescriptor.h"
#include "providers/grok/GrokCLIUsage.h"
#include "providers/grok/GrokService.h"

namespace quillmere::providers::grok {
namespace {

std::shared_ptr<core::ProviderUsageService>
makeService(const core::ProviderUsageEnvironment& environment)
{
    base::Clock& clock = core::clockOf(environment);
    // The one reader of the service asks `grok usage` at most once at a time.
    return std::make_shared<GrokService>(clock, std::make_shared<GrokCLIUsage::Reader>(clock));
}

} // namespace
} // namespace quillmere::providers::grok

namespace quillmere {

constinit const core::ToolDescriptor core::tools::kGrok{
    .id = core::ToolID::Grok,
    .raw = "grok",
    .displayName = "Grok",
    .shortCode = "GRK",
    .accent = {110, 118, 129},
    .brandHex = "6E7681",
    .optIn = true,
    .makeService = &providers::grok::makeService,
    .consolePage = "https://grok.com",
    .notifiesByDefault = true,
    .hasMenuBarRightColumn = true,
};

} // namespace quillmere
