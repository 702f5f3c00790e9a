/*
 * Records crashes in two stages, because little is allowed inside a signal handler. install()
 * opens a record file and prepares the handler's data in globals; on a crash the handler completes
 * the JSON begun there and appends the process's memory map. In a later run resolvePending() turns
 * the raw addresses of such records into image offsets and replaces each .raw file it can convert
 * with an .ips report, while uninstall() deletes the record of a run that ends normally.
 * importCoredumps() adds reports without frames for crashes known to coredumpctl that no file in
 * the folder covers yet.
 */
#include "services/CrashRecorder.h"

#include "base/Files.h"
#include "base/Json.h"
#include "system/ChildProcess.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QStandardPaths>
#include <QSysInfo>
#include <QUuid>

#include <execinfo.h>
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstring>
#include <ctime>

namespace quillmere::services {

namespace {

// Everything the handler touches is made before it can run: it may not allocate.
constexpr int kMaxAddresses = 64;
constexpr std::size_t kPrefixCapacity = 8192;
// The handler runs on this separate stack, so a crash caused by an exhausted stack can still be
// recorded. It has to hold the address array, the writer's 1024-byte buffer and the map chunk of
// the same size.
constexpr std::size_t kAltStackSize = 64 * 1024;
// Separates the JSON lines from the copied memory map; resolve() searches for the same bytes, so
// both sides must keep using this constant.
const char kMapsMarker[] = "--- maps\n";

// -1 means not installed: install() refuses to run twice, uninstall() returns at once and the
// handler writes nothing, all by this value.
int g_recordFd = -1;
pid_t g_recordPid = 0;
char g_prefix[kPrefixCapacity];
std::size_t g_prefixLength = 0;
// Kept because the name contains the start time and could not be rebuilt when uninstall() deletes
// the file.
char g_recordPath[4096];
// Never reset: a second fault, be it in another thread or inside the handler itself, skips the
// writing and goes straight to raise().
std::atomic<bool> g_handling{false};
alignas(16) char g_altStack[kAltStackSize];

struct SignalFacts {
    int number;
    const char* name;
    const char* type;
    const char* indicator;
};

// install(), uninstall() and signalFacts() all run over this table, so a new row is enough to
// catch another signal. The first row doubles as the handler's fallback.
const SignalFacts kSignals[] = {
    {SIGSEGV, "SIGSEGV", "EXC_BAD_ACCESS", "Segmentation fault"},
    {SIGBUS, "SIGBUS", "EXC_BAD_ACCESS", "Bus error"},
    {SIGILL, "SIGILL", "EXC_BAD_INSTRUCTION", "Illegal instruction"},
    {SIGFPE, "SIGFPE", "EXC_ARITHMETIC", "Floating point exception"},
    {SIGABRT, "SIGABRT", "EXC_CRASH", "Abort trap"},
};

const SignalFacts* signalFacts(int number)
{
    for (const SignalFacts& facts : kSignals) {
        if (facts.number == number) {
            return &facts;
        }
    }
    return nullptr;
}

// A fixed buffer filled without allocating, flushed with write(2).
class SignalSafeWriter {
public:
    // The descriptor is borrowed: the destructor flushes the buffer but does not close it.
    explicit SignalSafeWriter(int fd)
        : m_fd(fd)
    {
    }
    ~SignalSafeWriter() { flush(); }

