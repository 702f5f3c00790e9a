#include "core/ProviderUsageViewModel.h"
#include "core/ToolDescriptor.h"
#include "providers/qwen/QwenService.h"

namespace quillmere::providers::qwen {
namespace {

constexpr const char* kDescription[] = {
    ("Tracks your Qwen Coding Plan 5-hour, weekly and monthly call quota from Alibaba "
     "Model Studio. Alibaba only exposes this quota to a signed-in console session, so "
     "connect yours below. API keys, including Coding Plan sk-sp- keys, cannot read it.")};

constexpr const char* kEnvironmentNames[] = {"ALIBABA_CODING_PLAN_COOKIE", "QWEN_CONSOLE_COOKIE"};

std::shared_ptr<core::ProviderUsageService>
makeService(const core::ProviderUsageEnvironment& environment)
{
    return std::make_shared<QwenService>(core::clockOf(environment),
                                         core::preferencesOf(environment));
}

} // namespace
} // namespace quillmere::providers::qwen

namespace quillmere {

constinit const core::ToolDescriptor core::tools::kQwen{
    .id = core::ToolID::Qwen,
    .raw = "qwen",
    .displayName = "Qwen",
    .shortCode = "QWN",
    .accent = {97, 92, 237},
    .brandHex = "615CED",
    .optIn = true,
    .makeService = &providers::qwen::makeService,
    .consolePage = "https://modelstudio.console.alibabacloud.com",
    .notifiesByDefault = true,
    .hasMenuBarRightColumn = true,
    .keySources = {.account = "qwen", .environmentNames = providers::qwen::kEnvironmentNames},
    .description = providers::qwen::kDescription,
    .foundWhen = {.asksTool = true},
    .toolSetupHint = "Sign into the Alibaba Model Studio console from Settings. Coding "
                     "Plan quota is only visible to a console session.",
    .setup = core::ToolSetup::Settings,
};

} // namespace quillmere
