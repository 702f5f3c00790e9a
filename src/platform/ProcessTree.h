#pragma once

#include "base/Instant.h"

#include <QByteArray>
#include <QList>
#include <QString>

#include <sys/types.h>
#include <unistd.h>

#include <optional>

namespace quillmere::platform {

// The process table as /proc shows it, and what the program and its widget host cost. Reads a
// /proc folder given at construction (a fixture folder in tests) and keeps nothing else, so a
// copy may be used on any thread. Every figure that cannot be read is absent; nothing throws
// and nothing is logged.
class ProcessTree {
public:
    // One running process. A pid and its start tick name one process for good: a later process
    // that is handed the same pid starts at another tick.
    struct Child {
        pid_t pid = 0;
        pid_t parentPID = 0;
        QString name; // the kernel's short name (at most 15 characters)
        base::Instant startedAt;
        quint64 startTicks = 0;     // clock ticks after boot
        double cpuSeconds = 0;      // user plus system
        double childCPUSeconds = 0; // user plus system of its exited children

        bool operator==(const Child&) const = default;
    };

    struct ResourceUsage {
        double cpuSeconds = 0;
        // Voluntary context switches of all its threads: each is a sleep ended by a wake-up.
        quint64 wakeups = 0;
        double childCPUSeconds = 0;
        // The same count for the exited, waited-for children. The kernel tells it only to the
        // process itself, so it is 0 for any other.
        quint64 childWakeups = 0;
        std::optional<quint64> diskBytesRead; // only readable for processes of our own user
        double elapsedSeconds = 0;
    };

    // `ownPID` is the process whose cost the report lines describe.
    explicit ProcessTree(QString procRoot = QStringLiteral("/proc"), pid_t ownPID = ::getpid());

    pid_t ownPID() const { return m_ownPID; }

    // Every running process; empty when the table cannot be read. The questions below each
    // read it once, or answer from a `table` read so, which lets one pass over /proc serve
    // several questions.
    QList<Child> allProcesses() const;

    // Running direct children of `parent`.
    QList<Child> children(pid_t parent) const { return children(parent, allProcesses()); }
    static QList<Child> children(pid_t parent, const QList<Child>& table);
    // Running descendants of `ancestor` (not itself), at most 8 levels down and about 512 in
    // all, deepest first: signalled in this order, grandchildren stop before their parents.
    QList<Child> descendants(pid_t ancestor) const { return descendants(ancestor, allProcesses()); }
    static QList<Child> descendants(pid_t ancestor, const QList<Child>& table);
    // Processes we started that were handed away: each carries `mark` (a "NAME=value" entry)
    // in its environment, is neither ours nor below us, and its parent carries no `mark` (so
    // a detached program's own children come with it, as its descendants, not on their own).
    // Only processes of our own user show their environment. Empty when `mark` is.
    QList<Child> responsibleDetached(const QByteArray& mark) const
    {
        return mark.isEmpty() ? QList<Child>{} : responsibleDetached(mark, allProcesses());
    }
    QList<Child> responsibleDetached(const QByteArray& mark, const QList<Child>& table) const;
    // std::nullopt when the process is gone, a zombie, or its record cannot be read.
    std::optional<Child> child(pid_t pid) const;
    std::optional<QString> executablePath(pid_t pid) const;

    // Sends `signal` only while `process.pid` still names the process that started at
    // `process.startTicks` (checked through a pidfd, so the pid cannot be handed on between
    // the check and the signal). False when it is gone, replaced, or the signal failed.
    // REQUIRES: this tree reads the live /proc.
    bool sendSignal(const Child& process, int signal) const;

    // User plus system CPU seconds of the own process's finished, waited-for children.
    std::optional<double> finishedChildrenCPUSeconds() const;

    // The cost report.
    std::optional<double> uptimeSeconds(base::Instant now) const;
    std::optional<double> ownCPUSeconds() const;
    std::optional<qint64> residentBytes() const;
    std::optional<ResourceUsage> resourceUsage(pid_t pid, base::Instant now) const;
    // Processes whose executable's file name is `name` (or, when the executable cannot be
    // read, whose short name is its first 15 characters).
    QList<pid_t> pids(const QString& name) const;

    std::optional<QString> processCostLine(std::optional<double> uptime) const;
    std::optional<QString> kernelCostLine(base::Instant now) const;
    QString widgetExtensionCostLine(base::Instant now) const;

    static QString durationText(double seconds);
    // The kernel cost line from a reading: absent below 60 s of elapsed time.
    static std::optional<QString> kernelCostLine(const ResourceUsage& usage);
    // The process cost line from its figures: absent below 60 s of uptime or without CPU time.
    static std::optional<QString> processCostLine(std::optional<double> uptime,
                                                  std::optional<double> cpuSeconds,
                                                  std::optional<qint64> residentBytes);

private:
    std::optional<Child> child(pid_t pid, double bootTime) const;
    std::optional<double> bootTime() const;
    QByteArray readFile(pid_t pid, const char* name) const;
    quint64 voluntarySwitches(pid_t pid) const;
    bool carries(pid_t pid, const QByteArray& mark) const;

    QString m_procRoot;
    pid_t m_ownPID;
};

} // namespace quillmere::platform
