/*
 * Checks how past activity is rebuilt from the session files that tools leave in the home folder,
 * and when that is done. The scan tests create files with chosen modification times under a
 * temporary home and compare the days found. The run tests add preferences, a manual clock and an
 * activity store, and follow the result into the store and the mark that says the backfill is
 * done. Each layer of fixtures extends the one before, and the tables reuse them.
 */
#include "activity/ActivityBackfillService.h"

#include "base/Clock.h"
#include "base/Preferences.h"
#include "history/ActivityStore.h"
#include "support/TableTest.h"

#include <QCoroTask>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSet>
#include <QTemporaryDir>
#include <QTimeZone>

#include <gtest/gtest.h>
#include <sys/resource.h>

#include <algorithm>
#include <optional>
#include <vector>

namespace quillmere::activity {
namespace {

using Confidence = ProviderDaySignal::Confidence;

const base::Instant kNow =
    base::Instant::fromDateTime(QDateTime(QDate(2026, 6, 15), QTime(12, 0), QTimeZone::utc()));
constexpr double kDay = 86400.0;

// The shape a scan gives a day: a count of files with presence-only confidence, and zero in the
// first two fields, which files alone cannot fill.
ActivityDay presenceDay(const char* key, const QString& tool, qint64 files)
{
    return ActivityDay{QString::fromLatin1(key),
                       {{tool, ProviderDaySignal{0, 0.0, files, Confidence::PresenceOnly}}}};
}

class ActivityBackfillServiceTest : public ::testing::Test {
protected:
    // Writes an empty file under the temporary home, last modified at `modified`.
    void touch(const QString& relative, base::Instant modified) const
    {
        const QString path = m_home.filePath(relative);
        QDir().mkpath(QFileInfo(path).absolutePath());
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        // The time is set on the open file and nothing is written after it, so it stays as set. A
        // failed assertion leaves this helper but not the test that called it.
        ASSERT_TRUE(file.setFileTime(modified.toDateTime(), QFileDevice::FileModificationTime));
    }

    QList<ActivityDay> scan() const
    {
        // A UTC calendar keeps the day of each file the same in whatever zone the tests run.
        return ActivityBackfillService::scan(ActivityBackfillService::defaultSources(m_home.path()),
                                             kNow, base::Calendar::utc());
    }

