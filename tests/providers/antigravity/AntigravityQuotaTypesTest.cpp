/*
 * Checks how quota rows become what is shown to the user. A family name is drawn from each label,
 * rows are gathered into groups by family, and within a family rows that are nearly alike merge
 * into one usage row. Other helpers pick the rows that stand for session, week and day, shorten
 * model names, and form history keys and column letters. The inputs are built by one helper, so a
 * test states just the values it is about.
 */
#include "providers/antigravity/AntigravityQuotaTypes.h"

#include "support/TableTest.h"

#include <gtest/gtest.h>

namespace quillmere::providers::antigravity {
namespace {

using providers::GeminiModelQuota;
namespace Types = AntigravityQuotaTypes;

// The id is "agy-" before the whole label, which the coverage check below relies on. resetIn
// counts seconds from one fixed instant, so two resets lie exactly as far apart as their
// arguments.
GeminiModelQuota agyQuota(const QString& label, double used,
                          std::optional<double> window = std::nullopt,
                          std::optional<double> resetIn = std::nullopt)
{
    GeminiModelQuota quota;
    quota.modelId = QStringLiteral("agy-") + label;
    quota.displayLabel = label;
    quota.usedPercent = used;
    quota.remainingPercent = 100.0 - used;
    quota.windowSeconds = window;
    if (resetIn) {
        quota.resetTime = base::Instant::fromSecondsSince1970(1'800'000'000 + *resetIn);
    }
    return quota;
}

struct AgyFamilyCase {
    const char* name;
    const char* label;
    const char* family; // "" for none
};

// Text before the separator is the family, and " Models" is added unless the text already ends so.
// Without a separator, Claude and GPT share one family and Orchestrator goes to Gemini; otherwise
// the first run of letters is taken with a capital. The bare word "Models" does not count as that
// ending, so it is doubled.
const AgyFamilyCase kAgyFamilyCases[] = {
    {"SeparatorPrefix", "Gemini Models · Gemini 3 Pro", "Gemini Models"},
    {"SeparatorPrefixAlone", "Claude and GPT Models · Claude Sonnet 4.5", "Claude and GPT Models"},
    {"SeparatorWithoutModels", "Grok · 4", "Grok Models"},
    {"ClaudeWord", "Claude Opus 4", "Claude and GPT Models"},
    {"GptUpper", "GPT-5", "Claude and GPT Models"},
    {"GptLower", "gpt-5", "Claude and GPT Models"},
    {"Orchestrator", "Orchestrator", "Gemini Models"},
    {"MixedCaseKept", "Grok 4", "Grok Models"},
    {"LowerCapitalised", "llama", "Llama Models"},
    {"NoLetters", "2.5", ""},
    {"ModelsOnlyStays", "Models · x", "Models Models"},
};

class AgyFamilyTest : public ::quillmere::testing::TableTest<AgyFamilyCase> {};

TABLE_TEST_P(AgyFamilyTest, Name)
{
    const std::optional<QString> family = Types::familyName(QString::fromUtf8(GetParam().label));
    EXPECT_EQ(family.value_or(QString()), QString::fromUtf8(GetParam().family));
}

INSTANTIATE_TABLE(Cases, AgyFamilyTest, kAgyFamilyCases,
                  [](const auto& testCase) { return std::string(testCase.param.name); });

TEST(AgyGroupsTest, GeminiFirstThenByName)
{
    // Case does not matter when names are matched, so the second and third rows share a group
    // under the spelling met first. "2.5" has no family and joins no group. positions are indices
    // into the input, here 1 and 2.
    const QList<Types::Group> groups =
        Types::groups({agyQuota(QStringLiteral("Claude and GPT Models · Claude Sonnet 4.5"), 10),
                       agyQuota(QStringLiteral("Gemini Models · Gemini 3 Pro"), 20),
                       agyQuota(QStringLiteral("gemini models · Gemini Flash"), 30),
                       agyQuota(QStringLiteral("2.5"), 40)});
    ASSERT_EQ(groups.size(), 2);
    EXPECT_EQ(groups[0].id, QStringLiteral("gemini"));
    EXPECT_EQ(groups[0].name, QStringLiteral("Gemini Models"));
    EXPECT_EQ(groups[0].items.size(), 2);
    EXPECT_EQ(groups[0].positions, (QList<qsizetype>{1, 2}));
    EXPECT_EQ(groups[1].id, QStringLiteral("claude-and-gpt"));
}

TEST(AgyGroupsTest, IdWithoutLabelUsesTheDisplayName)
{
    GeminiModelQuota quota;
    // With no label set, the family comes from the display name: the first letters in "2.5-pro"
    // give Pro, and the "gemini" in the id plays no part.
    quota.modelId = QStringLiteral("gemini-2.5-pro-preview");
    EXPECT_EQ(quota.displayName(), QStringLiteral("2.5-pro"));
    const QList<Types::Group> groups = Types::groups({quota});
    ASSERT_EQ(groups.size(), 1);
    EXPECT_EQ(groups[0].name, QStringLiteral("Pro Models"));
}

TEST(AgyGroupsTest, SeventhFamilyIsLeftOutAndShownAlone)
{
    QList<GeminiModelQuota> rows;
    for (const char* family : {"Zeta", "Alpha", "Beta", "Gamma", "Delta", "Epsilon", "Eta"}) {
        rows.append(agyQuota(QString::fromLatin1(family) + QStringLiteral(" · m"), 10));
    }
    // By name the order is Alpha, Beta, Delta, Epsilon, Eta, Gamma, Zeta. Six groups are kept, so
    // Zeta drops out although it came first; usageRows still lists its row, at the end and under
    // its full label.
    const QList<Types::Group> groups = Types::groups(rows);
    ASSERT_EQ(groups.size(), 6);
    EXPECT_EQ(groups.last().id, QStringLiteral("gamma"));
    const QList<Types::UsageRow> usage = Types::usageRows(rows);
    ASSERT_EQ(usage.size(), 7);
    EXPECT_EQ(usage.last().title, QStringLiteral("Zeta · m"));
    EXPECT_TRUE(Types::groups({}).isEmpty());
    EXPECT_TRUE(Types::usageRows({}).isEmpty());
}

TEST(AgyWindowsTest, SessionAndWeek)
{
    EXPECT_EQ(Types::windows({}), std::nullopt);
    const GeminiModelQuota session = agyQuota(QStringLiteral("s"), 40, 18000.0);
    const GeminiModelQuota week = agyQuota(QStringLiteral("w"), 70, 604800.0);
    // The five-hour row is the main one even though the week is used more, 70 % against 40 %. The
    // week gets its own card here, but not when it is the main row itself.
    const std::optional<Types::Windows> both = Types::windows({session, week});
    ASSERT_TRUE(both);
    EXPECT_EQ(both->main, session);
    EXPECT_EQ(both->session, session);
    EXPECT_EQ(both->week, week);
    EXPECT_EQ(both->daily, week);
    EXPECT_TRUE(both->showsWeekCard);
    const std::optional<Types::Windows> weekly = Types::windows({week});
    EXPECT_EQ(weekly->main, week);
    EXPECT_FALSE(weekly->showsWeekCard);
}

TEST(AgyWindowsTest, Boundaries)
{
    // A session window lies less than 60 s from 18000: 17941 is in, 17940 and 18060 are out. A
    // week begins at six days, 518400 s included.
    EXPECT_TRUE(Types::windows({agyQuota(QStringLiteral("a"), 1, 17941.0)})->session);
    EXPECT_FALSE(Types::windows({agyQuota(QStringLiteral("a"), 1, 17940.0)})->session);
    EXPECT_FALSE(Types::windows({agyQuota(QStringLiteral("a"), 1, 18060.0)})->session);
    EXPECT_TRUE(Types::windows({agyQuota(QStringLiteral("a"), 1, 518400.0)})->week);
    EXPECT_FALSE(Types::windows({agyQuota(QStringLiteral("a"), 1, 518399.0)})->week);
    // Without weekly rows the shortest known window speaks for the day, however used.
    const GeminiModelQuota shortRow = agyQuota(QStringLiteral("s"), 10, 18000.0);
    const GeminiModelQuota dayRow = agyQuota(QStringLiteral("d"), 90, 86400.0);
    EXPECT_EQ(Types::windows({dayRow, shortRow})->daily, shortRow);
    const GeminiModelQuota unknown = agyQuota(QStringLiteral("u"), 50);
    // Neither window is known here, and the row with 50 % used is taken over the one with 5 %.
    EXPECT_EQ(Types::windows({agyQuota(QStringLiteral("v"), 5), unknown})->daily, unknown);
}

struct AgyMergeCase {
    const char* name;
    double secondUsed;
    std::optional<double> secondWindow;
    std::optional<double> secondReset;
    int rows;
};

// The first row is fixed at 10 % used, 18000 s and a reset at 0. To merge, the second must be less
// than 0.5 points and less than 60 s of reset away, with the same window; a reset on one side
// alone keeps them apart.
const AgyMergeCase kAgyMergeCases[] = {
    {"CloseMerge", 10.25, 18000.0, 30.0, 1},
    {"HalfPointApart", 10.5, 18000.0, 30.0, 2},
    {"ResetsMinuteApart", 10.0, 18000.0, 60.0, 2},
    {"OtherWindow", 10.0, 86400.0, 30.0, 2},
    {"ResetOnlyOnOne", 10.0, 18000.0, std::nullopt, 2},
};

class AgyMergeTest : public ::quillmere::testing::TableTest<AgyMergeCase> {};

TABLE_TEST_P(AgyMergeTest, Rows)
{
    const AgyMergeCase& c = GetParam();
    const QList<Types::UsageRow> rows = Types::usageRows(
        {agyQuota(QStringLiteral("Claude Sonnet 4.5 (Thinking)"), 10.0, 18000.0, 0.0),
         agyQuota(QStringLiteral("Claude Sonnet 4.5"), c.secondUsed, c.secondWindow,
                  c.secondReset)});
    ASSERT_EQ(rows.size(), c.rows);
    if (c.rows == 1) {
        // Both labels name the same model once the suffix is gone, so that name is the title and
        // is listed once.
        EXPECT_EQ(rows[0].title, QStringLiteral("Claude Sonnet 4.5"));
        EXPECT_EQ(rows[0].models, (QStringList{"Claude Sonnet 4.5"}));
    } else {
        // A single-row line keeps its full label, its model without the suffix.
        EXPECT_EQ(rows[0].title, QStringLiteral("Claude Sonnet 4.5 (Thinking)"));
        EXPECT_EQ(rows[0].models, (QStringList{"Claude Sonnet 4.5"}));
    }
}

INSTANTIATE_TABLE(Cases, AgyMergeTest, kAgyMergeCases,
                  [](const auto& testCase) { return std::string(testCase.param.name); });

TEST(AgyUsageRowTest, DifferentModelsTakeTheGroupName)
{
    // No single model name fits both rows, so the title is the group name passed in. The models
    // keep the order of the rows and lose their suffixes.
    const Types::UsageRow row = Types::usageRow(
        {agyQuota(QStringLiteral("GPT-5 high"), 10), agyQuota(QStringLiteral("Claude Opus 4"), 10)},
        QStringLiteral("Claude and GPT Models"));
    EXPECT_EQ(row.title, QStringLiteral("Claude and GPT Models"));
    EXPECT_EQ(row.models, (QStringList{"GPT-5", "Claude Opus 4"}));
}

struct AgyModelNameCase {
    const char* name;
    const char* label;
    const char* model;
};

// The suffix goes together with its parentheses, brackets or dash. A label that is nothing but
// such a word is kept, as no name would be left.
const AgyModelNameCase kAgyModelNameCases[] = {
    {"ThinkingInParentheses", "Claude Sonnet 4.5 (Thinking)", "Claude Sonnet 4.5"},
    {"High", "GPT-5 high", "GPT-5"},
    {"ExtraHighEffort", "Model X - extra high effort", "Model X"},
    {"Bracketed", "Gemini 3 Pro [low]", "Gemini 3 Pro"},
    {"NoSuffix", "Gemini 3 Pro", "Gemini 3 Pro"},
    {"OnlyTheWord", "high", "high"},
};

class AgyModelNameTest : public ::quillmere::testing::TableTest<AgyModelNameCase> {};

TABLE_TEST_P(AgyModelNameTest, Name)
{
    EXPECT_EQ(Types::modelName(QString::fromUtf8(GetParam().label)),
              QString::fromUtf8(GetParam().model));
}

INSTANTIATE_TABLE(Cases, AgyModelNameTest, kAgyModelNameCases,
                  [](const auto& testCase) { return std::string(testCase.param.name); });

TEST(AgyQuotaTypesTest, KeysLettersCoverage)
{
    // The weekly window adds a suffix, while five hours and an unknown window share the plain key.
    EXPECT_EQ(Types::historyKey(QStringLiteral("gemini"), 604800.0),
              QStringLiteral("antigravity-gemini-weekly"));
    EXPECT_EQ(Types::historyKey(QStringLiteral("gemini"), 18000.0),
              QStringLiteral("antigravity-gemini"));
    EXPECT_EQ(Types::historyKey(QStringLiteral("gemini"), std::nullopt),
              QStringLiteral("antigravity-gemini"));
    EXPECT_EQ(Types::columnLetter(QStringLiteral("Gemini Models")), QStringLiteral("G"));
    EXPECT_EQ(Types::columnLetter(QStringLiteral("Claude and GPT Models")), QStringLiteral("C"));
    // "123" has no letter and the closing "Models" is not searched for one, so A is the fallback.
    // Where "Models" is the whole name, its M is used.
    EXPECT_EQ(Types::columnLetter(QStringLiteral("123 Models")), QStringLiteral("A"));
    EXPECT_EQ(Types::columnLetter(QStringLiteral("Models")), QStringLiteral("M"));
    const QList<Types::UsageRow> rows = Types::usageRows(
        {agyQuota(QStringLiteral("Gemini · a"), 10), agyQuota(QStringLiteral("Grok · b"), 50)});
    EXPECT_FALSE(Types::hasUncoveredRow({}, {}));
    EXPECT_FALSE(Types::hasUncoveredRow(
        rows, {QStringLiteral("agy-Gemini · a"), QStringLiteral("agy-Grok · b")}));
    // The Grok row has no id in the set, and one such row is enough. An empty list of rows has
    // nothing uncovered.
    EXPECT_TRUE(Types::hasUncoveredRow(rows, {QStringLiteral("agy-Gemini · a")}));
}

TEST(AgyQuotaTypesTest, QuotaResultOfRows)
{
    // The fields go by position: the reset time is absent and the window of five hours comes last.
    AntigravityCLIQuota::Row row{QStringLiteral("agy-x"), QStringLiteral("X"), 75.0, std::nullopt,
                                 18000.0};
    const auto result = Types::quotaResult({row});
    ASSERT_EQ(result.modelQuotas.size(), 1);
    EXPECT_EQ(result.modelQuotas[0].modelId, QStringLiteral("agy-x"));
    EXPECT_EQ(result.modelQuotas[0].displayLabel, QStringLiteral("X"));
    // The remaining percentage is worked out from the used one: 100 - 75 = 25.
    EXPECT_EQ(result.modelQuotas[0].remainingPercent, 25.0);
    EXPECT_EQ(result.modelQuotas[0].windowSeconds, 18000.0);
    EXPECT_EQ(result.email, std::nullopt);
}

} // namespace
} // namespace quillmere::providers::antigravity
