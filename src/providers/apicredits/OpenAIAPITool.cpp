/*
 * Defines the descriptor through which the OpenAI API appears as an opt-in tool. It ties the setup
 * texts and key sources to a factory, and the service that factory makes is the shared
 * APICreditsService, told by Vendor::openAI which API to read.
 */
#include "core/ProviderUsageViewModel.h"
#include "core/ToolDescriptor.h"
#include "providers/apicredits/APICreditsService.h"

namespace quillmere::providers::apicredits {
namespace {

// The pieces are text, address, text. Parentheses mark the literals that are meant to join; a
// comma lost between two pieces would merge them or fail to compile, and a comma added inside one
// would drop part of its text.
constexpr const char* kOpenAIAPIDescription[] = {
    ("Tracks what your OpenAI API organization spent this month and, if you enter the API "
     "credits you get each month, how much of them is left and when they renew. OpenAI "
     "shares spend only with an Admin key: an organization owner creates one at"),
    "platform.openai.com/settings/organization/admin-keys",
    (". Paste it below (or set OPENAI_ADMIN_KEY). No API reports a credit balance, so "
     "what is left is your credit amount minus this month's spend. OpenAI counts spend "
     "by UTC day.")};

constexpr const char* kOpenAIEnvironmentNames[] = {"OPENAI_ADMIN_KEY"};

// Passes on the clock and preferences of `environment` by reference; they have to live as long as
// the returned service. With no hosts given, the defaults of APICreditsHosts apply.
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

// Constant initialization is enforced here, so each member needs a value known at compile time,
// the factory's address included. Keep the two colour members equal: 171, 104, 255 is AB, 68, FF
// in hexadecimal.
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
    .description = providers::apicredits::kOpenAIAPIDescription,
    .asksForProviderKey = true,
    .hasKeyField = true,
    .foundWhen = {.asksTool = true},
    .toolSetupHint = "Paste an OpenAI Admin key from "
                     "platform.openai.com/settings/organization/admin-keys in Settings, "
                     "and the API credits you get each month.",
    .setup = core::ToolSetup::Settings,
};

} // namespace quillmere
