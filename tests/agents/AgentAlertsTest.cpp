/*
 * Checks agent alerts from raw log text to the notification that is handed over for delivery.
 * Tables of small records feed the AgentAlerts functions that choose a title, spot the end of a
 * Claude turn and read the phase from a Codex log tail. The posting tests share a fixture that
 * puts a recording center into the process-wide NotificationDiagnosticsService. Delivery is
 * queued, so they must run the event loop before looking for a request and before the fixture goes
 * away.
 */
#include "agents/AgentAlerts.h"

#include "base/Clock.h"
#include "platform/LogCapture.h"
#include "support/TableTest.h"
#include "system/NotificationDiagnosticsService.h"
#include "system/RecordingNotificationCenter.h"

#include <QByteArray>
#include <QCoreApplication>
#include <QJsonDocument>
#include <QStringList>

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace quillmere::agents {
namespace {

using Phase = AgentAlerts::Phase;
using AlertKind = AgentAlerts::Kind;
using AlertAgent = AgentAlerts::Agent;

// Malformed text gives a null document and so an empty object, without an error. A typing mistake
// in a row that expects false would therefore still pass, just as the Empty row does.
QJsonObject alertsRecord(const char* json)
{
    return QJsonDocument::fromJson(QByteArray(json)).object();
}

TEST(AgentAlertsTest, PhaseRawValuesAreTheCaseNames)
{
    EXPECT_EQ(AgentAlerts::toRaw(Phase::working), QStringLiteral("working"));
    EXPECT_EQ(AgentAlerts::toRaw(Phase::interrupted), QStringLiteral("interrupted"));
    EXPECT_EQ(AgentAlerts::phaseFromRaw(QStringLiteral("question")), Phase::question);
    EXPECT_EQ(AgentAlerts::phaseFromRaw(QStringLiteral("permission")), Phase::permission);
    EXPECT_EQ(AgentAlerts::phaseFromRaw(QStringLiteral("idle")), Phase::idle);
    // Matching is exact: a capital letter, a trailing space or an empty string gives nullopt
    // instead of falling back to idle.
    EXPECT_EQ(AgentAlerts::phaseFromRaw(QStringLiteral("Idle")), std::nullopt);
    EXPECT_EQ(AgentAlerts::phaseFromRaw(QStringLiteral("idle ")), std::nullopt);
    EXPECT_EQ(AgentAlerts::phaseFromRaw(QString()), std::nullopt);
}

struct TitleCase {
    const char* name;
    AlertKind kind;
    AlertAgent agent;
    const char* title;
};

const TitleCase kTitleCases[] = {
    {"ClaudeFinished", AlertKind::finished, AlertAgent::claude, "Claude Code finished"},
    {"ClaudePermission", AlertKind::permission, AlertAgent::claude,
     "Claude Code needs your permission"},
    {"ClaudeQuestion", AlertKind::question, AlertAgent::claude, "Claude Code has a question"},
    {"CodexFinished", AlertKind::finished, AlertAgent::codex, "Codex finished"},
    {"CodexPermission", AlertKind::permission, AlertAgent::codex, "Codex needs your permission"},
    {"CodexQuestion", AlertKind::question, AlertAgent::codex, "Codex has a question"},
};

class AgentAlertsTitleTest : public ::quillmere::testing::TableTest<TitleCase> {};

TABLE_TEST_P(AgentAlertsTitleTest, NamesTheAgentAndTheKind)
{
    const TitleCase& c = GetParam();
    EXPECT_EQ(AgentAlerts::title(c.kind, c.agent), QString::fromUtf8(c.title));
}

INSTANTIATE_TABLE(Cases, AgentAlertsTitleTest, kTitleCases,
                  [](const auto& testCase) { return std::string(testCase.param.name); });

struct TurnEndCase {
    const char* name;
    const char* record;
    bool ended;
};

// isSidechain holds a turn back when it is the JSON boolean true; without the key, or with the
// string "true", the record counts as the main conversation. Reaching max_tokens ends a turn just
// as end_turn does, while tool_use leaves it open.
const TurnEndCase kTurnEndCases[] = {
    {"SidechainEndTurn",
     R"({"type":"assistant","isSidechain":true,"message":{"stop_reason":"end_turn"}})", false},
    {"MainEndTurn",
     R"({"type":"assistant","isSidechain":false,"message":{"stop_reason":"end_turn"}})", true},
    {"NoSidechainKey", R"({"type":"assistant","message":{"stop_reason":"end_turn"}})", true},
    {"SidechainAsText",
     R"({"type":"assistant","isSidechain":"true","message":{"stop_reason":"end_turn"}})", true},
    {"MaxTokens", R"({"type":"assistant","message":{"stop_reason":"max_tokens"}})", true},
    {"ToolUse", R"({"type":"assistant","message":{"stop_reason":"tool_use"}})", false},
    {"UserRecord", R"({"type":"user","message":{"stop_reason":"end_turn"}})", false},
    {"Empty", R"({})", false},
};

class AgentAlertsTurnEndTest : public ::quillmere::testing::TableTest<TurnEndCase> {};

TABLE_TEST_P(AgentAlertsTurnEndTest, EndsOnlyTheMainConversationsTurn)
{
    const TurnEndCase& c = GetParam();
    EXPECT_EQ(AgentAlerts::claudeTurnEnded(alertsRecord(c.record)), c.ended);
}

INSTANTIATE_TABLE(Cases, AgentAlertsTurnEndTest, kTurnEndCases,
                  [](const auto& testCase) { return std::string(testCase.param.name); });

// Codex rollout lines, as the log writes them.
const char* const kTaskStarted =
    R"({"timestamp":"t","type":"event_msg","payload":{"type":"task_started"}})";
const char* const kTaskComplete =
    R"({"timestamp":"t","type":"event_msg","payload":{"type":"task_complete"}})";
const char* const kTurnAborted =
    R"({"timestamp":"t","type":"event_msg","payload":{"type":"turn_aborted"}})";
const char* const kTokenCount =
    R"({"timestamp":"t","type":"event_msg","payload":{"type":"token_count"}})";
// A question to the user is logged as a call to request_user_input. The call_id ties it to the
// answer below, so the two records must keep the same c1.
const char* const kAskC1 =
    R"({"type":"response_item","payload":{"type":"function_call","name":"request_user_input","call_id":"c1"}})";
const char* const kAnswerC1 =
    R"({"type":"response_item","payload":{"type":"function_call_output","call_id":"c1"}})";
// With no call_id, an answer could not be matched to this call, so it must not be taken for an
// open question.
const char* const kAskWithoutCallId =
    R"({"type":"response_item","payload":{"type":"function_call","name":"request_user_input"}})";
const char* const kShellCall =
    R"({"type":"response_item","payload":{"type":"function_call","name":"shell","call_id":"c2"}})";
// Would decide if parsed, but carries neither marker: the plain text test passes it over.
const char* const kUnmarked = R"({"type":"event\u005fmsg","payload":{"type":"task_complete"}})";
// The text event_msg occurs here only inside the note, while the record's own type is
// turn_context. The task_complete in its payload must therefore not decide the phase.
const char* const kOtherRecord =
    R"({"type":"turn_context","payload":{"type":"task_complete","note":"\"event_msg\""}})";