    QTemporaryDir m_home;
};

TEST_F(ActivityBackfillServiceTest, CountsEachFileOnItsLastDay)
{
    // Two days before noon on 15 June is noon on 13 June, and an hour either way stays on that
    // day. The three files therefore make one day with a count of 3, and the dates in their folder
    // names play no part.
    touch(QStringLiteral(".codex/sessions/2026/06/01/a.jsonl"), kNow - 2 * kDay);
    touch(QStringLiteral(".codex/sessions/2026/06/01/b.jsonl"), kNow - 2 * kDay + 3600);
    touch(QStringLiteral(".codex/sessions/2026/06/02/c.jsonl"), kNow - 2 * kDay - 3600);
    touch(QStringLiteral(".claude/projects/p/s.jsonl"), kNow);
    const QList<ActivityDay> expected{presenceDay("2026-06-13", QStringLiteral("codex"), 3),
                                      presenceDay("2026-06-15", QStringLiteral("claude"), 1)};
    EXPECT_EQ(scan(), expected);
    EXPECT_NEAR(expected.at(0).providers.value(QStringLiteral("codex")).strength(), 0.75, 1e-9);
    EXPECT_NEAR(expected.at(0).providers.value(QStringLiteral("codex")).weight(), 0.4, 1e-9);
}

struct WindowCase {
    const char* name;
    double age; // seconds before now
    bool counted;
};

// The window is 1825 days to the second, with its far edge included: it begins on 16 June 2021 at
// 12:00. Because of the leap day in 2024, the same date five years back is 1826 days away and
// falls outside. A time after now is not counted either.
const WindowCase kWindowCases[] = {
    {"Now", 0.0, true},
    {"ExactlyFiveYearsBack", 1825 * kDay, true},
    {"ASecondMore", 1825 * kDay + 1, false},
    {"ADayMore", 1826 * kDay, false},
    {"InTheFuture", -60.0, false},
};

class ActivityBackfillWindowTest : public ActivityBackfillServiceTest,
                                   public ::quillmere::testing::TableRow<WindowCase> {};

TABLE_TEST_P(ActivityBackfillWindowTest, CountsOnlyTheLastFiveYears)
{
    touch(QStringLiteral(".claude/projects/p/s.jsonl"), kNow - GetParam().age);
    EXPECT_EQ(scan().size(), GetParam().counted ? 1 : 0);
}

INSTANTIATE_TABLE(Cases, ActivityBackfillWindowTest, kWindowCases,
                  [](const auto& testCase) { return std::string(testCase.param.name); });

struct FileCase {
    const char* name;
    const char* path;
    bool counted;
};

// Extensions differ by tool: .json counts for Gemini and OpenCode but not for Claude. They match
// in exact case, and a file named just "jsonl" has none. A hidden name excludes a file at any
// level below the root shown here.
const FileCase kFileCases[] = {
    {"GeminiJson", ".gemini/tmp/h/chats/a.json", true},
    {"GeminiJsonl", ".gemini/tmp/h/logs.jsonl", true},
    {"GeminiCapitals", ".gemini/tmp/h/logs.JSONL", false},
    {"ClaudeJson", ".claude/projects/p/a.json", false},
    {"ClaudeNoExtension", ".claude/projects/p/jsonl", false},
    {"OpenCodeJson", ".local/share/opencode/storage/session/a.json", true},
    {"HiddenFile", ".claude/projects/p/.s.jsonl", false},
    {"InsideHiddenFolder", ".claude/projects/.p/s.jsonl", false},
    {"OutsideTheRoots", ".claude/s.jsonl", false},
};

class ActivityBackfillFileTest : public ActivityBackfillServiceTest,
                                 public ::quillmere::testing::TableRow<FileCase> {};

TABLE_TEST_P(ActivityBackfillFileTest, CountsOnlyTheToolsSessionFiles)
{
    touch(QString::fromLatin1(GetParam().path), kNow - kDay);
    EXPECT_EQ(scan().size(), GetParam().counted ? 1 : 0);
}

INSTANTIATE_TABLE(Cases, ActivityBackfillFileTest, kFileCases,
                  [](const auto& testCase) { return std::string(testCase.param.name); });

TEST_F(ActivityBackfillServiceTest, FollowsNoSymlinks)
{
    // The file is recent and has the right extension, but lies outside the roots, so it could be
    // counted only through one of the links.
    touch(QStringLiteral("elsewhere/s.jsonl"), kNow - kDay);
    QDir().mkpath(m_home.filePath(QStringLiteral(".claude/projects/p")));
    ASSERT_TRUE(QFile::link(m_home.filePath(QStringLiteral("elsewhere/s.jsonl")),
                            m_home.filePath(QStringLiteral(".claude/projects/p/link.jsonl"))));
    ASSERT_TRUE(QFile::link(m_home.filePath(QStringLiteral("elsewhere")),
                            m_home.filePath(QStringLiteral(".claude/projects/folder"))));
    // A loop: followed, it would never end.
    ASSERT_TRUE(QFile::link(m_home.filePath(QStringLiteral(".claude/projects")),
                            m_home.filePath(QStringLiteral(".claude/projects/p/loop"))));
    EXPECT_TRUE(scan().isEmpty());
}

TEST_F(ActivityBackfillServiceTest, ARootThatIsAFileIsSkipped)
{
    touch(QStringLiteral(".codex/sessions"), kNow - kDay);
    touch(QStringLiteral(".claude/projects/p/s.jsonl"), kNow - kDay);
    EXPECT_EQ(scan(), QList<ActivityDay>{presenceDay("2026-06-14", QStringLiteral("claude"), 1)});
}

TEST_F(ActivityBackfillServiceTest, ARootThatIsALinkToAFolderIsWalked)
{
    // Links are refused below a root, but the root itself may be one, so a tool folder kept
    // elsewhere still counts.
    touch(QStringLiteral("projects/p/s.jsonl"), kNow - kDay);
    QDir().mkpath(m_home.filePath(QStringLiteral(".claude")));
    ASSERT_TRUE(QFile::link(m_home.filePath(QStringLiteral("projects")),
                            m_home.filePath(QStringLiteral(".claude/projects"))));
    EXPECT_EQ(scan(), QList<ActivityDay>{presenceDay("2026-06-14", QStringLiteral("claude"), 1)});
}

// Lets this process open only `more` files beyond those it holds, while it lives: a new file
// takes the lowest free number, and none may reach the limit.
class OpenFileLimit {
public:
    explicit OpenFileLimit(int more)
    {
        ::getrlimit(RLIMIT_NOFILE, &m_old);
        // The entries of /proc/self/fd are named after the open descriptors. QDir::System is
        // needed to list those that lead to pipes, sockets and devices.
        QSet<rlim_t> held;
        const QStringList names =
            QDir(QStringLiteral("/proc/self/fd"))
                .entryList(QDir::AllEntries | QDir::System | QDir::NoDotAndDotDot);
        for (const QString& name : names) {
            held.insert(name.toULong());
        }
        // Walks up from 0 until `more` free numbers have been passed. With 0, 1, 2 and 5 held and
        // `more` 2, the numbers 3 and 4 are free and the limit becomes 5, one above the last
        // number allowed.
        rlim_t limit = 0;
        for (int free = 0; free < more; ++limit) {
            free += held.contains(limit) ? 0 : 1;
        }
        // Only the soft limit goes down. The hard limit is kept, since an ordinary process that
        // lowered it could not raise the soft limit back in the destructor.
        const struct rlimit lowered {
            limit, m_old.rlim_max
        };
        ::setrlimit(RLIMIT_NOFILE, &lowered);
    }
    ~OpenFileLimit() { ::setrlimit(RLIMIT_NOFILE, &m_old); }
    // A copy would put the old limit back when it was destroyed, while the first object still
    // relied on the lower one.
    OpenFileLimit(const OpenFileLimit&) = delete;
    OpenFileLimit& operator=(const OpenFileLimit&) = delete;

private:
    struct rlimit m_old {};
};

TEST_F(ActivityBackfillServiceTest, AnErrorInOneFolderLeavesTheOthersCounted)
{
    // A session file on each of 24 nested levels: a walk that keeps a folder open per level
    // runs out of files on the way down, and the folders it cannot open must not end it.
    QString folder = QStringLiteral(".claude/projects");
    for (int level = 0; level < 24; ++level) {
        folder += QStringLiteral("/l%1").arg(level);
        touch(folder + QStringLiteral("/s%1.jsonl").arg(level), kNow - kDay);
    }
    QList<ActivityDay> found;
    {
        // Eight files are far fewer than the 24 levels. The inner scope restores the limit before
        // the result is compared.
        const OpenFileLimit limit(8);
        found = scan();
    }
    EXPECT_EQ(found, QList<ActivityDay>{presenceDay("2026-06-14", QStringLiteral("claude"), 24)});
}

class ActivityBackfillRunTest : public ActivityBackfillServiceTest {
protected:
    // The environment points at the fixture's preferences and clock and at the store passed in, so
    // that store must outlive the run.
    ActivityBackfillService::Environment environment(ActivityStore& store)
    {
        ActivityBackfillService::Environment environment;
        environment.preferences = &m_preferences;
        environment.clock = &m_clock;
        environment.store = &store;
        environment.home = m_home.path();
        environment.calendar = base::Calendar::utc();
        return environment;
    }

