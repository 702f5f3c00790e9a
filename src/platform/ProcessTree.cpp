#include "platform/ProcessTree.h"

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QHash>

#include <signal.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <utility>

namespace quillmere::platform {
namespace {

constexpr int kMaxLevels = 8;
constexpr qsizetype kMaxDescendants = 511;

double ticksPerSecond()
{
    static const double ticks = [] {
        const long value = ::sysconf(_SC_CLK_TCK);
        return value > 0 ? static_cast<double>(value) : 100.0;
    }();
    return ticks;
}

std::optional<quint64> number(QByteArrayView text)
{
    quint64 value = 0;
    const auto [end, error] = std::from_chars(text.begin(), text.end(), value);
    if (error != std::errc{} || end != text.end()) {
        return std::nullopt;
    }
    return value;
}

// The fields of /proc/<pid>/stat that follow the name, which is in parentheses and may itself
// hold blanks and parentheses: the last ")" ends it.
struct StatLine {
    QString name;
    QList<QByteArray> fields; // fields[0] is the state, fields[1] the parent pid, …
};

std::optional<StatLine> parseStat(const QByteArray& stat)
{
    const qsizetype open = stat.indexOf('(');
    const qsizetype close = stat.lastIndexOf(')');
    if (open < 0 || close < open) {
        return std::nullopt;
    }
    StatLine line{QString::fromUtf8(stat.mid(open + 1, close - open - 1)),
                  stat.mid(close + 1).simplified().split(' ')};
    if (line.fields.size() < 20) {
        return std::nullopt;
    }
    return line;
}

} // namespace

ProcessTree::ProcessTree(QString procRoot, pid_t ownPID)
    : m_procRoot(std::move(procRoot))
    , m_ownPID(ownPID)
{
}

QByteArray ProcessTree::readFile(pid_t pid, const char* name) const
{
    QFile file(m_procRoot + QLatin1Char('/') + QString::number(pid) + QLatin1Char('/') +
               QLatin1String(name));
    if (!file.open(QIODevice::ReadOnly)) {
        return {};
    }
    return file.readAll();
}

std::optional<double> ProcessTree::bootTime() const
{
    QFile file(m_procRoot + QStringLiteral("/stat"));
    if (!file.open(QIODevice::ReadOnly)) {
        return std::nullopt;
    }
    for (const QByteArray& line : file.readAll().split('\n')) {
        if (line.startsWith("btime ")) {
            if (const std::optional<quint64> seconds = number(line.mid(6).trimmed())) {
                return static_cast<double>(*seconds);
            }
        }
    }
    return std::nullopt;
}

std::optional<ProcessTree::Child> ProcessTree::child(pid_t pid) const
{
    const std::optional<double> boot = bootTime();
    return boot ? child(pid, *boot) : std::nullopt;
}

std::optional<ProcessTree::Child> ProcessTree::child(pid_t pid, double bootTime) const
{
    const std::optional<StatLine> stat = parseStat(readFile(pid, "stat"));
    if (!stat || stat->fields[0] == "Z" || stat->fields[0] == "X") {
        return std::nullopt;
    }
    const auto field = [&stat](int index) { return number(stat->fields[index]); };
    const std::optional<quint64> parent = field(1);
    const std::optional<quint64> start = field(19);
    if (!parent || !start) {
        return std::nullopt;
    }
    const double ticks = ticksPerSecond();
    Child child;
    child.pid = pid;
    child.parentPID = static_cast<pid_t>(*parent);
    child.name = stat->name;
    child.startTicks = *start;
    child.startedAt = base::Instant::fromSecondsSince1970(bootTime + *start / ticks);
    child.cpuSeconds = (field(11).value_or(0) + field(12).value_or(0)) / ticks;
    child.childCPUSeconds = (field(13).value_or(0) + field(14).value_or(0)) / ticks;
    return child;
}

QList<ProcessTree::Child> ProcessTree::allProcesses() const
{
    QList<Child> processes;
    const std::optional<double> boot = bootTime();
    if (!boot) {
        return processes;
    }
    const QStringList entries = QDir(m_procRoot).entryList(QDir::Dirs | QDir::NoDotAndDotDot);
    for (const QString& entry : entries) {
        bool isNumber = false;
        const int pid = entry.toInt(&isNumber);
        if (!isNumber || pid <= 0) {
            continue;
        }
        if (std::optional<Child> process = child(pid, *boot)) {
            processes.append(std::move(*process));
        }
    }
    return processes;
}

QList<ProcessTree::Child> ProcessTree::children(pid_t parent) const
{
    QList<Child> found;
    for (const Child& process : allProcesses()) {
        if (process.parentPID == parent) {
            found.append(process);
        }
    }
    return found;
}

QList<ProcessTree::Child> ProcessTree::descendants(pid_t ancestor) const
{
    QMultiHash<pid_t, Child> byParent;
    for (const Child& process : allProcesses()) {
        byParent.insert(process.parentPID, process);
    }
    QList<Child> gathered;
    QList<pid_t> level{ancestor};
    for (int depth = 0; depth < kMaxLevels && !level.isEmpty(); ++depth) {
        if (gathered.size() > kMaxDescendants) {
            break;
        }
        QList<pid_t> next;
        for (const pid_t parent : level) {
            for (auto it = byParent.constFind(parent); it != byParent.cend() && it.key() == parent;
                 ++it) {
                gathered.append(it.value());
                next.append(it.value().pid);
            }
        }
        level = next;
    }
    std::reverse(gathered.begin(), gathered.end());
    return gathered;
}

QList<ProcessTree::Child> ProcessTree::responsibleDetached(const QByteArray& mark) const
{
    QList<Child> detached;
    if (mark.isEmpty()) {
        return detached;
    }
    const QList<Child> processes = allProcesses();
    QHash<pid_t, pid_t> parentOf;
    for (const Child& process : processes) {
        parentOf.insert(process.pid, process.parentPID);
    }
    // Walks up at most as many steps as there are processes, so a table read while it changed
    // cannot loop.
    const auto isOurs = [this, &parentOf](pid_t pid) {
        for (qsizetype step = 0; step <= parentOf.size() && pid > 1; ++step) {
            if (pid == m_ownPID) {
                return true;
            }
            pid = parentOf.value(pid, 0);
        }
        return false;
    };
    for (const Child& process : processes) {
        if (process.pid <= 1 || isOurs(process.pid) || !carries(process.pid, mark) ||
            carries(process.parentPID, mark)) {
            continue;
        }
        detached.append(process);
    }
    return detached;
}

bool ProcessTree::carries(pid_t pid, const QByteArray& mark) const
{
    const QList<QByteArray> entries = readFile(pid, "environ").split('\0');
    return entries.contains(mark);
}

std::optional<QString> ProcessTree::executablePath(pid_t pid) const
{
    const QByteArray link = QFile::encodeName(m_procRoot + QLatin1Char('/') + QString::number(pid) +
                                              QStringLiteral("/exe"));
    char buffer[4096];
    const ssize_t length = ::readlink(link.constData(), buffer, sizeof buffer);
    if (length <= 0 || static_cast<size_t>(length) >= sizeof buffer) {
        return std::nullopt;
    }
    return QFile::decodeName(QByteArray(buffer, length));
}

bool ProcessTree::sendSignal(const Child& process, int signal) const
{
    if (process.pid <= 0) {
        return false;
    }
    const auto isSameProcess = [this, &process] {
        const std::optional<Child> now = child(process.pid);
        return now && now->startTicks == process.startTicks;
    };
    // The pidfd holds on to the process it was opened for: once its start tick matches, a
    // signal through it cannot reach a newcomer with the same pid.
    const long fd = ::syscall(SYS_pidfd_open, process.pid, 0);
    if (fd < 0) {
        // Kernels before 5.3 lack pidfds: check, then signal, and accept the short gap.
        return errno == ENOSYS && isSameProcess() && ::kill(process.pid, signal) == 0;
    }
    const bool sent = isSameProcess() && ::syscall(SYS_pidfd_send_signal, static_cast<int>(fd),
                                                   signal, nullptr, 0) == 0;
    ::close(static_cast<int>(fd));
    return sent;
}

std::optional<double> ProcessTree::finishedChildrenCPUSeconds() const
{
    const std::optional<Child> own = child(m_ownPID);
    return own ? std::optional<double>(own->childCPUSeconds) : std::nullopt;
}

} // namespace quillmere::platform
