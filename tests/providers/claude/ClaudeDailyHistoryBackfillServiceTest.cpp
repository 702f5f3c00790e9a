/*
 * Checks how daily usage history is rebuilt from Claude log files, from a single line up to a
 * whole run. The first tests hand bytes to the timestamp reader; the folder tests write logs into
 * a temporary directory and compare the result day by day; the run tests drive the service with a
 * preferences file, a fixed clock and a history folder, then read back what it left. Tests that
 * need a present time share one pinned instant, so the window of days does not move with the real
 * date. In the run tests, logs, histories, versions and the signal spy must be in place before the
 * run starts, because it is awaited to its end and judged by what it leaves.
 */
#include "providers/claude/credentials/ClaudeDailyHistoryBackfillService.h"

#include "base/CancellationToken.h"
#include "base/Clock.h"
#include "base/Preferences.h"
#include "history/DailyUsageHistory.h"
#include "support/TableTest.h"

#include <QCoroTask>
#include <QDir>
#include <QFile>
#include <QJsonObject>
#include <QMap>
#include <QSignalSpy>
#include <QStringList>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

namespace quillmere::providers::claude {
namespace {

using Backfill = ClaudeDailyHistoryBackfillService;
using history::DailyUsageEntry;
using history::DailyUsageMeasurement;

// The text must be a valid ISO 8601 instant: the parse result is dereferenced without a check, so
// pass only literals that parse.
base::Instant at(const char* iso)
{
    return *base::Instant::fromIso8601(QString::fromLatin1(iso));
}

// Being noon, it leaves room on the same day for a line that is too late: 12:00:01 is already
// outside the window although its date is today's.
const base::Instant kDailyHistoryNow = at("2026-06-15T12:00:00Z");
// The start of today minus 181 days.
const base::Instant kCutoff = at("2025-12-16T00:00:00Z");

// Ends in a newline, so several results can be added up into one log with a line each.
QByteArray dailyHistoryLine(const char* stamp)
{
    return QByteArray(R"({"type":"user","timestamp":")") + stamp + "\"}\n";
}

// One raw line and the instant it must give; an expected value of nullopt means the line must give
// no timestamp at all.
struct TimestampCase {
    const char* name;
    const char* line;
    std::optional<const char*> expected;
};

class LineTimestampTest : public ::testing::TestWithParam<TimestampCase> {};

TEST_P(LineTimestampTest, ReadsTheFirstTimestampBytes)
{
    const TimestampCase& c = GetParam();
    const std::optional<base::Instant> stamp = Backfill::lineTimestamp(c.line);
    if (c.expected) {
        ASSERT_TRUE(stamp.has_value());
        // Both sides are compared as parsed instants, so the fraction in the first case counts but
        // the spelling of the text does not.
        EXPECT_EQ(*stamp, at(*c.expected));
    } else {
        EXPECT_FALSE(stamp.has_value());
    }
}

// The rules these rows pin down: blanks and tabs may follow the colon but not precede it, the
// value must be a closed string holding a date, and the first key in the bytes wins whatever its
// depth. "NestedFirst" therefore gives the inner 2026-01-01, not the outer 2026-03-04 that a JSON
// parser would report for the top level.
INSTANTIATE_TEST_SUITE_P(
    Lines, LineTimestampTest,
    ::testing::Values(
        TimestampCase{"Fraction", R"({"timestamp":"2026-03-04T10:20:30.123Z"})",
                      "2026-03-04T10:20:30.123Z"},
        TimestampCase{"Whole", R"({"timestamp":"2026-03-04T10:20:30Z"})", "2026-03-04T10:20:30Z"},
        TimestampCase{"Blank", R"({"timestamp": "2026-03-04T10:20:30Z"})", "2026-03-04T10:20:30Z"},
        TimestampCase{"Tab", "{\"timestamp\":\t\"2026-03-04T10:20:30Z\"}", "2026-03-04T10:20:30Z"},
        TimestampCase{
            "NestedFirst",
            R"({"m":{"timestamp":"2026-01-01T00:00:00Z"},"timestamp":"2026-03-04T10:20:30Z"})",
            "2026-01-01T00:00:00Z"},
        TimestampCase{"Null", R"({"timestamp":null})", std::nullopt},
        TimestampCase{"Number", R"({"timestamp":1770000000})", std::nullopt},
        TimestampCase{"Unclosed", R"({"timestamp":"2026-03-04T10:20:30Z)", std::nullopt},
        TimestampCase{"NotADate", R"({"timestamp":"yesterday"})", std::nullopt},
        TimestampCase{"Missing", R"({"type":"user"})", std::nullopt},
        TimestampCase{"SpacedKey", R"({"timestamp" : "2026-03-04T10:20:30Z"})", std::nullopt}),
    [](const ::testing::TestParamInfo<TimestampCase>& c) { return std::string(c.param.name); });

// The key is looked for many places at a time: wherever it stands, whatever stands before it
// that is nearly the key, the first whole one decides.
TEST(LineTimestampPlaceTest, FindsTheFirstKeyWhereverItStands)
{
    const std::string key = R"("timestamp":"2026-03-04T10:20:30Z")";
    // Each decoy breaks the key in a different spot: a longer word, only the first letter right, a
    // wrong last letter, a missing closing quote, a blank before the colon, no colon, or the word
    // inside a value. The empty one is the plain case. Some leave the line invalid as JSON, which
    // does not matter to a search over bytes.
    const std::vector<std::string> decoys = {
        "",
        R"("timestamps":1,)",
        R"("tXXXXXXXXX":1,)",
        R"("timestamX":1,)",
        R"("timestampX:1,)",
        R"("timestamp" :1,)",
        R"("timestamp",)",
        R"("t":"timestamp:")",
    };
    for (const std::string& decoy : decoys) {
        // The filler moves decoy and key along one byte at a time. With the empty decoy the key
        // starts at offsets 1 to 41, so a search that compares blocks of bytes meets it at many
        // alignments and across block borders.
        for (std::size_t filler = 0; filler <= 40; ++filler) {
            const std::string line = "{" + std::string(filler, 'a') + decoy + key + "}";
            // Puts the generated line into the failure message; otherwise a failure would not tell
            // which of the 8 × 41 combinations caused it.
            SCOPED_TRACE(line);
            const std::optional<base::Instant> stamp = Backfill::lineTimestamp(line);
            ASSERT_TRUE(stamp.has_value());
            EXPECT_EQ(*stamp, at("2026-03-04T10:20:30Z"));
            // A second, later key changes nothing.
            EXPECT_EQ(Backfill::lineTimestamp(line + R"("timestamp":"2026-01-01T00:00:00Z")"),
                      stamp);
            // Cut before the key's colon, the line holds none.
            const std::string cut = line.substr(0, line.rfind("\":\"2026") + 1);
            // The cut keeps the key's closing quote (the + 1) and drops everything from the colon
            // on. The decoy is still in front, so this also shows that no decoy passes for a key
            // by itself.
            EXPECT_FALSE(Backfill::lineTimestamp(cut).has_value());
        }
    }
}

// Gives each test its own empty temporary directory. The projects folder in it does not exist
// until the first write, which the test for a missing folder relies on.
class BackfillFolderTest : public ::testing::Test {
protected:
    QString projects() const { return m_dir.filePath(QStringLiteral("claude/projects")); }

