/*
 * Registers the Z.ai tool as a descriptor fixed at compile time: its texts and colours, the places
 * a key may be found, and the factory for its service. Nothing here sends a request. The program
 * calls the factory through the descriptor's function pointer, with the environment that supplies
 * the clock and the request counter.
 */
#include "core/ProviderUsageViewModel.h"
#include "core/ToolDescriptor.h"
#include "providers/zai/ZaiService.h"

namespace quillmere::providers::zai {
namespace {

// Adjacent literals join into a single array element. A comma between them inside the parentheses
// would be the comma operator and leave just the last piece.
constexpr const char* kDescription[] = {
    ("Tracks your Z.ai GLM Coding Plan session/weekly limits and web-search quota. Paste "
     "an API key from the Z.ai console below (or set ZAI_API_KEY). Add more than one "
     "account if you run separate plans; the tray follows the one closest to its "
     "limit.")};

constexpr const char* kEnvironmentNames[] = {"ZAI_API_KEY", "GLM_API_KEY"};

constexpr const char* kKeyFiles[] = {"/.config/dirirevev/zai.json", "/.config/zai/key.json"};

std::shared_ptr<core::ProviderUsageService>
makeService(const core::ProviderUsageEnvironment& environment)
{
    // Default hosts are used and no account override is passed, so the service works from the
    // stored keys.
    return std::make_shared<ZaiService>(core::clockOf(environment), ZaiHosts(),
                                        environment.recordRequest);
}

} // namespace
} // namespace quillmere::providers::zai

namespace quillmere {

// constinit rejects an initialiser that would need code at start-up, so other static objects can
// read this at any time. The accent repeats brandHex in decimal (2F is 47, 6B is 107, FF is 255):
// change both together.
constinit const core::ToolDescriptor core::tools::kZai{
    .id = core::ToolID::Zai,
    .raw = "zai",
    .displayName = "Z.ai",
    .shortCode = "ZAI",
    .accent = {47, 107, 255},
    .brandHex = "2F6BFF",
    .optIn = true,
    .makeService = &providers::zai::makeService,
    .consolePage = "https://z.ai/manage-apikey/apikey-list",
    .notifiesByDefault = true,
    .hasMenuBarRightColumn = true,
    .keySources = {.account = "zai",
                   .environmentNames = providers::zai::kEnvironmentNames,
                   .homeFiles = providers::zai::kKeyFiles},
    .description = providers::zai::kDescription,
    .asksForProviderKey = true,
    .foundWhen = {.asksTool = true},
    .toolSetupHint = "Paste an API key from the Z.ai console in Settings. You can add "
                     "more accounts there.",
    .setup = core::ToolSetup::Settings,
};

} // namespace quillmere
