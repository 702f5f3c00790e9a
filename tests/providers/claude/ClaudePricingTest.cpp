/*
 * Checks how a model name picks a price row and how that row turns token counts into a cost.
 * Tables drive the name matching and the premium on top of the standard cost, while plain tests
 * cover cache writes and the memo. The memo is compared with a direct lookup for each call, so the
 * two paths have to agree.
 */
#include "providers/claude/ClaudePricing.h"

#include "support/TableTest.h"

#include <gtest/gtest.h>

#include <utility>

namespace quillmere::providers::claude {
namespace {

struct RowCase {
    const char* model;
    const char* key;
};

// Matching ignores case and accepts a dot for a dash. An eight-digit date after the version is
// skipped, so "claude-opus-4-20250514" gives "opus-4", while a minor version without its own row,
// such as 4-9, lands on "opus-4-8". A name that fits no row gets "sonnet-5", the same row as
// "<unattributed>".
const RowCase kRowCases[] = {
    {"CLAUDE-OPUS-4.5", "opus-4-5"},
    {"claude-opus-45", "sonnet-5"},
    {"claude-opus-4-0", "opus-4"},
    {"claude-opus-4-05", "opus-4-8"},
    {"claude-opus-4-123", "opus-4"},
    {"claude-opus-4-9", "opus-4-8"},
    {"claude-opus-4-20250514", "opus-4"},
    {"claude-opus-5-6", "opus-5-5"},
    {"claude-3-opus-2", "3-opus"},
    {"claude-sonnet-4-5-20250929", "sonnet-4-5"},
    {"claude-3-5-haiku-20241022", "3-5-haiku"},
    {"<unattributed>", "sonnet-5"},
};

class PricingRowTest : public ::quillmere::testing::TableTest<RowCase> {};

TABLE_TEST_P(PricingRowTest, PicksTheRow)
{
    EXPECT_EQ(pricing(std::string_view(GetParam().model)).key, GetParam().key);
}

INSTANTIATE_TABLE(Cases, PricingRowTest, kRowCases);

TEST(ClaudePricingTest, PricesCacheWritesByLifetime)
{
    const ClaudePricing& row = pricing(std::string_view("sonnet-5")).pricing;
    ClaudeTokenUsage usage;
    usage.cacheCreationTokens = 1000;
    usage.cacheCreation1hTokens = 400;
    // Tokens not marked as one-hour are charged at the five-minute rate: 1000 - 400 = 600, so
    // (1600 + 1500) / 1e6 = 0.0031.
    EXPECT_DOUBLE_EQ(row.standardCost(usage), (400 * 4.0 + 600 * 2.5) / 1e6);
    usage.cacheCreationTokens = 100;
    // The split adds up to 80 + 40 = 120, more than the total of 100, so the total is what gets
    // charged: 0.00025.
    usage.cacheCreation5mTokens = 80;
    usage.cacheCreation1hTokens = 40; // larger than the total: all at the five-minute rate
    EXPECT_DOUBLE_EQ(row.standardCost(usage), 100 * 2.5 / 1e6);
}

struct PremiumCase {
    const char* name;
    const char* model;
    const char* speed;
    const char* region;
    qint64 inputTokens;
    // The expected premium as a multiple of the standard cost; 0.0 means no premium. The Haiku
    // limit is inclusive: 100000 tokens add nothing, 100001 add four times the standard cost.
    double multiplierAboveOne;
};

const PremiumCase kPremiumCases[] = {
    {"FastAndUs", "claude-sonnet-5", "Fast", "US", 1000, 1.2},
    {"Plain", "claude-opus-4-5", nullptr, nullptr, 1000, 0.0},
    {"HaikuAtTheLimit", "claude-haiku-5-5", nullptr, nullptr, 100000, 0.0},
    {"HaikuAboveTheLimit", "claude-haiku-5-5", nullptr, nullptr, 100001, 4.0},
};

class PremiumTest : public ::quillmere::testing::TableTest<PremiumCase> {};

TABLE_TEST_P(PremiumTest, MultipliesTheStandardCost)
{
    const PremiumCase& c = GetParam();
    ClaudeTokenUsage usage;
    usage.inputTokens = c.inputTokens;
    usage.premiumCost = 99.0; // ignored
    // A string_view must not be built from a null pointer, so null becomes an empty optional here.
    const auto text = [](const char* value) {
        return value ? std::optional<std::string_view>(value) : std::nullopt;
    };
    const double standard = pricing(std::string_view(c.model)).pricing.standardCost(usage);
    EXPECT_NEAR(premiumCost(usage, c.model, text(c.speed), text(c.region)),
                c.multiplierAboveOne * standard, 1e-12);
}

INSTANTIATE_TABLE(Cases, PremiumTest, kPremiumCases,
                  [](const auto& testCase) { return std::string(testCase.param.name); });

TEST(ClaudePricingTest, PriceMemoPricesEachCallAtItsOwnModelsRow)
{
    ClaudeTokenUsage usage;
    usage.inputTokens = 1000;
    usage.outputTokens = 100;
    const auto direct = [&usage](const char* model) {
        return pricing(std::string_view(model)).pricing.cost(usage);
    };
    // With equal prices, a memo that kept the previous model's row would pass unnoticed.
    ASSERT_NE(direct("claude-opus-4-5"), direct("claude-3-5-haiku"));
    PriceMemo memo;
    const std::optional<QString> opus = QStringLiteral("claude-opus-4-5");
    const std::optional<QString> haiku = QStringLiteral("claude-3-5-haiku");
    // Runs of one model, a switch back, and no model at all between them.
    const std::pair<std::optional<QString>, const char*> calls[] = {
        {opus, "claude-opus-4-5"},        {opus, "claude-opus-4-5"}, {haiku, "claude-3-5-haiku"},
        {std::nullopt, "<unattributed>"}, {opus, "claude-opus-4-5"}, {haiku, "claude-3-5-haiku"}};
    for (const auto& [model, name] : calls) {
        EXPECT_DOUBLE_EQ(memo.cost(usage, model), direct(name)) << name;
    }
}

TEST(ClaudePricingTest, TotalCostOfNothingIsZero)
{
    EXPECT_EQ(totalCost({}), 0.0);
}

} // namespace
} // namespace quillmere::providers::claude
