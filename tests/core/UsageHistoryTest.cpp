/*
 * Checks how a usage history is recorded, trimmed, saved as JSON and read back, using a real file
 * in a temporary home. Building a history loads its file, so a test records through one object and
 * builds another to see what reached the disk. Times are passed in around one fixed instant, which
 * lets the age and spacing limits be hit to the second. Further tables cover display-only
 * histories and which of two histories a decoded reply is recorded into.
 */
#include "core/UsageHistory.h"

#include "providers/claude/limits/UsageLimits.h"
#include "support/TableTest.h"
#include "support/TempHome.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <gtest/gtest.h>

#include <limits>

namespace quillmere::core {
namespace {

using providers::claude::UsageLimits;

const base::Instant kUsageHistoryNow = base::Instant::fromSecondsSince1970(1'800'000'000);
constexpr double kUsageHistoryInfinity = std::numeric_limits<double>::infinity();
constexpr double kUsageHistoryNaN = std::numeric_limits<double>::quiet_NaN();

// Collects the console lines ("[Component] ...") written while it lives.
class ConsoleCapture {
public:
    ConsoleCapture()
    {
        // The list is static and outlives the object, so it is emptied first; otherwise a table
        // row would count lines left by the row before it.
        s_lines.clear();
        m_previous = qInstallMessageHandler(&ConsoleCapture::handle);
    }
    ~ConsoleCapture() { qInstallMessageHandler(m_previous); }
    ConsoleCapture(const ConsoleCapture&) = delete;
    ConsoleCapture& operator=(const ConsoleCapture&) = delete;

    static const QStringList& lines() { return s_lines; }

private:
    // Qt takes a plain function pointer, so this is static and can reach only static storage.
    // Messages of other categories are dropped, not passed to the previous handler.
    static void handle(QtMsgType, const QMessageLogContext& context, const QString& message)
    {
        if (context.category && qstrcmp(context.category, "quillmere.console") == 0) {
            s_lines.append(message);
        }
    }

    static inline QStringList s_lines;
    QtMessageHandler m_previous = nullptr;
};

class UsageHistoryTest : public ::testing::Test {
protected:
    // Allows 18000 s of age and 10 s of spacing. Calling it again after record() reads back what
    // was saved, and a later instant shows which points age out on load.
    static core::UsageHistory session(base::Instant now = kUsageHistoryNow)
    {
        return core::UsageHistory(QStringLiteral("claude"), 18000, 10, now);
    }

    static QString path() { return core::UsageHistory::filePath(QStringLiteral("claude")); }

    void writeFile(const QByteArray& bytes) const
    {
        ASSERT_TRUE(QDir().mkpath(QFileInfo(path()).path()));
        QFile file(path());
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(bytes);
    }

    // Nullopt means the file cannot be opened, which keeps never written apart from written but
    // empty.
    static std::optional<QByteArray> fileBytes()
    {
        QFile file(path());
        if (!file.open(QIODevice::ReadOnly)) {
            return std::nullopt;
        }
        return file.readAll();
    }

    quillmere::testing::TempHome m_home;
};

TEST_F(UsageHistoryTest, FileLivesInTheSupportFolder)
{
    EXPECT_EQ(path(),
              m_home.path() + QStringLiteral("/.local/share/quillmere/history-claude.json"));
}

TEST_F(UsageHistoryTest, RecordedPointsReadBackFromTheFile)
{
    core::UsageHistory history = session();
    history.record(1.5, kUsageHistoryNow - 60);
    history.record(-2.25, kUsageHistoryNow);
    const core::UsageHistory loaded = session();
    EXPECT_EQ(loaded.snapshots, history.snapshots);
    EXPECT_EQ(loaded, history);

    // Seconds since 2001, as numbers.
    const QJsonArray array = QJsonDocument::fromJson(fileBytes().value_or(QByteArray())).array();
    ASSERT_EQ(array.size(), 2);
    // 1,800,000,000 - 978,307,200 = 821,692,800, as 2001 began 978,307,200 s after 1970.
    EXPECT_EQ(array[1].toObject().value(QStringLiteral("timestamp")).toDouble(),
              kUsageHistoryNow.secondsSince2001());
    EXPECT_EQ(array[1].toObject().value(QStringLiteral("value")).toDouble(), -2.25);
}

struct SpacingCase {
    const char* name;
    double offset; // from the newest point
    bool recorded;
};

// The gap is counted forward from the newest point, so 10 s is enough and 9.999 s is not. The
// earlier point is refused although it is 30 s away, since appending it would put the list out of
// time order.
const SpacingCase kSpacingCases[] = {
    {"ExactlyTheSpacing", 10, true},
    {"JustCloser", 9.999, false},
    {"SameInstant", 0, false},
    {"Earlier", -30, false},
};

class UsageHistorySpacingTest : public UsageHistoryTest,
                                public ::quillmere::testing::TableRow<SpacingCase> {};

TABLE_TEST_P(UsageHistorySpacingTest, RefusesPointsCloserThanTheSpacing)
{
    core::UsageHistory history = session();
    history.record(1, kUsageHistoryNow);
    history.record(2, kUsageHistoryNow + GetParam().offset);
    EXPECT_EQ(history.snapshots.size(), GetParam().recorded ? 2 : 1);
    EXPECT_EQ(session().snapshots.size(), GetParam().recorded ? 2 : 1);
}

INSTANTIATE_TABLE(Cases, UsageHistorySpacingTest, kSpacingCases,
                  [](const auto& testCase) { return std::string(testCase.param.name); });

class UsageHistoryNonFiniteTest : public UsageHistoryTest,
                                  public ::testing::WithParamInterface<double> {};

TEST_P(UsageHistoryNonFiniteTest, ChangesAndWritesNothing)
{
    core::UsageHistory history = session();
    history.snapshots = {core::UsageSnapshot{kUsageHistoryNow - 100, 1}};
    // The third argument is a clearing instant that would remove the point at -100 s. That point
    // must survive and no file may appear, so a value that is not finite has to be turned away
    // before clearing or saving starts.
    history.record(GetParam(), kUsageHistoryNow, kUsageHistoryNow);
    EXPECT_EQ(history.snapshots, (QList<core::UsageSnapshot>{{kUsageHistoryNow - 100, 1}}));
    EXPECT_FALSE(fileBytes());
}

INSTANTIATE_TEST_SUITE_P(Values, UsageHistoryNonFiniteTest,
                         ::testing::Values(kUsageHistoryNaN, kUsageHistoryInfinity,
                                           -kUsageHistoryInfinity));

TEST_F(UsageHistoryTest, ClearingAfterThePointStillRecordsIt)
{
    core::UsageHistory history = session();
    history.record(1, kUsageHistoryNow - 100);
    history.record(2, kUsageHistoryNow - 50);
    // Points before the clearing instant go, but the new point stays even though it is itself 60 s
    // older than that instant. Value 3 is left alone.
    history.record(3, kUsageHistoryNow, kUsageHistoryNow + 60);
    EXPECT_EQ(history.snapshots, (QList<core::UsageSnapshot>{{kUsageHistoryNow, 3}}));
    EXPECT_EQ(session().snapshots, history.snapshots);
}

TEST_F(UsageHistoryTest, RefusedPointKeepsTheClearingForTheNextSave)
{
    core::UsageHistory history = session();
    history.record(1, kUsageHistoryNow - 100);
    history.record(2, kUsageHistoryNow);
    // Five seconds after the newest point is under the spacing, so value 3 is refused. The
    // clearing at -50 s still removes the point at -100 s from memory, and the one at 0 stays.
    history.record(3, kUsageHistoryNow + 5,
                   kUsageHistoryNow - 50); // too close, but the clearing stays in memory
    EXPECT_EQ(history.snapshots, (QList<core::UsageSnapshot>{{kUsageHistoryNow, 2}}));
    // The refused call did not save, so the file still holds both points until a later save writes
    // the shortened list.
    EXPECT_EQ(session(kUsageHistoryNow).snapshots.size(), 2);
}

TEST_F(UsageHistoryTest, AgeIsMeasuredFromTheNewPoint)
{
    core::UsageHistory history = session();
    history.record(1, kUsageHistoryNow);
    // The first point is now exactly 18000 s older than this one, and that age is still kept.
    history.record(2, kUsageHistoryNow + 18000);
    EXPECT_EQ(history.snapshots.size(), 2);
    // The cut moves to 18010 - 18000 = 10 s, so the point at 0 goes and the one at 18000 stays.
    // The history was built with the earlier instant, so the time of the new point must be what
    // sets the cut.
    history.record(3, kUsageHistoryNow + 18010);
    EXPECT_EQ(history.snapshots, (QList<core::UsageSnapshot>{{kUsageHistoryNow + 18000, 2},
                                                             {kUsageHistoryNow + 18010, 3}}));
}

TEST_F(UsageHistoryTest, KeepsTheNewest2500Points)
{
    core::UsageHistory history(QStringLiteral("claude"), 1e9, 0, kUsageHistoryNow);
    for (int i = 0; i < core::UsageHistory::kMaxPoints; ++i) {
        history.snapshots.append(core::UsageSnapshot{kUsageHistoryNow + i, double(i)});
    }
    // This is point 2501: values 0 to 2499 are in place, so value 0 drops out and the list starts
    // at 1.
    history.record(2500, kUsageHistoryNow + 2500);
    ASSERT_EQ(history.snapshots.size(), 2500);
    EXPECT_EQ(history.snapshots.first(), (core::UsageSnapshot{kUsageHistoryNow + 1, 1}));
    EXPECT_EQ(QJsonDocument::fromJson(fileBytes().value_or(QByteArray())).array().size(), 2500);
}

TEST_F(UsageHistoryTest, LoadDropsOldPointsButLeavesTheFile)
{
    core::UsageHistory history = session();
    history.record(1, kUsageHistoryNow);
    history.record(2, kUsageHistoryNow + 10);
    const std::optional<QByteArray> before = fileBytes();
    // The newest point is 18011 - 10 = 18001 s old, one second past the limit, so both are gone.
    EXPECT_TRUE(session(kUsageHistoryNow + 18011).snapshots.isEmpty());
    // Ages are now 18005 and 17995 s, so the second point alone survives.
    EXPECT_EQ(session(kUsageHistoryNow + 18005).snapshots,
              (QList<core::UsageSnapshot>{{kUsageHistoryNow + 10, 2}}));
    EXPECT_EQ(fileBytes(), before);
}

struct FileCase {
    const char* name;
    const char* bytes;
    std::optional<QList<double>> values; // nullopt: the file is refused and deleted
};

// A value that is missing or not a number reads as 0, but a bad timestamp refuses the whole file,
// even when the element before it was good. An empty list is valid: it stays on disk and logs
// nothing.
const FileCase kFileCases[] = {
    {"EmptyList", "[]", QList<double>{}},
    {"ValueMissingReadsAsZero", R"([{"timestamp":820000000}])", QList<double>{0}},
    {"ValueAsTextReadsAsZero", R"([{"timestamp":820000000,"value":"7"}])", QList<double>{0}},
    {"OtherKeysIgnored", R"([{"timestamp":820000000,"value":4,"x":true}])", QList<double>{4}},
    {"TimestampMissing", R"([{"timestamp":820000000,"value":1},{"value":2}])", std::nullopt},
    {"TimestampAsText", R"([{"timestamp":"2026-01-01T00:00:00Z","value":1}])", std::nullopt},
    {"ElementNotAnObject", R"([3])", std::nullopt},
    {"NotAList", R"({"timestamp":820000000})", std::nullopt},
    {"NotJson", "[{\"timestamp\":", std::nullopt},
};

class UsageHistoryFileTest : public UsageHistoryTest,
                             public ::quillmere::testing::TableRow<FileCase> {};

TABLE_TEST_P(UsageHistoryFileTest, ReadsOrDeletesTheFile)
{
    const FileCase& c = GetParam();
    writeFile(c.bytes);
    // Installed before the history below, because the constructor does the decoding and reports
    // its failure.
    const ConsoleCapture console;
    // The timestamp 820,000,000 lies 1,692,800 s before the fixed instant, about 19.6 days. The
    // usual 18000 s limit would drop such points; 1e9 s keeps them.
    const core::UsageHistory history(QStringLiteral("claude"), 1e9, 10, kUsageHistoryNow);
    QList<double> values;
    for (const core::UsageSnapshot& snapshot : history.snapshots) {
        values.append(snapshot.value);
    }
    if (c.values) {
        EXPECT_EQ(values, *c.values);
        EXPECT_TRUE(QFile::exists(path()));
        EXPECT_TRUE(console.lines().isEmpty());
        return;
    }
    EXPECT_TRUE(values.isEmpty());
    EXPECT_FALSE(QFile::exists(path()));
    ASSERT_EQ(console.lines().size(), 1);
    EXPECT_TRUE(console.lines().first().startsWith(
        QStringLiteral("[UsageHistory] Failed to decode history for claude: ")))
        << console.lines().first().toStdString();
}

INSTANTIATE_TABLE(Cases, UsageHistoryFileTest, kFileCases,
                  [](const auto& testCase) { return std::string(testCase.param.name); });

TEST_F(UsageHistoryTest, MissingFileIsAnEmptyHistorySilently)
{
    const ConsoleCapture console;
    EXPECT_TRUE(session().snapshots.isEmpty());
    EXPECT_TRUE(console.lines().isEmpty());
}

// A file too large to read is no empty history: it is kept aside before a save replaces it.
TEST_F(UsageHistoryTest, FileTooLargeToReadIsKeptAsideNotOverwritten)
{
    writeFile("[]");
    {
        QFile file(path());
        ASSERT_TRUE(file.resize((64 << 20) + 1)); // sparse
    }
    const ConsoleCapture console;
    core::UsageHistory history(QStringLiteral("claude"), 1e9, 10, kUsageHistoryNow);
    EXPECT_TRUE(history.snapshots.isEmpty());
    // No save has run at this point, so loading alone must have put the file aside, at its full
    // size.
    EXPECT_EQ(QFileInfo(path() + QStringLiteral(".damaged")).size(), (64 << 20) + 1);
    ASSERT_EQ(console.lines().size(), 1);
    EXPECT_TRUE(console.lines().first().startsWith(
        QStringLiteral("[UsageHistory] Failed to read history for claude: ")))
        << console.lines().first().toStdString();
}

TEST_F(UsageHistoryTest, FailedSaveKeepsThePointsAndSaysSo)
{
    // A folder where the file belongs makes every write fail.
    ASSERT_TRUE(QDir().mkpath(path()));
    // Started before loading, so the one line expected below also means that finding a folder at
    // load time stays silent.
    const ConsoleCapture console;
    core::UsageHistory history = session();
    history.record(1, kUsageHistoryNow);
    EXPECT_EQ(history.snapshots, (QList<core::UsageSnapshot>{{kUsageHistoryNow, 1}}));
    ASSERT_EQ(console.lines().size(), 1);
    EXPECT_TRUE(
        console.lines().first().startsWith(QStringLiteral("[UsageHistory] Failed to save: ")))
        << console.lines().first().toStdString();
}

TEST_F(UsageHistoryTest, ClearedHistoryIsWrittenAsAnEmptyList)
{
    core::UsageHistory history = session();
    history.record(1, kUsageHistoryNow);
    history.snapshots.clear();
    // record() has already written one point, so this save has to replace it. Skipping the write
    // for an empty list would bring the old point back on the next load.
    history.save();
    EXPECT_EQ(fileBytes(), QByteArray("[]"));
}

TEST_F(UsageHistoryTest, DisplayOnlyIsSortedFiniteAndNeverSaved)
{
    const core::UsageHistory history =
        core::UsageHistory::displayOnly({{kUsageHistoryNow + 20, 2},
                                         {kUsageHistoryNow, 0},
                                         {kUsageHistoryNow + 10, kUsageHistoryNaN},
                                         {kUsageHistoryNow + 5, 1}},
                                        18000);
    EXPECT_EQ(history.snapshots,
              (QList<core::UsageSnapshot>{
                  {kUsageHistoryNow, 0}, {kUsageHistoryNow + 5, 1}, {kUsageHistoryNow + 20, 2}}));
    EXPECT_TRUE(history.isDisplayOnly);
    EXPECT_TRUE(history.persistenceKey.isEmpty());
    EXPECT_EQ(history.minSpacing, 0.0);
    history.save();
    // The folder itself must be missing, which is stricter than a missing file: save() may not
    // even prepare its place.
    EXPECT_FALSE(QDir(m_home.path() + QStringLiteral("/.local/share/quillmere")).exists());
}

struct SpanCase {
    const char* name;
    QList<double> offsets; // seconds after kUsageHistoryNow
    double age;            // of `now` after kUsageHistoryNow
    bool recent;
    bool hasSpan;
};

// A span exists as soon as two points differ in time. A recent span also needs 30 s between them
// and a newest point younger than 18000 s. With points at 0 and 30, an age of 18030 makes the
// newest exactly 18000 s old and fails; 18029 makes it 17999 s and passes.
const SpanCase kSpanCases[] = {
    {"NoPoints", {}, 0, false, false},
    {"OnePoint", {0}, 0, false, false},
    {"SameTimestamp", {0, 0}, 0, false, false},
    {"TwentyNineSeconds", {0, 29}, 29, false, true},
    {"ThirtySeconds", {0, 30}, 30, true, true},
    {"NewestAgedExactlyMaxAge", {0, 30}, 30 + 18000, false, true},
    {"NewestJustYounger", {0, 30}, 30 + 17999, true, true},
};

class UsageHistorySpanTest : public ::quillmere::testing::TableTest<SpanCase> {};

TABLE_TEST_P(UsageHistorySpanTest, DecidesWhetherAChartIsDrawn)
{
    const SpanCase& c = GetParam();
    QList<core::UsageSnapshot> points;
    for (const double offset : c.offsets) {
        points.append(core::UsageSnapshot{kUsageHistoryNow + offset, 1});
    }
    const core::UsageHistory history = core::UsageHistory::displayOnly(points, 18000);
    EXPECT_EQ(history.hasRecentSpan(kUsageHistoryNow + c.age), c.recent);
    EXPECT_EQ(history.timeSpan().has_value(), c.hasSpan);
}

INSTANTIATE_TABLE(Cases, UsageHistorySpanTest, kSpanCases,
                  [](const auto& testCase) { return std::string(testCase.param.name); });

struct RatePointCase {
    const char* name;
    const char* reply;
    qsizetype sessionPoints;
    qsizetype weeklyPoints;
};

// kUsageHistoryNow is 2027-01-15T08:00:00Z.
const RatePointCase kRatePointCases[] = {
    {"SessionWindowGoesToTheSession",
     R"({"five_hour":{"utilization":40,"resets_at":"2027-01-15T10:00:00Z"},
         "seven_day":{"utilization":20,"resets_at":"2027-01-18T08:00:00Z"}})",
     1, 0},
    {"WeeklyOnlyGoesToTheWeekly",
     R"({"seven_day":{"utilization":20,"resets_at":"2027-01-18T08:00:00Z"}})", 0, 1},
    {"WeeklyResetPassedRecordsNothing",
     R"({"seven_day":{"utilization":20,"resets_at":"2027-01-15T07:00:00Z"}})", 0, 0},
    {"WeeklyWithoutResetRecordsNothing", R"({"seven_day":{"utilization":20}})", 0, 0},
};

class UsageHistoryRatePointTest : public UsageHistoryTest,
                                  public ::quillmere::testing::TableRow<RatePointCase> {};

// A session window wins when the reply has one, and the weekly history then gets nothing although
// its window is valid. A weekly window alone counts if its reset is ahead: the 18th is three days
// after the fixed instant, while 07:00 on the 15th is an hour before it.
TABLE_TEST_P(UsageHistoryRatePointTest, RecordsIntoOneHistoryAtMost)
{
    const RatePointCase& c = GetParam();
    QString error;
    const std::optional<UsageLimits> limits = UsageLimits::decode(c.reply, &error);
    ASSERT_TRUE(limits) << error.toStdString();
    core::UsageHistory sessionHistory = session();
    core::UsageHistory weeklyHistory(QStringLiteral("weekly-claude"), 604800, 900,
                                     kUsageHistoryNow);
    limits->recordRatePoint(sessionHistory, weeklyHistory, kUsageHistoryNow);
    EXPECT_EQ(sessionHistory.snapshots.size(), c.sessionPoints);
    EXPECT_EQ(weeklyHistory.snapshots.size(), c.weeklyPoints);
}

INSTANTIATE_TABLE(Cases, UsageHistoryRatePointTest, kRatePointCases,
                  [](const auto& testCase) { return std::string(testCase.param.name); });

} // namespace
} // namespace quillmere::core
