#include "platform/LogReader.h"

#include "support/FifoWatchdog.h"
#include "support/TableTest.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <zstd.h>

#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace quillmere::platform {
namespace {

using Lines = std::vector<std::string>;

std::string compressed(const std::string& text)
{
    std::string out(ZSTD_compressBound(text.size()), '\0');
    const std::size_t size = ZSTD_compress(out.data(), out.size(), text.data(), text.size(), 3);
    EXPECT_FALSE(ZSTD_isError(size));
    out.resize(size);
    return out;
}

class LogReaderTest : public ::testing::Test {
protected:
    QString write(const QString& name, const std::string& bytes)
    {
        const QString path = m_dir.filePath(name);
        QFile file(path);
        EXPECT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write(bytes.data(), static_cast<qint64>(bytes.size()));
        return path;
    }

    std::optional<qint64> read(const QString& path, qint64 offset, LogReadLimits limits = {})
    {
        lines.clear();
        return readLogLines(
            path, offset, [this](std::string_view line) { lines.emplace_back(line); }, limits);
    }

    Lines lines;
    QTemporaryDir m_dir;
};

struct PlainCase {
    const char* name;
    std::string bytes;
    qint64 offset;
    Lines expectedLines;
    std::optional<qint64> expectedOffset;
};

const PlainCase kPlainCases[] = {
    {"EmptyLineCountedNotHanded", "a\n\nb\nc", 0, {"a", "b"}, 5},
    {"AppendedLineReadFromOffset", "a\n\nb\nc\n", 5, {"c"}, 7},
    {"CarriageReturnKept", "x\r\ny\r\n", 0, {"x\r", "y\r"}, 6},
    {"LastLineWithoutNewlineWaits", "{\"a\":1}\n{\"b\"", 0, {"{\"a\":1}"}, 8},
    {"OffsetPastEndReturnedUnchanged", "abc\n", 100, {}, 100},
    {"EmptyFileReadsNothing", "", 0, {}, 0},
    {"NoNewlineAtAll", "abc", 0, {}, 0},
    {"NegativeOffsetRefused", "abc\n", -1, {}, std::nullopt},
};

class PlainLogTest : public LogReaderTest, public ::quillmere::testing::TableRow<PlainCase> {};

TABLE_TEST_P(PlainLogTest, HandsOverCompleteLines)
{
    const PlainCase& c = GetParam();
    const QString path = write(QStringLiteral("log.jsonl"), c.bytes);
    EXPECT_EQ(read(path, c.offset), c.expectedOffset);
    EXPECT_EQ(lines, c.expectedLines);
}

INSTANTIATE_TABLE(Cases, PlainLogTest, kPlainCases,
                  [](const auto& testCase) { return std::string(testCase.param.name); });

TEST_F(LogReaderTest, MissingFileIsAbsent)
{
    EXPECT_EQ(read(QStringLiteral("/nonexistent/log.jsonl"), 0), std::nullopt);
}

TEST_F(LogReaderTest, LineLongerThanAChunkIsHandedOverWhole)
{
    const std::string longLine(3 * (1 << 20) + 17, 'x');
    const QString path = write(QStringLiteral("long.jsonl"), "a\n" + longLine + "\nb\n");
    EXPECT_EQ(read(path, 0), static_cast<qint64>(longLine.size() + 5));
    EXPECT_EQ(lines, (Lines{"a", longLine, "b"}));
}

// Reading a growing log in pieces, each time from the offset returned, must give the lines of
// one whole read, and every offset must sit just past a newline.
TEST_F(LogReaderTest, IncrementalReadsMatchOneWholeRead)
{
    std::string text;
    for (int i = 0; i < 5000; ++i) {
        text += std::string(static_cast<std::size_t>(i * 7919 % 613), 'a' + i % 26);
        text += i % 11 == 0 ? "\r\n" : "\n";
    }
    const QString path = write(QStringLiteral("grow.jsonl"), text);
    const std::optional<qint64> whole = read(path, 0);
    const Lines wholeLines = lines;

    Lines pieceLines;
    qint64 offset = 0;
    for (std::size_t end = 0; end <= text.size(); end += 40'009) {
        write(QStringLiteral("grow.jsonl"), text.substr(0, end));
        const std::optional<qint64> next = read(path, offset);
        ASSERT_TRUE(next.has_value());
        ASSERT_TRUE(*next == 0 || text[static_cast<std::size_t>(*next) - 1] == '\n');
        pieceLines.insert(pieceLines.end(), lines.begin(), lines.end());
        offset = *next;
    }
    write(QStringLiteral("grow.jsonl"), text);
    const std::optional<qint64> last = read(path, offset);
    pieceLines.insert(pieceLines.end(), lines.begin(), lines.end());
    EXPECT_EQ(last, whole);
    EXPECT_EQ(pieceLines, wholeLines);
    EXPECT_EQ(whole, static_cast<qint64>(text.size()));
}

// What stands in a log's place when it is no regular file: a FIFO would hold the read up until
// a writer came, a folder reads as an empty log. Both are refused at once.
TEST_F(LogReaderTest, WhatIsNoRegularFileIsRefusedAtOnce)
{
    const QString fifo = m_dir.filePath(QStringLiteral("fifo.jsonl"));
    ASSERT_EQ(::mkfifo(QFile::encodeName(fifo).constData(), 0600), 0);
    std::optional<qint64> end = 0;
    EXPECT_TRUE(quillmere::testing::endsWithoutAWriter(fifo, [&] { end = read(fifo, 0); }));
    EXPECT_EQ(end, std::nullopt);
    const QString folder = m_dir.filePath(QStringLiteral("folder.jsonl"));
    ASSERT_TRUE(QDir().mkdir(folder));
    EXPECT_EQ(read(folder, 0), std::nullopt);
    EXPECT_FALSE(LogFile(folder).isOpen());
}

struct EdgeCase {
    const char* name;
    std::size_t size;     // of the log as first read, up to its end
    std::size_t changeAt; // the byte changed afterwards; kNoChange for none
    bool same;            // whether the digest of the first end stays
};

constexpr std::size_t kNoChange = std::size_t(-1);

// The digest covers the first and the last kilobyte before the end, all of a log below two: an
// append keeps it, a change there changes it, a change between the two goes unseen.
const EdgeCase kEdgeCases[] = {
    {"AppendKeepsIt", 3000, kNoChange, true},
    {"ChangeInTheFirstKilobyte", 3000, 1023, false},
    {"ChangeInTheLastKilobyte", 3000, 1976, false},
    {"ChangeJustBeforeTheLastKilobyte", 3000, 1975, true},
    {"ChangeJustAfterTheFirstKilobyte", 3000, 1024, true},
    {"ChangeAnywhereInAShortLog", 2048, 1500, false},
    {"LastByteOfALogJustOverTwoKilobytes", 2049, 2048, false},
};

class LogEdgeDigestTest : public LogReaderTest, public ::quillmere::testing::TableRow<EdgeCase> {};

TABLE_TEST_P(LogEdgeDigestTest, TellsAnAppendFromARewrite)
{
    const EdgeCase& c = GetParam();
    std::string text(c.size, 'a');
    for (std::size_t at = 0; at < text.size(); at += 100) {
        text[at] = '\n';
    }
    const auto end = static_cast<qint64>(text.size());
    const QString path = write(QStringLiteral("edges.jsonl"), text);
    const quint64 before = LogFile(path).edgeDigest(end);
    EXPECT_NE(before, 0U);
    if (c.changeAt != kNoChange) {
        text[c.changeAt] = 'b';
    }
    write(QStringLiteral("edges.jsonl"), text + "{\"appended\":1}\n");
    EXPECT_EQ(LogFile(path).edgeDigest(end) == before, c.same);
}

INSTANTIATE_TABLE(Cases, LogEdgeDigestTest, kEdgeCases,
                  [](const auto& testCase) { return std::string(testCase.param.name); });

// 0 stands for no digest: nothing read, a log shorter now than the end asked for, a zstd log
// (never read on from an offset) and a file that is not open.
TEST_F(LogReaderTest, EdgeDigestIsZeroWhereNoneCanBeTaken)
{
    const QString path = write(QStringLiteral("short.jsonl"), "{}\n{}\n");
    EXPECT_EQ(LogFile(path).edgeDigest(0), 0U);
    EXPECT_NE(LogFile(path).edgeDigest(6), 0U);
    EXPECT_EQ(LogFile(path).edgeDigest(7), 0U);
    const QString zstd = write(QStringLiteral("log.jsonl.zst"), compressed("{}\n"));
    EXPECT_EQ(LogFile(zstd).edgeDigest(3), 0U);
    EXPECT_EQ(LogFile(m_dir.filePath(QStringLiteral("missing.jsonl"))).edgeDigest(3), 0U);
}

// Each line comes with where it starts, after empty and skipped lines too, and lineAt() reads
// the same line back from there.
TEST_F(LogReaderTest, LinesComeWithTheirOffsetsAndAreReadBackThere)
{
    const std::string longLine(20, 'z');
    const std::string longerLine(5000, 'e');
    const QString path =
        write(QStringLiteral("log.jsonl"), "ab\n\n" + longLine + "\ncd\r\n" + longerLine + "\nf");
    const LogFile log(path);
    std::vector<std::pair<std::string, qint64>> read;
    const auto note = [&](std::string_view line, qint64 at) { read.emplace_back(line, at); };
    EXPECT_EQ(log.readLinesAt(0, note, {.maxLineBytes = 10}), 5030);
    EXPECT_EQ(read, (std::vector<std::pair<std::string, qint64>>{{"ab", 0}, {"cd\r", 25}}));
    read.clear();
    EXPECT_EQ(log.readLinesAt(25, note), 5030);
    EXPECT_EQ(read, (std::vector<std::pair<std::string, qint64>>{{"cd\r", 25}, {longerLine, 29}}));
    std::string buffer;
    for (const auto& [line, at] :
         {std::pair<std::string, qint64>{"ab", 0}, {longLine, 4}, {"cd\r", 25}, {longerLine, 29}}) {
        const std::optional<std::size_t> size = log.lineAt(at, buffer, 10000);
        ASSERT_EQ(size, line.size()) << at;
        EXPECT_EQ(std::string_view(buffer.data(), *size), line);
        EXPECT_GE(buffer.size(), *size + kLogLinePadding);
    }
    EXPECT_EQ(log.lineAt(5030, buffer, 10000), std::nullopt); // no newline after it yet
    EXPECT_EQ(log.lineAt(29, buffer, 4999), std::nullopt);    // longer than asked
    EXPECT_EQ(log.lineAt(-1, buffer, 10000), std::nullopt);
    const QString zstd = write(QStringLiteral("log.jsonl.zst"), compressed("{}\n"));
    EXPECT_EQ(LogFile(zstd).lineAt(0, buffer, 10), std::nullopt);
}

struct LimitCase {
    const char* name;
    std::string bytes;
    qint64 offset;
    Lines expectedLines;
    qint64 expectedOffset;
};

// Lines of over 8 bytes are skipped; their bytes count once their newline is read.
const LimitCase kLimitCases[] = {
    {"LongLineSkippedBetweenShortOnes", "short\n0123456789\nok\n", 0, {"short", "ok"}, 20},
    {"LineOfExactlyTheLimitKept", "12345678\n", 0, {"12345678"}, 9},
    {"UnfinishedLongLineWaitsAtItsStart", "a\n0123456789abcdef", 0, {"a"}, 2},
    {"LongLineFinishedLaterIsSkipped", "a\n0123456789abcdef\nb\n", 2, {"b"}, 21},
};

class LineLimitTest : public LogReaderTest, public ::quillmere::testing::TableRow<LimitCase> {};

TABLE_TEST_P(LineLimitTest, SkipsLinesOverTheLimit)
{
    const LimitCase& c = GetParam();
    const QString path = write(QStringLiteral("log.jsonl"), c.bytes);
    EXPECT_EQ(read(path, c.offset, {.maxLineBytes = 8}), c.expectedOffset);
    EXPECT_EQ(lines, c.expectedLines);
}

INSTANTIATE_TABLE(Cases, LineLimitTest, kLimitCases,
                  [](const auto& testCase) { return std::string(testCase.param.name); });

// A line over the limit that spans many chunks is dropped as it comes: the lines after it still
// arrive, and the offset counts every byte of it.
TEST_F(LogReaderTest, LongLineSpanningChunksIsSkippedWhole)
{
    const std::string longLine(5 * (1 << 20) + 3, 'x');
    const QString path = write(QStringLiteral("long.jsonl"), "a\n" + longLine + "\nb\n");
    EXPECT_EQ(read(path, 0, {.maxLineBytes = 1 << 20}), static_cast<qint64>(longLine.size() + 5));
    EXPECT_EQ(lines, (Lines{"a", "b"}));
}

// The same line in a compressed log, where output comes in smaller pieces.
TEST_F(LogReaderTest, LongLineInCompressedLogIsSkipped)
{
    const std::string longLine(3 * (1 << 20), 'y');
    const QString path =
        write(QStringLiteral("rollout.jsonl.zst"), compressed("a\n" + longLine + "\nb\n"));
    EXPECT_EQ(read(path, 0, {.maxLineBytes = 1 << 20}), static_cast<qint64>(longLine.size() + 5));
    EXPECT_EQ(lines, (Lines{"a", "b"}));
}

// A few kilobytes of zstd can expand to gigabytes: past the limit the read fails.
TEST_F(LogReaderTest, CompressedLogExpandingPastTheLimitFails)
{
    const std::string text = std::string(3 * (1 << 20), 'z') + "\n";
    const QString path = write(QStringLiteral("bomb.jsonl.zst"), compressed(text));
    EXPECT_EQ(read(path, 0, {.maxDecodedBytes = 2 << 20}), std::nullopt);
    EXPECT_EQ(read(path, 0, {.maxDecodedBytes = 4 << 20}), static_cast<qint64>(text.size()));
}

struct CompressedCase {
    const char* name;
    std::string bytes;
    qint64 offset;
    Lines expectedLines;
    std::optional<qint64> expectedOffset;
};

std::string cutInLastFrame()
{
    const std::string frame = compressed("first\nsecond\n");
    return frame + compressed("third\nfourth\n").substr(0, 9);
}

const CompressedCase kCompressedCases[] = {
    {"WholeFrame", compressed("a\nb\nc"), 0, {"a", "b"}, 4},
    {"ConcatenatedFramesJoinLines",
     compressed("a\nb") + compressed("c\nd\n"),
     0,
     {"a", "bc", "d"},
     7},
    {"CarriageReturnKept", compressed("x\r\n"), 0, {"x\r"}, 3},
    {"CutInsideFrameKeepsEarlierLines", cutInLastFrame(), 0, {"first", "second"}, std::nullopt},
    {"EmptyFileIsAbsent", "", 0, {}, std::nullopt},
    {"CorruptDataIsAbsent", "not zstd at all\n", 0, {}, std::nullopt},
    {"NonZeroOffsetRefusedUnread", compressed("a\n"), 3, {}, std::nullopt},
};

class CompressedLogTest : public LogReaderTest,
                          public ::quillmere::testing::TableRow<CompressedCase> {};

TABLE_TEST_P(CompressedLogTest, DecodesWholeFramesOnly)
{
    const CompressedCase& c = GetParam();
    const QString path = write(QStringLiteral("rollout-1.jsonl.zst"), c.bytes);
    EXPECT_EQ(read(path, c.offset), c.expectedOffset);
    EXPECT_EQ(lines, c.expectedLines);
}

INSTANTIATE_TABLE(Cases, CompressedLogTest, kCompressedCases,
                  [](const auto& testCase) { return std::string(testCase.param.name); });

// A highly compressible log decodes to many output buffers per input chunk.
TEST_F(LogReaderTest, CompressedLogLargerThanTheOutputBufferIsReadToTheEnd)
{
    std::string text;
    for (int i = 0; i < 40000; ++i) {
        text += "{\"type\":\"event\",\"n\":" + std::to_string(i % 10) + "}\n";
    }
    text += "tail without newline";
    const QString path = write(QStringLiteral("big.jsonl.zst"), compressed(text));
    EXPECT_EQ(read(path, 0), static_cast<qint64>(text.size() - 20));
    EXPECT_EQ(lines.size(), 40000u);
}

TEST_F(LogReaderTest, CompressedSuffixIsCaseSensitive)
{
    const QString path = write(QStringLiteral("log.JSONL.ZST"), "a\n");
    EXPECT_EQ(read(path, 0), 2);
    EXPECT_EQ(lines, Lines{"a"});
}

struct TimestampCase {
    const char* name;
    const char* text;
    std::optional<qint64> expectedMilliseconds;
};

constexpr qint64 kMarch4 = 1741064767000; // 2025-03-04T05:06:07Z, in milliseconds

const TimestampCase kTimestampCases[] = {
    {"WholeSeconds", "2025-03-04T05:06:07Z", kMarch4},
    {"OneFractionDigit", "2025-03-04T05:06:07.5Z", kMarch4 + 500},
    {"TwoFractionDigits", "2025-03-04T05:06:07.25Z", kMarch4 + 250},
    {"ExtraFractionDigitsDropped", "2025-03-04T05:06:07.123456Z", kMarch4 + 123},
    {"NoRoundingOfDroppedDigits", "2025-03-04T05:06:07.9999Z", kMarch4 + 999},
    {"PositiveOffset", "2025-03-04T06:36:07+01:30", kMarch4},
    {"NegativeOffset", "2025-03-04T00:06:07.100-05:00", kMarch4 + 100},
    {"LeapDay", "2024-02-29T00:00:00Z", 1709164800000},
    {"NineteenBytes", "2025-03-04T05:06:07", std::nullopt},
    {"PointWithoutDigits", "2025-03-04T05:06:07.Z", std::nullopt},
    {"Hour24", "2025-03-04T24:00:00Z", std::nullopt},
    {"LeapSecond", "2025-03-04T05:06:60Z", std::nullopt},
    {"SpaceForT", "2025-03-04 05:06:07Z", std::nullopt},
    {"LowerCaseZ", "2025-03-04T05:06:07z", std::nullopt},
    {"OffsetWithoutColon", "2025-03-04T05:06:07+0100", std::nullopt},
    {"OffsetHoursOnly", "2025-03-04T05:06:07+05", std::nullopt},
    {"OffsetHour24", "2025-03-04T05:06:07+24:00", std::nullopt},
    {"OffsetMinute60", "2025-03-04T05:06:07+01:60", std::nullopt},
    {"TrailingText", "2025-03-04T05:06:07Zx", std::nullopt},
    {"Month13", "2025-13-04T05:06:07Z", std::nullopt},
    {"February29InCommonYear", "2025-02-29T05:06:07Z", std::nullopt},
    {"DayZero", "2025-03-00T05:06:07Z", std::nullopt},
    {"LetterInYear", "20x5-03-04T05:06:07Z", std::nullopt},
};

class LogTimestampTest : public ::quillmere::testing::TableTest<TimestampCase> {};

TABLE_TEST_P(LogTimestampTest, ParsesExactShapeOnly)
{
    const TimestampCase& c = GetParam();
    const std::optional<base::Instant> parsed = parseLogTimestamp(c.text);
    ASSERT_EQ(parsed.has_value(), c.expectedMilliseconds.has_value());
    if (parsed) {
        // Exact: the nearest double to the whole milliseconds, as seconds.
        EXPECT_EQ(parsed->secondsSince1970, static_cast<double>(*c.expectedMilliseconds) / 1000);
    }
}

INSTANTIATE_TABLE(Cases, LogTimestampTest, kTimestampCases,
                  [](const auto& testCase) { return std::string(testCase.param.name); });

// The stamps Claude Code writes, UTC to the millisecond, are read by a shortcut of their own: with
// any one character changed, each reads as the same stamp with a fourth digit of the fraction,
// which the shortcut never takes, does.
TEST(LogTimestampTest, MillisecondStampsReadAsTheirLongerForm)
{
    int mismatches = 0;
    for (const std::string stamp :
         {"2026-12-22T06:35:50.117Z", "2024-02-29T23:59:59.999Z", "1999-01-01T00:00:00.000Z"}) {
        for (std::size_t at = 0; at <= stamp.size(); ++at) {
            for (const char c : std::string_view("0195:-T.Z/A+x ")) {
                std::string changed = stamp;
                if (at < stamp.size()) {
                    changed[at] = c;
                }
                std::string longer = changed;
                longer.insert(23, "0");
                if (parseLogTimestamp(changed) != parseLogTimestamp(longer)) {
                    ++mismatches;
                }
            }
        }
    }
    EXPECT_EQ(mismatches, 0);
    EXPECT_EQ(parseLogTimestamp("2026-12-22T06:35:50.117Z"),
              base::Instant::fromSecondsSince1970(static_cast<double>(1797921350117LL) / 1000));
}

} // namespace
} // namespace quillmere::platform
