#include "ClaudeParseEngineFixture.h"
#include "base/Batches.h"
#include "base/StorageNotice.h"
#include "insights/SessionUsageRanking.h"
#include "providers/claude/ParseCache.h"
#include "support/TableTest.h"

#include <QDir>
#include <QFile>
#include <QSet>
#include <QStringList>
#include <QTemporaryDir>
#include <QTimeZone>

#include <gtest/gtest.h>
#include <utime.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <optional>
#include <utility>

namespace quillmere::providers::claude {
namespace {

// The seed's record of one file, read as a batch of its own.
std::optional<SessionPair> seedOne(ClaudeParseEngine& engine,
                                   const ClaudeParseEngine::SeedFile& seed)
{
    ClaudeParseEngine::SeedBatch batch = engine.seedRecords({seed}, 0, kParseEngineNow);
    if (batch.records.isEmpty()) {
        return std::nullopt;
    }
    return std::move(batch.records.first());
}

TEST_F(ClaudeParseEngineTest, MissingFolderGivesAnEmptyResult)
{
    ClaudeParseEngine engine(m_config.filePath(QStringLiteral("absent")), m_cache.path(),
                             QTimeZone::utc());
    EXPECT_EQ(engine.parseAll(kParseEngineNow), ParseResult());
    EXPECT_FALSE(engine.isCacheDirty());
}

TEST_F(ClaudeParseEngineTest, SumsWindowsAndJoinsSubagentsIntoTheirSession)
{
    write(QStringLiteral("p/abc.jsonl"),
          line("a", "2026-03-16T08:00:00Z", 10) + line("b", "2026-03-10T08:00:00Z", 20) +
              line("c", "2026-02-20T08:00:00Z", 40) + line("d", "2026-01-01T08:00:00Z", 80) +
              R"({"type":"ai-title","aiTitle":"Main title"})"
              "\n",
          kParseEngineNow - 60);
    write(QStringLiteral("p/abc/subagents/agent-1.jsonl"), line("e", "2026-03-16T09:00:00Z", 5),
          kParseEngineNow - 60);
    const ParseResult result = m_engine->parseAll(kParseEngineNow);
    EXPECT_EQ(result.todayTokens.outputTokens, 15);
    EXPECT_EQ(result.last7Tokens.outputTokens, 35);
    EXPECT_EQ(result.monthTokens.outputTokens, 35);
    EXPECT_EQ(result.last30Tokens.outputTokens, 75);
    EXPECT_EQ(result.modelBreakdown.value(QStringLiteral("claude-opus-4-5")), 3);
    EXPECT_EQ(result.primaryModel, QStringLiteral("claude-opus-4-5"));
    EXPECT_EQ(result.sessionCount, 2);
    ASSERT_EQ(result.sessions.size(), 1);
    EXPECT_EQ(result.sessions.first().title, QStringLiteral("Main title"));
    EXPECT_EQ(result.sessions.first().totalTokens(), 75 + 4000);
    EXPECT_EQ(result.dailyByModel.begin()->first,
              *base::Instant::fromIso8601(u"2026-02-20T00:00:00Z"));
    // 2000 input tokens at $5 and 15 output tokens at $25 a million.
    EXPECT_NEAR(result.todayCost, 0.010375, 1e-12);
    EXPECT_EQ(m_engine->latestSessionFileModDate(), kParseEngineNow - 60);
    EXPECT_TRUE(result.allTimeSessions.isEmpty()); // neither loaded nor seeded
}

struct ClaudeFutureCase {
    const char* name;
    const char* time;
    qint64 todayOutput;
};

// Tomorrow still counts (a clock or zone a little off); later days belong to no window.
const ClaudeFutureCase kClaudeFutureCases[] = {
    {"Tomorrow", "2026-03-17T23:00:00Z", 10 + 7},
    {"TheDayAfterTomorrow", "2026-03-18T00:00:00Z", 10},
    {"FarAhead", "9999-01-01T00:00:00Z", 10},
};

class ClaudeFutureTest : public ClaudeParseEngineTest,
                         public ::quillmere::testing::TableRow<ClaudeFutureCase> {};

TABLE_TEST_P(ClaudeFutureTest, LaterThanTomorrowCountsNowhere)
{
    write(QStringLiteral("p/abc.jsonl"),
          line("a", "2026-03-16T08:00:00Z", 10) + line("f", GetParam().time, 7),
          kParseEngineNow - 60);
    const ParseResult result = m_engine->parseAll(kParseEngineNow);
    EXPECT_EQ(result.todayTokens.outputTokens, GetParam().todayOutput);
    EXPECT_EQ(result.last30Tokens.outputTokens, GetParam().todayOutput);
    EXPECT_EQ(result.dailyByModel.size(), GetParam().todayOutput == 10 ? 1u : 2u);
}

INSTANTIATE_TABLE(Cases, ClaudeFutureTest, kClaudeFutureCases,
                  [](const auto& testCase) { return std::string(testCase.param.name); });

TEST_F(ClaudeParseEngineTest, CancelledParseReadsNothingAndWritesNoCacheFile)
{
    write(QStringLiteral("p/abc.jsonl"), line("a", "2026-03-16T08:00:00Z", 10),
          kParseEngineNow - 60);
    m_engine->cancel();
    EXPECT_EQ(m_engine->parseAll(kParseEngineNow), ParseResult());
    EXPECT_TRUE(m_engine->isCacheEmpty());
    EXPECT_FALSE(QFile::exists(m_engine->parseCacheURL()));
}

TEST_F(ClaudeParseEngineTest, CancelledSeedReadsNoFile)
{
    write(QStringLiteral("p/old.jsonl"), line("o", "2026-01-05T08:00:00Z", 7),
          *base::Instant::fromIso8601(u"2026-01-05T09:00:00Z"));
    const QList<ClaudeParseEngine::SeedFile> seeds = m_engine->seedFiles(kParseEngineNow);
    ASSERT_EQ(seeds.size(), 1);
    m_engine->cancel();
    EXPECT_FALSE(seedOne(*m_engine, seeds.first()).has_value());
}

// The seed read in batches makes the records one file at a time makes, in the files' order.
TEST_F(ClaudeParseEngineTest, SeedBatchesMakeTheRecordsOfEachFile)
{
    const base::Instant modified = *base::Instant::fromIso8601(u"2026-01-05T09:00:00Z");
    write(QStringLiteral("p/a.jsonl"), line("a", "2026-01-05T08:00:00Z", 1), modified);
    write(QStringLiteral("p/b.jsonl"), line("b", "2026-01-06T08:00:00Z", 2), modified);
    write(QStringLiteral("p/c.jsonl"), line("c", "2026-01-07T08:00:00Z", 4), modified);
    const QList<ClaudeParseEngine::SeedFile> seeds = m_engine->seedFiles(kParseEngineNow);
    ASSERT_EQ(seeds.size(), 3);
    QList<SessionPair> each;
    for (const ClaudeParseEngine::SeedFile& seed : seeds) {
        each.append(*seedOne(*m_engine, seed));
    }

    for (const base::BatchBudget budget :
         {base::BatchBudget(), base::BatchBudget{1, 256}, base::BatchBudget{qint64(8) << 20, 2}}) {
        SCOPED_TRACE(budget.items);
        QList<SessionPair> batched;
        for (qsizetype next = 0; next < seeds.size();) {
            ClaudeParseEngine::SeedBatch batch =
                m_engine->seedRecords(seeds, next, kParseEngineNow, budget);
            ASSERT_GT(batch.next, next);
            batched.append(batch.records);
            next = batch.next;
        }
        EXPECT_EQ(batched, each);
    }

    m_engine->cancel();
    const ClaudeParseEngine::SeedBatch cancelled = m_engine->seedRecords(seeds, 0, kParseEngineNow);
    EXPECT_TRUE(cancelled.records.isEmpty());
    EXPECT_EQ(cancelled.next, seeds.size());
}

TEST_F(ClaudeParseEngineTest, EachWindowStartsOnItsFirstDay)
{
    // Each window's first day and the day before it, with outputs that tell them apart.
    write(QStringLiteral("p/s.jsonl"),
          line("a", "2026-03-16T08:00:00Z", 1) + line("b", "2026-03-15T08:00:00Z", 2) +
              line("c", "2026-03-10T08:00:00Z", 4) + line("d", "2026-03-09T08:00:00Z", 8) +
              line("e", "2026-03-01T08:00:00Z", 16) + line("f", "2026-02-28T08:00:00Z", 32) +
              line("g", "2026-02-15T08:00:00Z", 64) + line("h", "2026-02-14T08:00:00Z", 128),
          kParseEngineNow - 60);
    const ParseResult result = m_engine->parseAll(kParseEngineNow);
    EXPECT_EQ(result.todayTokens.outputTokens, 1);
    EXPECT_EQ(result.last7Tokens.outputTokens, 1 + 2 + 4);
    EXPECT_EQ(result.monthTokens.outputTokens, 1 + 2 + 4 + 8 + 16);
    EXPECT_EQ(result.last30Tokens.outputTokens, 1 + 2 + 4 + 8 + 16 + 32 + 64);
}

TEST_F(ClaudeParseEngineTest, StreamedReplyCountsOnceInTheModelTotalsAndTheCost)
{
    write(QStringLiteral("p/s.jsonl"),
          line("s", "2026-03-16T08:00:00Z", 10) + line("s", "2026-03-16T08:00:01Z", 30),
          kParseEngineNow - 60);
    const ParseResult result = m_engine->parseAll(kParseEngineNow);
    const ClaudeTokenUsage opus = result.todayByModel.value(QStringLiteral("claude-opus-4-5"));
    EXPECT_EQ(opus.inputTokens, 1000);
    EXPECT_EQ(opus.outputTokens, 30);
    // 1000 input tokens at $5 and 30 output tokens at $25 a million.
    EXPECT_NEAR(result.todayCost, 0.00575, 1e-12);
}

TEST_F(ClaudeParseEngineTest, CacheRoundTripContinuesAGrownFile)
{
    const QString path = write(QStringLiteral("p/s.jsonl"), line("a", "2026-03-16T08:00:00Z", 10),
                               kParseEngineNow - 60);
    m_engine->parseAll(kParseEngineNow);
    m_engine->saveParseCache(true, kParseEngineNow);
    m_engine = makeEngine();
    m_engine->loadParseCache();
    EXPECT_EQ(m_engine->fileCache().value(path).parsedBytes, QFileInfo(path).size());
    write(QStringLiteral("p/s.jsonl"), line("b", "2026-03-16T09:00:00Z", 5), kParseEngineNow - 30,
          QIODevice::Append);
    const qint64 linesBefore = m_engine->linesRead();
    EXPECT_EQ(m_engine->parseAll(kParseEngineNow).todayTokens.outputTokens, 15);
    EXPECT_EQ(m_engine->linesRead() - linesBefore, 1); // only the appended line
}

// A line without a timestamp counts on the day the file was last changed: after an append on a
// later day it counts there, as it does for a parse from nothing.
TEST_F(ClaudeParseEngineTest, AnUndatedLineMovesToTheDayOfTheAppend)
{
    const QByteArray undated =
        R"({"type":"assistant","requestId":"ru","message":{"id":"u","model":"claude-opus-4-5",)"
        R"("usage":{"input_tokens":1000,"output_tokens":7}}})"
        "\n";
    write(QStringLiteral("p/s.jsonl"), line("a", "2026-03-15T08:00:00Z", 10) + undated,
          kParseEngineNow - 86400);
    EXPECT_EQ(m_engine->parseAll(kParseEngineNow).todayTokens.outputTokens, 0);
    write(QStringLiteral("p/s.jsonl"), line("b", "2026-03-16T09:00:00Z", 5), kParseEngineNow - 30,
          QIODevice::Append);
    const ParseResult appended = m_engine->parseAll(kParseEngineNow);
    EXPECT_EQ(appended.todayTokens.outputTokens, 12); // b and the undated line
    EXPECT_EQ(appended.last7Tokens.outputTokens, 22);
    EXPECT_EQ(appended, makeEngine()->parseAll(kParseEngineNow));
}

// A session resumed after weeks holds replies dated before the window. An append to it keeps them
// in its entry, as a read from the start does: the fold takes in the new reply alone, and the
// entry and figures are what a parse from nothing gives.
TEST_F(ClaudeParseEngineTest, AnAppendToASessionWithRepliesBeforeTheWindowIsFoldedAlone)
{
    const QString path =
        write(QStringLiteral("p/s.jsonl"),
              line("old", "2026-01-20T08:00:00Z", 10) + line("a", "2026-03-16T08:00:00Z", 20),
              kParseEngineNow - 60);
    write(QStringLiteral("p/t.jsonl"), line("b", "2026-03-16T08:00:00Z", 40), kParseEngineNow - 60);
    m_engine->parseAll(kParseEngineNow);
    ASSERT_EQ(m_engine->wholeFolds(), 1);
    write(QStringLiteral("p/s.jsonl"), line("c", "2026-03-16T09:00:00Z", 5), kParseEngineNow - 30,
          QIODevice::Append);
    const ParseResult appended = m_engine->parseAll(kParseEngineNow);
    EXPECT_EQ(m_engine->wholeFolds(), 1);
    EXPECT_EQ(appended.todayTokens.outputTokens, 65);
    EXPECT_EQ(m_engine->fileCache().value(path).replies.size(), 3U); // "old" kept
    const std::unique_ptr<ClaudeParseEngine> fresh = makeEngine();
    EXPECT_EQ(appended, fresh->parseAll(kParseEngineNow));
    EXPECT_EQ(m_engine->fileCache().value(path), fresh->fileCache().value(path));
}

TEST_F(ClaudeParseEngineTest, AGrownFileGetsANewSessionRecordAndTheOthersKeepTheirs)
{
    write(QStringLiteral("p/s.jsonl"), line("a", "2026-03-16T08:00:00Z", 10), kParseEngineNow - 60);
    write(QStringLiteral("p/t.jsonl"), line("b", "2026-03-16T08:00:00Z", 20), kParseEngineNow - 60);
    const ParseResult first = m_engine->parseAll(kParseEngineNow);
    write(QStringLiteral("p/s.jsonl"), line("c", "2026-03-16T09:00:00Z", 5), kParseEngineNow - 30,
          QIODevice::Append);
    const ParseResult grown = m_engine->parseAll(kParseEngineNow);
    const auto outputOf = [](const ParseResult& result, const char* id) {
        return result.sessionDays.value(QString::fromLatin1(id))
            .at(kToday)
            .value(QStringLiteral("claude-opus-4-5"))
            .outputTokens;
    };
    EXPECT_EQ(outputOf(first, "s"), 10);
    EXPECT_EQ(outputOf(grown, "s"), 15);
    EXPECT_EQ(outputOf(grown, "t"), 20);
    EXPECT_EQ(grown.sessionDays.value(QStringLiteral("t")),
              first.sessionDays.value(QStringLiteral("t")));
    ASSERT_EQ(grown.sessions.size(), 2);
    // A parse of the same tree from nothing gives the same records.
    EXPECT_EQ(makeEngine()->parseAll(kParseEngineNow).sessions, grown.sessions);
}

struct ParseEngineRewriteCase {
    const char* name;
    QByteArray rewritten;
    double secondsBeforeNow; // the rewritten file's modification time
    qint64 expectedOutput;
};

const ParseEngineRewriteCase kParseEngineRewriteCases[] = {
    {"Truncated", line("z", "2026-03-16T08:00:00Z", 3), 10, 3},
    {"RotatedToEmpty", QByteArray(), 10, 0},
    // Same size, same modification time as the first read: only the change time tells.
    {"SameSizeWithItsTimePutBack",
     line("a", "2026-03-16T08:00:00Z", 90) + line("b", "2026-03-16T08:00:00Z", 20), 60, 110},
};

class ClaudeParseEngineRewriteTest : public ClaudeParseEngineTest,
                                     public ::quillmere::testing::TableRow<ParseEngineRewriteCase> {
};

TABLE_TEST_P(ClaudeParseEngineRewriteTest, ReadsARewrittenFileAgainFromTheStart)
{
    write(QStringLiteral("p/s.jsonl"),
          line("a", "2026-03-16T08:00:00Z", 10) + line("b", "2026-03-16T08:00:00Z", 20),
          kParseEngineNow - 60);
    m_engine->parseAll(kParseEngineNow);
    write(QStringLiteral("p/s.jsonl"), GetParam().rewritten,
          kParseEngineNow - GetParam().secondsBeforeNow);
    EXPECT_EQ(m_engine->parseAll(kParseEngineNow).todayTokens.outputTokens,
              GetParam().expectedOutput);
}

INSTANTIATE_TABLE(Cases, ClaudeParseEngineRewriteTest, kParseEngineRewriteCases,
                  [](const auto& testCase) { return std::string(testCase.param.name); });

// A transcript rewritten shorter with the same replies and its time put back, its title or
// folder changed: the session shows what the second read found, whether the transcript is the
// session's only record or stands beside a sub-agent's.
struct ParseEngineDataCase {
    const char* name;
    QByteArray first;  // the data line the first read finds
    QByteArray second; // the one the second read finds instead
    bool subagent;     // a sub-agent transcript of the session beside it
    const char* title;
    const char* project;
};

const QByteArray kOldTitle = R"({"type":"ai-title","aiTitle":"An old title"})"
                             "\n";
const QByteArray kNewTitle = R"({"type":"ai-title","aiTitle":"New"})"
                             "\n";
const QByteArray kFirstFolder = R"({"type":"ai-title","aiTitle":"T","cwd":"/work/first"})"
                                "\n";
const QByteArray kSecondFolder = R"({"type":"ai-title","aiTitle":"T","cwd":"/work/two"})"
                                 "\n";

const ParseEngineDataCase kParseEngineDataCases[] = {
    {"ANewTitle", kOldTitle, kNewTitle, false, "New", nullptr},
    {"ANewTitleBesideASubagent", kOldTitle, kNewTitle, true, "New", nullptr},
    {"ANewFolder", kFirstFolder, kSecondFolder, false, "T", "two"},
    {"ANewFolderBesideASubagent", kFirstFolder, kSecondFolder, true, "T", "two"},
};

class ClaudeParseEngineDataTest : public ClaudeParseEngineTest,
                                  public ::quillmere::testing::TableRow<ParseEngineDataCase> {};

TABLE_TEST_P(ClaudeParseEngineDataTest, ARewrittenTranscriptsSessionShowsItsNewData)
{
    const QByteArray replies = line("a", "2026-03-16T08:00:00Z", 10);
    write(QStringLiteral("p/s.jsonl"), replies + GetParam().first, kParseEngineNow - 60);
    write(QStringLiteral("p/t.jsonl"), line("b", "2026-03-16T08:00:00Z", 20), kParseEngineNow - 60);
    if (GetParam().subagent) {
        write(QStringLiteral("p/s/subagents/agent-1.jsonl"), line("c", "2026-03-16T09:00:00Z", 5),
              kParseEngineNow - 60);
    }
    m_engine->parseAll(kParseEngineNow);
    write(QStringLiteral("p/s.jsonl"), replies + GetParam().second, kParseEngineNow - 60);
    const ParseResult result = m_engine->parseAll(kParseEngineNow);
    const auto session =
        std::find_if(result.sessions.cbegin(), result.sessions.cend(),
                     [](const insights::SessionUsage& usage) { return usage.id == u"s"; });
    ASSERT_NE(session, result.sessions.cend());
    EXPECT_EQ(session->title, QString::fromLatin1(GetParam().title));
    EXPECT_EQ(session->project, GetParam().project
                                    ? std::optional(QString::fromLatin1(GetParam().project))
                                    : std::nullopt);
    EXPECT_EQ(session->totalTokens(), GetParam().subagent ? 2'015 : 1'010);
    // A parse of the same tree from nothing gives the same records.
    EXPECT_EQ(makeEngine()->parseAll(kParseEngineNow).sessions, result.sessions);
}

INSTANTIATE_TABLE(Cases, ClaudeParseEngineDataTest, kParseEngineDataCases,
                  [](const auto& testCase) { return std::string(testCase.param.name); });

// An assistant line of claude-opus-4-5 with 1000 input tokens; `id` or `request` may be absent.
QByteArray reply(const char* id, const char* request, const char* time, int output)
{
    QByteArray text = R"({"type":"assistant","timestamp":")" + QByteArray(time) + '"';
    if (request) {
        text += R"(,"requestId":")" + QByteArray(request) + '"';
    }
    text += R"(,"message":{)";
    if (id) {
        text += R"("id":")" + QByteArray(id) + R"(",)";
    }
    return text + R"("model":"claude-opus-4-5","usage":{"input_tokens":1000,"output_tokens":)" +
           QByteArray::number(output) + "}}}\n";
}