    // Writes a log below "projects", changed at `modified` (default: now).
    void write(const QString& relative, const QByteArray& contents,
               base::Instant modified = kDailyHistoryNow) const
    {
        const QString path = QDir(projects()).filePath(relative);
        // Creates the missing parent folders too, so a test can name a nested path such as
        // "deep/er/yes.jsonl" directly.
        QDir().mkpath(QFileInfo(path).path());
        QFile file(path);
        // A failed ASSERT leaves only this helper, not the test that called it; the test goes on
        // and usually fails again on its own expectations.
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(contents);
        file.flush(); // or closing would stamp the time again
        // The modification time is an input of its own: a file changed before the window is
        // skipped whatever its lines say, so it has to be set and not left to the real clock.
        file.setFileTime(modified.toDateTime(), QFileDevice::FileModificationTime);
    }

    // Folds the rebuilt entries into a map from day to percent. Should a day come twice, the later
    // entry replaces the earlier one, so the map does not show duplicates. The checks inside are
    // EXPECT because ASSERT needs a function that returns void.
    QMap<QString, double> rebuilt() const
    {
        QMap<QString, double> days;
        for (const DailyUsageEntry& entry :
             Backfill::rebuildEntries(projects(), kDailyHistoryNow, base::Calendar::utc())) {
            EXPECT_TRUE(entry.isReconstructedActivity);
            EXPECT_EQ(entry.measurement, DailyUsageMeasurement::QuotaContribution);
            days.insert(entry.date, entry.peakPercent);
        }
        return days;
    }

