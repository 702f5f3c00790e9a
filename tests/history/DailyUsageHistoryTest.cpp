/*
 * Checks how a history of daily usage percents grows from readings, merges with other computers'
 * days, and is saved to JSON files and loaded again. Tests that touch files work in a temporary
 * folder of their own and at fixed times around 2025-03-04, so the machine's clock does not decide
 * a result. A reading passed to record or recordPercent updates the entries in memory and, when it
 * adds something, the file; a second history loaded from the same folder then shows what was
 * really saved. Several tests set the entries directly instead, to start from a day that readings
 * would be slow to build.
 */
#include "history/DailyUsageHistory.h"

#include "base/Preferences.h"
#include "platform/LogCapture.h"
#include "support/SaveSteps.h"
#include "support/TableTest.h"

#include <QDir>
#include <QFile>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>
#include <QTimeZone>

#include <gtest/gtest.h>

#include <algorithm>
#include <limits>
#include <vector>

namespace quillmere::history {
namespace {

using MergeOutcome = DailyUsageHistory::MergeOutcome;

// 2025-03-04T00:00:00Z
constexpr double kMarch4 = 1'741'046'400.0;
// Instants count in seconds, so hours are scaled by this before they are added to kMarch4.
constexpr double kHour = 3600.0;

// Hours may lie outside 0 to 24 and then name another day: march4(-0.1) is 23:54 on March 3,
// march4(72) is midnight at the start of March 7. Checks compare instants exactly, which works
// because both sides pass the same hour through this one formula.
base::Instant march4(double hours)
{
    return base::Instant{kMarch4 + hours * kHour};
}

// Fills ObservedStretch by position, so the arguments must stay in the order of its fields.
// Leaving out beforeDrop means that no fall was seen.
ObservedStretch stretch(const char* observer, double fromHour, double toHour, double endPercent,
                        double contribution, std::optional<double> beforeDrop = {})
{
    return {QString::fromUtf8(observer),
            march4(fromHour),
            march4(toHour),
            endPercent,
            contribution,
            beforeDrop};
}

// One row for stretchTotal. The name becomes part of the gtest name, so it must be unique in its
// table and hold only letters, digits or underscores.
struct TotalCase {
    const char* name;
    std::vector<ObservedStretch> stretches;
    double expected;
};

// Stretches of different hours add up, 10 + 5 = 15, while overlapping ones of two computers count
// as the larger, 10 and not 18. A "legacy" stretch is weighed against the sum of the observed ones
// and the larger is taken: 40 against 25 gives 40, 40 against 70 gives 70. The sum stops at 100,
// so 90 + 60 does not give 150.
const TotalCase kTotalCases[] = {
    {"TwoComputersSameHourCountOnce",
     {stretch("AAAA0001", 10, 11, 30, 10), stretch("BBBB0002", 10.25, 11, 30, 8)},
     10},
    {"SeparateHoursAdd",
     {stretch("AAAA0001", 10, 11, 30, 10), stretch("AAAA0001", 13, 14, 35, 5)},
     15},
    {"FallBackBreaksTheUnion",
     {stretch("AAAA0001", 10, 11, 30, 10), stretch("BBBB0002", 10.5, 12, 24, 8)},
     10},
    {"DropBreaksTheUnion",
     {stretch("AAAA0001", 10, 11, 30, 10), stretch("BBBB0002", 10.25, 11, 30, 8, 50.0)},
     10},
    {"LegacyAboveObserved",
     {stretch("legacy", 0, 24, 0, 40), stretch("AAAA0001", 10, 11, 30, 25)},
     40},
    {"ObservedAboveLegacy",
     {stretch("legacy", 0, 24, 0, 40), stretch("AAAA0001", 10, 11, 90, 70)},
     70},
    {"CappedAt100", {stretch("AAAA0001", 1, 2, 90, 90), stretch("AAAA0001", 3, 4, 60, 60)}, 100},
    {"Empty", {}, 0},
};

// Needs no folder: stretchTotal is static and works on the list alone.
class StretchTotalTest : public ::quillmere::testing::TableTest<TotalCase> {};

TABLE_TEST_P(StretchTotalTest, CountsWatchedRisesOnce)
{
    // The row keeps a std::vector and stretchTotal takes a QList, hence the copy below. The totals
    // are compared exactly, which holds here because the inputs and sums are small whole numbers
    // that a double represents without rounding.
    const auto& stretches = GetParam().stretches;
    EXPECT_EQ(
        DailyUsageHistory::stretchTotal(QList<ObservedStretch>(stretches.begin(), stretches.end())),
        GetParam().expected);
}

INSTANTIATE_TABLE(Cases, StretchTotalTest, kTotalCases,
                  [](const auto& testCase) { return std::string(testCase.param.name); });

// Gives a test an empty folder and ways to open a history on it. State passes from one history to
// the next through the files in that folder, so a test can tell what is in memory from what was
// saved.
class DailyUsageHistoryTest : public ::testing::Test {
protected:
    // Loads afresh at each call. A test therefore keeps its first result to work on and calls this
    // again to read back what reached the disk. The time is fixed at noon on March 4 and the
    // calendar is UTC, so midnight falls at march4(0) on any machine.
    DailyUsageHistory
    history(DailyUsageMeasurement measurement = DailyUsageMeasurement::QuotaContribution,
            const QString& key = QStringLiteral("zai"))
    {
        return DailyUsageHistory::load(key, measurement, march4(12), folder(),
                                       base::Calendar::utc());
    }
    QString folder() const { return m_dir.path(); }
    // Goes through fileName, so the path follows the same escaping as the history's own saves.
    QString file(const QString& key) const
    {
        return QDir(folder()).filePath(DailyUsageHistory::fileName(key));
    }
    // The file is closed when out goes out of scope, so the bytes are on disk before the test
    // loads them. A failed ASSERT_TRUE returns from this helper only; the calling test records the
    // failure and goes on.
    void writeFile(const QString& key, const QByteArray& bytes) const
    {
        QFile out(file(key));
        ASSERT_TRUE(out.open(QIODevice::WriteOnly));
        out.write(bytes);
    }

