/*
 * Writes small JSONL transcripts into a temporary folder, parses them with TranscriptReader and
 * checks usage per day, session data and the number of lines read. A result keeps usage in two
 * places, days for lines without a message id and replies for lines with one, and the fixture's
 * counted() merges them into one map. Rereads are tested by turning a result into a CachedFile,
 * changing the file or the entry, and passing both back to the reader. The fixture gives every
 * file the same modification date, which is also the day of lines without a usable timestamp. The
 * last suite checks how a path names its session.
 */
#include "providers/claude/TranscriptReader.h"

#include "providers/claude/ClaudePricing.h"
#include "support/TableTest.h"
#include "support/TestPaths.h"

#include <QFile>
#include <QTemporaryDir>
#include <QTimeZone>

#include <gtest/gtest.h>

#include <limits>
#include <utility>
#include <vector>

namespace quillmere::providers::claude {
namespace {

// Noon on March 10, while assistant() dates its lines March 9 by default, so usage that wrongly
// falls back to the modification date shows up on another day.
const base::Instant kModDate = *base::Instant::fromIso8601(u"2026-03-10T12:00:00Z");
// Days are keyed by the instant at which they begin, here midnight UTC to match the fixture's
// calendar.
const base::Instant kMarch9 = *base::Instant::fromIso8601(u"2026-03-09T00:00:00Z");
const base::Instant kMarch10 = *base::Instant::fromIso8601(u"2026-03-10T00:00:00Z");

// Builds one line without its line feed, so the caller decides whether the line is complete. The
// strings go into the JSON unescaped, which lets a caller pass an id that holds a JSON escape. A
// null request leaves requestId out altogether.
QByteArray assistant(const char* id, const char* request, int output,
                     const char* time = "2026-03-09T10:00:00.000Z",
                     const char* model = "claude-sonnet-4-5")
{
    QByteArray line = R"({"type":"assistant","timestamp":")" + QByteArray(time) +
                      R"(","message":{"id":")" + id + R"(","model":")" + model +
                      R"(","usage":{"input_tokens":10,"output_tokens":)" +
                      QByteArray::number(output) + "}}";
    if (request) {
        // The braces written above have closed usage and message, so requestId lands at the top
        // level of the line.
        line += R"(,"requestId":")" + QByteArray(request) + '"';
    }
    return line + "}";
}

class TranscriptReaderTest : public ::testing::Test {
protected:
    // Appends, so a second call with the same name extends the file as a growing transcript would.
    // The QFile is closed on return, which puts the bytes on disk before a read.
    QString write(const QByteArray& contents, const QString& name = QStringLiteral("s.jsonl"))
    {
        const QString path = m_dir.filePath(name);
        QFile file(path);
        EXPECT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Append));
        file.write(contents);
        return path;
    }
    static TranscriptFile fileAt(const QString& path)
    {
        // A path that cannot be described still gives a TranscriptFile with the path alone, so a
        // test can hand the reader a missing file.
        TranscriptFile file =
            TranscriptFiles::describe(path).value_or(TranscriptFile{path, {}, {}});
        // The real modification time would be that of the test run, and day checks would depend on
        // it.
        file.modDate = kModDate;
        return file;
    }
    FileParseResult read(const QString& path, const CachedFile* cached = nullptr)
    {
        return m_reader.parseFileIfChanged(fileAt(path), cached, m_calendar);
    }
    static CachedFile cache(const FileParseResult& result, const QString& path)
    {
        // The entry takes over the result it is given, so a copy is moved in and the caller's
        // result stays intact.
        FileParseResult copy = result;
        return CachedFile::of(kModDate, fileAt(path).identity, std::move(copy));
    }
    // The file's days with its replies counted in, as a parse of the file alone gives them.
    static DayUsageMap counted(const FileParseResult& result)
    {
        DayUsageMap days = result.days;
        for (const CountedReply& reply : result.replies) {
            addUsage(days, reply.day, reply.model, reply.usage);
        }
        return days;
    }
    static qint64 output(const FileParseResult& result, base::Instant day)
    {
        const DayUsageMap days = counted(result);
        const auto found = days.find(day);
        // A day without an entry reads as 0, so an expected 0 holds for an absent day as well as
        // for one without output tokens.
        return found == days.end() ? 0 : found->second.tokens.outputTokens;
    }

    // GoogleTest builds a new fixture for each test, so what a reader carries over is seen only
    // between reads within one test.
    QTemporaryDir m_dir;
    TranscriptReader m_reader;
    base::Calendar m_calendar{QTimeZone::utc()};
};