    QTemporaryDir m_dir;
};

TEST_F(BackfillFolderTest, CountsFilesPerDayNotLines)
{
    QByteArray many;
    // 500 lines on one day in a single file still count as 1, since the day is credited once per
    // file.
    for (int i = 0; i < 500; ++i) {
        many += dailyHistoryLine("2026-06-01T09:00:00Z");
    }
    write(QStringLiteral("a/one.jsonl"), many);
    for (int i = 0; i < 3; ++i) {
        write(QStringLiteral("b/%1.jsonl").arg(i), dailyHistoryLine("2026-06-02T09:00:00Z"));
    }
    // 150 files on one day would give 150, but the value is a percentage and stops at 100.
    for (int i = 0; i < 150; ++i) {
        write(QStringLiteral("c/%1.jsonl").arg(i), dailyHistoryLine("2026-06-03T09:00:00Z"));
    }
    const QMap<QString, double> expected{
        {QStringLiteral("2026-06-01"), 1.0},
        {QStringLiteral("2026-06-02"), 3.0},
        {QStringLiteral("2026-06-03"), 100.0},
    };
    EXPECT_EQ(rebuilt(), expected);
}

TEST_F(BackfillFolderTest, ReadsNoFileOnceCancelled)
{
    write(QStringLiteral("a/one.jsonl"), dailyHistoryLine("2026-06-01T09:00:00Z"));
    // Cancelled before the call, although the log holds a line within the window that would
    // otherwise give an entry for 2026-06-01.
    const base::CancellationToken cancel;
    cancel.cancel();
    EXPECT_TRUE(
        Backfill::rebuildEntries(projects(), kDailyHistoryNow, base::Calendar::utc(), cancel)
            .isEmpty());
}

TEST_F(BackfillFolderTest, ReadsOnlyVisibleJsonlFilesOfTheWindow)
{
    // Logs are found at any depth below the projects folder, not just one level down.
    write(QStringLiteral("deep/er/yes.jsonl"), dailyHistoryLine("2026-06-10T00:00:00Z"));
    // The five files that must be skipped for their name or folder all carry 2026-06-11, so that
    // day's absence from the result covers them together. The ending is matched by case, and a
    // leading dot hides a file as well as everything in a folder.
    write(QStringLiteral("no.jsonl.zst"), dailyHistoryLine("2026-06-11T00:00:00Z"));
    write(QStringLiteral("no.json"), dailyHistoryLine("2026-06-11T00:00:00Z"));
    write(QStringLiteral("no.JSONL"), dailyHistoryLine("2026-06-11T00:00:00Z"));
    write(QStringLiteral(".hidden.jsonl"), dailyHistoryLine("2026-06-11T00:00:00Z"));
    write(QStringLiteral(".hidden/inside.jsonl"), dailyHistoryLine("2026-06-11T00:00:00Z"));
    // Changed before the cutoff: not opened, though its line lies in the window.
    write(QStringLiteral("old.jsonl"), dailyHistoryLine("2026-06-12T00:00:00Z"),
          at("2025-12-15T23:00:00Z"));
    // One file with a line on each edge. The instant of the cutoff counts; one second before it
    // and one second after the present do not. If the upper edge were the end of today, 2026-06-15
    // would show up in the result.
    write(QStringLiteral("edges.jsonl"), dailyHistoryLine("2025-12-16T00:00:00Z") +
                                             dailyHistoryLine("2025-12-15T23:59:59Z") +
                                             dailyHistoryLine("2026-06-15T12:00:01Z"));
    const QMap<QString, double> expected{
        {QStringLiteral("2025-12-16"), 1.0},
        {QStringLiteral("2026-06-10"), 1.0},
    };
    EXPECT_EQ(rebuilt(), expected);
}

TEST_F(BackfillFolderTest, MissingProjectsFolderGivesNothing)
{
    // Nothing was written, so the folder itself is absent; that gives an empty result rather than
    // an error.
    EXPECT_TRUE(rebuilt().isEmpty());
}

TEST(ClaudeDailyHistoryBackfillTest, PersistenceKeyDropsOuterDots)
{
    // The key is the last component of the path without the dots at its two ends. A slash at the
    // end of the path does not make that component empty, and characters inside the name, such as
    // the hyphen, stay.
    EXPECT_EQ(Backfill::persistenceKey(QStringLiteral("/home/u/.claude")), u"claude");
    EXPECT_EQ(Backfill::persistenceKey(QStringLiteral("/home/u/.claude-work/")), u"claude-work");
    EXPECT_EQ(Backfill::persistenceKey(QStringLiteral("/home/u/..odd..")), u"odd");
}

TEST(ClaudeDailyHistoryBackfillTest, ConvertsOldSessionDaysOfTheWindow)
{
    auto entry = [](const char* day, DailyUsageMeasurement measurement, double peak,
                    double completed) {
        DailyUsageEntry e;
        e.date = QString::fromLatin1(day);
        e.measurement = measurement;
        e.peakPercent = peak;
        e.completedUsage = completed;
        return e;
    };
    const auto session = DailyUsageMeasurement::SessionWindows;
    // The first three entries are converted to peak plus completed usage, held between 1 and 100:
    // 0.4 rises to 1, 250 falls to 100, and 30 + 7.5 gives 37.5. The fourth has no usage at all
    // and is dropped, not raised to 1. The fifth is already a quota contribution and is left out
    // of the result, as are days outside the window and a date that cannot be read.
    const QList<DailyUsageEntry> held{
        entry("2026-06-01", session, 0.4, 0.0),
        entry("2026-06-02", session, 250.0, 0.0),
        entry("2026-06-03", session, 30.0, 7.5),
        entry("2026-06-04", session, 0.0, 0.0),
        entry("2026-06-05", DailyUsageMeasurement::QuotaContribution, 50.0, 0.0),
        entry("2025-12-15", session, 10.0, 0.0), // before the window
        entry("2026-06-16", session, 10.0, 0.0), // after now
        entry("not-a-day", session, 10.0, 0.0),
    };
    QMap<QString, double> converted;
    for (const DailyUsageEntry& e :
         Backfill::convertSessionEntries(held, kDailyHistoryNow, base::Calendar::utc())) {
        EXPECT_TRUE(e.isReconstructedActivity);
        converted.insert(e.date, e.peakPercent);
    }
    const QMap<QString, double> expected{
        {QStringLiteral("2026-06-01"), 1.0},
        {QStringLiteral("2026-06-02"), 100.0},
        {QStringLiteral("2026-06-03"), 37.5},
    };
    EXPECT_EQ(converted, expected);
}

// Holds what a run works on: preferences, clock, and account folders and history below one
// temporary directory. Tests prepare these, call run() and then look at the files, the versions
// and the signal.
class BackfillRunTest : public ::testing::Test {
protected:
    BackfillRunTest()
        : m_preferences(m_dir.filePath(QStringLiteral("preferences.json")))
    {
    }

