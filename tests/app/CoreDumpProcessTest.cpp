// The built program crashes with a core limit set by whoever started it: no core file may hold
// what it keeps in memory, and its own crash record is still written.
#include "support/Patience.h"
#include "support/ProgramHome.h"
#include "support/TableTest.h"
#include "support/TestPaths.h"

#include <QDir>
#include <QFile>
#include <QProcess>

#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <csignal>

namespace quillmere::app {
namespace {

using quillmere::testing::kPatienceMs;

// The kernel's name for a core file, when it writes one into the crashing process's folder;
// empty when core_pattern hands cores to a program or to a folder of its own.
QString coreFilePrefix()
{
    QFile pattern(QStringLiteral("/proc/sys/kernel/core_pattern"));
    if (!pattern.open(QIODevice::ReadOnly)) {
        return {};
    }
    const QString text = QString::fromLatin1(pattern.readAll()).trimmed();
    if (text.isEmpty() || text.startsWith(u'|') || text.contains(u'/')) {
        return {};
    }
    return text.left(text.indexOf(u'%'));
}

enum class Mode { TrayProgram, ToolServer, WidgetHost };

struct CoreCase {
    const char* name;
    Mode mode;
};

const CoreCase kCoreCases[] = {
    {"TrayProgram", Mode::TrayProgram},
    {"ToolServer", Mode::ToolServer},
    {"WidgetHost", Mode::WidgetHost},
};

class CoreDumpProcessTest : public ::quillmere::testing::TableTest<CoreCase> {
protected:
    CoreDumpProcessTest() { QDir(m_home.path()).mkpath(QStringLiteral("work")); }

    ~CoreDumpProcessTest() override
    {
        if (m_image >= 0) {
            ::close(m_image);
        }
    }

    // Started from an empty folder of its own, with no limit on core files.
    void start(QProcess& process, const QStringList& arguments,
               const QString& program = QStringLiteral("quillmere")) const
    {
        process.setProcessEnvironment(m_home.environment());
        process.setWorkingDirectory(m_home.file(QStringLiteral("work")));
        process.setProgram(quillmere::testing::binaryFile(program));
        process.setArguments(arguments);
        process.setChildProcessModifier([] {
            const rlimit unlimited{RLIM_INFINITY, RLIM_INFINITY};
            ::setrlimit(RLIMIT_CORE, &unlimited);
        });
        process.start();
        ASSERT_TRUE(process.waitForStarted(kPatienceMs));
    }

    // Reads `channel` until `text` shows; false when the program ended or fell silent first.
    static bool waitForOutput(QProcess& process, QProcess::ProcessChannel channel,
                              const QByteArray& text)
    {
        process.setReadChannel(channel);
        QByteArray seen = process.readAll();
        while (!seen.contains(text) && process.waitForReadyRead(kPatienceMs)) {
            seen += process.readAll();
        }
        return seen.contains(text);
    }

    // Runs the program until it is well past its start, where a crash would find every secret
    // loaded: the tool server once it has answered, the tray program once its updater has run
    // its first turn of the event loop, after the crash recorder is in place.
    void startAndSettle(QProcess& process, Mode mode)
    {
        if (mode == Mode::WidgetHost) {
            startDrawing(process);
            return;
        }
        if (mode == Mode::ToolServer) {
            start(process, {QStringLiteral("--mcp")});
            process.write(R"({"jsonrpc":"2.0","id":1,"method":"initialize","params":{}})"
                          "\n");
            ASSERT_TRUE(waitForOutput(process, QProcess::StandardOutput, "\"id\":1"));
            return;
        }
        start(process, {});
        ASSERT_TRUE(
            waitForOutput(process, QProcess::StandardError, "[AppUpdater] v6.2.0 migration"));
    }

    // The widget host drawing into a pipe too small for the picture: it waits, well past its
    // start, in its write until the pipe is read.
    void startDrawing(QProcess& process)
    {
        const QString image = m_home.file(QStringLiteral("work/widget.png"));
        ASSERT_EQ(::mkfifo(QFile::encodeName(image).constData(), 0600), 0);
        m_image = ::open(QFile::encodeName(image).constData(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
        ASSERT_GE(m_image, 0);
        ASSERT_GT(::fcntl(m_image, F_SETPIPE_SZ, 4096), 0);
        start(process,
              {QStringLiteral("--render"), QStringLiteral("focus"), QStringLiteral("small"), image},
              QStringLiteral("quillmere-widgets"));
        pollfd drawn{m_image, POLLIN, 0};
        ASSERT_EQ(::poll(&drawn, 1, kPatienceMs), 1);
    }

    QStringList crashRecords() const
    {
        return QDir(m_home.file(QStringLiteral(".local/share/quillmere/crash")))
            .entryList({QStringLiteral("*.raw")}, QDir::Files);
    }

    quillmere::testing::ProgramHome m_home;
    int m_image = -1; // the read end of the widget host's picture
};

TABLE_TEST_P(CoreDumpProcessTest, ACrashLeavesNoCoreFile)
{
    const Mode mode = GetParam().mode;
    QProcess process;
    startAndSettle(process, mode);
    const pid_t pid = static_cast<pid_t>(process.processId());
    // Read from the running program, whatever core_pattern does with a core afterwards.
    rlimit limit{};
    ASSERT_EQ(::prlimit(pid, RLIMIT_CORE, nullptr, &limit), 0);
    EXPECT_EQ(limit.rlim_cur, rlim_t(0));
    EXPECT_EQ(limit.rlim_max, rlim_t(0));

    ASSERT_EQ(::kill(pid, SIGSEGV), 0);
    ASSERT_TRUE(process.waitForFinished(kPatienceMs));
    EXPECT_EQ(process.exitStatus(), QProcess::CrashExit);

    // Cores handed to a program or written elsewhere are that handler's: the limit above is
    // what it is told, and systemd-coredump keeps no core under it.
    if (const QString prefix = coreFilePrefix(); !prefix.isEmpty()) {
        EXPECT_EQ(QDir(m_home.file(QStringLiteral("work")))
                      .entryList({prefix + u'*'}, QDir::Files | QDir::Hidden),
                  QStringList());
    }
    if (mode == Mode::TrayProgram) {
        const QStringList records = crashRecords();
        ASSERT_EQ(records.size(), 1);
        QFile record(
            m_home.file(QStringLiteral(".local/share/quillmere/crash/") + records.first()));
        ASSERT_TRUE(record.open(QIODevice::ReadOnly));
        EXPECT_TRUE(record.readAll().contains("\"signal\":\"SIGSEGV\""));
    }
}

INSTANTIATE_TABLE(Cases, CoreDumpProcessTest, kCoreCases,
                  [](const auto& testCase) { return std::string(testCase.param.name); });

} // namespace
} // namespace quillmere::app
