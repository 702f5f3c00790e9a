#include "core/ProviderUsageViewModel.h"
#include "core/ToolDescriptor.h"
#include "providers/cursor/GrokBotService.h"

namespace quillmere::providers::cursor {
namespace {

constexpr const char* kGrokBotDescription[] = {
    ("Tracks the weekly Grok Bot pool your plan includes. Grok Bot is metered on your "
     "Cursor account, not on"),
    "x.ai",
    (", and that stays true when it comes with SuperGrok Heavy, so Quillmere reads "
     "it from the Cursor session already on this computer. Nothing to set up if "
     "you use Cursor here.")};

constexpr core::ToolPlace kGrokBotPlaces[] = {
    {core::PlaceRoot::ConfigHome, "Cursor/User/globalStorage/state.vscdb"},
};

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
    .description = providers::cursor::kGrokBotDescription,
    .foundWhen = {.places = providers::cursor::kGrokBotPlaces, .asksTool = true},
    .toolSetupHint = "Grok Bot is billed on your Cursor account: sign into Cursor on "
                     "this computer, or paste a cursor.com session in Settings.",
    .setup = core::ToolSetup::Settings,
};

} // namespace quillmere
