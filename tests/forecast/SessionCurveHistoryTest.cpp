/*
 * Records session readings at chosen instants and checks what is kept in memory and what reaches
 * the disk. A history loads its file when it is built; record then refuses, appends or replaces a
 * reading and either writes the file at once or leaves the write with
 * PendingHistoryWrites::shared(). That object is shared by the whole process, so the fixture
 * flushes it after each test. Times are counted from a fixed instant, kTen, so no result depends
 * on the clock of the machine.
 */
#include "forecast/SessionCurveHistory.h"

#include "base/Calendar.h"
#include "base/Files.h"
#include "forecast/HistoryFiles.h"
#include "support/TableTest.h"
#include "support/TempHome.h"

#include <QFile>
#include <QTimeZone>

#include <gtest/gtest.h>

#include <cmath>

namespace quillmere::forecast {
namespace {

// Must stay above kTen, which is computed from it: objects in one source file are initialised in
// the order they are written.
const base::Calendar kSessionCurveUtc = base::Calendar::utc();
// 2027-01-15 10:00:00 UTC.
const base::Instant kTen = kSessionCurveUtc.startOfDay(QDate(2027, 1, 15)) + 10 * 3600.0;

// TearDown runs before the fixture's members are destroyed, so m_home still exists when the held
// writes are flushed.
class SessionCurveHistoryTest : public ::testing::Test {
protected:
    // Writes held back for the quit go to this test's home, not to whichever test flushes next.
    void TearDown() override { PendingHistoryWrites::shared().flush(); }

    // Starts empty as long as the test has not written a file for "codex" yet, since the
    // constructor loads what is there.
    SessionCurveHistory fresh() const { return SessionCurveHistory(QStringLiteral("codex"), kTen); }
    // Reads the file anew instead of looking at the history in memory. The instant matters,
    // because loading leaves out readings that are too old for it.
    QList<SessionCurveReading> onDisk(base::Instant now) const
    {
        return SessionCurveHistory::load(QStringLiteral("codex"), now);
    }

