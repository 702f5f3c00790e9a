/*
 * Checks how a single transcript becomes a summary, using the service's static functions, so no
 * cache or scan is involved. Text goes through a token estimate and a search for the chosen model,
 * and the fixture then writes whole JSON-lines files and summarizes them. A user event adds to the
 * pending input and may change the model, and an answer turns that input into a turn, so the order
 * of the lines decides the numbers. Damaged lines, empty answers and missing files must leave the
 * turns around them untouched.
 */
#include "providers/antigravity/AntigravityTranscriptService.h"

#include "base/Calendar.h"
#include "support/TableTest.h"

#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>
#include <QTimeZone>

#include <gtest/gtest.h>

namespace quillmere::providers::antigravity {
namespace {

using Service = AntigravityTranscriptService;

struct AgyEstimateCase {
    const char* name;
    const char* text;
    qint64 tokens;
};

// Ideographs and kana count one token each, and everything else a quarter, with the quarters
// rounded up at the end. "ab漢字" gives 2 plus 2/4 rounded up, so 3. The five emoji give 5/4 rounded
// up, so 2; counted as ten UTF-16 units they would give 3.
const AgyEstimateCase kAgyEstimateCases[] = {
    {"Empty", "", 0},
    {"ThreeLetters", "abc", 1},
    {"FourLetters", "abcd", 1},
    {"FiveLetters", "abcde", 2},
    {"ThreeIdeographs", "漢字語", 3},
    {"MixedLatinAndCjk", "ab漢字", 3},
    {"KanaCounts", "かな", 2},
    {"HangulIsAQuarter", "한", 1},
    {"EmojiIsAQuarter", "😀😀😀😀😀", 2},
};

class AgyEstimateTest : public ::quillmere::testing::TableTest<AgyEstimateCase> {};

TABLE_TEST_P(AgyEstimateTest, Tokens)
{
    // The text is decoded first, because the estimate works on characters and not on UTF-8 bytes.
    EXPECT_EQ(Service::estimateTokens(QString::fromUtf8(GetParam().text)), GetParam().tokens);
}

INSTANTIATE_TABLE(Cases, AgyEstimateTest, kAgyEstimateCases,
                  [](const auto& testCase) { return std::string(testCase.param.name); });

// The two literals join with two spaces before the model's name, and one follows it, so the name
// has to be trimmed. It also contains a dot, so the text cannot simply be cut at the first one.
const char* const kAgyChange =
    "<USER_SETTINGS_CHANGE>The user changed setting `Model Selection` from Gemini 3 Pro to "
    " Claude Sonnet 4.5 . No need to comment on this.</USER_SETTINGS_CHANGE>";

TEST(AgySelectedModelTest, LastSettingsBlockDecides)
{
    EXPECT_EQ(Service::selectedModel(QStringLiteral("USER_INPUT"), QString::fromUtf8(kAgyChange)),
              QStringLiteral("Claude Sonnet 4.5"));
    // The same text in an answer selects nothing: a model may quote such a block without any
    // setting having changed.
    EXPECT_EQ(
        Service::selectedModel(QStringLiteral("PLANNER_RESPONSE"), QString::fromUtf8(kAgyChange)),
        std::nullopt);
    // The later block concerns another setting and has no closing tag. It still decides, and there
    // is no falling back to the model named in the first block.
    const QString twoBlocks = QString::fromUtf8(kAgyChange) +
                              QStringLiteral("<USER_SETTINGS_CHANGE>changed setting `Theme` "
                                             "from a to b. No need to comment");
    EXPECT_EQ(Service::selectedModel(QStringLiteral("USER_INPUT"), twoBlocks), std::nullopt);
}

class AgyTranscriptTest : public ::testing::Test {
protected:
    // The conversation name is fixed, so a second write under the same root replaces the first
    // file.
    QString write(const QString& root, const QByteArray& lines)
    {
        const QString folder =
            home.filePath(root + QStringLiteral("/brain/conv-1/.system_generated/logs"));
        QDir().mkpath(folder);
        const QString path = folder + QStringLiteral("/transcript.jsonl");
        // WriteOnly truncates an existing file. The bytes are flushed when `file` is destroyed on
        // return, before the caller can read the path.
        QFile file(path);
        EXPECT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(lines);
        return path;
    }
    // Builds one line of a transcript. Compact JSON contains no line breaks of its own, so the
    // newline added at the end is the only separator.
    static QByteArray event(const char* type, const char* at, const QString& content,
                            const QString& thinking = {})
    {
        QJsonObject object{{QStringLiteral("type"), QString::fromLatin1(type)},
                           {QStringLiteral("created_at"), QString::fromLatin1(at)},
                           {QStringLiteral("content"), content}};
        // Left out when empty, so that most events have no such key at all and not an empty one.
        if (!thinking.isEmpty()) {
            object.insert(QStringLiteral("thinking"), thinking);
        }
        return QJsonDocument(object).toJson(QJsonDocument::Compact) + '\n';
    }
    AntigravityActivitySummary summarize(const QString& path)
    {
        return Service::summarizeTranscript(path, calendar);
    }

