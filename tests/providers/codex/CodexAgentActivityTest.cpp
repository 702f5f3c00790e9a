/*
 * Checks how Codex session logs are read: the tail that tells whether a turn is running, and the
 * header that names the session. The turn tests join small JSON lines into a tail and expect the
 * last marker to decide the state. The header tests give single lines to parseSessionMeta and
 * whole files to readSessionMeta, which has to find the header line itself. A header without a
 * working directory is refused, while a bad timestamp or source is merely left empty.
 */
#include "providers/codex/CodexAgentActivity.h"

#include "support/TableTest.h"
#include "support/TestPaths.h"

#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace quillmere::providers::codex {
namespace {

using CodexAgentActivity::TurnState;

// These samples are defined ahead of the tables that copy them, because objects at namespace scope
// in one file are initialised in the order they are written.
const QByteArray kStarted = R"({"type":"event_msg","payload":{"type":"task_started"}})";
const QByteArray kComplete = R"({"type":"event_msg","payload":{"type":"task_complete"}})";
const QByteArray kAborted = R"({"type":"event_msg","payload":{"type":"turn_aborted"}})";
const QByteArray kTokens = R"({"type":"event_msg","payload":{"type":"token_count"}})";
// The front of this line is missing, as when a tail begins in the middle of a record. What remains
// is not valid JSON, so its task_complete must not count.
const QByteArray kCut = R"(e":"event_msg","payload":{"type":"task_complete"}})";

struct TurnCase {
    const char* name;
    QList<QByteArray> lines;
    TurnState expected;
};

// In LastMarkerWins, started gives Working, complete then gives Idle, and token_count is no
// marker, so Idle stands. In Started the older complete loses to the newer started.
// ResponseItemsIgnored shows that the outer type must be event_msg; the payload type alone is not
// enough.
const TurnCase kTurnCases[] = {
    {"Empty", {}, TurnState::Unknown},
    {"NoMarker", {kTokens, kTokens}, TurnState::Unknown},
    {"Started", {kComplete, kStarted, kTokens}, TurnState::Working},
    {"LastMarkerWins", {kStarted, kComplete, kTokens}, TurnState::Idle},
    {"Aborted", {kStarted, kAborted}, TurnState::Idle},
    {"CutLineSkipped", {kStarted, kCut}, TurnState::Working},
    {"ResponseItemsIgnored",
     {kStarted, R"({"type":"response_item","payload":{"type":"task_complete"}})"},
     TurnState::Working},
};

class CodexTurnStateTest : public ::quillmere::testing::TableTest<TurnCase> {};

TABLE_TEST_P(CodexTurnStateTest, TheLastMarkerDecides)
{
    // join puts newlines between the lines and none at the end, so the last record has to be read
    // without a terminator. The Empty row yields an empty tail.
    const QByteArray tail = GetParam().lines.join('\n');
    EXPECT_EQ(CodexAgentActivity::turnState(tail), GetParam().expected);
}

INSTANTIATE_TABLE(Cases, CodexTurnStateTest, kTurnCases,
                  [](const auto& c) { return std::string(c.param.name); });

TEST(CodexSessionMetaTest, ReadsTheHeader)
{
    // Both session_id and id are present, and session_id wins.
    const auto meta = CodexAgentActivity::parseSessionMeta(
        "  {\"type\":\"session_meta\",\"payload\":{\"session_id\":\"s\",\"id\":\"i\",\"cwd\":"
        "\"/w/app\",\"timestamp\":\"2025-03-01T10:00:00.5Z\",\"source\":{\"b\":1,\"a\":2}}}\r");
    ASSERT_TRUE(meta);
    EXPECT_EQ(meta->sessionId, QStringLiteral("s"));
    EXPECT_EQ(meta->cwd, QStringLiteral("/w/app"));
    // The half second has to survive: 10:00:00.5Z becomes 1740823200.5, not a whole number of
    // seconds.
    EXPECT_EQ(meta->startedAt, base::Instant::fromSecondsSince1970(1740823200.5));
    // An object as source is reduced to one of its keys; here that is a, though b is written
    // first.
    EXPECT_EQ(meta->source, QStringLiteral("a"));
}

struct TrimCase {
    const char* name;
    QByteArray line;
};

const QByteArray kBareHeader = R"({"type":"session_meta","payload":{"id":"i","cwd":"/w"}})";

// Any white space around a line, the Unicode kinds included, is dropped before parsing.
const TrimCase kTrimCases[] = {
    {"Bare", kBareHeader},
    {"BlanksAndCarriageReturn", " \t" + kBareHeader + "\r"},
    {"NoBreakSpaces", "\xc2\xa0" + kBareHeader + "\xc2\xa0"},
    {"LineSeparatorAfter", kBareHeader + "\xe2\x80\xa8"},
    {"NextLineBefore", "\xc2\x85" + kBareHeader},
};

