/*
 * Checks calendar arithmetic in named time zones, above all on days when the clocks change. Most
 * tests are tables: a row gives times as ISO text, `at` and `zone` turn the text into an `Instant`
 * and a `Calendar`, and the result is compared with the row's expectation. The remaining tests
 * cover day keys, weekdays and week numbers where the local date and the UTC date differ. The
 * zones come from Qt's time zone data, so that data must know each id used here.
 */
#include "base/Calendar.h"

#include "base/Instant.h"
#include "support/TableTest.h"

#include <QTimeZone>

#include <gtest/gtest.h>

#include <optional>
#include <string>

namespace quillmere::base {
namespace {

Instant at(const char16_t* iso)
{
    const std::optional<Instant> instant = Instant::fromIso8601(QStringView(iso));
    // EXPECT and not ASSERT, because ASSERT can't be used in a function that returns a value. A
    // bad literal is recorded as a failure and the test goes on with a default `Instant`.
    EXPECT_TRUE(instant.has_value()) << QString::fromUtf16(iso).toStdString();
    return instant.value_or(Instant{});
}

Calendar zone(const char* id)
{
    const QTimeZone timeZone(id);
    EXPECT_TRUE(timeZone.isValid()) << id;
    return Calendar(timeZone);
}

enum class Step { Days, Weeks, Months };

struct StepCase {
    const char* name;
    const char* zone;
    const char16_t* start;
    Step step;
    // Negative counts step backwards.
    int count;
    const char16_t* expected;
};

const StepCase kStepCases[] = {
    // Berlin: 2026-03-29 lasts 23 hours, 2026-10-25 lasts 25.
    {"NoonIntoShortDay", "Europe/Berlin", u"2026-03-28T12:00:00+01:00", Step::Days, 1,
     u"2026-03-29T12:00:00+02:00"},
    {"NoonIntoLongDay", "Europe/Berlin", u"2026-10-24T12:00:00+02:00", Step::Days, 1,
     u"2026-10-25T12:00:00+01:00"},
    {"SkippedTimeMovesForward", "Europe/Berlin", u"2026-03-28T02:30:00+01:00", Step::Days, 1,
     u"2026-03-29T03:30:00+02:00"},
    {"RepeatedTimeTakesFirst", "Europe/Berlin", u"2026-10-24T02:30:00+02:00", Step::Days, 1,
     u"2026-10-25T02:30:00+02:00"},
    {"BackwardsAcrossChange", "Europe/Berlin", u"2026-03-30T00:30:00+02:00", Step::Days, -1,
     u"2026-03-29T00:30:00+01:00"},
    {"WeekAcrossChange", "Europe/Berlin", u"2026-03-25T09:00:00+01:00", Step::Weeks, 1,
     u"2026-04-01T09:00:00+02:00"},
    {"MonthAcrossChange", "Europe/Berlin", u"2026-03-15T10:00:00+01:00", Step::Months, 1,
     u"2026-04-15T10:00:00+02:00"},
    {"MonthEndClamps", "Europe/Berlin", u"2026-01-31T10:00:00+01:00", Step::Months, 1,
     u"2026-02-28T10:00:00+01:00"},
    {"MonthIntoLeapFebruary", "America/New_York", u"2028-01-31T23:00:00-05:00", Step::Months, 1,
     u"2028-02-29T23:00:00-05:00"},
    {"NewYorkSpringForward", "America/New_York", u"2026-03-07T23:30:00-05:00", Step::Days, 1,
     u"2026-03-08T23:30:00-04:00"},
    {"NewYorkFallBackWeek", "America/New_York", u"2026-10-29T08:00:00-04:00", Step::Weeks, 1,
     u"2026-11-05T08:00:00-05:00"},
    {"UtcDays", "UTC", u"2026-12-31T18:00:00Z", Step::Days, 1, u"2027-01-01T18:00:00Z"},
};

class CalendarStepTest : public ::quillmere::testing::TableTest<StepCase> {};

// A step keeps the local time, not the number of elapsed hours. Noon on 28 March in Berlin is
// 11:00 UTC and noon on the 29th is 10:00 UTC, so that one-day step covers 23 hours.
TABLE_TEST_P(CalendarStepTest, KeepsWallClockTime)
{
    const StepCase& c = GetParam();
    const Calendar calendar = zone(c.zone);
    const Instant start = at(c.start);
    Instant result;
    switch (c.step) {
    case Step::Days:
        result = calendar.addDays(start, c.count);
        break;
    case Step::Weeks:
        result = calendar.addWeeks(start, c.count);
        break;
    case Step::Months:
        result = calendar.addMonths(start, c.count);
        break;
    }
    // Both sides go through `toIso8601`, so the offset written in a row matters only for the
    // moment it names, and a failure prints readable times.
    EXPECT_EQ(result.toIso8601(), at(c.expected).toIso8601());
}

INSTANTIATE_TABLE(Cases, CalendarStepTest, kStepCases,
                  [](const auto& testCase) { return std::string(testCase.param.name); });

struct DayCase {
    const char* name;
    const char* zone;
    const char16_t* instant;
    const char16_t* startOfDay;
    // Differs from 24 where the clocks change during the day.
    double dayLength; // hours until the next day starts
};

const DayCase kDayCases[] = {
    {"ShortDay", "Europe/Berlin", u"2026-03-29T20:00:00+02:00", u"2026-03-29T00:00:00+01:00", 23},
    {"LongDay", "Europe/Berlin", u"2026-10-25T20:00:00+01:00", u"2026-10-25T00:00:00+02:00", 25},
    {"PlainDay", "Europe/Berlin", u"2026-06-10T00:00:00+02:00", u"2026-06-10T00:00:00+02:00", 24},
    // Havana moves its clocks at midnight: 2026-03-08 starts at 01:00.
    {"MidnightSkipped", "America/Havana", u"2026-03-08T12:00:00-04:00",
     u"2026-03-08T01:00:00-04:00", 23},
    {"NewYorkLateEvening", "America/New_York", u"2026-07-01T03:30:00Z",
     u"2026-06-30T00:00:00-04:00", 24},
};

class CalendarDayTest : public ::quillmere::testing::TableTest<DayCase> {};

TABLE_TEST_P(CalendarDayTest, FindsStartAndLengthOfDay)
{
    const DayCase& c = GetParam();
    const Calendar calendar = zone(c.zone);
    const Instant start = calendar.startOfDay(at(c.instant));
    EXPECT_EQ(start.toIso8601(), at(c.startOfDay).toIso8601());
    // Steps the date, not the time. 24 hours after the start of the 25-hour Berlin day it is 23:00
    // on that same day, and its start would be found again.
    const Instant next = calendar.startOfDay(calendar.date(start).addDays(1));
    // The difference of two instants is in seconds. For Havana, 05:00 UTC to 04:00 UTC on the next
    // day is 23 hours.
    EXPECT_EQ(next - start, c.dayLength * 3600);
}

INSTANTIATE_TABLE(Cases, CalendarDayTest, kDayCases,
                  [](const auto& testCase) { return std::string(testCase.param.name); });

TEST(CalendarTest, DayKeyAndWeekdayFollowTheZone)
{
    // 23:30 on Sunday 2026-03-29 in New York is already Monday in UTC.
    const Instant lateSunday = at(u"2026-03-29T23:30:00-04:00");
    const Calendar newYork = zone("America/New_York");
    EXPECT_EQ(newYork.dayKey(lateSunday), QStringLiteral("2026-03-29"));
    // Weekdays run from 1 for Monday to 7 for Sunday.
    EXPECT_EQ(newYork.weekday(lateSunday), 7);
    EXPECT_EQ(Calendar::utc().dayKey(lateSunday), QStringLiteral("2026-03-30"));
    EXPECT_EQ(Calendar::utc().weekday(lateSunday), 1);
    // 15:00 UTC is exactly midnight in Tokyo, and midnight already belongs to the new day.
    EXPECT_EQ(zone("Asia/Tokyo").dayKey(at(u"2026-03-29T15:00:00Z")), QStringLiteral("2026-03-30"));
}

struct WeekCase {
    const char* name;
    const char16_t* instant;
    int week;
    // The year the week belongs to, which near New Year can be the one before or after the date's
    // own year.
    int weekYear;
};

const WeekCase kWeekCases[] = {
    {"LastThursdayOf2026", u"2026-12-31T12:00:00Z", 53, 2026},
    {"NewYearsDay2027", u"2027-01-01T12:00:00Z", 53, 2026},
    {"FirstMonday2027", u"2027-01-04T12:00:00Z", 1, 2027},
    {"LastThursdayOf2020", u"2020-12-31T12:00:00Z", 53, 2020},
    {"FirstSunday2021", u"2021-01-03T12:00:00Z", 53, 2020},
    {"LastMondayOf2024", u"2024-12-30T12:00:00Z", 1, 2025},
};

class CalendarWeekTest : public ::quillmere::testing::TableTest<WeekCase> {};

// An ISO week belongs to the year that holds its Thursday. Friday 2027-01-01 follows Thursday
// 2026-12-31, so it is in week 53 of 2026. Monday 2024-12-30 comes before Thursday 2025-01-02, so
// it is in week 1 of 2025.
TABLE_TEST_P(CalendarWeekTest, NumbersIsoWeeks)
{
    const WeekCase& c = GetParam();
    const Instant instant = at(c.instant);
    EXPECT_EQ(Calendar::utc().isoWeek(instant), c.week);
    EXPECT_EQ(Calendar::utc().isoWeekYear(instant), c.weekYear);
}

INSTANTIATE_TABLE(Cases, CalendarWeekTest, kWeekCases,
                  [](const auto& testCase) { return std::string(testCase.param.name); });

TEST(CalendarTest, IsoWeekUsesTheLocalDate)
{
    // Sunday evening in New York is Monday of the next week in UTC.
    const Instant instant = at(u"2027-01-03T22:00:00-05:00");
    // 22:00 at -05:00 is 03:00 UTC on 4 January, so one moment has two week numbers.
    EXPECT_EQ(zone("America/New_York").isoWeek(instant), 53);
    EXPECT_EQ(Calendar::utc().isoWeek(instant), 1);
}

struct DayKeyCase {
    const char* name;
    const char16_t* key;
    // `nullopt` for a key that must be refused; an invalid `QDate` would not compare equal to it.
    std::optional<QDate> expected;
};

const DayKeyCase kDayKeyCases[] = {
    {"Valid", u"2026-03-29", QDate(2026, 3, 29)},
    {"LeapDay", u"2028-02-29", QDate(2028, 2, 29)},
    {"NotLeapYear", u"2026-02-29", std::nullopt},
    {"MonthThirteen", u"2026-13-01", std::nullopt},
    {"DayZero", u"2026-03-00", std::nullopt},
    {"YearZero", u"0000-01-01", std::nullopt},
    {"ShortMonth", u"2026-3-29", std::nullopt},
    {"NoSeparators", u"20260329", std::nullopt},
    {"Slashes", u"2026/03/29", std::nullopt},
    {"SignedYear", u"+026-03-29", std::nullopt},
    {"TrailingSpace", u"2026-03-29 ", std::nullopt},
    {"WithTime", u"2026-03-29T00:00:00Z", std::nullopt},
    {"Empty", u"", std::nullopt},
};

class CalendarDayKeyTest : public ::quillmere::testing::TableTest<DayKeyCase> {};

// A key has to be four, two and two digits joined by hyphens, and also a real date. "+026-03-29"
// has the right length and its hyphens in place, so it takes a check of each digit to refuse it.
TABLE_TEST_P(CalendarDayKeyTest, ParsesStrictly)
{
    const DayKeyCase& c = GetParam();
    EXPECT_EQ(Calendar::utc().dateFromDayKey(QStringView(c.key)), c.expected);
}

INSTANTIATE_TABLE(Cases, CalendarDayKeyTest, kDayKeyCases,
                  [](const auto& testCase) { return std::string(testCase.param.name); });

TEST(CalendarTest, DayKeyRoundTrips)
{
    const Calendar berlin = zone("Europe/Berlin");
    // The last second of a 25-hour day, 24:59:59 after its start; counting 24 hours per day would
    // put it on the 26th.
    const Instant instant = at(u"2026-10-25T23:59:59+01:00");
    EXPECT_EQ(berlin.dayKey(instant), QStringLiteral("2026-10-25"));
    EXPECT_EQ(berlin.dateFromDayKey(berlin.dayKey(instant)), berlin.date(instant));
}

} // namespace
} // namespace quillmere::base