TEST_F(TranscriptReaderTest, CountsAStreamedReplyOnceWithItsLastUsage)
{
    // The counts 10, 25 and 40 are running totals of one reply, so the day must hold 40 and not
    // their sum of 75; the input count, repeated on each line, likewise stays 10.
    const QString path = write(assistant("m1", "r1", 10) + '\n' + assistant("m1", "r1", 25) + '\n' +
                               assistant("m1", "r1", 40) + '\n');
    const FileParseResult result = read(path);
    const DayUsageMap days = counted(result);
    const DayUsage& day = days.at(kMarch9);
    EXPECT_EQ(day.tokens.outputTokens, 40);
    EXPECT_EQ(day.tokens.inputTokens, 10);
    EXPECT_EQ(day.modelCounts.value(QStringLiteral("claude-sonnet-4-5")), 1);
    EXPECT_TRUE(result.days.empty()); // every line had a message id
    ASSERT_EQ(result.replies.size(), 1U);
    EXPECT_EQ(result.replies.front().key, CountedReply::keyOf("m1", "r1"));
    EXPECT_EQ(result.replies.front().usage.outputTokens, 40);
}

TEST_F(TranscriptReaderTest, CountsAStreamedReplySplitAcrossTwoReadsOnce)
{
    const QString path = write(assistant("m1", "r1", 10) + '\n' + assistant("m1", "r1", 25) + '\n');
    // The entry holds the reply at 25. The line appended next raises it to 40, which has to
    // replace the 25 and not add to it.
    const CachedFile first = cache(read(path), path);
    write(assistant("m1", "r1", 40) + '\n');
    const qint64 linesBefore = m_reader.linesRead();
    const FileParseResult second = read(path, &first);
    EXPECT_EQ(m_reader.linesRead() - linesBefore, 1); // continued, not read again
    EXPECT_EQ(output(second, kMarch9), 40);
    EXPECT_EQ(counted(second).at(kMarch9).modelCounts.value(QStringLiteral("claude-sonnet-4-5")),
              1);
}

TEST_F(TranscriptReaderTest, ReadsAsAFreshReaderDoesAfterItsStorageWasReleased)
{
    // A long line first grows the read buffer and the decoder's room past a chunk.
    const QByteArray longLine =
        R"({"type":"summary","summary":")" + QByteArray(300000, 'x') + "\"}";
    read(write(longLine + '\n' + assistant("m0", "r0", 5) + '\n', QStringLiteral("a.jsonl")));
    // Taken before the release: were the counter cleared along with the storage, the difference
    // below would fall short of 3.
    const qint64 linesBefore = m_reader.linesRead();
    m_reader.releaseStorage();
    const QString path = write(assistant("m1", "r1", 10) + '\n' + assistant("m1", "r1", 25) + '\n' +
                               assistant("m2", "r2", 7, "2026-03-10T08:00:00.000Z") + '\n');
    const FileParseResult released = read(path);
    // A reader that never held the long line sets the standard for the days and the byte position.
    TranscriptReader fresh;
    const FileParseResult expected = fresh.parseFileIfChanged(fileAt(path), nullptr, m_calendar);
    EXPECT_EQ(m_reader.linesRead() - linesBefore, 3); // the count goes on
    EXPECT_EQ(output(released, kMarch9), 25);
    EXPECT_EQ(output(released, kMarch10), 7);
    EXPECT_EQ(counted(released), counted(expected));
    EXPECT_EQ(released.replies.size(), 2U);
    EXPECT_EQ(released.parsedBytes, expected.parsedBytes);
}

struct StreamCase {
    const char* name;
    QByteArray lines;
    // Output tokens on March 9, with the replies merged in.
    qint64 output;
    // Replies counted on that day over all models; one repeated with a grown usage still counts
    // once.
    qint64 messages;
};

