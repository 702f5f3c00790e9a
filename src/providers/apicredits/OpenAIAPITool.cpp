#include "core/ProviderUsageViewModel.h"
#include "core/ToolDescriptor.h"
#include "providers/apicredits/APICreditsService.h"

namespace quillmere::providers::apicredits {
namespace {

constexpr const char* kOpenAIEnvironmentNames[] = {"OPENAI_ADMIN_KEY"};

std::shared_ptr<core::ProviderUsageService>
makeOpenAIService(const core::ProviderUsageEnvironment& environment)
{
    return std::make_shared<APICreditsService>(APICreditsService::Vendor::openAI,
                                               core::clockOf(environment),
                                               core::preferencesOf(environment));
}

} // namespace
} // namespace quillmere::providers::apicredits

namespace quillmere {

constinit const core::ToolDescriptor core::tools::kOpenAIAPI{
    .id = core::ToolID::OpenAIAPI,
    .raw = "openaiapi",
    .displayName = "OpenAI API",
    .shortCode = "OAI",
    .accent = {171, 104, 255},
    .brandHex = "AB68FF",
    .optIn = true,
    .makeService = &providers::apicredits::makeOpenAIService,
    .consolePage = "https://platform.openai.com/settings/organization/admin-keys",
    .notifiesByDefault = true,
    .hasMenuBarRightColumn = true,
    .keySources = {.account = "openaiapi",
                   .environmentNames = providers::apicredits::kOpenAIEnvironmentNames},
};

} // namespace quillmere
