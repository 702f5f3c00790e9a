/*
 * Keeps track of which rollout files have a running turn and reports phase changes through
 * postAlert. File changes, new folders and settings changes lead to scheduleEvaluation, which
 * waits one second and then runs evaluate. That pass copies what the worker needs, lets it list
 * and read files into a Scan, then merges the Scan into tables keyed by cleaned path.
 * pruneRolloutState drops the entries of files that left the scan. Two counters guard the waits:
 * the generation voids a pending delay, the epoch voids a pass whose folders were replaced or
 * stopped meanwhile.
 */
#include "providers/codex/CodexAgentActivityMonitor.h"

#include "base/Calendar.h"
#include "base/Clock.h"
#include "base/Detached.h"
#include "base/Files.h"
#include "base/Preferences.h"
#include "system/FileWatcher.h"

#include <QByteArray>
#include <QCoroFuture>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QPointer>

#include <algorithm>
#include <utility>

namespace quillmere::providers::codex {

namespace {

const QString kCodexAlertsKey = QStringLiteral("QM.codex.agentAlerts");
const QString kShowAgentActivityKey = QStringLiteral("QM.claude.showAgentActivity");

constexpr double kCodexDebounce = 1.0;
// In seconds. A file unchanged for longer drops out of the scan, and with it out of the watch and
// the per-file tables.
constexpr double kCodexScanWindow = 1800.0;
// Counts per config folder, over its two day folders together, whereas kCodexWatchedRollouts
// limits the watch over all config folders.
constexpr qsizetype kCodexFilesPerFolder = 12;
constexpr qsizetype kCodexWatchedRollouts = 12;
// A file not read before gets this larger tail, since its last turn marker may lie far back. Later
// reads make do with kCodexTail, because a tail without a marker falls back on the remembered
// state.
constexpr qint64 kCodexFirstTail = 8388608;
constexpr qint64 kCodexTail = 65536;
constexpr double kCodexWorkingFor = 7.0;
constexpr double kCodexAlertFreshness = 120.0;

// Compared with the descriptor's source. Sessions from these sources still count as working; only
// their alerts are held back.
const QStringList kCodexExcludedAlertSources = {QStringLiteral("exec"), QStringLiteral("mcp"),
                                                QStringLiteral("subagent"),
                                                QStringLiteral("internal")};

// Works on the text alone: "/a/b/" and "/a//b" both become "/a/b", while symbolic links stay
// unresolved. Paths used as keys go through here, so that two spellings of one path meet in the
// same entry.
QString codexStandardPath(const QString& path)
{
    return QDir::cleanPath(path);
}

// The last `maxBytes` of `file`, in one piece: its lines are walked where they lie, so a tail
// of millions of short lines costs its bytes and no more.
QByteArray codexReadTail(const QString& file, qint64 maxBytes)
{
    QFile input;
    if (!base::openRegularFile(input, file, base::Links::follow)) {
        return {};
    }
    const qint64 size = input.size();
    if (size > maxBytes) {
        // The cut usually falls inside a line, whose remainder is then no whole JSON record and is
        // passed over by turnState.
        input.seek(size - maxBytes);
    }
    // Reads to the present end of the file, so lines appended since size() was taken are included
    // and the result can exceed maxBytes.
    return input.readAll();
}

} // namespace

// One rollout file as the worker found it. Only what its tail told is kept, never the tail:
// a pass holds one tail at a time.
struct CodexScannedFile {
    QString path;
    // Set for every file that codexScanRollouts returns, which is why evaluate dereferences it
    // without a test.
    std::optional<base::Instant> modified;
    bool read = false; // the tail was read: `state` and `phase` tell what it showed
    CodexAgentActivity::TurnState state = CodexAgentActivity::TurnState::Unknown;
    std::optional<QString> phase;                                    // with alerts on
    std::optional<CodexAgentActivity::SessionDescriptor> descriptor; // newly read header
};

struct CodexAgentActivityMonitor::Scan {
    QList<std::pair<QString, QList<CodexScannedFile>>> folders; // by config key, in order
};

namespace {

// The newest rollout files of today's and yesterday's day folders changed within 30 minutes.
QList<CodexScannedFile> codexScanRollouts(const QString& configDir, base::Instant now)
{
    const base::Calendar calendar;
    QStringList folders{CodexAgentActivityMonitor::todaySessionsFolder(configDir, now)};
    // Finds a file in yesterday's folder that is still being written after midnight.
    const base::Instant yesterday = calendar.addDays(now, -1);
    if (yesterday.isFinite()) {
        folders.append(CodexAgentActivityMonitor::todaySessionsFolder(configDir, yesterday));
    }
    const base::Instant cutoff = now - kCodexScanWindow;
    QList<CodexScannedFile> files;
    for (const QString& folder : folders) {
        const QFileInfoList entries = QDir(folder).entryInfoList(QDir::Files);
        for (const QFileInfo& entry : entries) {
            if (entry.suffix() != QLatin1StringView("jsonl")) {
                continue;
            }
            const QDateTime modified = entry.lastModified();
            if (!modified.isValid()) {
                continue;
            }
            const base::Instant at = base::Instant::fromDateTime(modified);
            if (at >= cutoff) {
                CodexScannedFile file;
                file.path = codexStandardPath(entry.filePath());
                file.modified = at;
                files.append(std::move(file));
            }
        }
    }
    // Newest first, so that the cut below drops the oldest. Files of equal time keep their listing
    // order, today's folder before yesterday's.
    std::stable_sort(files.begin(), files.end(),
                     [](const CodexScannedFile& a, const CodexScannedFile& b) {
                         return *a.modified > *b.modified;
                     });
    if (files.size() > kCodexFilesPerFolder) {
        files.resize(kCodexFilesPerFolder);
    }
    return files;
}

} // namespace

CodexAgentActivityMonitor::CodexAgentActivityMonitor(base::Preferences& preferences,
                                                     base::Clock& clock, QObject* parent)
    : QObject(parent)
    , m_preferences(preferences)
    , m_clock(clock)
    , m_watcher(new system::FileWatcher(this))
    , m_worker(QStringLiteral("QM.CodexAgentActivityMonitor"))
{
    connect(m_watcher, &system::FileWatcher::changed, this,
            &CodexAgentActivityMonitor::fileChanged);
}

CodexAgentActivityMonitor::~CodexAgentActivityMonitor() = default;

// The zero padding is part of the folder names: the ninth day of the third month gives "03/09"
// below a four-digit year.
QString CodexAgentActivityMonitor::todaySessionsFolder(const QString& configDir,
                                                       base::Instant instant)
{
    const QDate date = base::Calendar().date(instant);
    return QDir(configDir).filePath(QStringLiteral("sessions/%1/%2/%3")
                                        .arg(date.year(), 4, 10, QLatin1Char('0'))
                                        .arg(date.month(), 2, 10, QLatin1Char('0'))
                                        .arg(date.day(), 2, 10, QLatin1Char('0')));
}

// On by default, unlike alertsOn: only a stored false or the number 0 turns it off.
bool CodexAgentActivityMonitor::showsAgentActivity() const
{
    if (const std::optional<bool> stored = m_preferences.boolValue(kShowAgentActivityKey)) {
        return *stored;
    }
    // A number 0 or 1 stands for a switch too; anything else reads as on.
    const std::optional<qint64> number = m_preferences.integer(kShowAgentActivityKey);
    return !(number && *number == 0);
}

bool CodexAgentActivityMonitor::alertsOn() const
{
    return m_preferences.boolValue(kCodexAlertsKey).value_or(false);
}

// Either switch keeps the watch alive, since alerts need the same passes as the display.
bool CodexAgentActivityMonitor::isWanted() const
{
    return showsAgentActivity() || alertsOn();
}

void CodexAgentActivityMonitor::update(const QStringList& configDirs)
{
    if (!isWanted()) {
        if (m_started) {
            stop();
        }
        return;
    }
    QStringList standard;
    for (const QString& folder : configDirs) {
        standard.append(codexStandardPath(folder));
    }
    // The comparison uses cleaned paths, so a trailing slash alone does not restart anything.
    if (m_started && standard == m_configDirs) {
        return;
    }
    m_started = true;
    m_configDirs = standard;
    // Makes a pass still on the worker for the old folders drop its result when it returns. The
    // published map stays as it is until the next completed pass replaces it.
    ++m_watchEpoch;
    rearmDirectorySources();
    scheduleEvaluation();
}

void CodexAgentActivityMonitor::settingsChanged(const QStringList& configDirs)
{
    if (!isWanted()) {
        if (m_started) {
            stop();
        }
        return;
    }
    update(configDirs);
    // update returns early when the folders are the same, yet a changed switch must still reach
    // evaluate. If update has just scheduled a pass, this call folds into it.
    if (m_started) {
        scheduleEvaluation();
    }
}

void CodexAgentActivityMonitor::stop()
{
    m_started = false;
    // A pass still in its delay sees the new generation on waking and returns. As the pending flag
    // is reset as well, a restart within that second can schedule a pass of its own.
    ++m_evaluationGeneration;
    ++m_watchEpoch;
    m_evaluationPending = false;
    for (const QString& path : std::as_const(m_directorySources)) {
        m_watcher->removePath(path);
    }
    m_directorySources.clear();
    for (const QString& path : std::as_const(m_rolloutSources)) {
        m_watcher->removePath(path);
    }
    m_rolloutSources.clear();
    m_lastParsedMTime.clear();
    m_lastTurnState.clear();
    m_lastWorkingAt.clear();
    m_lastAlertPhase.clear();
    m_alertsWereOn = false;
    m_descriptorCache.clear();
    m_configDirs.clear();
    // Goes through the setter so that listeners learn of the change, and only if something was
    // published before.
    setWorkingByConfigDir({});
}

int CodexAgentActivityMonitor::workingSessions(const QString& configDir) const
{
    // The keys are cleaned paths, so the argument is cleaned too; an unknown folder gives an empty
    // list and thus 0.
    return static_cast<int>(m_workingByConfigDir.value(codexStandardPath(configDir)).size());
}

QStringList CodexAgentActivityMonitor::watchedFolders() const
{
    QStringList folders(m_directorySources.cbegin(), m_directorySources.cend());
    folders.sort();
    return folders;
}

QStringList CodexAgentActivityMonitor::watchedRollouts() const
{
    QStringList files(m_rolloutSources.cbegin(), m_rolloutSources.cend());
    files.sort();
    return files;
}

void CodexAgentActivityMonitor::rearmDirectorySources()
{
    const base::Instant now = m_clock.now();
    QSet<QString> wanted;
    for (const QString& configDir : std::as_const(m_configDirs)) {
        const QString day = todaySessionsFolder(configDir, now);
        const QString month = QFileInfo(day).path();
        const QString year = QFileInfo(month).path();
        const QString sessions = QFileInfo(year).path();
        for (const QString& candidate : {day, month, year, sessions}) {
            // A level that does not exist yet is covered by its parent. When a new day folder
            // appears, the watched month folder changes, fileChanged calls this method again, and
            // the day folder gets its own watch.
            if (QFileInfo::exists(candidate)) {
                wanted.insert(codexStandardPath(candidate));
            }
        }
        // Without "sessions" the folder itself is watched, so the first session is noticed.
        if (!QFileInfo::exists(sessions) && QFileInfo(configDir).isDir()) {
            wanted.insert(codexStandardPath(configDir));
        }
    }
    // The difference is a new set, which allows removing from m_directorySources inside the loop.
    for (const QString& path : m_directorySources - wanted) {
        m_watcher->removePath(path);
        m_directorySources.remove(path);
    }
    for (const QString& path : wanted - m_directorySources) {
        // A path the watcher refuses is not recorded, so the next call tries it again.
        if (m_watcher->addPath(path)) {
            m_directorySources.insert(path);
        }
    }
}

void CodexAgentActivityMonitor::watchRolloutFile(const QString& path)
{
    // The limit works on what pruneRolloutState has left, so a pass must prune before it calls
    // this; otherwise files no longer scanned would hold the places of new ones.
    if (m_rolloutSources.contains(path) || m_rolloutSources.size() >= kCodexWatchedRollouts) {
        return;
    }
    if (m_watcher->addPath(path)) {
        m_rolloutSources.insert(path);
    }
}

void CodexAgentActivityMonitor::fileChanged(const QString& path)
{
    // A notice that arrives after stop() must not start a new pass.
    if (!m_started) {
        return;
    }
    // Any path other than a watched rollout file is taken for a folder, where a new level may have
    // appeared or an old one gone.
    if (!m_rolloutSources.contains(path)) {
        rearmDirectorySources();
    }
    scheduleEvaluation();
}

void CodexAgentActivityMonitor::scheduleEvaluation()
{
    if (m_evaluationPending) {
        return; // folded into the pass already on its way
    }
    m_evaluationPending = true;
    const qint64 generation = ++m_evaluationGeneration;
    // The coroutine can outlive the monitor, so this pointer is tested after the wait, before any
    // member is read. The clock is captured on its own because it outlives the monitor.
    const QPointer<CodexAgentActivityMonitor> self(this);
    base::Clock* const clock = &m_clock;
    base::startDetached([self, clock, generation]() -> QCoro::Task<> {
        const bool waited = co_await clock->sleep(kCodexDebounce);
        if (!waited || !self || self->m_evaluationGeneration != generation) {
            co_return;
        }
        // Cleared before the pass rather than after it: a change that arrives while evaluate waits
        // for the worker can then schedule the next pass instead of being lost.
        self->m_evaluationPending = false;
        co_await self->evaluate();
    });
}

QCoro::Task<> CodexAgentActivityMonitor::evaluate()
{
    // The switches may have been turned off during the delay. This way out does not emit
    // evaluated().
    if (!isWanted()) {
        setWorkingByConfigDir({});
        co_return;
    }
    const base::Instant now = m_clock.now();
    const bool display = showsAgentActivity();
    const bool alerts = alertsOn();
    if (alerts != m_alertsWereOn) {
        if (alerts) {
            m_lastParsedMTime.clear(); // every scanned file is read again and its phase learnt
        } else {
            // A "working" remembered from before the switch went off would make a later "idle"
            // look like a turn that has just finished.
            m_lastAlertPhase.clear();
        }
        m_alertsWereOn = alerts;
    }
    // The worker gets copies, since the members belong to the main thread and may change while it
    // runs.
    const QStringList configDirs = m_configDirs;
    const QHash<QString, base::Instant> lastParsed = m_lastParsedMTime;
    QSet<QString> knownState;
    for (auto it = m_lastTurnState.cbegin(); it != m_lastTurnState.cend(); ++it) {
        knownState.insert(it.key());
    }
    QSet<QString> knownDescriptors;
    for (auto it = m_descriptorCache.cbegin(); it != m_descriptorCache.cend(); ++it) {
        knownDescriptors.insert(it.key());
    }
    // A change that arrives during the pass schedules the next one; it does not void this one,
    // whose results are sound for the moment it read.
    const qint64 epoch = m_watchEpoch;
    const QPointer<CodexAgentActivityMonitor> self(this);
    const std::function<std::optional<QString>(QByteArrayView)> phaseOf =
        alerts ? codexPhase : nullptr;
    // Listings, reads and the reading of each tail run on the worker; the work touches no
    // member.
    const auto work = [configDirs, lastParsed, knownState, knownDescriptors, now, phaseOf] {
        Scan scan;
        for (const QString& configDir : configDirs) {
            QList<CodexScannedFile> files = codexScanRollouts(configDir, now);
            for (CodexScannedFile& file : files) {
                // Any difference in time counts, older as well as newer. value() gives a default
                // Instant for an unknown path, so contains() is needed to tell that from a
                // recorded time.
                if (lastParsed.value(file.path) != *file.modified ||
                    !lastParsed.contains(file.path)) {
                    file.read = true;
                    const QByteArray tail = codexReadTail(
                        file.path, knownState.contains(file.path) ? kCodexTail : kCodexFirstTail);
                    file.state = CodexAgentActivity::turnState(tail);
                    if (phaseOf) {
                        file.phase = phaseOf(tail);
                    }
                }
                // Independent of the modification time: a header that could not be parsed is tried
                // again on each pass until it yields a descriptor.
                if (!knownDescriptors.contains(file.path)) {
                    file.descriptor = CodexAgentActivity::readSessionMeta(file.path);
                }
            }
            scan.folders.append({configDir, files});
        }
        return scan;
    };
    const Scan scan = co_await m_worker.run(work);
    // The monitor may be gone, stopped or retargeted after the wait. self is tested first because
    // the other two tests read members. A dropped pass changes no table and does not emit
    // evaluated().
    if (!self || epoch != m_watchEpoch || !m_started) {
        co_return;
    }
    // Collected over all config folders before pruning; pruning folder by folder would throw away
    // the entries of the others.
    QSet<QString> keep;
    for (const auto& [configDir, files] : scan.folders) {
        for (const CodexScannedFile& file : files) {
            keep.insert(file.path);
        }
    }
    pruneRolloutState(keep);
    QHash<QString, QList<SessionDescriptor>> working;
    for (const auto& [configDir, files] : scan.folders) {
        QList<SessionDescriptor> sessions;
        for (const CodexScannedFile& file : files) {
            watchRolloutFile(file.path);
            // Stored before the alert step below, which looks up the session's identifier, source
            // and folder in this cache.
            if (file.descriptor) {
                m_descriptorCache.insert(file.path, *file.descriptor);
            }
            if (file.read) {
                m_lastParsedMTime.insert(file.path, *file.modified);
                CodexAgentActivity::TurnState state = file.state;
                // No marker in the tail, as when a running turn has written more than 64 KiB since
                // it began: the earlier state still holds. Without an earlier state it stays
                // Unknown, and m_lastWorkingAt is left alone.
                if (state == CodexAgentActivity::TurnState::Unknown) {
                    state = m_lastTurnState.value(file.path, state);
                }
                m_lastTurnState.insert(file.path, state);
                if (state == CodexAgentActivity::TurnState::Working) {
                    m_lastWorkingAt.insert(file.path, now);
                } else if (state == CodexAgentActivity::TurnState::Idle) {
                    m_lastWorkingAt.remove(file.path);
                }
                if (alerts) {
                    std::optional<QString> phase = file.phase;
                    // Supplies the phase when codexPhase finds none in the tail, so that a
                    // following "idle" is recognised as the end of a running turn.
                    if (!phase && state == CodexAgentActivity::TurnState::Working) {
                        phase = QStringLiteral("working");
                    }
                    if (phase) {
                        handleAlertPhase(*phase, file.path, *file.modified, now);
                    }
                }
            }
            const auto lastWorking = m_lastWorkingAt.constFind(file.path);
            // A file not read in this pass keeps its earlier time. If it was last seen working at
            // second 100, a pass at 106 still lists it and one at 107 does not, since 7 is not
            // below 7.
            if (lastWorking != m_lastWorkingAt.cend() && now - *lastWorking < kCodexWorkingFor) {
                const auto descriptor = m_descriptorCache.constFind(file.path);
                if (descriptor != m_descriptorCache.cend()) {
                    sessions.append(*descriptor);
                }
            }
        }
        if (!sessions.isEmpty()) {
            working.insert(configDir, sessions);
        }
    }
    // With the display off, the pass has still run in full for the alerts, but an empty map is
    // published.
    setWorkingByConfigDir(display ? working : QHash<QString, QList<SessionDescriptor>>());
    Q_EMIT evaluated();
}

void CodexAgentActivityMonitor::pruneRolloutState(const QSet<QString>& keep)
{
    for (const QString& path : m_rolloutSources - keep) {
        m_watcher->removePath(path);
        m_rolloutSources.remove(path);
    }
    // Generic because the tables differ in value type. A file that returns after being pruned
    // starts afresh, with the large first tail and no previous phase.
    const auto keepOnly = [&keep](auto& map) {
        map.removeIf([&keep](const auto& entry) { return !keep.contains(entry.key()); });
    };
    keepOnly(m_lastParsedMTime);
    keepOnly(m_lastTurnState);
    keepOnly(m_lastWorkingAt);
    keepOnly(m_lastAlertPhase);
    keepOnly(m_descriptorCache);
}

void CodexAgentActivityMonitor::handleAlertPhase(const QString& phase, const QString& path,
                                                 base::Instant modified, base::Instant now)
{
    const std::optional<QString> previous =
        m_lastAlertPhase.contains(path) ? std::optional<QString>(m_lastAlertPhase.value(path))
                                        : std::nullopt;
    // Recorded before any of the returns below, so an alert held back now is not raised later when
    // the same phase is read again.
    m_lastAlertPhase.insert(path, phase);
    // A path without a previous phase never equals the new one. A file changed exactly 120 seconds
    // ago can still alert, one changed 121 seconds ago cannot.
    if (previous == phase || now - modified > kCodexAlertFreshness) {
        return;
    }
    QString kind;
    // Only a direct step from "working" to "idle" counts as finished. A file first seen idle stays
    // silent, and so does a turn that showed "interrupted" in between. The other two kinds need no
    // particular predecessor.
    if (phase == QLatin1StringView("idle") && previous == QStringLiteral("working")) {
        kind = QStringLiteral("finished");
    } else if (phase == QLatin1StringView("permission") || phase == QLatin1StringView("question")) {
        kind = phase;
    } else {
        return;
    }
    const auto descriptor = m_descriptorCache.constFind(path);
    const bool known = descriptor != m_descriptorCache.cend();
    if (known && descriptor->source && kCodexExcludedAlertSources.contains(*descriptor->source)) {
        return;
    }
    // Without a cached header the file path serves as the identifier, and the empty folder makes
    // the body "Codex".
    const QString sessionId = known ? descriptor->sessionId : path;
    const QString body = alertBody(known ? descriptor->cwd : QString());
    if (postAlert) {
        postAlert(kind, sessionId, body);
    }
}

QString CodexAgentActivityMonitor::alertBody(const QString& cwd)
{
    // Trailing slashes end no component: "/work/app/" names "app", and the root names itself.
    qsizetype end = cwd.size();
    while (end > 0 && cwd[end - 1] == u'/') {
        --end;
    }
    // Nothing but slashes, or nothing at all: "//" gives "/", an empty text gives "Codex".
    if (end == 0) {
        return cwd.isEmpty() ? QStringLiteral("Codex") : QStringLiteral("/");
    }
    // For "/work/app/" end is 9 and the last slash before it is at 5, so start is 6 and three
    // characters remain: "app". Without a slash lastIndexOf gives -1, and start becomes 0.
    const qsizetype start = cwd.lastIndexOf(u'/', end - 1) + 1;
    return cwd.sliced(start, end - start);
}

void CodexAgentActivityMonitor::setWorkingByConfigDir(
    QHash<QString, QList<SessionDescriptor>> working)
{
    // Spares listeners a signal when a pass finds the same again. The order of the sessions counts
    // in this comparison, so a mere reordering is published too.
    if (m_workingByConfigDir == working) {
        return;
    }
    m_workingByConfigDir = std::move(working);
    Q_EMIT workingByConfigDirChanged();
}

} // namespace quillmere::providers::codex
