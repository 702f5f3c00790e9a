/*
 * Checks how raw plan strings become display names and how a plan label and a rate limit tier are
 * read from a JSON profile body. The name tables run from per-tool naming to the dispatcher that
 * picks a tool's rules, so a change to one tool's naming can also show up in the dispatch cases.
 * The profile table feeds one body to two independent readers. The last test covers a stored
 * preference, using a file of its own in a temporary home.
 */
#include "core/PlanNames.h"

#include "base/Preferences.h"
#include "support/TableTest.h"
#include "support/TempHome.h"

#include <gtest/gtest.h>

namespace quillmere::core {
namespace {

struct NameCase {
    const char* name;
    const char* plan;
    const char* display;
};

// Known plans are matched without regard to case, outer blanks or the kind of separator: "
// MAX-20X \n" is trimmed and read as max 20x, which gives "Ultra". Other text is split at dashes
// and underscores, and each word is capitalised with its rest in lower case. Runs of separators
// count as one, so "__gold__plan__" gives "Gold Plan". Empty or blank text gives "Unknown".
const NameCase kClaudeCases[] = {
    {"UpperCaseWithBlanks", "  MAX-20X \n", "Ultra"},
    {"MaxWithBlank", "Max 5x", "Max"},
    {"Max", "max", "Max"},
    {"UltraWord", "ultra", "Ultra"},
    {"Teams", "teams", "Team"},
    {"Api", "API", "API"},
    {"UnknownWords", "claude-team_premium", "Claude Team Premium"},
    {"RestLowerCased", "CLAUDE_MAX_PLUS", "Claude Max Plus"},
    {"RepeatedSeparators", "__gold__plan__", "Gold Plan"},
    {"Empty", "", "Unknown"},
    {"Blank", "   ", "Unknown"},
    {"UnknownWord", "Unknown", "Unknown"},
};

class ClaudePlanNameTest : public ::quillmere::testing::TableTest<NameCase> {};

TABLE_TEST_P(ClaudePlanNameTest, NamesThePlan)
{
    EXPECT_EQ(core::claudePlanDisplayName(QString::fromUtf8(GetParam().plan)),
              QString::fromUtf8(GetParam().display));
}

// The name field becomes part of the test's name, so it must be unique within its table and hold
// only letters, digits or underscores.
INSTANTIATE_TABLE(Cases, ClaudePlanNameTest, kClaudeCases,
                  [](const auto& testCase) { return std::string(testCase.param.name); });

// The fallback differs from the Claude one: only first letters are raised, the rest keeps its
// case, and a dash does not split words. So "business_Tier" gives "Business Tier" but "edu-plan"
// gives "Edu-plan". Known plans still match across a dash, since "Pro-Lite" and "prolite" both
// give "Pro $100".
const NameCase kCodexCases[] = {
    {"ProLite", "Pro-Lite", "Pro $100"},
    {"ProliteWord", "prolite", "Pro $100"},
    {"EnterprisePlus", "Enterprise Plus", "Enterprise"},
    {"Free", " FREE ", "Free"},
    {"UnknownKeepsItsCase", "business_Tier", "Business Tier"},
    {"UnknownKeepsItsDash", "edu-plan", "Edu-plan"},
    {"Edu", "edu", "Edu"},
    {"Empty", "", "Unknown"},
};

class CodexPlanNameTest : public ::quillmere::testing::TableTest<NameCase> {};

TABLE_TEST_P(CodexPlanNameTest, NamesThePlan)
{
    EXPECT_EQ(core::codexPlanDisplayName(QString::fromUtf8(GetParam().plan)),
              QString::fromUtf8(GetParam().display));
}

INSTANTIATE_TABLE(Cases, CodexPlanNameTest, kCodexCases,
                  [](const auto& testCase) { return std::string(testCase.param.name); });

struct ToolCase {
    const char* name;
    const char* tool;
    const char* plan;
    // Empty when there is no plan name to show, where the per-tool functions return the text
    // "Unknown".
    std::optional<QString> display;
};

// The key "claude:acct-2" still gets Claude naming, so the part after the colon does not affect
// the choice. A tool without naming rules gets its text back trimmed, with its case kept.
const ToolCase kToolCases[] = {
    {"ClaudeAccountKey", "claude:acct-2", " pro ", QStringLiteral("Pro")},
    {"Codex", "codex", "pro_lite", QStringLiteral("Pro $100")},
    {"OtherToolAsGiven", "cursor", " Gold ", QStringLiteral("Gold")},
    {"UnknownAnyCase", "claude", "UNKNOWN", {}},
    {"Blank", "codex", " \t", {}},
};

class PlanDisplayNameTest : public ::quillmere::testing::TableTest<ToolCase> {};

TABLE_TEST_P(PlanDisplayNameTest, DispatchesOnTheTool)
{
    const ToolCase& c = GetParam();
    EXPECT_EQ(core::planDisplayName(QString::fromUtf8(c.tool), QString::fromUtf8(c.plan)),
              c.display);
}

INSTANTIATE_TABLE(Cases, PlanDisplayNameTest, kToolCases,
                  [](const auto& testCase) { return std::string(testCase.param.name); });

struct ProfileCase {
    const char* name;
    // A body containing a parenthesis followed by a quote, as in "Max (20x)", needs a raw string
    // with its own delimiter, because that pair would end a plain one.
    const char* body;
    // Label and tier are independent: a body can give both, either one or neither.
    std::optional<QString> label;
    std::optional<QString> tier;
};

// The label comes from the first source that passes: the organization's display name, its type,
// then the account flags. "Max (20x)" fails for its parentheses, so claude_max with a tier ending
// in 20x gives "max_20x". A name of 41 characters or one ending in a dot is refused too. Flags
// must be JSON booleans, as the text "true" does not count. The tier is lower-cased and may have
// 64 characters but not 65.
const ProfileCase kProfileCases[] = {
    {"ShortNamePasses",
     R"({"organization":{"plan_display_name":"Team Plus"}})",
     QStringLiteral("Team Plus"),
     {}},
    {"ParenthesesFallToTheType",
     R"x({"organization":{"plan_display_name":"Max (20x)","organization_type":"claude_max",
                         "rate_limit_tier":"default_claude_max_20x"}})x",
     QStringLiteral("max_20x"), QStringLiteral("default_claude_max_20x")},
    {"MaxFiveTier",
     R"({"organization":{"organization_type":"CLAUDE_MAX","rate_limit_tier":"Default_Max_5x"}})",
     QStringLiteral("max_5x"), QStringLiteral("default_max_5x")},
    {"MaxWithoutTier",
     R"({"organization":{"organization_type":"claude_max"}})",
     QStringLiteral("max"),
     {}},
    {"Pro", R"({"organization":{"organization_type":"claude_pro"}})", QStringLiteral("pro"), {}},
    {"Team", R"({"organization":{"organization_type":"claude_team"}})", QStringLiteral("team"), {}},
    {"Enterprise",
     R"({"organization":{"organization_type":"claude_enterprise"}})",
     QStringLiteral("enterprise"),
     {}},
    {"OtherTypeFallsToTheAccount",
     R"({"organization":{"organization_type":"api"},"account":{"has_claude_max":true}})",
     QStringLiteral("max"),
     {}},
    {"AccountPro", R"({"account":{"has_claude_pro":true}})", QStringLiteral("pro"), {}},
    {"AccountProFalse", R"({"account":{"has_claude_pro":false,"has_claude_max":"true"}})", {}, {}},
    {"NameTooLong",
     R"({"organization":{"plan_display_name":"A1234567890123456789012345678901234567890"}})",
     {},
     {}},
    {"NameEndsInPlus",
     R"({"organization":{"plan_display_name":"Max+"}})",
     QStringLiteral("Max+"),
     {}},
    {"NameEndsInDot", R"({"organization":{"plan_display_name":"Max."}})", {}, {}},
    {"EmptyTier", R"({"organization":{"rate_limit_tier":""}})", {}, {}},
    {"TierTooLong",
     R"({"organization":{"rate_limit_tier":"x1234567890123456789012345678901234567890123456789012345678901234"}})",
     {},
     {}},
    {"TierAtMostSixtyFour",
     R"({"organization":{"rate_limit_tier":"1234567890123456789012345678901234567890123456789012345678901234"}})",
     {},
     QStringLiteral("1234567890123456789012345678901234567890123456789012345678901234")},
    {"OrganizationNotAnObject",
     R"({"organization":[1],"account":{"has_claude_pro":true}})",
     QStringLiteral("pro"),
     {}},
    {"TopLevelList", "[]", {}, {}},
    {"NotJson", "{", {}, {}},
};

