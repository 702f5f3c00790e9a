/*
 * Checks the price table and the sums built on it: which row a model name finds, the price at a
 * given time, the cost of a token count and the surcharge for long contexts and faster tiers.
 * Prices are dollars per million tokens. The usage record's JSON form, tier text and per-model
 * sums are tested too. Its values are given by position: input, cached input, output, reasoning
 * output, cache writes, fast tokens, ultrafast tokens, premium dollars.
 */
#include "providers/codex/CodexPricing.h"

#include "base/Calendar.h"
#include "support/TableTest.h"

#include <QTimeZone>

#include <gtest/gtest.h>

namespace quillmere::providers::codex {
namespace {

struct KeyCase {
    const char* name;
    const char* model;
    std::optional<QString> key;
};

// A name matches a row when it equals it, case aside, or goes on with a hyphen after it. So
// gpt-5-2025-08-07 finds gpt-5, while gpt-5.1x finds nothing: the row's name must not be followed
// by an x or a dot. When several rows fit, the longest is taken.
const KeyCase kKeyCases[] = {
    {"Exact", "gpt-5", QStringLiteral("gpt-5")},
    {"Capitals", "GPT-5.1-Codex", QStringLiteral("gpt-5.1-codex")},
    {"DatedSuffix", "gpt-5-2025-08-07", QStringLiteral("gpt-5")},
    {"DatedMini", "gpt-4o-mini-2024-07-18", QStringLiteral("gpt-4o-mini")},
    {"LongestPrefixWins", "gpt-5.1-codex-high", QStringLiteral("gpt-5.1-codex")},
    {"NoHyphenNoMatch", "gpt-5.1x", std::nullopt},
    {"OtherVendor", "claude-sonnet", std::nullopt},
    {"Empty", "", std::nullopt},
};

class CodexPricingKeyTest : public ::quillmere::testing::TableTest<KeyCase> {};

TABLE_TEST_P(CodexPricingKeyTest, FindsTheTableRow)
{
    EXPECT_EQ(ModelPricing::key(QString::fromUtf8(GetParam().model)), GetParam().key);
}

INSTANTIATE_TABLE(Cases, CodexPricingKeyTest, kKeyCases,
                  [](const auto& c) { return std::string(c.param.name); });

TEST(CodexPricingTest, UnknownModelsPayTheDefaultRow)
{
    // A name without a row still gets a price, so its usage is not counted as free. An empty name
    // is treated the same way.
    EXPECT_EQ(ModelPricing::current(QStringLiteral("claude-sonnet")),
              (ModelPricing{2.00, 0.10, 10.00, 2.50, true, 2, 6}));
    EXPECT_EQ(ModelPricing::current(QString()),
              ModelPricing::current(QStringLiteral("gpt-6.1-sol")));
}

TEST(CodexPricingTest, TheEarlierPriceEndsAtLocalMidnight)
{
    const base::Calendar berlin(QTimeZone("Europe/Berlin"));
    // 2026-12-01 00:00 in Berlin is 2026-11-30 23:00 UTC: 1796079600 s since 1970.
    const base::Instant until = base::Instant::fromSecondsSince1970(1796079600);
    // One second before the end, input still costs 4.00; at the end itself it costs 5.00. The day
    // is read in the calendar passed in, so the same instant can fall on the other side of the
    // change in another time zone.
    EXPECT_EQ(ModelPricing::pricing(QStringLiteral("gpt-5.6-sol"), until - 1, berlin),
              (ModelPricing{4.00, 0.40, 20.00, 5.00, true, 2, 6}));
    EXPECT_EQ(ModelPricing::pricing(QStringLiteral("gpt-5.6-sol"), until, berlin),
              (ModelPricing{5.00, 0.50, 30.00, 6.25, true, 2, 6}));
    EXPECT_EQ(ModelPricing::pricing(QStringLiteral("gpt-5"), until - 1, berlin),
              ModelPricing::current(QStringLiteral("gpt-5")));
}

TEST(CodexPricingTest, CostCountsEachTokenKindOnce)
{
    // Cached and written tokens are part of the input count, so 1M less 400k and 100k leaves 500k
    // at the full input price. The 50k reasoning tokens add nothing of their own.
    const ModelPricing gpt5 = ModelPricing::current(QStringLiteral("gpt-5"));
    // 1M input of which 400k cached and 100k cache writes; 200k output; $0.5 premium:
    // 0.4 × 0.125 + 0.5 × 1.25 + 0.1 × 1.25 + 0.2 × 10 + 0.5 = 3.3.
    EXPECT_NEAR(gpt5.cost(CodexTokenUsage{1'000'000, 400'000, 200'000, 50'000, 100'000, 0, 0, 0.5}),
                3.3, 1e-12);
    // Cached and written above the input: no negative uncached share.
    EXPECT_NEAR(gpt5.cost(CodexTokenUsage{100, 80, 0, 0, 80, 0, 0, 0}),
                (80 * 0.125 + 80 * 1.25) / 1e6, 1e-15);
}

struct PremiumCase {
    const char* name;
    const char* model;
    CodexServiceTier tier;
    std::optional<qint64> context;
    // The surcharge alone, on top of the normal price of the same tokens.
    double expected;
};

// 1M uncached input and 1M output.
const PremiumCase kPremiumCases[] = {
    {"StandardShortIsFree", "gpt-5.4", CodexServiceTier::Standard, 1000, 0.0},
    {"ExactlyTheThresholdIsShort", "gpt-5.4", CodexServiceTier::Standard, 272000, 0.0},
    // Base 2.5 + 15 = 17.5; long: 15 × 1.5 + 2.5 × 2 = 27.5.
    {"OneMoreIsLong", "gpt-5.4", CodexServiceTier::Standard, 272001, 10.0},
    {"NoLongTierOnThisModel", "gpt-5", CodexServiceTier::Standard, 500000, 0.0},
    // gpt-5: base 1.25 + 10 = 11.25, fast × 2.
    {"FastDoubles", "gpt-5", CodexServiceTier::Fast, std::nullopt, 11.25},
    // Long and ultrafast: 27.5 × 6 − 17.5.
    {"LongAndUltrafast", "gpt-5.4", CodexServiceTier::Ultrafast, 300000, 147.5},
};

class CodexPremiumTest : public ::quillmere::testing::TableTest<PremiumCase> {};

TABLE_TEST_P(CodexPremiumTest, ChargesTheSurcharge)
{
    const PremiumCase& c = GetParam();
    // Input is 1M tokens in each row, yet the long price depends on the context argument: with
    // 1000 the surcharge is 0. The 3.0 dollars of premium already in the usage must not show up in
    // the result.
    const CodexTokenUsage usage{1'000'000, 0, 1'000'000, 0, 0, 0, 0, 3.0};
    EXPECT_NEAR(
        ModelPricing::current(QString::fromUtf8(c.model)).premiumCost(usage, c.tier, c.context),
        c.expected, 1e-9);
}

INSTANTIATE_TABLE(Cases, CodexPremiumTest, kPremiumCases,
                  [](const auto& c) { return std::string(c.param.name); });

TEST(CodexPricingTest, TiersReadFromTheLog)
{
    // A missing value and flex both read as Standard. Capitals and the hyphen in ultra-fast are
    // accepted.
    EXPECT_EQ(codexServiceTierFromLogValue(std::nullopt), CodexServiceTier::Standard);
    EXPECT_EQ(codexServiceTierFromLogValue(QStringLiteral("Priority")), CodexServiceTier::Fast);
    EXPECT_EQ(codexServiceTierFromLogValue(QStringLiteral("ultra-fast")),
              CodexServiceTier::Ultrafast);
    EXPECT_EQ(codexServiceTierFromLogValue(QStringLiteral("flex")), CodexServiceTier::Standard);
}

TEST(CodexTokenUsageTest, JsonNeedsTheFirstFourKeys)
{
    const CodexTokenUsage usage{1, 2, 3, 4, 5, 6, 7, 0.25};
    EXPECT_EQ(CodexTokenUsage::fromJson(usage.toJson()), usage);
    EXPECT_EQ(CodexTokenUsage::fromJson(QJsonObject{
                  {"input", 1}, {"cachedInput", 0}, {"output", 2}, {"reasoningOutput", 0}}),
              (CodexTokenUsage{1, 0, 2, 0, 0, 0, 0, 0.0}));
    // Without reasoningOutput there is no usage at all, whereas the four later fields read as zero
    // when missing.
    EXPECT_FALSE(
        CodexTokenUsage::fromJson(QJsonObject{{"input", 1}, {"cachedInput", 0}, {"output", 2}}));
}

TEST(CodexTokenUsageTest, TierShareText)
{
    // The share is taken of input plus output: 1000 of 200k is 0.5%, shown as below 1%, and in the
    // next case 1.2M of 10M is 12% and 300k is 3%. A tier without tokens is left out, and with
    // neither tier there is no text.
    EXPECT_EQ(CodexTokenUsage({100'000, 0, 100'000, 0, 0, 1000, 0, 0}).tierShareText(),
              QStringLiteral("This month: Fast 1.0k (<1%)"));
    EXPECT_EQ(
        CodexTokenUsage({5'000'000, 0, 5'000'000, 0, 0, 1'200'000, 300'000, 0}).tierShareText(),
        QStringLiteral("This month: Fast 1.2M (12%) \u00b7 Ultrafast 300.0k (3%)"));
    EXPECT_FALSE(CodexTokenUsage({100, 0, 100, 0, 0, 0, 0, 0}).tierShareText());
}

TEST(CodexTokenUsageTest, AddModelsSumsPerModel)
{
    QHash<QString, CodexTokenUsage> target{{QStringLiteral("a"), {1, 0, 1, 0, 0, 0, 0, 0.5}}};
    // Model a is on both sides, so its fields are added up; b is new to the target and is
    // inserted.
    CodexTokenUsage::addModels({{QStringLiteral("a"), {2, 1, 2, 0, 0, 0, 0, 0.25}},
                                {QStringLiteral("b"), {5, 0, 0, 0, 0, 0, 0, 0}}},
                               target);
    EXPECT_EQ(target.value(QStringLiteral("a")), (CodexTokenUsage{3, 1, 3, 0, 0, 0, 0, 0.75}));
    EXPECT_EQ(target.value(QStringLiteral("b")).input, 5);
}

TEST(CodexTokenUsageTest, EarlierPriceAdjustmentCountsDaysBeforeTheChange)
{
    const base::Calendar utc = base::Calendar::utc();
    const CodexTokenUsage million{1'000'000, 0, 0, 0, 0, 0, 0, 0};
    // Input 4.00 then, 5.00 now: one day before the change costs a dollar less.
    EXPECT_NEAR(ModelPricing::earlierPriceAdjustment(
                    QStringLiteral("gpt-5.6-sol"),
                    {{QDate(2026, 11, 30), million}, {QDate(2026, 12, 1), million}}, utc),
                -1.0, 1e-12);
    EXPECT_EQ(ModelPricing::earlierPriceAdjustment(QStringLiteral("gpt-5"),
                                                   {{QDate(2026, 11, 30), million}}, utc),
              0.0);
}

} // namespace
} // namespace quillmere::providers::codex