    // Made anew for each test and removed with its contents when the fixture is destroyed.
    QTemporaryDir m_dir;
};

// Covers both ways in: NaN through record and infinity through recordPercent. Neither may leave an
// entry or create the file.
TEST_F(DailyUsageHistoryTest, NonFinitePercentsAreNeverStored)
{
    DailyUsageHistory days = history();
    days.record(std::numeric_limits<double>::quiet_NaN(), {}, march4(9), QStringLiteral("A"));
    days.recordPercent(std::numeric_limits<double>::infinity(), {}, march4(9));
    EXPECT_TRUE(days.entries.isEmpty());
    EXPECT_FALSE(QFile::exists(file(QStringLiteral("zai"))));
    // A later good reading still saves.
    days.record(130, {}, march4(10), QStringLiteral("A"));
    // The reload proves the save, and 130 comes back limited to 100. value(0) yields a default
    // entry if the list is empty, so a missing save fails the check and does not index out of
    // range.
    EXPECT_EQ(history().entries.value(0).lastPercent, 100.0);
}

// The day's peak counts the rise since the last sample, 43 - 40 = 3, not the 43 itself. The
// stretch begins at that sample, 23:54 the day before, and so reaches across midnight; the reading
// at exactly 00:00 already belongs to the new day.
TEST_F(DailyUsageHistoryTest, FirstReadingOfADayContinuesFromYesterdaysLastSample)
{
    DailyUsageHistory days = history();
    days.record(40, {}, march4(-0.1), QStringLiteral("A"));
    days.record(43, {}, march4(0.0), QStringLiteral("A")); // 6 minutes later, next day
    ASSERT_EQ(days.entries.size(), 2);
    EXPECT_EQ(days.entries[1].date, QStringLiteral("2025-03-04"));
    EXPECT_EQ(days.entries[1].peakPercent, 3);
    EXPECT_EQ(days.entries[1].stretches.value(0).start, march4(-0.1));
}

// Readings of 20, 22, 24 and 26 come two minutes apart, from 9:00 to 9:06. The first is just the
// starting point, so the day gains 26 - 20 = 6 in a single stretch.
TEST_F(DailyUsageHistoryTest, ReadingsExtendOneStretchAndRepeatsWriteNothing)
{
    DailyUsageHistory days = history();
    for (int step = 0; step <= 3; ++step) {
        days.record(20 + 2 * step, {}, march4(9 + step / 30.0), QStringLiteral("A"));
    }
    ASSERT_EQ(days.entries.size(), 1);
    EXPECT_EQ(days.entries[0].stretches.size(), 1);
    EXPECT_EQ(days.entries[0].peakPercent, 6);
    // With the file removed, any write would bring it back. The repeated 26 must not do so, yet it
    // still moves lastSampleAt forward in memory.
    ASSERT_TRUE(QFile::remove(file(QStringLiteral("zai"))));
    days.record(26, {}, march4(9.2), QStringLiteral("A"));
    EXPECT_FALSE(QFile::exists(file(QStringLiteral("zai"))));
    EXPECT_EQ(days.entries[0].lastSampleAt, march4(9.2));
}

// The first window was due to end on March 7, almost 63 hours after the second reading, yet the
// percent falls from 60 to 2 and the reset time jumps to March 11. That is recorded as an
// additional reset with the 60 banked. The third reading repeats the second and must not record it
// again.
TEST_F(DailyUsageHistoryTest, EarlyResetIsKeptOnce)
{
    DailyUsageHistory days = history();
    const base::Instant threeDays = march4(72);
    const base::Instant sevenDays = march4(168);
    days.record(60, threeDays, march4(9), QStringLiteral("A"));
    days.record(2, sevenDays, march4(9.1), QStringLiteral("A"));
    days.record(2, sevenDays, march4(9.2), QStringLiteral("A"));
    ASSERT_EQ(days.entries[0].additionalResets.size(), 1);
    const AdditionalUsageReset& reset = days.entries[0].additionalResets[0];
    EXPECT_EQ(reset.previousPercent, 60);
    EXPECT_EQ(reset.newPercent, 2);
    EXPECT_EQ(reset.bankedPercent, 60);
}

struct Sample {
    double percent;
    double hour; // on March 4, UTC; below 0 the day before
};

// The expected peak and stretch count describe March 4 alone; a sample from the evening before
// lands in its own entry. The expected beforeDrop is the reading just before the fall, such as 30
// in 30 → 0.
struct FallCase {
    const char* name;
    std::vector<Sample> samples;
    double peak;
    int stretches;
    std::optional<double> beforeDrop; // of the last stretch
};

// A reading below the last one, with no reset time to explain it, adds nothing: the day keeps
// what it had, and the next rise counts from the low reading.
const FallCase kFallCases[] = {
    // 10 → 30 gains 20; 30 → 0 gains nothing; 0 → 30 gains 30 more.
    {"AFallInsideAStretchKeepsTheRiseBeforeIt",
     {{10, 9}, {30, 9.1}, {0, 9.2}, {30, 9.3}},
     50,
     1,
     30.0},
    // 25 minutes after the last reading: a new stretch from it, worth nothing until 25 → 35.
    {"AFallAfterAGapOpensAStretchWorthNothing",
     {{40, 9}, {25, 9 + 25 / 60.0}, {35, 9.5}},
     10,
     2,
     40.0},
    // Six minutes after yesterday's 40 %: today starts from it at nothing, then gains 5.
    {"AFallAcrossMidnightStartsTheDayAtNothing", {{40, -0.1}, {30, 0}, {35, 0.1}}, 5, 1, 40.0},
};

// DailyUsageHistoryTest already brings in ::testing::Test, so the table row comes as a second base
// beside it. The other table tests that need a folder are built the same way.
class FallingReadingTest : public DailyUsageHistoryTest,
                           public ::quillmere::testing::TableRow<FallCase> {};

TABLE_TEST_P(FallingReadingTest, AddsNothingToTheDay)
{
    const FallCase& c = GetParam();
    DailyUsageHistory days = history();
    for (const Sample& sample : c.samples) {
        days.record(sample.percent, {}, march4(sample.hour), QStringLiteral("AAAA0001"));
    }
    // Entries run in date order, so the last one is March 4 even when the row starts on March 3;
    // the date check below confirms it before the numbers are read.
    const DailyUsageEntry& today = days.entries.last();
    EXPECT_EQ(today.date, QStringLiteral("2025-03-04"));
    EXPECT_EQ(today.peakPercent, c.peak);
    ASSERT_EQ(today.stretches.size(), c.stretches);
    EXPECT_EQ(today.stretches.last().beforeDrop, c.beforeDrop);
    // What is saved is what was counted.
    EXPECT_EQ(history().entries.last().peakPercent, c.peak);
}

INSTANTIATE_TABLE(Cases, FallingReadingTest, kFallCases,
                  [](const auto& testCase) { return std::string(testCase.param.name); });

// The two times are written in UTC although they are chosen for the local clock: 04:55Z on March 5
// is 23:55 on March 4 in New York, five hours behind. On the short and long days the offset after
// the clock change applies, so 03:55Z on March 10 is 23:55 on March 9, four hours behind.
struct LocalDayCase {
    const char* name;
    const char* zone;
    const char* before; // 23:55 on the computer's clock
    const char* after;  // 00:05 the next day
    const char* firstDay;
    const char* secondDay;
};

// Days are the computer's: each pair of readings, ten minutes apart, straddles its midnight and
// lies within one UTC day. The second day continues from the first day's last reading.
const LocalDayCase kLocalDayCases[] = {
    {"NewYorkEvening", "America/New_York", "2025-03-05T04:55:00Z", "2025-03-05T05:05:00Z",
     "2025-03-04", "2025-03-05"},
    {"NewYorkEndOfTheShortDay", "America/New_York", "2025-03-10T03:55:00Z", "2025-03-10T04:05:00Z",
     "2025-03-09", "2025-03-10"},
    {"HonoluluMonthEnd", "Pacific/Honolulu", "2025-03-01T09:55:00Z", "2025-03-01T10:05:00Z",
     "2025-02-28", "2025-03-01"},
    {"KolkataMonthEnd", "Asia/Kolkata", "2025-03-31T18:25:00Z", "2025-03-31T18:35:00Z",
     "2025-03-31", "2025-04-01"},
    {"AucklandEndOfTheLongDay", "Pacific/Auckland", "2025-04-06T11:55:00Z", "2025-04-06T12:05:00Z",
     "2025-04-06", "2025-04-07"},
};

class LocalDayTest : public DailyUsageHistoryTest,
                     public ::quillmere::testing::TableRow<LocalDayCase> {};

TABLE_TEST_P(LocalDayTest, ReadingsFallOnTheComputersDays)
{
    const LocalDayCase& c = GetParam();
    // The parsed times are dereferenced unchecked, so a row must hold valid ISO 8601 text.
    const base::Instant before = *base::Instant::fromIso8601(QString::fromLatin1(c.before));
    const base::Instant after = *base::Instant::fromIso8601(QString::fromLatin1(c.after));
    // Loaded directly, not through history(), because the calendar must carry the row's zone and
    // the load time must fit its date. The zone is looked up by its IANA name, so the machine
    // needs time zone data for it.
    DailyUsageHistory days =
        DailyUsageHistory::load(QStringLiteral("zai"), DailyUsageMeasurement::QuotaContribution,
                                before, folder(), base::Calendar(QTimeZone(c.zone)));
    days.record(40, {}, before, QStringLiteral("AAAA0001"));
    days.record(43, {}, after, QStringLiteral("AAAA0001"));
    ASSERT_EQ(days.entries.size(), 2);
    EXPECT_EQ(days.entries[0].date, QString::fromLatin1(c.firstDay));
    EXPECT_EQ(days.entries[1].date, QString::fromLatin1(c.secondDay));
    // As across a UTC midnight, the second day gets the rise, 43 - 40 = 3, and its stretch starts
    // at the reading before midnight.
    EXPECT_EQ(days.entries[1].peakPercent, 3);
    EXPECT_EQ(days.entries[1].stretches.value(0).start, before);
}

INSTANTIATE_TABLE(Cases, LocalDayTest, kLocalDayCases,
                  [](const auto& testCase) { return std::string(testCase.param.name); });

// The stored reset is in hours on the march4 scale, the offset in seconds. Both must be set or
// both left empty, because the test reads the offset whenever there is a stored reset.
struct WindowCase {
    const char* name;
    std::optional<double> storedResetHours;
    std::optional<double> newResetOffset; // seconds after the stored reset
    double last;
    double reading;
    bool newWindow;
};

// Without reset times the percent decides: a fall from 40 to 30 opens a window, while 40 to 36 and
// 4 to 0 do not. With reset times the shift decides: 601 seconds opens a window even though the
// percent rises, exactly 600 does not, and a fall to 10 under the same reset keeps the peak of 40.
const WindowCase kWindowCases[] = {
    {"DropWithoutResetTimes", {}, {}, 40, 30, true},
    {"SmallDropKeepsTheWindow", {}, {}, 40, 36, false},
    {"LowLastPercentKeepsTheWindow", {}, {}, 4, 0, false},
    {"ResetMovedPast600", 20, 601, 40, 41, true},
    {"ResetMovedExactly600", 20, 600, 40, 41, false},
    {"FallUnderTheSameResetKeepsThePeak", 20, 0, 40, 10, false},
};

class RecordPercentTest : public DailyUsageHistoryTest,
                          public ::quillmere::testing::TableRow<WindowCase> {};

// A new window moves the old one's last percent into completedUsage and starts the peak again from
// the new reading. For 40 → 30 that means two sessions, 40 completed and a peak of 30; for 40 → 36
// it means one session, nothing completed and a peak of 40.
TABLE_TEST_P(RecordPercentTest, StartsANewWindowOnlyWhenDue)
{
    const WindowCase& c = GetParam();
    DailyUsageHistory days = history(DailyUsageMeasurement::SessionWindows);
    std::optional<base::Instant> stored;
    std::optional<base::Instant> next;
    // Without a stored reset both optionals stay empty, and recordPercent has the percents alone
    // to go by.
    if (c.storedResetHours) {
        stored = march4(*c.storedResetHours);
        next = *stored + *c.newResetOffset;
    }
    days.recordPercent(c.last, stored, march4(9));
    days.recordPercent(c.reading, next, march4(9.5));
    const DailyUsageEntry& entry = days.entries.value(0);
    EXPECT_EQ(entry.sessionCount, c.newWindow ? 2 : 1);
    EXPECT_EQ(entry.completedUsage, c.newWindow ? c.last : 0.0);
    EXPECT_EQ(entry.peakPercent, c.newWindow ? c.reading : std::max(c.last, c.reading));
}

INSTANTIATE_TABLE(Cases, RecordPercentTest, kWindowCases,
                  [](const auto& testCase) { return std::string(testCase.param.name); });

// The date is fixed so that two entries built here meet as the same day in a merge. The peak is
// set as given, without passing through the recording rules.
DailyUsageEntry dailyUsageHistoryDay(DailyUsageMeasurement measurement, double peak,
                                     int sessions = 0)
{
    DailyUsageEntry entry;
    entry.date = QStringLiteral("2025-03-04");
    entry.measurement = measurement;
    entry.peakPercent = peak;
    entry.sessionCount = sessions;
    return entry;
}

// The peak is not worked out from the stretches. A call with no stretches therefore stands for a
// day of which just the total is known.
DailyUsageEntry quota(double peak, QList<ObservedStretch> stretches = {})
{
    DailyUsageEntry entry = dailyUsageHistoryDay(DailyUsageMeasurement::QuotaContribution, peak);
    entry.stretches = std::move(stretches);
    return entry;
}

// Takes the entry by value, so the caller's own copy stays unmarked.
DailyUsageEntry reconstructed(DailyUsageEntry entry)
{
    entry.isReconstructedActivity = true;
    return entry;
}

TEST_F(DailyUsageHistoryTest, ADayOfOneStretchPerComputerDropsTheLeastOneAtTheCap)
{
    // A crafted day: 48 stretches of 48 computers, then a 49th computer's reading. None can be
    // joined; the stretch that adds least (O05's quarter point) goes.
    QList<ObservedStretch> stretches;
    // Six-minute stretches start every twelve minutes, from 0:00 to 9:24. They leave gaps between
    // them and have different observers, O00 to O47.
    for (int i = 0; i < 48; ++i) {
        const QByteArray observer = QStringLiteral("O%1").arg(i, 2, 10, QLatin1Char('0')).toUtf8();
        // The pointer is valid for this call only, which is enough because stretch() copies the
        // text into a QString.
        stretches.append(
            stretch(observer.constData(), 0.2 * i, 0.2 * i + 0.1, 30, i == 5 ? 0.25 : 1.0));
    }
    DailyUsageEntry day = quota(30, stretches);
    day.date = QStringLiteral("2025-03-04");
    // The last sample and its percent give record something to compare the 35 with: a rise of 5
    // after half an hour.
    day.lastSampleAt = march4(11);
    day.lastPercent = 30;
    DailyUsageHistory days = history();
    days.entries = {day};
    days.record(35, {}, march4(11.5), QStringLiteral("NEW"));
    ASSERT_EQ(days.entries.size(), 1);
    const QList<ObservedStretch>& kept = days.entries[0].stretches;
    // 48 held plus one new, less the one dropped. Checking the count alone would not show which
    // one went, so both names are looked up as well.
    EXPECT_EQ(kept.size(), 48);
    const auto has = [&kept](const QString& observer) {
        return std::any_of(kept.cbegin(), kept.cend(), [&observer](const ObservedStretch& s) {
            return s.observer == observer;
        });
    };
    EXPECT_FALSE(has(QStringLiteral("O05")));
    EXPECT_TRUE(has(QStringLiteral("NEW")));
}

// keepsMine asks for more than an equal peak: the held entry must come out identical and the merge
// must report no change.
struct MergeCase {
    const char* name;
    DailyUsageEntry mine;
    DailyUsageEntry theirs;
    double peak;
    bool keepsMine;
};

// Session days compare totals first, then session counts. An observed quota day beats a
// reconstructed one even at 30 against 80. Quota days without stretches take the larger total,
// capped at 100. For the same hour on two computers the peak stays 10, yet keepsMine is false
// because the other computer's stretch joins the day. A bare total of 25 outweighs 10 observed, as
// a legacy stretch would.
const MergeCase kMergeCases[] = {
    {"HigherSessionTotalWins", dailyUsageHistoryDay(DailyUsageMeasurement::SessionWindows, 40, 1),
     dailyUsageHistoryDay(DailyUsageMeasurement::SessionWindows, 55, 1), 55, false},
    {"MoreSessionsWinAtEqualTotals",
     dailyUsageHistoryDay(DailyUsageMeasurement::SessionWindows, 40, 2),
     dailyUsageHistoryDay(DailyUsageMeasurement::SessionWindows, 40, 1), 40, true},
    {"ObservedBeatsReconstructed", quota(30), reconstructed(quota(80)), 30, true},
    {"ReconstructedLosesToObserved", reconstructed(quota(80)), quota(30), 30, false},
    {"QuotaTotalsWithoutStretchesTakeTheLarger", quota(30), quota(45), 45, false},
    {"QuotaTotalsAreCapped", quota(70), quota(130), 100, false},
    {"SameHourOnTwoComputersCountsOnce", quota(10, {stretch("AAAA0001", 10, 11, 30, 10)}),
     quota(8, {stretch("BBBB0002", 10.25, 11, 30, 8)}), 10, false},
    {"ATotalWithoutStretchesWeighsAsLegacy", quota(10, {stretch("AAAA0001", 10, 11, 30, 10)}),
     quota(25), 25, false},
};

class MergeTest : public DailyUsageHistoryTest, public ::quillmere::testing::TableRow<MergeCase> {};

TABLE_TEST_P(MergeTest, MergesTwoComputersDays)
{
    const MergeCase& c = GetParam();
    DailyUsageHistory days = history();
    // Set in memory without a save, so the reload further down can match only if the merge itself
    // wrote the file.
    days.entries = {c.mine};
    // Keeping our own day unchanged is no change: nothing to save.
    EXPECT_EQ(days.merge({c.theirs}, false, march4(12)),
              c.keepsMine ? MergeOutcome::Unchanged : MergeOutcome::Saved);
    ASSERT_EQ(days.entries.size(), 1);
    EXPECT_EQ(days.entries[0].peakPercent, c.peak);
    if (c.keepsMine) {
        // Compares the whole entry, so a change to a field other than the peak would show too.
        EXPECT_EQ(days.entries[0], c.mine);
    } else {
        EXPECT_EQ(history().entries, days.entries); // saved
    }
}

INSTANTIATE_TABLE(Cases, MergeTest, kMergeCases,
                  [](const auto& testCase) { return std::string(testCase.param.name); });

TEST_F(DailyUsageHistoryTest, MergedQuotaDayTakesItsLastReadingFromTheNewerSample)
{
    // The older sample has the larger total, so it is the entry the merge starts from.
    DailyUsageEntry older = quota(45);
    // The two entries disagree on purpose: the total must come from this one, 45 against 20, while
    // the last percent, its reset time and its sample time must come together from the one sampled
    // at 11:00.
    older.lastPercent = 60;
    older.windowResetAt = march4(30);
    older.lastSampleAt = march4(9);
    DailyUsageEntry newer = quota(20);
    newer.lastPercent = 72;
    newer.windowResetAt = march4(198);
    newer.lastSampleAt = march4(11);
    // Two computers can merge the same pair from opposite sides, so both orders must give one
    // result; otherwise their histories would drift apart.
    for (const auto& [held, incoming] : {std::pair{older, newer}, std::pair{newer, older}}) {
        const DailyUsageEntry merged =
            DailyUsageHistory::mergeEntries(held, incoming, base::Calendar::utc());
        EXPECT_EQ(merged.peakPercent, 45);
        EXPECT_EQ(merged.lastPercent, 72.0);
        EXPECT_EQ(merged.windowResetAt, march4(198));
        EXPECT_EQ(merged.lastSampleAt, march4(11));
    }
}

// Both stretches share observer and start, which makes them copies of one stretch. The greater is
// the copy that must survive; beforeDrop is listed apart because it can come from the lesser.
struct SameStretchCase {
    const char* name;
    ObservedStretch lesser;
    ObservedStretch greater;
    std::optional<double> beforeDrop; // of the merged stretch
};

// One computer's stretch from 10:00, as two copies of its day saw it at different times.
const SameStretchCase kSameStretchCases[] = {
    {"LaterEndWins", stretch("AAAA0001", 10, 10.5, 30, 10), stretch("AAAA0001", 10, 11, 34, 14),
     std::nullopt},
    {"AtOneEndMoreContributionWins", stretch("AAAA0001", 10, 11, 30, 10),
     stretch("AAAA0001", 10, 11, 30, 12), std::nullopt},
    {"AtOneContributionTheHigherEndPercentWins", stretch("AAAA0001", 10, 11, 30, 12),
     stretch("AAAA0001", 10, 11, 33, 12), std::nullopt},
    // The earlier copy saw a drop the later one no longer carries: the drop stays.
    {"TheDropOfEitherCopyIsKept", stretch("AAAA0001", 10, 10.5, 30, 10, 50.0),
     stretch("AAAA0001", 10, 11, 34, 14), 50.0},
    {"TheHigherOfTwoDropsIsKept", stretch("AAAA0001", 10, 10.5, 30, 10, 60.0),
     stretch("AAAA0001", 10, 11, 34, 14, 45.0), 60.0},
};

class SameStretchMergeTest : public DailyUsageHistoryTest,
                             public ::quillmere::testing::TableRow<SameStretchCase> {};

// The copies must collapse into one and not add up: 10 until 10:30 and 14 until 11:00 make a day
// of 14, not 24. The later end decides first, then the larger contribution, then the higher end
// percent.
TABLE_TEST_P(SameStretchMergeTest, KeepsOneCopyWhicheverSideHoldsIt)
{
    const SameStretchCase& c = GetParam();
    // The survivor is the greater copy in all fields but the drop, which is the higher of the two:
    // 60 in the lesser copy outlasts 45 in the greater.
    ObservedStretch expected = c.greater;
    expected.beforeDrop = c.beforeDrop;
    const DailyUsageEntry lesser = quota(c.lesser.contribution, {c.lesser});
    const DailyUsageEntry greater = quota(c.greater.contribution, {c.greater});
    for (const auto& [held, incoming] : {std::pair{lesser, greater}, std::pair{greater, lesser}}) {
        const DailyUsageEntry merged =
            DailyUsageHistory::mergeEntries(held, incoming, base::Calendar::utc());
        EXPECT_EQ(merged.stretches, QList<ObservedStretch>{expected});
        EXPECT_EQ(merged.peakPercent, c.greater.contribution);
    }
}

INSTANTIATE_TABLE(Cases, SameStretchMergeTest, kSameStretchCases,
                  [](const auto& testCase) { return std::string(testCase.param.name); });

// Unchanged is judged against the entries in memory. The day was never saved here, and the merge
// still writes no file for it.
TEST_F(DailyUsageHistoryTest, MergingWhatIsHeldChangesNothing)
{
    DailyUsageHistory days = history();
    days.entries = {quota(20)};
    EXPECT_EQ(days.merge({quota(20)}, false, march4(12)), MergeOutcome::Unchanged);
    EXPECT_FALSE(QFile::exists(file(QStringLiteral("zai"))));
}

// A file where the history's folder should be: the merged days cannot be written, and the merge
// says so rather than passing for a saved change; they stay in memory for the next save.
TEST_F(DailyUsageHistoryTest, AMergeThatCannotBeWrittenSaysItIsNotSaved)
{
    const QString blocker = m_dir.filePath(QStringLiteral("blocker"));
    // The temporary QFile creates the file and closes it at the end of the statement, leaving an
    // empty file where the folder would have to be. Loading from that path must still give a
    // usable history.
    ASSERT_TRUE(QFile(blocker).open(QIODevice::WriteOnly));
    DailyUsageHistory days =
        DailyUsageHistory::load(QStringLiteral("zai"), DailyUsageMeasurement::QuotaContribution,
                                march4(12), blocker, base::Calendar::utc());
    EXPECT_EQ(days.merge({quota(20)}, false, march4(12)), MergeOutcome::NotSaved);
    EXPECT_EQ(days.entries, QList<DailyUsageEntry>{quota(20)});
}

// Has its own folder and takes its rows from the shared kSaveNoticeCases table.
class DailyUsageHistorySaveNoticeTest
    : public ::quillmere::testing::TableTest<::quillmere::testing::SaveNoticeCase> {
protected:
    QTemporaryDir m_dir;
};

// Every poll saves the history again: on a folder that takes no writes the failure is said once
// for each cause, as the storage notice says the file, and again after a good save.
TABLE_TEST_P(DailyUsageHistorySaveNoticeTest, SaysAFailedSaveOncePerCause)
{
    const ::quillmere::testing::SaveNoticeCase& c = GetParam();
    // A subfolder that does not exist yet, so the first good save has to create it.
    const QString folder = m_dir.filePath(QStringLiteral("quillmere"));
    DailyUsageHistory days =
        DailyUsageHistory::load(QStringLiteral("zai"), DailyUsageMeasurement::QuotaContribution,
                                march4(12), folder, base::Calendar::utc());
    days.entries = {quota(20)};
    // The file name is spelled out here and must match what the key "zai" gives.
    const QString path = QDir(folder).filePath(QStringLiteral("daily-zai.json"));
    // Must start before the first save, or the notices from it would be missed.
    platform::LogCapture log("quillmere.history");
    // The result of save is dropped because the log is what counts here; save(false) runs on the
    // same history throughout, so it can remember which cause it has already reported.
    ASSERT_TRUE(::quillmere::testing::takeSaveSteps(path, c.steps, [&days] { days.save(false); }));
    const QStringList expected = ::quillmere::testing::blockedSaveLines(
        path, c.said, QStringLiteral("[DailyUsageHistory] not saved: \"%1\""));
    EXPECT_EQ(::quillmere::testing::messagesStartingWith(log.messages(), u"[DailyUsageHistory]"),
              expected);
    EXPECT_EQ(days.entries, QList<DailyUsageEntry>{quota(20)}); // kept for the next save
}

INSTANTIATE_TABLE(Cases, DailyUsageHistorySaveNoticeTest, ::quillmere::testing::kSaveNoticeCases,
                  [](const auto& testCase) { return std::string(testCase.param.name); });

// Four days come in and three remain. The session day joins the held one, and since the two resets
// differ only in when they were detected, one is kept with the earlier time, 9:00. The day of
// month 13 is dropped, March 3 is added, and quota(7) stays apart from the session day of the same
// date because its measurement differs. On one date the quota day sorts before the session day.
TEST_F(DailyUsageHistoryTest, MergeKeepsTheEarliestDetectionOfOneResetAndSortsEntries)
{
    DailyUsageEntry mine = dailyUsageHistoryDay(DailyUsageMeasurement::SessionWindows, 10, 1);
    DailyUsageEntry theirs = mine;
    mine.additionalResets = {{march4(10), 50, 0, 50, march4(20), march4(30)}};
    theirs.additionalResets = {{march4(9), 50, 0, 50, march4(20), march4(30)}};
    DailyUsageEntry unparsable = quota(5);
    unparsable.date = QStringLiteral("2025-13-01");
    DailyUsageEntry earlier = quota(5);
    earlier.date = QStringLiteral("2025-03-03");
    DailyUsageHistory days = history();
    days.entries = {mine};
    ASSERT_EQ(days.merge({theirs, unparsable, earlier, quota(7)}, false, march4(12)),
              MergeOutcome::Saved);
    ASSERT_EQ(days.entries.size(), 3);
    EXPECT_EQ(days.entries[0].date, QStringLiteral("2025-03-03"));
    EXPECT_EQ(days.entries[1].measurement, DailyUsageMeasurement::QuotaContribution);
    EXPECT_EQ(days.entries[2].additionalResets.value(0).detectedAt, march4(9));
}

// Keys from elsewhere are refused and not escaped: the empty key, one of 129 letters, and those
// with a slash or a space. The key "empty" is well formed but brings no days, so it neither counts
// as changed nor gets a file.
TEST_F(DailyUsageHistoryTest, OtherComputersKeysAreCheckedBeforeTheyNameFiles)
{
    const QString tooLong(129, QLatin1Char('a'));
    const QSet<QString> changed =
        DailyUsageHistory::mergeStored({{QString(), {quota(5)}},
                                        {tooLong, {quota(5)}},
                                        {QStringLiteral("../evil"), {quota(5)}},
                                        {QStringLiteral("a b"), {quota(5)}},
                                        {QStringLiteral("empty"), {}},
                                        {QStringLiteral("claude"), {quota(5)}}},
                                       march4(12), folder(), base::Calendar::utc());
    EXPECT_EQ(changed, QSet<QString>{QStringLiteral("claude")});
    EXPECT_EQ(QDir(folder()).entryList(QDir::Files),
              QStringList{QStringLiteral("daily-claude.json")});
}

// Local keys, unlike those from other computers, are escaped: a slash becomes %2F and a space %20,
// while accented letters, dots, underscores and hyphens stay. The escaping must be reversible,
// since loadAllStored gets the key back from the file name; "../x" makes the round trip and stays
// inside the folder.
TEST_F(DailyUsageHistoryTest, UnsafeLocalKeysAreEscapedAndListedBack)
{
    EXPECT_EQ(DailyUsageHistory::fileName(QStringLiteral("a/b c")),
              QStringLiteral("daily-a%2Fb%20c.json"));
    EXPECT_EQ(DailyUsageHistory::fileName(QStringLiteral("antigravity-gémini_2.5")),
              QStringLiteral("daily-antigravity-gémini_2.5.json"));
    DailyUsageHistory days = history(DailyUsageMeasurement::SessionWindows, QStringLiteral("../x"));
    days.recordPercent(10, {}, march4(9));
    EXPECT_EQ(DailyUsageHistory::loadAllStored(folder()).keys(),
              QStringList{QStringLiteral("../x")});
}

// The second record has a date and nothing else, so it is left out while the first loads normally.
// The bytes as they were found go to a .damaged file beside the original, so a later save cannot
// destroy the only copy.
TEST_F(DailyUsageHistoryTest, DamagedFileKeepsItsGoodDaysAndACopy)
{
    const QByteArray damaged =
        R"([{"date":"2025-03-04","peakPercent":12,"sessionCount":1},{"date":"2025-03-03"}])";
    writeFile(QStringLiteral("zai"), damaged);
    const DailyUsageHistory days = history(DailyUsageMeasurement::SessionWindows);
    ASSERT_EQ(days.entries.size(), 1);
    EXPECT_EQ(days.entries[0].peakPercent, 12);
    QFile copy(file(QStringLiteral("zai")) + QStringLiteral(".damaged"));
    ASSERT_TRUE(copy.open(QIODevice::ReadOnly));
    EXPECT_EQ(copy.readAll(), damaged);
}

// The March 2 quota day is stored with a peak of 10, but its stretch adds 14, so the peak is
// raised to 14. March 4 has just a session day; loading for quota adds a quota day from the rise
// between the two session days, 52 - 40 = 12. Three stored days thus become four.
TEST_F(DailyUsageHistoryTest, LoadRaisesQuotaPeaksAndRepairsQuotaDaysFromSessionDays)
{
    writeFile(QStringLiteral("zai"), R"([
        {"date":"2025-03-03","measurement":"sessionWindows","peakPercent":40,"sessionCount":1,
         "windowResetAt":763000000,"lastPercent":40},
        {"date":"2025-03-04","measurement":"sessionWindows","peakPercent":52,"sessionCount":1,
         "windowResetAt":763000120,"lastPercent":52},
        {"date":"2025-03-02","measurement":"quotaContribution","peakPercent":10,"sessionCount":0,
         "stretches":[{"observer":"A","start":762580000,"end":762581000,"endPercent":30,"contribution":14}]}
    ])");
    const DailyUsageHistory days = history();
    ASSERT_EQ(days.entries.size(), 4);
    EXPECT_EQ(days.entries[0].peakPercent, 14);
    // Index 2, because the March 4 quota day sorts before the session day of that date, which
    // stays in the list.
    const DailyUsageEntry& repaired = days.entries[2];
    EXPECT_EQ(repaired.date, QStringLiteral("2025-03-04"));
    EXPECT_EQ(repaired.measurement, DailyUsageMeasurement::QuotaContribution);
    EXPECT_EQ(repaired.peakPercent, 12);
    EXPECT_EQ(repaired.lastPercent, 52.0);
    // A session history is not repaired.
    EXPECT_EQ(history(DailyUsageMeasurement::SessionWindows).entries.size(), 3);
}

// Two limits apply. At 200 days the whole day goes; at 20 days the day stays with its peak of 9
// but loses its stretches. The recent day keeps both.
TEST_F(DailyUsageHistoryTest, NormalizeDropsOldDaysAndOldStretches)
{
    DailyUsageHistory days = history();
    DailyUsageEntry ancient = quota(5);
    ancient.date = QStringLiteral("2024-08-16"); // 200 days before
    // -480 hours is 20 days back, so the stretch lies in the first hour of the February 12 it
    // belongs to.
    DailyUsageEntry old = quota(9, {stretch("A", -480, -479, 9, 9)});
    old.date = QStringLiteral("2025-02-12"); // 20 days before
    DailyUsageEntry recent = quota(9, {stretch("A", -1, 0, 9, 9)});
    days.entries = {ancient, old, recent};
    days.normalize(march4(12));
    ASSERT_EQ(days.entries.size(), 2);
    EXPECT_TRUE(days.entries[0].stretches.isEmpty());
    EXPECT_EQ(days.entries[0].peakPercent, 9);
    EXPECT_EQ(days.entries[1].stretches.size(), 1);
}

// The reload names this history's own key, and the folder holds no file for it. The day set in
// memory must survive that call, and save must report false.
TEST_F(DailyUsageHistoryTest, DisplayOnlyHistoriesNeitherSaveNorReload)
{
    DailyUsageHistory days = history();
    days.isDisplayOnly = true;
    days.entries = {quota(5)};
    EXPECT_FALSE(days.save(true));
    days.reloadIfChanged({QStringLiteral("zai")}, march4(12));
    EXPECT_EQ(days.entries.size(), 1);
}

// The first call makes an identity and stores it, and the second must find it again. The tag is
// the first eight characters of the stored text, the same length as observers such as AAAA0001 in
// the tables above.
TEST(LocalMachineIDTest, MakesAndKeepsAnIdentity)
{
    QTemporaryDir dir;
    base::Preferences preferences(dir.filePath(QStringLiteral("preferences.json")));
    preferences.setString(QStringLiteral("QM.fallbackMachineId"), QString());
    const QString tag = DailyUsageHistory::localMachineID(preferences);
    EXPECT_EQ(tag.size(), 8);
    EXPECT_EQ(DailyUsageHistory::localMachineID(preferences), tag);
    EXPECT_TRUE(preferences.string(QStringLiteral("QM.fallbackMachineId"))->startsWith(tag));
}

// The slash and the space refused here are characters that fileName escapes, and the accepted key
// is one it leaves unchanged. The empty key passes this check, so mergeStored has to turn it away
// separately.
TEST(SafeKeyTest, AcceptsLettersOfAnyScriptAndRefusesSeparators)
{
    EXPECT_TRUE(DailyUsageHistory::isSafePersistenceKey(QStringLiteral("antigravity-gémini_2.5")));
    EXPECT_TRUE(DailyUsageHistory::isSafePersistenceKey(QString()));
    EXPECT_FALSE(DailyUsageHistory::isSafePersistenceKey(QStringLiteral("a/b")));
    EXPECT_FALSE(DailyUsageHistory::isSafePersistenceKey(QStringLiteral("a b")));
}

} // namespace
} // namespace quillmere::history
