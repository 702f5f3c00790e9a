#include "providers/claude/TranscriptReader.h"

#include "providers/claude/ClaudePricing.h"

#include <QFile>
#include <QTemporaryDir>
#include <QTimeZone>

#include <gtest/gtest.h>

namespace quillmere::providers::claude {
namespace {

const base::Instant kModDate = *base::Instant::fromIso8601(u"2026-03-10T12:00:00Z");
const base::Instant kMarch9 = *base::Instant::fromIso8601(u"2026-03-09T00:00:00Z");
const base::Instant kMarch10 = *base::Instant::fromIso8601(u"2026-03-10T00:00:00Z");

QByteArray assistant(const char* id, const char* request, int output,
                     const char* time = "2026-03-09T10:00:00.000Z",
                     const char* model = "claude-sonnet-4-5")
{
    QByteArray line = R"({"type":"assistant","timestamp":")" + QByteArray(time) +
                      R"(","message":{"id":")" + id + R"(","model":")" + model +
                      R"(","usage":{"input_tokens":10,"output_tokens":)" +
                      QByteArray::number(output) + "}}";
    if (request) {
        line += R"(,"requestId":")" + QByteArray(request) + '"';
    }
    return line + "}";
}

class TranscriptReaderTest : public testing::Test {
protected:
    QString write(const QByteArray& contents, const QString& name = QStringLiteral("s.jsonl"))
    {
        const QString path = m_dir.filePath(name);
        QFile file(path);
        EXPECT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Append));
        file.write(contents);
        return path;
    }
    FileParseResult read(const QString& path, const CachedFile* cached = nullptr)
    {
        return m_reader.parseFileIfChanged(path, kModDate, base::Instant::distantPast(), cached,
                                           m_calendar);
    }
    static CachedFile cache(const FileParseResult& result)
    {
        return {kModDate,       result.days,        result.parsedBytes,
                result.openRun, result.sessionMeta, result.origins};
    }
    static qint64 output(const FileParseResult& result, base::Instant day)
    {
        const auto found = result.days.find(day);
        return found == result.days.end() ? 0 : found->second.tokens.outputTokens;
    }

    QTemporaryDir m_dir;
    TranscriptReader m_reader;
    base::Calendar m_calendar{QTimeZone::utc()};
};

TEST_F(TranscriptReaderTest, CountsAStreamedReplyOnceWithItsLastUsage)
{
    const QString path = write(assistant("m1", "r1", 10) + '\n' + assistant("m1", "r1", 25) + '\n' +
                               assistant("m1", "r1", 40) + '\n');
    const FileParseResult result = read(path);
    const DayUsage& day = result.days.at(kMarch9);
    EXPECT_EQ(day.tokens.outputTokens, 40);
    EXPECT_EQ(day.tokens.inputTokens, 10);
    EXPECT_EQ(day.modelCounts.value(QStringLiteral("claude-sonnet-4-5")), 1);
    ASSERT_TRUE(result.openRun);
    EXPECT_EQ(result.openRun->counted.outputTokens, 40);
}

TEST_F(TranscriptReaderTest, CountsAStreamedReplySplitAcrossTwoReadsOnce)
{
    const QString path = write(assistant("m1", "r1", 10) + '\n' + assistant("m1", "r1", 25) + '\n');
    const CachedFile first = cache(read(path));
    write(assistant("m1", "r1", 40) + '\n');
    const FileParseResult second = read(path, &first);
    EXPECT_EQ(output(second, kMarch9), 40);
    EXPECT_EQ(second.days.at(kMarch9).modelCounts.value(QStringLiteral("claude-sonnet-4-5")), 1);
}

struct StreamCase {
    const char* name;
    QByteArray lines;
    qint64 output;
    qint64 messages;
};

