/*
 * Checks the Gemini session parser from chats files on disk to the sums for today, the last 7 and
 * 30 days, the month and each model. The parser tests write files with a chosen modification time
 * into a temporary folder, scan at a fixed UTC instant and compare the sums; a few others call
 * parseFile or the data type's JSON and repricing methods directly. Two rules run through the
 * expected values: a session belongs wholly to the day of its startTime, and a file is read again
 * only when its stamp changes. That is why a rewrite that must be noticed moves the modification
 * time by one second.
 */
#include "providers/gemini/GeminiSessionParser.h"

#include "platform/LogCapture.h"
#include "providers/gemini/GeminiTestFiles.h"
#include "support/TableTest.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace quillmere::providers::gemini {
namespace {

// 30 minutes into the first day of February 2027, UTC.
const base::Instant kParserNow = *base::Instant::fromIso8601(u"2027-02-01T00:30:00Z");

// A session that began yesterday at 23:50 and went on past midnight.
constexpr const char* kAcrossMidnight = R"({"startTime":"2027-01-31T23:50:00.000Z","messages":[
  {"type":"user","timestamp":"2027-01-31T23:51:00Z","tokens":{"input":999}},
  {"type":"gemini","model":"gemini-2.5-pro","timestamp":"2027-01-31T23:55:00Z",
   "tokens":{"input":1000,"output":100,"cached":0,"thoughts":0,"tool":0,"total":1100}},
  {"type":"gemini","model":"gemini-2.5-pro","timestamp":"2027-02-01T00:10:00.5Z",
   "tokens":{"input":2000,"output":200,"cached":0,"thoughts":0,"tool":0,"total":2200}}]})";

// A session that began exactly at today's start.
constexpr const char* kAtMidnight = R"({"startTime":"2027-02-01T00:00:00Z","messages":[
  {"type":"gemini","tokens":{"input":10,"output":5,"cached":"3","thoughts":1.5}},
  {"type":"gemini","model":"gemini-3-flash"},
  {"type":"Gemini","model":"gemini-3-flash","tokens":{"input":50}}]})";

// googletest builds a new fixture for each test, so the parser starts with an empty folder and
// nothing remembered. Within one test the same parser serves every scan, which the tests on
// unchanged, cut and failed files rely on.
class GeminiSessionParserTest : public ::testing::Test {
protected:
    // Writes a chats file of `project`, last modified at `modified`.
    QString writeSession(const QString& project, const QString& name, const QByteArray& bytes,
                         base::Instant modified = kParserNow)
    {
        // Project p with session-a.json lands at tmp/p/chats/session-a.json under the root.
        // Writing to an existing path truncates that file in place, so a second call with the same
        // name, size and time leaves its stamp as it was.
        const QString path =
            root.filePath(QStringLiteral("tmp/") + project + QStringLiteral("/chats/") + name);
        EXPECT_TRUE(quillmere::testing::writeGeminiFile(path, bytes, modified));
        return path;
    }

    // Scans at the fixed instant. A test that needs another day calls parser.scan itself and
    // passes the same instant to writeSession, so that the file's time fits the scan.
    GeminiSessionData scan() { return parser.scan(kParserNow); }

    // Must stay declared before the parser: members are initialised in this order, and the parser
    // takes its root from this folder's path. The UTC calendar keeps the day bounds the same
    // whatever the machine's time zone.
    QTemporaryDir root;
    GeminiSessionParser parser{root.path(), base::Calendar::utc()};
};

TEST_F(GeminiSessionParserTest, NoTmpFolderGivesEmptyData)
{
    EXPECT_EQ(scan(), GeminiSessionData{});
    EXPECT_TRUE(parser.chatFolders().isEmpty());
}

