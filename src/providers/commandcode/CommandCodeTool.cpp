#include "core/ProviderUsageViewModel.h"
#include "core/ToolDescriptor.h"
#include "providers/commandcode/CommandCodeService.h"

namespace quillmere::providers::commandcode {
namespace {

constexpr const char* kDescription[] = {
    ("Tracks your Command Code 5-hour and weekly limits, monthly credits and extra "
     "credits, the same numbers `/usage` shows in the CLI. If you have run `cmd login` on "
     "this computer there is nothing to set up. Otherwise sign in below, or paste an API "
     "key.")};

constexpr const char* kEnvironmentNames[] = {"COMMAND_CODE_API_KEY", "COMMANDCODE_API_KEY"};

constexpr const char* kKeyFiles[] = {"/.commandcode/auth.json"};

std::shared_ptr<core::ProviderUsageService>
makeService(const core::ProviderUsageEnvironment& environment)
{
    return std::make_shared<CommandCodeService>(core::clockOf(environment));
}

} // namespace
} // namespace quillmere::providers::commandcode

namespace quillmere {

constinit const core::ToolDescriptor core::tools::kCommandCode{
    .id = core::ToolID::CommandCode,
    .raw = "commandcode",
    .displayName = "Command Code",
    .shortCode = "CMD",
    .accent = {236, 72, 153},
    .brandHex = "EC4899",
    .optIn = true,
    .makeService = &providers::commandcode::makeService,
    .consolePage = "https://commandcode.ai",
    .notifiesByDefault = true,
    .hasMenuBarRightColumn = true,
    .keySources = {.account = "commandcode",
                   .environmentNames = providers::commandcode::kEnvironmentNames,
                   .homeFiles = providers::commandcode::kKeyFiles},
    .description = providers::commandcode::kDescription,
    .hasKeyField = true,
    .foundWhen = {.asksTool = true},
    .toolSetupHint = "Sign in with your Command Code account, or sign into its CLI and "
                     "Quillmere picks it up.",
    .setup = core::ToolSetup::SignIn,
};

} // namespace quillmere
