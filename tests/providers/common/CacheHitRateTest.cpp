/*
 * Checks how cache reads and input tokens per model become a rate, a percentage text and a
 * warning. The counters of three tools are first brought to one shape, a pair of cache reads and
 * total input. summary() then takes today, the last 7 days and the last 30 days in that order,
 * picks a period with enough input, and compares today with the usual rate of the other days.
 */
#include "providers/common/CacheHitRate.h"

#include "providers/claude/ParseRecords.h"
#include "providers/codex/CodexPricing.h"
#include "providers/gemini/GeminiSessionData.h"

#include <gtest/gtest.h>

namespace quillmere::providers {
namespace {

using CacheHitRate::ModelRate;
using CacheHitRate::Tokens;
using CacheHitRate::TokensByModel;

struct PercentCase {
    double rate;
    const char* text;
};

class PercentTextTest : public ::testing::TestWithParam<PercentCase> {};

TEST_P(PercentTextTest, Floors)
{
    EXPECT_EQ(CacheHitRate::percentText(GetParam().rate), QString::fromUtf8(GetParam().text));
}

INSTANTIATE_TEST_SUITE_P(Cases, PercentTextTest,
                         ::testing::Values(PercentCase{0.876, "87%"}, PercentCase{0.999, "99%"},
                                           PercentCase{1.0, "100%"}, PercentCase{0.29, "28%"},
                                           PercentCase{0.0, "0%"}));

TEST(CacheHitRateTest, FlagsTodaysModelsWellBelowTheUsualRate)
{
    // Baseline: 800k reads of 1M input over the other days → usual 0.8.
    const TokensByModel today{{QStringLiteral("opus"), {49'000, 100'000}},
                              {QStringLiteral("sonnet"), {50'000, 100'000}},
                              {QStringLiteral("<synthetic>"), {0, 900'000}}};
    // Today's share is taken out of the month first: 899,000 less 99,000 reads, and 1,200,000 less
    // 200,000 input. The placeholder model has to be skipped, or its 900,000 would shrink that
    // input to 100,000.
    const TokensByModel last30{{QStringLiteral("opus"), {899'000, 1'200'000}}};
    const auto summary = CacheHitRate::summary(today, {}, last30);
    ASSERT_TRUE(summary);
    EXPECT_EQ(summary->period, QStringLiteral("Today"));
    // In doubles 0.8 minus 0.5 comes out slightly above 0.3, so comparing that plain difference
    // with 0.3 would wrongly mark the model at 0.5 as low.
    ASSERT_EQ(summary->usual, 0.8);
    // Equal inputs in identifier order; exactly 30 points below is not low.
    EXPECT_EQ(summary->rates, (QList<ModelRate>{{QStringLiteral("opus"), 0.49, true},
                                                {QStringLiteral("sonnet"), 0.5, false}}));
    EXPECT_EQ(CacheHitRate::explanation(summary->rates, summary->usual,
                                        [](const QString&) { return QStringLiteral("Opus"); }),
              QStringLiteral("Opus reads 49% of its input from cache today, against your usual "
                             "80%. Input that misses the cache costs full price, so limits burn "
                             "faster."));
}

// Today's 99,999 is one token short of the 100,000 that is enough in the next test, so the week is
// used. Its rate of 0 lies far below the usual 0.9 but isn't marked low, as only today is flagged.
// With 99,999 in the week as well there is no summary.
TEST(CacheHitRateTest, FallsBackToTheWeekWithoutFlags)
{
    const TokensByModel today{{QStringLiteral("opus"), {0, 99'999}}};
    const TokensByModel last7{{QStringLiteral("opus"), {0, 300'000}}};
    const TokensByModel last30{{QStringLiteral("opus"), {900'000, 1'000'000}}};
    const auto summary = CacheHitRate::summary(today, last7, last30);
    ASSERT_TRUE(summary);
    EXPECT_EQ(summary->period, QStringLiteral("Last 7 Days"));
    EXPECT_FALSE(summary->rates.first().low);
    EXPECT_FALSE(CacheHitRate::summary(today, today, last30));
}

// The usual rate needs 500,000 input tokens outside today: 599,999 less 100,000 leaves 499,999 and
// gives none, while 600,000 leaves exactly enough.
TEST(CacheHitRateTest, ThinBaselineHasNoUsualRate)
{
    const TokensByModel today{{QStringLiteral("m"), {0, 100'000}}};
    EXPECT_FALSE(CacheHitRate::summary(today, {}, {{QStringLiteral("m"), {0, 599'999}}})->usual);
    EXPECT_TRUE(CacheHitRate::summary(today, {}, {{QStringLiteral("m"), {0, 600'000}}})->usual);
    // More reads today than in the month: the baseline counts none.
    EXPECT_EQ(CacheHitRate::summary({{QStringLiteral("m"), {200'000, 100'000}}}, {},
                                    {{QStringLiteral("m"), {0, 600'000}}})
                  ->usual,
              0.0);
}

TEST(CacheHitRateTest, EachToolsTalliesTakeItsOwnCounters)
{
    // Claude counts cache reads and writes apart from the rest of its input: 1,000 + 4,000 +
    // 95,000 is all of it. Codex's and Gemini's input already holds the cached part. Output and
    // cache writes are never cache reads; placeholder keys are kept for summary() to skip.
    const QHash<QString, providers::claude::ClaudeTokenUsage> claude{
        {QStringLiteral("claude-opus-4-5"),
         {.inputTokens = 1'000,
          .outputTokens = 7'000,
          .cacheCreationTokens = 4'000,
          .cacheReadTokens = 95'000}},
        {QStringLiteral("<unattributed>"), {}}};
    // Each pair holds cache reads first, then all input. For Codex that is 90,000 of 120,000;
    // adding the cached part again would give 210,000 and too low a rate.
    EXPECT_EQ(CacheHitRate::tokensByModel(claude),
              (TokensByModel{{QStringLiteral("claude-opus-4-5"), {95'000, 100'000}},
                             {QStringLiteral("<unattributed>"), {0, 0}}}));
    const QHash<QString, providers::codex::CodexTokenUsage> codex{
        {QStringLiteral("gpt-5-codex"),
         {.input = 120'000, .cachedInput = 90'000, .output = 7'000, .cacheWrite = 5'000}}};
    EXPECT_EQ(CacheHitRate::codexTokensByModel(codex),
              (TokensByModel{{QStringLiteral("gpt-5-codex"), {90'000, 120'000}}}));
    const QMap<QString, providers::gemini::GeminiTokenUsage> gemini{
        {QStringLiteral("gemini-2.5-pro"),
         {.input = 300'000, .output = 9'000, .cached = 120'000, .total = 309'000}}};
    EXPECT_EQ(CacheHitRate::geminiTokensByModel(gemini),
              (TokensByModel{{QStringLiteral("gemini-2.5-pro"), {120'000, 300'000}}}));
}

} // namespace
} // namespace quillmere::providers
