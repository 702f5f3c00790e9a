/*
 * Covers the list of how full each weekly window was at its end. record updates the running week's
 * entry or starts a new one, and it holds back frequent writes for the same week until
 * PendingHistoryWrites::shared() is flushed. pastWeeks turns the entries into finished weeks and
 * merges in weeks rebuilt from daily usage entries. Times are offsets from one fixed noon in UTC,
 * so no clock change disturbs the day arithmetic.
 */
#include "forecast/WeeklyEndsHistory.h"

#include "base/Calendar.h"
#include "forecast/HistoryFiles.h"
#include "history/DailyUsageEntry.h"
#include "support/TableTest.h"
#include "support/TempHome.h"

#include <gtest/gtest.h>

#include <cmath>

namespace quillmere::forecast {
namespace {

constexpr double kDay = 86400.0;
constexpr double kWeek = 604800.0;
const base::Calendar kUtc = base::Calendar::utc();
const base::Instant kNow = kUtc.startOfDay(QDate(2027, 3, 15)) + 12 * 3600.0;

class WeeklyEndsHistoryTest : public ::testing::Test {
protected:
    // The pending writes are shared by the whole process. TearDown runs before the fixture's
    // members are destroyed, so held-back writes still land in this test's home and do not spill
    // over into the next test.
    void TearDown() override { PendingHistoryWrites::shared().flush(); }

    WeeklyEndsHistory fresh() const { return WeeklyEndsHistory(QStringLiteral("claude")); }
    // Reads the file and not the object, so a held-back write shows up as a difference from ends.
    QList<WeeklyEnd> onDisk() const { return WeeklyEndsHistory::load(QStringLiteral("claude")); }