// Copies of replies where Claude Code leaves them: a resumed session's file, content blocks
// without a request id, a late replay, a sub-agent of the same session, and copies outside the
// window. Worked out by hand, each reply once (output tokens; 1000 input tokens per reply):
//   today (03-16): A 25, C 40, D 5, E 50, F 3, U 7 = 130 output, 6000 input
//   03-10: B 30 (three content blocks) → last 7 days, month, 30 days: 160 output, 7000 input
// Session s1 (main and sub-agent) holds A B C D F U: 110 output + 6000 input = 6110 tokens.
// Session s2 holds A C E (its copy of B is dated before the window): 115 + 3000 = 3115.
class ClaudeParseEngineCopiesTest : public ClaudeParseEngineTest {
protected:
    void writeTree()
    {
        m_main = write(QStringLiteral("p/s1.jsonl"),
                       reply("A", "rA", "2026-03-16T08:00:00Z", 10) +
                           reply("A", "rA", "2026-03-16T08:00:01Z", 25) +
                           reply("B", nullptr, "2026-03-10T08:00:00Z", 30) +
                           reply("B", nullptr, "2026-03-10T08:00:00Z", 30) +
                           reply("B", nullptr, "2026-03-10T08:00:00Z", 30) +
                           reply("C", "rC", "2026-03-16T09:00:00Z", 40) +
                           reply("D", "rD", "2026-03-16T09:30:00Z", 5) +
                           reply("C", "rC", "2026-03-16T09:00:00Z", 40) +
                           reply(nullptr, nullptr, "2026-03-16T10:00:00Z", 7),
                       kParseEngineNow - 600);
        write(QStringLiteral("p/s1/subagents/agent-1.jsonl"),
              reply("D", "rD", "2026-03-16T09:30:00Z", 5) +
                  reply("F", "rF", "2026-03-16T09:40:00Z", 3),
              kParseEngineNow - 500);
        m_resumed = write(QStringLiteral("p/s2.jsonl"),
                          reply("B", nullptr, "2026-01-01T08:00:00Z", 30) +
                              reply("A", "rA", "2026-03-16T08:00:01Z", 25) +
                              reply("C", "rC", "2026-03-16T09:00:00Z", 40) +
                              reply("E", "rE", "2026-03-16T11:00:00Z", 50),
                          kParseEngineNow - 60);
        // Last changed before the window: never read, though it holds a copy of E.
        write(QStringLiteral("old/s0.jsonl"), reply("E", "rE", "2026-03-16T11:00:00Z", 50),
              *base::Instant::fromIso8601(u"2026-01-05T09:00:00Z"));
    }
    static void expectTotals(const ParseResult& result)
    {
        EXPECT_EQ(result.todayTokens.outputTokens, 130);
        EXPECT_EQ(result.todayTokens.inputTokens, 6000);
        EXPECT_EQ(result.last7Tokens.outputTokens, 160);
        EXPECT_EQ(result.last7Tokens.inputTokens, 7000);
        EXPECT_EQ(result.monthTokens.outputTokens, 160);
        EXPECT_EQ(result.last30Tokens.outputTokens, 160);
        EXPECT_EQ(result.modelBreakdown.value(QStringLiteral("claude-opus-4-5")), 7);
        EXPECT_EQ(result.dailyModelCounts.at(kToday).value(QStringLiteral("claude-opus-4-5")), 6);
        // claude-opus-4-5: $5 per million input, $25 per million output tokens.
        EXPECT_NEAR(result.todayCost, 6000 * 5e-6 + 130 * 25e-6, 1e-12);
        EXPECT_NEAR(result.last30Cost, 7000 * 5e-6 + 160 * 25e-6, 1e-12);
        EXPECT_EQ(result.sessionCount, 3);
        ASSERT_EQ(result.sessions.size(), 2);
        for (const insights::SessionUsage& session : result.sessions) {
            EXPECT_EQ(session.totalTokens(), session.id == QStringLiteral("s1") ? 6110 : 3115)
                << session.id.toStdString();
        }
    }

