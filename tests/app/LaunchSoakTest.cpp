#include "providers/claude/ClaudeParseEngine.h"
#include "support/Patience.h"
#include "support/TestPaths.h"

#include <QDateTime>
#include <QDir>
#include <QDirIterator>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QJsonDocument>
#include <QJsonParseError>
#include <QProcess>
#include <QStringList>
#include <QTemporaryDir>

#include <gtest/gtest.h>
#include <signal.h>

#include <list>
#include <memory>
#include <random>

namespace quillmere::app {
namespace {

// The real program, started and stopped by a termination signal many times, a few at once:
// each run must leave its event loop, finish or cancel its background work, write what it
// writes whole and exit with 0. The tray's "Quit" and the signals end in the same
// QApplication::quit, so the signals stand for both.
constexpr int kRunsPerHome = 30;
constexpr int kRunsAtOnce = 3;
constexpr qint64 kLatestStopMs = 900; // after the program handles signals
constexpr int kSignals[] = {SIGTERM, SIGINT, SIGHUP};

// Transcripts older than the parse window (the archive seed and the daily-history backfill
// read them), a few of the last days (the first parse reads them), Claude Code's credentials
// and a corrupt preferences file and Top Sessions file.
class ClaudeHome {
public:
    ClaudeHome()
    {
        const QDateTime now = QDateTime::currentDateTimeUtc();
        for (int index = 0; index < 40; ++index) {
            // 45 to 162 days ago, so older than any parse window.
            m_transcripts.append(transcript(index, now.addDays(-45 - 3 * index), 60));
        }
        for (int daysAgo = 0; daysAgo < 3; ++daysAgo) {
            m_transcripts.append(transcript(100 + daysAgo, now.addDays(-daysAgo), 60));
        }
    }

    // Fills `home`; returns the files written corrupt on purpose.
    QStringList writeInto(const QString& home) const
    {
        for (const Transcript& file : m_transcripts) {
            const QString path = home + QStringLiteral("/.claude/projects/-home-dev-app/") +
                                 file.name + QStringLiteral(".jsonl");
            write(path, file.lines);
            QFile stamped(path);
            stamped.open(QIODevice::ReadWrite);
            stamped.setFileTime(file.modified, QFileDevice::FileModificationTime);
        }
        const qint64 expires = QDateTime::currentMSecsSinceEpoch() + 30LL * 86400 * 1000;
        write(home + QStringLiteral("/.claude/.credentials.json"),
              R"({"claudeAiOauth":{"accessToken":"sk-ant-oat01-soak","refreshToken":)"
              R"("sk-ant-ort01-soak","expiresAt":)" +
                  QByteArray::number(expires) +
                  R"(,"scopes":["user:inference"],"subscriptionType":"pro"}})");
        const QString preferences = home + QStringLiteral("/.config/quillmere/preferences.json");
        write(preferences, R"({"QM.onboardingCompleted.v1": tru)");
        const QString topSessions =
            providers::claude::ClaudeParseEngine(home + QStringLiteral("/.claude/projects"),
                                                 home + QStringLiteral("/.local/share/quillmere"))
                .topSessionsCacheURL();
        write(topSessions, R"({"schemaVersion":1,"sessions":[{"id":)");
        return {preferences, topSessions};
    }

private:
    struct Transcript {
        QString name;
        QByteArray lines;
        QDateTime modified;
    };

    static Transcript transcript(int index, const QDateTime& start, int turns)
    {
        Transcript file{QStringLiteral("session-%1").arg(index), {}, start};
        const QByteArray words = QByteArray("word ").repeated(40 + index % 7 * 30);
        for (int turn = 0; turn < turns; ++turn) {
            file.modified = start.addSecs(60LL * turn);
            const QByteArray stamp = file.modified.toString(Qt::ISODateWithMs).toUtf8();
            const QByteArray id = QByteArray::number(index) + '-' + QByteArray::number(turn);
            file.lines += R"({"type":"user","cwd":"/home/dev/app","timestamp":")" + stamp +
                          R"(","message":{"role":"user","content":"Fix test )" + id + "\"}}\n";
            file.lines += R"({"type":"assistant","timestamp":")" + stamp +
                          R"(","requestId":"req_)" + id + R"(","message":{"id":"msg_)" + id +
                          R"(","model":"claude-sonnet-4-5-20250929","content":[{"type":"text",)"
                          R"("text":")" +
                          words +
                          R"("}],"usage":{"input_tokens":12,"cache_read_input_tokens":15000,)"
                          R"("cache_creation_input_tokens":2000,"output_tokens":)" +
                          QByteArray::number(10 + turn) + "}}}\n";
        }
        return file;
    }

