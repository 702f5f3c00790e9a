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
    base::Preferences m_preferences{m_home.file(QStringLiteral("preferences.json"))};
};

TEST_F(PacingWorkHoursTest, NothingStoredGivesTheDefaults)
{
    const PacingWorkHours hours = loadPacingWorkHours(m_preferences);
    EXPECT_FALSE(hours.enabled);
    EXPECT_EQ(hours.weekdays, (QSet<int>{2, 3, 4, 5, 6}));
    EXPECT_EQ(hours.startMinutes, 540);
    EXPECT_EQ(hours.endMinutes, 1080);
}

TEST_F(PacingWorkHoursTest, ValuesOfAnotherKindReadAsTheDefaults)
{
    m_preferences.setString(QStringLiteral("QM.pacing.workHoursEnabled"), QStringLiteral("yes"));
    m_preferences.setString(QStringLiteral("QM.pacing.weekdayMask"), QStringLiteral("2"));
    m_preferences.setDouble(QStringLiteral("QM.pacing.startMinutes"), 600.5);
    m_preferences.setBool(QStringLiteral("QM.pacing.endMinutes"), true);
    EXPECT_EQ(loadPacingWorkHours(m_preferences),
              (PacingWorkHours{false, {2, 3, 4, 5, 6}, 540, 1080}));
}

TEST_F(PacingWorkHoursTest, TimesOutsideTheDayReadAsTheDefaults)
{
    m_preferences.setInteger(QStringLiteral("QM.pacing.startMinutes"), -1);
    m_preferences.setInteger(QStringLiteral("QM.pacing.endMinutes"), 1440);
    EXPECT_EQ(loadPacingWorkHours(m_preferences).startMinutes, 540);
    EXPECT_EQ(loadPacingWorkHours(m_preferences).endMinutes, 1080);
    m_preferences.setInteger(QStringLiteral("QM.pacing.startMinutes"), 0);
    m_preferences.setInteger(QStringLiteral("QM.pacing.endMinutes"), 1439);
    EXPECT_EQ(loadPacingWorkHours(m_preferences).startMinutes, 0);
    EXPECT_EQ(loadPacingWorkHours(m_preferences).endMinutes, 1439);
}

struct WorkTimeCase {
    const char* name;
    qint64 start;
    qint64 end;
    QDateTime local;
    bool within;
};

// 2026-03-02 is a Monday.
const WorkTimeCase kWorkTimeCases[] = {
    {"MondayMorning", 540, 1080, QDateTime(QDate(2026, 3, 2), QTime(9, 0)), true},
    {"BeforeTheStart", 540, 1080, QDateTime(QDate(2026, 3, 2), QTime(8, 59)), false},
    {"TheEndMinuteIsOut", 540, 1080, QDateTime(QDate(2026, 3, 2), QTime(18, 0)), false},
    {"Saturday", 540, 1080, QDateTime(QDate(2026, 3, 7), QTime(12, 0)), false},
    {"NightShiftEvening", 1320, 360, QDateTime(QDate(2026, 3, 6), QTime(23, 0)), true},
    // Friday's shift runs into Saturday morning; Sunday's night is no shift.
    {"NightShiftAfterMidnight", 1320, 360, QDateTime(QDate(2026, 3, 7), QTime(5, 59)), true},
    {"NightShiftOfASundayIsOut", 1320, 360, QDateTime(QDate(2026, 3, 2), QTime(1, 0)), false},
    {"NightShiftDaytime", 1320, 360, QDateTime(QDate(2026, 3, 3), QTime(12, 0)), false},
};

class PacingWorkTimeTest : public PacingWorkHoursTest,
                           public ::quillmere::testing::TableRow<WorkTimeCase> {};

TABLE_TEST_P(PacingWorkTimeTest, KnowsWorkingTime)
{
    const WorkTimeCase& c = GetParam();
    const PacingWorkHours hours{true, {2, 3, 4, 5, 6}, c.start, c.end};
    EXPECT_EQ(isWithinWorkHours(hours, c.local), c.within);
}

INSTANTIATE_TABLE(Cases, PacingWorkTimeTest, kWorkTimeCases,
                  [](const auto& testCase) { return std::string(testCase.param.name); });

TEST_F(PacingWorkHoursTest, QuietHoursKeepStillOutsideWorkTimeOnlyWhileOn)
{
    const QDateTime saturday(QDate(2026, 3, 7), QTime(12, 0));
    const QDateTime monday(QDate(2026, 3, 2), QTime(12, 0));
    EXPECT_FALSE(isQuietHour(m_preferences, saturday));
    m_preferences.setBool(QStringLiteral("QM.pacing.quietHoursEnabled"), true);
    EXPECT_TRUE(isQuietHour(m_preferences, saturday));
    EXPECT_FALSE(isQuietHour(m_preferences, monday));
}

struct MaskCase {
    const char* name;
    qint64 mask;
    QSet<int> weekdays;
};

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