TEST_F(GeminiSessionParserTest, ASessionCountsWhollyForTheDayItBegan)
{
    writeSession(QStringLiteral("p1"), QStringLiteral("session-a.json"), kAcrossMidnight);
    const GeminiSessionData data = scan();
    // It began yesterday, in January: today and this month hold none of it.
    EXPECT_EQ(data.todayTokens, GeminiTokenUsage{});
    EXPECT_TRUE(data.todayByModel.isEmpty());
    EXPECT_EQ(data.todayCost, 0.0);
    EXPECT_EQ(data.monthTokens, GeminiTokenUsage{});
    EXPECT_EQ(data.todaySessions, 0);
    EXPECT_EQ(data.monthSessions, 0);
    // The breakdown and the primary model follow the calendar month, so both stay empty here
    // although the last 7 days hold two messages with a model.
    EXPECT_TRUE(data.modelBreakdown.isEmpty());
    EXPECT_EQ(data.primaryModel, std::nullopt);
    // 1000 + 2000 from the two gemini messages. The user message's 999 is left out, or this would
    // be 3999, and the 2000 sent after midnight stay with yesterday's start.
    EXPECT_EQ(data.last7Tokens.input, 3000);
    EXPECT_EQ(data.last30Tokens.input, 3000);
    EXPECT_EQ(data.last30Tokens.total, 3300);
    // 3000 input at 1.25 and 300 output at 10 per million.
    EXPECT_NEAR(data.last7Cost, 0.00675, 1e-12);
}

TEST_F(GeminiSessionParserTest, ASessionOfYesterdayInThisMonthCountsForTheMonthNotToday)
{
    const base::Instant now = *base::Instant::fromIso8601(u"2027-02-02T00:30:00Z");
    QByteArray bytes(kAcrossMidnight);
    // Moves the session on by one day. The first replacement shifts the start and the messages
    // before midnight to February 1; the second must name 00:10 as well, or it would also catch
    // the times just shifted and move the whole session to February 2.
    bytes.replace("2027-01-31T", "2027-02-01T").replace("2027-02-01T00:10", "2027-02-02T00:10");
    writeSession(QStringLiteral("p1"), QStringLiteral("session-a.json"), bytes, now);
    const GeminiSessionData data = parser.scan(now);
    EXPECT_EQ(data.todayTokens.input, 0);
    EXPECT_EQ(data.todaySessions, 0);
    EXPECT_EQ(data.monthTokens.input, 3000);
    EXPECT_EQ(data.monthSessions, 1);
    // Counts gemini messages, not sessions or tokens: this one session gives 2.
    EXPECT_EQ(data.modelBreakdown, (QMap<QString, qint64>{{QStringLiteral("gemini-2.5-pro"), 2}}));
    EXPECT_EQ(data.primaryModel, QStringLiteral("gemini-2.5-pro"));
}

// Each of the three messages lacks something else. The first names no model, so its tokens go to
// the unattributed row. The second has a model but no tokens, so it adds to the message count
// alone. The third spells its type with a capital G, so neither its 50 input tokens nor its
// message is counted.
TEST_F(GeminiSessionParserTest, OddMessagesAddWhatTheyHave)
{
    writeSession(QStringLiteral("p2"), QStringLiteral("session-b.json"), kAtMidnight);
    const GeminiSessionData data = scan();
    EXPECT_EQ(data.todaySessions, 1);
    EXPECT_EQ(data.monthSessions, 1);
    ASSERT_TRUE(data.todayByModel.contains(QString(GeminiSessionData::kUnattributed)));
    const GeminiTokenUsage unattributed =
        data.todayByModel.value(QString(GeminiSessionData::kUnattributed));
    EXPECT_EQ(unattributed.input, 10);
    EXPECT_EQ(unattributed.output, 5);
    EXPECT_EQ(unattributed.cached, 0);   // a text is no count
    EXPECT_EQ(unattributed.thoughts, 0); // nor a fraction
    EXPECT_FALSE(data.todayByModel.contains(QStringLiteral("gemini-3-flash")));
    EXPECT_EQ(data.modelBreakdown, (QMap<QString, qint64>{{QStringLiteral("gemini-3-flash"), 1}}));
    // The default row: 10 input at 0.3, 5 output at 2.5 per million.
    EXPECT_NEAR(data.todayCost, 0.0000155, 1e-15);
}