// Lines with equal keys merge and keep the larger count, whichever comes first; others add up, so
// m1 under r1 and r2 gives 10 + 25 = 35. The id m1\nr1 holds a line feed once decoded, so a key
// that merely joined id and request with one would confuse it with m1 and r1. An absent or empty
// id merges with nothing, hence 4 + 4 = 8. Text after the closing brace spoils a line, so m2 adds
// nothing in the malformed case. A count of 12.5 gives 0 tokens but still one message.
const StreamCase kStreamCases[] = {
    {"DifferentRequestsCountInFull",
     assistant("m1", "r1", 10) + '\n' + assistant("m1", "r2", 25) + '\n', 35, 2},
    {"IdAloneAndWithARequestIdCountInFull",
     assistant("m1", nullptr, 10) + '\n' + assistant("m1", "r1", 25) + '\n', 35, 2},
    {"IdHoldingALineFeedIsNotAnIdWithARequestId",
     assistant("m1\\nr1", nullptr, 10) + '\n' + assistant("m1", "r1", 25) + '\n', 35, 2},
    {"SameIdWithoutRequestIdCountsOnce",
     assistant("m1", nullptr, 10) + '\n' + assistant("m1", nullptr, 25) + '\n', 25, 1},
    {"ContentBlocksWithoutRequestIdCountOnce",
     assistant("m1", nullptr, 30) + '\n' + assistant("m1", nullptr, 30) + '\n' +
         assistant("m1", nullptr, 30) + '\n',
     30, 1},
    {"LateReplayInTheSameFileCountsOnce",
     assistant("m1", "r1", 10) + '\n' + assistant("m2", "r2", 5) + '\n' +
         assistant("m1", "r1", 10) + '\n',
     15, 2},
    {"SmallerLaterCopyKeepsTheLargerUsage",
     assistant("m1", "r1", 40) + '\n' + assistant("m1", "r1", 10) + '\n', 40, 1},
    {"LinesWithoutMessageIdEachCount",
     R"({"type":"assistant","timestamp":"2026-03-09T10:00:00Z","message":{"model":"m","usage":{"output_tokens":4}}})"
     "\n"
     R"({"type":"assistant","timestamp":"2026-03-09T10:00:00Z","message":{"id":"","model":"m","usage":{"output_tokens":4}}})"
     "\n",
     8, 2},
    {"LineWithoutUsageLeavesTheRunOpen",
     assistant("m1", "r1", 10) + "\n" +
         R"({"type":"assistant","timestamp":"2026-03-09T10:00:00Z","message":{"id":"m1"},"requestId":"r1"})" +
         "\n" + assistant("m1", "r1", 25) + '\n',
     25, 1},
    {"MalformedAndTruncatedLinesAreSkipped",
     "not json\n[1,2]\n" + assistant("m1", "r1", 10) +
         "\n{\"type\":\"assistant\",\"message\":{\"usage\":{\"output_tokens\":5\n" +
         assistant("m2", "r2", 7) + " trailing\n",
     10, 1},
    {"FractionalCounterCountsAsZero",
     R"({"type":"assistant","timestamp":"2026-03-09T10:00:00Z","message":{"model":"m","usage":{"output_tokens":12.5}}})"
     "\n",
     0, 1},
    {"LastLineWithoutNewlineWaits", assistant("m1", "r1", 10) + '\n' + assistant("m2", "r2", 5), 10,
     1},
};

class TranscriptReaderStreamTest : public TranscriptReaderTest,
                                   public ::quillmere::testing::TableRow<StreamCase> {};

TABLE_TEST_P(TranscriptReaderStreamTest, CountsEveryReplyOnce)
{
    const FileParseResult result = read(write(GetParam().lines));
    EXPECT_EQ(output(result, kMarch9), GetParam().output);
    qint64 messages = 0;
    const DayUsageMap days = counted(result);
    // Summed over models because the rows use different model names. The day itself must exist,
    // even in the row that expects 0 tokens.
    for (const qint64 count : days.at(kMarch9).modelCounts) {
        messages += count;
    }
    EXPECT_EQ(messages, GetParam().messages);
}

INSTANTIATE_TABLE(Cases, TranscriptReaderStreamTest, kStreamCases,
                  [](const auto& testCase) { return std::string(testCase.param.name); });

TEST_F(TranscriptReaderTest, CountsAReplyOnTheDayOfItsFirstLineWithItsLastUsage)
{
    // The lines are two seconds apart across midnight UTC: the first fixes the day and the last
    // the amount, so March 9 gets all 30.
    const QString path = write(assistant("m1", "r1", 10, "2026-03-09T23:59:59Z") + '\n' +
                               assistant("m1", "r1", 30, "2026-03-10T00:00:01Z") + '\n');
    const FileParseResult result = read(path);
    EXPECT_EQ(output(result, kMarch9), 30);
    EXPECT_EQ(output(result, kMarch10), 0);
    EXPECT_EQ(counted(result).at(kMarch9).modelCounts.value(QStringLiteral("claude-sonnet-4-5")),
              1);
}

// Lines without a message id, so each counts on its own.
QByteArray unkeyed(const QByteArray& timestamp, const QByteArray& usage,
                   const QByteArray& text = "ok")
{
    // Timestamp and usage are pasted in as raw JSON, so a text timestamp brings its own quotes and
    // a bare number is read as milliseconds. Unlike the lines of assistant(), the result ends with
    // a line feed, so rows join with + alone.
    QByteArray line = R"({"type":"assistant",)";
    // An empty timestamp leaves the key out instead of writing an empty value.
    if (!timestamp.isEmpty()) {
        line += R"("timestamp":)" + timestamp + ',';
    }
    return line + R"("message":{"model":"m","content":[{"type":"text","text":")" + text +
           R"("}],"usage":)" + usage + "}}\n";
}

// These instants must stand above kBadInputCases: its rows copy them at start-up, and such
// variables in one source file are set up from top to bottom.
const base::Instant kMarch8 = *base::Instant::fromIso8601(u"2026-03-08T00:00:00Z");
const base::Instant kDec31Year9999 = *base::Instant::fromIso8601(u"9999-12-31T00:00:00Z");

struct BadInputCase {
    const char* name;
    QByteArray lines;
    // Only the listed days are checked, so a row names a day with 0 where it matters that nothing
    // landed there.
    std::vector<std::pair<base::Instant, qint64>> outputByDay;
    qint64 inputTokens; // over all days
};

