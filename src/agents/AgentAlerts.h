#pragma once

#include <QByteArrayView>
#include <QJsonObject>
#include <QString>

#include <optional>

namespace quillmere::agents {

// What the Claude Code and Codex watchers share: the phase of an agent session, posting one
// alert, and the two readers that tell a phase from an agent's log. No instances.
class AgentAlerts {
public:
    enum class Phase { working, idle, interrupted, permission, question };
    // What an alert announces.
    enum class Kind { finished, permission, question };
    enum class Agent { claude, codex };

    static QString toRaw(Phase phase);
    // Only the five exact raw values make a phase.
    static std::optional<Phase> phaseFromRaw(const QString& raw);
    static QString toRaw(Kind kind);
    static QString toRaw(Agent agent); // "claude", "codex"

    // Shows the alert as the notification "qm.agent.<agent>.<sessionId>" in the thread
    // "qm.agent.<agent>", so a session has at most one alert on screen; the body is plain text.
    // Returns at once: delivery happens on the main thread and its outcome is not reported.
    // Any thread.
    static void post(Kind kind, Agent agent, const QString& sessionId, const QString& body);
    // "Claude Code finished", "Codex needs your permission", ...
    static QString title(Kind kind, Agent agent);

    // Whether one Claude Code transcript record ends the session's turn; a side conversation's
    // record never does.
    static bool claudeTurnEnded(const QJsonObject& record);
    // The phase the newest deciding line of a Codex rollout tail gives (`tail` holds lines in
    // file order, walked in place); std::nullopt when no line decides. Never gives
    // `permission`. Pure; any thread.
    static std::optional<Phase> codexPhase(QByteArrayView tail);

    AgentAlerts() = delete;
};

} // namespace quillmere::agents
