/*
 * Checks the texts a ProviderMeter builds from its figures: the time to its reset, money, money
 * left, counts and the note that goes with a figure. Tests fill the meter's public fields by hand,
 * call a text method and compare the exact string, or expect no value when the meter has nothing
 * to say. Tables cover countdowns, notes and figures too large or not finite. The single tests
 * change one meter step by step, so a later check depends on the fields set before it. Grouped
 * counts follow Qt's default locale, which those tests set first and put back to C.
 */
#include "core/ProviderMeter.h"

#include "support/TableTest.h"

#include <QLocale>

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <optional>

namespace quillmere::core {
namespace {

const base::Instant kProviderMeterNow = base::Instant::fromSecondsSince1970(1'800'000'000);

struct CountdownCase {
    // The lambda given to INSTANTIATE_TABLE turns this into the name of the case, so rows of one
    // table need different names.
    const char* name;
    double secondsAhead;
    std::optional<QString> expected;
};

// Units are cut, not rounded: 42 * 60 + 30 seconds is 42.5 minutes and reads 42m, and 59 seconds
// read 0m. From one hour on two units show even when the lower is zero, so 3600 gives 1h 0m, and
// 90000 = 86400 + 3600 gives 1d 1h. At the reset and after it there is no text at all, rather than
// 0m.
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
    // A new meter has no resetAt, and that gives no text instead of a countdown to some zero time.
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
    // Without fraction digits 12.5 lies exactly between 12 and 13. Half to even picks 12, where
    // rounding half up would give 13.
    meter.fractionDigits = 0;
    EXPECT_EQ(meter.moneyText(), QStringLiteral("€12"));
    // No limit has been set so far, so there is nothing to print. Once set, the limit takes the
    // same symbol and digits as the used amount.
    EXPECT_FALSE(meter.limitMoneyText());
    meter.limit = 50;
    EXPECT_EQ(meter.limitMoneyText(), QStringLiteral("€50"));
}

TEST(ProviderMeterTest, DollarsLeftOnlyForPercentMetersWithALimit)
{
    ProviderMeter meter;
    // A new meter is a percent meter, so this means 25 % and not 25 dollars.
    meter.used = 25;
    EXPECT_FALSE(meter.dollarsLeftText());
    meter.limit = 40;
    meter.fractionDigits = 0;
    // A quarter of 40 is spent, which leaves 40 × 0.75 = 30. The two decimals stay although
    // fractionDigits is 0.
    EXPECT_EQ(meter.dollarsLeftText(), QStringLiteral("$30.00"));
    meter.used = 130;
    // 130 % would leave 40 × -0.3 = -12, so the amount stops at zero.
    EXPECT_EQ(meter.dollarsLeftText(), QStringLiteral("$0.00"));
    meter.kind = ProviderMeter::Kind::Dollars;
    EXPECT_FALSE(meter.dollarsLeftText());
}

TEST(ProviderMeterTest, CountTextShowsLimitAndUnitOnlyWithAPositiveLimit)
{
    // The comma in 1,234 comes from the default locale, which the whole process shares. The last
    // line of the test sets it back to C so that later tests do not inherit it.
    QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));
    ProviderMeter meter;
    meter.kind = ProviderMeter::Kind::Count;
    meter.used = 1234;
    // A limit of zero counts as no limit, and the unit goes with it: the text is the bare number.
    meter.limit = 0;
    meter.unit = QStringLiteral("requests");
    EXPECT_EQ(meter.countText(), QStringLiteral("1,234"));
    meter.limit = 5000;
    EXPECT_EQ(meter.countText(), QStringLiteral("1,234 / 5,000 requests"));
    // Both halves go to their even neighbour, 2.5 down to 2 and 3.5 up to 4.
    EXPECT_EQ(ProviderMeter::formatCount(2.5), QStringLiteral("2"));
    EXPECT_EQ(ProviderMeter::formatCount(3.5), QStringLiteral("4"));
    QLocale::setDefault(QLocale::c());
}

struct FigureNoteCase {
    const char* name;
    ProviderMeter::Kind kind;
    std::optional<QString> text;
    std::optional<QString> expected;
};

// A count's or an amount's text is about its figure; a percent's text and a text meter's value
// are not, and an empty text says nothing.
const FigureNoteCase kFigureNoteCases[] = {
    {"Count", ProviderMeter::Kind::Count, QStringLiteral("Leaves out a"),
     QStringLiteral("Leaves out a")},
    {"Dollars", ProviderMeter::Kind::Dollars, QStringLiteral("Leaves out b"),
     QStringLiteral("Leaves out b")},
    {"DollarValue", ProviderMeter::Kind::DollarValue, QStringLiteral("Leaves out items in EUR"),
     QStringLiteral("Leaves out items in EUR")},
    {"DollarValueWithoutText", ProviderMeter::Kind::DollarValue, std::nullopt, std::nullopt},
    {"DollarValueWithEmptyText", ProviderMeter::Kind::DollarValue, QString(), std::nullopt},
    {"Percent", ProviderMeter::Kind::Percent, QStringLiteral("Pay-as-you-go on"), std::nullopt},
    {"Text", ProviderMeter::Kind::Text, QStringLiteral("acme-prod"), std::nullopt},
};