    QTemporaryDir home;
    base::Calendar calendar{QTimeZone::utc()};
};

TEST_F(AgyTranscriptTest, TurnsTakeTheInputSinceTheLastAnswer)
{
    const QString path =
        write(QStringLiteral(".gemini/antigravity"),
              event("USER_INPUT", "2027-01-15T08:00:00Z", QStringLiteral("abcd")) +
                  event("PLANNER_RESPONSE", "2027-01-15T08:00:05.5Z", QStringLiteral("abcdefgh")) +
                  "not json\n{\"type\":1}\n\n" +
                  event("USER_INPUT", "2027-01-16T09:00:00Z", QStringLiteral("abcd")) +
                  event("PLANNER_RESPONSE", "2027-01-16T09:00:01Z", QStringLiteral("abcd")));
    // The three lines in the middle, broken JSON, a number as type and an empty line, must neither
    // count nor reset the pending input.
    const AntigravityActivitySummary summary = summarize(path);
    EXPECT_EQ(summary.totalTurns, 2);
    // First turn: input 1, output 2; second: input 2 + 1, output 1.
    EXPECT_EQ(summary.estimatedTokens, 7);
    ASSERT_EQ(summary.days.size(), 2u);
    const base::Instant day1 = *base::Instant::fromIso8601(u"2027-01-15T00:00:00Z");
    const base::Instant day2 = *base::Instant::fromIso8601(u"2027-01-16T00:00:00Z");
    // The day is taken from the answer: "abcd" asked is 1 token, "abcdefgh" answered is 2.
    EXPECT_EQ(summary.days.at(day1).value(QStringLiteral("Antigravity")),
              (AntigravityActivitySummary::TokenCount{1, 2, 0}));
    // The previous answer is part of what the model reads next, so its 2 tokens join the 1 of the
    // new question.
    EXPECT_EQ(summary.days.at(day2).value(QStringLiteral("Antigravity")),
              (AntigravityActivitySummary::TokenCount{3, 1, 0}));
    ASSERT_EQ(summary.modelActivities.size(), 1);
    EXPECT_EQ(summary.modelActivities[0].id(), QStringLiteral("IDE-Antigravity"));
    EXPECT_EQ(summary.lastActivityAt, base::Instant::fromIso8601(u"2027-01-16T09:00:01Z"));
    ASSERT_EQ(summary.sessions.size(), 1);
    const insights::SessionUsage& session = summary.sessions[0];
    EXPECT_EQ(session.id, QStringLiteral("IDE-conv-1"));
    EXPECT_EQ(session.project, QStringLiteral("IDE"));
    EXPECT_EQ(session.title, QStringLiteral("abcd"));
    // The session starts with its first counted answer at 08:00:05.5, not with the question five
    // and a half seconds earlier.
    EXPECT_EQ(session.start, base::Instant::fromIso8601(u"2027-01-15T08:00:05.5Z"));
    EXPECT_EQ(session.days.at(day2).value(QStringLiteral("Antigravity")).inputTokens, 3);
    EXPECT_EQ(session.days.at(day2).value(QStringLiteral("Antigravity")).outputTokens, 1);
}

TEST_F(AgyTranscriptTest, ModelTitleAndSourceOfTheCommandLine)
{
    const QString request = QStringLiteral("<USER_REQUEST>  Fix the   build </USER_REQUEST>");
    // The first request consists of a tag alone and gives no title, so the title comes from the
    // second one. The first answer has no content and counts through its thinking text.
    const QString path = write(
        QStringLiteral(".gemini/antigravity-cli"),
        event("USER_INPUT", "2027-01-15T08:00:00Z", QStringLiteral("<x>")) +
            event("PLANNER_RESPONSE", "2027-01-15T08:00:01Z", QString(), QStringLiteral("abcd")) +
            event("USER_INPUT", "2027-01-15T08:01:00Z", request + QString::fromUtf8(kAgyChange)) +
            event("PLANNER_RESPONSE", "2027-01-15T08:01:01", QStringLiteral("abcd")));
    const AntigravityActivitySummary summary = summarize(path);
    EXPECT_EQ(summary.totalTurns, 2);
    ASSERT_EQ(summary.sessions.size(), 1);
    // The tags are removed, the ends trimmed and inner runs of spaces reduced to one.
    EXPECT_EQ(summary.sessions[0].title, QStringLiteral("Fix the build"));
    EXPECT_EQ(summary.sessions[0].project, QStringLiteral("CLI"));
    QStringList ids;
    for (const auto& activity : summary.modelActivities) {
        ids.append(activity.id());
    }
    // The change of model applies from the next answer on, and the turn before it keeps the
    // default name. The Claude entry comes last because its only time is the distant past, and
    // activities are sorted with the latest first.
    EXPECT_EQ(ids, (QStringList{"CLI-Antigravity", "CLI-Claude Sonnet 4.5"}));
    // A time without a zone is the distant past: still a turn, its day far away.
    EXPECT_EQ(summary.sessions[0].start, base::Instant::distantPast());
}

TEST_F(AgyTranscriptTest, EmptyAnswersAndUnreadableFiles)
{
    // An empty file gives the same summary as a missing one, not an error.
    EXPECT_EQ(summarize(write(QStringLiteral(".gemini/antigravity-ide"), "")),
              AntigravityActivitySummary::empty());
    // An empty first answer is no turn; an empty one after a counted answer is.
    const QString path =
        write(QStringLiteral(".gemini/antigravity-ide"),
              event("PLANNER_RESPONSE", "2027-01-15T08:00:00Z", QString()) +
                  event("PLANNER_RESPONSE", "2027-01-15T08:00:01Z", QStringLiteral("abcd")) +
                  event("PLANNER_RESPONSE", "2027-01-15T08:00:02Z", QString()));
    // The first answer has neither input nor output. The third has no output, but the 1 token of
    // the second answer is its input, so it counts.
    EXPECT_EQ(summarize(path).totalTurns, 2);
    EXPECT_EQ(summarize(home.filePath(QStringLiteral("missing.jsonl"))),
              AntigravityActivitySummary::empty());
}

TEST_F(AgyTranscriptTest, LinesThatAreNoEventsAreSkipped)
{
    // Each bad line stands between two good answers of 4 letters: 2 turns of 1 token remain.
    const QByteArray bad[] = {
        R"({"type":"PLANNER_RESPONSE","created_at":"2027-01-15T08:00:01Z","content":"abcd"} x)",
        R"({"type":"PLANNER_RESPONSE","created_at":"2027-01-15T08:00:01Z","content":"abcd")",
        R"({"type":7,"created_at":"2027-01-15T08:00:01Z","content":"abcd"})",
        R"({"type":"PLANNER_RESPONSE","content":"abcd"})",
        R"(["PLANNER_RESPONSE"])",
        R"("PLANNER_RESPONSE")",
        "not json at all",
    };
    const QByteArray good = event("PLANNER_RESPONSE", "2027-01-15T08:00:00Z", "abcd");
    for (const QByteArray& line : bad) {
        const AntigravityActivitySummary summary =
            summarize(write(QStringLiteral(".gemini/antigravity"), good + line + '\n' + good));
        // The first answer gives 0 + 1 tokens and the second 1 + 1, hence 3. A bad line that
        // counted would make it 3 turns and 5 tokens.
        EXPECT_EQ(summary.totalTurns, 2) << line.constData();
        EXPECT_EQ(summary.estimatedTokens, 3) << line.constData();
    }
    // A content that is no string reads as empty; the event still counts.
    const AntigravityActivitySummary odd = summarize(write(
        QStringLiteral(".gemini/antigravity"),
        R"({"type":"PLANNER_RESPONSE","created_at":"2027-01-15T08:00:00Z","content":{"a":[1]},)"
        R"("thinking":"abcdefgh","extra":[{"type":"USER_INPUT"}]})"
        "\r\n"));
    // The 8 letters of thinking give the 2 tokens. The type nested in "extra" must not replace the
    // outer one, and the carriage return before the newline must not spoil the line.
    EXPECT_EQ(odd.totalTurns, 1);
    EXPECT_EQ(odd.estimatedTokens, 2);
}

TEST_F(AgyTranscriptTest, AnInvalidByteCostsNoTurn)
{
    // Between two answers, one whose third letter is a bad byte, read as U+FFFD: 3 turns.
    const QByteArray good = event("PLANNER_RESPONSE", "2027-01-15T08:00:00Z", "abcd");
    // The bad byte needs a literal of its own: a hex escape takes every hex digit that follows, so
    // the "d" after it would otherwise become part of the number.
    const QByteArray spoilt =
        R"({"type":"PLANNER_RESPONSE","created_at":"2027-01-15T08:00:01Z","content":"ab)"
        "\xff"
        R"(d"})"
        "\n";
    const AntigravityActivitySummary summary =
        summarize(write(QStringLiteral(".gemini/antigravity"), good + spoilt + good));
    // A parser that rejects the whole line because of this byte would report 2.
    EXPECT_EQ(summary.totalTurns, 3);
    // A line of nothing but bad bytes is no event even after replacement, so here 2 is right.
    EXPECT_EQ(summarize(write(QStringLiteral(".gemini/antigravity"), good + "\xff\xfe\n" + good))
                  .totalTurns,
              2);
}

TEST_F(AgyTranscriptTest, LongRequestIsCutBeforeItIsCleaned)
{
    const QString path =
        write(QStringLiteral(".gemini/antigravity"),
              event("USER_INPUT", "2027-01-15T08:00:00Z",
                    QStringLiteral("<USER_REQUEST>") + QString(3000, u'a') +
                        QStringLiteral("</USER_REQUEST>")) +
                  event("PLANNER_RESPONSE", "2027-01-15T08:00:01Z", QStringLiteral("ok")));
    // value(0) gives an empty session when there is none, so a missing session fails the check
    // below instead of reading past the end of the list.
    const std::optional<QString> title = summarize(path).sessions.value(0).title;
    ASSERT_TRUE(title);
    // 2000 characters, then the title's own cut to 159 and an ellipsis.
    EXPECT_EQ(title->size(), 160);
}

} // namespace
} // namespace quillmere::providers::antigravity
