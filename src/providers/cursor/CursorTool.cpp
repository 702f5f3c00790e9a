#include "core/ProviderUsageViewModel.h"
#include "core/ToolDescriptor.h"
#include "providers/cursor/CursorUsageViewModel.h"

namespace quillmere::providers::cursor {
namespace {

constexpr core::ToolPlace kCursorPlaces[] = {
    {core::PlaceRoot::ConfigHome, "Cursor"},
};

std::unique_ptr<core::ToolProvider> makeProvider(const core::ProviderUsageEnvironment& environment,
                                                 providers::ProviderResetNotifier*)
{
    CursorUsageViewModel::Environment own;
    own.clock = environment.clock;
    own.preferences = environment.preferences;
    own.offlineSince = environment.offlineSince;
    own.deliver = environment.deliver;
    own.openUrl = environment.openUrl;
    return std::make_unique<CursorUsageViewModel>(std::nullopt, own);
}

} // namespace
} // namespace quillmere::providers::cursor

namespace quillmere {

constinit const core::ToolDescriptor core::tools::kCursor{
    .id = core::ToolID::Cursor,
    .raw = "cursor",
    .displayName = "Cursor",
    .shortCode = "CUR",
    .accent = {0, 178, 255},
    .brandHex = "00B2FF",
    .optIn = false,
    .makeProvider = &providers::cursor::makeProvider,
    .foundWhen = {.places = providers::cursor::kCursorPlaces, .asksTool = true},
    .toolSetupHint = "Open the Cursor app and sign in. Quillmere picks it up "
                     "automatically.",
};

} // namespace quillmere