// The number 1e3 gives 1000 and 2.0 gives 2, while "7", true, null and [4] give 0. Two counts of
// 9000000000000000000 would pass the 64-bit limit of about 9.22e18, so the sum stops at that
// limit. The value 1773057600000000 is noon on March 9 in microseconds; read as milliseconds it
// lies far beyond the year 9999, so that line goes to the modification day and its neighbours keep
// theirs. The last millisecond accepted is 253402300799999; one more falls back too.
const BadInputCase kBadInputCases[] = {
    {"NegativeCountsReadAsZero",
     unkeyed(R"("2026-03-09T10:00:00Z")", R"({"input_tokens":-1000,"output_tokens":-5})") +
         unkeyed(R"("2026-03-09T10:00:00Z")", R"({"input_tokens":7,"output_tokens":-5.0})"),
     {{kMarch9, 0}},
     7},
    {"CountsOtherThanIntegersReadAsTheirWholeNumberOrZero",
     unkeyed(R"("2026-03-09T10:00:00Z")", R"({"input_tokens":"7","output_tokens":1e3})") +
         unkeyed(R"("2026-03-09T10:00:00Z")", R"({"input_tokens":2.0,"output_tokens":true})") +
         unkeyed(R"("2026-03-09T10:00:00Z")", R"({"input_tokens":null,"output_tokens":[4]})"),
     {{kMarch9, 1000}},
     2},
    {"HugeCountsSaturate",
     unkeyed(R"("2026-03-09T10:00:00Z")", R"({"output_tokens":9000000000000000000})") +
         unkeyed(R"("2026-03-09T10:00:00Z")", R"({"output_tokens":9000000000000000000})"),
     {{kMarch9, std::numeric_limits<qint64>::max()}},
     0},
    {"MicrosecondTimestampOnTheFirstLineAffectsItAlone",
     unkeyed("1773057600000000", R"({"output_tokens":1})") +
         unkeyed(R"("2026-03-09T10:00:00Z")", R"({"output_tokens":2})"),
     {{kMarch9, 2}, {kMarch10, 1}},
     0},
    {"MicrosecondTimestampMidFileAffectsItAlone",
     unkeyed(R"("2026-03-09T10:00:00Z")", R"({"output_tokens":2})") +
         unkeyed("1773057600000000", R"({"output_tokens":1})") +
         unkeyed(R"("2026-03-08T10:00:00Z")", R"({"output_tokens":4})"),
     {{kMarch8, 4}, {kMarch9, 2}, {kMarch10, 1}},
     0},
    {"LastMillisecondOfYear9999Counts",
     unkeyed("253402300799999", R"({"output_tokens":3})"),
     {{kDec31Year9999, 3}, {kMarch10, 0}},
     0},
    {"Year10000CountsOnTheModificationDay",
     unkeyed("253402300800000", R"({"output_tokens":3})") +
         unkeyed(R"("2026-03-09T10:00:00Z")", R"({"output_tokens":2})"),
     {{kMarch9, 2}, {kMarch10, 3}},
     0},
    {"InvalidUtf8InTheTextKeepsTheUsage",
     unkeyed(R"("2026-03-09T10:00:00Z")", R"({"input_tokens":5,"output_tokens":6})",
             "caf\xC3 au lait \xFF"),
     {{kMarch9, 6}},
     5},
};

class TranscriptReaderBadInputTest : public TranscriptReaderTest,
                                     public ::quillmere::testing::TableRow<BadInputCase> {};

TABLE_TEST_P(TranscriptReaderBadInputTest, CountsWhatTheLinesHold)
{
    const FileParseResult result = read(write(GetParam().lines));
    for (const auto& [day, expected] : GetParam().outputByDay) {
        EXPECT_EQ(output(result, day), expected)
            << base::Calendar(QTimeZone::utc()).dayKey(day).toStdString();
    }
    qint64 input = 0;
    // Added over all days, so input tokens that landed on a day the row does not list still show.
    for (const auto& [day, usage] : counted(result)) {
        input += usage.tokens.inputTokens;
    }
    EXPECT_EQ(input, GetParam().inputTokens);
}

INSTANTIATE_TABLE(Cases, TranscriptReaderBadInputTest, kBadInputCases,
                  [](const auto& testCase) { return std::string(testCase.param.name); });

TEST_F(TranscriptReaderTest, InvalidUtf8IsReplacedInThePromptText)
{
    // The byte \xFF cannot occur in UTF-8. It becomes one U+FFFD, and the words around it survive.
    const FileParseResult result = read(write(
        "{\"type\":\"user\",\"timestamp\":\"2026-03-09T09:00:00Z\",\"message\":{\"content\":\"Fix "
        "\xFF login\"}}\n"));
    EXPECT_EQ(result.sessionMeta.firstPrompt, QString::fromUtf16(u"Fix \uFFFD login"));
}

struct RewriteCase {
    const char* name;
    // True when another file takes over the path, false when the same file is overwritten from its
    // first byte.
    bool newInode;
    QByteArray secondContents; // the whole file after the change
    // Lines read by the second parse alone. An append and a same-length rewrite both give 1, so it
    // takes output to tell them apart.
    qint64 linesReadAgain;
    qint64 output;
};

