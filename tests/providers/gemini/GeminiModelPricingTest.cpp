/*
 * Checks how a Gemini model name leads to a price row and how token counts turn into dollars. A
 * name is matched to a table key, falling back to a default row, and the row then prices uncached
 * input, cached input and output per million tokens. Two corrections come on top: a surcharge for
 * long prompts and an adjustment for use before a dated price change. That date is judged in the
 * computer's own time zone, so some tests set the zone.
 */
#include "providers/gemini/GeminiModelPricing.h"

#include "support/LocalTimeZone.h"
#include "support/TableTest.h"

#include <QDateTime>
#include <QTimeZone>

#include <gtest/gtest.h>

namespace quillmere::providers::gemini {
namespace {

struct GeminiMatchCase {
    const char* name;
    const char* model;
    // Empty when no key matches. Matching reports that plainly; the default row comes in only when
    // a price is asked for.
    std::optional<QString> key;
};

// A key matches a whole name in any case, or the start of a name if a hyphen follows. So
// "gemini-2.5-profile" isn't taken for "gemini-2.5-pro", and a dated preview gets the most
// specific key that fits. A vendor prefix is not stripped.
const GeminiMatchCase kGeminiMatchCases[] = {
    {"Exact", "gemini-2.5-pro", QStringLiteral("gemini-2.5-pro")},
    {"AnyCase", "Gemini-2.5-PRO", QStringLiteral("gemini-2.5-pro")},
    {"LongestPrefix", "gemini-2.5-flash-lite-preview-09-2025",
     QStringLiteral("gemini-2.5-flash-lite")},
    {"PrefixNeedsHyphen", "gemini-2.5-profile", std::nullopt},
    {"Preview", "gemini-3-flash-preview", QStringLiteral("gemini-3-flash")},
    {"VendorPrefix", "models/gemini-2.5-pro", std::nullopt},
    {"Empty", "", std::nullopt},
};

class GeminiMatchTest : public ::quillmere::testing::TableTest<GeminiMatchCase> {};

TABLE_TEST_P(GeminiMatchTest, MatchesTheTableKey)
{
    const GeminiMatchCase& c = GetParam();
    EXPECT_EQ(GeminiModelPricing::matchedKey(QString::fromUtf8(c.model)), c.key);
}

INSTANTIATE_TABLE(Cases, GeminiMatchTest, kGeminiMatchCases,
                  [](const auto& testCase) { return std::string(testCase.param.name); });

// Leaves the total and the premium cost at their defaults; tests that need them set them
// afterwards.
GeminiTokenUsage geminiUsage(qint64 input, qint64 cached, qint64 output, qint64 thoughts,
                             qint64 tool)
{
    GeminiTokenUsage usage;
    usage.input = input;
    usage.cached = cached;
    usage.output = output;
    usage.thoughts = thoughts;
    usage.tool = tool;
    return usage;
}

TEST(GeminiModelPricingTest, UnknownNamesTakeTheDefaultRow)
{
    // Dollars per million tokens for input, output and cached input, in that order.
    const GeminiModelPricing flash{0.3, 2.5, 0.03, false};
    EXPECT_EQ(GeminiModelPricing::pricing(u""), flash);
    EXPECT_EQ(GeminiModelPricing::pricing(u"gemini-2.5-profile"), flash);
}

TEST(GeminiModelPricingTest, BaseCostChargesUncachedCachedAndOutput)
{
    // gemini-2.5-pro: 1.25 / 10 / 0.125 per million.
    // Uncached 600,000 + tool 100,000 = 700,000 at 1.25 = 0.875; cached 400,000 at 0.125 = 0.05;
    // output 150,000 + thoughts 50,000 at 10 = 2.0.
    const GeminiTokenUsage usage = geminiUsage(1'000'000, 400'000, 150'000, 50'000, 100'000);
    EXPECT_NEAR(GeminiModelPricing::pricing(u"gemini-2.5-pro").baseCost(usage), 2.925, 1e-12);
}

TEST(GeminiModelPricingTest, MoreCachedThanInputChargesOnlyTheCache)
{
    // gemini-2.5-flash: cached 2,000,000 at 0.03 = 0.06; nothing uncached.
    const GeminiTokenUsage usage = geminiUsage(1'000'000, 2'000'000, 0, 0, 0);
    EXPECT_NEAR(GeminiModelPricing::pricing(u"gemini-2.5-flash").baseCost(usage), 0.06, 1e-12);
}

// The total is not priced, so tokens reported only there add nothing.
TEST(GeminiModelPricingTest, TotalAloneCostsNothing)
{
    GeminiTokenUsage usage;
    usage.total = 5'000'000;
    EXPECT_EQ(GeminiModelPricing::pricing(u"gemini-2.5-pro").baseCost(usage), 0.0);
}

TEST(GeminiModelPricingTest, LongContextStartsAboveTwoHundredThousand)
{
    const GeminiModelPricing pro = GeminiModelPricing::pricing(u"gemini-2.5-pro");
    // Input and tool tokens count together as the prompt: 150,000 + 50,000 is exactly 200,000 and
    // still free of surcharge. One token more brings the surcharge on the whole prompt, not just
    // on the part above the limit.
    EXPECT_EQ(pro.longContextSurcharge(geminiUsage(150'000, 0, 1'000, 500, 50'000)), 0.0);
    // 200,001 prompt tokens at 1.25 plus 1,500 output at half of 10 per million.
    EXPECT_NEAR(pro.longContextSurcharge(geminiUsage(150'000, 0, 1'000, 500, 50'001)),
                200'001 * 1.25 / 1e6 + 1'500 * 5.0 / 1e6, 1e-12);
    const GeminiModelPricing flash = GeminiModelPricing::pricing(u"gemini-2.5-flash");
    // Flash has no long-context price, so even 300,000 tokens add nothing.
    EXPECT_EQ(flash.longContextSurcharge(geminiUsage(300'000, 0, 0, 0, 0)), 0.0);
}

TEST(GeminiModelPricingTest, EarlierPriceEndsAtLocalMidnight)
{
    // gemini-4-carbon: 4 / 20 now, 2 / 10 before December 2026. One million input tokens.
    const GeminiTokenUsage usage = geminiUsage(1'000'000, 0, 0, 0, 0);
    const base::Instant before = base::Instant::fromDateTime(
        QDateTime(QDate(2026, 11, 30), QTime(23, 59), QTimeZone::systemTimeZone()));
    const base::Instant after = base::Instant::fromDateTime(
        QDateTime(QDate(2026, 12, 1), QTime(0, 0), QTimeZone::systemTimeZone()));
    // The adjustment is the earlier cost minus the current one: 2 - 4 = -2 dollars for a million
    // input tokens. Midnight itself already has the new price.
    EXPECT_NEAR(GeminiModelPricing::premiumAdjustment(usage, u"gemini-4-carbon", before), -2.0,
                1e-12);
    EXPECT_EQ(GeminiModelPricing::premiumAdjustment(usage, u"gemini-4-carbon", after), 0.0);
}

struct EarlierPriceZoneCase {
    const char* name;
    const char* zone;        // the computer's
    const char* lastMinute;  // 23:59 on 30 November there
    const char* newMidnight; // 00:00 on 1 December there
};

// Both times are the same local minute and midnight written in UTC. Kolkata is 5:30 ahead, so its
// 1 December starts at 18:30 on 30 November; New York is five hours behind, so its starts at 05:00
// on 1 December. A boundary fixed in UTC would fail these rows.
const EarlierPriceZoneCase kEarlierPriceZoneCases[] = {
    {"NewYork", "America/New_York", "2026-12-01T04:59:00Z", "2026-12-01T05:00:00Z"},
    {"Honolulu", "Pacific/Honolulu", "2026-12-01T09:59:00Z", "2026-12-01T10:00:00Z"},
    {"Kolkata", "Asia/Kolkata", "2026-11-30T18:29:00Z", "2026-11-30T18:30:00Z"},
    {"AucklandInSummerTime", "Pacific/Auckland", "2026-11-30T10:59:00Z", "2026-11-30T11:00:00Z"},
};

class EarlierPriceZoneTest : public ::quillmere::testing::TableTest<EarlierPriceZoneCase> {};

TABLE_TEST_P(EarlierPriceZoneTest, EndsAtTheComputersMidnight)
{
    const EarlierPriceZoneCase& c = GetParam();
    // Has to be in place before the adjustments are worked out, since they look up the local
    // midnight.
    const quillmere::testing::LocalTimeZone zone(c.zone);
    const GeminiTokenUsage usage = geminiUsage(1'000'000, 0, 0, 0, 0);
    const auto at = [](const char* iso) {
        // Rows must hold valid ISO 8601 text, because the result is dereferenced unchecked.
        return *base::Instant::fromIso8601(QString::fromLatin1(iso));
    };
    EXPECT_NEAR(GeminiModelPricing::premiumAdjustment(usage, u"gemini-4-carbon", at(c.lastMinute)),
                -2.0, 1e-12);
    EXPECT_EQ(GeminiModelPricing::premiumAdjustment(usage, u"gemini-4-carbon", at(c.newMidnight)),
              0.0);
}

INSTANTIATE_TABLE(Cases, EarlierPriceZoneTest, kEarlierPriceZoneCases,
                  [](const auto& testCase) { return std::string(testCase.param.name); });

// The time is passed as a callable, so a model without a dated price never triggers a clock read.
// Second 0 lies long before the change, so "gemini-4-argon" gets its earlier input price of 2.0,
// after asking once.
TEST(GeminiModelPricingTest, EarlierPriceAsksForTheTimeOnlyWhenItMatters)
{
    int asked = 0;
    const auto at = [&asked] {
        ++asked;
        return base::Instant::fromSecondsSince1970(0);
    };
    GeminiModelPricing::pricing(u"gemini-2.5-pro", at);
    EXPECT_EQ(asked, 0);
    EXPECT_EQ(GeminiModelPricing::pricing(u"gemini-4-argon", at).inputPerMillion, 2.0);
    EXPECT_EQ(asked, 1);
}

TEST(GeminiModelPricingTest, MapCostAddsPremiumsAndPricesUnattributedAtTheDefault)
{
    GeminiModelUsage byModel;
    byModel.insert(QStringLiteral("gemini-2.5-pro"), geminiUsage(1'000'000, 0, 0, 0, 0));
    // A premium already stored with the usage is added to the base cost as it is.
    byModel[QStringLiteral("gemini-2.5-pro")].premiumCost = 0.5;
    byModel.insert(QString(GeminiSessionData::kUnattributed), geminiUsage(0, 0, 1'000'000, 0, 0));
    // 1.25 + 0.5 for pro, 2.5 for the default row's output.
    EXPECT_NEAR(GeminiModelPricing::cost(byModel), 4.25, 1e-12);
    EXPECT_EQ(GeminiModelPricing::cost({}), 0.0);
}

} // namespace
} // namespace quillmere::providers::gemini