class ClaudeProfilePlanTest : public ::quillmere::testing::TableTest<ProfileCase> {};

TABLE_TEST_P(ClaudeProfilePlanTest, ReadsPlanAndTier)
{
    const ProfileCase& c = GetParam();
    // Malformed JSON and a top-level list must give two empty results, not an error.
    EXPECT_EQ(core::claudeOrganizationPlanLabel(QByteArrayView(c.body)), c.label);
    EXPECT_EQ(core::claudeRateLimitTier(QByteArrayView(c.body)), c.tier);
}

INSTANTIATE_TABLE(Cases, ClaudeProfilePlanTest, kProfileCases,
                  [](const auto& testCase) { return std::string(testCase.param.name); });

TEST(ClaudeMenuBarDecimalsTest, OnlyAStoredTrueTurnsThemOn)
{
    // Declared before the preferences, so it is destroyed after them and the directory outlives
    // the object using it.
    const quillmere::testing::TempHome home;
    base::Preferences preferences(home.file(QStringLiteral("preferences.json")));
    const QString key = QStringLiteral("QM.claude.menuBarDecimals");
    EXPECT_FALSE(core::claudeMenuBarDecimalsEnabled(preferences));
    // Text that reads "true" is not a stored boolean, so the setting stays off, just as it does
    // when the key is absent.
    preferences.setString(key, QStringLiteral("true"));
    EXPECT_FALSE(core::claudeMenuBarDecimalsEnabled(preferences));
    preferences.setBool(key, true);
    EXPECT_TRUE(core::claudeMenuBarDecimalsEnabled(preferences));
}

} // namespace
} // namespace quillmere::core