    void text(const char* value) { bytes(value, std::strlen(value)); }
    void bytes(const char* value, std::size_t length)
    {
        for (std::size_t i = 0; i < length; ++i) {
            // Flushing before the store keeps m_length within the buffer, so input of any length
            // passes through in pieces of 1024 bytes.
            if (m_length == sizeof(m_buffer)) {
                flush();
            }
            m_buffer[m_length++] = value[i];
        }
    }
    // Collects the digits from the last to the first and emits them backwards, padded with zeros:
    // 7 with three minimum digits is stored as 7, 0, 0 and written as "007". The largest 64-bit
    // value has 20 digits; minimumDigits must not exceed the array's 24.
    void number(unsigned long long value, int minimumDigits = 1)
    {
        char digits[24];
        int count = 0;
        do {
            digits[count++] = static_cast<char>('0' + value % 10);
            value /= 10;
        } while (value != 0 || count < minimumDigits);
        while (count > 0) {
            bytes(&digits[--count], 1);
        }
    }
    // write(2) may take only part of the data or be interrupted, hence the loop. On any other
    // failure the rest is dropped, since the handler has nobody to report to, and the buffer is
    // emptied either way.
    void flush()
    {
        std::size_t written = 0;
        while (written < m_length) {
            const ssize_t result = ::write(m_fd, m_buffer + written, m_length - written);
            if (result < 0 && errno == EINTR) {
                continue;
            }
            if (result <= 0) {
                break;
            }
            written += static_cast<std::size_t>(result);
        }
        m_length = 0;
    }

private:
    int m_fd;
    char m_buffer[1024];
    std::size_t m_length = 0;
};

// "2024-05-01 12:34:56.789 +0000" from the real-time clock, with no library call that may lock.
void writeCaptureTime(SignalSafeWriter& out)
{
    timespec now{};
    clock_gettime(CLOCK_REALTIME, &now);
    const long long seconds = now.tv_sec;
    long long days = seconds / 86400;
    const long long secondOfDay = seconds % 86400;
    // Days since 1970-01-01 to a civil date (proleptic Gregorian).
    days += 719468;
    // The shift above counts days from 0000-03-01, which puts a leap day at the end of its year;
    // 146097 is the number of days in 400 years. For 2024-05-01, day 19844 since 1970 becomes
    // 739312: era 5, day 8827 of the era, year 24 of the era, day 61 of the year, month index 2.
    // That gives day 1, month 5 and year 24 + 5 * 400 = 2024.
    const long long era = days / 146097;
    const long long dayOfEra = days - era * 146097;
    const long long yearOfEra =
        (dayOfEra - dayOfEra / 1460 + dayOfEra / 36524 - dayOfEra / 146096) / 365;
    const long long dayOfYear = dayOfEra - (365 * yearOfEra + yearOfEra / 4 - yearOfEra / 100);
    const long long monthIndex = (5 * dayOfYear + 2) / 153;
    const long long day = dayOfYear - (153 * monthIndex + 2) / 5 + 1;
    // Index 0 is March, so 10 and 11 are January and February; they belong to the next calendar
    // year, which the line below adds.
    const long long month = monthIndex < 10 ? monthIndex + 3 : monthIndex - 9;
    const long long year = yearOfEra + era * 400 + (month <= 2 ? 1 : 0);
    out.number(static_cast<unsigned long long>(year), 4);
    out.text("-");
    out.number(static_cast<unsigned long long>(month), 2);
    out.text("-");
    out.number(static_cast<unsigned long long>(day), 2);
    out.text(" ");
    out.number(static_cast<unsigned long long>(secondOfDay / 3600), 2);
    out.text(":");
    out.number(static_cast<unsigned long long>(secondOfDay / 60 % 60), 2);
    out.text(":");
    out.number(static_cast<unsigned long long>(secondOfDay % 60), 2);
    out.text(".");
    out.number(static_cast<unsigned long long>(now.tv_nsec / 1000000), 3);
    out.text(" +0000");
}

// Load addresses usually differ from run to run, so the recorded addresses can be matched to files
// only with the map of this very process. If it cannot be opened, the record simply ends after the
// marker.
void copyMemoryMap(SignalSafeWriter& out)
{
    const int maps = ::open("/proc/self/maps", O_RDONLY | O_CLOEXEC);
    if (maps < 0) {
        return;
    }
    char chunk[1024];
    for (;;) {
        const ssize_t count = ::read(maps, chunk, sizeof(chunk));
        if (count < 0 && errno == EINTR) {
            continue;
        }
        if (count <= 0) {
            break;
        }
        out.bytes(chunk, static_cast<std::size_t>(count));
    }
    ::close(maps);
}

// Kept out of line so that it has a stack frame of its own: the loop below skips exactly one
// address for it.
__attribute__((noinline)) void onCrashSignal(int number, siginfo_t* /*info*/, void* /*context*/)
{
    // Only the first crashing thread writes, and only in the process that installed us (a
    // child between fork and exec shares the handler).
    if (!g_handling.exchange(true) && g_recordFd >= 0 && ::getpid() == g_recordPid) {
        const SignalFacts* facts = signalFacts(number);
        if (!facts) {
            facts = &kSignals[0];
        }
        void* addresses[kMaxAddresses];
        const int count = backtrace(addresses, kMaxAddresses);
        SignalSafeWriter out(g_recordFd);
        // The prefix ends inside the opened "captureTime" string. The time therefore comes next,
        // and the text after it starts with the closing quote.
        out.bytes(g_prefix, g_prefixLength);
        writeCaptureTime(out);
        out.text("\",\"exception\":{\"type\":\"");
        out.text(facts->type);
        out.text("\",\"signal\":\"");
        out.text(facts->name);
        out.text("\"},\"termination\":{\"namespace\":\"SIGNAL\",\"code\":");
        out.number(static_cast<unsigned long long>(number));
        out.text(",\"indicator\":\"");
        out.text(facts->indicator);
        out.text(": ");
        out.number(static_cast<unsigned long long>(number));
        out.text("\"},\"faultingThread\":0,\"threads\":[{\"triggered\":true,\"addresses\":[");
        // The first address is this handler itself.
        for (int i = 1; i < count; ++i) {
            if (i > 1) {
                out.text(",");
            }
            out.number(reinterpret_cast<unsigned long long>(addresses[i]));
        }
        out.text("]}]}\n");
        out.text(kMapsMarker);
        copyMemoryMap(out);
        // The writer still holds up to 1024 bytes; they must reach the file before fsync, not
        // first in the destructor.
        out.flush();
        ::fsync(g_recordFd);
    }
    // SA_RESETHAND put the default action back: the signal now ends the process as usual.
    ::raise(number);
}

// Translates Qt's architecture names for the report; a name not listed here passes through
// unchanged.
QString cpuType()
{
    const QString arch = QSysInfo::currentCpuArchitecture();
    if (arch == u"x86_64") {
        return QStringLiteral("X86-64");
    }
    if (arch == u"arm64") {
        return QStringLiteral("ARM-64");
    }
    return arch;
}

// The line break is part of the format: compact JSON escapes breaks inside strings, so resolve()
// can take the first one as the end of the header.
QByteArray headerLine(const CrashRecorder::Identity& identity, const QString& incident)
{
    const QJsonObject header{
        {QStringLiteral("bug_type"), QStringLiteral("309")},
        {QStringLiteral("bundleID"), identity.bundleID},
        {QStringLiteral("app_version"), identity.appVersion},
        {QStringLiteral("build_version"), identity.buildVersion},
        {QStringLiteral("os_version"), identity.osVersion},
        {QStringLiteral("incident_id"), incident},
    };
    return QJsonDocument(header).toJson(QJsonDocument::Compact) + '\n';
}

// Made at install time, since building JSON and a UUID allocates. The incident id thus exists
// before any crash, and resolve() carries it over unchanged.
QByteArray recordPrefix(const CrashRecorder::Identity& identity)
{
    // The body's first members; the handler completes the object from "captureTime" on.
    QByteArray body =
        QJsonDocument(QJsonObject{
                          {QStringLiteral("pid"), QCoreApplication::applicationPid()},
                          {QStringLiteral("cpuType"), cpuType()},
                          {QStringLiteral("exe"), QCoreApplication::applicationFilePath()},
                      })
            .toJson(QJsonDocument::Compact);
    // Leaves the object open: a body ending in "pid":42} becomes "pid":42,"captureTime":" and
    // waits for the handler.
    body.chop(1); // the closing brace
    return headerLine(identity, QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper()) +
           body + ",\"captureTime\":\"";
}

// Whether a report or record of `folder` already covers the process `pid`.
bool coversProcess(const QDir& folder, qint64 pid)
{
    // The leading dash keeps process 42 from matching a file that ends in "-142". This relies on
    // file names ending in the process id, as install() and importCoredumps() build them.
    const QString suffix = QStringLiteral("-%1").arg(pid);
    const QFileInfoList files = folder.entryInfoList(
        {QStringLiteral("*.ips"), QStringLiteral("*.raw")}, QDir::Files, QDir::Name);
    return std::any_of(files.begin(), files.end(), [&suffix](const QFileInfo& file) {
        return file.completeBaseName().endsWith(suffix);
    });
}

// One mapped stretch of a file; `end` is the first address past it.
struct MemoryRegion {
    quint64 start = 0;
    quint64 end = 0;
    quint64 fileOffset = 0;
    QString path;
};

QList<MemoryRegion> readMemoryMap(const QByteArray& maps)
{
    QList<MemoryRegion> regions;
    for (const QByteArray& line : maps.split('\n')) {
        const QList<QByteArray> fields = line.simplified().split(' ');
        // The sixth field is the path. Anonymous memory has none and entries such as "[stack]" do
        // not begin with a slash, so both are left out, as is the empty last line.
        if (fields.size() < 6 || !fields.at(5).startsWith('/')) {
            continue;
        }
        const QList<QByteArray> range = fields.at(0).split('-');
        bool startOk = false;
        bool endOk = false;
        bool offsetOk = false;
        MemoryRegion region;
        if (range.size() == 2) {
            region.start = range.at(0).toULongLong(&startOk, 16);
            region.end = range.at(1).toULongLong(&endOk, 16);
        }
        region.fileOffset = fields.at(2).toULongLong(&offsetOk, 16);
        // A path with blanks was split too: join it back.
        region.path = QString::fromUtf8(fields.mid(5).join(' '));
        // Drops a line whose numbers did not parse, and an empty or reversed range that could
        // contain no address.
        if (startOk && endOk && offsetOk && region.start < region.end) {
            regions.append(region);
        }
    }
    return regions;
}

} // namespace

// Returns false, with no handler installed, when already installed, when the folder or file cannot
// be made, or when a buffer is too small. The globals are filled only after these checks have
// passed.
bool CrashRecorder::install(const QString& folder, const Identity& identity)
{
    // The first start may make the data folder here: it and every folder made above it are
    // private from the start.
    if (g_recordFd >= 0 || !base::ensureFolder(folder)) {
        return false;
    }
    QFile::setPermissions(folder,
                          QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    const QByteArray prefix = recordPrefix(identity);
    const QByteArray path = QFile::encodeName(QDir(folder).filePath(
        QStringLiteral("%1-%2-%3.raw")
            .arg(identity.processName,
                 QDateTime::currentDateTimeUtc().toString(QStringLiteral("yyyyMMdd-HHmmss")))
            .arg(QCoreApplication::applicationPid())));
    // The prefix may fill its buffer exactly because its length is stored separately; the path
    // needs one more byte for its terminating zero, hence the stricter comparison.
    if (static_cast<std::size_t>(prefix.size()) > kPrefixCapacity ||
        static_cast<std::size_t>(path.size()) >= sizeof(g_recordPath)) {
        return false;
    }
    // Opened now so that the handler needs no path or free descriptor. 0600 limits the file to its
    // owner, and O_CLOEXEC keeps it from programs started later.
    const int fd = ::open(path.constData(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    if (fd < 0) {
        return false;
    }
    std::memcpy(g_prefix, prefix.constData(), static_cast<std::size_t>(prefix.size()));
    g_prefixLength = static_cast<std::size_t>(prefix.size());
    std::memcpy(g_recordPath, path.constData(), static_cast<std::size_t>(path.size()) + 1);
    g_recordPid = ::getpid();
    g_recordFd = fd;

    // backtrace() loads its unwinder on first use, which allocates: do that now.
    void* warmUp[2];
    backtrace(warmUp, 2);

    stack_t stack{};
    stack.ss_sp = g_altStack;
    stack.ss_size = kAltStackSize;
    sigaltstack(&stack, nullptr);
    struct sigaction action {};
    action.sa_sigaction = onCrashSignal;
    // SA_ONSTACK selects the stack registered above. The handler's own signal stays blocked while
    // it runs, so the raise() at its end takes effect on return, when SA_RESETHAND has already
    // restored the default action.
    action.sa_flags = SA_SIGINFO | SA_ONSTACK | SA_RESETHAND;
    sigemptyset(&action.sa_mask);
    for (const SignalFacts& facts : kSignals) {
        sigaction(facts.number, &action, nullptr);
    }
    return true;
}

// The default actions come back before the descriptor is closed, so that the handler is no longer
// entered once the record is gone. Handlers set before install() are not restored.
void CrashRecorder::uninstall()
{
    if (g_recordFd < 0) {
        return;
    }
    struct sigaction action {};
    action.sa_handler = SIG_DFL;
    sigemptyset(&action.sa_mask);
    for (const SignalFacts& facts : kSignals) {
        sigaction(facts.number, &action, nullptr);
    }
    ::close(g_recordFd);
    g_recordFd = -1;
    ::unlink(g_recordPath);
}

// Builds the .ips text from a record: the header line is kept as it is, the body is rewritten with
// images and frames, and the map is dropped. The result is empty when the two lines are incomplete
// or do not parse, or when the header names another bundle.
QByteArray CrashRecorder::resolve(const QByteArray& record, const QString& bundleID)
{
    const qsizetype headerEnd = record.indexOf('\n');
    // Both lines must end in a line break; a record cut off inside its body is refused here.
    const qsizetype bodyEnd = headerEnd < 0 ? -1 : record.indexOf('\n', headerEnd + 1);
    if (bodyEnd < 0) {
        return {};
    }
    const std::optional<QJsonObject> header = base::json::parseObject(record.left(headerEnd));
    std::optional<QJsonObject> body =
        base::json::parseObject(record.mid(headerEnd + 1, bodyEnd - headerEnd - 1));
    if (!header || !body || header->value(QStringLiteral("bundleID")).toString() != bundleID) {
        return {};
    }
    const qsizetype mapsStart = record.indexOf(kMapsMarker, bodyEnd + 1);
    // Without a map there are no regions, and the report still lists its frames, with plain
    // addresses. The subtraction leaves out the marker's terminating zero.
    const QList<MemoryRegion> regions =
        mapsStart < 0 ? QList<MemoryRegion>()
                      : readMemoryMap(record.mid(mapsStart + qsizetype(sizeof(kMapsMarker) - 1)));
    const QString executable = body->value(QStringLiteral("exe")).toString();

    QJsonArray images;
    QStringList imagePaths;
    QJsonArray frames;
    const QJsonArray threads = body->value(QStringLiteral("threads")).toArray();
    const QJsonArray addresses =
        threads.isEmpty() ? QJsonArray()
                          : threads.first().toObject().value(QStringLiteral("addresses")).toArray();
    for (const QJsonValue& value : addresses) {
        const quint64 address = static_cast<quint64>(value.toDouble());
        // The fallback for an address outside the mapped files: no image index, and the absolute
        // address as the offset.
        QJsonObject frame{{QStringLiteral("imageOffset"), static_cast<double>(address)}};
        for (const MemoryRegion& region : regions) {
            if (address < region.start || address >= region.end) {
                continue;
            }
            // A file is usually mapped in several regions, which share one image. imagePaths runs
            // parallel to `images`, so a position in one is the index in the other.
            qsizetype index = imagePaths.indexOf(region.path);
            if (index < 0) {
                index = imagePaths.size();
                imagePaths.append(region.path);
                QJsonObject image{{QStringLiteral("name"), QFileInfo(region.path).fileName()}};
                // Marks the program's own image, so that its frames can be told from those of
                // libraries.
                if (region.path == executable) {
                    image.insert(QStringLiteral("CFBundleIdentifier"), bundleID);
                }
                images.append(image);
            }
            // The offset is counted from the start of the file, which makes it independent of the
            // load address: 0x5123 in a region starting at 0x5000 with file offset 0x2000 gives
            // 0x2123.
            frame = QJsonObject{{QStringLiteral("imageIndex"), static_cast<double>(index)},
                                {QStringLiteral("imageOffset"),
                                 static_cast<double>(address - region.start + region.fileOffset)}};
            break;
        }
        frames.append(frame);
    }
    // "exe" served only the comparison above and does not go into the report.
    body->remove(QStringLiteral("exe"));
    body->insert(QStringLiteral("usedImages"), images);
    body->insert(QStringLiteral("threads"),
                 QJsonArray{QJsonObject{{QStringLiteral("triggered"), true},
                                        {QStringLiteral("frames"), frames}}});
    return record.left(headerEnd + 1) + QJsonDocument(*body).toJson(QJsonDocument::Compact) + '\n';
}

// Returns the number of reports written. Records are taken in name order.
int CrashRecorder::resolvePending(const QString& folder, const QString& bundleID)
{
    int written = 0;
    const QDir directory(folder);
    const QFileInfoList records =
        directory.entryInfoList({QStringLiteral("*.raw")}, QDir::Files, QDir::Name);
    for (const QFileInfo& info : records) {
        // "<process>-<stamp>-<pid>.raw": a record whose run still goes on is not ours to touch.
        const pid_t pid =
            static_cast<pid_t>(info.completeBaseName().section(u'-', -1).toLongLong());
        // Signal 0 delivers nothing and only tests whether the process exists; EPERM means it does
        // but may not be signalled. The id is the text after the last dash, so
        // "app-20240501-123456-4711" gives 4711. An unreadable one gives 0, which must not reach
        // kill(), where it would address the whole process group.
        if (pid == ::getpid() || (pid > 0 && (::kill(pid, 0) == 0 || errno == EPERM))) {
            continue;
        }
        QFile file;
        // For a crash this is the moment of the handler's last write.
        const QDateTime crashed = info.lastModified();
        if (!base::openRegularFile(file, info.filePath(), base::Links::follow)) {
            continue;
        }
        const QByteArray report = resolve(file.readAll(), bundleID);
        file.close();
        // An empty result covers, among others, a run that was killed before the handler wrote
        // anything: its record is removed below without a report.
        if (!report.isEmpty()) {
            const QString target =
                directory.filePath(info.completeBaseName() + QStringLiteral(".ips"));
            if (!base::writeFileAtomically(target, report)) {
                continue; // kept for the next start
            }
            // The report carries the crash's moment, not this start's.
            QFile reportFile(target);
            // ReadWrite leaves the content in place, where WriteOnly alone would truncate it. The
            // report counts even if its time cannot be set.
            if (reportFile.open(QIODevice::ReadWrite)) {
                reportFile.setFileTime(crashed, QFileDevice::FileModificationTime);
            }
            ++written;
        }
        QFile::remove(info.filePath());
    }
    return written;
}

// Builds a report from one coredumpctl entry, with the same header and leading facts as a recorded
// crash but no threads or images. An entry without a numeric pid, time and signal gives an empty
// result.
QByteArray CrashRecorder::coredumpReport(const QJsonObject& entry, const Identity& identity)
{
    const QJsonValue pid = entry.value(QStringLiteral("pid"));
    const QJsonValue time = entry.value(QStringLiteral("time")); // microseconds since 1970
    const QJsonValue signal = entry.value(QStringLiteral("sig"));
    if (!pid.isDouble() || !time.isDouble() || !signal.isDouble()) {
        return {};
    }
    const auto microseconds = static_cast<qint64>(time.toDouble());
    const int number = signal.toInt();
    const SignalFacts* facts = signalFacts(number);
    // A signal outside the table still gets a usable text: 31 becomes "SIG31" with the indicator
    // "Signal: 31", while 6 becomes "SIGABRT" with "Abort trap: 6".
    const QString name =
        facts ? QString::fromLatin1(facts->name) : QStringLiteral("SIG%1").arg(number);
    const QString indicator =
        facts ? QString::fromLatin1(facts->indicator) : QStringLiteral("Signal");
    const QJsonObject body{
        {QStringLiteral("pid"), pid},
        {QStringLiteral("cpuType"), cpuType()},
        {QStringLiteral("captureTime"),
         QDateTime::fromMSecsSinceEpoch(microseconds / 1000, Qt::UTC)
                 .toString(QStringLiteral("yyyy-MM-dd HH:mm:ss.zzz")) +
             QStringLiteral(" +0000")},
        {QStringLiteral("exception"),
         QJsonObject{
             {QStringLiteral("type"), QString::fromLatin1(facts ? facts->type : "EXC_CRASH")},
             {QStringLiteral("signal"), name}}},
        {QStringLiteral("termination"),
         QJsonObject{
             {QStringLiteral("namespace"), QStringLiteral("SIGNAL")},
             {QStringLiteral("code"), number},
             {QStringLiteral("indicator"), QStringLiteral("%1: %2").arg(indicator).arg(number)}}},
    };
    // Derived from the process and the time instead of drawn at random, so the same core dump gets
    // the same id whenever it is read.
    const QString incident =
        QStringLiteral("coredump-%1-%2").arg(static_cast<qint64>(pid.toDouble())).arg(microseconds);
    return headerLine(identity, incident) + QJsonDocument(body).toJson(QJsonDocument::Compact) +
           '\n';
}

// The parameters are taken by value because the coroutine suspends while the child process runs;
// references to the caller's objects might not outlive that. Returns the number of reports
// written, 0 when coredumpctl is not installed.
QCoro::Task<int> CrashRecorder::importCoredumps(QString folder, Identity identity,
                                                QString executable)
{
    const QString program = QStandardPaths::findExecutable(QStringLiteral("coredumpctl"));
    if (program.isEmpty() || executable.isEmpty()) {
        co_return 0;
    }
    system::ChildProcessRequest request;
    request.program = program;
    request.arguments = {QStringLiteral("--no-pager"), QStringLiteral("--json=short"),
                         QStringLiteral("list"), executable};
    request.timeoutSeconds = 10.0;
    const system::ChildProcessResult result = co_await system::ChildProcess::run(request);
    // "No coredumps found." comes with a failing status: nothing to import either way.
    if (!result.succeeded()) {
        co_return 0;
    }
    // Output that is not a JSON array yields an empty one, and the loop does nothing.
    const QJsonArray entries = QJsonDocument::fromJson(result.standardOutput).array();
    const QDir directory(folder);
    if (!base::ensureFolder(folder)) {
        co_return 0;
    }
    int written = 0;
    for (const QJsonValue& value : entries) {
        const QJsonObject entry = value.toObject();
        if (entry.value(QStringLiteral("exe")).toString() != executable) {
            continue;
        }
        const QByteArray report = coredumpReport(entry, identity);
        const auto pid = static_cast<qint64>(entry.value(QStringLiteral("pid")).toDouble());
        // A record or report from our own handler takes precedence, since it has frames. The
        // folder is read anew for each entry, so reports from earlier imports and from this loop
        // count too.
        if (report.isEmpty() || coversProcess(directory, pid)) {
            continue;
        }
        const auto microseconds =
            static_cast<qint64>(entry.value(QStringLiteral("time")).toDouble());
        const QDateTime crashed = QDateTime::fromMSecsSinceEpoch(microseconds / 1000, Qt::UTC);
        // The process id must stay last, or coversProcess() would not find the file and the next
        // start would import it again.
        const QString target = directory.filePath(
            QStringLiteral("%1-coredump-%2-%3.ips")
                .arg(identity.processName, crashed.toString(QStringLiteral("yyyyMMdd-HHmmss")))
                .arg(pid));
        if (!base::writeFileAtomically(target, report)) {
            continue;
        }
        QFile reportFile(target);
        // Gives the file the time of the crash, as resolvePending() does for its reports.
        if (reportFile.open(QIODevice::ReadWrite)) {
            reportFile.setFileTime(crashed, QFileDevice::FileModificationTime);
        }
        ++written;
    }
    co_return written;
}

} // namespace quillmere::services