    QString m_main;
    QString m_resumed;
};

TEST_F(ClaudeParseEngineCopiesTest, CountsEachReplyOnceOverallAndOncePerSession)
{
    writeTree();
    expectTotals(m_engine->parseAll(kParseEngineNow));
}

TEST_F(ClaudeParseEngineCopiesTest, WarmAndAfterATouchTheTotalsStay)
{
    writeTree();
    m_engine->parseAll(kParseEngineNow);
    qint64 lines = m_engine->linesRead();
    expectTotals(m_engine->parseAll(kParseEngineNow));
    EXPECT_EQ(m_engine->linesRead(), lines); // warm: nothing read

    write(QStringLiteral("p/s2.jsonl"), QByteArray(), kParseEngineNow - 10, QIODevice::Append);
    lines = m_engine->linesRead();
    expectTotals(m_engine->parseAll(kParseEngineNow));
    EXPECT_EQ(m_engine->linesRead() - lines, 4); // the touched file alone, from its start
}

TEST_F(ClaudeParseEngineCopiesTest, ACachedTreeGivesTheSameTotals)
{
    writeTree();
    m_engine->parseAll(kParseEngineNow);
    m_engine->saveParseCache(true, kParseEngineNow);
    m_engine = makeEngine();
    m_engine->loadParseCache();
    ASSERT_FALSE(m_engine->isCacheEmpty());
    expectTotals(m_engine->parseAll(kParseEngineNow));
    EXPECT_EQ(m_engine->linesRead(), 0);
}

