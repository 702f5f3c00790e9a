// The built program crashes with a core limit set by whoever started it: no core file may hold
// what it keeps in memory, and its own crash record is still written.
#include "support/Patience.h"
#include "support/ProgramHome.h"
#include "support/TableTest.h"
#include "support/TestPaths.h"

#include <QDir>
#include <QFile>
#include <QProcess>

#include <gtest/gtest.h>
#include <sys/resource.h>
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

enum class Mode { TrayProgram, ToolServer };

struct CoreCase {
    const char* name;
    Mode mode;
};

const CoreCase kCoreCases[] = {
    {"TrayProgram", Mode::TrayProgram},
    {"ToolServer", Mode::ToolServer},
};

class CoreDumpProcessTest : public ::quillmere::testing::TableTest<CoreCase> {
protected:
    CoreDumpProcessTest() { QDir(m_home.path()).mkpath(QStringLiteral("work")); }

    // Started from an empty folder of its own, with no limit on core files.
    void start(QProcess& process, const QStringList& arguments) const
    {
        process.setProcessEnvironment(m_home.environment());
        process.setWorkingDirectory(m_home.file(QStringLiteral("work")));
        process.setProgram(quillmere::testing::binaryFile(QStringLiteral("quillmere")));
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
    void startAndSettle(QProcess& process, Mode mode) const
    {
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

    QStringList crashRecords() const
    {
        return QDir(m_home.file(QStringLiteral(".local/share/quillmere/crash")))
            .entryList({QStringLiteral("*.raw")}, QDir::Files);
    }

    quillmere::testing::ProgramHome m_home;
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
