#include "core/PacingWorkSeconds.h"

#include "base/Calendar.h"
#include "support/TableTest.h"

#include <QTimeZone>

#include <gtest/gtest.h>

namespace quillmere::widgets {
namespace {

constexpr double kHour = 3600.0;
const base::Instant kMonday = base::Instant::fromSecondsSince1970(1772409600); // 2026-03-02 UTC
const QSet<int> kWorkdays{2, 3, 4, 5, 6};                                      // Monday to Friday

struct WorkCase {
    const char* name;
    double from; // hours after Monday 00:00 UTC
    double to;
    bool restricted;
    QSet<int> weekdays;
    qint64 startMinutes;
    qint64 endMinutes;
    double hours;
};

const WorkCase kWorkCases[] = {
    {"ToBeforeFrom", 10, 9, false, kWorkdays, 540, 1080, 0},
    {"Unrestricted", 1, 50, false, {}, 0, 0, 49},
    {"EndAtTheStart", 0, 24, true, kWorkdays, 600, 600, 0},
    // 22:00 to 06:00 ends before it starts: no working time, not a night shift.
    {"EndBeforeTheStart", 0, 48, true, kWorkdays, 1320, 360, 0},
    {"EndBeforeTheStartFromTheDayBefore", 0, 12, true, {1}, 1320, 360, 0},
    // A start or an end that no day has: no day can hold the span.
    {"EndPastTheDay", 0, 7 * 24, true, kWorkdays, 540, 1500, 0},
    {"StartBeforeTheDay", 0, 7 * 24, true, kWorkdays, -60, 1080, 0},
    {"NoWeekdays", 0, 24, true, {}, 540, 1080, 0},
    {"WholeWorkday", 0, 24, true, kWorkdays, 540, 1080, 9},
    {"PartOfTheMorning", 10, 12, true, kWorkdays, 540, 1080, 2},
    {"EveningToNextMorning", 17, 34, true, kWorkdays, 540, 1080, 2},
    {"WeekendNotCounted", 5 * 24, 7 * 24, true, kWorkdays, 540, 1080, 0},
    {"SundayIsOne", 6 * 24, 7 * 24, true, {1}, 0, 60, 1},
    {"WholeWeek", 0, 7 * 24, true, kWorkdays, 540, 1080, 45},
    {"EndOfDayMinute", 0, 24, true, kWorkdays, 0, 1440, 24},
    {"EndOfDayAcrossTwoDays", 12, 48, true, kWorkdays, 1200, 1440, 8},
    {"AtMostThirtyOneDays", 0, 40 * 24, true, {1, 2, 3, 4, 5, 6, 7}, 0, 1440, 31 * 24},
};

class PacingWorkSecondsTest : public ::quillmere::testing::TableTest<WorkCase> {};

TABLE_TEST_P(PacingWorkSecondsTest, CountsWorkingTime)
{
    const WorkCase& c = GetParam();
    EXPECT_DOUBLE_EQ(pacingWorkSeconds(kMonday + c.from * kHour, kMonday + c.to * kHour,
                                       base::Calendar::utc(), c.restricted, c.weekdays,
                                       c.startMinutes, c.endMinutes),
                     c.hours * kHour);
}

INSTANTIATE_TABLE(Cases, PacingWorkSecondsTest, kWorkCases,
                  [](const auto& testCase) { return std::string(testCase.param.name); });

TEST(PacingWorkSecondsDaylightTest, ShortDayCountsItsRealLength)
{
    // Summer time starts in Berlin on Sunday 2026-03-29: that day lasts 23 hours.
    const base::Calendar berlin(QTimeZone("Europe/Berlin"));
    const base::Instant sunday = berlin.startOfDay(QDate(2026, 3, 29));
    const base::Instant monday = berlin.startOfDay(QDate(2026, 3, 30));
    EXPECT_DOUBLE_EQ(pacingWorkSeconds(sunday, monday, berlin, true, {1}, 0, 1440), 23 * kHour);
    EXPECT_DOUBLE_EQ(pacingWorkSeconds(sunday, monday, berlin, true, {1}, 540, 1080), 9 * kHour);
}

TEST(PacingWorkSecondsDaylightTest, SkippedStartMovesToTheNextExistingTime)
{
    // In Berlin 02:00 becomes 03:00 on 2026-03-29, so a 02:30 start begins at 03:00 and a
    // 02:30 to 04:00 span holds one hour; an end in the gap ends at 03:00 as well.
    const base::Calendar berlin(QTimeZone("Europe/Berlin"));
    const base::Instant sunday = berlin.startOfDay(QDate(2026, 3, 29));
    const base::Instant monday = berlin.startOfDay(QDate(2026, 3, 30));
    EXPECT_DOUBLE_EQ(pacingWorkSeconds(sunday, monday, berlin, true, {1}, 150, 240), kHour);
    EXPECT_DOUBLE_EQ(pacingWorkSeconds(sunday, monday, berlin, true, {1}, 60, 150), kHour);
}

TEST(PacingWorkSecondsDaylightTest, RepeatedStartTakesTheFirstOccurrence)
{
    // In Berlin 03:00 becomes 02:00 again on 2026-10-25: from the first 02:30 to 03:00 is
    // an hour and a half.
    const base::Calendar berlin(QTimeZone("Europe/Berlin"));
    const base::Instant sunday = berlin.startOfDay(QDate(2026, 10, 25));
    const base::Instant monday = berlin.startOfDay(QDate(2026, 10, 26));
    EXPECT_DOUBLE_EQ(pacingWorkSeconds(sunday, monday, berlin, true, {1}, 150, 180), 1.5 * kHour);
}

} // namespace
} // namespace quillmere::widgets