class FigureNoteTest : public ::quillmere::testing::TableTest<FigureNoteCase> {};

TABLE_TEST_P(FigureNoteTest, OnlyACountOrAnAmountCarriesANote)
{
    const FigureNoteCase& c = GetParam();
    ProviderMeter meter;
    meter.kind = c.kind;
    meter.text = c.text;
    EXPECT_EQ(meter.figureNote(), c.expected);
}

INSTANTIATE_TABLE(Cases, FigureNoteTest, kFigureNoteCases,
                  [](const auto& testCase) { return std::string(testCase.param.name); });

// A figure no server can mean is unreadable: no text prints infinity or hundreds of digits, and
// a reading leaves out the absurd figure (not a number reads as 0, as the texts show it).
struct AbsurdFigureCase {
    const char* name;
    ProviderMeter::Kind kind;
    // Both money and count texts are asked of every row whatever its kind, since neither method
    // refuses a meter of another kind.
    double used;
    std::optional<double> limit;
    const char* money; // moneyText()
    const char* count; // countText()
    bool kept;         // withoutAbsurdFigures() keeps the meter
};

constexpr double kInfiniteFigure = std::numeric_limits<double>::infinity();

// The bound is 1e15: that figure still prints, while 1.0000001e15 becomes a dash. Negative
// infinity meets two rules, as moneyText() shows a negative amount as zero but the meter itself is
// dropped. A text meter is kept whatever its number.
const AbsurdFigureCase kAbsurdFigureCases[] = {
    {"Infinite", ProviderMeter::Kind::DollarValue, kInfiniteFigure, std::nullopt, "\u2014",
     "\u2014", false},
    {"NearTheLargestDouble", ProviderMeter::Kind::DollarValue, 1e308, std::nullopt, "\u2014",
     "\u2014", false},
    {"JustPastAQuadrillion", ProviderMeter::Kind::Count, 1.0000001e15, std::nullopt, "\u2014",
     "\u2014", false},
    {"AQuadrillion", ProviderMeter::Kind::Dollars, 1e15, std::nullopt, "$1000000000000000.00",
     "1,000,000,000,000,000", true},
    {"NotANumber", ProviderMeter::Kind::Dollars, std::nan(""), std::nullopt, "$0.00", "\u2014",
     true},
    {"NegativeInfinity", ProviderMeter::Kind::Dollars, -kInfiniteFigure, std::nullopt, "$0.00",
     "\u2014", false},
    {"InfiniteLimit", ProviderMeter::Kind::Count, 12, kInfiniteFigure, "$12.00", "12", true},
    {"AbsurdLimit", ProviderMeter::Kind::Dollars, 12, 1e308, "$12.00", "12", true},
    {"TextMeterIgnoresItsNumber", ProviderMeter::Kind::Text, kInfiniteFigure, std::nullopt,
     "\u2014", "\u2014", true},
};

class AbsurdFigureTest : public ::quillmere::testing::TableTest<AbsurdFigureCase> {};

TABLE_TEST_P(AbsurdFigureTest, TextsNeverPrintTheFigure)
{
    const AbsurdFigureCase& c = GetParam();
    QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));
    ProviderMeter meter;
    meter.kind = c.kind;
    meter.used = c.used;
    meter.limit = c.limit;
    EXPECT_EQ(meter.moneyText(), QString::fromUtf8(c.money));
    EXPECT_EQ(meter.countText(), QString::fromUtf8(c.count));
    // A row has either no limit or an absurd one, so no limit may be printed.
    EXPECT_FALSE(meter.limitMoneyText());
    // What a reading keeps of the meter: a figure that can be read, and no absurd limit.
    const std::optional<ProviderMeter> kept = meter.withoutAbsurdFigures();
    ASSERT_EQ(kept.has_value(), c.kept);
    if (kept) {
        EXPECT_FALSE(kept->limit);
        EXPECT_FALSE(ProviderMeter::isAbsurdFigure(kept->used));
    }
    // Tries the bad figure as the limit of a percent meter, where a row without a limit lends its
    // used figure. A readable figure without a limit, such as 1e15, is passed over because it
    // would make a valid limit.
    if (!ProviderMeter::isReadableFigure(c.used) || c.limit) {
        meter.kind = ProviderMeter::Kind::Percent;
        meter.limit = c.limit.value_or(c.used);
        EXPECT_FALSE(meter.dollarsLeftText());
    }
    QLocale::setDefault(QLocale::c());
}

INSTANTIATE_TABLE(Cases, AbsurdFigureTest, kAbsurdFigureCases,
                  [](const auto& testCase) { return std::string(testCase.param.name); });

} // namespace
} // namespace quillmere::core