// First contents: one reply of 10 output tokens, 98 bytes.
const RewriteCase kRewriteCases[] = {
    {"AppendedIsContinued", false,
     assistant("m1", "r1", 10) + '\n' + assistant("m2", "r2", 20) + '\n', 1, 30},
    {"SameLengthRewriteIsReadAgain", false, assistant("m3", "r3", 77) + '\n', 1, 77},
    {"LongerRewriteInPlaceIsReadAgain", false,
     assistant("m6", "r6", 60) + '\n' + assistant("m7", "r7", 70) + '\n', 2, 130},
    {"ReplacedByALongerFileIsReadAgain", true,
     assistant("m4", "r4", 40) + '\n' + assistant("m5", "r5", 50) + '\n', 2, 90},
};

// AppendedIsContinued begins with the very bytes of the first contents, so only m2 is read and 10
// + 20 = 30. The same-length row swaps characters one for one, so the size cannot reveal the
// change, and the old 10 must vanish: 77, not 87. In the two longer rewrites the first line's
// bytes differ, so both lines are read anew.
class TranscriptReaderRewriteTest : public TranscriptReaderTest,
                                    public ::quillmere::testing::TableRow<RewriteCase> {};

TABLE_TEST_P(TranscriptReaderRewriteTest, ContinuesOnlyAnAppend)
{
    const QString path = write(assistant("m1", "r1", 10) + '\n');
    const CachedFile first = cache(read(path), path);
    if (GetParam().newInode) {
        // Written while the old file still exists, so the two cannot share an inode; after a
        // removal the file system might hand the same number out again.
        const QString other = write(GetParam().secondContents, QStringLiteral("other.jsonl"));
        // QFile::rename refuses to replace an existing file, so the path has to be free first.
        ASSERT_TRUE(QFile::remove(path));
        ASSERT_TRUE(QFile::rename(other, path));
    } else {
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::ReadWrite)); // in place: the inode stays
        // Opening with ReadWrite does not truncate, so old bytes past the new contents would
        // remain; the rows that come here are at least as long as the first contents.
        file.write(GetParam().secondContents);
    }
    const qint64 linesBefore = m_reader.linesRead();
    const FileParseResult second = read(path, &first);
    EXPECT_EQ(m_reader.linesRead() - linesBefore, GetParam().linesReadAgain);
    EXPECT_EQ(output(second, kMarch9), GetParam().output);
}

INSTANTIATE_TABLE(Cases, TranscriptReaderRewriteTest, kRewriteCases,
                  [](const auto& testCase) { return std::string(testCase.param.name); });

// An entry read back from a cache written before entries kept their digest cannot tell an
// append from a rewrite: its file is read again from the start once, and kept with a digest.
TEST_F(TranscriptReaderTest, AnEntryWithoutADigestIsReadAgainFromTheStart)
{
    const QString path = write(assistant("m1", "r1", 10) + '\n');
    CachedFile first = cache(read(path), path);
    // A normal parse leaves a digest other than 0, which lets 0 mean that there is none.
    ASSERT_NE(first.parsedDigest, 0U);
    first.parsedDigest = 0;
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::Append));
    file.write(assistant("m2", "r2", 20) + '\n');
    // The file object is still in scope during the read below, so the line has to be flushed here
    // by hand.
    file.close();
    const qint64 linesBefore = m_reader.linesRead();
    const FileParseResult second = read(path, &first);
    // The old line is read again as well, and the total must still be 10 + 20, with the cached 10
    // not added on top.
    EXPECT_EQ(m_reader.linesRead() - linesBefore, 2);
    EXPECT_FALSE(second.continued);
    EXPECT_EQ(output(second, kMarch9), 30);
    EXPECT_NE(second.parsedDigest, 0U);
}

TEST_F(TranscriptReaderTest, ReplyWithoutModelIsUnattributedAndPricedAtTheFallbackRow)
{
    const QString path = write(
        R"({"type":"assistant","timestamp":"2026-03-09T10:00:00Z","message":{"model":"","usage":{"input_tokens":1000000}}})"
        "\n");
    const FileParseResult result = read(path);
    const DayUsageMap days = counted(result);
    const DayUsage& day = days.at(kMarch9);
    // With an empty model no model's count rises, yet the tokens are kept under kUnattributed.
    EXPECT_TRUE(day.modelCounts.isEmpty());
    ASSERT_TRUE(day.tokensByModel.contains(QString(kUnattributed)));
    // One million input tokens cost 2.0 at the fallback row. The file holds no prompt, and the
    // cost sits in the group keyed by the null string.
    EXPECT_DOUBLE_EQ(result.origins.groups.value(QString()).cost.at(kMarch9), 2.0);
}

