/*
 * Compares the provider descriptions with their complete expected sentences, and the sign-in
 * commands with the exact text a user would type. A description is assembled from pieces of text
 * and addresses, so the table covers how they join: one piece, an address in the middle, the same
 * address twice, and an address right before a closing parenthesis or a full stop. A tool without
 * a description gives an empty string, while one without a command gives no value at all.
 */
#include "ui/settings/providers/ProviderDescriptions.h"

#include "support/TableTest.h"

#include <gtest/gtest.h>

namespace quillmere::ui::settings {
namespace {

using core::ToolID;

// The name becomes part of the test's name, and expected is the whole joined text, so a lost or
// doubled space at any join fails the case.
struct DescriptionCase {
    const char* name;
    ToolID tool;
    const char* expected;
};

// The pieces around an address are joined with a space, none before a punctuation mark.
const DescriptionCase kDescriptionCases[] = {
    {"OnePiece", ToolID::Devin,
     "Tracks your Devin weekly/daily quota and extra-usage balance using the login the Devin CLI "
     "or app already stored. No key needed."},
    {"AddressBetweenPieces", ToolID::Venice,
     "Tracks your Venice credit: pay-as-you-go USD, today's DIEM allowance (it refreshes at 00:00 "
     "UTC) and credits bundled with a Venice subscription, each worth one dollar. Paste an API key "
     "from venice.ai/settings/api below (or set VENICE_API_KEY). Any key works, an inference key "
     "included. Venice bills credit rather than a plan limit, so this is a balance rather than a "
     "percentage."},
    {"NoSpaceBeforeAParenthesis", ToolID::Kimi,
     "Tracks your Kimi usage. If you use the Kimi Code CLI (or paste a Kimi Code key starting "
     "with \"sk-kimi-\"), it shows your subscription's 5-hour and weekly quota. A Moonshot Open "
     "Platform key (\"sk-…\" from platform.moonshot.ai) shows your pay-as-you-go dollar balance "
     "instead. With neither, it falls back to local Kimi Code token counts."},
    {"AddressTwice", ToolID::Synthetic,
     "Tracks your synthetic.new five-hour request allowance, weekly credits and hourly searches. "
     "Paste an API key from synthetic.new below (or set SYNTHETIC_API_KEY). Add more than one "
     "account if you run separate subscriptions."},
    {"NoSpaceBeforeAFullStop", ToolID::OpenAIAPI,
     "Tracks what your OpenAI API organization spent this month and, if you enter the API credits "
     "you get each month, how much of them is left and when they renew. OpenAI shares spend only "
     "with an Admin key: an organization owner creates one at "
     "platform.openai.com/settings/organization/admin-keys. Paste it below (or set "
     "OPENAI_ADMIN_KEY). No API reports a credit balance, so what is left is your credit amount "
     "minus this month's spend. OpenAI counts spend by UTC day."},
    {"RichToolHasNone", ToolID::Claude, ""},
};

class ProviderDescriptionTest : public ::quillmere::testing::TableTest<DescriptionCase> {};

TABLE_TEST_P(ProviderDescriptionTest, JoinsThePieces)
{
    // The expected text is decoded as UTF-8 because it may hold characters outside ASCII, such as
    // the "…" in the Kimi entry.
    EXPECT_EQ(ProviderDescriptions::description(GetParam().tool),
              QString::fromUtf8(GetParam().expected));
}

INSTANTIATE_TABLE(Cases, ProviderDescriptionTest, kDescriptionCases,
                  [](const auto& testCase) { return std::string(testCase.param.name); });

TEST(ProviderDescriptionsTest, OnlyToolsSignedInFromATerminalHaveACommand)
{
    // The command is compared whole, since the word after the program differs from tool to tool:
    // "auth login", "login" or "portal".
    EXPECT_EQ(ProviderDescriptions::signInCommand(ToolID::Devin),
              QStringLiteral("devin auth login"));
    EXPECT_EQ(ProviderDescriptions::signInCommand(ToolID::Grok), QStringLiteral("grok login"));
    EXPECT_EQ(ProviderDescriptions::signInCommand(ToolID::MuseCode), QStringLiteral("muse login"));
    EXPECT_EQ(ProviderDescriptions::signInCommand(ToolID::Nous), QStringLiteral("hermes portal"));
    // Venice takes a pasted key, as its description says, and so has no command. The result is
    // nullopt rather than an empty string, so a caller can test whether there is one.
    EXPECT_EQ(ProviderDescriptions::signInCommand(ToolID::Venice), std::nullopt);
    EXPECT_EQ(ProviderDescriptions::signInCommand(ToolID::Claude), std::nullopt);
}

} // namespace
} // namespace quillmere::ui::settings
