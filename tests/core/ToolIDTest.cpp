/*
 * Checks the tool ids and the lookups keyed by them: raw values in both directions, names, codes,
 * colours, and the lists of supported and opt-in tools. Raw values must convert back to the same
 * id, and a text that is no raw value yields no id instead of a default one.
 */
#include "core/ToolID.h"

#include "support/TableTest.h"

#include <gtest/gtest.h>

namespace quillmere::core {
namespace {

struct RawCase {
    const char* name;
    const char* raw;
    std::optional<ToolID> expected;
};

// Matching is exact: case counts, blanks are not trimmed, and the display name "Claude" is no
// substitute for "claude".
const RawCase kRawCases[] = {
    {"Claude", "claude", ToolID::Claude},
    {"GrokBot", "grokbot", ToolID::GrokBot},
    {"Grok", "grok", ToolID::Grok},
    {"OpenAIAPI", "openaiapi", ToolID::OpenAIAPI},
    {"DisplayNameRefused", "Claude", std::nullopt},
    {"TrailingBlankRefused", "claude ", std::nullopt},
    {"EmptyRefused", "", std::nullopt},
    {"UpperCaseRefused", "CODEX", std::nullopt},
};

class ToolIDRawTest : public ::quillmere::testing::TableTest<RawCase> {};

TABLE_TEST_P(ToolIDRawTest, ParsesOnlyExactRawValues)
{
    EXPECT_EQ(toolIDFromRaw(QString::fromUtf8(GetParam().raw)), GetParam().expected);
}

INSTANTIATE_TABLE(Cases, ToolIDRawTest, kRawCases,
                  [](const auto& testCase) { return std::string(testCase.param.name); });

TEST(ToolIDTest, EveryToolRoundTripsThroughItsRawValue)
{
    for (const ToolID tool : allToolIDs()) {
        EXPECT_EQ(toolIDFromRaw(toRaw(tool)), tool) << toRaw(tool).toStdString();
        EXPECT_EQ(shortCode(tool).size(), 3);
        EXPECT_EQ(shortCode(tool), shortCode(tool).toUpper());
    }
}

TEST(ToolIDTest, SupportedToolsRunInDeclarationOrder)
{
    const QList<ToolID>& tools = supportedToolIDs();
    // Ends the test before first() and last() could be called on an empty list.
    ASSERT_EQ(tools.size(), 26);
    EXPECT_EQ(tools.first(), ToolID::Claude);
    EXPECT_EQ(tools.last(), ToolID::OpenAIAPI);
    EXPECT_EQ(tools, allToolIDs());
}

TEST(ToolIDTest, FirstLaunchEnablesOnlyTheFiveCoreTools)
{
    const QSet<ToolID>& optIn = optInToolSet();
    // The 26 supported tools less the five named below make 21, so a new tool changes this number
    // unless it is on from the first launch.
    EXPECT_EQ(optIn.size(), 21);
    for (const ToolID tool :
         {ToolID::Claude, ToolID::Codex, ToolID::Cursor, ToolID::Copilot, ToolID::OpenCode}) {
        EXPECT_FALSE(optIn.contains(tool)) << toRaw(tool).toStdString();
    }
}

TEST(ToolIDTest, CatalogueEntriesMatchTheirTools)
{
    EXPECT_EQ(displayName(ToolID::TypeSafe), QStringLiteral("TypeSafe AI"));
    // The short code need not be made of letters from the display name, so it has to be looked up,
    // not derived.
    EXPECT_EQ(shortCode(ToolID::TypeSafe), QStringLiteral("JEV"));
    EXPECT_EQ(accentColor(ToolID::Claude), QColor(0xD9, 0x77, 0x57));
    EXPECT_EQ(accentColor(ToolID::OpenAIAPI), QColor(0xAB, 0x68, 0xFF));
}

} // namespace
} // namespace quillmere::core