// Lines naming more models in turns than the reader keeps at hand, some again soon, some after
// others pushed them out: each reply counts under its own model.
TEST_F(TranscriptReaderTest, CountsEachReplyUnderItsModelWhenManyModelsTakeTurns)
{
    const char* const models[] = {"claude-sonnet-4-5", "claude-opus-4-5", "claude-haiku-4-5",
                                  "claude-opus-4-1",   "claude-sonnet-4", "claude-3-5-haiku"};
    // Indices into models. Runs such as 1, 2, 1, 2 come back soon, while 0 returns only after all
    // the others have been seen.
    const int turns[] = {0, 1, 2, 1, 2, 3, 4, 5, 4, 3, 0, 1, 5, 2};
    const int replies[] = {2, 3, 3, 2, 2, 2}; // of each model in `turns`
    QByteArray lines;
    int next = 0;
    for (const int model : turns) {
        // A new id for each turn keeps replies of one model from merging. The amount 10 * model +
        // 1 differs per model, so a reply booked under the wrong name changes the sums: model 2
        // must reach 3 * 21 = 63.
        const QByteArray id = "m" + QByteArray::number(next++);
        lines += assistant(id.constData(), nullptr, 10 * model + 1, "2026-03-09T10:00:00.000Z",
                           models[model]) +
                 "\n";
    }
    const DayUsageMap days = counted(read(write(lines)));
    const DayUsage& day = days.at(kMarch9);
    ASSERT_EQ(day.modelCounts.size(), 6);
    for (int model = 0; model < 6; ++model) {
        const QString name = QString::fromLatin1(models[model]);
        EXPECT_EQ(day.modelCounts.value(name), replies[model]) << models[model];
        EXPECT_EQ(day.tokensByModel.value(name).outputTokens, replies[model] * (10 * model + 1))
            << models[model];
    }
}

// A streamed reply seen again after the next prompt: its first reading comes back from the
// prompt it answered, not from the new one, so the day counts it once.
TEST_F(TranscriptReaderTest, RepeatedReplyAfterANewPromptIsTakenBackFromItsOwnGroup)
{
    QFile fixture(quillmere::testing::fixturesDir() +
                  QStringLiteral("/claude/automation-takeback.jsonl"));
    ASSERT_TRUE(fixture.open(QIODevice::ReadOnly));
    // The fixture is copied into the temporary folder, so its file is described and dated as in
    // the other tests.
    const FileParseResult result = read(write(fixture.readAll()));
    const insights::ClaudeAutomation::SessionOrigins& origins = result.origins;
    ASSERT_EQ(origins.groups.size(), 2);
    double total = 0.0;
    for (const insights::ClaudeAutomation::PromptGroup& group : origins.groups) {
        // A group need not have a cost on that day; a missing entry adds nothing.
        const auto day = group.cost.find(kMarch9);
        total += day != group.cost.end() ? day->second : 0.0;
    }
    // Sonnet 4.5: 10 input tokens at $3 and 200 output tokens at $15 per million.
    EXPECT_NEAR(total, 0.00003 + 0.003, 1e-12);
    // The starter's group keeps its March 9 entry, and taking the first reading back leaves
    // exactly 0 there.
    EXPECT_EQ(origins.groups.value(*origins.starter).cost.at(kMarch9), 0.0);
    // The full price ends up with the current group, and the reply's own record names that same
    // group, so the two agree.
    EXPECT_NEAR(origins.groups.value(origins.current).cost.at(kMarch9), 0.00303, 1e-12);
    ASSERT_EQ(result.replies.size(), 1u);
    EXPECT_EQ(result.replies.front().group, origins.current);
}

// A reader keeps its lists' room from file to file: each file reads as a fresh reader reads it,
// a small one after a large one and the large one again after it.
TEST_F(TranscriptReaderTest, EachFileReadsAsAFreshReaderReadsIt)
{
    QByteArray large;
    for (int turn = 0; turn < 60; ++turn) {
        const QByteArray id = QByteArray::number(turn);
        // Digits make no new prompt group: the letters do.
        const QByteArray name = QByteArray(1, char('a' + turn % 26)) + char('a' + turn / 26);
        // Each turn is one prompt and two readings of one reply, so 180 lines give 60 groups and
        // 60 replies.
        large += R"({"type":"user","timestamp":"2026-03-09T09:00:00.000Z","message":{"content":")"
                 "prompt " +
                 name + " asks for the parser to be fixed before the next release\"}}\n" +
                 assistant("msg_" + id, "req_" + id, 10 + turn) + "\n" +
                 assistant("msg_" + id, "req_" + id, 20 + turn) + "\n";
    }
    const QByteArray small =
        R"({"type":"user","timestamp":"2026-03-10T09:00:00.000Z","message":{"content":")"
        R"(another session asks another question about the cache window"}})"
        "\n" +
        assistant("msg_small", nullptr, 5, "2026-03-10T09:00:01.000Z") + "\n";
    const QString largePath = write(large, QStringLiteral("large.jsonl"));
    const QString smallPath = write(small, QStringLiteral("small.jsonl"));
    // The second large read follows a small one, so room kept from either size is used again. No
    // cached entry is passed, so each read starts at the first byte.
    for (const QString& path : {largePath, smallPath, largePath, smallPath}) {
        const FileParseResult kept = read(path);
        TranscriptReader fresh;
        const FileParseResult expected =
            fresh.parseFileIfChanged(fileAt(path), nullptr, m_calendar);
        EXPECT_EQ(kept.days, expected.days);
        EXPECT_EQ(kept.replies, expected.replies);
        EXPECT_EQ(kept.parsedBytes, expected.parsedBytes);
        EXPECT_EQ(kept.sessionMeta, expected.sessionMeta);
        EXPECT_EQ(kept.origins, expected.origins);
        // Fixed counts guard against both readers being wrong in the same way.
        EXPECT_EQ(kept.replies.size(), path == largePath ? 60u : 1u);
        EXPECT_EQ(kept.origins.groups.size(), path == largePath ? 60 : 1);
    }
}

