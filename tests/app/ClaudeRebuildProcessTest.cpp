// The built program with two Claude folders, started again after its Claude daily history went
// missing: the rebuild waits for both folders' first parses, which end together when both start
// from their parse caches.
#include "support/Patience.h"
#include "support/ProgramHome.h"
#include "support/TestPaths.h"

#include <QDateTime>
#include <QDir>
#include <QEventLoop>
#include <QFile>
#include <QFileDevice>
#include <QFileSystemWatcher>
#include <QObject>
#include <QProcess>
#include <QStringList>
#include <QTimer>

#include <gtest/gtest.h>

namespace quillmere::app {
namespace {

class ClaudeRebuildProcessTest : public ::testing::Test {
protected:
    // Four days of transcripts in ~/.claude and a second Claude folder that holds only its
    // sign-in, as a user with a work account has.
    ClaudeRebuildProcessTest()
    {
        const QDateTime now = QDateTime::currentDateTimeUtc();
        for (int daysAgo = 0; daysAgo < 4; ++daysAgo) {
            const QString stamp = now.addDays(-daysAgo).addSecs(-3600).toString(Qt::ISODate);
            const QByteArray id = QByteArray::number(daysAgo);
            m_home.write(
                QStringLiteral(".claude/projects/-home-dev-app/session-%1.jsonl").arg(daysAgo),
                R"({"type":"user","cwd":"/home/dev/app","timestamp":")" + stamp.toUtf8() +
                    R"(","message":{"role":"user","content":"go"}})"
                    "\n"
                    R"({"type":"assistant","timestamp":")" +
                    stamp.toUtf8() + R"(","requestId":"req_)" + id + R"(","message":{"id":"msg_)" +
                    id +
                    R"(","model":"claude-sonnet-4-5-20250929","usage":{"input_tokens":10,)"
                    R"("output_tokens":5}}})"
                    "\n");
        }
        const qint64 expires = QDateTime::currentMSecsSinceEpoch() + 30LL * 86400 * 1000;
        m_home.write(QStringLiteral(".claude-work/.credentials.json"),
                     R"({"claudeAiOauth":{"accessToken":"sk-ant-oat01-work","refreshToken":)"
                     R"("sk-ant-ort01-work","expiresAt":)" +
                         QByteArray::number(expires) +
                         R"(,"scopes":["user:inference"],"subscriptionType":"pro"}})");
        // Made here, as the program makes it, so that the test can watch it from the start.
        QDir().mkpath(dataFolder());
        QFile::setPermissions(dataFolder(), QFileDevice::ReadOwner | QFileDevice::WriteOwner |
                                                QFileDevice::ExeOwner);
    }

    QString dataFolder() const { return m_home.file(QStringLiteral(".local/share/quillmere")); }

    void start(QProcess& process) const
    {
        process.setProcessEnvironment(m_home.environment());
        process.setProcessChannelMode(QProcess::MergedChannels);
        process.start(quillmere::testing::binaryFile(QStringLiteral("quillmere")), {});
        ASSERT_TRUE(process.waitForStarted(quillmere::testing::kPatienceMs));
    }

    // Runs the loop until the data folder holds a file named as `pattern`; false when the
    // program ended first.
    bool waitForDataFile(QProcess& process, const QString& pattern) const
    {
        const auto found = [this, &pattern] {
            return !QDir(dataFolder()).entryList({pattern}, QDir::Files).isEmpty();
        };
        QFileSystemWatcher watcher({dataFolder()});
        QEventLoop loop;
        QObject::connect(&watcher, &QFileSystemWatcher::directoryChanged, &loop, [&] {
            if (found()) {
                loop.quit();
            }
        });
        QObject::connect(&process, &QProcess::finished, &loop, &QEventLoop::quit);
        QTimer::singleShot(quillmere::testing::kPatienceMs, &loop, &QEventLoop::quit);
        if (!found() && process.state() == QProcess::Running) {
            loop.exec();
        }
        return found();
    }

    // SIGTERM, as the desktop sends at log-out: the program ends by itself, with 0.
    static void expectEndsOnTerminate(QProcess& process)
    {
        ASSERT_EQ(process.state(), QProcess::Running) << process.readAll().constData();
        process.terminate();
        ASSERT_TRUE(process.waitForFinished(quillmere::testing::kPatienceMs));
        EXPECT_EQ(process.exitStatus(), QProcess::NormalExit) << process.readAll().constData();
        EXPECT_EQ(process.exitCode(), 0);
    }

    quillmere::testing::ProgramHome m_home;
};

TEST_F(ClaudeRebuildProcessTest, AStartThatRebuildsTheDailyHistoryRunsOn)
{
    {
        QProcess first;
        start(first);
        ASSERT_TRUE(waitForDataFile(first, QStringLiteral("parsecache-claude-*.json")))
            << first.readAll().constData();
        ASSERT_TRUE(waitForDataFile(first, QStringLiteral("daily-claude.json")))
            << first.readAll().constData();
        expectEndsOnTerminate(first);
    }
    ASSERT_TRUE(QFile::remove(QDir(dataFolder()).filePath(QStringLiteral("daily-claude.json"))));
    QProcess second;
    start(second);
    EXPECT_TRUE(waitForDataFile(second, QStringLiteral("daily-claude.json")))
        << second.readAll().constData();
    expectEndsOnTerminate(second);
}

} // namespace
} // namespace quillmere::app