// Changes Claude Code makes to the copies tree while a parser holds its fold: appends it folds
// in alone, and changes after which it folds the window again. Either way the result must be
// what a parser that starts from nothing gives for the same files.
struct ParseEngineChangeCase {
    const char* name;
    const char* file; // under projects/p/
    QByteArray contents;
    QIODevice::OpenMode mode;
};

const ParseEngineChangeCase kParseEngineChangeCases[] = {
    {"ANewReply", "s1.jsonl", reply("G", "rG", "2026-03-16T11:30:00Z", 9), QIODevice::Append},
    {"ALargerCopyOfAReplyAnotherSessionCounted", "s1.jsonl",
     reply("E", "rE", "2026-03-16T11:00:00Z", 60), QIODevice::Append},
    {"ASmallerCopyOfAReplyAnotherSessionCounted", "s1.jsonl",
     reply("E", "rE", "2026-03-16T11:00:00Z", 20), QIODevice::Append},
    {"AnEqualCopyInAnEarlierTranscript", "s1.jsonl", reply("E", "rE", "2026-03-16T11:00:00Z", 50),
     QIODevice::Append},
    {"AnEarlierCopyMovesTheReplysDay", "s1.jsonl", reply("E", "rE", "2026-03-12T11:00:00Z", 50),
     QIODevice::Append},
    {"AStreamedCopyGrowsItsOwnReply", "s2.jsonl", reply("C", "rC", "2026-03-16T09:00:00Z", 45),
     QIODevice::Append},
    {"ACopyInTheSubAgentOfTheSameSession", "s1/subagents/agent-1.jsonl",
     reply("A", "rA", "2026-03-16T08:00:02Z", 30), QIODevice::Append},
    {"ALineWithoutAMessageID", "s2.jsonl", reply(nullptr, nullptr, "2026-03-16T11:40:00Z", 4),
     QIODevice::Append},
    {"APromptAndItsReply", "s2.jsonl",
     R"({"type":"user","timestamp":"2026-03-16T11:45:00Z","message":{"role":"user","content":"go on"}})"
     "\n" +
         reply("H", "rH", "2026-03-16T11:46:00Z", 11),
     QIODevice::Append},
    {"Shrunk", "s2.jsonl", reply("C", "rC", "2026-03-16T09:00:00Z", 40), QIODevice::WriteOnly},
    {"NewFile", "s3.jsonl", reply("E", "rE", "2026-03-16T11:00:00Z", 70), QIODevice::WriteOnly},
};