    static void write(const QString& path, const QByteArray& contents)
    {
        QDir().mkpath(QFileInfo(path).absolutePath());
        QFile out(path);
        ASSERT_TRUE(out.open(QIODevice::WriteOnly | QIODevice::Truncate)) << qPrintable(path);
        out.write(contents);
    }

    QList<Transcript> m_transcripts;
};

// True once the process has its own handler for `number`: before that, the signal would end it
// by the default action, which no program can prevent.
bool handlesSignal(qint64 pid, int number)
{
    QFile status(QStringLiteral("/proc/%1/status").arg(pid));
    if (!status.open(QIODevice::ReadOnly)) {
        return false;
    }
    for (const QByteArray& line : status.readAll().split('\n')) {
        if (line.startsWith("SigCgt:")) {
            bool ok = false;
            const qulonglong caught = line.mid(7).trimmed().toULongLong(&ok, 16);
            return ok && (caught & (1ULL << (number - 1))) != 0;
        }
    }
    return false;
}

// Every JSON file of the home but Claude Code's own must parse, unless it is one we wrote
// corrupt and the program left alone.
QStringList unparsableJson(const QString& home, const QStringList& planted,
                           const QHash<QString, QByteArray>& plantedContents)
{
    QStringList broken;
    QDirIterator it(home, {QStringLiteral("*.json")}, QDir::Files | QDir::Hidden,
                    QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString path = it.next();
        if (path.startsWith(home + QStringLiteral("/.claude/"))) {
            continue;
        }
        QFile file(path);
        if (!file.open(QIODevice::ReadOnly)) {
            broken.append(path + QStringLiteral(" (unreadable)"));
            continue;
        }
        const QByteArray contents = file.readAll();
        if (planted.contains(path) && plantedContents.value(path) == contents) {
            continue;
        }
        QJsonParseError error;
        QJsonDocument::fromJson(contents, &error);
        if (error.error != QJsonParseError::NoError) {
            broken.append(QDir(home).relativeFilePath(path) + QStringLiteral(": ") +
                          error.errorString());
        }
    }
    return broken;
}

struct Launch {
    int number = 0;
    int signalNumber = SIGTERM;
    qint64 stopAfterMs = 0;
    bool stopMidParse = false; // on the parser's first line, which precedes its first parse
    QTemporaryDir home;
    QStringList planted;
    QHash<QString, QByteArray> plantedContents;
    QProcess process;
    QElapsedTimer sinceReady;
    QElapsedTimer sinceSignal;
    QByteArray output;
    bool signalled = false;
};

class LaunchSoakTest : public ::testing::Test {
protected:
    // Starts `runs` launches, kRunsAtOnce at a time, and checks each as it ends.
    void soak(const ClaudeHome* claude, unsigned seed)
    {
        std::mt19937 random(seed);
        std::list<std::unique_ptr<Launch>> running;
        int started = 0;
        while (started < kRunsPerHome || !running.empty()) {
            while (started < kRunsPerHome && static_cast<int>(running.size()) < kRunsAtOnce) {
                running.push_back(start(claude, started++, random));
            }
            for (auto it = running.begin(); it != running.end();) {
                if (drive(**it)) {
                    it = running.erase(it);
                } else {
                    ++it;
                }
            }
            // Waits for the oldest run's next output or exit, a few milliseconds at most.
            if (!running.empty()) {
                running.front()->process.waitForReadyRead(5);
            }
        }
    }

