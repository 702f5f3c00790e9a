#include "core/ProviderMeter.h"

#include "support/TableTest.h"

#include <QLocale>

#include <gtest/gtest.h>

namespace quillmere::core {
namespace {

const base::Instant kProviderMeterNow = base::Instant::fromSecondsSince1970(1'800'000'000);

struct CountdownCase {
    const char* name;
    double secondsAhead;
    std::optional<QString> expected;
};

const CountdownCase kCountdownCases[] = {
    {"LastMinute", 59, QStringLiteral("0m")},
    {"Minutes", 42 * 60 + 30, QStringLiteral("42m")},
    {"OneHour", 3600, QStringLiteral("1h 0m")},
    {"HoursAndMinutes", 3 * 3600 + 5 * 60, QStringLiteral("3h 5m")},
    {"DayAndHour", 90000, QStringLiteral("1d 1h")},
    {"AtReset", 0, std::nullopt},
    {"AfterReset", -10, std::nullopt},
};

class ResetCountdownTest : public ::quillmere::testing::TableTest<CountdownCase> {};

TABLE_TEST_P(ResetCountdownTest, CountsDownToTheReset)
{
    ProviderMeter meter;
    meter.resetAt = kProviderMeterNow + GetParam().secondsAhead;
    EXPECT_EQ(meter.resetCountdownText(kProviderMeterNow), GetParam().expected);
}

INSTANTIATE_TABLE(Cases, ResetCountdownTest, kCountdownCases,
                  [](const auto& testCase) { return std::string(testCase.param.name); });

TEST(ProviderMeterTest, UnknownResetHasNoCountdown)
{
    EXPECT_FALSE(ProviderMeter{}.resetCountdownText(kProviderMeterNow));
}

TEST(ProviderMeterTest, MoneyTextShowsNegativeAsZeroAndRoundsHalfToEven)
{
    ProviderMeter meter;
    meter.kind = ProviderMeter::Kind::Dollars;
    meter.used = -3;
    EXPECT_EQ(meter.moneyText(), QStringLiteral("$0.00"));
    meter.used = 12.5;
    meter.currencySymbol = QStringLiteral("€");
    meter.fractionDigits = 0;
    EXPECT_EQ(meter.moneyText(), QStringLiteral("€12"));
    EXPECT_FALSE(meter.limitMoneyText());
    meter.limit = 50;
    EXPECT_EQ(meter.limitMoneyText(), QStringLiteral("€50"));
}

TEST(ProviderMeterTest, DollarsLeftOnlyForPercentMetersWithALimit)
{
    ProviderMeter meter;
    meter.used = 25;
    EXPECT_FALSE(meter.dollarsLeftText());
    meter.limit = 40;
    meter.fractionDigits = 0;
    EXPECT_EQ(meter.dollarsLeftText(), QStringLiteral("$30.00"));
    meter.used = 130;
    EXPECT_EQ(meter.dollarsLeftText(), QStringLiteral("$0.00"));
    meter.kind = ProviderMeter::Kind::Dollars;
    EXPECT_FALSE(meter.dollarsLeftText());
}

TEST(ProviderMeterTest, CountTextShowsLimitAndUnitOnlyWithAPositiveLimit)
{
    QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));
    ProviderMeter meter;
    meter.kind = ProviderMeter::Kind::Count;
    meter.used = 1234;
    meter.limit = 0;
    meter.unit = QStringLiteral("requests");
    EXPECT_EQ(meter.countText(), QStringLiteral("1,234"));
    meter.limit = 5000;
    EXPECT_EQ(meter.countText(), QStringLiteral("1,234 / 5,000 requests"));
    EXPECT_EQ(ProviderMeter::formatCount(2.5), QStringLiteral("2"));
    EXPECT_EQ(ProviderMeter::formatCount(3.5), QStringLiteral("4"));
    QLocale::setDefault(QLocale::c());
}

} // namespace
} // namespace quillmere::core
