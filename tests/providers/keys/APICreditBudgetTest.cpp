#include "providers/keys/APICreditBudget.h"

#include "base/Preferences.h"
#include "core/ToolID.h"
#include "support/TableTest.h"

#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace quillmere::providers::keys {
namespace {

struct AmountCase {
    const char* name;
    const char* text;
    std::optional<double> expected;
};

const AmountCase kAmountCases[] = {
    {"DollarsWithThousands", "$1,250", 1250.0},
    {"DecimalCommaOneDigit", "12,5", 12.5},
    {"DecimalCommaTwoDigits", "12,50", 12.5},
    {"PaddedPoint", "  99.99 ", 99.99},
    {"SeveralCommasDropped", "1,2,3", 123.0},
    {"PointAndThousandsComma", "1,234.50", 1234.5},
    {"CommaAfterPointRefused", "1.234,50", std::nullopt},
    {"Letter", "12a", std::nullopt},
    {"EuroSign",
     "\xe2\x82\xac"
     "12",
     std::nullopt},
    {"Zero", "0", std::nullopt},
    {"OneMillionRefused", "1000000", std::nullopt},
    {"JustUnderOneMillion", "999999", 999999.0},
    {"TwoPoints", "1.2.3", std::nullopt},
    {"LonePoint", ".", std::nullopt},
    {"Empty", " $ ", std::nullopt},
    {"Negative", "-5", std::nullopt},
    {"Exponent", "1e3", std::nullopt},
};

class ParseAmountTest : public ::quillmere::testing::TableTest<AmountCase> {};

TABLE_TEST_P(ParseAmountTest, ReadsWhatTheUserTyped)
{
    const AmountCase& c = GetParam();
    EXPECT_EQ(APICreditBudget::parseAmount(QString::fromUtf8(c.text)), c.expected);
}

INSTANTIATE_TABLE(Cases, ParseAmountTest, kAmountCases,
                  [](const auto& testCase) { return std::string(testCase.param.name); });

base::Instant utc(const char* iso)
{
    return *base::Instant::fromIso8601(QString::fromLatin1(iso));
}

struct PeriodCase {
    const char* name;
    int renewalDay;
    const char* now;
    const char* start;
    const char* end;
};

const PeriodCase kPeriodCases[] = {
    {"DayOneIsTheMonth", 1, "2026-03-05T10:00:00Z", "2026-03-01T00:00:00Z", "2026-04-01T00:00:00Z"},
    {"Day15OnThe10th", 15, "2026-03-10T00:00:00Z", "2026-02-15T00:00:00Z", "2026-03-15T00:00:00Z"},
    {"Day28OnMarch5th", 28, "2026-03-05T00:00:00Z", "2026-02-28T00:00:00Z", "2026-03-28T00:00:00Z"},
    {"RenewalMomentItself", 15, "2026-03-15T00:00:00Z", "2026-03-15T00:00:00Z",
     "2026-04-15T00:00:00Z"},
    {"FollowsUtcNotLocalDay", 15, "2026-03-14T23:59:59Z", "2026-02-15T00:00:00Z",
     "2026-03-15T00:00:00Z"},
    {"Day31ClampedTo28", 31, "2026-01-30T00:00:00Z", "2026-01-28T00:00:00Z",
     "2026-02-28T00:00:00Z"},
    {"DayZeroIsOne", 0, "2026-12-31T23:00:00Z", "2026-12-01T00:00:00Z", "2027-01-01T00:00:00Z"},
};

class CurrentPeriodTest : public ::quillmere::testing::TableTest<PeriodCase> {};

TABLE_TEST_P(CurrentPeriodTest, HoldsNow)
{
    const PeriodCase& c = GetParam();
    const auto [start, end] = APICreditBudget::currentPeriod(c.renewalDay, utc(c.now));
    EXPECT_EQ(start.toIso8601(), QString::fromLatin1(c.start));
    EXPECT_EQ(end.toIso8601(), QString::fromLatin1(c.end));
}

INSTANTIATE_TABLE(Cases, CurrentPeriodTest, kPeriodCases,
                  [](const auto& testCase) { return std::string(testCase.param.name); });

class APICreditBudgetStoreTest : public ::testing::Test {
protected:
    QTemporaryDir folder;
    base::Preferences preferences{folder.filePath(QStringLiteral("preferences.json"))};
};

TEST_F(APICreditBudgetStoreTest, NothingStoredIsNoBudgetOnDayOne)
{
    EXPECT_EQ(APICreditBudget::load(core::ToolID::AnthropicAPI, preferences),
              (APICreditBudget{std::nullopt, 1}));
}

TEST_F(APICreditBudgetStoreTest, RoundTripsPerTool)
{
    APICreditBudget::save(core::ToolID::OpenAIAPI, preferences, {100.0, 15});
    EXPECT_EQ(APICreditBudget::load(core::ToolID::OpenAIAPI, preferences),
              (APICreditBudget{100.0, 15}));
    EXPECT_EQ(preferences.doubleValue(QStringLiteral("QM.openaiapi.creditAmount")), 100.0);
    EXPECT_EQ(APICreditBudget::load(core::ToolID::AnthropicAPI, preferences),
              (APICreditBudget{std::nullopt, 1}));
}

TEST_F(APICreditBudgetStoreTest, NoAmountRemovesItButWritesTheDay)
{
    APICreditBudget::save(core::ToolID::OpenAIAPI, preferences, {100.0, 15});
    APICreditBudget::save(core::ToolID::OpenAIAPI, preferences, {std::nullopt, -5});
    EXPECT_FALSE(preferences.contains(QStringLiteral("QM.openaiapi.creditAmount")));
    EXPECT_EQ(preferences.integer(QStringLiteral("QM.openaiapi.creditRenewalDay")), 1);
}

TEST_F(APICreditBudgetStoreTest, StoredValuesOutOfRangeAreClampedOrDropped)
{
    preferences.setDouble(QStringLiteral("QM.anthropicapi.creditAmount"), -3.0);
    preferences.setInteger(QStringLiteral("QM.anthropicapi.creditRenewalDay"), 31);
    EXPECT_EQ(APICreditBudget::load(core::ToolID::AnthropicAPI, preferences),
              (APICreditBudget{std::nullopt, 28}));
}

} // namespace
} // namespace quillmere::providers::keys