// One reader reads each file on the days of the zone it is given: a day met in one zone and
// file is not the day of the same instant in the next zone, however the files come.
TEST_F(TranscriptReaderTest, CountsEachFileOnTheDaysOfTheZoneItIsReadIn)
{
    // 23:30 UTC on March 9 is March 10 in Kolkata (UTC+5:30) and March 9 in UTC and in New York.
    const QString late =
        write(assistant("msg_late", "req_late", 7, "2026-03-09T23:30:00.000Z") + "\n" +
                  assistant("msg_early", nullptr, 2, "2026-03-09T01:00:00.000Z") + "\n",
              QStringLiteral("late.jsonl"));
    const QString other =
        write(assistant("msg_other", nullptr, 4, "2026-03-09T20:00:00.000Z") + "\n",
              QStringLiteral("other.jsonl"));
    // Each zone has the start of the local day of the late reply, then that of the early one, both
    // in UTC. In New York the early reply falls on March 8, which begins at 05:00 UTC, while March
    // 9 begins at 04:00 because the clocks go forward in between. UTC comes again at the end, to
    // show that nothing is left over from the other zones.
    const std::pair<const char*, std::pair<const char*, const char*>> zones[] = {
        {"UTC", {"2026-03-09T00:00:00Z", "2026-03-09T00:00:00Z"}},
        {"Asia/Kolkata", {"2026-03-09T18:30:00Z", "2026-03-08T18:30:00Z"}},
        {"America/New_York", {"2026-03-09T04:00:00Z", "2026-03-08T05:00:00Z"}},
        {"UTC", {"2026-03-09T00:00:00Z", "2026-03-09T00:00:00Z"}},
    };
    for (const auto& [zone, days] : zones) {
        const base::Calendar calendar{QTimeZone(QByteArray(zone))};
        const base::Instant lateDay = *base::Instant::fromIso8601(QString::fromLatin1(days.first));
        const base::Instant earlyDay =
            *base::Instant::fromIso8601(QString::fromLatin1(days.second));
        // The files take turns, so a day remembered from one file or zone would be put to the test
        // by the next read.
        for (const QString& path : {other, late, other, late}) {
            const FileParseResult result =
                m_reader.parseFileIfChanged(fileAt(path), nullptr, calendar);
            TranscriptReader fresh;
            EXPECT_EQ(counted(result),
                      counted(fresh.parseFileIfChanged(fileAt(path), nullptr, calendar)))
                << zone;
            if (path == late) {
                // In UTC both replies share March 9 and add up to 7 + 2 = 9; in the other zones
                // each has a day of its own.
                const bool oneDay = lateDay == earlyDay;
                EXPECT_EQ(output(result, lateDay), oneDay ? 9 : 7) << zone;
                EXPECT_EQ(output(result, earlyDay), oneDay ? 9 : 2) << zone;
            }
        }
    }
}

TEST_F(TranscriptReaderTest, LineWithoutTimestampCountsOnTheModificationDay)
{
    const FileParseResult result =
        read(write(R"({"type":"assistant","message":{"model":"m","usage":{"output_tokens":3}}})"
                   "\n"));
    EXPECT_EQ(output(result, kMarch10), 3);
    // The modification date stands in for the usage day alone and is not taken for session
    // activity.
    EXPECT_FALSE(result.sessionMeta.firstActivity);
    EXPECT_FALSE(result.sessionMeta.lastActivity);
}

