/*
 * Checks the working hours used for pacing and the quiet hours that share their schedule. Stored
 * preferences are loaded as a weekday set plus start and end minutes, handed on without a range
 * check. Whether a schedule makes sense is decided later, when a local time is tested against it.
 * A schedule without any working time therefore never counts as working, and it causes no quiet
 * hours either.
 */
#include "core/PacingWorkHours.h"

#include "base/Preferences.h"
#include "support/TableTest.h"
#include "support/TempHome.h"

#include <gtest/gtest.h>

namespace quillmere::core {
namespace {

class PacingWorkHoursTest : public ::testing::Test {
protected:
    quillmere::testing::TempHome m_home;
    // The file lies in m_home, so m_home must be declared first.
    base::Preferences m_preferences{m_home.file(QStringLiteral("preferences.json"))};
};

TEST_F(PacingWorkHoursTest, NothingStoredGivesTheDefaults)
{
    const PacingWorkHours hours = loadPacingWorkHours(m_preferences);
    EXPECT_FALSE(hours.enabled);
    // Weekdays run from 1 for Sunday to 7 for Saturday, so this is Monday to Friday; 540 and 1080
    // are 9:00 and 18:00.
    EXPECT_EQ(hours.weekdays, (QSet<int>{2, 3, 4, 5, 6}));
    EXPECT_EQ(hours.startMinutes, 540);
    EXPECT_EQ(hours.endMinutes, 1080);
}

TEST_F(PacingWorkHoursTest, ValuesOfAnotherKindReadAsTheDefaults)
{
    // Each value is of a kind its key does not take: text for the switch and the mask, a fraction
    // and a bool for the minutes. None is converted, so "2" does not become a mask and true does
    // not become minute 1.
    m_preferences.setString(QStringLiteral("QM.pacing.workHoursEnabled"), QStringLiteral("yes"));
    m_preferences.setString(QStringLiteral("QM.pacing.weekdayMask"), QStringLiteral("2"));
    m_preferences.setDouble(QStringLiteral("QM.pacing.startMinutes"), 600.5);
    m_preferences.setBool(QStringLiteral("QM.pacing.endMinutes"), true);
    EXPECT_EQ(loadPacingWorkHours(m_preferences),
              (PacingWorkHours{false, {2, 3, 4, 5, 6}, 540, 1080}));
}

struct StoredMinutesCase {
    const char* name;
    qint64 start;
    qint64 end;
};

// Loading neither clamps nor swaps: -1, 1500 and an end before the start come back as they were
// stored. Code that uses the minutes has to judge them itself.
const StoredMinutesCase kStoredMinutesCases[] = {
    {"FirstAndLastMinuteOfTheDay", 0, 1439}, {"EndPastTheDay", 540, 1500},
    {"StartBeforeTheDay", -1, 1080},         {"EndAtMidnightAfter", 0, 1440},
    {"EndBeforeTheStart", 1200, 600},        {"EndAtTheStart", 600, 600},
};

class PacingStoredMinutesTest : public PacingWorkHoursTest,
                                public ::quillmere::testing::TableRow<StoredMinutesCase> {};

TABLE_TEST_P(PacingStoredMinutesTest, MinutesAreHandedOnAsStored)
{
    const StoredMinutesCase& c = GetParam();
    m_preferences.setInteger(QStringLiteral("QM.pacing.startMinutes"), c.start);
    m_preferences.setInteger(QStringLiteral("QM.pacing.endMinutes"), c.end);
    const PacingWorkHours hours = loadPacingWorkHours(m_preferences);
    EXPECT_EQ(hours.startMinutes, c.start);
    EXPECT_EQ(hours.endMinutes, c.end);
}

INSTANTIATE_TABLE(Cases, PacingStoredMinutesTest, kStoredMinutesCases,
                  [](const auto& testCase) { return std::string(testCase.param.name); });

struct WorkTimeCase {
    const char* name;
    qint64 start;
    qint64 end;
    // The weekday and the minute of the day are taken from this local time.
    QDateTime local;
    bool within;
};

// 2026-03-02 is a Monday.
const WorkTimeCase kWorkTimeCases[] = {
    {"MondayMorning", 540, 1080, QDateTime(QDate(2026, 3, 2), QTime(9, 0)), true},
    {"BeforeTheStart", 540, 1080, QDateTime(QDate(2026, 3, 2), QTime(8, 59)), false},
    {"TheEndMinuteIsOut", 540, 1080, QDateTime(QDate(2026, 3, 2), QTime(18, 0)), false},
    {"Saturday", 540, 1080, QDateTime(QDate(2026, 3, 7), QTime(12, 0)), false},
    // 22:00 to 06:00 ends before it starts: no working time, at night or by day.
    {"EndBeforeTheStartAtNight", 1320, 360, QDateTime(QDate(2026, 3, 6), QTime(23, 0)), false},
    {"EndBeforeTheStartAfterMidnight", 1320, 360, QDateTime(QDate(2026, 3, 7), QTime(5, 59)),
     false},
    {"EndBeforeTheStartByDay", 1320, 360, QDateTime(QDate(2026, 3, 3), QTime(12, 0)), false},
    {"EndAtTheStart", 540, 540, QDateTime(QDate(2026, 3, 2), QTime(9, 0)), false},
    // A time of day that no day has makes no working time either, as it does for the pace.
    {"EndPastTheDay", 540, 1500, QDateTime(QDate(2026, 3, 2), QTime(12, 0)), false},
    {"StartBeforeTheDay", -60, 1080, QDateTime(QDate(2026, 3, 2), QTime(12, 0)), false},
    {"EndAtMidnightAfter", 1200, 1440, QDateTime(QDate(2026, 3, 2), QTime(23, 59)), true},
};

class PacingWorkTimeTest : public PacingWorkHoursTest,
                           public ::quillmere::testing::TableRow<WorkTimeCase> {};

TABLE_TEST_P(PacingWorkTimeTest, KnowsWorkingTime)
{
    const WorkTimeCase& c = GetParam();
    // Monday to Friday in each row, so only the minutes and the tested time vary.
    const PacingWorkHours hours{true, {2, 3, 4, 5, 6}, c.start, c.end};
    // The start minute is in and the end minute is out: 9:00 is minute 540 and counts, 18:00 is
    // minute 1080 and does not. An end of 1440 is allowed and lets 23:59, minute 1439, count. With
    // an end of 1500 or a start of -60, even noon is not working time.
    EXPECT_EQ(isWithinWorkHours(hours, c.local), c.within);
}

INSTANTIATE_TABLE(Cases, PacingWorkTimeTest, kWorkTimeCases,
                  [](const auto& testCase) { return std::string(testCase.param.name); });

TEST_F(PacingWorkHoursTest, QuietHoursKeepStillOutsideWorkTimeOnlyWhileOn)
{
    const QDateTime saturday(QDate(2026, 3, 7), QTime(12, 0));
    const QDateTime monday(QDate(2026, 3, 2), QTime(12, 0));
    // Quiet hours are off until their own key is set, so even a Saturday is not quiet.
    EXPECT_FALSE(isQuietHour(m_preferences, saturday));
    m_preferences.setBool(QStringLiteral("QM.pacing.quietHoursEnabled"), true);
    // No schedule is stored, so the default one applies. The work hours switch is not set either:
    // quiet hours do not depend on it.
    EXPECT_TRUE(isQuietHour(m_preferences, saturday));
    EXPECT_FALSE(isQuietHour(m_preferences, monday));
}

struct QuietScheduleCase {
    const char* name;
    qint64 mask;
    qint64 start;
    qint64 end;
    QDateTime local;
    bool quiet;
};

// Bit N stands for weekday N, so these are bits 2 to 6.
constexpr qint64 kMondayToFriday = 4 + 8 + 16 + 32 + 64;
// Saturday noon, outside any Monday-to-Friday schedule; 2026-03-02 is a Monday.
const QDateTime kSaturdayNoon(QDate(2026, 3, 7), QTime(12, 0));
// The rows below copy this date while the globals are being initialised from top to bottom, so it
// has to stay above the table.
const QDate kMonday(2026, 3, 2);

// A schedule without working time would make every moment quiet if it were simply negated, so such
// a schedule holds nothing: an end at or before the start, an end past 1440, or no weekday. The
// end is exclusive here too: with 1439 the minute 23:59 is already quiet, with 1440 it is still
// working time.
const QuietScheduleCase kQuietScheduleCases[] = {
    {"WorkingScheduleHoldsOutsideIt", kMondayToFriday, 540, 1080, kSaturdayNoon, true},
    {"EndBeforeTheStartHoldsNothing", kMondayToFriday, 1320, 360, kSaturdayNoon, false},
    {"EndAtTheStartHoldsNothing", kMondayToFriday, 540, 540, kSaturdayNoon, false},
    {"EndPastTheDayHoldsNothing", kMondayToFriday, 540, 1500, kSaturdayNoon, false},
    {"NoWorkdayHoldsNothing", 0, 540, 1080, kSaturdayNoon, false},
    // A schedule may end at 24:00, the end of its last minute: it has working time.
    {"WholeDayLeavesTheEveningFree", kMondayToFriday, 0, 1440, QDateTime(kMonday, QTime(20, 0)),
     false},
    {"WholeDayHoldsTheDaysOff", kMondayToFriday, 0, 1440, kSaturdayNoon, true},
    {"EndAtMidnightHoldsTheNightBefore", kMondayToFriday, 540, 1440,
     QDateTime(kMonday, QTime(3, 0)), true},
    {"EndAtMidnightLeavesItsLastMinuteFree", kMondayToFriday, 540, 1440,
     QDateTime(kMonday, QTime(23, 59)), false},
    {"EndAMinuteBeforeMidnightHoldsTheLastMinute", kMondayToFriday, 0, 1439,
     QDateTime(kMonday, QTime(23, 59)), true},
    {"EndAMinutePastMidnightHoldsNothing", kMondayToFriday, 0, 1441, kSaturdayNoon, false},
};

class QuietScheduleTest : public PacingWorkHoursTest,
                          public ::quillmere::testing::TableRow<QuietScheduleCase> {};

TABLE_TEST_P(QuietScheduleTest, KeepsStillOnlyOutsideWorkingTime)
{
    const QuietScheduleCase& c = GetParam();
    // Set in each row, so a result of false comes from the schedule and not from the switch.
    m_preferences.setBool(QStringLiteral("QM.pacing.quietHoursEnabled"), true);
    m_preferences.setInteger(QStringLiteral("QM.pacing.weekdayMask"), c.mask);
    m_preferences.setInteger(QStringLiteral("QM.pacing.startMinutes"), c.start);
    m_preferences.setInteger(QStringLiteral("QM.pacing.endMinutes"), c.end);
    EXPECT_EQ(isQuietHour(m_preferences, c.local), c.quiet);
}

INSTANTIATE_TABLE(Cases, QuietScheduleTest, kQuietScheduleCases,
                  [](const auto& testCase) { return std::string(testCase.param.name); });

struct MaskCase {
    const char* name;
    qint64 mask;
    QSet<int> weekdays;
};

// 2 + 128 sets bits 1 and 7, Sunday and Saturday. In 1 + 256 + 8 only bit 3 names a weekday; bits
// 0 and 8 are dropped. A negative -1 has all bits set and selects the whole week. A stored 0 is a
// real choice of no day and does not bring back the default.
const MaskCase kMaskCases[] = {
    {"Weekend", 2 + 128, {1, 7}},
    {"EveryDay", 254, {1, 2, 3, 4, 5, 6, 7}},
    {"BitZeroAndHighBitsIgnored", 1 + 256 + 8, {3}},
    {"Nothing", 0, {}},
    {"Negative", -1, {1, 2, 3, 4, 5, 6, 7}},
};

class PacingWeekdayMaskTest : public PacingWorkHoursTest,
                              public ::quillmere::testing::TableRow<MaskCase> {};

TABLE_TEST_P(PacingWeekdayMaskTest, BitNSelectsWeekdayN)
{
    m_preferences.setBool(QStringLiteral("QM.pacing.workHoursEnabled"), true);
    m_preferences.setInteger(QStringLiteral("QM.pacing.weekdayMask"), GetParam().mask);
    // 480 and 960 differ from the defaults of 540 and 1080, so the checks below show that the
    // stored minutes were read.
    m_preferences.setInteger(QStringLiteral("QM.pacing.startMinutes"), 480);
    m_preferences.setInteger(QStringLiteral("QM.pacing.endMinutes"), 960);
    const PacingWorkHours hours = loadPacingWorkHours(m_preferences);
    EXPECT_TRUE(hours.enabled);
    EXPECT_EQ(hours.weekdays, GetParam().weekdays);
    EXPECT_EQ(hours.startMinutes, 480);
    EXPECT_EQ(hours.endMinutes, 960);
}

INSTANTIATE_TABLE(Cases, PacingWeekdayMaskTest, kMaskCases,
                  [](const auto& testCase) { return std::string(testCase.param.name); });

} // namespace
} // namespace quillmere::core