const StreamCase kStreamCases[] = {
    {"DifferentRequestsCountInFull",
     assistant("m1", "r1", 10) + '\n' + assistant("m1", "r2", 25) + '\n', 35, 2},
    {"MissingRequestIdClearsTheRun",
     assistant("m1", nullptr, 10) + '\n' + assistant("m1", nullptr, 25) + '\n', 35, 2},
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
                                   public testing::WithParamInterface<StreamCase> {};

TEST_P(TranscriptReaderStreamTest, CountsEveryReplyOnce)
{
    const FileParseResult result = read(write(GetParam().lines));
    EXPECT_EQ(output(result, kMarch9), GetParam().output);
    qint64 messages = 0;
    for (const qint64 count : result.days.at(kMarch9).modelCounts) {
        messages += count;
    }
    EXPECT_EQ(messages, GetParam().messages);
}

INSTANTIATE_TEST_SUITE_P(Cases, TranscriptReaderStreamTest, testing::ValuesIn(kStreamCases),
                         [](const auto& testCase) { return std::string(testCase.param.name); });

TEST_F(TranscriptReaderTest, TakesBackOnTheFirstDayAndCountsOnTheSecond)
{
    const QString path = write(assistant("m1", "r1", 10, "2026-03-09T23:59:59Z") + '\n' +
                               assistant("m1", "r1", 30, "2026-03-10T00:00:01Z") + '\n');
    const FileParseResult result = read(path);
    EXPECT_EQ(output(result, kMarch9), 0);
    EXPECT_TRUE(result.days.at(kMarch9).modelCounts.isEmpty());
    EXPECT_EQ(output(result, kMarch10), 30);
}

TEST_F(TranscriptReaderTest, ReplyWithoutModelIsUnattributedAndPricedAtTheFallbackRow)
{
    const QString path = write(
        R"({"type":"assistant","timestamp":"2026-03-09T10:00:00Z","message":{"model":"","usage":{"input_tokens":1000000}}})"
        "\n");
    const FileParseResult result = read(path);
    const DayUsage& day = result.days.at(kMarch9);
    EXPECT_TRUE(day.modelCounts.isEmpty());
    ASSERT_TRUE(day.tokensByModel.contains(QString(kUnattributed)));
    EXPECT_DOUBLE_EQ(result.origins.groups.value(QString()).cost.at(kMarch9), 2.0);
}

TEST_F(TranscriptReaderTest, LineWithoutTimestampCountsOnTheModificationDay)
{
    const FileParseResult result =
        read(write(R"({"type":"assistant","message":{"model":"m","usage":{"output_tokens":3}}})"
                   "\n"));
    EXPECT_EQ(output(result, kMarch10), 3);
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
    EXPECT_EQ(result.sessionMeta.firstPrompt, QStringLiteral("Fix the login"));
    EXPECT_EQ(result.sessionMeta.aiTitle, QStringLiteral("Second title"));
    EXPECT_EQ(result.sessionMeta.cwd, QStringLiteral("/work/app"));
    EXPECT_EQ(result.sessionMeta.firstActivity,
              base::Instant::fromIso8601(u"2026-03-09T09:00:00Z"));
    EXPECT_EQ(result.sessionMeta.lastActivity, base::Instant::fromMilliseconds(1773057600000.0));
    EXPECT_TRUE(result.origins.headless);
    EXPECT_EQ(result.origins.groups.value(QString()).count, 2);
}

TEST_F(TranscriptReaderTest, ReadsAShrunkFileFromTheStart)
{
    const QString path = write(assistant("m1", "r1", 10) + '\n');
    CachedFile stale = cache(read(path));
    stale.parsedBytes = 5000;
    stale.days[kMarch9].tokens.outputTokens = 999;
    const FileParseResult result = read(path, &stale);
    EXPECT_EQ(output(result, kMarch9), 10);
}

TEST_F(TranscriptReaderTest, ReadsAnEntryWithoutOriginsFromTheStart)
{
    const QString path = write(assistant("m1", "r1", 10) + '\n');
    CachedFile old = cache(read(path));
    old.origins.reset();
    EXPECT_EQ(output(read(path, &old), kMarch9), 10);
}

TEST_F(TranscriptReaderTest, MissingFileGivesAnEmptyResultWithoutSent)
{
    const FileParseResult result = read(m_dir.filePath(QStringLiteral("gone.jsonl")));
    EXPECT_TRUE(result.days.empty());
    EXPECT_EQ(result.parsedBytes, 0);
    EXPECT_FALSE(result.origins.sent);
}

struct IdentityCase {
    const char* path;
    const char* sessionID;
    bool isSubagent;
};

class TranscriptIdentityTest : public testing::TestWithParam<IdentityCase> {};

TEST_P(TranscriptIdentityTest, NamesTheSession)
{
    const TranscriptIdentity identity = isSubagentTranscript(QString::fromUtf8(GetParam().path));
    EXPECT_EQ(identity.sessionID, QString::fromUtf8(GetParam().sessionID));
    EXPECT_EQ(identity.isSubagent, GetParam().isSubagent);
}

INSTANTIATE_TEST_SUITE_P(Cases, TranscriptIdentityTest,
                         testing::Values(IdentityCase{"/r/p/abc/subagents/x.jsonl", "abc", true},
                                         IdentityCase{"/r/p/abc.jsonl", "abc", false}));

} // namespace
} // namespace quillmere::providers::claude
