/*
 * Checks the path by which ClaudeAgentActivity goes from a session descriptor to a judgement on
 * the session's last turn. A descriptor is parsed from JSON, its working folder and session id
 * lead to a transcript below the configuration folder, the end of that transcript is read, a
 * conversation record is picked from the text, and the record gives a verdict. The tests feed
 * these steps separately, so a failure points at one of them. Pure text steps run from case
 * tables, while steps that touch the disk use a fixture with its own temporary folder.
 */
#include "agents/ClaudeAgentActivity.h"

#include "support/FifoWatchdog.h"
#include "support/TableTest.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QTemporaryDir>

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <string>

namespace quillmere::agents {
namespace {

using Descriptor = ClaudeAgentActivity::SessionDescriptor;
using Verdict = ClaudeAgentActivity::TurnVerdict;

// Sets the two required fields and leaves the rest at their defaults. Because whole descriptors
// are compared, a row such as CwdNotText also proves that a key of the wrong type left its field
// untouched.
Descriptor activityDescriptor(qint32 pid, const char* sessionId)
{
    Descriptor descriptor;
    descriptor.pid = pid;
    descriptor.sessionId = QString::fromUtf8(sessionId);
    return descriptor;
}

// Works on its own copy, so it can wrap activityDescriptor() inside a table row.
Descriptor withStartedAt(Descriptor descriptor, double startedAt)
{
    descriptor.startedAt = startedAt;
    return descriptor;
}

// Mirrors the JSON of the "Complete" row; the two must change together. That row's extra key
// "other" has no field here, which shows that unknown keys are passed over.
Descriptor complete()
{
    Descriptor descriptor = activityDescriptor(7, "abc");
    descriptor.cwd = QStringLiteral("/home/dev/app");
    descriptor.name = QStringLiteral("api");
    descriptor.startedAt = 1.5;
    descriptor.status = QStringLiteral("waiting");
    descriptor.waitingFor = QStringLiteral("permission prompt");
    // A double holds whole numbers exactly up to 2^53, about 9.007e15, so comparing this value for
    // equality is sound.
    descriptor.statusUpdatedAt = 1'800'000'000'000.0;
    return descriptor;
}

// An empty `expected` means that parse() must refuse the text.
struct ParseCase {
    const char* name;
    const char* json;
    std::optional<Descriptor> expected;
};

// A bad pid or sessionId refuses the whole descriptor, while an optional key of the wrong type
// just counts as absent. The pid limits are tested on both sides: 2147483647 passes, 2147483648 is
// refused both as a number and as text, and 0 and -3 are refused as well. Text may carry a plus
// sign but no leading space.
const ParseCase kParseCases[] = {
    {"OnlyRequired", R"({"pid":4242,"sessionId":"s1"})", activityDescriptor(4242, "s1")},
    {"PidAsText", R"({"pid":"4242","sessionId":"s1"})", activityDescriptor(4242, "s1")},
    {"PidAsTextWithPlus", R"({"pid":"+4242","sessionId":"s1"})", activityDescriptor(4242, "s1")},
    {"PidWholeDouble", R"({"pid":4242.0,"sessionId":"s1"})", activityDescriptor(4242, "s1")},
    {"PidLargestInt32", R"({"pid":2147483647,"sessionId":"s1"})",
     activityDescriptor(2147483647, "s1")},
    {"PidZero", R"({"pid":0,"sessionId":"s1"})", std::nullopt},
    {"PidNegative", R"({"pid":-3,"sessionId":"s1"})", std::nullopt},
    {"PidTooLarge", R"({"pid":2147483648,"sessionId":"s1"})", std::nullopt},
    {"PidTextTooLarge", R"({"pid":"2147483648","sessionId":"s1"})", std::nullopt},
    {"PidFraction", R"({"pid":42.5,"sessionId":"s1"})", std::nullopt},
    {"PidNotANumber", R"({"pid":"abc","sessionId":"s1"})", std::nullopt},
    {"PidTextWithSpace", R"({"pid":" 42","sessionId":"s1"})", std::nullopt},
    {"PidMissing", R"({"sessionId":"s1"})", std::nullopt},
    {"SessionIdEmpty", R"({"pid":1,"sessionId":""})", std::nullopt},
    {"SessionIdNumber", R"({"pid":1,"sessionId":5})", std::nullopt},
    {"StartedAtInteger", R"({"pid":1,"sessionId":"s","startedAt":1700000000000})",
     withStartedAt(activityDescriptor(1, "s"), 1'700'000'000'000.0)},
    {"StartedAtText", R"({"pid":1,"sessionId":"s","startedAt":"1700"})",
     activityDescriptor(1, "s")},
    {"CwdNotText", R"({"pid":1,"sessionId":"s","cwd":3})", activityDescriptor(1, "s")},
    {"Complete",
     R"({"pid":7,"sessionId":"abc","cwd":"/home/dev/app","name":"api","startedAt":1.5,)"
     R"("status":"waiting","waitingFor":"permission prompt","statusUpdatedAt":1800000000000,)"
     R"("other":true})",
     complete()},
    {"TopLevelArray", R"([{"pid":1,"sessionId":"s"}])", std::nullopt},
    {"NotJson", "pid=1", std::nullopt},
};

class ClaudeAgentActivityParseTest : public ::quillmere::testing::TableTest<ParseCase> {};

TABLE_TEST_P(ClaudeAgentActivityParseTest, ParsesOrRefuses)
{
    const ParseCase& c = GetParam();
    // Two optionals are equal when both are empty or both hold equal values, so this line serves
    // accepted and refused rows alike.
    EXPECT_EQ(Descriptor::parse(QByteArray(c.json)), c.expected);
}

// The row's name becomes part of the test's name, so it must be unique within its table and free
// of spaces and punctuation.
INSTANTIATE_TABLE(Cases, ClaudeAgentActivityParseTest, kParseCases,
                  [](const auto& testCase) { return std::string(testCase.param.name); });

TEST(ClaudeAgentActivityTest, EncodesEveryUnitButAsciiLettersAndDigits)
{
    // The slash and the dot both turn into a dash, so the encoding cannot be reversed: "/a.b" and
    // "/a/b" would share the name "-a-b".
    EXPECT_EQ(ClaudeAgentActivity::encodedProjectFolderName(QStringLiteral("/Users/dev/my.notes")),
              QStringLiteral("-Users-dev-my-notes"));
    // U+1F600 is two UTF-16 units, so two dashes; é is one.
    EXPECT_EQ(ClaudeAgentActivity::encodedProjectFolderName(
                  QString::fromUtf8("/a/\xC3\xA9_\xF0\x9F\x98\x80Z9")),
              QStringLiteral("-a-----Z9"));
}

class ClaudeAgentActivityFilesTest : public ::testing::Test {
protected:
    // Creates the parent folders first, since QFile does not make them. The file is closed when it
    // goes out of scope, so the contents are on disk by the time the caller uses the returned
    // path.
    QString write(const QString& relative, const QByteArray& contents) const
    {
        const QString path = dir.filePath(relative);
        QDir().mkpath(QFileInfo(path).absolutePath());
        QFile file(path);
        EXPECT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(contents);
        return path;
    }

