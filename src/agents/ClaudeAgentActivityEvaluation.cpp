// The evaluation pass of ClaudeAgentActivityMonitor: reads the sessions, raises the alerts and
// publishes the working sessions.
#include "agents/ClaudeAgentActivityMonitor.h"
#include "base/Clock.h"
#include "base/Files.h"
#include "base/Preferences.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <algorithm>
#include <cerrno>
#include <csignal>

namespace quillmere::agents {

namespace {

using Phase = AgentAlerts::Phase;
using Descriptor = ClaudeAgentActivity::SessionDescriptor;

// Whether the session's process still runs; one of another user (EPERM) counts as running.
bool isSessionProcessAlive(qint32 pid)
{
    // Signal 0 delivers nothing and only checks that the process exists. The test for pid > 0
    // comes first because zero and negative values address process groups. errno is read only
    // after kill() has failed.
    return pid > 0 && (::kill(pid, 0) == 0 || errno == EPERM);
}

// The whole status file; std::nullopt when it cannot be read or is larger than any status.
std::optional<QByteArray> readStatusFile(const QString& path)
{
    QFile file;
    if (!base::openRegularFile(file, path, base::Links::follow) ||
        file.size() > ClaudeAgentActivityMonitor::kStatusFileLimit) {
        return std::nullopt;
    }
    // One byte more than the limit is asked for, so a file that grew after the size check is
    // noticed and refused instead of being cut short.
    QByteArray bytes = file.read(ClaudeAgentActivityMonitor::kStatusFileLimit + 1);
    if (bytes.size() > ClaudeAgentActivityMonitor::kStatusFileLimit) {
        return std::nullopt;
    }
    return bytes;
}

// What a finished alert names: the session's name, else its folder's last component.
QString claudeAlertBody(const Descriptor& descriptor)
{
    if (descriptor.name) {
        return *descriptor.name;
    }
    // "/w/proj/" is cleaned to "/w/proj" and gives "proj". The root is returned whole, since its
    // last section would be empty.
    const QString cwd = QDir::cleanPath(descriptor.cwd);
    return cwd == QLatin1String("/") ? cwd : cwd.section(QLatin1Char('/'), -1);
}

// A folder's working sessions reduced to their sorted ids: what decides a republish.
QMap<QString, QStringList> workingIds(const QMap<QString, QList<Descriptor>>& working)
{
    QMap<QString, QStringList> ids;
    for (auto folder = working.cbegin(); folder != working.cend(); ++folder) {
        QStringList sessionIds;
        for (const Descriptor& descriptor : folder.value()) {
            sessionIds.append(descriptor.sessionId);
        }
        // Sorting makes the comparison independent of scan order: "b", "a" and "a", "b" count as
        // the same set.
        std::sort(sessionIds.begin(), sessionIds.end());
        ids.insert(folder.key(), sessionIds);
    }
    return ids;
}

// Answers true whenever there is no evidence to the contrary: no transcript, an unreadable or
// empty one, or no conversation record in its tail. alertPhase() then reports idle rather than
// interrupted.
bool isTurnEnded(const ClaudeAgentActivityMonitor::SessionEntry& entry)
{
    const std::optional<QString> transcript = ClaudeAgentActivity::transcriptURL(
        entry.configDir, entry.descriptor.cwd, entry.descriptor.sessionId);
    if (!transcript) {
        return true;
    }
    const std::optional<QString> tail =
        ClaudeAgentActivity::readTail(*transcript, ClaudeAgentActivity::kTailBytes);
    if (!tail) {
        return true;
    }
    const std::optional<QJsonObject> record = ClaudeAgentActivity::lastConversationRecord(*tail);
    // Without a record nothing shows the turn was cut short.
    return !record || AgentAlerts::claudeTurnEnded(*record);
}

} // namespace

// One full pass: scan the status files, bring the watched paths in line with the result, then
// derive alerts and working sessions from the same entries. Scanning comes first because the later
// steps take its list. The two settings are independent, and switching one off clears the state of
// that half only.
void ClaudeAgentActivityMonitor::evaluate()
{
    if (!m_started) {
        return;
    }
    const bool alertsOn =
        m_preferences.boolValue(QStringLiteral("QM.claude.agentAlerts")).value_or(false);
    const int limit = alertsOn ? kSessionLimitWithAlerts : kSessionLimitWithoutAlerts;
    QStringList statusFiles;
    const QList<SessionEntry> entries = scanSessions(limit, statusFiles);
    const bool displayOn = showAgentActivitySetting();
    // Display covers just the first kDisplayLimit entries, while alerts below use the whole scan.
    const QList<SessionEntry> displayEntries = entries.mid(0, kDisplayLimit);
    syncTranscriptSources(displayOn ? displayEntries : QList<SessionEntry>());
    // A status file can change between being read and being watched, and that change would go
    // unreported. A further pass picks it up; once the files are already watched, nothing new is
    // armed and the repetition stops.
    if (syncSessionFileSources(statusFiles)) {
        scheduleEvaluation(false);
    }
    if (alertsOn) {
        evaluateAlerts(entries);
    } else {
        // Forgetting the phases means that sessions start without a previous phase when alerts
        // return, so an idle one is not announced as finished.
        m_lastAlertPhase.clear();
    }
    if (displayOn) {
        evaluateWorking(displayEntries);
    } else {
        setWorkingByConfigDir({});
    }
    Q_EMIT evaluated();
}

// Collects live sessions in the order of the config folders, then by file name. The limit is
// shared by all folders: if the first one fills it, later ones are not read. Each accepted entry
// adds its path to statusFiles, so both lists keep the same order.
QList<ClaudeAgentActivityMonitor::SessionEntry>
ClaudeAgentActivityMonitor::scanSessions(int limit, QStringList& statusFiles)
{
    QList<SessionEntry> entries;
    QHash<QString, Descriptor> used;
    for (const QString& configDir : std::as_const(m_configDirs)) {
        if (entries.size() >= limit) {
            break;
        }
        const QDir sessions(configDir + QLatin1String("/sessions"));
        // By name, so a pass over more sessions than it takes in always takes the same ones.
        // Regular files only: opening a pipe put there would block the main thread. Claude Code
        // writes "<id>.json"; "<id>.JSON" is some other file.
        const QStringList names =
            sessions.entryList({QStringLiteral("*.json")},
                               QDir::Files | QDir::Hidden | QDir::CaseSensitive, QDir::Name);
        for (const QString& name : names) {
            if (entries.size() >= limit) {
                break;
            }
            const QString path = sessions.filePath(name);
            std::optional<Descriptor> descriptor;
            if (const std::optional<QByteArray> bytes = readStatusFile(path)) {
                descriptor = Descriptor::parse(*bytes);
            }
            if (!descriptor) {
                // Usually a file caught while it is rewritten: keep what it said last.
                const auto previous = m_lastGoodSession.constFind(path);
                if (previous == m_lastGoodSession.cend()) {
                    continue;
                }
                descriptor = previous.value();
            }
            // Also applies to a remembered descriptor, so an unreadable file cannot keep a session
            // listed after its process has gone.
            if (!isSessionProcessAlive(descriptor->pid)) {
                continue;
            }
            entries.append({configDir, *descriptor});
            statusFiles.append(path);
            used.insert(path, *descriptor);
        }
    }
    // Replaced, not merged: a path that was not accepted in this pass loses its fallback, which
    // keeps the map from growing with old sessions.
    m_lastGoodSession = used;
    return entries;
}

// Maps the status text to a phase, and std::nullopt means no statement, not idle. evaluateAlerts()
// then leaves the recorded phase alone, so busy, an unknown status and idle still count as a
// change from working to idle.
std::optional<Phase> ClaudeAgentActivityMonitor::alertPhase(const SessionEntry& entry,
                                                            std::optional<Phase> previous) const
{
    const std::optional<QString>& status = entry.descriptor.status;
    if (!status) {
        return std::nullopt;
    }
    if (*status == QLatin1String("busy")) {
        return Phase::working;
    }
    if (*status == QLatin1String("waiting")) {
        return entry.descriptor.waitingFor == QStringLiteral("permission prompt")
                   ? Phase::permission
                   : Phase::question;
    }
    if (*status != QLatin1String("idle")) {
        return std::nullopt;
    }
    // The transcript is read only on the step from working to idle, which spares file access for
    // sessions that stay idle.
    if (previous == Phase::working && !isTurnEnded(entry)) {
        return Phase::interrupted;
    }
    return Phase::idle;
}

// Compares each session's phase with the one recorded in the last pass and posts an alert for some
// changes. Phases are keyed by session id and recorded before any decision to stay silent, so the
// same change is not considered again in the next pass.
void ClaudeAgentActivityMonitor::evaluateAlerts(const QList<SessionEntry>& entries)
{
    const base::Instant now = m_clock.now();
    QSet<QString> seen;
    for (const SessionEntry& entry : entries) {
        const Descriptor& descriptor = entry.descriptor;
        seen.insert(descriptor.sessionId);
        // The phase is copied out of the map here because the insert below can invalidate the
        // iterator.
        const auto recorded = m_lastAlertPhase.constFind(descriptor.sessionId);
        const std::optional<Phase> previous = recorded != m_lastAlertPhase.cend()
                                                  ? std::optional<Phase>(recorded.value())
                                                  : std::nullopt;
        const std::optional<Phase> phase = alertPhase(entry, previous);
        if (!phase) {
            continue;
        }
        m_lastAlertPhase.insert(descriptor.sessionId, *phase);
        if (previous == phase) {
            continue;
        }
        // A change first seen long after it happened (at start, or when alerts are switched
        // on) is recorded without an alert.
        if (descriptor.statusUpdatedAt &&
            now - base::Instant::fromMilliseconds(*descriptor.statusUpdatedAt) > kAlertFreshness) {
            continue;
        }
        // Finished needs a direct step from working to idle. A cut-off turn goes from working to
        // interrupted and, in the next pass, to idle; neither step sets a kind, so it stays
        // silent. A first sighting as idle is silent too.
        std::optional<AgentAlerts::Kind> kind;
        if (*phase == Phase::permission) {
            kind = AgentAlerts::Kind::permission;
        } else if (*phase == Phase::question) {
            kind = AgentAlerts::Kind::question;
        } else if (*phase == Phase::idle && previous == Phase::working) {
            kind = AgentAlerts::Kind::finished;
        }
        if (kind) {
            AgentAlerts::post(*kind, AgentAlerts::Agent::claude, descriptor.sessionId,
                              claudeAlertBody(descriptor));
        }
    }
    // Sessions absent from this scan are forgotten. One that comes back has no previous phase, so
    // its first idle raises no alert.
    m_lastAlertPhase.removeIf([&seen](const auto& item) { return !seen.contains(item.key()); });
}

// Groups the working sessions by config folder and publishes them only when the ids differ. A
// changed name or timestamp alone publishes nothing, so the published descriptors keep the fields
// they had at the last publication.
void ClaudeAgentActivityMonitor::evaluateWorking(const QList<SessionEntry>& entries)
{
    const base::Instant now = m_clock.now();
    QMap<QString, QList<Descriptor>> working;
    for (const SessionEntry& entry : entries) {
        if (isWorking(entry, now)) {
            working[entry.configDir].append(entry.descriptor);
        }
    }
    if (workingIds(working) != workingIds(m_workingByConfigDir)) {
        setWorkingByConfigDir(working);
    }
}

// Decides from the cheapest evidence to the dearest: an idle status, a missing transcript, an
// unchanged modification time, and last the transcript's tail. A session without any status is not
// idle and goes on to the transcript. Updates the maps of modification times and last working
// moments as it goes.
bool ClaudeAgentActivityMonitor::isWorking(const SessionEntry& entry, base::Instant now)
{
    const QString& id = entry.descriptor.sessionId;
    if (entry.descriptor.status == QStringLiteral("idle")) {
        m_lastWorkingAt.remove(id);
        return false;
    }
    const std::optional<QString> transcript =
        ClaudeAgentActivity::transcriptURL(entry.configDir, entry.descriptor.cwd, id);
    if (!transcript) {
        return false;
    }
    const QDateTime modified = QFileInfo(*transcript).lastModified();
    const std::optional<base::Instant> mtime =
        modified.isValid() ? std::optional<base::Instant>(base::Instant::fromDateTime(modified))
                           : std::nullopt;
    // The published map still holds the result of the previous pass here, because
    // evaluateWorking() replaces it only after its loop.
    if (mtime && m_lastMTimes.contains(id) && m_lastMTimes.value(id) == *mtime) {
        // Unchanged since it was last judged: it works on if it was working then.
        const QList<Descriptor> published = m_workingByConfigDir.value(entry.configDir);
        const bool wasWorking =
            std::any_of(published.cbegin(), published.cend(),
                        [&id](const Descriptor& descriptor) { return descriptor.sessionId == id; });
        if (wasWorking) {
            m_lastWorkingAt.insert(id, now);
        }
        return wasWorking;
    }
    // The time was taken before the tail is read. A write in between gives the file a newer time,
    // so the next pass reads it again; the reverse order could miss that write. Without a valid
    // time nothing is stored and the tail is read in each pass.
    if (mtime) {
        m_lastMTimes.insert(id, *mtime);
    }
    std::optional<QJsonObject> record;
    if (const std::optional<QString> tail =
            ClaudeAgentActivity::readTail(*transcript, ClaudeAgentActivity::kTailBytes)) {
        record = ClaudeAgentActivity::lastConversationRecord(*tail);
    }
    // An unreadable tail leaves the record empty, which gives the verdict none and is handled like
    // an ended turn.
    if (ClaudeAgentActivity::turnVerdict(record) == ClaudeAgentActivity::TurnVerdict::open) {
        m_lastWorkingAt.insert(id, now);
        return true;
    }
    // Between a tool's answer and the next message the record can read as ended for a moment.
    const auto lastWorking = m_lastWorkingAt.constFind(id);
    if (lastWorking != m_lastWorkingAt.cend() && now - lastWorking.value() < kWorkingGrace) {
        return true;
    }
    m_lastWorkingAt.remove(id);
    return false;
}

} // namespace quillmere::agents