TEST_F(GeminiSessionParserTest, OnlySessionFilesAreRead)
{
    // Each of these four files falls out on one point: an upper-case extension, a name without the
    // session prefix, no startTime, and a startTime that is no date.
    writeSession(QStringLiteral("p"), QStringLiteral("session-x.JSON"), kAtMidnight);
    writeSession(QStringLiteral("p"), QStringLiteral("other.json"), kAtMidnight);
    writeSession(QStringLiteral("p"), QStringLiteral("session-y.json"),
                 R"({"messages":[{"type":"gemini","tokens":{"input":5}}]})");
    // The message carries a valid time of today, but it does not stand in for the session's start:
    // without a readable start the session belongs to no day.
    writeSession(QStringLiteral("p"), QStringLiteral("session-z.json"),
                 R"({"startTime":"yesterday","messages":[{"type":"gemini",)"
                 R"("timestamp":"2027-02-01T00:10:00Z","tokens":{"input":5}}]})");
    // A project folder without a chats folder inside is passed over.
    QDir().mkpath(root.filePath(QStringLiteral("tmp/nochats")));
    EXPECT_EQ(scan(), GeminiSessionData{});
}

TEST_F(GeminiSessionParserTest, FilesUnchangedSinceBeforeTheWindowsAreNotRead)
{
    // By its contents this session began today and would count as 1, so the 0 below shows that the
    // modification time alone kept the file out. At this scan the last 30 days reach back to
    // January 3, after the file was last touched.
    writeSession(QStringLiteral("p"), QStringLiteral("session-old.json"), kAtMidnight,
                 *base::Instant::fromIso8601(u"2026-12-31T23:59:59Z"));
    EXPECT_EQ(scan().todaySessions, 0);
}

TEST_F(GeminiSessionParserTest, CutFileKeepsItsLastGoodSums)
{
    const QString path =
        writeSession(QStringLiteral("p"), QStringLiteral("session-a.json"), kAcrossMidnight);
    // This scan has to succeed first: its sums are what the parser falls back on once the file is
    // cut.
    const GeminiSessionData good = scan();
    // The first 200 bytes stop in the middle of the JSON. The later modification time makes the
    // parser try the file again; with the old size and time it would not look, and no problem
    // would be listed.
    writeSession(QStringLiteral("p"), QStringLiteral("session-a.json"),
                 QByteArray(kAcrossMidnight).left(200), kParserNow + 1);
    EXPECT_EQ(scan(), good);
    ASSERT_EQ(parser.problems().size(), 1);
    EXPECT_EQ(parser.problems().front(),
              QStringLiteral("The Gemini session file session-a.json could not be read; its last "
                             "readable contents are used."));
    // The remembered sums last only as long as the file does. Once it is gone, its session must no
    // longer count.
    QFile::remove(path);
    EXPECT_EQ(scan(), GeminiSessionData{});
}

TEST_F(GeminiSessionParserTest, AnUnreadableFileWritesNothingAboveDebugLevel)
{
    writeSession(QStringLiteral("p"), QStringLiteral("session-cut.json"),
                 QByteArray(kAcrossMidnight).left(200));
    // Begun after the file is written, so that it holds the scan's messages only. The failure is
    // told through problems(); the loop below accepts debug messages and also passes when nothing
    // was logged.
    const platform::LogCapture log(nullptr);
    scan();
    EXPECT_EQ(parser.problems().size(), 1);
    for (const platform::LogCapture::Entry& entry : log.entries()) {
        EXPECT_EQ(entry.type, QtDebugMsg) << entry.message.toStdString();
    }
}

TEST_F(GeminiSessionParserTest, UnchangedFileIsNotReadAgain)
{
    writeSession(QStringLiteral("p"), QStringLiteral("session-a.json"), kAcrossMidnight);
    const GeminiSessionData first = scan();
    // Same size and time, other contents: the remembered sums stand.
    QByteArray changed(kAcrossMidnight);
    // The replacement has as many characters as the original, which keeps the file size equal. A
    // value with another number of digits would change the stamp and defeat the check.
    changed.replace("\"input\":2000", "\"input\":3000");
    writeSession(QStringLiteral("p"), QStringLiteral("session-a.json"), changed);
    EXPECT_EQ(scan(), first);
    writeSession(QStringLiteral("p"), QStringLiteral("session-a.json"), changed, kParserNow + 1);
    // One second later the stamp differs, so the file is read again: 1000 + 3000.
    EXPECT_EQ(scan().last7Tokens.input, 4000);
}