class CodexSessionMetaTrimTest : public ::quillmere::testing::TableTest<TrimCase> {};

TABLE_TEST_P(CodexSessionMetaTrimTest, ParsesLikeTheBareLine)
{
    // JSON itself allows just space, tab, line feed and carriage return around a value, so U+00A0,
    // U+2028 and U+0085 would make the parse fail if they were not stripped first.
    const auto meta = CodexAgentActivity::parseSessionMeta(GetParam().line);
    ASSERT_TRUE(meta);
    EXPECT_EQ(meta->sessionId, QStringLiteral("i"));
    EXPECT_EQ(meta->cwd, QStringLiteral("/w"));
    QByteArray event = GetParam().line;
    event.replace(kBareHeader, kStarted); // the same white space round an event
    EXPECT_EQ(CodexAgentActivity::parseEventRecord(event), QStringLiteral("task_started"));
}

INSTANTIATE_TABLE(Cases, CodexSessionMetaTrimTest, kTrimCases,
                  [](const auto& c) { return std::string(c.param.name); });

TEST(CodexSessionMetaTest, OddFieldsAreLeftOutButTheHeaderStands)
{
    // An empty cwd is accepted because the key is there. The unreadable timestamp and the numeric
    // source come back as empty optionals instead of failing the parse.
    const auto meta = CodexAgentActivity::parseSessionMeta(
        R"({"type":"session_meta","payload":{"id":"i","cwd":"","timestamp":"yesterday","source":3}})");
    ASSERT_TRUE(meta);
    EXPECT_EQ(meta->sessionId, QStringLiteral("i"));
    EXPECT_FALSE(meta->startedAt);
    EXPECT_FALSE(meta->source);
    EXPECT_FALSE(CodexAgentActivity::parseSessionMeta(
        R"({"type":"session_meta","payload":{"id":"i"}})")); // no cwd
    EXPECT_FALSE(CodexAgentActivity::parseSessionMeta(kStarted));
}

TEST(CodexSessionMetaTest, WithoutAnIdEachParseMakesOne)
{
    const QByteArray line = R"({"type":"session_meta","payload":{"cwd":"/w"}})";
    const auto first = CodexAgentActivity::parseSessionMeta(line);
    const auto second = CodexAgentActivity::parseSessionMeta(line);
    ASSERT_TRUE(first && second);
    // The made-up id differs between two parses of one line, so a caller that needs a stable id
    // must keep the first result.
    EXPECT_NE(first->sessionId, second->sessionId);
    EXPECT_EQ(first->sessionId, first->sessionId.toUpper());
}

TEST(CodexSessionMetaTest, AHeaderLongerThanOneChunkIsReadWhole)
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("rollout.jsonl"));
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    // Instructions of 100 KiB inside the header, as long prompts make them.
    file.write("\n{\"type\":\"session_meta\",\"payload\":{\"cwd\":\"/w/big\",\"instructions\":\"" +
               QByteArray(100 * 1024, 'x') + "\"}}\n" + kStarted + "\n");
    // Closing flushes QFile's buffer, without which the reader could see a header cut short. The
    // file opens with an empty line, which has to be passed over to reach the header.
    file.close();
    const auto meta = CodexAgentActivity::readSessionMeta(path);
    ASSERT_TRUE(meta);
    EXPECT_EQ(meta->cwd, QStringLiteral("/w/big"));
    EXPECT_FALSE(CodexAgentActivity::readSessionMeta(dir.filePath(QStringLiteral("none.jsonl"))));
}

TEST(CodexSessionMetaTest, AnInvalidByteInTheHeaderIsReplacedAndTheSessionKept)
{
    // The header's cwd ends in the Latin-1 byte 0xE9 and its instructions hold a 0xFF.
    const auto meta = CodexAgentActivity::readSessionMeta(
        quillmere::testing::fixturesDir() +
        QStringLiteral("/codex/rollout-invalid-utf8-header.jsonl"));
    ASSERT_TRUE(meta);
    EXPECT_EQ(meta->sessionId, QStringLiteral("5f2c1a2b-1111-2222-3333-444455556666"));
    // One bad byte becomes one U+FFFD and the closing quote after it is kept, so the string still
    // ends where it should.
    EXPECT_EQ(meta->cwd, QStringLiteral("/home/dev/caf") + QChar(0xFFFD));
    EXPECT_EQ(meta->startedAt, base::Instant::fromSecondsSince1970(1773043200));
    EXPECT_EQ(meta->source, QStringLiteral("cli"));
}

} // namespace
} // namespace quillmere::providers::codex
