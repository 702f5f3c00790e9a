#include "ClaudeParseEngineFixture.h"
#include "support/TableTest.h"

#include <QStringList>

#include <algorithm>

namespace quillmere::providers::claude {
namespace {

QByteArray prompt(const char* time)
{
    return QByteArray(R"({"type":"user","timestamp":")") + time +
           R"(","message":{"role":"user","content":"go on"}})"
           "\n";
}

// An append to one transcript, folded in alone: the session records of the other transcripts
// stand, and the changed session takes the place a parse from nothing gives it.
struct ParseEngineAppendCase {
    const char* name;
    const char* file; // under projects/p/
    QByteArray appended;
    const char* sessions; // the ids in the order of the result's sessions, worked out by hand
    qint64 todayOutput;
};

// The tree, by output tokens today: a 10; b a prompt, no reply yet; c 20, and 3 on 01-20, before
// the window; r 7 on 01-20 alone, no day in the window; s a prompt in its main transcript, 5 in
// its sub-agent's; t 1. Main transcripts' sessions come first, in path order, then those only a
// sub-agent gives: a c t s, 36 output tokens today.
const ParseEngineAppendCase kParseEngineAppendCases[] = {
    {"AReplyChangesTheDaysTotal", "a.jsonl", line("a2", "2026-03-16T10:00:00Z", 4), "a c t s", 40},
    {"AReplyOfANewModel", "c.jsonl", line("c2", "2026-03-16T10:00:00Z", 4, "claude-sonnet-4-5"),
     "a c t s", 40},
    {"AFirstReplyPutsItsSessionInPathOrder", "b.jsonl", line("b1", "2026-03-16T10:00:00Z", 6),
     "a b c t s", 42},
    {"AReplyBringsASessionAcrossTheWindowEdge", "r.jsonl", line("r2", "2026-03-16T10:00:00Z", 8),
     "a c r t s", 44},
    {"AReplyInTheMainTranscriptMovesItsSessionAmongTheMainOnes", "s.jsonl",
     line("s2", "2026-03-16T10:00:00Z", 2), "a c s t", 38},
    {"AReplyBeforeTheWindowLeavesTheOrder", "r.jsonl", line("r0", "2026-01-21T10:00:00Z", 9),
     "a c t s", 36},
};

class ClaudeParseEngineAppendTest : public ClaudeParseEngineTest,
                                    public ::quillmere::testing::TableRow<ParseEngineAppendCase> {
protected:
    void writeTree()
    {
        const base::Instant modified = kParseEngineNow - 600;
        write(QStringLiteral("p/a.jsonl"), line("a1", "2026-03-16T08:00:00Z", 10), modified);
        write(QStringLiteral("p/b.jsonl"), prompt("2026-03-16T08:00:00Z"), modified);
        write(QStringLiteral("p/c.jsonl"),
              line("c0", "2026-01-20T08:00:00Z", 3) + line("c1", "2026-03-16T08:00:00Z", 20),
              modified);
        write(QStringLiteral("p/r.jsonl"), line("r1", "2026-01-20T08:00:00Z", 7), modified);
        write(QStringLiteral("p/s.jsonl"), prompt("2026-03-16T08:00:00Z"), modified);
        write(QStringLiteral("p/s/subagents/agent-1.jsonl"), line("s1", "2026-03-16T09:00:00Z", 5),
              modified);
        write(QStringLiteral("p/t.jsonl"), line("t1", "2026-03-16T08:00:00Z", 1), modified);
    }
};

TABLE_TEST_P(ClaudeParseEngineAppendTest, RecordsTheChangedSessionAlone)
{
    writeTree();
    const ParseResult before = m_engine->parseAll(kParseEngineNow);
    ASSERT_EQ(before.todayTokens.outputTokens, 36);
    ASSERT_EQ(m_engine->wholeRecords(), 1);
    write(QStringLiteral("p/") + QLatin1String(GetParam().file), GetParam().appended,
          kParseEngineNow - 30, QIODevice::Append);
    const ParseResult appended = m_engine->parseAll(kParseEngineNow);
    EXPECT_EQ(m_engine->wholeFolds(), 1);
    EXPECT_EQ(m_engine->wholeRecords(), 1);
    EXPECT_EQ(appended.todayTokens.outputTokens, GetParam().todayOutput);
    QStringList ids;
    for (const insights::SessionUsage& session : appended.sessions) {
        ids.append(session.id);
    }
    EXPECT_EQ(ids, QString::fromLatin1(GetParam().sessions).split(u' '));
    EXPECT_EQ(appended, makeEngine()->parseAll(kParseEngineNow));
}

