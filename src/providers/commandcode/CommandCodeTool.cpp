#include "core/ProviderUsageViewModel.h"
#include "core/ToolDescriptor.h"
#include "providers/commandcode/CommandCodeService.h"

namespace quillmere::providers::commandcode {
namespace {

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
};

} // namespace quillmere