    // GoogleTest builds a new fixture for every test, so no files carry over from one test to the
    // next.
    QTemporaryDir dir;
};

TEST_F(ClaudeAgentActivityFilesTest, TranscriptPrefersTheEncodedFolder)
{
    const QString config = dir.path();
    const QString cwd = QStringLiteral("/Users/dev/my.notes");
    // Checked before anything is written. The order of the steps matters: no transcript, then the
    // plain folder alone, then both folders.
    EXPECT_EQ(ClaudeAgentActivity::transcriptURL(config, cwd, QStringLiteral("s1")), std::nullopt);
    // This folder name has its slashes replaced but keeps the dot, and it is found as long as the
    // fully encoded folder has no transcript.
    const QString plain = write(QStringLiteral("projects/-Users-dev-my.notes/s1.jsonl"), "{}");
    EXPECT_EQ(ClaudeAgentActivity::transcriptURL(config, cwd, QStringLiteral("s1")), plain);
    const QString encoded = write(QStringLiteral("projects/-Users-dev-my-notes/s1.jsonl"), "{}");
    // Both transcripts exist now, so this proves precedence and not mere presence.
    EXPECT_EQ(ClaudeAgentActivity::transcriptURL(config, cwd, QStringLiteral("s1")), encoded);
    EXPECT_EQ(ClaudeAgentActivity::transcriptURL(config, QString(), QStringLiteral("s1")),
              std::nullopt);
}

TEST_F(ClaudeAgentActivityFilesTest, TranscriptNeverLeavesTheProjectsFolder)
{
    const QString config = dir.filePath(QStringLiteral("config"));
    write(QStringLiteral("config/projects/-w/s1.jsonl"), "{}");
    // From projects/-w, the id "../../secret" leads to exactly this file. It has to exist, or the
    // refusal below could be explained by a missing file.
    write(QStringLiteral("config/secret.jsonl"), "{}");
    // The target that a cwd of ".." with the id "x" would reach, present for the same reason.
    write(QStringLiteral("config/x.jsonl"), "{}");
    const QString cwd = QStringLiteral("/w");
    EXPECT_EQ(ClaudeAgentActivity::transcriptURL(config, cwd, QStringLiteral("../../secret")),
              std::nullopt);
    EXPECT_EQ(ClaudeAgentActivity::transcriptURL(config, cwd, QStringLiteral("..")), std::nullopt);
    // A cwd of ".." would name the configuration folder itself as the project folder.
    EXPECT_EQ(ClaudeAgentActivity::transcriptURL(config, QStringLiteral(".."), QStringLiteral("x")),
              std::nullopt);
    // The counter-check: with an ordinary id the same setup does find its transcript, so the
    // refusals above come from the ids and the cwd.
    EXPECT_TRUE(ClaudeAgentActivity::transcriptURL(config, cwd, QStringLiteral("s1")));
}

TEST_F(ClaudeAgentActivityFilesTest, TailReadsTheLastBytesAndRepairsCutCharacters)
{
    const QString shortFile = write(QStringLiteral("short.jsonl"), "abc\n");
    // A window larger than the file yields the whole file.
    EXPECT_EQ(ClaudeAgentActivity::readTail(shortFile, 65'536), QStringLiteral("abc\n"));
    // "é" is two bytes; a window of three cuts it in half.
    const QString cut = write(QStringLiteral("cut.jsonl"), "xx\xC3\xA9yz");
    // The file holds six bytes: x, x, C3, A9, y, z. The last three are A9, y and z, and the lone
    // A9 decodes to U+FFFD, whose UTF-8 form is EF BF BD.
    EXPECT_EQ(ClaudeAgentActivity::readTail(cut, 3), QString::fromUtf8("\xEF\xBF\xBDyz"));
    EXPECT_EQ(ClaudeAgentActivity::readTail(cut, 2), QStringLiteral("yz"));
    const QString empty = write(QStringLiteral("empty.jsonl"), "");
    // An empty file gives no text at all, not an empty string, just like the missing file below.
    EXPECT_EQ(ClaudeAgentActivity::readTail(empty, 10), std::nullopt);
    EXPECT_EQ(ClaudeAgentActivity::readTail(dir.filePath(QStringLiteral("none")), 10),
              std::nullopt);
}

// A FIFO in a transcript's place is given up at once, never waited on for a writer.
TEST_F(ClaudeAgentActivityFilesTest, TailOfAFifoIsNothingAtOnce)
{
    const QString fifo = dir.filePath(QStringLiteral("fifo.jsonl"));
    // Stops the test on failure, because without the FIFO the read would merely meet a missing
    // file.
    ASSERT_EQ(::mkfifo(QFile::encodeName(fifo).constData(), 0600), 0);
    // Starts with a value, so the empty result at the end proves that readTail() ran and returned.
    std::optional<QString> tail = QStringLiteral("x");
    // A plain blocking open of a FIFO for reading waits until some process opens it for writing,
    // so the read runs under a helper that notices such a wait.
    EXPECT_TRUE(quillmere::testing::endsWithoutAWriter(
        fifo, [&] { tail = ClaudeAgentActivity::readTail(fifo, 10); }));
    EXPECT_EQ(tail, std::nullopt);
}

struct RecordCase {
    const char* name;
    const char* text;
    const char* expectedUuid; // nullptr: no record
};

// The newest main record wins even when sidechain records follow it: in SidechainAfterMain, s1 and
// s2 are newer, yet "main" is picked. Sidechains answer only when there is no main record, and
// then the newest does. An `isSidechain` of 1 is not the boolean true, so that record counts as
// main. Lines that are cut off, of another type or not an object are skipped.
const RecordCase kRecordCases[] = {
    {"LastMain", "{\"type\":\"user\",\"uuid\":\"u1\"}\n{\"type\":\"assistant\",\"uuid\":\"a1\"}\n",
     "a1"},
    {"HalfWrittenLastLine", "{\"type\":\"user\",\"uuid\":\"u1\"}\n{\"type\":\"assis", "u1"},
    {"SidechainAfterMain",
     "{\"type\":\"assistant\",\"uuid\":\"main\"}\n{\"type\":\"user\",\"isSidechain\":true,"
     "\"uuid\":\"s1\"}\n{\"type\":\"summary\"}\n{\"type\":\"assistant\",\"isSidechain\":true,"
     "\"uuid\":\"s2\"}\n",
     "main"},
    {"OnlySidechains",
     "{\"type\":\"user\",\"isSidechain\":true,\"uuid\":\"s1\"}\n{\"type\":\"assistant\","
     "\"isSidechain\":true,\"uuid\":\"s2\"}\n",
     "s2"},
    {"SidechainNotBoolIsMain",
     "{\"type\":\"user\",\"uuid\":\"u1\"}\n{\"type\":\"user\",\"isSidechain\":1,\"uuid\":\"u2\"}",
     "u2"},
    {"OtherTypesPassedOver",
     "{\"type\":\"assistant\",\"uuid\":\"a1\"}\n{\"type\":\"system\"}\n{\"type\":\"summary\"}\n"
     "[1,2]\n",
     "a1"},
    {"Empty", "", nullptr},
    {"NoConversation", "{\"type\":\"summary\"}\n\n", nullptr},
};

class ClaudeAgentActivityRecordTest : public ::quillmere::testing::TableTest<RecordCase> {};

TABLE_TEST_P(ClaudeAgentActivityRecordTest, PicksNewestMainConversationRecord)
{
    const RecordCase& c = GetParam();
    const std::optional<QJsonObject> record =
        ClaudeAgentActivity::lastConversationRecord(QString::fromUtf8(c.text));
    if (!c.expectedUuid) {
        EXPECT_EQ(record, std::nullopt);
        return;
    }
    // Must stop here on failure, since the next line dereferences the record.
    ASSERT_TRUE(record);
    EXPECT_EQ(record->value(QStringLiteral("uuid")).toString(), QString::fromUtf8(c.expectedUuid));
}

INSTANTIATE_TABLE(Cases, ClaudeAgentActivityRecordTest, kRecordCases,
                  [](const auto& testCase) { return std::string(testCase.param.name); });

struct VerdictCase {
    const char* name;
    const char* record; // nullptr: absent
    Verdict verdict;
};

// A record that is neither user nor assistant says nothing about a turn. A user record leaves the
// turn open, as does an assistant record with no stop reason or with "tool_use"; the other stop
// reasons listed end it. The last row shows that turnVerdict() does not look at `isSidechain`.
const VerdictCase kVerdictCases[] = {
    {"Absent", nullptr, Verdict::none},
    {"EmptyObject", "{}", Verdict::none},
    {"NoType", R"({"message":{"stop_reason":"end_turn"}})", Verdict::none},
    {"OtherType", R"({"type":"summary"})", Verdict::none},
    {"User", R"({"type":"user"})", Verdict::open},
    {"AssistantNoMessage", R"({"type":"assistant"})", Verdict::open},
    {"MessageNotObject", R"({"type":"assistant","message":"end_turn"})", Verdict::open},
    {"StopReasonNull", R"({"type":"assistant","message":{"stop_reason":null}})", Verdict::open},
    {"ToolUse", R"({"type":"assistant","message":{"stop_reason":"tool_use"}})", Verdict::open},
    {"EndTurn", R"({"type":"assistant","message":{"stop_reason":"end_turn"}})", Verdict::ended},
    {"StopSequence", R"({"type":"assistant","message":{"stop_reason":"stop_sequence"}})",
     Verdict::ended},
    {"MaxTokens", R"({"type":"assistant","message":{"stop_reason":"max_tokens"}})", Verdict::ended},
    {"Refusal", R"({"type":"assistant","message":{"stop_reason":"refusal"}})", Verdict::ended},
    {"SidechainNotLooked",
     R"({"type":"assistant","isSidechain":true,"message":{"stop_reason":"end_turn"}})",
     Verdict::ended},
};

class ClaudeAgentActivityVerdictTest : public ::quillmere::testing::TableTest<VerdictCase> {};

TABLE_TEST_P(ClaudeAgentActivityVerdictTest, JudgesTheTurn)
{
    const VerdictCase& c = GetParam();
    std::optional<QJsonObject> record;
    // Keeps "no record" apart from "{}": the first leaves the optional empty, the second fills it
    // with an object without keys. Both must give Verdict::none.
    if (c.record) {
        record = QJsonDocument::fromJson(QByteArray(c.record)).object();
    }
    EXPECT_EQ(ClaudeAgentActivity::turnVerdict(record), c.verdict);
}

INSTANTIATE_TABLE(Cases, ClaudeAgentActivityVerdictTest, kVerdictCases,
                  [](const auto& testCase) { return std::string(testCase.param.name); });

} // namespace
} // namespace quillmere::agents