class ClaudeParseEngineChangeTest : public ClaudeParseEngineCopiesTest,
                                    public ::quillmere::testing::TableRow<ParseEngineChangeCase> {};

TABLE_TEST_P(ClaudeParseEngineChangeTest, GivesWhatAParseFromNothingGives)
{
    writeTree();
    m_engine->parseAll(kParseEngineNow);
    write(QStringLiteral("p/") + QLatin1String(GetParam().file), GetParam().contents,
          kParseEngineNow - 30, GetParam().mode);
    const qint64 lines = m_engine->linesRead();
    const ParseResult changed = m_engine->parseAll(kParseEngineNow);
    EXPECT_EQ(changed, makeEngine()->parseAll(kParseEngineNow));
    if (GetParam().mode == QIODevice::Append) {
        EXPECT_EQ(m_engine->linesRead() - lines, GetParam().contents.count('\n')); // read on
    }
}

INSTANTIATE_TABLE(Cases, ClaudeParseEngineChangeTest, kParseEngineChangeCases,
                  [](const auto& testCase) { return std::string(testCase.param.name); });

// A transcript replaced by another file (a new inode) is read from its start and folded again.
TEST_F(ClaudeParseEngineCopiesTest, AReplacedTranscriptGivesWhatAParseFromNothingGives)
{
    writeTree();
    m_engine->parseAll(kParseEngineNow);
    const QString replacement = write(QStringLiteral("p/s2.jsonl.new"),
                                      reply("A", "rA", "2026-03-16T08:00:01Z", 25) +
                                          reply("E", "rE", "2026-03-16T11:00:00Z", 55) +
                                          reply("K", "rK", "2026-03-16T11:10:00Z", 6),
                                      kParseEngineNow - 30);
    ASSERT_EQ(::rename(QFile::encodeName(replacement).constData(),
                       QFile::encodeName(m_resumed).constData()),
              0);
    EXPECT_EQ(m_engine->parseAll(kParseEngineNow), makeEngine()->parseAll(kParseEngineNow));
}

// Two transcripts grown between parses: the window is folded again.
TEST_F(ClaudeParseEngineCopiesTest, TwoGrownTranscriptsGiveWhatAParseFromNothingGives)
{
    writeTree();
    m_engine->parseAll(kParseEngineNow);
    write(QStringLiteral("p/s1.jsonl"), reply("E", "rE", "2026-03-16T11:00:00Z", 65),
          kParseEngineNow - 30, QIODevice::Append);
    write(QStringLiteral("p/s2.jsonl"), reply("A", "rA", "2026-03-16T08:00:01Z", 35),
          kParseEngineNow - 30, QIODevice::Append);
    EXPECT_EQ(m_engine->parseAll(kParseEngineNow), makeEngine()->parseAll(kParseEngineNow));
}

struct ParseEngineRereadCase {
    const char* name;
    int touched;      // of the three transcripts, read again from their starts
    bool recordsKept; // whether the untouched one keeps its session record
};

