// The built programs against files and peers that play foul, each run held to a CPU and an
// address-space limit: a run that spins or swells ends abnormally and fails its test.
#include "base/Paths.h"
#include "base/Preferences.h"
#include "core/UsageSnapshotStore.h"
#include "history/DailyUsageEntry.h"
#include "history/DailyUsageHistory.h"
#include "history/DailyUsageHistorySyncService.h"
#include "support/Patience.h"
#include "support/ProgramHome.h"
#include "support/Sanitizers.h"
#include "support/TestPaths.h"
#include "system/CloudKeyValueStore.h"
#include "system/CloudValue.h"
#include "widgets/contract/WidgetStore.h"

#include <QDateTime>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QFileSystemWatcher>
#include <QJsonDocument>
#include <QLocalServer>
#include <QProcess>
#include <QSet>
#include <QSignalSpy>

#include <gtest/gtest.h>
#include <poll.h>
#include <sys/inotify.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

namespace quillmere::app {
namespace {

// Enough for either program many times over; a reader that swells on /dev/zero passes it in
// a second. The sanitizers reserve terabytes of address space, so there the limit is left off.
constexpr bool kLimitAddressSpace = !::quillmere::testing::kSanitizedBuild;
constexpr rlim_t kAddressSpaceBytes = rlim_t(4) << 30;
constexpr rlim_t kCpuSeconds = 60;

class HostileFilesProcessTest : public ::testing::Test {
protected:
    void start(QProcess& process, const QString& program, const QStringList& arguments) const
    {
        QProcessEnvironment environment = m_home.environment();
        environment.insert(QStringLiteral("QT_LOGGING_RULES"),
                           QStringLiteral("quillmere.history.sync.info=true"));
        process.setProcessEnvironment(environment);
        process.setProgram(quillmere::testing::binaryFile(program));
        process.setArguments(arguments);
        process.setChildProcessModifier([] {
            const struct rlimit cpu {
                kCpuSeconds, kCpuSeconds
            };
            ::setrlimit(RLIMIT_CPU, &cpu);
            if (kLimitAddressSpace) {
                const struct rlimit space {
                    kAddressSpaceBytes, kAddressSpaceBytes
                };
                ::setrlimit(RLIMIT_AS, &space);
            }
        });
        process.start();
        ASSERT_TRUE(process.waitForStarted(quillmere::testing::kPatienceMs));
    }

    // Starts the tray program and waits until it listens for later starts, which it does once
    // its start-up checks are past.
    void startApplication(QProcess& process)
    {
        const QString socket = m_home.file(QStringLiteral("run/quillmere.socket"));
        QFileSystemWatcher runtime({m_home.file(QStringLiteral("run"))});
        QSignalSpy runtimeChanged(&runtime, &QFileSystemWatcher::directoryChanged);
        start(process, QStringLiteral("quillmere"), {});
        while (!QFile::exists(socket) && process.state() == QProcess::Running) {
            if (!runtimeChanged.wait(quillmere::testing::kPatienceMs)) {
                break;
            }
        }
        ASSERT_TRUE(QFile::exists(socket)) << process.readAllStandardError().constData();
    }

    // Reads standard error until `text` shows; false when the program ended or fell silent first.
    static bool waitForLog(QProcess& process, const QByteArray& text, QByteArray& log)
    {
        process.setReadChannel(QProcess::StandardError);
        log += process.readAllStandardError();
        while (!log.contains(text) && process.waitForReadyRead(quillmere::testing::kPatienceMs)) {
            log += process.readAllStandardError();
        }
        return log.contains(text);
    }

    // SIGTERM, as the desktop sends at log-out: the program must end by itself, in time.
    static void expectEndsOnTerminate(QProcess& process)
    {
        ASSERT_EQ(process.state(), QProcess::Running) << process.readAllStandardError().constData();
        process.terminate();
        ASSERT_TRUE(process.waitForFinished(quillmere::testing::kPatienceMs));
        EXPECT_EQ(process.exitStatus(), QProcess::NormalExit); // not killed by a limit
        EXPECT_EQ(process.exitCode(), 0);
    }

    QString makeFifo(const QString& relative) const
    {
        const QString path = m_home.file(relative);
        QDir().mkpath(QFileInfo(path).absolutePath());
        EXPECT_EQ(::mkfifo(QFile::encodeName(path).constData(), 0600), 0);
        return path;
    }