INSTANTIATE_TABLE(Cases, ClaudeParseEngineAppendTest, kParseEngineAppendCases,
                  [](const auto& testCase) { return std::string(testCase.param.name); });

// Lines without a time end their session at the file's date, which an append moves.
TEST_F(ClaudeParseEngineTest, AnAppendWithoutTimesEndsTheSessionAtTheNewFileDate)
{
    const auto undated = [](const char* id, int output) {
        return QByteArray(R"({"type":"assistant","requestId":"r)") + id + R"(","message":{"id":")" +
               id + R"(","model":"claude-opus-4-5","usage":{"input_tokens":1000,"output_tokens":)" +
               QByteArray::number(output) + "}}}\n";
    };
    write(QStringLiteral("p/u.jsonl"), undated("u1", 10), kParseEngineNow - 600);
    write(QStringLiteral("p/v.jsonl"), line("v1", "2026-03-16T08:00:00Z", 1),
          kParseEngineNow - 600);
    ASSERT_EQ(m_engine->parseAll(kParseEngineNow).sessions.size(), 2);
    write(QStringLiteral("p/u.jsonl"), undated("u2", 5), kParseEngineNow - 30, QIODevice::Append);
    const ParseResult appended = m_engine->parseAll(kParseEngineNow);
    ASSERT_EQ(appended.sessions.size(), 2);
    EXPECT_EQ(appended.sessions.first().id, QStringLiteral("u"));
    EXPECT_EQ(appended.sessions.first().end, kParseEngineNow - 30);
    EXPECT_EQ(appended.sessions.first().totalTokens(), 2015);
    EXPECT_EQ(appended, makeEngine()->parseAll(kParseEngineNow));
}

// A session of two transcripts keeps both when the records are made again beside an unchanged
// one of them: after a new transcript elsewhere, then after its sub-agent's was read again.
TEST_F(ClaudeParseEngineTest, ASessionOfSeveralTranscriptsKeepsThemWhenItsRecordsAreMadeAgain)
{
    write(QStringLiteral("p/s.jsonl"), line("a", "2026-03-16T08:00:00Z", 10),
          kParseEngineNow - 600);
    write(QStringLiteral("p/s/subagents/agent-1.jsonl"), line("b", "2026-03-16T09:00:00Z", 5),
          kParseEngineNow - 600);
    write(QStringLiteral("p/t.jsonl"), line("c", "2026-03-16T08:00:00Z", 1), kParseEngineNow - 600);
    const auto sessionOf = [](const ParseResult& result) {
        const auto found =
            std::find_if(result.sessions.cbegin(), result.sessions.cend(),
                         [](const insights::SessionUsage& session) { return session.id == u"s"; });
        return found != result.sessions.cend() ? found->totalTokens() : 0;
    };
    ASSERT_EQ(sessionOf(m_engine->parseAll(kParseEngineNow)), 2015);
    write(QStringLiteral("p/u.jsonl"), line("d", "2026-03-16T10:00:00Z", 2), kParseEngineNow - 60);
    const ParseResult added = m_engine->parseAll(kParseEngineNow);
    EXPECT_EQ(added.sessions.size(), 3);
    EXPECT_EQ(sessionOf(added), 2015);
    EXPECT_EQ(added, makeEngine()->parseAll(kParseEngineNow));
    write(QStringLiteral("p/s/subagents/agent-1.jsonl"), line("b", "2026-03-16T09:00:00Z", 5),
          kParseEngineNow - 30);
    const ParseResult reread = m_engine->parseAll(kParseEngineNow);
    EXPECT_EQ(sessionOf(reread), 2015);
    EXPECT_EQ(reread, makeEngine()->parseAll(kParseEngineNow));
}

} // namespace
} // namespace quillmere::providers::claude