const char* const kMessageItem =
    R"({"type":"response_item","payload":{"type":"message","role":"assistant"}})";

struct CodexPhaseCase {
    const char* name;
    std::vector<const char*> lines; // oldest first
    std::optional<Phase> phase;
};

// Read a row from its last line backwards. In {started, ask c1, answer c1} the answer cancels the
// question, so task_started gives working. In {started, ask c1, aborted} the abort is newest and
// settles it, though the question is still open. A passed-over line neither decides nor stops the
// search: complete followed by a token count is still idle.
const CodexPhaseCase kCodexPhaseCases[] = {
    {"UnansweredQuestion", {kTaskStarted, kAskC1}, Phase::question},
    {"AnsweredQuestionFallsBackToTask", {kTaskStarted, kAskC1, kAnswerC1}, Phase::working},
    {"TaskComplete", {kTaskStarted, kTaskComplete}, Phase::idle},
    {"AbortOverOlderQuestion", {kTaskStarted, kAskC1, kTurnAborted}, Phase::interrupted},
    {"NewestTaskEventWins", {kTaskComplete, kTaskStarted}, Phase::working},
    {"TokenCountPassedOver", {kTaskComplete, kTokenCount}, Phase::idle},
    {"CallWithoutIdPassedOver", {kTaskStarted, kAskWithoutCallId}, Phase::working},
    {"OtherFunctionPassedOver", {kTaskComplete, kShellCall}, Phase::idle},
    {"NotJsonPassedOver", {kTaskStarted, "\"event_msg\" {not json"}, Phase::working},
    {"SurroundingWhiteSpaceTrimmed",
     {"  \t"
      "{\"type\":\"event_msg\",\"payload\":{\"type\":\"task_complete\"}}\r"},
     Phase::idle},
    {"OnlyUndecidingLines",
     {kTokenCount, kOtherRecord, kAskWithoutCallId, "garbage"},
     std::nullopt},
    {"UnmarkedLineNeverParsed", {kUnmarked}, std::nullopt},
    {"MessageItemNeverParsed", {kTaskStarted, kMessageItem}, Phase::working},
    {"Empty", {}, std::nullopt},
};