TEST_F(TranscriptReaderTest, FillsSessionDataFromUserTitleAndEntrypointLines)
{
    const QString path = write(
        R"({"type":"user","isMeta":true,"cwd":"/work/app","timestamp":"2026-03-09T09:00:00Z","message":{"content":"meta text"}})"
        "\n"
        R"({"type":"user","entrypoint":"sdk-cli","timestamp":"2026-03-09T09:05:00Z","message":{"content":[{"type":"image"},{"type":"text","text":"Fix   the login"}]}})"
        "\n"
        R"({"type":"ai-title","aiTitle":"First title"})"
        "\n"
        R"({"type":"ai-title","aiTitle":"Second title"})"
        "\n"
        R"({"type":"user","timestamp":1773057600000,"message":{"content":"later prompt"}})"
        "\n");
    const FileParseResult result = read(path);
    // The isMeta text is passed over as a prompt, although that line still gives the cwd and the
    // first activity. In the next line the image part is skipped and the run of spaces shrinks to
    // one.
    EXPECT_EQ(result.sessionMeta.firstPrompt, QStringLiteral("Fix the login"));
    EXPECT_EQ(result.sessionMeta.aiTitle, QStringLiteral("Second title"));
    EXPECT_EQ(result.sessionMeta.cwd, QStringLiteral("/work/app"));
    EXPECT_EQ(result.sessionMeta.firstActivity,
              base::Instant::fromIso8601(u"2026-03-09T09:00:00Z"));
    // The number is noon UTC on March 9, later than the 09:05 given as text, so both forms of
    // timestamp feed one range.
    EXPECT_EQ(result.sessionMeta.lastActivity, base::Instant::fromMilliseconds(1773057600000.0));
    EXPECT_TRUE(result.origins.headless);
    // Two of the three user lines count as prompts; the meta line is left out.
    EXPECT_EQ(result.origins.groups.value(QString()).count, 2);
}

TEST_F(TranscriptReaderTest, ReadsAShrunkFileFromTheStart)
{
    const QString path = write(assistant("m1", "r1", 10) + '\n');
    CachedFile stale = cache(read(path), path);
    // The entry claims more bytes than the file has, so there is no point to continue from. The
    // 999 set below would show if the entry's days were carried over.
    stale.parsedBytes = 5000;
    stale.days.toChange()[kMarch9].tokens.outputTokens = 999;
    const FileParseResult result = read(path, &stale);
    EXPECT_EQ(output(result, kMarch9), 10);
}

TEST_F(TranscriptReaderTest, ReadsAnEntryWithoutOriginsFromTheStart)
{
    const QString path = write(assistant("m1", "r1", 10) + '\n');
    CachedFile old = cache(read(path), path);
    // Origins can be empty in an entry; the reply's 10 tokens must then be neither lost nor
    // doubled.
    old.origins.reset();
    EXPECT_EQ(output(read(path, &old), kMarch9), 10);
}

TEST_F(TranscriptReaderTest, MissingFileGivesAnEmptyResultWithoutSent)
{
    // Nothing was written under this name, and the reader answers with an empty result and a byte
    // position of 0.
    const FileParseResult result = read(m_dir.filePath(QStringLiteral("gone.jsonl")));
    EXPECT_TRUE(result.days.empty());
    EXPECT_EQ(result.parsedBytes, 0);
    EXPECT_FALSE(result.origins.sent);
}

struct IdentityCase {
    const char* path;
    // For a sub-agent this is the name of the folder above subagents, otherwise the file's own
    // name without its last extension.
    const char* sessionID;
    bool isSubagent;
};

class TranscriptIdentityTest : public ::testing::TestWithParam<IdentityCase> {};

TEST_P(TranscriptIdentityTest, NamesTheSession)
{
    // No file is created for these paths, as the answer comes from the text of the path.
    const TranscriptIdentity identity = isSubagentTranscript(QString::fromUtf8(GetParam().path));
    EXPECT_EQ(identity.sessionID, QString::fromUtf8(GetParam().sessionID));
    EXPECT_EQ(identity.isSubagent, GetParam().isSubagent);
}

// In abc/subagents/y/x.jsonl the folder holding the file is y, so the session is x and no
// sub-agent. A doubled slash changes nothing. At the edges, /subagents/x.jsonl has only the
// unnamed root above its folder and gives an empty id, while the relative subagents/x.jsonl gives
// a dot, the current folder.
INSTANTIATE_TEST_SUITE_P(
    Cases, TranscriptIdentityTest,
    ::testing::Values(IdentityCase{"/r/p/abc/subagents/x.jsonl", "abc", true},
                      IdentityCase{"/r/p/abc.jsonl", "abc", false},
                      // The last extension alone goes.
                      IdentityCase{"/r/p/a.b.jsonl", "a.b", false},
                      IdentityCase{"/r/p/noext", "noext", false},
                      // Only the folder holding the file counts.
                      IdentityCase{"/r/p/abc/subagents/y/x.jsonl", "x", false},
                      IdentityCase{"/r/p/abc/subagents.jsonl", "subagents", false},
                      IdentityCase{"/r//p/abc/subagents/x.jsonl", "abc", true},
                      IdentityCase{"/r/p/s\u00e9ance/subagents/x.jsonl", "s\u00e9ance", true},
                      // Paths near the root or without a folder.
                      IdentityCase{"/subagents/x.jsonl", "", true},
                      IdentityCase{"subagents/x.jsonl", ".", true},
                      IdentityCase{"x.jsonl", "x", false}));

} // namespace
} // namespace quillmere::providers::claude
