#include "services/CrashRecorder.h"

#include "services/CrashReportParser.h"
#include "support/Patience.h"
#include "support/TestPaths.h"

#include <QCoroTask>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>

#include <gtest/gtest.h>
#include <unistd.h>

namespace quillmere::services {
namespace {

const QString kRecorderBundle = QStringLiteral("com.quillmere.app");

class CrashRecorderTest : public ::testing::Test {
protected:
    QString folder() const { return m_dir.filePath(QStringLiteral("crash")); }

    // Runs the crashing helper; true when it ended by SIGSEGV.
    bool runChild(const QStringList& extra = {})
    {
        QProcess child;
        child.start(quillmere::testing::binaryFile(QStringLiteral("tests/services/crashing_child")),
                    QStringList{folder()} + extra);
        if (!child.waitForFinished(quillmere::testing::kPatienceMs)) {
            return false;
        }
        return extra.isEmpty()
                   ? child.exitStatus() == QProcess::CrashExit
                   : child.exitStatus() == QProcess::NormalExit && child.exitCode() == 0;
    }

    QStringList files(const QString& pattern) const
    {
        return QDir(folder()).entryList({pattern}, QDir::Files);
    }

    QTemporaryDir m_dir;
};

TEST_F(CrashRecorderTest, ACrashLeavesARecordThatReadsBackAsAReport)
{
    ASSERT_TRUE(runChild());
    ASSERT_EQ(files(QStringLiteral("*.raw")).size(), 1);
    EXPECT_GT(QFileInfo(QDir(folder()).filePath(files(QStringLiteral("*.raw")).first())).size(), 0);

    EXPECT_EQ(CrashRecorder::resolvePending(folder(), kRecorderBundle), 1);

    EXPECT_TRUE(files(QStringLiteral("*.raw")).isEmpty());
    const QStringList reports = files(QStringLiteral("quillmere-*.ips"));
    ASSERT_EQ(reports.size(), 1);
    QFile file(QDir(folder()).filePath(reports.first()));
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const std::optional<CrashReportParser::Parsed> parsed =
        CrashReportParser::parse(file.readAll(), kRecorderBundle);
    ASSERT_TRUE(parsed);
    EXPECT_EQ(parsed->report.version, QStringLiteral("6.2.0"));
    EXPECT_EQ(parsed->report.kind, QStringLiteral("EXC_BAD_ACCESS (SIGSEGV)"));
    EXPECT_EQ(parsed->report.reason, QStringLiteral("SIGNAL, Code 11, Segmentation fault: 11"));
    EXPECT_TRUE(parsed->crashedAt);
    ASSERT_FALSE(parsed->report.frames.isEmpty());
    // The crashing frame is resolved into the helper's own image.
    EXPECT_TRUE(parsed->report.frames.filter(QStringLiteral("crashing_child +0x")).size() >= 1)
        << parsed->report.frames.join(u'\n').toStdString();
}

// The recorder may be the first to make the data folder: every folder it makes is private.
TEST_F(CrashRecorderTest, FoldersItMakesArePrivate)
{
    const QString nested = m_dir.filePath(QStringLiteral("data/quillmere/crash"));
    const CrashRecorder::Identity identity{kRecorderBundle, QStringLiteral("quillmere"),
                                           QStringLiteral("6.2.0"), QStringLiteral("620"),
                                           QStringLiteral("Test OS")};
    ASSERT_TRUE(CrashRecorder::install(nested, identity));
    CrashRecorder::uninstall();
    for (const QString& made : {QStringLiteral("data"), QStringLiteral("data/quillmere"),
                                QStringLiteral("data/quillmere/crash")}) {
        EXPECT_EQ(QFileInfo(m_dir.filePath(made)).permissions() & 0x0777, 0x0700)
            << qPrintable(made);
    }
}

TEST_F(CrashRecorderTest, ACleanExitLeavesNothing)
{
    ASSERT_TRUE(runChild({QStringLiteral("--exit")}));
    EXPECT_TRUE(QDir(folder()).entryList(QDir::Files).isEmpty());
}

TEST_F(CrashRecorderTest, EmptyRecordsOfEndedRunsGoAndLiveRunsStay)
{
    QDir().mkpath(folder());
    // pid 0 is never a live process of ours; our own pid is alive.
    const QString ended = QDir(folder()).filePath(QStringLiteral("quillmere-x-0.raw"));
    const QString live =
        QDir(folder()).filePath(QStringLiteral("quillmere-x-%1.raw").arg(::getpid()));
    QFile(ended).open(QIODevice::WriteOnly);
    QFile(live).open(QIODevice::WriteOnly);

    EXPECT_EQ(CrashRecorder::resolvePending(folder(), kRecorderBundle), 0);

    EXPECT_FALSE(QFile::exists(ended));
    EXPECT_TRUE(QFile::exists(live));
}

TEST(CrashRecorderResolveTest, AnotherProgramsRecordIsNotResolved)
{
    const QByteArray record = R"({"bug_type":"309","bundleID":"org.other"})"
                              "\n"
                              R"({"threads":[{"addresses":[1]}]})"
                              "\n--- maps\n";
    EXPECT_TRUE(CrashRecorder::resolve(record, kRecorderBundle).isEmpty());
    EXPECT_TRUE(CrashRecorder::resolve("garbage", kRecorderBundle).isEmpty());
}

TEST(CrashRecorderResolveTest, AddressesBecomeImageOffsets)
{
    const QByteArray record =
        R"({"bug_type":"309","bundleID":"com.quillmere.app"})"
        "\n"
        R"({"exe":"/opt/q/quillmere","threads":[{"triggered":true,"addresses":[4096,8208,9]}]})"
        "\n--- maps\n"
        "1000-2000 r-xp 00000000 08:01 1 /opt/q/quillmere\n"
        "2000-3000 r-xp 00010000 08:01 2 /usr/lib/libc.so.6\n";
    const std::optional<CrashReportParser::Parsed> parsed =
        CrashReportParser::parse(CrashRecorder::resolve(record, kRecorderBundle), kRecorderBundle);
    ASSERT_TRUE(parsed);
    // 0x2010 lies 0x10 into libc's mapping, which starts at file offset 0x10000.
    EXPECT_EQ(parsed->report.frames,
              (QStringList{QStringLiteral("quillmere +0x0"), QStringLiteral("libc.so.6 +0x10010"),
                           QStringLiteral("??? +0x9")}));
    EXPECT_FALSE(parsed->report.binary); // the image has no uuid
}

class CoredumpImportTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        m_path = qgetenv("PATH");
        const QString script = m_bin.filePath(QStringLiteral("coredumpctl"));
        QFile file(script);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write("#!/bin/sh\nexec /bin/cat \"${0%/*}/entries.json\"\n");
        file.close();
        file.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner |
                            QFileDevice::ExeOwner);
        qputenv("PATH", m_bin.path().toLocal8Bit());
    }
    void TearDown() override { qputenv("PATH", m_path); }

    void listEntries(const QByteArray& json)
    {
        QFile file(m_bin.filePath(QStringLiteral("entries.json")));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(json);
    }

    QString folder() const { return m_dir.filePath(QStringLiteral("crash")); }

    int import()
    {
        const CrashRecorder::Identity identity{kRecorderBundle, QStringLiteral("quillmere"),
                                               QStringLiteral("6.2.0"), QStringLiteral("620"),
                                               QStringLiteral("Test OS")};
        // Named: a temporary handed to a coroutine's by-value parameter trips g++ 12.
        const QString target = folder();
        const QString executable = QStringLiteral("/opt/q/quillmere");
        return QCoro::waitFor(CrashRecorder::importCoredumps(target, identity, executable));
    }

    QTemporaryDir m_bin;
    QTemporaryDir m_dir;

