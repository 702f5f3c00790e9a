#include "core/ProviderUsageViewModel.h"
#include "core/ToolDescriptor.h"
#include "providers/cursor/GrokBotService.h"

namespace quillmere::providers::cursor {
namespace {

std::shared_ptr<core::ProviderUsageService>
makeService(const core::ProviderUsageEnvironment& environment)
{
    return std::make_shared<GrokBotService>(core::clockOf(environment));
}

} // namespace
} // namespace quillmere::providers::cursor

namespace quillmere {

constinit const core::ToolDescriptor core::tools::kGrokBot{
    .id = core::ToolID::GrokBot,
    .raw = "grokbot",
    .displayName = "Grok Bot",
    .shortCode = "GBT",
    .accent = {0, 194, 180},
    .brandHex = "00C2B4",
    .optIn = true,
    .makeService = &providers::cursor::makeService,
    .consolePage = "https://cursor.com/dashboard/usage",
    .notifiesByDefault = true,
    .hasMenuBarRightColumn = true,
};

} // namespace quillmere