// Two counts of 9e18 add up to 1.8e19, beyond the 9.22e18 a qint64 can hold, so the sum stops at
// the maximum instead of overflowing. Negative counts, whether written as -50 or as -9e18, add
// nothing.
TEST_F(GeminiSessionParserTest, AbsurdCountsHoldAtTheEdges)
{
    writeSession(QStringLiteral("p"), QStringLiteral("session-big.json"),
                 R"({"startTime":"2027-02-01T00:05:00Z","messages":[)"
                 R"({"type":"gemini","tokens":{"input":9000000000000000000,"output":-50}},)"
                 R"({"type":"gemini","tokens":{"input":9000000000000000000,"cached":-9e18}}]})");
    const GeminiSessionData data = scan();
    EXPECT_EQ(data.todayTokens.input, std::numeric_limits<qint64>::max());
    EXPECT_EQ(data.todayTokens.output, 0);
    EXPECT_EQ(data.todayTokens.cached, 0);
    EXPECT_TRUE(std::isfinite(data.todayCost));
}

struct WindowEdgeCase {
    const char* name;
    const char* at; // the session's start, UTC; its one message is sent today
    bool inLast7;
    bool inLast30;
    bool inMonth;
};

// Today is Saturday 2027-02-20: the last 7 days start on the 14th, the last 30 on January 22.
const WindowEdgeCase kWindowEdgeCases[] = {
    {"SixDaysBackAtItsFirstSecond", "2027-02-14T00:00:00Z", true, true, true},
    {"SevenDaysBackAtItsLastSecond", "2027-02-13T23:59:59Z", false, true, true},
    {"EightDaysBack", "2027-02-12T12:00:00Z", false, true, true},
    {"TheMonthsFirstSecond", "2027-02-01T00:00:00Z", false, true, true},
    {"TheLastSecondOfTheMonthBefore", "2027-01-31T23:59:59Z", false, true, false},
    {"TwentyNineDaysBackAtItsFirstSecond", "2027-01-22T00:00:00Z", false, true, false},
    {"ThirtyDaysBackAtItsLastSecond", "2027-01-21T23:59:59Z", false, false, false},
    {"ThirtyOneDaysBack", "2027-01-20T12:00:00Z", false, false, false},
};

// Gives each table row its own temporary folder and parser; the test fetches the row with
// GetParam.
class GeminiWindowEdgeTest : public GeminiSessionParserTest,
                             public ::quillmere::testing::TableRow<WindowEdgeCase> {};

TABLE_TEST_P(GeminiWindowEdgeTest, CountsASessionInTheWindowsHoldingItsStart)
{
    const WindowEdgeCase& c = GetParam();
    const base::Instant now = *base::Instant::fromIso8601(u"2027-02-20T12:00:00Z");
    const QString at = QString::fromUtf8(c.at);
    writeSession(QStringLiteral("p"), QStringLiteral("session-edge.json"),
                 QStringLiteral(R"({"startTime":"%1","messages":[{"type":"gemini",)"
                                R"("model":"gemini-2.5-pro","timestamp":"2027-02-20T11:00:00Z",)"
                                R"("tokens":{"input":1000,"total":1000}}]})")
                     .arg(at)
                     .toUtf8(),
                 now);
    const GeminiSessionData data = parser.scan(now);
    // Zero for every row, although the message itself was sent today at 11:00: each start in the
    // table lies on an earlier day.
    EXPECT_EQ(data.todayTokens.input, 0);
    EXPECT_EQ(data.last7Tokens.input, c.inLast7 ? 1000 : 0);
    EXPECT_EQ(data.last30Tokens.input, c.inLast30 ? 1000 : 0);
    // The month is a window of its own, neither inside nor around the 30 days by rule: a start on
    // January 31 is within the 30 days but outside the month.
    EXPECT_EQ(data.monthTokens.input, c.inMonth ? 1000 : 0);
    EXPECT_EQ(data.monthSessions, c.inMonth ? 1 : 0);
    // 1000 input tokens at 1.25 per million.
    EXPECT_NEAR(data.last7Cost, c.inLast7 ? 0.00125 : 0.0, 1e-12);
}