private:
    QByteArray m_path;
};

TEST_F(CoredumpImportTest, ImportsOurUncoveredCrashesOnce)
{
    QDir().mkpath(folder());
    QFile(QDir(folder()).filePath(QStringLiteral("quillmere-20260101-000000-777.ips")))
        .open(QIODevice::WriteOnly);
    listEntries(R"([{"time":1714559696000000,"pid":4242,"sig":6,"exe":"/opt/q/quillmere"},
                    {"time":1714559696000000,"pid":777,"sig":11,"exe":"/opt/q/quillmere"},
                    {"time":1714559696000000,"pid":5,"sig":11,"exe":"/usr/bin/other"}])");

    EXPECT_EQ(import(), 1);
    EXPECT_EQ(import(), 0); // already there

    const QStringList written =
        QDir(folder()).entryList({QStringLiteral("quillmere-coredump-*.ips")}, QDir::Files);
    ASSERT_EQ(written.size(), 1);
    QFile file(QDir(folder()).filePath(written.first()));
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const auto parsed = CrashReportParser::parse(file.readAll(), kRecorderBundle);
    ASSERT_TRUE(parsed);
    EXPECT_EQ(parsed->identifier, QStringLiteral("coredump-4242-1714559696000000"));
    EXPECT_EQ(parsed->report.kind, QStringLiteral("EXC_CRASH (SIGABRT)"));
    EXPECT_EQ(parsed->report.reason, QStringLiteral("SIGNAL, Code 6, Abort trap: 6"));
    EXPECT_EQ(parsed->report.crashedAt, QStringLiteral("2024-05-01T10:34:56Z"));
}

TEST_F(CoredumpImportTest, OddOutputImportsNothing)
{
    listEntries("No coredumps found.");
    EXPECT_EQ(import(), 0);
    listEntries(R"([{"pid":"x"}, 3])");
    EXPECT_EQ(import(), 0);
}

TEST(CoredumpImportWithoutToolTest, NoCoredumpctlImportsNothing)
{
    const QByteArray path = qgetenv("PATH");
    QTemporaryDir empty;
    qputenv("PATH", empty.path().toLocal8Bit());
    const QString target = empty.filePath(QStringLiteral("crash"));
    const CrashRecorder::Identity identity;
    const QString executable = QStringLiteral("/x");
    const int written =
        QCoro::waitFor(CrashRecorder::importCoredumps(target, identity, executable));
    qputenv("PATH", path);
    EXPECT_EQ(written, 0);
}

} // namespace
} // namespace quillmere::services