class AgentAlertsCodexPhaseTest : public ::quillmere::testing::TableTest<CodexPhaseCase> {};

TABLE_TEST_P(AgentAlertsCodexPhaseTest, NewestDecidingLineGivesThePhase)
{
    const CodexPhaseCase& c = GetParam();
    QByteArray tail;
    for (const char* line : c.lines) {
        // The last line gets a newline too, so the tail ends right after a line break and not in
        // the middle of a record.
        tail += QByteArray(line) + '\n';
    }
    EXPECT_EQ(AgentAlerts::codexPhase(tail), c.phase);
}

INSTANTIATE_TABLE(Cases, AgentAlertsCodexPhaseTest, kCodexPhaseCases,
                  [](const auto& testCase) { return std::string(testCase.param.name); });

class AgentAlertsPostTest : public ::testing::Test {
protected:
    AgentAlertsPostTest()
    {
        // The service outlives this fixture and gets the address of its center. Members are built
        // before this body runs, so the center is ready by now.
        system::NotificationDiagnosticsService::shared().setNotificationCenter(&center);
    }
    ~AgentAlertsPostTest() override
    {
        // This body runs before the members are destroyed, so the shared service lets go of the
        // pointer while the center still exists.
        system::NotificationDiagnosticsService::shared().setNotificationCenter(nullptr);
    }

    base::ManualClock clock;
    system::RecordingNotificationCenter center{clock};
};

TEST_F(AgentAlertsPostTest, OneNotificationPerSessionGroupedByAgent)
{
    AgentAlerts::post(AlertKind::question, AlertAgent::codex, QStringLiteral("s1"),
                      QStringLiteral("api-server"));
    // Delivery happens on the main thread's next turn, not inside post().
    EXPECT_TRUE(center.added().isEmpty());
    QCoreApplication::processEvents();
    ASSERT_EQ(center.added().size(), 1);
    const system::NotificationRequest& question = center.added().at(0);
    // The identifier joins agent and session, while the thread identifier stops at the agent, so
    // alerts from several sessions fall into one group.
    EXPECT_EQ(question.identifier, QStringLiteral("qm.agent.codex.s1"));
    EXPECT_EQ(question.threadIdentifier, QStringLiteral("qm.agent.codex"));
    EXPECT_EQ(question.title, QStringLiteral("Codex has a question"));
    EXPECT_TRUE(question.playsSound); // the desktop's usual sound
    EXPECT_EQ(question.body, QStringLiteral("api-server"));
    EXPECT_EQ(question.deliveryDate, std::nullopt);

    // Agent and session are the same as before, so the identifier repeats and this alert replaces
    // the first. The Claude alert below shares s1 but not the agent, so it stands beside it. The
    // tags in the body must arrive unchanged, neither stripped nor escaped.
    AgentAlerts::post(AlertKind::finished, AlertAgent::codex, QStringLiteral("s1"),
                      QStringLiteral("<b>api</b>"));
    AgentAlerts::post(AlertKind::permission, AlertAgent::claude, QStringLiteral("s1"),
                      QStringLiteral("x"));
    QCoreApplication::processEvents();
    ASSERT_EQ(center.added().size(), 3);
    EXPECT_EQ(center.added().at(1).identifier, QStringLiteral("qm.agent.codex.s1"));
    EXPECT_EQ(center.added().at(1).body, QStringLiteral("<b>api</b>"));
    EXPECT_EQ(center.added().at(2).identifier, QStringLiteral("qm.agent.claude.s1"));
    EXPECT_EQ(center.added().at(2).threadIdentifier, QStringLiteral("qm.agent.claude"));
    // The newer codex alert took the older one's place.
    ASSERT_EQ(center.deliveredNotifications().size(), 2);
    EXPECT_EQ(center.deliveredNotifications().at(0).title, QStringLiteral("Codex finished"));
}

TEST_F(AgentAlertsPostTest, ConsoleLineNamesAgentAndKind)
{
    QStringList lines;
    {
        const platform::LogCapture console("quillmere.console");
        AgentAlerts::post(AlertKind::finished, AlertAgent::claude, QStringLiteral("s9"),
                          QStringLiteral("b"));
        // The messages are read before the event loop runs, so the line has to come from post()
        // itself and not from the later delivery.
        lines = console.messages();
    }
    EXPECT_EQ(lines, QStringList{QStringLiteral("[AgentAlerts] claude finished")});
    // Lets the queued delivery run while the fixture's center is still registered, so that it is
    // not left pending for the next test.
    QCoreApplication::processEvents();
}

} // namespace
} // namespace quillmere::agents