// The row's name becomes part of the test's name, so names must be unique within a table and made
// of letters, digits or underscores.
INSTANTIATE_TABLE(Cases, GeminiWindowEdgeTest, kWindowEdgeCases,
                  [](const auto& testCase) { return std::string(testCase.param.name); });

struct FutureCase {
    const char* name;
    const char* timestamp;
    // The input expected in today, the month and the last 30 days alike: the message's 7 tokens,
    // or 0 when the session is left out.
    qint64 todayInput;
};

// Tomorrow still counts (a clock or zone a little off); later days belong to no window.
const FutureCase kFutureCases[] = {
    {"Tomorrow", "2027-02-02T12:00:00Z", 7},
    {"TheDayAfterTomorrow", "2027-02-03T00:00:00Z", 0},
    {"FarAhead", "2999-01-01T00:00:00Z", 0},
};

class GeminiFutureTest : public GeminiSessionParserTest,
                         public ::quillmere::testing::TableRow<FutureCase> {};

TABLE_TEST_P(GeminiFutureTest, LaterThanTomorrowCountsNowhere)
{
    const FutureCase& c = GetParam();
    // The same time serves as the session's start and as its message's time, so nothing in the
    // file points to an earlier day.
    writeSession(QStringLiteral("p"), QStringLiteral("session-f.json"),
                 QByteArray(R"({"startTime":")") + c.timestamp +
                     R"(","messages":[{"type":"gemini","model":"gemini-2.5-pro","timestamp":")" +
                     c.timestamp + R"(","tokens":{"input":7}}]})");
    const GeminiSessionData data = scan();
    // With the scan on February 1, noon on February 2 is tomorrow and its 7 tokens are put under
    // today. Midnight of February 3 is the first instant that counts nowhere.
    EXPECT_EQ(data.todayTokens.input, c.todayInput);
    EXPECT_EQ(data.monthTokens.input, c.todayInput);
    EXPECT_EQ(data.last30Tokens.input, c.todayInput);
    EXPECT_EQ(data.todaySessions, c.todayInput > 0 ? 1 : 0);
    EXPECT_EQ(data.modelBreakdown.isEmpty(), c.todayInput == 0);
}

INSTANTIATE_TABLE(Cases, GeminiFutureTest, kFutureCases,
                  [](const auto& testCase) { return std::string(testCase.param.name); });

TEST_F(GeminiSessionParserTest, AFileOverTheCapIsNotRead)
{
    // A valid session of today to begin with, so that its size is the only reason left for not
    // reading it.
    const QString path =
        writeSession(QStringLiteral("p"), QStringLiteral("session-huge.json"), kAtMidnight);
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::ReadWrite));
    ASSERT_TRUE(file.resize(GeminiSessionParser::kMaxSessionFileBytes + 1)); // sparse
    // Resizing moves the modification time, so it is set back to the scan's instant; otherwise the
    // file might be passed over for its age before its size matters. QFile sets times only on an
    // open file, hence the order before close().
    ASSERT_TRUE(file.setFileTime(kParserNow.toDateTime(), QFileDevice::FileModificationTime));
    file.close();
    EXPECT_EQ(scan(), GeminiSessionData{});
    ASSERT_EQ(parser.problems().size(), 2);
    EXPECT_EQ(parser.problems().front(),
              QStringLiteral("The Gemini session file session-huge.json is larger than 128 MB and "
                             "is not read."));
}

TEST_F(GeminiSessionParserTest, AFailedFileStaysSkippedUntilItsStampChanges)
{
    const QByteArray good(kAtMidnight);
    // As many spaces as the good file has bytes: no JSON, yet a later rewrite can match the size
    // exactly.
    const QString path = writeSession(QStringLiteral("p"), QStringLiteral("session-a.json"),
                                      QByteArray(good.size(), ' '));
    EXPECT_EQ(scan().todaySessions, 0);
    // Whole now, but of the same size, time and inode: not read again.
    writeSession(QStringLiteral("p"), QStringLiteral("session-a.json"), good);
    EXPECT_EQ(scan().todaySessions, 0);
    // The problem stays listed while the file is skipped. It goes away only when a changed stamp
    // leads to a successful read, as below.
    EXPECT_EQ(parser.problems().size(), 1);
    writeSession(QStringLiteral("p"), QStringLiteral("session-a.json"), good, kParserNow + 1);
    EXPECT_EQ(scan().todaySessions, 1);
    EXPECT_TRUE(parser.problems().isEmpty());
}