    quillmere::testing::TempHome m_home;
};

// resetIn without a value records a reading that has no reset time; stored without a value means
// that the reading is refused.
struct SessionCurveAcceptCase {
    const char* name;
    double percent;
    std::optional<double> resetIn; // seconds after now
    std::optional<double> stored;
};

// Values that are not finite are refused, while finite ones out of range are clamped: 130 becomes
// 100 and -4 becomes 0. The reset must lie ahead, by more than 0 s and at most 18600 s. Having no
// reset at all is accepted at 0 percent but not at 0.5.
const SessionCurveAcceptCase kSessionCurveAcceptCases[] = {
    {"NotANumber", std::nan(""), 3600, std::nullopt},
    {"MinusInfinity", -INFINITY, 3600, std::nullopt},
    {"ClampedHigh", 130, 3600, 100},
    {"ClampedLow", -4, 3600, 0},
    {"ResetNow", 10, 0, std::nullopt},
    {"ResetPassed", 10, -1, std::nullopt},
    {"ResetTooFar", 10, 18601, std::nullopt},
    {"ResetAtTheLimit", 10, 18600, 10},
    {"IdleWithoutReset", 0, std::nullopt, 0},
    {"BusyWithoutReset", 0.5, std::nullopt, std::nullopt},
};

class SessionCurveAcceptTest : public SessionCurveHistoryTest,
                               public ::quillmere::testing::TableRow<SessionCurveAcceptCase> {};

TABLE_TEST_P(SessionCurveAcceptTest, RecordsOnlyReadingsOfARunningOrIdleWindow)
{
    const SessionCurveAcceptCase& c = GetParam();
    SessionCurveHistory history = fresh();
    std::optional<base::Instant> resetAt;
    if (c.resetIn) {
        resetAt = kTen + *c.resetIn;
    }
    history.record(c.percent, resetAt, kTen, kSessionCurveUtc);
    // An assertion, not an expectation: readings[0] below would be out of range if the reading had
    // been refused.
    ASSERT_EQ(history.readings.size(), c.stored ? 1 : 0);
    if (c.stored) {
        EXPECT_EQ(history.readings[0], (SessionCurveReading{kTen, *c.stored, resetAt}));
        // The first reading of a history is written at once, with no flush needed.
        EXPECT_EQ(onDisk(kTen), history.readings);
    }
}

INSTANTIATE_TABLE(Cases, SessionCurveAcceptTest, kSessionCurveAcceptCases,
                  [](const auto& testCase) { return std::string(testCase.param.name); });

struct HourCase {
    const char* name;
    double firstMinute; // minutes after 10:00
    double firstReset;  // hours after 10:00
    double secondMinute;
    // Also counted from 10:00, not from the second reading, so 4 + 6000 / 3600.0 is a reset
    // exactly 6000 s after the first one's.
    double secondReset;
    qsizetype kept;
};

// Two readings share a place only if both their clock hour and their window match. Minute 65 is
// 11:05, a new hour. Resets 5399 s apart still count as one window, 6000 s apart as two. A reading
// older than the last one, minute 4.99 against 5, is dropped and not sorted in.
const HourCase kHourCases[] = {
    {"SameHourReplaces", 5, 4, 50, 4, 1},
    {"NextHourAppends", 50, 4, 65, 4, 2},
    {"NewWindowInTheHour", 5, 4, 40, 4 + 6000 / 3600.0, 2},
    {"JustUnderNinetyMinutes", 5, 4, 40, 4 + 5399 / 3600.0, 1},
    {"SameInstantReplaces", 5, 4, 5, 4, 1},
    {"LateDropped", 5, 4, 4.99, 4, 1},
};

class SessionCurveHourTest : public SessionCurveHistoryTest,
                             public ::quillmere::testing::TableRow<HourCase> {};

TABLE_TEST_P(SessionCurveHourTest, KeepsOneReadingPerClockHourAndWindow)
{
    const HourCase& c = GetParam();
    SessionCurveHistory history = fresh();
    const base::Instant first = kTen + c.firstMinute * 60;
    const base::Instant second = kTen + c.secondMinute * 60;
    history.record(20, kTen + c.firstReset * 3600, first, kSessionCurveUtc);
    history.record(30, kTen + c.secondReset * 3600, second, kSessionCurveUtc);
    ASSERT_EQ(history.readings.size(), c.kept);
    // Equal instants count as taken, so in SameInstantReplaces the 30 wins over the 20; only
    // LateDropped keeps the 20.
    const bool secondTaken = second >= first;
    EXPECT_EQ(history.readings.last().percent, secondTaken ? 30 : 20);
}

INSTANTIATE_TABLE(Cases, SessionCurveHourTest, kHourCases,
                  [](const auto& testCase) { return std::string(testCase.param.name); });

TEST_F(SessionCurveHistoryTest, AFallInTheHourReplacesTheReading)
{
    // The curve follows the window as it reads now, not its highest point: no reset explains
    // the lower reading, yet it stands.
    SessionCurveHistory history = fresh();
    const base::Instant reset = kTen + 4 * 3600.0;
    history.record(30, reset, kTen + 5 * 60, kSessionCurveUtc);
    history.record(20, reset, kTen + 50 * 60, kSessionCurveUtc);
    ASSERT_EQ(history.readings.size(), 1);
    // The timestamp moves along with the percent: the entry is now the one of 10:50, not that of
    // 10:05 with a new value.
    EXPECT_EQ(history.readings[0], (SessionCurveReading{kTen + 50 * 60, 20, reset}));
}

// Instants are given in UTC and judged in the zone. At Kolkata's +5:30, 10:05Z and 10:40Z are
// 15:35 and 16:10, two hours, while 10:40Z and 11:20Z are 16:10 and 16:50, one hour. At the
// Marquesas' -9:30 the latter pair is 01:10 and 01:50, again one.
struct ClockHourCase {
    const char* name;
    const char* zone;
    const char* first;
    const char* second;
    qsizetype kept;
};

// Clock hours are the computer's: where the zone's offset is not whole hours, or the clocks
// move, they are not UTC's hours.
const ClockHourCase kClockHourCases[] = {
    {"KolkataSplitsAUtcHour", "Asia/Kolkata", "2027-01-15T10:05:00Z", "2027-01-15T10:40:00Z", 2},
    {"KolkataJoinsTwoUtcHours", "Asia/Kolkata", "2027-01-15T10:40:00Z", "2027-01-15T11:20:00Z", 1},
    {"KolkataMonthEnds", "Asia/Kolkata", "2027-01-31T18:10:00Z", "2027-01-31T18:40:00Z", 2},
    // 01:50 ACST, then 03:10 ACDT.
    {"AdelaideSpringForward", "Australia/Adelaide", "2027-10-02T16:20:00Z", "2027-10-02T16:40:00Z",
     2},
    {"StJohnsSplitsAUtcHour", "America/St_Johns", "2027-01-15T10:20:00Z", "2027-01-15T10:40:00Z",
     2},
    // 01:50 NST, then 03:10 NDT.
    {"StJohnsSpringForward", "America/St_Johns", "2027-03-14T05:20:00Z", "2027-03-14T05:40:00Z", 2},
    {"MarquesasJoinsTwoUtcHours", "Pacific/Marquesas", "2027-01-15T10:40:00Z",
     "2027-01-15T11:20:00Z", 1},
    {"MarquesasMonthEnds", "Pacific/Marquesas", "2027-02-01T09:20:00Z", "2027-02-01T09:40:00Z", 2},
};

class SessionCurveClockHourTest : public SessionCurveHistoryTest,
                                  public ::quillmere::testing::TableRow<ClockHourCase> {};

TABLE_TEST_P(SessionCurveClockHourTest, KeepsOneReadingPerLocalHour)
{
    const ClockHourCase& c = GetParam();
    // The zone has to be known to the time zone data Qt uses on the machine that runs the test.
    const base::Calendar calendar{QTimeZone(c.zone)};
    // The optionals are dereferenced directly, so a row must hold times that parse, with the
    // second not before the first.
    const base::Instant first = *base::Instant::fromIso8601(QString::fromLatin1(c.first));
    const base::Instant second = *base::Instant::fromIso8601(QString::fromLatin1(c.second));
    SessionCurveHistory history = fresh();
    // Both readings get the same reset, so only the clock hour can keep them apart.
    history.record(20, first + 4 * 3600.0, first, calendar);
    history.record(30, first + 4 * 3600.0, second, calendar);
    EXPECT_EQ(history.readings.size(), c.kept);
    EXPECT_EQ(history.readings.last().timestamp, second);
}

INSTANTIATE_TABLE(Cases, SessionCurveClockHourTest, kClockHourCases,
                  [](const auto& testCase) { return std::string(testCase.param.name); });

struct SessionCurveThrottleCase {
    const char* name;
    // Counted from kTen, when the first reading is recorded and saved.
    double secondsSinceSave;
    double percent;
    bool written;
};

// The time and the change are both needed: 900 s with the same 20 percent writes nothing, and
// neither does a change after 599 s. Exactly 600 s is enough.
const SessionCurveThrottleCase kSessionCurveThrottleCases[] = {
    {"SamePercent", 900, 20, false},
    {"ChangedAfter600", 600, 25, true},
    {"ChangedAfter599", 599, 25, false},
};

class SessionCurveThrottleTest : public SessionCurveHistoryTest,
                                 public ::quillmere::testing::TableRow<SessionCurveThrottleCase> {};

TABLE_TEST_P(SessionCurveThrottleTest, WritesSameHourChangesAtMostEvery600Seconds)
{
    const SessionCurveThrottleCase& c = GetParam();
    SessionCurveHistory history = fresh();
    const base::Instant reset = kTen + 4 * 3600.0;
    history.record(20, reset, kTen, kSessionCurveUtc);
    const base::Instant later = kTen + c.secondsSinceSave;
    history.record(c.percent, reset, later, kSessionCurveUtc);
    const QList<SessionCurveReading> written = onDisk(later);
    // One reading is on disk in all three cases, since the second replaces the first within the
    // hour. Only its timestamp tells which of the two was written.
    ASSERT_EQ(written.size(), 1);
    EXPECT_EQ(written[0].timestamp, c.written ? later : kTen);
    // What was not written yet is written when the program quits.
    const QString path = SessionCurveHistory::filePath(QStringLiteral("codex"));
    // A reading that is held back is still in memory and must be pending, even if only its
    // timestamp has changed; otherwise it would be lost at the end.
    EXPECT_EQ(PendingHistoryWrites::shared().isPending(path), !c.written);
    PendingHistoryWrites::shared().flush();
    EXPECT_EQ(onDisk(later), history.readings);
}

INSTANTIATE_TABLE(Cases, SessionCurveThrottleTest, kSessionCurveThrottleCases,
                  [](const auto& testCase) { return std::string(testCase.param.name); });

TEST_F(SessionCurveHistoryTest, KeepsTheNewest1000Readings)
{
    SessionCurveHistory history = fresh();
    for (int i = 0; i < 1000; ++i) {
        // Appending straight to the list goes round record and its saves. The readings at 10:00
        // and 10:30 have resets 7800 s apart, so they are valid neighbours in one clock hour. All
        // 1000 span under 21 days, so age removes none of them.
        const base::Instant at = kTen + i * 1800.0;
        // Alternating reset times make each half-hour a new window.
        history.readings.append(SessionCurveReading{at, 1, at + 3600 + (i % 2) * 6000.0});
    }
    // Falls on a full hour, after a last reading at half past, so it is appended as number 1001
    // and pushes out the oldest.
    const base::Instant next = kTen + 1000 * 1800.0;
    history.record(1, next + 3600, next, kSessionCurveUtc);
    ASSERT_EQ(history.readings.size(), 1000);
    EXPECT_EQ(history.readings.first().timestamp, kTen + 1800);
}

TEST_F(SessionCurveHistoryTest, ForgetsReadingsOlderThan28Days)
{
    SessionCurveHistory history = fresh();
    history.record(5, kTen + 3600, kTen, kSessionCurveUtc);
    // 28 days are 28 * 86400 = 2419200 s, so the first reading is one second too old.
    const base::Instant later = kTen + 2419201;
    EXPECT_TRUE(onDisk(later).isEmpty());
    // The first reading is still in this history's memory, as only a separate load has left it out
    // so far. A size of 1 shows that record drops old readings as well.
    history.record(6, later + 3600, later, kSessionCurveUtc);
    ASSERT_EQ(history.readings.size(), 1);
}

struct SessionCurveFileCase {
    const char* name;
    const char* contents;
    // True when no file is left at the path once the history has been built.
    bool deleted;
    QList<double> percents;
};

// Loading is laxer than recording: 1 percent without a reset is read back, though record refuses
// 0.5 without one. Readings out of order are sorted by time, not refused: the one at 8.1999e8 is
// 10000 s earlier and comes first.
const SessionCurveFileCase kSessionCurveFileCases[] = {
    {"MissingPercent", R"([{"timestamp":8.2e8,"resetAt":8.2e8}])", true, {}},
    {"ResetAbsentOrNull",
     R"([{"timestamp":8.2e8,"percent":0},{"timestamp":8.2e8,"percent":1,"resetAt":null}])",
     false,
     {0, 1}},
    {"OutOfOrder",
     R"([{"timestamp":8.2e8,"percent":2,"resetAt":8.2e8},{"timestamp":8.1999e8,"percent":1}])",
     false,
     {1, 2}},
};

class SessionCurveFileTest : public SessionCurveHistoryTest,
                             public ::quillmere::testing::TableRow<SessionCurveFileCase> {};

TABLE_TEST_P(SessionCurveFileTest, LoadsOrDeletesTheFile)
{
    const SessionCurveFileCase& c = GetParam();
    const QString path = SessionCurveHistory::filePath(QStringLiteral("codex"));
    // TempHome::write is given a path relative to the home, so the home's own path and the slash
    // after it are cut off.
    m_home.write(path.mid(m_home.path().size() + 1), c.contents);
    // The readings are then 100 s and 10100 s old, well within 28 days. The resets in the file
    // have passed by now, which does not remove a reading.
    const SessionCurveHistory history(QStringLiteral("codex"),
                                      base::Instant::fromSecondsSince2001(8.2e8 + 100));
    QList<double> percents;
    for (const SessionCurveReading& reading : history.readings) {
        percents.append(reading.percent);
    }
    EXPECT_EQ(percents, c.percents);
    EXPECT_EQ(QFile::exists(path), !c.deleted);
}

INSTANTIATE_TABLE(Cases, SessionCurveFileTest, kSessionCurveFileCases,
                  [](const auto& testCase) { return std::string(testCase.param.name); });

} // namespace
} // namespace quillmere::forecast
