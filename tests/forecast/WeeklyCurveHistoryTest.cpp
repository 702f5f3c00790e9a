/*
 * Exercises the store of weekly percent readings and its conversion into hourly gains. record
 * filters a reading, stores it and writes the file, so memory and disk stay equal; the constructor
 * and load read the file back against a given moment and leave out what is too old. movementGrid
 * turns the differences between readings into gains per hour and fills a day's unknown hours from
 * its daily total. weekCaps takes the same daily entries and raises the limit of weeks with an
 * extra reset. The grid tests set readings directly and so bypass the filters in record.
 */
#include "forecast/WeeklyCurveHistory.h"

#include "base/Calendar.h"
#include "history/DailyUsageEntry.h"
#include "support/TableTest.h"
#include "support/TempHome.h"

#include <QFile>

#include <gtest/gtest.h>

#include <cmath>

namespace quillmere::forecast {
namespace {

// 1,800,000,000 divides evenly by 3600, so this moment starts an hour: 3240 s later is minute 54
// of the same hour, 3600 s later is the next one.
const base::Instant kWeeklyCurveNow = base::Instant::fromSecondsSince1970(1'800'000'000);
const base::Instant kWeeklyCurveReset = kWeeklyCurveNow + 3 * 86400;

class WeeklyCurveHistoryTest : public ::testing::Test {
protected:
    // Reads the file in the temporary home. As long as a test has written none, the history starts
    // empty.
    WeeklyCurveHistory fresh() const
    {
        return WeeklyCurveHistory(QStringLiteral("claude"), kWeeklyCurveNow);
    }

    quillmere::testing::TempHome m_home;
};

struct RecordCase {
    const char* name;
    double lastPercent;
    double secondsAfterLast;
    double resetShift; // of the new reading's reset time against the last one's
    double percent;
    std::optional<double> stored; // absent: the reading is dropped
};

// A reset more than 600 s away from the last one means a new window, whose reading is stored at
// once, even 1 s later. Within a window a second reading in the same hour is dropped. A fall of
// 0.5 is held at the old value, so 41.5 is stored as 42, while a fall of a whole point is stored
// as read.
const RecordCase kRecordCases[] = {
    {"NotANumber", 10, 3600, 0, std::nan(""), std::nullopt},
    {"Infinite", 10, 3600, 0, INFINITY, std::nullopt},
    {"ClampedHigh", 10, 3600, 0, 130, 100},
    {"SameHourDropped", 10, 3240, 0, 20, std::nullopt},
    {"NextHourKept", 10, 3600, 0, 20, 20},
    {"NewWindowAnyTime", 10, 1, 601, 2, 2},
    {"SameWindowAt600", 10, 1, 600, 2, std::nullopt},
    {"SmallDipHeld", 42, 3600, 0, 41.5, 42},
    {"PointDipRecorded", 42, 3600, 0, 41, 41},
    {"Rise", 42, 3600, 0, 43, 43},
    {"LateReading", 42, -1, 0, 50, std::nullopt},
};

// The base class brings the temporary home and TableRow brings the row. Both are needed because
// each row writes a file.
class WeeklyCurveRecordTest : public WeeklyCurveHistoryTest,
                              public ::quillmere::testing::TableRow<RecordCase> {};

TABLE_TEST_P(WeeklyCurveRecordTest, KeepsTheFirstReadingOfEachHour)
{
    const RecordCase& c = GetParam();
    WeeklyCurveHistory history = fresh();
    history.record(c.lastPercent, kWeeklyCurveReset, kWeeklyCurveNow);
    const base::Instant at = kWeeklyCurveNow + c.secondsAfterLast;
    history.record(c.percent, kWeeklyCurveReset + c.resetShift, at);
    ASSERT_EQ(history.readings.size(), c.stored ? 2 : 1);
    if (c.stored) {
        EXPECT_EQ(history.readings.last(),
                  (WeeklyCurveReading{at, *c.stored, kWeeklyCurveReset + c.resetShift}));
    }
    // What is in memory is what the file holds.
    EXPECT_EQ(WeeklyCurveHistory::load(QStringLiteral("claude"), at), history.readings);
}

INSTANTIATE_TABLE(Cases, WeeklyCurveRecordTest, kRecordCases,
                  [](const auto& testCase) { return std::string(testCase.param.name); });

TEST_F(WeeklyCurveHistoryTest, RefusesReadingsWithoutAFutureReset)
{
    WeeklyCurveHistory history = fresh();
    history.record(10, std::nullopt, kWeeklyCurveNow);
    // A reset at this very moment already counts as past.
    history.record(10, kWeeklyCurveNow, kWeeklyCurveNow);
    history.record(10, kWeeklyCurveNow - 1, kWeeklyCurveNow);
    EXPECT_TRUE(history.readings.isEmpty());
    // Refused readings do not even create the file.
    EXPECT_FALSE(QFile::exists(WeeklyCurveHistory::filePath(QStringLiteral("claude"))));
}

TEST_F(WeeklyCurveHistoryTest, KeepsAtMost1800Readings)
{
    WeeklyCurveHistory history = fresh();
    // Every reading a window of its own, half an hour apart: 1800 of them fit in 63 days.
    for (int i = 0; i < 1800; ++i) {
        const base::Instant at = kWeeklyCurveNow + i * 1800.0;
        // The reset alternates between 1000 s and 2000 s after the reading, so neighbouring resets
        // lie 2800 s or 800 s apart. Both exceed the 600 s within which two readings would share a
        // window.
        history.readings.append(WeeklyCurveReading{at, 1, at + 1000 + (i % 2) * 1000.0});
    }
    const base::Instant next = kWeeklyCurveNow + 1800 * 1800.0;
    // This reset is 800 s after the last one, again a new window, so the reading is stored as
    // number 1801 and the oldest has to go. The oldest is 37.5 days old, so age is not what
    // removes it.
    history.record(1, next + 1000, next);
    ASSERT_EQ(history.readings.size(), 1800);
    EXPECT_EQ(history.readings.first().timestamp, kWeeklyCurveNow + 1800);
    EXPECT_EQ(history.readings.last().timestamp, next);
}

TEST_F(WeeklyCurveHistoryTest, ForgetsReadingsOlderThan63Days)
{
    WeeklyCurveHistory history = fresh();
    history.record(5, kWeeklyCurveReset, kWeeklyCurveNow);
    // 63 days are 5,443,200 s; this is one second more.
    const base::Instant later = kWeeklyCurveNow + 5443201;
    EXPECT_TRUE(WeeklyCurveHistory::load(QStringLiteral("claude"), later).isEmpty());
    // load did not touch this object, so the old reading is still in memory until record applies
    // the age limit to it.
    history.record(6, later + 3600, later);
    ASSERT_EQ(history.readings.size(), 1);
    EXPECT_EQ(history.readings.first().timestamp, later);
}

struct FileCase {
    const char* name;
    const char* contents;
    bool deleted;
    QList<double> percents; // in loaded order
};

// A file that cannot be decoded is deleted and the history starts empty. A wrong order is no such
// error: the file stays and its readings are sorted by timestamp.
const FileCase kFileCases[] = {
    {"MissingResetAt", R"([{"timestamp":8.2e8,"percent":3}])", true, {}},
    {"NotJson", "[{", true, {}},
    {"PercentAsText", R"([{"timestamp":8.2e8,"percent":"3","resetAt":8.3e8}])", true, {}},
    {"OutOfOrder",
     R"([{"timestamp":8.2e8,"percent":2,"resetAt":8.3e8},{"timestamp":8.19e8,"percent":1,"resetAt":8.3e8}])",
     false,
     {1, 2}},
};

class WeeklyCurveFileTest : public WeeklyCurveHistoryTest,
                            public ::quillmere::testing::TableRow<FileCase> {};

TABLE_TEST_P(WeeklyCurveFileTest, LoadsOrDeletesTheFile)
{
    const FileCase& c = GetParam();
    const QString path = WeeklyCurveHistory::filePath(QStringLiteral("claude"));
    m_home.write(path.mid(m_home.path().size() + 1), c.contents);
    // Seconds since 2001: 8.2e8 is in 2026, within 63 days of this moment.
    const base::Instant now = base::Instant::fromSecondsSince2001(8.2e8 + 100);
    const WeeklyCurveHistory history(QStringLiteral("claude"), now);
    QList<double> percents;
    for (const WeeklyCurveReading& reading : history.readings) {
        percents.append(reading.percent);
    }
    EXPECT_EQ(percents, c.percents);
    EXPECT_EQ(QFile::exists(path), !c.deleted);
}

INSTANTIATE_TABLE(Cases, WeeklyCurveFileTest, kFileCases,
                  [](const auto& testCase) { return std::string(testCase.param.name); });

// Readings `hoursAfterOrigin` hours into the grid, all of one window.
WeeklyCurveHistory withReadings(const QList<std::pair<double, double>>& hoursAndPercents,
                                base::Instant origin, base::Instant resetAt)
{
    WeeklyCurveHistory history(QStringLiteral("grid"), origin);
    for (const auto& [hours, percent] : hoursAndPercents) {
        // Appending here instead of calling record keeps the readings exactly as given and writes
        // no file.
        history.readings.append(WeeklyCurveReading{origin + hours * 3600, percent, resetAt});
    }
    return history;
}

TEST_F(WeeklyCurveHistoryTest, SpreadsGainsEvenlyBetweenReadings)
{
    const base::Instant windowStart = kWeeklyCurveNow;
    const base::Instant origin = windowStart - 16 * 604800.0;
    const base::Calendar utc = base::Calendar::utc();
    const WeeklyCurveHistory whole = withReadings({{10, 20}, {13, 26}}, origin, kWeeklyCurveNow);
    // Slot i covers hours i to i + 1. The rise from 20 to 26 between hours 10 and 13 puts 2 points
    // into each of three slots. The first reading has no predecessor, so its 20 points are not
    // spread and slot 9 stays empty.
    const MovementGrid grid = whole.movementGrid({}, windowStart, kWeeklyCurveNow, utc);
    // 16 * 168 = 2688. Now equals the window's start, so the running week has no slot yet.
    ASSERT_EQ(grid.size(), 2688U);
    EXPECT_FALSE(grid[9]);
    EXPECT_DOUBLE_EQ(*grid[10], 2);
    EXPECT_DOUBLE_EQ(*grid[11], 2);
    EXPECT_DOUBLE_EQ(*grid[12], 2);
    EXPECT_FALSE(grid[13]);

    const WeeklyCurveHistory halves =
        withReadings({{10.5, 20}, {11.5, 23}}, origin, kWeeklyCurveNow);
    // One second into the window opens slot number 2689. The 3 points gained between hours 10.5
    // and 11.5 are divided by time, half an hour in each of the two slots.
    const MovementGrid halfGrid = halves.movementGrid({}, windowStart, kWeeklyCurveNow + 1, utc);
    ASSERT_EQ(halfGrid.size(), 2689U);
    EXPECT_DOUBLE_EQ(*halfGrid[10], 1.5);
    EXPECT_DOUBLE_EQ(*halfGrid[11], 1.5);
}

TEST_F(WeeklyCurveHistoryTest, ANewWindowCountsItsWholePercentFromItsStart)
{
    const base::Instant windowStart = kWeeklyCurveNow;
    const base::Instant origin = windowStart - 16 * 604800.0;
    WeeklyCurveHistory history(QStringLiteral("grid"), origin);
    // The new window starts at hour 100; its first reading, at hour 102, shows 5 %.
    history.readings = {WeeklyCurveReading{origin + 90 * 3600.0, 60, origin + 100 * 3600.0},
                        WeeklyCurveReading{origin + 102 * 3600.0, 5, origin + 268 * 3600.0}};
    // The second reading's reset, hour 268, less 168 hours gives the window's start at hour 100.
    // The step from 60 to 5 is therefore no loss: the 5 points are spread over hours 100 to 102,
    // and the hours before the start remain unknown.
    const MovementGrid grid =
        history.movementGrid({}, windowStart, kWeeklyCurveNow, base::Calendar::utc());
    EXPECT_FALSE(grid[99]);
    EXPECT_DOUBLE_EQ(*grid[100], 2.5);
    EXPECT_DOUBLE_EQ(*grid[101], 2.5);
}

history::DailyUsageEntry weeklyCurveQuotaDay(const QString& date, double total)
{
    history::DailyUsageEntry entry;
    entry.date = date;
    entry.measurement = history::DailyUsageMeasurement::QuotaContribution;
    // With this kind of measurement movementGrid takes peakPercent as the day's total gain.
    entry.peakPercent = total;
    return entry;
}

struct DayCase {
    const char* name;
    const char* zone;
    const char* originDay; // the grid starts at its midnight; the day under test is six days later
    const char* day;
    int hours; // length of that day
};

// The two midnights are 144 hours apart in each row, because a clock change falls inside the day
// under test and not before it.
const DayCase kDayCases[] = {
    {"Ordinary", "Europe/Berlin", "2026-01-05", "2026-01-11", 24},
    {"SummerTimeStarts", "Europe/Berlin", "2026-03-23", "2026-03-29", 23},
    {"SummerTimeEnds", "Europe/Berlin", "2026-10-19", "2026-10-25", 25},
};

class WeeklyCurveDayTest : public WeeklyCurveHistoryTest,
                           public ::quillmere::testing::TableRow<DayCase> {};

TABLE_TEST_P(WeeklyCurveDayTest, SpreadsADayTotalOverTheDaysOwnHours)
{
    const DayCase& c = GetParam();
    const base::Calendar calendar{QTimeZone(QByteArray(c.zone))};
    const base::Instant start =
        calendar.startOfDay(*calendar.dateFromDayKey(QString::fromLatin1(c.originDay)));
    const base::Instant windowStart = start + 16 * 604800.0;
    WeeklyCurveHistory history(QStringLiteral("grid"), windowStart);
    // Four hours of the day are known from readings and hold 4 points between them.
    const base::Instant dayStart =
        calendar.startOfDay(*calendar.dateFromDayKey(QString::fromLatin1(c.day)));
    history.readings = {WeeklyCurveReading{dayStart + 2 * 3600.0, 10, windowStart},
                        WeeklyCurveReading{dayStart + 6 * 3600.0, 14, windowStart}};
    // The total is chosen so that each unknown hour comes to 0.3 whatever the day's length: 9.7
    // for 23 hours, 10 for 24, 10.3 for 25. Dividing by a fixed 24-hour day would miss 0.3 on the
    // days with a clock change.
    const QList<history::DailyUsageEntry> daily{
        weeklyCurveQuotaDay(QString::fromLatin1(c.day), 4 + 0.3 * (c.hours - 4))};
    const MovementGrid grid = history.movementGrid(daily, windowStart, windowStart, calendar);
    // Slots count elapsed hours from the grid's start, not hours on the clock.
    const auto first = static_cast<std::size_t>(std::lround((dayStart - start) / 3600));
    double sum = 0.0;
    for (int i = 0; i < c.hours; ++i) {
        ASSERT_TRUE(grid[first + i]) << "hour " << i;
        sum += *grid[first + i];
        // Hours 2 to 5 hold the readings' gain of 1 point each; the rest share what the daily
        // total leaves over.
        if (i < 2 || i >= 6) {
            EXPECT_NEAR(*grid[first + i], 0.3, 1e-9) << "hour " << i;
        }
    }
    EXPECT_NEAR(sum, 4 + 0.3 * (c.hours - 4), 1e-9);
    EXPECT_FALSE(grid[first + c.hours]); // the next day has no total
    EXPECT_FALSE(grid[first - 1]);
}

INSTANTIATE_TABLE(Cases, WeeklyCurveDayTest, kDayCases,
                  [](const auto& testCase) { return std::string(testCase.param.name); });

TEST_F(WeeklyCurveHistoryTest, KnownHoursOverTheDayTotalLeaveTheRestAtZero)
{
    const base::Calendar utc = base::Calendar::utc();
    const base::Instant windowStart = utc.startOfDay(QDate(2026, 6, 1)) + 16 * 604800.0;
    const base::Instant origin = windowStart - 16 * 604800.0;
    WeeklyCurveHistory history = withReadings({{0, 0}, {3, 12}}, origin, windowStart);
    // The three known hours already hold 12 points, more than the day's 10. The remainder of -2 is
    // held at 0, so the other hours become known zeros instead of negative gains or empty slots.
    const MovementGrid grid = history.movementGrid(
        {weeklyCurveQuotaDay(QStringLiteral("2026-06-01"), 10)}, windowStart, windowStart, utc);
    EXPECT_DOUBLE_EQ(*grid[1], 4);
    EXPECT_DOUBLE_EQ(*grid[5], 0);
}

struct CapCase {
    const char* name;
    double daysAfterOrigin;
    int week; // -1: no week changes
};

// 23 / 7 = 3.3 gives week 3, and -3 / 7 = -0.4 becomes week 0. -8 / 7 = -1.1 becomes -1 and 112 /
// 7 = 16 is one past the last index, so neither changes a cap.
const CapCase kCapCases[] = {
    {"ThreeWeeksTwoDays", 23, 3},
    // The week count is truncated toward zero.
    {"ThreeDaysBeforeOrigin", -3, 0},
    {"EightDaysBefore", -8, -1},
    {"SixteenWeeksAfter", 112, -1},
    {"FirstWeek", 0.5, 0},
};

class WeeklyCurveCapTest : public ::quillmere::testing::TableTest<CapCase> {};

TABLE_TEST_P(WeeklyCurveCapTest, RaisesTheCapOfTheWeekWithAnEarlyReset)
{
    const CapCase& c = GetParam();
    const base::Instant origin = kWeeklyCurveNow;
    history::DailyUsageEntry day = weeklyCurveQuotaDay(QStringLiteral("2026-01-01"), 1);
    history::AdditionalUsageReset reset;
    // This moment alone decides the week. The entry's date lies more than a year before the origin
    // and plays no part.
    reset.detectedAt = origin + c.daysAfterOrigin * 86400;
    day.additionalResets = {reset};
    std::vector<double> expected(16, 100.0);
    if (c.week >= 0) {
        // One extra reset makes room for a second 100 points in that week.
        expected[static_cast<std::size_t>(c.week)] = 200;
    }
    EXPECT_EQ(WeeklyCurveHistory::weekCaps({day}, origin, 16), expected);
    // With another kind of measurement the same reset raises no cap.
    day.measurement = history::DailyUsageMeasurement::SessionWindows;
    EXPECT_EQ(WeeklyCurveHistory::weekCaps({day}, origin, 16), std::vector<double>(16, 100.0));
}

INSTANTIATE_TABLE(Cases, WeeklyCurveCapTest, kCapCases,
                  [](const auto& testCase) { return std::string(testCase.param.name); });

} // namespace
} // namespace quillmere::forecast