    accounts::AppAccount account(const QString& folder) const
    {
        accounts::AppAccount a;
        a.configDir = m_dir.filePath(folder);
        return a;
    }

    // The log's path within the account folder is fixed, so a second call for the same folder
    // replaces the first log.
    void writeLog(const QString& folder, const QByteArray& contents) const
    {
        const QString path = m_dir.filePath(folder + QStringLiteral("/projects/p/s.jsonl"));
        QDir().mkpath(QFileInfo(path).path());
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(contents);
        file.flush(); // or closing would stamp the time again
        // Stamped with the test's present instead of the real one, so the file lies inside the
        // window that the manual clock gives the service.
        file.setFileTime(kDailyHistoryNow.toDateTime(), QFileDevice::FileModificationTime);
    }

    void run(const QList<accounts::AppAccount>& accounts,
             const base::CancellationToken& cancel = base::CancellationToken())
    {
        Backfill::Environment environment;
        // The environment points to members of the fixture. They outlive the run because waitFor
        // below returns only when the coroutine has finished, which also means that a test sees
        // the final state right after run().
        environment.preferences = &m_preferences;
        environment.clock = &m_clock;
        environment.historyFolder = historyFolder();
        environment.calendar = base::Calendar::utc();
        environment.cancel = cancel;
        QCoro::waitFor(Backfill::run(accounts, environment));
    }

