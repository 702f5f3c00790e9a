/*
 * Provides stateless helpers in two groups: readers that judge an agent's state from its log, and
 * post(), which shows an alert about it. The readers never post; the caller decides whether a
 * phase deserves an alert and of which kind. One reader judges a single parsed record, while the
 * other walks raw log text from the newest line back and stops at the first that settles the
 * matter. Unreadable lines are skipped and do not end the walk.
 */
#include "agents/AgentAlerts.h"

#include "agents/ClaudeAgentActivity.h"
#include "base/LinesNewestFirst.h"
#include "base/Logging.h"
#include "system/NotificationDiagnosticsService.h"
#include "system/NotificationRequest.h"

#include <QByteArray>
#include <QCoreApplication>
#include <QJsonDocument>
#include <QJsonValue>
#include <QMetaObject>
#include <QSet>

namespace quillmere::agents {

namespace {

using Phase = AgentAlerts::Phase;

// Begins both the notification identifier and the thread identifier.
const QString kAlertPrefix = QStringLiteral("qm.agent.");

// A Codex rollout line as far as the phase reader cares: its record type, its payload and the
// payload's type; std::nullopt when the line is passed over.
struct CodexPhaseLine {
    QString recordType;
    QJsonObject payload;
    QString payloadType;
};

// A cheap byte search comes first, then parsing, then a check of the shape; failing at one of them
// skips the line. The second marker has no closing quote so that it also finds
// "function_call_output". A marker may just as well occur inside some message text, so the caller
// still compares the parsed types.
std::optional<CodexPhaseLine> codexPhaseLine(QByteArrayView line)
{
    // Most lines are neither kind: only these two markers are worth parsing.
    if (!line.contains("\"event_msg\"") && !line.contains("\"function_call")) {
        return std::nullopt;
    }
    // Read as text: white space beyond ASCII is trimmed too, and a stray invalid byte becomes
    // U+FFFD instead of making the line unreadable.
    const QByteArray text = QString::fromUtf8(line).trimmed().toUtf8();
    QJsonParseError error;
    const QJsonDocument document = QJsonDocument::fromJson(text, &error);
    if (error.error != QJsonParseError::NoError || !document.isObject()) {
        return std::nullopt;
    }
    const QJsonObject record = document.object();
    const QJsonValue payload = record.value(QStringLiteral("payload"));
    // toObject() gives an empty object for any other kind of value, so this lookup can come before
    // the check that the payload is an object.
    const QJsonValue payloadType = payload.toObject().value(QStringLiteral("type"));
    const QJsonValue recordType = record.value(QStringLiteral("type"));
    if (!payload.isObject() || !payloadType.isString() || !recordType.isString()) {
        return std::nullopt;
    }
    return CodexPhaseLine{recordType.toString(), payload.toObject(), payloadType.toString()};
}

// An event outside these three says nothing about the phase, and the empty result sends the caller
// on to older lines.
std::optional<Phase> codexEventPhase(const QString& payloadType)
{
    if (payloadType == QLatin1String("task_started")) {
        return Phase::working;
    }
    if (payloadType == QLatin1String("task_complete")) {
        return Phase::idle;
    }
    if (payloadType == QLatin1String("turn_aborted")) {
        return Phase::interrupted;
    }
    return std::nullopt;
}

} // namespace

QString AgentAlerts::toRaw(Phase phase)
{
    switch (phase) {
    case Phase::working:
        return QStringLiteral("working");
    case Phase::idle:
        return QStringLiteral("idle");
    case Phase::interrupted:
        return QStringLiteral("interrupted");
    case Phase::permission:
        return QStringLiteral("permission");
    case Phase::question:
        return QStringLiteral("question");
    }
    return {};
}

// Compares against toRaw(), so each string is spelled in one place. The match is exact: "Idle"
// gives nothing. A new phase must be added to this list too, or its raw value cannot be read back.
std::optional<Phase> AgentAlerts::phaseFromRaw(const QString& raw)
{
    for (const Phase phase :
         {Phase::working, Phase::idle, Phase::interrupted, Phase::permission, Phase::question}) {
        if (toRaw(phase) == raw) {
            return phase;
        }
    }
    return std::nullopt;
}

QString AgentAlerts::toRaw(Kind kind)
{
    switch (kind) {
    case Kind::finished:
        return QStringLiteral("finished");
    case Kind::permission:
        return QStringLiteral("permission");
    case Kind::question:
        return QStringLiteral("question");
    }
    return {};
}

QString AgentAlerts::toRaw(Agent agent)
{
    return agent == Agent::claude ? QStringLiteral("claude") : QStringLiteral("codex");
}

QString AgentAlerts::title(Kind kind, Agent agent)
{
    const QString name =
        agent == Agent::claude ? QStringLiteral("Claude Code") : QStringLiteral("Codex");
    switch (kind) {
    case Kind::finished:
        return name + QLatin1String(" finished");
    case Kind::permission:
        return name + QLatin1String(" needs your permission");
    case Kind::question:
        return name + QLatin1String(" has a question");
    }
    return name;
}

void AgentAlerts::post(Kind kind, Agent agent, const QString& sessionId, const QString& body)
{
    system::NotificationRequest request;
    // The kind is not part of the identifier, so a question and a later "finished" from one
    // session share it: session "abc" gives "qm.agent.codex.abc" for both.
    request.identifier = kAlertPrefix + toRaw(agent) + QLatin1Char('.') + sessionId;
    request.title = title(kind, agent);
    request.body = body;
    request.threadIdentifier = kAlertPrefix + toRaw(agent);
    // Logged before the check for an application, so an alert that cannot be delivered still
    // leaves a trace. It names only agent and kind, not the session or the body.
    base::consoleLine(u"AgentAlerts", QString(toRaw(agent) + QLatin1Char(' ') + toRaw(kind)));
    QCoreApplication* application = QCoreApplication::instance();
    if (!application) {
        return; // no event loop, so nothing could show it
    }
    // Queued even when the caller is already on the application's thread, so post() never waits
    // for delivery. The request is captured by value because the local one is gone by the time the
    // call runs.
    QMetaObject::invokeMethod(
        application,
        [request] { system::NotificationDiagnosticsService::shared().deliver(request); },
        Qt::QueuedConnection);
}

bool AgentAlerts::claudeTurnEnded(const QJsonObject& record)
{
    // Only a real boolean true marks a side conversation; a missing flag or one of another type
    // counts as the main one.
    const QJsonValue isSidechain = record.value(QStringLiteral("isSidechain"));
    if (isSidechain.isBool() && isSidechain.toBool()) {
        return false;
    }
    return ClaudeAgentActivity::turnVerdict(record) == ClaudeAgentActivity::TurnVerdict::ended;
}

// Walks back until an event or an open question decides. If the newest lines are a
// request_user_input call and its output, the output is met first and marks the call as answered,
// so the walk goes on, perhaps to a "task_started" that gives working. Without the output, the
// same call gives question.
std::optional<Phase> AgentAlerts::codexPhase(QByteArrayView tail)
{
    // Ids of calls whose output has been met so far, that is, further down in the log.
    QSet<QString> answeredCalls;
    std::optional<Phase> decided;
    base::forEachLineNewestFirst(tail, [&answeredCalls, &decided](QByteArrayView text) {
        const std::optional<CodexPhaseLine> line = codexPhaseLine(text);
        if (!line) {
            return true;
        }
        if (line->recordType == QLatin1String("event_msg")) {
            decided = codexEventPhase(line->payloadType);
            // The callback returns true to go on to the next older line and false to stop. An
            // event without a phase leaves `decided` empty, so the walk continues.
            return !decided;
        }
        const QJsonValue callId = line->payload.value(QStringLiteral("call_id"));
        // A call can be matched to its answer only through its id, so a line without a textual one
        // is passed over.
        if (line->recordType != QLatin1String("response_item") || !callId.isString()) {
            return true;
        }
        // Newest first: an answer is always met before the call it answers.
        if (line->payloadType == QLatin1String("function_call_output")) {
            answeredCalls.insert(callId.toString());
        } else if (line->payloadType == QLatin1String("function_call") &&
                   line->payload.value(QStringLiteral("name")).toString() ==
                       QLatin1String("request_user_input") &&
                   !answeredCalls.contains(callId.toString())) {
            // No newer line answered this call, so the agent is still waiting for the user,
            // whatever older events say.
            decided = Phase::question;
            return false;
        }
        return true;
    });
    return decided;
}

} // namespace quillmere::agents