// Once more than half of the transcripts were read again, the session records are made anew, so
// that nothing made before holds on to the memory it shares pages with; fewer, and the others
// keep theirs. The cache's table stays: since the restart its keys are the listing's paths, and
// a second table beside it would be the read's peak.
const ParseEngineRereadCase kParseEngineRereadCases[] = {
    {"OneOfThree", 1, true},
    {"TwoOfThree", 2, false},
    {"AllThree", 3, false},
};

class ClaudeParseEngineRereadTest : public ClaudeParseEngineTest,
                                    public ::quillmere::testing::TableRow<ParseEngineRereadCase> {};

TABLE_TEST_P(ClaudeParseEngineRereadTest, MostTranscriptsReadAgainRenewTheKeptState)
{
    const QStringList names{QStringLiteral("s1"), QStringLiteral("s2"), QStringLiteral("s3")};
    QStringList paths;
    for (const QString& name : names) {
        const QByteArray folder = R"({"type":"ai-title","aiTitle":"A title","cwd":"/work/)";
        paths.append(write(QStringLiteral("p/") + name + QStringLiteral(".jsonl"),
                           line(name.toLatin1().constData(), "2026-03-16T08:00:00Z", 10) + folder +
                               name.toLatin1() + "\"}\n",
                           kParseEngineNow - 60));
    }
    // A restart: the cache's keys are the paths read from the cache file.
    m_engine->parseAll(kParseEngineNow);
    m_engine->saveParseCache(true, kParseEngineNow);
    m_engine = makeEngine();
    m_engine->loadParseCache();
    const ParseResult before = m_engine->parseAll(kParseEngineNow);
    // The keys are the listing's paths once the cache was loaded.
    const CachedFile* entryBefore = &*m_engine->fileCache().constFind(paths.last());
    const QString keyBefore = m_engine->fileCache().constFind(paths.last()).key();
    for (qsizetype at = 0; at < GetParam().touched; ++at) {
        // The same contents with a new modification time: read again from the start.
        write(QStringLiteral("p/") + names[at] + QStringLiteral(".jsonl"), QByteArray(),
              kParseEngineNow - 30, QIODevice::Append);
    }
    const ParseResult after = m_engine->parseAll(kParseEngineNow);
    EXPECT_EQ(after, makeEngine()->parseAll(kParseEngineNow));
    // The last transcript is never touched.
    const CachedFile* entryAfter = &*m_engine->fileCache().constFind(paths.last());
    EXPECT_EQ(entryAfter, entryBefore);
    // The key the restart took from the listing is the one the entry stays filed under: a path
    // read from the cache file is not kept beside the listing's.
    EXPECT_EQ(m_engine->fileCache().constFind(paths.last()).key().constData(),
              keyBefore.constData());
    const auto projectOfS3 = [](const ParseResult& result) {
        const auto found =
            std::find_if(result.sessions.cbegin(), result.sessions.cend(),
                         [](const insights::SessionUsage& session) { return session.id == u"s3"; });
        return found != result.sessions.cend() && found->project ? found->project->constData()
                                                                 : nullptr;
    };
    ASSERT_NE(projectOfS3(before), nullptr);
    EXPECT_EQ(projectOfS3(after) == projectOfS3(before), GetParam().recordsKept);
}

INSTANTIATE_TABLE(Cases, ClaudeParseEngineRereadTest, kParseEngineRereadCases,
                  [](const auto& testCase) { return std::string(testCase.param.name); });

struct ParseEngineSameReadCase {
    const char* name;
    int secondOutput; // the reply's output tokens when the transcript is read again
    int firstPadding; // spaces in the title line as first written, none when read again
    bool entryKept;   // whether the cache keeps what the first read made
};

const ParseEngineSameReadCase kParseEngineSameReadCases[] = {
    {"NothingNew", 10, 0, true},
    {"AnotherReplyOfTheSameSize", 20, 0, false},
    {"TheSameRepliesInFewerBytes", 10, 3, false},
};

class ClaudeParseEngineSameReadTest
    : public ClaudeParseEngineTest,
      public ::quillmere::testing::TableRow<ParseEngineSameReadCase> {};

// A transcript read again from its start that holds what it held keeps its entry, dated anew;
// one that holds anything else, or the same in another number of bytes, gets the new read's.
// Either way an append is read from the end of the last read, before a restart and after.
TABLE_TEST_P(ClaudeParseEngineSameReadTest, AReadWithNothingNewKeepsTheEntry)
{
    const auto contents = [](int output, int padding) {
        return line("a", "2026-03-16T08:00:00Z", output) + R"({"type":"ai-title",)" +
               QByteArray(padding, ' ') + R"("aiTitle":"T","cwd":"/work/s"})" + "\n";
    };
    const QString path = write(QStringLiteral("p/s.jsonl"), contents(10, GetParam().firstPadding),
                               kParseEngineNow - 60);
    m_engine->parseAll(kParseEngineNow);
    const QChar* const folderBefore =
        m_engine->fileCache().constFind(path)->sessionMeta->cwd->constData();
    write(QStringLiteral("p/s.jsonl"), contents(GetParam().secondOutput, 0), kParseEngineNow - 30);
    const qint64 lines = m_engine->linesRead();
    const ParseResult result = m_engine->parseAll(kParseEngineNow);
    EXPECT_EQ(m_engine->linesRead() - lines, 2); // read again whole
    EXPECT_EQ(result, makeEngine()->parseAll(kParseEngineNow));
    EXPECT_EQ(result.todayTokens.outputTokens, GetParam().secondOutput);
    const CachedFile& entry = *m_engine->fileCache().constFind(path);
    EXPECT_EQ(entry.sessionMeta->cwd->constData() == folderBefore, GetParam().entryKept);
    // Dated as the file is now: the next parse reads nothing.
    EXPECT_EQ(entry.modDate, kParseEngineNow - 30);
    m_engine->parseAll(kParseEngineNow);
    EXPECT_EQ(m_engine->linesRead() - lines, 2);
    write(QStringLiteral("p/s.jsonl"), line("b", "2026-03-16T09:00:00Z", 5), kParseEngineNow - 10,
          QIODevice::Append);
    EXPECT_EQ(m_engine->parseAll(kParseEngineNow).todayTokens.outputTokens,
              GetParam().secondOutput + 5);
    m_engine->saveParseCache(true, kParseEngineNow);
    const std::unique_ptr<ClaudeParseEngine> restarted = makeEngine();
    restarted->loadParseCache();
    EXPECT_EQ(restarted->parseAll(kParseEngineNow).todayTokens.outputTokens,
              GetParam().secondOutput + 5);
}