    // Only a path: the folder is not created here, so a test that never calls writeHistory starts
    // without one.
    QString historyFolder() const { return m_dir.filePath(QStringLiteral("history")); }

    QString historyFile(const QString& key) const
    {
        return QDir(historyFolder()).filePath(history::DailyUsageHistory::fileName(key));
    }

    void writeHistory(const QString& key, const QByteArray& contents) const
    {
        QDir().mkpath(historyFolder());
        QFile file(historyFile(key));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(contents);
    }

    // A file where the history folder should be: no history can be written until it goes.
    void blockHistoryFolder() const
    {
        // Opening for writing creates an empty file, and the temporary QFile closes at the end of
        // the statement, so the file stays until a test removes it.
        ASSERT_TRUE(QFile(historyFolder()).open(QIODevice::WriteOnly));
    }

    // Reads from disk on each call. A key without a history gives an empty list, just as an empty
    // history does, so a test that must tell the two apart has to look at the file itself.
    QList<DailyUsageEntry> stored(const QString& key) const
    {
        return history::DailyUsageHistory::loadAllStored(historyFolder()).value(key);
    }

    // Must stay declared before m_preferences: members are initialised in the order of
    // declaration, and the constructor builds the path of the preferences from this directory.
    QTemporaryDir m_dir;
    base::Preferences m_preferences;
    base::ManualClock m_clock{kDailyHistoryNow};
};

TEST_F(BackfillRunTest, RebuildsOldVersionsOnceAndAnnouncesTheChangedKeys)
{
    // Both folders hold the same log, so what differs between them afterwards comes from their
    // versions and not from their contents.
    writeLog(QStringLiteral(".claude"), dailyHistoryLine("2026-06-14T10:00:00Z"));
    writeLog(QStringLiteral(".claude-work"), dailyHistoryLine("2026-06-14T10:00:00Z"));
    writeHistory(QStringLiteral("claude-work"), "[]"); // rebuilt before, at a later version
    // Against the current version 2, "claude" at 1 is behind and "claude-work" at 3 is ahead;
    // "elsewhere" belongs to no account passed to this run.
    m_preferences.setDictionary(Backfill::kVersionsKey,
                                QJsonObject{{QStringLiteral("claude"), 1},
                                            {QStringLiteral("claude-work"), 3},
                                            {QStringLiteral("elsewhere"), 2}});
    // The events object is a shared instance and a spy records only what is emitted after its
    // construction, so it has to exist before the run.
    QSignalSpy announced(&history::DailyUsageHistoryEvents::instance(),
                         &history::DailyUsageHistoryEvents::syncedHistoriesDidChange);

    run({account(QStringLiteral(".claude")), account(QStringLiteral(".claude-work"))});

    ASSERT_EQ(stored(QStringLiteral("claude")).size(), 1);
    EXPECT_EQ(stored(QStringLiteral("claude")).first().date, u"2026-06-14");
    // Its log would have given a day, so an empty history shows that the folder was left alone.
    EXPECT_TRUE(stored(QStringLiteral("claude-work")).isEmpty());
    ASSERT_EQ(announced.size(), 1);
    EXPECT_EQ(announced.first().first().value<QSet<QString>>(),
              QSet<QString>{QStringLiteral("claude")});
    // Only the rebuilt key moves to 2. The later version is not lowered, and the entry without an
    // account is kept.
    const QJsonObject expected{{QStringLiteral("claude"), 2},
                               {QStringLiteral("claude-work"), 3},
                               {QStringLiteral("elsewhere"), 2}};
    EXPECT_EQ(m_preferences.dictionary(Backfill::kVersionsKey), expected);
}

TEST_F(BackfillRunTest, CancelledRunStoresNeitherHistoryNorVersionSoItRunsAgain)
{
    writeLog(QStringLiteral(".claude"), dailyHistoryLine("2026-06-14T10:00:00Z"));
    QSignalSpy announced(&history::DailyUsageHistoryEvents::instance(),
                         &history::DailyUsageHistoryEvents::syncedHistoriesDidChange);
    const base::CancellationToken quitting;
    quitting.cancel();

    run({account(QStringLiteral(".claude"))}, quitting);

    EXPECT_TRUE(stored(QStringLiteral("claude")).isEmpty());
    EXPECT_TRUE(announced.isEmpty());
    // The dictionary was not written at all, not even empty, so the next start finds no version
    // for the folder and rebuilds it.
    EXPECT_FALSE(m_preferences.dictionary(Backfill::kVersionsKey).has_value());
}

TEST_F(BackfillRunTest, BadVersionsAreRewrittenAndNothingChangedIsNotAnnounced)
{
    // The version of "claude" is text and not a number. One bad entry voids the whole dictionary:
    // "other" is gone afterwards although its own 2 is well formed, whereas a sound dictionary
    // keeps entries without an account.
    m_preferences.setDictionary(
        Backfill::kVersionsKey,
        QJsonObject{{QStringLiteral("claude"), QStringLiteral("2")}, {QStringLiteral("other"), 2}});
    QSignalSpy announced(&history::DailyUsageHistoryEvents::instance(),
                         &history::DailyUsageHistoryEvents::syncedHistoriesDidChange);

    run({account(QStringLiteral(".claude"))}); // no logs at all

    EXPECT_TRUE(announced.isEmpty());
    const QJsonObject expected{{QStringLiteral("claude"), 2}};
    EXPECT_EQ(m_preferences.dictionary(Backfill::kVersionsKey), expected);
}

// A rebuild counts as done only once its history is on disk: while the history folder cannot be
// written, nothing is recorded (nor announced), and the next start rebuilds and records it.
TEST_F(BackfillRunTest, AHistoryThatCannotBeWrittenIsRebuiltAtTheNextStart)
{
    writeLog(QStringLiteral(".claude"), dailyHistoryLine("2026-06-14T10:00:00Z"));
    blockHistoryFolder();
    QSignalSpy announced(&history::DailyUsageHistoryEvents::instance(),
                         &history::DailyUsageHistoryEvents::syncedHistoriesDidChange);

    run({account(QStringLiteral(".claude"))});

    EXPECT_TRUE(announced.isEmpty());
    EXPECT_EQ(Backfill::storedVersions(m_preferences), (QMap<QString, qint64>{}));

    // Clears the way for the second run. The spy is kept across both, so the single announcement
    // counted below can only come from this one.
    ASSERT_TRUE(QFile::remove(historyFolder()));
    run({account(QStringLiteral(".claude"))});

    ASSERT_EQ(stored(QStringLiteral("claude")).size(), 1);
    EXPECT_EQ(stored(QStringLiteral("claude")).first().date, u"2026-06-14");
    ASSERT_EQ(announced.size(), 1);
    EXPECT_EQ(Backfill::storedVersions(m_preferences),
              (QMap<QString, qint64>{{QStringLiteral("claude"), 2}}));
}

// The version stands but the history file was deleted since: the folder is rebuilt, and its
// version stays as it was.
TEST_F(BackfillRunTest, AHistoryWhoseFileHasGoneIsRebuilt)
{
    writeLog(QStringLiteral(".claude"), dailyHistoryLine("2026-06-14T10:00:00Z"));
    // Version 3 is ahead of the current 2, so the version alone would give no reason to rebuild;
    // the missing file does.
    m_preferences.setDictionary(Backfill::kVersionsKey, QJsonObject{{QStringLiteral("claude"), 3}});

    run({account(QStringLiteral(".claude"))});

    ASSERT_EQ(stored(QStringLiteral("claude")).size(), 1);
    EXPECT_EQ(stored(QStringLiteral("claude")).first().date, u"2026-06-14");
    EXPECT_EQ(Backfill::storedVersions(m_preferences),
              (QMap<QString, qint64>{{QStringLiteral("claude"), 3}}));
}

// A folder without logs leaves an empty history, which stands for its rebuild: the next start
// does not rebuild it again.
TEST_F(BackfillRunTest, ARebuildThatFoundNothingLeavesAnEmptyHistory)
{
    run({account(QStringLiteral(".claude"))}); // no logs at all

    // Reads the file directly, since stored() would return an empty list for a missing file as
    // well.
    QFile file(historyFile(QStringLiteral("claude")));
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    EXPECT_EQ(file.readAll().trimmed(), QByteArray("[]"));
    // Asks the next start's question with what this run left: an empty answer needs both the
    // recorded version and the file on disk.
    EXPECT_TRUE(Backfill::sourcesToRebuild({account(QStringLiteral(".claude"))},
                                           Backfill::storedVersions(m_preferences), historyFolder())
                    .isEmpty());
}

// Which account folders are rebuilt: those below the current version (2), and those whose
// history file is missing whatever their version.
struct RebuildChoiceCase {
    const char* name;
    // nullopt stands for a folder that has no entry among the versions.
    std::optional<qint64> version;
    bool hasHistoryFile;
    bool rebuilt;
};

const RebuildChoiceCase kRebuildChoiceCases[] = {
    {"NeverRebuilt", std::nullopt, false, true},
    {"NeverRebuiltWithAHistory", std::nullopt, true, true},
    {"AnOlderVersion", 1, true, true},
    {"TheCurrentVersion", 2, true, false},
    {"ALaterVersion", 3, true, false},
    {"TheCurrentVersionWithItsFileGone", 2, false, true},
    {"ALaterVersionWithItsFileGone", 3, false, true},
};

// Joins the prepared folders of the run tests with a row of the table as the parameter.
class RebuildChoiceTest : public BackfillRunTest,
                          public ::quillmere::testing::TableRow<RebuildChoiceCase> {};

TABLE_TEST_P(RebuildChoiceTest, RebuildsWhatIsBehindOrGone)
{
    const RebuildChoiceCase& c = GetParam();
    if (c.hasHistoryFile) {
        writeHistory(QStringLiteral("claude"), "[]");
    }
    // A current version under another key is present in each case, so a check that ignored the key
    // would take it for the folder's own.
    QMap<QString, qint64> versions{{QStringLiteral("other"), 2}};
    if (c.version) {
        versions.insert(QStringLiteral("claude"), *c.version);
    }
    QStringList keys;
    for (const Backfill::Source& source : Backfill::sourcesToRebuild(
             {account(QStringLiteral(".claude"))}, versions, historyFolder())) {
        keys.append(source.persistenceKey);
    }
    // Compares the whole list, so a source too many fails just as a missing one does.
    EXPECT_EQ(keys, c.rebuilt ? QStringList{QStringLiteral("claude")} : QStringList());
}

INSTANTIATE_TABLE(Cases, RebuildChoiceTest, kRebuildChoiceCases,
                  [](const auto& testCase) { return std::string(testCase.param.name); });

} // namespace
} // namespace quillmere::providers::claude
