#pragma once

#include "base/Instant.h"
#include "base/SerialExecutor.h"
#include "providers/codex/CodexAgentActivity.h"

#include <QByteArrayView>
#include <QCoroTask>
#include <QHash>
#include <QList>
#include <QObject>
#include <QSet>
#include <QString>
#include <QStringList>

#include <functional>
#include <optional>

namespace quillmere::base {
class Clock;
class Preferences;
} // namespace quillmere::base
namespace quillmere::system {
class FileWatcher;
}

namespace quillmere::providers::codex {

// Follows the rollout files of the Codex configuration folders for agent turns running right
// now: publishes, per folder, the sessions whose turn is running, and, with agent alerts on,
// raises an alert when a turn finishes or the agent asks something. Watches the day, month,
// year and "sessions" folders (the config folder itself while it has no "sessions") and the 12
// newest rollout files; the changes of one second cost one pass, one second after the first.
// Directory listings, file reads and the reading of each tail run on its own worker thread,
// one tail at a time; its state belongs to the main thread. The application keeps one;
// `preferences` and `clock` must outlive it.
class CodexAgentActivityMonitor : public QObject {
    Q_OBJECT

public:
    using SessionDescriptor = CodexAgentActivity::SessionDescriptor;

    CodexAgentActivityMonitor(base::Preferences& preferences, base::Clock& clock,
                              QObject* parent = nullptr);
    ~CodexAgentActivityMonitor() override;

    // The agent alerts, set by the application: the phase a rollout tail shows ("working",
    // "idle", "interrupted", "permission" or "question"), and the posting of one alert of a
    // kind ("finished", "permission" or "question") for a session with a body. Without them
    // no alert is raised. `codexPhase` reads the tail where it lies, on the monitor's worker
    // thread: it must be a pure function of the bytes.
    std::function<std::optional<QString>(QByteArrayView tail)> codexPhase;
    std::function<void(const QString& kind, const QString& sessionId, const QString& body)>
        postAlert;

    // Starts, retargets or stops watching; the same folders in the same order change nothing.
    void update(const QStringList& configDirs);
    // The same after a settings change, with a pass scheduled in any case.
    void settingsChanged(const QStringList& configDirs);
    // Stops watching and forgets everything.
    void stop();

    // Sessions of `configDir` whose turn runs; 0 when none.
    int workingSessions(const QString& configDir) const;
    const QHash<QString, QList<SessionDescriptor>>& workingByConfigDir() const
    {
        return m_workingByConfigDir;
    }
    bool isStarted() const { return m_started; }
    // Folders and files watched now.
    QStringList watchedFolders() const;
    QStringList watchedRollouts() const;

    // One pass now.
    QCoro::Task<> evaluate();

    // The day folder sessions/YYYY/MM/DD of `configDir` for `instant` in the local calendar.
    static QString todaySessionsFolder(const QString& configDir, base::Instant instant);
    // An alert's body for a session working in `cwd`: the folder's last path component,
    // "Codex" when that is empty.
    static QString alertBody(const QString& cwd);

Q_SIGNALS:
    void workingByConfigDirChanged();
    // After every pass that ran to its end.
    void evaluated();

private:
    struct Scan; // what the worker found in one pass

    bool isWanted() const;
    bool showsAgentActivity() const;
    bool alertsOn() const;
    void rearmDirectorySources();
    void watchRolloutFile(const QString& path);
    void scheduleEvaluation();
    void pruneRolloutState(const QSet<QString>& keep);
    void handleAlertPhase(const QString& phase, const QString& path, base::Instant modified,
                          base::Instant now);
    void setWorkingByConfigDir(QHash<QString, QList<SessionDescriptor>> working);
    void fileChanged(const QString& path);

    base::Preferences& m_preferences;
    base::Clock& m_clock;
    system::FileWatcher* m_watcher; // child of this
    QHash<QString, QList<SessionDescriptor>> m_workingByConfigDir;
    QStringList m_configDirs;
    QSet<QString> m_directorySources;
    QSet<QString> m_rolloutSources;
    bool m_evaluationPending = false;
    qint64 m_evaluationGeneration = 0; // a scheduled pass runs only while this holds still
    qint64 m_watchEpoch = 0; // moves on stop and retarget; a pass of an older epoch is dropped
    bool m_started = false;
    QHash<QString, SessionDescriptor> m_descriptorCache;
    QHash<QString, base::Instant> m_lastParsedMTime;
    QHash<QString, CodexAgentActivity::TurnState> m_lastTurnState;
    QHash<QString, base::Instant> m_lastWorkingAt;
    QHash<QString, QString> m_lastAlertPhase;
    bool m_alertsWereOn = false;
    // Declared last: destroyed first, after finishing queued work that uses nothing above.
    base::SerialExecutor m_worker;
};

} // namespace quillmere::providers::codex
