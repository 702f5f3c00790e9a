// The cost report of ProcessTree: what the program and its widget host cost, from /proc and,
// for the program's exited children, getrusage(2).
#include "platform/ProcessTree.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStringList>

#include <sys/resource.h>
#include <unistd.h>

#include <charconv>

namespace quillmere::platform {
namespace {

constexpr double kCostBudgetPerMinute = 6;
constexpr double kShortestRateSeconds = 60;
constexpr double kBytesPerDiskMB = 1e6;
constexpr double kBytesPerMemoryMB = 1 << 20;
const QString kWidgetHostName = QStringLiteral("quillmere-widgets");

// The number after "<key>:" in a /proc "key: value" file (status, io).
std::optional<quint64> keyedNumber(const QByteArray& text, QByteArrayView key)
{
    for (const QByteArray& line : text.split('\n')) {
        if (!line.startsWith(key) || line.size() <= key.size() || line[key.size()] != ':') {
            continue;
        }
        QByteArray value = line.mid(key.size() + 1).trimmed();
        if (value.endsWith(" kB")) {
            value.chop(3);
        }
        quint64 number = 0;
        const auto [end, error] = std::from_chars(value.begin(), value.end(), number);
        if (error == std::errc{} && end == value.end()) {
            return number;
        }
    }
    return std::nullopt;
}

} // namespace

QString ProcessTree::durationText(double seconds)
{
    const qint64 whole = static_cast<qint64>(seconds);
    const qint64 minutes = (whole % 3600) / 60;
    if (whole < 3600) {
        return QStringLiteral("%1m").arg(minutes);
    }
    return QStringLiteral("%1h %2m").arg(whole / 3600).arg(minutes);
}

std::optional<QString> ProcessTree::processCostLine(std::optional<double> uptime,
                                                    std::optional<double> cpuSeconds,
                                                    std::optional<qint64> residentBytes)
{
    if (!uptime || *uptime < kShortestRateSeconds || !cpuSeconds) {
        return std::nullopt;
    }
    const double rate = *cpuSeconds / (*uptime / 60);
    QString line =
        QString::asprintf("Process cost: %.1f CPU-seconds over %s, %.2f/min (budget %.0f)%s",
                          *cpuSeconds, qUtf8Printable(durationText(*uptime)), rate,
                          kCostBudgetPerMinute, rate > kCostBudgetPerMinute ? " OVER BUDGET" : "");
    if (residentBytes) {
        line += QString::asprintf(", %.0f MB resident", *residentBytes / kBytesPerMemoryMB);
    }
    return line;
}

std::optional<double> ProcessTree::uptimeSeconds(base::Instant now) const
{
    const std::optional<Child> own = child(m_ownPID);
    if (!own || now - own->startedAt <= 0) {
        return std::nullopt;
    }
    return now - own->startedAt;
}

std::optional<double> ProcessTree::ownCPUSeconds() const
{
    const std::optional<Child> own = child(m_ownPID);
    return own ? std::optional<double>(own->cpuSeconds) : std::nullopt;
}

std::optional<qint64> ProcessTree::residentBytes() const
{
    const std::optional<quint64> kilobytes = keyedNumber(readFile(m_ownPID, "status"), "VmRSS");
    return kilobytes ? std::optional<qint64>(static_cast<qint64>(*kilobytes) * 1024) : std::nullopt;
}

std::optional<QString> ProcessTree::processCostLine(std::optional<double> uptime) const
{
    return processCostLine(uptime, ownCPUSeconds(), residentBytes());
}

std::optional<ProcessTree::ResourceUsage> ProcessTree::resourceUsage(pid_t pid,
                                                                     base::Instant now) const
{
    const std::optional<Child> process = child(pid);
    if (!process) {
        return std::nullopt;
    }
    ResourceUsage usage;
    usage.cpuSeconds = process->cpuSeconds;
    usage.childCPUSeconds = process->childCPUSeconds;
    usage.elapsedSeconds = now - process->startedAt;
    usage.wakeups = voluntarySwitches(pid);
    rusage children{};
    if (pid == ::getpid() && ::getrusage(RUSAGE_CHILDREN, &children) == 0) {
        usage.childWakeups = static_cast<quint64>(children.ru_nvcsw);
    }
    usage.diskBytesRead = keyedNumber(readFile(pid, "io"), "read_bytes");
    return usage;
}

quint64 ProcessTree::voluntarySwitches(pid_t pid) const
{
    // The process's own status counts its main thread alone; getrusage(2) sums every thread of
    // the exited children, so the process's figure sums its threads too.
    const QString tasks =
        m_procRoot + QLatin1Char('/') + QString::number(pid) + QStringLiteral("/task");
    const QStringList threads = QDir(tasks).entryList(QDir::Dirs | QDir::NoDotAndDotDot);
    if (threads.isEmpty()) {
        return keyedNumber(readFile(pid, "status"), "voluntary_ctxt_switches").value_or(0);
    }
    quint64 total = 0;
    for (const QString& thread : threads) {
        QFile file(tasks + QLatin1Char('/') + thread + QStringLiteral("/status"));
        if (file.open(QIODevice::ReadOnly)) {
            total += keyedNumber(file.readAll(), "voluntary_ctxt_switches").value_or(0);
        }
    }
    return total;
}

std::optional<QString> ProcessTree::kernelCostLine(base::Instant now) const
{
    const std::optional<ResourceUsage> usage = resourceUsage(m_ownPID, now);
    return usage ? kernelCostLine(*usage) : std::nullopt;
}

std::optional<QString> ProcessTree::kernelCostLine(const ResourceUsage& usage)
{
    if (usage.elapsedSeconds < kShortestRateSeconds) {
        return std::nullopt;
    }
    const double minutes = usage.elapsedSeconds / 60;
    QString line = QString::asprintf(
        "Kernel cost over %s: own %.1f CPU-s (%.2f/min), %llu wakeups (%.0f/min); exited child "
        "processes %.1f CPU-s (%.2f/min), %llu wakeups; ",
        qUtf8Printable(durationText(usage.elapsedSeconds)), usage.cpuSeconds,
        usage.cpuSeconds / minutes, static_cast<unsigned long long>(usage.wakeups),
        usage.wakeups / minutes, usage.childCPUSeconds, usage.childCPUSeconds / minutes,
        static_cast<unsigned long long>(usage.childWakeups));
    if (usage.diskBytesRead) {
        line += QString::asprintf("disk read %.0f MB", *usage.diskBytesRead / kBytesPerDiskMB);
    } else {
        line += QStringLiteral("disk read unavailable");
    }
    return line;
}

QList<pid_t> ProcessTree::pids(const QString& name) const
{
    QList<pid_t> found;
    for (const Child& process : allProcesses()) {
        const std::optional<QString> path = executablePath(process.pid);
        if (path ? QFileInfo(*path).fileName() == name : process.name == name.left(15)) {
            found.append(process.pid);
        }
    }
    return found;
}

QString ProcessTree::widgetExtensionCostLine(base::Instant now) const
{
    const QList<pid_t> hosts = pids(kWidgetHostName);
    if (hosts.isEmpty()) {
        return QStringLiteral("Widget extension: not running");
    }
    QStringList descriptions;
    for (const pid_t pid : hosts) {
        const std::optional<ResourceUsage> usage = resourceUsage(pid, now);
        descriptions.append(
            usage ? QString::asprintf("%.1f CPU-s over %s", usage->cpuSeconds,
                                      qUtf8Printable(durationText(usage->elapsedSeconds)))
                  : QStringLiteral("pid %1").arg(pid));
    }
    return QStringLiteral("Widget extension: ") + descriptions.join(QStringLiteral("; "));
}

} // namespace quillmere::platform