    quillmere::testing::TempHome m_home;
};

struct AcceptCase {
    const char* name;
    std::optional<double> resetIn;
    double percent;
    bool recorded;
};

// 608,400 s is a week plus one hour, the furthest reset accepted; one second more is refused. A
// reset at this very moment counts as over.
const AcceptCase kAcceptCases[] = {
    {"NoReset", std::nullopt, 10, false},      {"ResetNow", 0, 10, false},
    {"ResetTooFar", 608401, 10, false},        {"ResetAtTheLimit", 608400, 10, true},
    {"NotANumber", 3600, std::nan(""), false},
};

class WeeklyEndsAcceptTest : public WeeklyEndsHistoryTest,
                             public ::quillmere::testing::TableRow<AcceptCase> {};

TABLE_TEST_P(WeeklyEndsAcceptTest, RecordsOnlyAWindowRunningNow)
{
    const AcceptCase& c = GetParam();
    WeeklyEndsHistory history = fresh();
    std::optional<base::Instant> resetAt;
    if (c.resetIn) {
        resetAt = kNow + *c.resetIn;
    }
    history.record(resetAt, c.percent, kNow);
    EXPECT_EQ(history.ends.size(), c.recorded ? 1 : 0);
    // After a refusal both sides are empty, since load returns an empty list when nothing was
    // written.
    EXPECT_EQ(onDisk(), history.ends);
}

INSTANTIATE_TABLE(Cases, WeeklyEndsAcceptTest, kAcceptCases,
                  [](const auto& testCase) { return std::string(testCase.param.name); });

struct WeekCase {
    const char* name;
    double secondResetShift;
    qsizetype entries;
};

// A reset six hours later starts a new entry. A drift of ten minutes, or a move to an earlier time
// even by three days, rewrites the existing entry in place.
const WeekCase kWeekCases[] = {
    {"DriftOfTenMinutes", 600, 1},
    {"MovedEarlier", -3 * kDay, 1},
    {"SixHoursLater", 21600, 2},
};

class WeeklyEndsWeekTest : public WeeklyEndsHistoryTest,
                           public ::quillmere::testing::TableRow<WeekCase> {};

TABLE_TEST_P(WeeklyEndsWeekTest, StartsANewEntryOnlyForAResetSixHoursLater)
{
    const WeekCase& c = GetParam();
    WeeklyEndsHistory history = fresh();
    const base::Instant reset = kNow + 4 * kDay;
    history.record(reset, 30, kNow);
    history.record(reset + c.secondResetShift, 35, kNow + 60);
    ASSERT_EQ(history.ends.size(), c.entries);
    // Whether the entry was updated or added, it carries the second call's reset, percent and
    // time.
    EXPECT_EQ(history.ends.last(), (WeeklyEnd{reset + c.secondResetShift, 35, kNow + 60}));
}

INSTANTIATE_TABLE(Cases, WeeklyEndsWeekTest, kWeekCases,
                  [](const auto& testCase) { return std::string(testCase.param.name); });

TEST_F(WeeklyEndsHistoryTest, AFallInTheSameWeekIsTheWeeksEndAsRead)
{
    // The end is the last reading seen, not the week's highest: no new reset explains the lower
    // one, yet it stands.
    WeeklyEndsHistory history = fresh();
    history.record(kNow + kDay, 50, kNow);
    history.record(kNow + kDay, 30, kNow + 60);
    ASSERT_EQ(history.ends.size(), 1);
    EXPECT_EQ(history.ends[0], (WeeklyEnd{kNow + kDay, 30, kNow + 60}));
}

TEST_F(WeeklyEndsHistoryTest, DropsARefreshOlderThanTheLastSighting)
{
    WeeklyEndsHistory history = fresh();
    history.record(kNow + kDay, 30, kNow);
    // One second older than the stored sighting is enough for the refresh to be ignored, although
    // its percent is higher.
    history.record(kNow + kDay, 50, kNow - 1);
    EXPECT_EQ(history.ends, (QList<WeeklyEnd>{{kNow + kDay, 30, kNow}}));
}

TEST_F(WeeklyEndsHistoryTest, KeepsTheNewest26Weeks)
{
    WeeklyEndsHistory history = fresh();
    for (int i = 0; i < 27; ++i) {
        const base::Instant at = kNow + i * kWeek;
        // The percent is the week's number, so dropping the oldest of 27 entries leaves 1 in first
        // place.
        history.record(at + kDay, i, at);
    }
    ASSERT_EQ(history.ends.size(), 26);
    EXPECT_EQ(history.ends.first().percent, 1);
}

struct ThrottleCase {
    const char* name;
    double after;
    double percent;
    bool written;
};

// A changed percent is written 600 s after the last save, an unchanged one after 3600 s. Both
// limits are inclusive.
const ThrottleCase kThrottleCases[] = {
    {"UnchangedHourly", 3600, 30, true},
    {"UnchangedSooner", 3599, 30, false},
    {"ChangedAfter600", 600, 31, true},
    {"ChangedAfter599", 599, 31, false},
};

class WeeklyEndsThrottleTest : public WeeklyEndsHistoryTest,
                               public ::quillmere::testing::TableRow<ThrottleCase> {};

TABLE_TEST_P(WeeklyEndsThrottleTest, WritesSameWeekRefreshesSparingly)
{
    const ThrottleCase& c = GetParam();
    WeeklyEndsHistory history = fresh();
    history.lastSavedAt = std::nullopt;
    history.record(kNow + kDay, 30, kNow); // a new week: written at once
    ASSERT_EQ(onDisk(), history.ends);
    history.record(kNow + kDay, c.percent, kNow + c.after);
    // lastSeen moves on even when the percent stays at 30, so a refresh that was not written makes
    // disk and memory differ.
    EXPECT_EQ(onDisk() == history.ends, c.written);
    PendingHistoryWrites::shared().flush();
    EXPECT_EQ(onDisk(), history.ends); // a quit writes what was held back
}

INSTANTIATE_TABLE(Cases, WeeklyEndsThrottleTest, kThrottleCases,
                  [](const auto& testCase) { return std::string(testCase.param.name); });

TEST_F(WeeklyEndsHistoryTest, FirstSameWeekRefreshWritesWhenNeverSaved)
{
    WeeklyEndsHistory history = fresh();
    // Setting ends directly creates a known week without a save. There is then no earlier save to
    // wait for, so the refresh is written although just 60 s have passed since the last sighting.
    history.ends = {WeeklyEnd{kNow + kDay, 20, kNow - 60}};
    history.record(kNow + kDay, 25, kNow);
    EXPECT_EQ(onDisk(), history.ends);
}

PastWeek recorded(base::Instant endedAt, double percent, base::Instant lastSeen)
{
    // The fourth value is isLowerBound: with more than 6 hours (21,600 s) between the last
    // sighting and the end, usage may have risen unseen. The fifth, isRebuilt, is false for weeks
    // taken from the entries.
    return PastWeek{endedAt, percent, lastSeen, endedAt - lastSeen > 21600, false};
}

TEST_F(WeeklyEndsHistoryTest, ListsFinishedWeeksWithoutTheRunningOne)
{
    WeeklyEndsHistory history = fresh();
    const base::Instant first = kNow - 14 * kDay;
    history.ends = {WeeklyEnd{first, 40, first - 2 * kDay},
                    WeeklyEnd{first + kWeek, 60, first + kWeek - 5 * 3600.0},
                    WeeklyEnd{first + 2 * kWeek, 10, kNow}};
    // The first argument names the running week's reset. That week is left out, so its 10 % does
    // not enter the average of 40 and 60.
    const auto summary = history.pastWeeks(first + 2 * kWeek, {}, kNow, kUtc);
    ASSERT_TRUE(summary);
    EXPECT_EQ(summary->weeks,
              (QList<PastWeek>{recorded(first, 40, first - 2 * kDay),
                               recorded(first + kWeek, 60, first + kWeek - 5 * 3600.0)}));
    EXPECT_TRUE(summary->weeks[0].isLowerBound);
    EXPECT_FALSE(summary->weeks[1].isLowerBound);
    EXPECT_DOUBLE_EQ(summary->averagePercent(), 50);
}

TEST_F(WeeklyEndsHistoryTest, AWeekCutShortByAnEarlyStartEndsThereButNotBeforeItsSighting)
{
    WeeklyEndsHistory history = fresh();
    const base::Instant reset = kNow - 10 * kDay;
    // The next week reset two days after this one instead of seven: it began five days early.
    history.ends = {WeeklyEnd{reset, 70, reset - 6 * kDay}, WeeklyEnd{reset + 2 * kDay, 5, kNow}};
    const auto summary = history.pastWeeks(std::nullopt, {}, kNow, kUtc);
    ASSERT_TRUE(summary);
    // The next reset, at +2 days, less 7 days puts the next week's start at -5 days. The last
    // sighting, at -6 days, is earlier and does not stand in the way.
    EXPECT_EQ(summary->weeks.first().endedAt, reset - 5 * kDay);
    // The week is now seen one day after the computed start, so the sighting sets the end: a week
    // cannot end before it was last seen.
    history.ends[0].lastSeen = reset - 4 * kDay;
    EXPECT_EQ(history.pastWeeks(std::nullopt, {}, kNow, kUtc)->weeks.first().endedAt,
              reset - 4 * kDay);
}

TEST_F(WeeklyEndsHistoryTest, ShowsTheLatestFiveWeeksOrNone)
{
    WeeklyEndsHistory history = fresh();
    // Without a finished week the result is an empty optional, not a summary with an empty list.
    EXPECT_FALSE(history.pastWeeks(std::nullopt, {}, kNow, kUtc));
    for (int i = 7; i >= 1; --i) {
        const base::Instant reset = kNow - i * kWeek;
        // The percent equals how many weeks ago the week ended. Weeks 7 and 6 are cut, and the
        // rest run from 5 to 1, oldest first.
        history.ends.append(WeeklyEnd{reset, static_cast<double>(i), reset - 3600});
    }
    const auto summary = history.pastWeeks(std::nullopt, {}, kNow, kUtc);
    ASSERT_TRUE(summary);
    ASSERT_EQ(summary->weeks.size(), 5);
    EXPECT_EQ(summary->weeks.first().percent, 5);
    EXPECT_EQ(summary->weeks.last().percent, 1);
}

history::DailyUsageEntry quotaDay(base::Instant day, base::Instant resetAt, double lastPercent,
                                  double hourOfLastSample)
{
    history::DailyUsageEntry entry;
    entry.date = kUtc.dayKey(day);
    entry.measurement = history::DailyUsageMeasurement::QuotaContribution;
    entry.windowResetAt = resetAt;
    entry.lastPercent = lastPercent;
    entry.lastSampleAt = kUtc.startOfDay(day) + hourOfLastSample * 3600;
    // For a quota day this is the day's gain, not its highest level; the test that estimates an
    // end from it sets its own value.
    entry.peakPercent = 5;
    return entry;
}

TEST_F(WeeklyEndsHistoryTest, RebuildsAWeekThatEndedEarlyFromItsReset)
{
    const base::Instant reset = kUtc.startOfDay(kNow - 5 * kDay) + 10 * 3600.0;
    history::DailyUsageEntry day = quotaDay(kNow - 8 * kDay, reset, 55, 20);
    history::AdditionalUsageReset early;
    early.detectedAt = reset - 2 * kDay;
    early.previousPercent = 80;
    // Differs from the day's own reset by 300 s and still stands for the same week.
    early.previousResetAt = reset + 300;
    day.additionalResets = {early};
    const auto summary = fresh().pastWeeks(std::nullopt, {day}, kNow, kUtc);
    ASSERT_TRUE(summary);
    // The early reset supplies both figures: its time is the week's end, and its 80 takes
    // precedence over the 55 of the day's last sample. A week rebuilt this way has no sighting and
    // is not marked as a lower bound.
    EXPECT_EQ(summary->weeks,
              (QList<PastWeek>{PastWeek{reset - 2 * kDay, 80, std::nullopt, false, true}}));
    day.measurement = history::DailyUsageMeasurement::SessionWindows;
    EXPECT_FALSE(fresh().pastWeeks(std::nullopt, {day}, kNow, kUtc));
    // Restored so that the next check depends on the isReconstructedActivity flag alone.
    day.measurement = history::DailyUsageMeasurement::QuotaContribution;
    day.isReconstructedActivity = true;
    EXPECT_FALSE(fresh().pastWeeks(std::nullopt, {day}, kNow, kUtc));
}

struct MergeCase {
    const char* name;
    double rebuiltPercent;
    double rebuiltSeenAfter; // seconds after the recorded sighting
    double expectedPercent;
};

// Both conditions must hold against the recorded 70: 75 seen an hour later wins, while 65 seen an
// hour later and 75 seen an hour earlier do not.
const MergeCase kMergeCases[] = {
    {"LaterAndFullerWins", 75, 3600, 75},
    {"LaterButLowerLoses", 65, 3600, 70},
    {"EarlierLoses", 75, -3600, 70},
};

class WeeklyEndsMergeTest : public WeeklyEndsHistoryTest,
                            public ::quillmere::testing::TableRow<MergeCase> {};

TABLE_TEST_P(WeeklyEndsMergeTest, ARebuiltWeekReplacesARecordedOneOnlyWhenSeenLaterAndFuller)
{
    const MergeCase& c = GetParam();
    const base::Instant reset = kUtc.startOfDay(kNow - 5 * kDay) + 10 * 3600.0;
    const base::Instant seen = reset - 2 * kDay;
    WeeklyEndsHistory history = fresh();
    history.ends = {WeeklyEnd{reset, 70, seen}};
    // The day the week ended was watched by another computer up to a later moment.
    history::DailyUsageEntry before = quotaDay(reset - kDay, reset, 60, 9);
    // The last sample of this day belongs to the next week already, hence the reset a week on and
    // the 2 %. endedWeek carries the old week's last reading. The day before stands at 60, below
    // the recorded 70, so it cannot win by itself.
    history::DailyUsageEntry ending = quotaDay(reset, reset + kWeek, 2, 20);
    ending.endedWeek = history::EndedWeekReading{c.rebuiltPercent, seen + c.rebuiltSeenAfter};
    const auto summary = history.pastWeeks(std::nullopt, {before, ending}, kNow, kUtc);
    ASSERT_TRUE(summary);
    ASSERT_EQ(summary->weeks.size(), 1);
    EXPECT_EQ(summary->weeks[0].percent, c.expectedPercent);
    EXPECT_EQ(summary->weeks[0].endedAt, reset);
    // The merged week still counts as recorded, even when its percent came from the daily entry.
    EXPECT_FALSE(summary->weeks[0].isRebuilt);
}

INSTANTIATE_TABLE(Cases, WeeklyEndsMergeTest, kMergeCases,
                  [](const auto& testCase) { return std::string(testCase.param.name); });

TEST_F(WeeklyEndsHistoryTest, EstimatesTheEndFromTheEndingDayWithoutReadings)
{
    const base::Instant reset = kUtc.startOfDay(kNow - 5 * kDay) + 10 * 3600.0;
    // Gives the old week's last known level, 60. No endedWeek reading is set in this test, so what
    // followed has to be estimated.
    const history::DailyUsageEntry before = quotaDay(reset - kDay, reset, 60, 20);
    // The ending day gained 12 in all and stood at 4 in the new week: 8 went to the old one.
    history::DailyUsageEntry ending = quotaDay(reset, reset + kWeek, 4, 22);
    ending.peakPercent = 12;
    const auto summary = fresh().pastWeeks(std::nullopt, {before, ending}, kNow, kUtc);
    ASSERT_TRUE(summary);
    // 60 + (12 - 4) = 68, placed at the reset itself because no earlier end was detected.
    EXPECT_EQ(summary->weeks, (QList<PastWeek>{PastWeek{reset, 68, std::nullopt, false, true}}));
}

} // namespace
} // namespace quillmere::forecast
