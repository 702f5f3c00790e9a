#pragma once

#include "agents/AgentAlerts.h"
#include "agents/ClaudeAgentActivity.h"
#include "base/DebouncedTask.h"
#include "base/Instant.h"

#include <QHash>
#include <QList>
#include <QMap>
#include <QObject>
#include <QSet>
#include <QString>
#include <QStringList>

namespace quillmere::base {
class Clock;
class Preferences;
} // namespace quillmere::base
namespace quillmere::system {
class FileWatcher;
}

namespace quillmere::agents {

// Follows the Claude Code sessions of the user's Claude configuration folders: counts the
// working ones per folder for the menu bar and raises an agent alert when a session finishes
// its turn, asks for a permission or asks a question. File events on the folders and files
// Claude Code writes schedule one evaluation pass per burst: at once when watching starts or a
// setting changes, one second after the first event of a burst otherwise.
//
// Lives on the main thread; everything here is called there. The pass reads small files on the
// main thread, bounded: at most 48 status files taken in, tails of 64 KiB.
class ClaudeAgentActivityMonitor : public QObject {
    Q_OBJECT

public:
    using SessionDescriptor = ClaudeAgentActivity::SessionDescriptor;

    // One session of a pass: its configuration folder (cleaned path) and its status.
    struct SessionEntry {
        QString configDir;
        SessionDescriptor descriptor;
    };

    static constexpr int kSessionLimitWithAlerts = 48;
    static constexpr int kSessionLimitWithoutAlerts = 12;
    static constexpr int kDisplayLimit = 12;
    static constexpr double kAlertFreshness = 120.0; // seconds
    static constexpr double kWorkingGrace = 6.0;     // seconds
    static constexpr qint64 kStatusFileLimit = 1 << 20;

    // `preferences` and `clock` must outlive the monitor; the application's are process-wide.
    ClaudeAgentActivityMonitor(base::Preferences& preferences, base::Clock& clock,
                               QObject* parent = nullptr);
    ~ClaudeAgentActivityMonitor() override;

    // The process-wide monitor on the program's preferences and clock, made on first use.
    static ClaudeAgentActivityMonitor& shared();

    // Starts watching `configDirs`, or changes the folders watched; stops when neither the
    // activity display nor the alerts are on.
    void watch(const QStringList& configDirs);
    // Applies the two settings again, then evaluates at once.
    void refreshEnabled(const QStringList& configDirs);
    // Sessions working in the folder after the last pass; 0 when none.
    int workingSessions(const QString& configDir) const;
    // Stops and forgets everything.
    void stop();

    bool isStarted() const { return m_started; }
    const QMap<QString, QList<SessionDescriptor>>& workingByConfigDir() const
    {
        return m_workingByConfigDir;
    }
    QStringList configDirs() const { return m_configDirs; }
    // Bumped by every schedule and by stop(); a trigger evaluates only while it is unchanged.
    qint64 evaluationGeneration() const { return m_evaluationGeneration; }

    // "QM.claude.showAgentActivity": true unless a stored Boolean says false.
    bool showAgentActivitySetting() const;

    // Brings the watches on the configuration folders and their "sessions" folders in line with
    // configDirs().
    void rearmRegistrySources();
    // Watches exactly these status files; true when a new watch was armed.
    bool syncSessionFileSources(const QStringList& statusFiles);
    // Watches the transcripts of exactly these sessions.
    void syncTranscriptSources(const QList<SessionEntry>& entries);
    // An evaluation now, or one second after the first of a burst of requests.
    void scheduleEvaluation(bool immediate);
    // One evaluation pass: reads the sessions, raises alerts, publishes the working ones.
    void evaluate();
    // The alert pass over the sessions of one evaluation.
    void evaluateAlerts(const QList<SessionEntry>& entries);

Q_SIGNALS:
    void workingByConfigDirChanged();
    // After every evaluation pass.
    void evaluated();

private:
    bool isEnabled() const;
    void setWorkingByConfigDir(const QMap<QString, QList<SessionDescriptor>>& working);
    void runPendingEvaluation();
    void fallbackChanged(const QString& path);
    // Steps of evaluate().
    QList<SessionEntry> scanSessions(int limit, QStringList& statusFiles);
    std::optional<AgentAlerts::Phase> alertPhase(const SessionEntry& entry,
                                                 std::optional<AgentAlerts::Phase> previous) const;
    void evaluateWorking(const QList<SessionEntry>& entries);
    bool isWorking(const SessionEntry& entry, base::Instant now);

    base::Preferences& m_preferences; // process-wide, outlives us
    base::Clock& m_clock;             // process-wide, outlives us
    QMap<QString, QList<SessionDescriptor>> m_workingByConfigDir;
    QStringList m_configDirs;
    // Watched paths by key: "sessions" folders and configuration folders by configuration
    // folder, transcripts by session id; status files by their own path.
    QHash<QString, QString> m_registrySources;
    QHash<QString, QString> m_registryFallbackSources;
    QHash<QString, QString> m_transcriptSources;
    QSet<QString> m_registryFileSources;
    QHash<QString, AgentAlerts::Phase> m_lastAlertPhase;
    QHash<QString, SessionDescriptor> m_lastGoodSession;
    QHash<QString, base::Instant> m_lastMTimes;
    QHash<QString, base::Instant> m_lastWorkingAt;
    qint64 m_evaluationGeneration = 0;
    qint64 m_pendingGeneration = 0;
    bool m_started = false;
    // Children of this: one for the watches that ask for a debounced pass, one for the
    // configuration folders waiting for their "sessions" folder.
    system::FileWatcher* m_sources = nullptr;
    system::FileWatcher* m_fallbackSources = nullptr;
    // Declared last: a waiting trigger is dropped before the state it reads goes.
    base::DebouncedTask m_pendingWork;
};

} // namespace quillmere::agents