    QCoro::Task<> run()
    {
        const ActivityBackfillService::Environment into = environment(m_store);
        return ActivityBackfillService::run(into);
    }

    // What a start does: the run, unless it is marked done.
    void start(ActivityStore& store)
    {
        const ActivityBackfillService::Environment into = environment(store);
        // Waits here until the run has finished, so `into` and the store are still alive
        // throughout it.
        QCoro::waitFor(ActivityBackfillService::runIfNeeded(into));
    }

    // The days a store on `folder` reads from its files.
    QList<ActivityDay> daysOnDisk(const QString& folder)
    {
        // A new store has no days in memory from earlier merges, so what it returns shows what
        // reached the files.
        ActivityStore store(folder, m_clock, base::Calendar::utc());
        return QCoro::waitFor(store.allDays());
    }

    // Must come first: the paths of the preferences and the store lie in this folder. The clock
    // likewise stands before the store that takes it.
    QTemporaryDir m_support;
    base::Preferences m_preferences{m_support.filePath(QStringLiteral("preferences.json"))};
    base::ManualClock m_clock{kNow};
    ActivityStore m_store{m_support.filePath(QStringLiteral("activity")), m_clock,
                          base::Calendar::utc()};
};

TEST_F(ActivityBackfillRunTest, WithNoFoldersMergesNothingAndIsDone)
{
    QCoro::waitFor(run());
    EXPECT_EQ(m_preferences.integer(ActivityBackfillService::kVersionKey), 1);
    // With nothing to merge, the store does not even create its folder, yet the run is marked
    // done.
    EXPECT_FALSE(QFileInfo::exists(m_support.filePath(QStringLiteral("activity"))));
}

TEST_F(ActivityBackfillRunTest, KeepsWhatTheHistoriesRecorded)
{
    // The same day and tool as the three files below. The merge must add their count to this
    // record and keep its 2, its 30.0 and its strong confidence, not replace it with the weaker
    // presence signal.
    const ActivityDay history{QStringLiteral("2026-06-14"),
                              {{QStringLiteral("claude"), {2, 30.0, 0, Confidence::Strong}}}};
    QCoro::waitFor(m_store.merge({history}));
    for (const char* name : {"a", "b", "c"}) {
        touch(QStringLiteral(".claude/projects/p/%1.jsonl").arg(QLatin1StringView(name)),
              kNow - kDay);
    }
    QCoro::waitFor(run());
    EXPECT_EQ(QCoro::waitFor(m_store.allDays()),
              (QList<ActivityDay>{
                  ActivityDay{QStringLiteral("2026-06-14"),
                              {{QStringLiteral("claude"), {2, 30.0, 3, Confidence::Strong}}}}}));
    EXPECT_EQ(m_preferences.integer(ActivityBackfillService::kVersionKey), 1);
}

// The backfill is done only once what it found is on disk: while the log's folder cannot be
// written (a file stands where it should be), nothing is marked, and the next start, able to
// write, backfills and marks it.
TEST_F(ActivityBackfillRunTest, ALogThatCannotBeWrittenIsBackfilledAtTheNextStart)
{
    touch(QStringLiteral(".claude/projects/p/a.jsonl"), kNow - kDay);
    const QString folder = m_support.filePath(QStringLiteral("blocked"));
    // A plain file at the folder's path stops the store from creating the folder, even for a root
    // user, whom permission bits would not stop.
    ASSERT_TRUE(QFile(folder).open(QIODevice::WriteOnly));
    {
        ActivityStore unwritable(folder, m_clock, base::Calendar::utc());
        start(unwritable);
    }
    EXPECT_FALSE(m_preferences.contains(ActivityBackfillService::kVersionKey));

    ASSERT_TRUE(QFile::remove(folder));
    {
        ActivityStore writable(folder, m_clock, base::Calendar::utc());
        start(writable);
    }
    EXPECT_EQ(m_preferences.integer(ActivityBackfillService::kVersionKey), 1);
    EXPECT_EQ(daysOnDisk(folder),
              QList<ActivityDay>{presenceDay("2026-06-14", QStringLiteral("claude"), 1)});
}

// Whether a start runs the backfill: until it is marked done, whatever the log holds; once done,
// never again, also after a run that found nothing.
struct StartCase {
    const char* name;
    std::optional<qint64> version;
    std::vector<ActivityDay> held;
    bool runs;
};

// An absent version and version 0 both run the backfill; 1 stops it, whether the store holds days
// or not.
const StartCase kStartCases[] = {
    {"NeverRun", std::nullopt, {}, true},
    {"Pending", 0, {presenceDay("2026-06-10", QStringLiteral("gemini"), 1)}, true},
    {"DoneWithItsDaysKept", 1, {presenceDay("2026-06-10", QStringLiteral("gemini"), 1)}, false},
    {"DoneAfterFindingNothing", 1, {}, false},
    {"DoneWithOnlyImportedDays",
     1,
     {ActivityDay{QStringLiteral("2026-06-10"),
                  {{QStringLiteral("claude"), {2, 30.0, 0, Confidence::Strong}}}}},
     false},
};

class ActivityBackfillStartTest : public ActivityBackfillRunTest,
                                  public ::quillmere::testing::TableRow<StartCase> {};

TABLE_TEST_P(ActivityBackfillStartTest, RunsUntilMarkedDone)
{
    const StartCase& c = GetParam();
    if (c.version) {
        m_preferences.setInteger(ActivityBackfillService::kVersionKey, *c.version);
    }
    if (!c.held.empty()) {
        ASSERT_TRUE(
            QCoro::waitFor(m_store.merge(QList<ActivityDay>(c.held.begin(), c.held.end()))));
    }
    // The held days are all on 10 June and for other tools, so a codex day on 14 June can come
    // only from the backfill of this file.
    touch(QStringLiteral(".codex/sessions/s.jsonl"), kNow - kDay);
    start(m_store);
    const QList<ActivityDay> days = QCoro::waitFor(m_store.allDays());
    const bool counted = std::any_of(days.cbegin(), days.cend(), [](const ActivityDay& day) {
        return day == presenceDay("2026-06-14", QStringLiteral("codex"), 1);
    });
    EXPECT_EQ(counted, c.runs);
    // Holds in each row: a run has just set the mark, or it was 1 from the start.
    EXPECT_EQ(m_preferences.integer(ActivityBackfillService::kVersionKey), 1);
}

INSTANTIATE_TABLE(Cases, ActivityBackfillStartTest, kStartCases,
                  [](const auto& testCase) { return std::string(testCase.param.name); });

} // namespace
} // namespace quillmere::activity
