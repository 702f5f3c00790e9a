/*
 * Reads the process table from the files under m_procRoot and answers questions about which
 * process belongs to which. allProcesses() takes one snapshot by running child() on each numeric
 * folder; children(), descendants() and responsibleDetached() then work on such a list, so their
 * parent links are as old as the snapshot. Processes come and go between reads, so a record that
 * has vanished or does not parse counts as no process instead of an error. A pid can be reused, so
 * sendSignal() compares the start tick with a fresh read before it signals.
 */
#include "platform/ProcessTree.h"

#include <QByteArray>
#include <QFile>
#include <QHash>

#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <charconv>
#include <string_view>
#include <utility>

namespace quillmere::platform {
namespace {

constexpr int kMaxLevels = 8;
constexpr qsizetype kMaxDescendants = 511;

double ticksPerSecond()
{
    // Asked once and kept. The fallback keeps the value above zero, as child() divides by it.
    static const double ticks = [] {
        const long value = ::sysconf(_SC_CLK_TCK);
        return value > 0 ? static_cast<double>(value) : 100.0;
    }();
    return ticks;
}

// Takes the whole text or nothing: "12a", "-1", an empty text and a value too big for 64 bits all
// give std::nullopt.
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
// hold blanks and parentheses: the last ")" ends it. The views point into the record read.
struct StatLine {
    static constexpr int kFields = 20; // up to the start tick
    QByteArrayView name;
    std::array<QByteArrayView, kFields> fields; // fields[0] is the state, fields[1] the parent…
};

// Splits one stat record. For "7 (a) b) S 1 ..." the first "(" and the last ")" give the name "a)
// b", then fields[0] is "S" and fields[1] is "1". A record with fewer than 20 fields after the
// name is refused whole.
std::optional<StatLine> parseStat(QByteArrayView stat)
{
    const qsizetype open = stat.indexOf('(');
    const qsizetype close = stat.lastIndexOf(')');
    if (open < 0 || close < open) {
        return std::nullopt;
    }
    StatLine line;
    line.name = stat.sliced(open + 1, close - open - 1);
    const auto isBlank = [](char c) { return c == ' ' || c == '\n' || c == '\t'; };
    qsizetype at = close + 1;
    for (QByteArrayView& field : line.fields) {
        while (at < stat.size() && isBlank(stat[at])) {
            ++at;
        }
        const qsizetype start = at;
        while (at < stat.size() && !isBlank(stat[at])) {
            ++at;
        }
        if (at == start) {
            return std::nullopt;
        }
        field = stat.sliced(start, at - start);
    }
    return line;
}

} // namespace

ProcessTree::ProcessTree(QString procRoot, pid_t ownPID)
    : m_procRoot(std::move(procRoot))
    , m_ownPID(ownPID)
{
}

// Returns an empty array when the file cannot be opened, so callers cannot tell a missing file
// from an empty one. A read error midway ends the loop and keeps what came before it.
QByteArray ProcessTree::readFile(pid_t pid, const char* name) const
{
    // Read with the system's calls: a sweep reads a record of every process, and a QFile for
    // each cost more than the reading.
    const QByteArray path =
        QFile::encodeName(m_procRoot) + '/' + QByteArray::number(pid) + '/' + name;
    const int fd = ::open(path.constData(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        return {};
    }
    QByteArray contents;
    char buffer[4096];
    for (;;) {
        const ssize_t got = ::read(fd, buffer, sizeof buffer);
        if (got < 0 && errno == EINTR) {
            continue;
        }
        if (got <= 0) {
            break;
        }
        contents.append(buffer, got);
    }
    ::close(fd);
    return contents;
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
    // Has to live as long as stat, whose views point into its bytes.
    const QByteArray record = readFile(pid, "stat");
    const std::optional<StatLine> stat = parseStat(record);
    // Zombies and dead processes may still have a record but no longer run, so they count as gone.
    if (!stat || stat->fields[0] == "Z" || stat->fields[0] == "X") {
        return std::nullopt;
    }
    // proc(5) numbers the fields from 1 and the first two are pid and name, so fields[i] is its
    // field i + 3: 19 is the start tick (22), 11 and 12 are the process's own user and system
    // time, 13 and 14 those of the children it has waited for.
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
    child.name = QString::fromUtf8(stat->name);
    child.startTicks = *start;
    // With boot at 5000 s, start tick 250 and 100 ticks a second this is 5002.5 s.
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
    DIR* folder = ::opendir(QFile::encodeName(m_procRoot).constData());
    if (folder == nullptr) {
        return processes;
    }
    while (const dirent* entry = ::readdir(folder)) {
        const std::string_view name(entry->d_name);
        pid_t pid = 0;
        const auto [end, error] = std::from_chars(name.data(), name.data() + name.size(), pid);
        // Drops names such as "self" or "stat", which are not wholly a number.
        if (error != std::errc{} || end != name.data() + name.size() || pid <= 0) {
            continue;
        }
        if (std::optional<Child> process = child(pid, *boot)) {
            processes.append(std::move(*process));
        }
    }
    ::closedir(folder);
    // By pid, as the listing's order is the file system's.
    std::sort(processes.begin(), processes.end(),
              [](const Child& a, const Child& b) { return a.pid < b.pid; });
    return processes;
}

QList<ProcessTree::Child> ProcessTree::children(pid_t parent, const QList<Child>& table)
{
    QList<Child> found;
    for (const Child& process : table) {
        if (process.parentPID == parent) {
            found.append(process);
        }
    }
    return found;
}

// Walks down breadth first, one level per round, then reverses the list so that a child comes
// before its parent: if 20 is a child of 10 and 30 of 20, descendants(10) gives 30, 20. The
// ancestor itself is the starting point, not a result. The level limit also ends the walk if stale
// links form a loop.
QList<ProcessTree::Child> ProcessTree::descendants(pid_t ancestor, const QList<Child>& table)
{
    QMultiHash<pid_t, Child> byParent;
    for (const Child& process : table) {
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

// Finds processes that carry mark in their environment but are not below m_ownPID in the given
// list, as happens when a parent exits and its child is handed to another process. Only the top of
// each such group is returned: if 40 and its child 41 both carry mark, 41 is left out.
QList<ProcessTree::Child> ProcessTree::responsibleDetached(const QByteArray& mark,
                                                           const QList<Child>& processes) const
{
    QList<Child> detached;
    if (mark.isEmpty()) {
        return detached;
    }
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

// Compares whole NUL-separated entries, so "A=1" does not match "A=12". An environ that cannot be
// read counts as not carrying the mark.
bool ProcessTree::carries(pid_t pid, const QByteArray& mark) const
{
    const QByteArray entries = readFile(pid, "environ");
    const QByteArrayView all(entries);
    for (qsizetype at = 0; at < all.size();) {
        qsizetype end = all.indexOf('\0', at);
        if (end < 0) {
            end = all.size();
        }
        if (all.sliced(at, end - at) == mark) {
            return true;
        }
        at = end + 1;
    }
    return false;
}

std::optional<QString> ProcessTree::executablePath(pid_t pid) const
{
    const QByteArray link = QFile::encodeName(m_procRoot + QLatin1Char('/') + QString::number(pid) +
                                              QStringLiteral("/exe"));
    char buffer[4096];
    const ssize_t length = ::readlink(link.constData(), buffer, sizeof buffer);
    // readlink() adds no terminator and cuts a long path silently, so a result that fills the
    // buffer may be incomplete and is refused.
    if (length <= 0 || static_cast<size_t>(length) >= sizeof buffer) {
        return std::nullopt;
    }
    return QFile::decodeName(QByteArray(buffer, length));
}

bool ProcessTree::sendSignal(const Child& process, int signal) const
{
    // To kill(), 0 and negative pids mean groups of processes rather than one.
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
    // errno is tested before isSameProcess() runs, as its file reads can change it. A failure
    // other than ENOSYS, such as a process already gone, gives false.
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
    // Covers only children that have ended and been waited for; running ones are not in it.
    const std::optional<Child> own = child(m_ownPID);
    return own ? std::optional<double>(own->childCPUSeconds) : std::nullopt;
}

} // namespace quillmere::platform