INSTANTIATE_TABLE(Cases, ClaudeParseEngineSameReadTest, kParseEngineSameReadCases,
                  [](const auto& testCase) { return std::string(testCase.param.name); });

TEST_F(ClaudeParseEngineTest, CacheOfTheEarlierVersionIsReadAgain)
{
    write(QStringLiteral("p/s.jsonl"), line("a", "2026-03-16T08:00:00Z", 10), kParseEngineNow - 60);
    QFile file(m_engine->parseCacheURL());
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    // A version-7 entry claims the file was read to its end with 999 output tokens.
    file.write(
        R"({"schemaVersion":7,"timeZoneIdentifier":"UTC","entries":{")" +
        m_config.filePath(QStringLiteral("projects/p/s.jsonl")).toUtf8() +
        R"(":{"modDate":795326340,"parsedBytes":95,"days":[795312000,{"tokens":)"
        R"({"inputTokens":0,"outputTokens":999,"cacheCreationTokens":0,"cacheReadTokens":0},)"
        R"("tokensByModel":{},"modelCounts":{}}]}}})");
    file.close();
    m_engine->loadParseCache();
    EXPECT_TRUE(m_engine->isCacheEmpty());
    EXPECT_EQ(m_engine->parseAll(kParseEngineNow).todayTokens.outputTokens, 10);
}

// A cache of the version before keys its replies by their ids' text: dropped whole, never
// mixed with replies read again.
TEST_F(ClaudeParseEngineTest, CacheOfThePreviousVersionIsDroppedWhole)
{
    write(QStringLiteral("p/s.jsonl"), line("a", "2026-03-16T08:00:00Z", 10), kParseEngineNow - 60);
    m_engine->parseAll(kParseEngineNow);
    m_engine->saveParseCache(true, kParseEngineNow);
    QFile file(m_engine->parseCacheURL());
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const QByteArray saved = file.readAll();
    file.close();
    const QByteArray version = "\"schemaVersion\":" + QByteArray::number(CacheFile::kSchemaVersion);
    ASSERT_TRUE(saved.contains(version));
    for (const int written : {CacheFile::kSchemaVersion, CacheFile::kSchemaVersion - 1}) {
        ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write(
            QByteArray(saved).replace(version, "\"schemaVersion\":" + QByteArray::number(written)));
        file.close();
        const std::unique_ptr<ClaudeParseEngine> reloaded = makeEngine();
        reloaded->loadParseCache();
        EXPECT_EQ(reloaded->isCacheEmpty(), written != CacheFile::kSchemaVersion) << written;
    }
}

TEST_F(ClaudeParseEngineTest, DeletedTranscriptLeavesTheCache)
{
    const QString path = write(QStringLiteral("p/s.jsonl"), line("a", "2026-03-16T08:00:00Z", 10),
                               kParseEngineNow - 60);
    m_engine->parseAll(kParseEngineNow);
    m_engine->saveParseCache(true, kParseEngineNow);
    QFile::remove(path);
    EXPECT_EQ(m_engine->parseAll(kParseEngineNow).sessionCount, 0);
    EXPECT_TRUE(m_engine->fileCache().isEmpty());
    EXPECT_TRUE(m_engine->isCacheDirty());
}

TEST_F(ClaudeParseEngineTest, CacheOfAnotherZoneIsIgnored)
{
    write(QStringLiteral("p/s.jsonl"), line("a", "2026-03-16T08:00:00Z", 10), kParseEngineNow - 60);
    m_engine->parseAll(kParseEngineNow);
    m_engine->saveParseCache(true, kParseEngineNow);
    ClaudeParseEngine other(m_config.filePath(QStringLiteral("projects")), m_cache.path(),
                            QTimeZone("Asia/Tokyo"));
    other.loadParseCache();
    EXPECT_TRUE(other.isCacheEmpty());
}

TEST_F(ClaudeParseEngineTest, UnforcedSaveWaitsThreeHundredSeconds)
{
    const QString path = write(QStringLiteral("p/s.jsonl"), line("a", "2026-03-16T08:00:00Z", 10),
                               kParseEngineNow - 60);
    m_engine->parseAll(kParseEngineNow); // saves: the first write is due at once
    ASSERT_TRUE(QFile::exists(m_engine->parseCacheURL()));
    write(QStringLiteral("p/s.jsonl"), line("b", "2026-03-16T08:00:00Z", 1), kParseEngineNow - 5,
          QIODevice::Append);
    m_engine->parseAll(kParseEngineNow + 100);
    EXPECT_TRUE(m_engine->isCacheDirty());
    m_engine->saveParseCache(true, kParseEngineNow + 100);
    EXPECT_FALSE(m_engine->isCacheDirty());
    Q_UNUSED(path)
}

// A cache folder that cannot be written (here a file stands in its place): the parse cache and
// the top-sessions archive are said unsaved, and both are tried again once it can be.
TEST_F(ClaudeParseEngineTest, CachesThatCannotBeSavedAreSaidAndTriedAgain)
{
    const QString blocked = m_cache.filePath(QStringLiteral("blocked"));
    ASSERT_TRUE(QFile(blocked).open(QIODevice::WriteOnly));
    ClaudeParseEngine engine(m_config.filePath(QStringLiteral("projects")), blocked,
                             QTimeZone::utc());
    write(QStringLiteral("p/s.jsonl"), line("a", "2026-03-16T08:00:00Z", 10), kParseEngineNow - 60);
    engine.setPendingArchiveSeed({});
    engine.parseAll(kParseEngineNow);
    engine.saveTopSessionsArchive(true, kParseEngineNow);
    const QString reason = QString::fromLocal8Bit(std::strerror(ENOTDIR));
    EXPECT_EQ(base::StorageNotice::shared().reason(engine.parseCacheURL()), reason);
    EXPECT_EQ(base::StorageNotice::shared().reason(engine.topSessionsCacheURL()), reason);
    EXPECT_TRUE(engine.isCacheDirty());

    ASSERT_TRUE(QFile::remove(blocked));
    engine.saveParseCache(false, kParseEngineNow + 300);
    engine.saveTopSessionsArchive(false, kParseEngineNow + 300);
    EXPECT_TRUE(QFile::exists(engine.parseCacheURL()));
    EXPECT_TRUE(QFile::exists(engine.topSessionsCacheURL()));
    EXPECT_FALSE(base::StorageNotice::shared().reason(engine.parseCacheURL()));
    EXPECT_FALSE(base::StorageNotice::shared().reason(engine.topSessionsCacheURL()));
}

TEST_F(ClaudeParseEngineTest, SameLeafNameInTwoPlacesKeepsSeparateCaches)
{
    QTemporaryDir other;
    ClaudeParseEngine first(m_config.filePath(QStringLiteral(".work/projects")), m_cache.path());
    ClaudeParseEngine second(other.filePath(QStringLiteral(".work/projects")), m_cache.path());
    EXPECT_TRUE(first.cacheRootName().startsWith(QStringLiteral("work-")));
    EXPECT_NE(first.parseCacheURL(), second.parseCacheURL());
    EXPECT_NE(first.topSessionsCacheURL(), second.topSessionsCacheURL());
}

TEST_F(ClaudeParseEngineTest, ArchiveOfAnotherVersionIsIgnoredAndTheSeedMakesItReady)
{
    QFile file(m_engine->topSessionsCacheURL());
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(R"({"schemaVersion":2,"sessions":[]})");
    file.close();
    m_engine->loadTopSessionsArchive();
    EXPECT_FALSE(m_engine->isArchiveReady());

    const QString old = write(QStringLiteral("p/old.jsonl"), line("o", "2026-01-05T08:00:00Z", 7),
                              *base::Instant::fromIso8601(u"2026-01-05T09:00:00Z"));
    const QList<ClaudeParseEngine::SeedFile> seeds = m_engine->seedFiles(kParseEngineNow);
    ASSERT_EQ(seeds.size(), 1);
    EXPECT_EQ(seeds.first().file.path, old);
    const std::optional<SessionPair> record = seedOne(*m_engine, seeds.first());
    ASSERT_TRUE(record);
    m_engine->setPendingArchiveSeed({record->first});
    const ParseResult result = m_engine->parseAll(kParseEngineNow);
    EXPECT_TRUE(m_engine->isArchiveReady());
    ASSERT_EQ(result.allTimeSessions.size(), 1);
    EXPECT_EQ(result.allTimeSessions.first().id, QStringLiteral("old"));

    m_engine->saveTopSessionsArchive(true, kParseEngineNow);
    auto reloaded = makeEngine();
    reloaded->loadTopSessionsArchive();
    EXPECT_TRUE(reloaded->isArchiveReady());
    EXPECT_EQ(reloaded->archive(), m_engine->archive());
}

// A transcript of the window whose session began before it: the seed takes its days before the
// window from the parse's entry, reading nothing again, and makes the record a read makes.
TEST_F(ClaudeParseEngineTest, SeedOfASessionBegunBeforeTheWindowTakesTheParsedEntry)
{
    write(QStringLiteral("p/s.jsonl"),
          line("old", "2026-01-20T08:00:00Z", 10) + line("a", "2026-03-16T08:00:00Z", 20),
          kParseEngineNow - 60);
    m_engine->parseAll(kParseEngineNow);
    const qint64 linesBefore = m_engine->linesRead();
    const QList<ClaudeParseEngine::SeedFile> seeds = m_engine->seedFiles(kParseEngineNow);
    ASSERT_EQ(seeds.size(), 1);
    ASSERT_FALSE(seeds.first().old);

    const std::optional<SessionPair> record = seedOne(*m_engine, seeds.first());

    EXPECT_EQ(m_engine->linesRead(), linesBefore);
    ASSERT_TRUE(record);
    EXPECT_EQ(record, seedOne(*makeEngine(), seeds.first())); // no entry there
    const base::Instant day = *base::Instant::fromIso8601(u"2026-01-20T00:00:00Z");
    ASSERT_EQ(record->first.days.size(), 1U); // the days of the window are the parse's
    EXPECT_EQ(record->first.days.at(day).value(QStringLiteral("claude-opus-4-5")).outputTokens, 10);
}

// The transcripts of one project read by a parse keep its working folder's text once.
TEST_F(ClaudeParseEngineTest, TranscriptsOfOneFolderKeepItsTextOnce)
{
    const QByteArray inFolder =
        R"({"type":"user","cwd":"/home/me/work","timestamp":"2026-03-16T07:00:00Z",)"
        R"("message":{"role":"user","content":"go"}})"
        "\n";
    write(QStringLiteral("p/a.jsonl"), inFolder + line("a", "2026-03-16T08:00:00Z", 1),
          kParseEngineNow - 60);
    write(QStringLiteral("p/b.jsonl"), inFolder + line("b", "2026-03-16T08:00:00Z", 2),
          kParseEngineNow - 60);
    const auto folderTexts = [](const ClaudeParseEngine& engine) {
        QSet<const QChar*> texts;
        for (const CachedFile& entry : engine.fileCache()) {
            EXPECT_EQ(entry.sessionMeta->cwd, QStringLiteral("/home/me/work"));
            texts.insert(entry.sessionMeta->cwd->constData());
        }
        return texts.size();
    };
    m_engine->parseAll(kParseEngineNow);
    ASSERT_EQ(m_engine->fileCache().size(), 2);
    EXPECT_EQ(folderTexts(*m_engine), 1);
    // Both read again, one with nothing new: the entry it keeps and the new one share the text.
    write(QStringLiteral("p/a.jsonl"), inFolder + line("a", "2026-03-16T08:00:00Z", 1),
          kParseEngineNow - 30);
    write(QStringLiteral("p/b.jsonl"), inFolder + line("b", "2026-03-16T08:00:00Z", 3),
          kParseEngineNow - 30);
    m_engine->parseAll(kParseEngineNow);
    EXPECT_EQ(folderTexts(*m_engine), 1);
}

// The primary model of a tie must not depend on the hash order, which changes from run to run.
TEST(TopModelTest, EqualCountsGoToTheFirstName)
{
    ModelCounts counts;
    for (int i = 19; i >= 0; --i) {
        counts.insert(QStringLiteral("m%1").arg(i, 2, 10, QLatin1Char('0')), 5);
    }
    EXPECT_EQ(topModel(counts), QStringLiteral("m00"));
    counts.insert(QStringLiteral("m07"), 6);
    EXPECT_EQ(topModel(counts), QStringLiteral("m07"));
    EXPECT_EQ(topModel({}), std::nullopt);
}

} // namespace
} // namespace quillmere::providers::claude
