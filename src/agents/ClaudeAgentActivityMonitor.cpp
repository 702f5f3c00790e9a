/*
 * Decides what is watched and when a pass over the sessions runs. watch() and refreshEnabled() set
 * the config folders, the two file watchers turn changes on disk into calls to
 * scheduleEvaluation(), and its trigger leads through runPendingEvaluation() to evaluate(). That
 * pass calls back into the sync methods here, so the watched files follow the sessions it found.
 * The source maps record what was added to the watchers and must change together with them. stop()
 * undoes all of this, and m_started keeps late events from starting work again.
 */
#include "agents/ClaudeAgentActivityMonitor.h"

#include "base/Clock.h"
#include "base/Preferences.h"
#include "system/FileWatcher.h"

#include <QDir>
#include <QFileInfo>

namespace quillmere::agents {

namespace {

const QString kShowAgentActivity = QStringLiteral("QM.claude.showAgentActivity");
const QString kAgentAlerts = QStringLiteral("QM.claude.agentAlerts");

QString sessionsFolder(const QString& configDir)
{
    return configDir + QLatin1String("/sessions");
}

} // namespace

// Two watchers are kept apart because their events mean different things: m_sources asks for a new
// evaluation, m_fallbackSources only reports on config folders that had no "sessions" folder yet.
ClaudeAgentActivityMonitor::ClaudeAgentActivityMonitor(base::Preferences& preferences,
                                                       base::Clock& clock, QObject* parent)
    : QObject(parent)
    , m_preferences(preferences)
    , m_clock(clock)
    , m_sources(new system::FileWatcher(this))
    , m_fallbackSources(new system::FileWatcher(this))
    , m_pendingWork(clock, [this] { runPendingEvaluation(); })
{
    // Queued, like a task started from an event handler: a handler never re-enters the watcher
    // that is still reporting.
    connect(
        m_sources, &system::FileWatcher::changed, this, [this] { scheduleEvaluation(false); },
        Qt::QueuedConnection);
    connect(m_fallbackSources, &system::FileWatcher::changed, this,
            &ClaudeAgentActivityMonitor::fallbackChanged, Qt::QueuedConnection);
}

ClaudeAgentActivityMonitor::~ClaudeAgentActivityMonitor() = default;

ClaudeAgentActivityMonitor& ClaudeAgentActivityMonitor::shared()
{
    static ClaudeAgentActivityMonitor monitor(base::Preferences::shared(), base::Clock::system());
    return monitor;
}

bool ClaudeAgentActivityMonitor::showAgentActivitySetting() const
{
    // Activity display is on and alerts are off when the preference was never set; evaluate() uses
    // the same defaults.
    return m_preferences.boolValue(kShowAgentActivity).value_or(true);
}

bool ClaudeAgentActivityMonitor::isEnabled() const
{
    return showAgentActivitySetting() || m_preferences.boolValue(kAgentAlerts).value_or(false);
}

// Paths are cleaned so that "/a/b/" and "/a/b" are one key in all maps. A repeated call with the
// same folders in the same order does nothing while running. With both settings off it stops the
// monitor instead.
void ClaudeAgentActivityMonitor::watch(const QStringList& configDirs)
{
    if (!isEnabled()) {
        if (m_started) {
            stop();
        }
        return;
    }
    QStringList cleaned;
    for (const QString& folder : configDirs) {
        cleaned.append(QDir::cleanPath(folder));
    }
    if (m_started && cleaned == m_configDirs) {
        return;
    }
    // Must be set before scheduling, since scheduleEvaluation() ignores calls while the monitor is
    // not started.
    m_started = true;
    m_configDirs = cleaned;
    rearmRegistrySources();
    scheduleEvaluation(true);
}

void ClaudeAgentActivityMonitor::refreshEnabled(const QStringList& configDirs)
{
    if (!isEnabled()) {
        if (m_started) {
            stop();
        }
        return;
    }
    watch(configDirs);
    // watch() returns early when the folders are unchanged, yet a setting may have been switched,
    // so a pass is requested here as well.
    scheduleEvaluation(true);
}

int ClaudeAgentActivityMonitor::workingSessions(const QString& configDir) const
{
    // The path is cleaned to match the keys stored by watch(); an unknown folder gives 0.
    return static_cast<int>(m_workingByConfigDir.value(QDir::cleanPath(configDir)).size());
}

// Takes each path out of its watcher before clearing the map that names it, as the map is the only
// list used for removal. The remembered phases, descriptors and times go too, so a later start
// judges each session afresh.
void ClaudeAgentActivityMonitor::stop()
{
    m_started = false;
    ++m_evaluationGeneration; // a trigger already on its way does nothing
    m_pendingWork.cancel();
    for (const QString& path : std::as_const(m_registrySources)) {
        m_sources->removePath(path);
    }
    m_registrySources.clear();
    for (const QString& path : std::as_const(m_registryFallbackSources)) {
        m_fallbackSources->removePath(path);
    }
    m_registryFallbackSources.clear();
    m_configDirs.clear();
    for (const QString& path : std::as_const(m_transcriptSources)) {
        m_sources->removePath(path);
    }
    m_transcriptSources.clear();
    for (const QString& path : std::as_const(m_registryFileSources)) {
        m_sources->removePath(path);
    }
    m_registryFileSources.clear();
    m_lastAlertPhase.clear();
    m_lastGoodSession.clear();
    m_lastMTimes.clear();
    m_lastWorkingAt.clear();
    setWorkingByConfigDir({});
}

// Brings the folder watches in line with m_configDirs. Folders no longer wanted are dropped first,
// together with their published sessions. Each remaining folder is then watched through its
// "sessions" folder if that exists, otherwise through the config folder itself until "sessions"
// appears. Folders already watched are left alone, so it can be called repeatedly.
void ClaudeAgentActivityMonitor::rearmRegistrySources()
{
    const QSet<QString> wanted(m_configDirs.cbegin(), m_configDirs.cend());
    // Edited as a copy and handed over once, so dropping several folders causes at most one change
    // signal.
    QMap<QString, QList<SessionDescriptor>> working = m_workingByConfigDir;
    for (auto source = m_registrySources.begin(); source != m_registrySources.end();) {
        if (wanted.contains(source.key())) {
            ++source;
            continue;
        }
        m_sources->removePath(source.value());
        working.remove(source.key());
        source = m_registrySources.erase(source);
    }
    setWorkingByConfigDir(working);
    for (auto source = m_registryFallbackSources.begin();
         source != m_registryFallbackSources.end();) {
        if (wanted.contains(source.key())) {
            ++source;
            continue;
        }
        m_fallbackSources->removePath(source.value());
        source = m_registryFallbackSources.erase(source);
    }
    for (const QString& configDir : std::as_const(m_configDirs)) {
        if (m_registrySources.contains(configDir)) {
            continue;
        }
        const QString sessions = sessionsFolder(configDir);
        if (QFileInfo::exists(sessions)) {
            if (const auto fallback = m_registryFallbackSources.constFind(configDir);
                fallback != m_registryFallbackSources.cend()) {
                // The path is read from the iterator before erase() makes it invalid.
                m_fallbackSources->removePath(fallback.value());
                m_registryFallbackSources.erase(fallback);
            }
            if (m_sources->addPath(sessions)) {
                m_registrySources.insert(configDir, sessions);
            }
        } else if (!m_registryFallbackSources.contains(configDir) && QFileInfo::exists(configDir) &&
                   m_fallbackSources->addPath(configDir)) {
            m_registryFallbackSources.insert(configDir, configDir);
        }
    }
}

// With "/c" as a fallback folder, a report for "/c" or "/c/sessions" goes on, while
// "/c/other.json" is ignored. A queued report that arrives after stop() finds the map empty and is
// ignored as well.
void ClaudeAgentActivityMonitor::fallbackChanged(const QString& path)
{
    // The folder reports every entry written inside it, where a folder event source would
    // report only entries made or removed: of those, only "sessions" appearing, or the folder
    // itself going, changes what is to be watched.
    const QFileInfo changed(path);
    const bool folderItself = m_registryFallbackSources.contains(path);
    const bool sessionsEntry = changed.fileName() == QLatin1String("sessions") &&
                               m_registryFallbackSources.contains(changed.path());
    if (!folderItself && !sessionsEntry) {
        return;
    }
    rearmRegistrySources();
    scheduleEvaluation(true);
}

// Returns whether a file was newly watched, which evaluate() answers with another pass. A path
// that is already watched or cannot be added does not count, so it cannot keep passes going.
bool ClaudeAgentActivityMonitor::syncSessionFileSources(const QStringList& statusFiles)
{
    const QSet<QString> wanted(statusFiles.cbegin(), statusFiles.cend());
    for (auto source = m_registryFileSources.begin(); source != m_registryFileSources.end();) {
        if (wanted.contains(*source)) {
            ++source;
            continue;
        }
        m_sources->removePath(*source);
        source = m_registryFileSources.erase(source);
    }
    bool armed = false;
    for (const QString& path : statusFiles) {
        if (m_registryFileSources.contains(path) || !QFileInfo::exists(path) ||
            !m_sources->addPath(path)) {
            continue;
        }
        m_registryFileSources.insert(path);
        armed = true;
    }
    return armed;
}

// Keeps one transcript watch per session id. A session whose transcript does not exist yet is
// skipped and tried again in the next pass. An empty list, as passed when display is off, removes
// all transcript watches.
void ClaudeAgentActivityMonitor::syncTranscriptSources(const QList<SessionEntry>& entries)
{
    QSet<QString> wanted;
    for (const SessionEntry& entry : entries) {
        wanted.insert(entry.descriptor.sessionId);
    }
    for (auto source = m_transcriptSources.begin(); source != m_transcriptSources.end();) {
        if (wanted.contains(source.key())) {
            ++source;
            continue;
        }
        m_sources->removePath(source.value());
        // isWorking() skips the transcript when the stored time matches, so the time is dropped
        // with the watch and a returning session is read again.
        m_lastMTimes.remove(source.key());
        m_lastWorkingAt.remove(source.key());
        source = m_transcriptSources.erase(source);
    }
    for (const SessionEntry& entry : entries) {
        const QString& sessionId = entry.descriptor.sessionId;
        if (m_transcriptSources.contains(sessionId)) {
            continue;
        }
        const std::optional<QString> transcript =
            ClaudeAgentActivity::transcriptURL(entry.configDir, entry.descriptor.cwd, sessionId);
        if (!transcript || !QFileInfo::exists(*transcript) || !m_sources->addPath(*transcript)) {
            continue;
        }
        m_transcriptSources.insert(sessionId, *transcript);
    }
}

// A delayed request does not restart a waiting trigger, so a steady stream of writes cannot keep
// putting the evaluation off. An immediate request goes ahead even if one is waiting.
void ClaudeAgentActivityMonitor::scheduleEvaluation(bool immediate)
{
    if (!m_started) {
        return;
    }
    // The trigger already pending absorbs the rest of a burst.
    if (!immediate && m_pendingWork.isWaiting()) {
        return;
    }
    ++m_evaluationGeneration;
    // Ties the trigger to this request. If the counter is 7 here and stop() raises it to 8, a
    // callback still under way finds 8 against 7 and returns.
    m_pendingGeneration = m_evaluationGeneration;
    m_pendingWork.start(immediate ? 0.0 : 1.0);
}

void ClaudeAgentActivityMonitor::runPendingEvaluation()
{
    if (m_evaluationGeneration != m_pendingGeneration) {
        return;
    }
    evaluate();
}

void ClaudeAgentActivityMonitor::setWorkingByConfigDir(
    const QMap<QString, QList<SessionDescriptor>>& working)
{
    if (m_workingByConfigDir == working) {
        return;
    }
    // Stored before the signal, so a handler that calls workingSessions() already gets the new
    // counts. Equal maps return above, without a signal.
    m_workingByConfigDir = working;
    Q_EMIT workingByConfigDirChanged();
}

} // namespace quillmere::agents