    quillmere::testing::ProgramHome m_home;
};

TEST_F(HostileFilesProcessTest, FifosInPlaceOfAccountFilesDoNotHoldUpTheEnd)
{
    // Told when the program opens each FIFO: from then on a blocking open would hang a thread.
    const int watch = ::inotify_init1(IN_CLOEXEC);
    ASSERT_GE(watch, 0);
    QSet<int> unopened;
    for (const char* relative : {".claude.json", ".local/share/opencode/auth.json",
                                 ".local/share/opencode/account.json"}) {
        const QString path = makeFifo(QString::fromLatin1(relative));
        unopened.insert(::inotify_add_watch(watch, QFile::encodeName(path).constData(), IN_OPEN));
    }
    QProcess process;
    startApplication(process);
    struct pollfd events {
        watch, POLLIN, 0
    };
    while (!unopened.isEmpty() && ::poll(&events, 1, quillmere::testing::kPatienceMs) == 1) {
        alignas(struct inotify_event) char buffer[4096];
        const ssize_t length = ::read(watch, buffer, sizeof buffer);
        for (ssize_t at = 0; at < length;) {
            const auto* event = reinterpret_cast<const struct inotify_event*>(buffer + at);
            unopened.remove(event->wd);
            at += static_cast<ssize_t>(sizeof(struct inotify_event) + event->len);
        }
    }
    ::close(watch);
    EXPECT_TRUE(unopened.isEmpty()) << "the program never opened every FIFO";
    expectEndsOnTerminate(process);
}

// Another user got to a shared runtime folder first and listens where the instance socket goes:
// the start keeps its link, says why, and runs on its own.
TEST_F(HostileFilesProcessTest, AStartInASharedRuntimeFolderHandsNothingToWhoeverListensThere)
{
    const QString run = m_home.file(QStringLiteral("run"));
    QLocalServer squatter;
    squatter.setSocketOptions(QLocalServer::WorldAccessOption);
    ASSERT_TRUE(squatter.listen(run + QStringLiteral("/quillmere.socket")));
    ASSERT_EQ(::chmod(QFile::encodeName(run).constData(), 01777), 0);
    QProcess process;
    start(process, QStringLiteral("quillmere"), {QStringLiteral("quillmere://tool/codex:work")});
    QByteArray log;
    EXPECT_TRUE(waitForLog(process,
                           "Quillmere does not trust the runtime folder \xe2\x80\x9c" +
                               QFile::encodeName(run) + "\xe2\x80\x9d: others can write to it.",
                           log))
        << log.constData();
    EXPECT_FALSE(squatter.waitForNewConnection(0));
    expectEndsOnTerminate(process);
}

struct RenderCase {
    const char* name;
    void (*make)(const QString& path);
};

const RenderCase kRenderCases[] = {
    {"Fifo",
     [](const QString& path) {
         ASSERT_EQ(::mkfifo(QFile::encodeName(path).constData(), 0600), 0);
     }},
    {"LinkToDevZero", [](const QString& path) { ASSERT_TRUE(QFile::link("/dev/zero", path)); }},
};

class HostileRenderPayloadTest : public HostileFilesProcessTest,
                                 public ::testing::WithParamInterface<RenderCase> {};

TEST_P(HostileRenderPayloadTest, SaysItCouldNotReadThePayloadAndEnds)
{
    const std::optional<QString> payload = widgets::WidgetStore::payloadFileURL();
    ASSERT_TRUE(payload);
    ASSERT_TRUE(QDir().mkpath(QFileInfo(*payload).absolutePath()));
    GetParam().make(*payload);
    const QString image = m_home.file(QStringLiteral("focus.png"));
    QProcess process;
    start(process, QStringLiteral("quillmere-widgets"),
          {QStringLiteral("--render"), QStringLiteral("focus"), QStringLiteral("small"), image});
    ASSERT_TRUE(process.waitForFinished(quillmere::testing::kPatienceMs));
    EXPECT_EQ(process.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(process.exitCode(), 0); // the widget's unreadable state is drawn as asked
    EXPECT_EQ(QString::fromUtf8(process.readAllStandardError()),
              QStringLiteral("Could not read %1: it is not a regular file. The image shows the "
                             "widget as it shows an unreadable readings file.\n")
                  .arg(*payload));
    EXPECT_TRUE(QFileInfo(image).size() > 0);
}

INSTANTIATE_TEST_SUITE_P(Cases, HostileRenderPayloadTest, ::testing::ValuesIn(kRenderCases),
                         [](const auto& testCase) { return std::string(testCase.param.name); });

// A sync folder another computer filled: a newer version's records with ids that name paths,
// a daily history of 1,500 keys of no tool with values out of range, and an entry of 2 MB.
class HostileSyncFolderTest : public HostileFilesProcessTest {
protected:
    void writeEntry(const QString& key, const system::CloudValue& value) const
    {
        const QString name = QString::fromLatin1(key.toUtf8().toBase64(
                                 QByteArray::Base64UrlEncoding | QByteArray::OmitTrailingEquals)) +
                             QStringLiteral(".json");
        QFile file(QDir(m_folder).filePath(name));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(QJsonDocument(system::cloudValueToJson(value)).toJson(QJsonDocument::Compact));
    }

    void fillFolder() const
    {
        const QDateTime now = QDateTime::currentDateTimeUtc();
        history::DailyUsageHistorySyncService::Envelope daily;
        daily.machineID = QStringLiteral("HOSTILE");
        daily.writtenAt = base::Instant::fromDateTime(now);
        history::DailyUsageEntry day;
        day.date = QStringLiteral("2999-01-01");
        day.measurement = history::DailyUsageMeasurement::QuotaContribution;
        day.peakPercent = 1e308;
        for (int at = 0; at < 1500; ++at) {
            daily.histories.insert(QStringLiteral("x%1").arg(at), {day});
        }
        day.date = now.date().toString(Qt::ISODate);
        day.peakPercent = 30;
        daily.histories.insert(QStringLiteral("claude-../../../x"), {day});
        writeEntry(QStringLiteral("QM.daily-history.v1.HOSTILE"), *daily.toJsonBytes());

        sync::ToolUsageSnapshot snapshot;
        snapshot.toolID = QStringLiteral("claude");
        snapshot.machineID = QStringLiteral("../../../x");
        snapshot.machineLabel = QStringLiteral("Hostile");
        snapshot.measuredAt = base::Instant::fromDateTime(now);
        snapshot.validUntil = snapshot.measuredAt + 86400;
        snapshot.schemaVersion = 99;
        snapshot.payload =
            R"({"five_hour":{"utilization":1e308,"resets_at":"9999-01-01T00:00:00Z"}})";
        writeEntry(QStringLiteral("QM.snapshot.claude.../../../x"), snapshot.encode());
        writeEntry(QStringLiteral("QM.large"), QString(2'000'000, u'a'));
    }

    void setUpHome() const
    {
        QDir().mkpath(m_folder);
        base::Preferences preferences(
            QDir(base::paths::configFolder()).filePath(QStringLiteral("preferences.json")));
        preferences.setString(system::CloudKeyValueStore::kSyncFolderPreference, m_folder);
        preferences.setBool(QStringLiteral("QM.pro.iCloudDataSyncEnabled"), true);
        // A day of this computer's own, which it must still publish.
        history::DailyUsageHistory own = history::DailyUsageHistory::load(
            QStringLiteral("claude"), history::DailyUsageMeasurement::QuotaContribution,
            base::Instant::fromDateTime(QDateTime::currentDateTimeUtc()));
        history::DailyUsageEntry day;
        day.date = QDate::currentDate().toString(Qt::ISODate);
        day.measurement = history::DailyUsageMeasurement::QuotaContribution;
        day.peakPercent = 12;
        own.entries = {day};
        ASSERT_TRUE(own.save(false));
    }

    // Files below the home named after the other computer's keys or the end of its paths.
    QStringList strayFiles() const
    {
        QStringList found;
        QDirIterator it(m_home.path(), QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
        while (it.hasNext()) {
            const QString name = QFileInfo(it.next()).fileName();
            if (name == u"x" || name.startsWith(u"daily-x") || name.endsWith(u"-x.json")) {
                found.append(it.filePath());
            }
        }
        return found;
    }

    const QString m_folder = m_home.file(QStringLiteral("Sync"));
};

TEST_F(HostileSyncFolderTest, TheProgramStaysUpAdoptsNothingAndPublishesItsOwn)
{
    setUpHome();
    fillFolder();
    QProcess process;
    startApplication(process);
    QByteArray log;
    EXPECT_TRUE(waitForLog(process, "daily history: pushed", log)) << log.constData();
    // The record of 1,500 histories is larger than a daily-history record may be, and nothing
    // here reads the 2 MB entry: neither is kept, and the log says so.
    EXPECT_TRUE(log.contains("sync folder: entries not kept: 1 larger than their kind may be, 1 "
                             "that nothing reads"))
        << log.constData();
    EXPECT_EQ(strayFiles(), QStringList());
    EXPECT_FALSE(
        QFile::exists(m_home.file(QStringLiteral(".local/share/quillmere/daily-x1.json"))));
    // The record it wrote holds its own day and nothing of the other computer's.
    system::CloudKeyValueStore reader;
    reader.setFolder(m_folder);
    QStringList published;
    const QMap<QString, system::CloudValue> entries = reader.dictionaryRepresentation();
    for (auto entry = entries.cbegin(); entry != entries.cend(); ++entry) {
        const QByteArray* bytes = std::get_if<QByteArray>(&entry.value());
        const auto envelope =
            bytes ? history::DailyUsageHistorySyncService::Envelope::fromJsonBytes(*bytes)
                  : std::nullopt;
        if (entry.key().startsWith(u"QM.daily-history.v1.") && envelope &&
            envelope->machineID != u"HOSTILE") {
            published += envelope->histories.keys();
        }
    }
    EXPECT_EQ(published, QStringList{QStringLiteral("claude")});
    expectEndsOnTerminate(process);
}

} // namespace
} // namespace quillmere::app