TEST_F(GeminiSessionParserTest, ParseFileRefusesWhatIsNoSession)
{
    EXPECT_EQ(GeminiSessionParser::parseFile("[]"), std::nullopt);
    EXPECT_EQ(GeminiSessionParser::parseFile("{\"startTime\":1}"), std::nullopt);
    EXPECT_EQ(GeminiSessionParser::parseFile("<html>"), std::nullopt);
    // Both keys are there but neither value is usable. That is accepted as a session without a
    // start and without usage, where the inputs above give no result at all.
    const auto empty = GeminiSessionParser::parseFile(R"({"startTime":"x","messages":7})");
    ASSERT_TRUE(empty.has_value());
    EXPECT_EQ(empty->startTime, std::nullopt);
    EXPECT_TRUE(empty->usageByModel.isEmpty());
}

TEST(GeminiSessionDataTest, RoundTripsAndReadsOlderCaches)
{
    GeminiSessionData data;
    data.todayTokens.input = 5;
    data.todayCost = 0.25;
    data.monthByModel.insert(QStringLiteral("gemini-2.5-pro"), data.todayTokens);
    data.modelBreakdown.insert(QStringLiteral("gemini-2.5-pro"), 3);
    data.primaryModel = QStringLiteral("gemini-2.5-pro");
    data.monthSessions = 2;
    QJsonObject json = *data.toJson();
    EXPECT_EQ(GeminiSessionData::fromJson(json), data);
    // These keys may be missing from a cache. They then read as empty, even though the month's
    // model row was set above and is lost with its key.
    for (const char* key : {"last7Tokens", "last7Cost", "last30Tokens", "last30Cost",
                            "todayByModel", "monthByModel", "last7ByModel", "last30ByModel"}) {
        json.remove(QLatin1StringView(key));
    }
    const std::optional<GeminiSessionData> older = GeminiSessionData::fromJson(json);
    ASSERT_TRUE(older.has_value());
    EXPECT_TRUE(older->monthByModel.isEmpty());
    // A session count is required, in contrast: without it the whole cache is refused rather than
    // read as zero sessions.
    json.remove(QStringLiteral("monthSessions"));
    EXPECT_EQ(GeminiSessionData::fromJson(json), std::nullopt);
}

TEST(GeminiSessionDataTest, HidingEveryModelLeavesOnlySessionCounts)
{
    GeminiSessionData data;
    GeminiTokenUsage usage;
    // A million input tokens at 1.25 per million make the cost of 1.25 set below. The two must
    // agree, or repricing with nothing hidden would not give the same data back.
    usage.input = 1'000'000;
    data.todayByModel.insert(QStringLiteral("gemini-2.5-pro"), usage);
    data.todayTokens = usage;
    data.todayCost = 1.25;
    data.modelBreakdown.insert(QStringLiteral("gemini-2.5-pro"), 4);
    data.primaryModel = QStringLiteral("gemini-2.5-pro");
    data.todaySessions = 3;
    const GeminiSessionData hidden = data.repriced({QStringLiteral("gemini-2.5-pro")});
    EXPECT_EQ(hidden.todayTokens, GeminiTokenUsage{});
    EXPECT_EQ(hidden.todayCost, 0.0);
    EXPECT_TRUE(hidden.modelBreakdown.isEmpty());
    EXPECT_EQ(hidden.primaryModel, std::nullopt);
    // Session counts are not kept by model, so hiding a model cannot take its share out of them.
    EXPECT_EQ(hidden.todaySessions, 3);
    EXPECT_EQ(data.repriced({}), data);
}

} // namespace
} // namespace quillmere::providers::gemini
