/*
 * Checks the contract's date text against fixed strings and against Qt's calendar. A table covers
 * the edges of the calendar, and a sweep steps through 400 years a day at a time.
 */
#include "support/TableTest.h"
#include "widgets/contract/ContractJson.h"

#include <QDateTime>

#include <gtest/gtest.h>

#include <cmath>

namespace quillmere::widgets {
namespace {

// What Qt's calendar makes of the same instant, whole seconds in UTC.
QString qtText(double secondsSince1970)
{
    // floor, not a bare cast, which cuts toward zero: -0.5 becomes -1 and gives 23:59:59 on the
    // last day of 1969, where a cast would give 0 and the epoch itself.
    return QDateTime::fromSecsSinceEpoch(static_cast<qint64>(std::floor(secondsSince1970)), Qt::UTC)
        .toString(Qt::ISODate);
}

struct DateCase {
    const char* name;
    double secondsSince1970;
    const char* text;
};

// Years are padded to four digits, so 999 reads 0999. The rows reach from the first day of year 1
// to the last second of year 9999.
const DateCase kDateCases[] = {
    {"Epoch", 0.0, "1970-01-01T00:00:00Z"},
    {"FractionDropped", 1741356309.75, "2025-03-07T14:05:09Z"},
    {"HalfSecondBeforeEpoch", -0.5, "1969-12-31T23:59:59Z"},
    {"LeapDay2000", 951782400.0, "2000-02-29T00:00:00Z"},
    {"EndOfLeapDay2024", 1709251199.0, "2024-02-29T23:59:59Z"},
    {"DayAfterLeapDay2024", 1709251200.0, "2024-03-01T00:00:00Z"},
    {"NoLeapDay1900", -2203891200.0, "1900-03-01T00:00:00Z"},
    {"NoLeapDay2100", 4107542400.0, "2100-03-01T00:00:00Z"},
    {"LastSecondOf1999", 946684799.0, "1999-12-31T23:59:59Z"},
    {"FirstSecondOf2000", 946684800.0, "2000-01-01T00:00:00Z"},
    {"LastSecondOf2026", 1798761599.0, "2026-12-31T23:59:59Z"},
    {"FirstDayOfYearOne", -62135596800.0, "0001-01-01T00:00:00Z"},
    {"Year999", -30641760000.0, "0999-01-01T00:00:00Z"},
    {"LastSecondOfYear9999", 253402300799.0, "9999-12-31T23:59:59Z"},
};

class ContractDateCharsTest : public ::quillmere::testing::TableTest<DateCase> {};

TABLE_TEST_P(ContractDateCharsTest, WritesWhatQtsCalendarSays)
{
    const DateCase& c = GetParam();
    const base::Instant instant = base::Instant::fromSecondsSince1970(c.secondsSince1970);
    // The literal pins the format, Qt confirms the literal, and contractDateText() must agree.
    EXPECT_EQ(ContractDateChars(instant).text(), QLatin1StringView(c.text));
    EXPECT_EQ(QString(ContractDateChars(instant).text()), qtText(c.secondsSince1970));
    EXPECT_EQ(contractDateText(instant), QLatin1StringView(c.text));
}

INSTANTIATE_TABLE(Cases, ContractDateCharsTest, kDateCases,
                  [](const auto& testCase) { return std::string(testCase.param.name); });

TEST(ContractDateCharsSweepTest, AgreesWithQtOnEveryDayOfFourCenturies)
{
    // Four hundred years hold every leap-year rule; the odd time of day moves each day's hour.
    constexpr double kFirst = -2208988800.0; // 1900-01-01T00:00:00Z
    // 400 * 365 days plus 97 leap days: of the 100 years divisible by four, 1900, 2100 and 2200
    // have none.
    constexpr int kDays = 146097;
    for (int day = 0; day < kDays; ++day) {
        // The added part stays below 86400, so the date does not move: day 1 gives 01:00:07, and
        // day 24 wraps to 00:02:48.
        const double seconds = kFirst + day * 86400.0 + (day * 3607) % 86400;
        ASSERT_EQ(QString(ContractDateChars(base::Instant::fromSecondsSince1970(seconds)).text()),
                  qtText(seconds))
            << "day " << day;
    }
}

} // namespace
} // namespace quillmere::widgets