    std::unique_ptr<Launch> start(const ClaudeHome* claude, int number, std::mt19937& random)
    {
        auto launch = std::make_unique<Launch>();
        launch->number = number;
        launch->signalNumber = kSignals[number % std::size(kSignals)];
        launch->stopAfterMs = std::uniform_int_distribution<qint64>(0, kLatestStopMs)(random);
        launch->stopMidParse = claude && number % 2 == 1;
        const QString home = launch->home.path();
        if (claude) {
            launch->planted = claude->writeInto(home);
            for (const QString& path : launch->planted) {
                QFile file(path);
                file.open(QIODevice::ReadOnly);
                launch->plantedContents.insert(path, file.readAll());
            }
        }
        QDir().mkpath(home + QStringLiteral("/run"));
        QFile::setPermissions(home + QStringLiteral("/run"), QFileDevice::ReadOwner |
                                                                 QFileDevice::WriteOwner |
                                                                 QFileDevice::ExeOwner);
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(QStringLiteral("HOME"), home);
        environment.insert(QStringLiteral("XDG_CONFIG_HOME"), home + QStringLiteral("/.config"));
        environment.insert(QStringLiteral("XDG_DATA_HOME"), home + QStringLiteral("/.local/share"));
        environment.insert(QStringLiteral("XDG_CACHE_HOME"), home + QStringLiteral("/.cache"));
        environment.insert(QStringLiteral("XDG_STATE_HOME"),
                           home + QStringLiteral("/.local/state"));
        environment.insert(QStringLiteral("XDG_RUNTIME_DIR"), home + QStringLiteral("/run"));
        environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
        // Nothing of the desktop this test runs in: no session bus, keyring or display.
        for (const char* name : {"DBUS_SESSION_BUS_ADDRESS", "DISPLAY", "WAYLAND_DISPLAY"}) {
            environment.remove(QString::fromLatin1(name));
        }
        launch->process.setProcessEnvironment(environment);
        launch->process.setProcessChannelMode(QProcess::MergedChannels);
        launch->process.start(quillmere::testing::binaryFile(QStringLiteral("quillmere")), {});
        EXPECT_TRUE(launch->process.waitForStarted(quillmere::testing::kPatienceMs))
            << describe(*launch);
        return launch;
    }

    // Moves one run on; true once it has ended and been checked.
    bool drive(Launch& launch)
    {
        launch.output += launch.process.readAll();
        if (launch.process.state() == QProcess::NotRunning) {
            check(launch);
            return true;
        }
        if (launch.signalled) {
            if (launch.sinceSignal.elapsed() > quillmere::testing::kPatienceMs) {
                ADD_FAILURE() << "no exit within " << quillmere::testing::kPatienceMs
                              << " ms of the signal; " << describe(launch);
                launch.process.kill();
                launch.process.waitForFinished(quillmere::testing::kPatienceMs);
                return true;
            }
            return false;
        }
        if (!launch.sinceReady.isValid()) {
            if (!handlesSignal(launch.process.processId(), launch.signalNumber)) {
                return false;
            }
            launch.sinceReady.start();
        }
        const bool due = launch.stopMidParse ? launch.output.contains("[ClaudeParser]")
                                             : launch.sinceReady.elapsed() >= launch.stopAfterMs;
        if (due) {
            ::kill(static_cast<pid_t>(launch.process.processId()), launch.signalNumber);
            launch.signalled = true;
            launch.sinceSignal.start();
        }
        return false;
    }

    void check(Launch& launch)
    {
        launch.output += launch.process.readAll();
        EXPECT_TRUE(launch.signalled) << "ended before it was stopped; " << describe(launch);
        EXPECT_EQ(launch.process.exitStatus(), QProcess::NormalExit) << describe(launch);
        EXPECT_EQ(launch.process.exitCode(), 0) << describe(launch);
        const QStringList broken =
            unparsableJson(launch.home.path(), launch.planted, launch.plantedContents);
        EXPECT_TRUE(broken.isEmpty()) << qPrintable(broken.join(u'\n')) << "\n" << describe(launch);
    }

    static std::string describe(const Launch& launch)
    {
        return QStringLiteral("run %1, signal %2 %3; output:\n%4")
            .arg(launch.number + 1)
            .arg(launch.signalNumber)
            .arg(launch.stopMidParse ? QStringLiteral("at the parser's first line")
                                     : QStringLiteral("%1 ms after start").arg(launch.stopAfterMs))
            .arg(QString::fromUtf8(launch.output.right(4000)))
            .toStdString();
    }
};

TEST_F(LaunchSoakTest, StopsCleanlyWithAnEmptyHome)
{
    soak(nullptr, 22);
}

TEST_F(LaunchSoakTest, StopsCleanlyWithOldClaudeHistoryAndCorruptFiles)
{
    const ClaudeHome claude;
    soak(&claude, 2222);
}

} // namespace
} // namespace quillmere::app
