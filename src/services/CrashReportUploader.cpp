/*
 * Finds crash report files in the crash folder and posts the ones not yet sent.
 * startCrashReporting() first turns old records into reports and installs the handler, then, when
 * sending is possible, imports system core dumps before it starts a detached upload run. The run
 * lists, reads and parses files on a worker and handles the preferences between those waits on its
 * own thread. CrashReportPolicy supplies its limits: nothing from before `since`, nothing already
 * sent, and a daily allowance. The run deletes no file, so the stored identifiers are what
 * prevents a second send.
 */
#include "services/CrashReportUploader.h"

#include "base/Clock.h"
#include "base/Detached.h"
#include "base/Files.h"
#include "base/Paths.h"
#include "base/Preferences.h"
#include "base/SerialExecutor.h"
#include "providers/common/ProviderRequest.h"
#include "services/AppVersion.h"
#include "services/BuildSettings.h"
#include "services/CrashRecorder.h"
#include "services/CrashReport.h"
#include "services/CrashReportParser.h"
#include "services/CrashReportPolicy.h"

#include <QCoreApplication>
#include <QCoroFuture>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHostAddress>
#include <QJsonDocument>
#include <QLoggingCategory>
#include <QSysInfo>

#include <algorithm>

namespace quillmere::services {

namespace {

Q_LOGGING_CATEGORY(lcCrashReports, "quillmere.CrashReports")

const QString kBundleID = QStringLiteral("com.quillmere.app");
constexpr double kStartDelay = 3.0;
constexpr double kMaxAge = 1209600.0; // 14 days
constexpr int kPostTimeoutMs = 10000;
constexpr qint64 kMaxReportBytes = 4 << 20;

struct Candidate {
    QString path;
    base::Instant modified;
};

// Both ends count as inside: a crash at `since` and one exactly 14 days old pass. A time later
// than `now` passes the age check too, since the difference is negative.
bool withinWindow(base::Instant at, base::Instant since, base::Instant now)
{
    return at >= since && now - at <= kMaxAge;
}

// Runs on the worker.
QList<Candidate> candidates(const QString& folder, const QString& processName, base::Instant since,
                            base::Instant now)
{
    QList<Candidate> found;
    const QFileInfoList entries =
        QDir(folder).entryInfoList(QDir::Files | QDir::NoDotAndDotDot, QDir::Name);
    for (const QFileInfo& entry : entries) {
        // The "-" keeps out a program whose name merely begins with ours, and the suffix skips the
        // ".raw" records in the same folder.
        if (!entry.fileName().startsWith(processName + u'-') || entry.suffix() != u"ips") {
            continue;
        }
        const QDateTime modified = entry.lastModified();
        if (!modified.isValid()) {
            continue;
        }
        const base::Instant at = base::Instant::fromDateTime(modified);
        // A first filter by file time, which spares reading old files; the run checks again with
        // the crash time from the report.
        if (withinWindow(at, since, now)) {
            found.append({entry.filePath(), at});
        }
    }
    std::stable_sort(found.begin(), found.end(), [](const Candidate& a, const Candidate& b) {
        return a.modified < b.modified;
    });
    return found;
}

std::optional<QByteArray> readReportFile(const QString& path)
{
    QFile file;
    if (!base::openRegularFile(file, path, base::Links::follow) || file.size() > kMaxReportBytes) {
        return std::nullopt;
    }
    return file.readAll();
}

// Runs on the worker.
std::optional<CrashReportParser::Parsed>
readAndParse(const QString& path, const QString& bundleID,
             const std::function<std::optional<QByteArray>(const QString&)>& readReport)
{
    const std::optional<QByteArray> bytes = readReport ? readReport(path) : readReportFile(path);
    if (!bytes) {
        return std::nullopt;
    }
    return CrashReportParser::parse(*bytes, bundleID);
}

CrashReportPolicy loadOrFresh(const base::Preferences& preferences, base::Instant since)
{
    CrashReportPolicy fresh;
    fresh.since = since;
    return CrashReportPolicy::load(preferences).value_or(fresh);
}

// Moves only `since` and keeps the identifiers and send times, so having sending off for a while
// does not reset the daily limit.
void moveSince(base::Preferences& preferences, base::Instant now)
{
    CrashReportPolicy policy = loadOrFresh(preferences, now);
    policy.since = now;
    policy.save(preferences);
}

} // namespace

std::optional<QUrl> crashReportEndpoint(const QString& address)
{
    const QUrl url(address.trimmed(), QUrl::StrictMode);
    if (!url.isValid() || url.host().isEmpty()) {
        return std::nullopt;
    }
    // QHostAddress is null for a name that is no IP address, so besides "localhost" only a
    // loopback address written as numbers may use plain http; other hosts need https.
    const QHostAddress host(url.host());
    const bool loopback = url.host() == u"localhost" || (!host.isNull() && host.isLoopback());
    if (url.scheme() == u"https" || (url.scheme() == u"http" && loopback)) {
        return url;
    }
    return std::nullopt;
}

// Takes its arguments by value because a reference could dangle once the coroutine is suspended.
// True means the server accepted the report; the caller gets the same false for a transport
// failure and a refusal.
QCoro::Task<bool> sendCrashReport(CrashReport report, QUrl endpoint)
{
    providers::ProviderRequest request;
    request.url = endpoint;
    request.verb = QByteArrayLiteral("POST");
    request.body = QJsonDocument(report.toJson()).toJson(QJsonDocument::Compact);
    request.headers.append(
        {QByteArrayLiteral("Content-Type"), QByteArrayLiteral("application/json")});
    request.timeoutMs = kPostTimeoutMs;
    const providers::ProviderReply reply = co_await providers::sendProviderRequest(request);
    // A failure that still came with an HTTP status is judged by that status below, where any code
    // outside 200 to 299, a redirect included, is a refusal.
    if (reply.failure != providers::ProviderReply::Failure::none && reply.status == 0) {
        qCWarning(lcCrashReports).noquote()
            << QStringLiteral("crash report not sent: %1").arg(reply.transportError);
        co_return false;
    }
    if (reply.status >= 200 && reply.status < 300) {
        co_return true;
    }
    qCWarning(lcCrashReports).noquote()
        << QStringLiteral("crash report refused: %1").arg(reply.status);
    co_return false;
}

QCoro::Task<> runCrashReportUpload(CrashUploadEnvironment environment)
{
    // The environment carries only pointers to these two, and they are used again after the waits,
    // so both objects must outlive the run.
    base::Preferences& preferences = *environment.preferences;
    base::Clock& clock = *environment.clock;
    // An interrupted wait does not stop the run.
    co_await clock.sleep(kStartDelay);
    const base::Instant now = clock.now();
    if (environment.bundleID.isEmpty()) {
        co_return;
    }
    std::optional<CrashReportPolicy> stored = CrashReportPolicy::load(preferences);
    if (!stored) {
        // Crashes from before the first run are never sent.
        CrashReportPolicy fresh;
        fresh.since = now;
        fresh.save(preferences);
        co_return;
    }
    if (!CrashReportPolicy::isSendingEnabled(preferences)) {
        // Crashes while sending is off are never sent later.
        moveSince(preferences, now);
        co_return;
    }
    CrashReportPolicy policy = *stored;
    // The disk work goes to the run's own worker, one file at a time; the stored state, the
    // preference and the posts stay on this thread. It stops with the run, after its last job.
    const auto worker = std::make_unique<base::SerialExecutor>(QStringLiteral("CrashReportUpload"));
    auto list = [folder = environment.folder, processName = environment.processName,
                 since = policy.since, now] { return candidates(folder, processName, since, now); };
    QFuture<QList<Candidate>> listed = worker->run(std::move(list));
    const QList<Candidate> found = co_await listed;
    for (const Candidate& candidate : found) {
        // Checked before the file is read; as the list runs oldest first, the sends left go to the
        // oldest crashes.
        if (policy.remaining(now) < 1) {
            co_return;
        }
        auto read = [path = candidate.path, bundleID = environment.bundleID,
                     readReport = environment.readReport] {
            return readAndParse(path, bundleID, readReport);
        };
        QFuture<std::optional<CrashReportParser::Parsed>> reading = worker->run(std::move(read));
        const std::optional<CrashReportParser::Parsed> parsed = co_await reading;
        if (!parsed) {
            continue;
        }
        // A report file can be written long after its crash, for instance at the next start, so a
        // file that passed the listing may still hold a crash from before `since`.
        const base::Instant crashed = parsed->crashedAt.value_or(candidate.modified);
        if (!withinWindow(crashed, policy.since, now) || policy.sent.contains(parsed->identifier)) {
            continue;
        }
        // The user may switch sending off while the run waits on the network.
        if (!CrashReportPolicy::isSendingEnabled(preferences)) {
            // Asks the clock again, since `now` dates from before the posts and crashes up to this
            // moment must be ruled out too.
            moveSince(preferences, clock.now());
            co_return;
        }
        const bool accepted = co_await sendCrashReport(parsed->report, environment.endpoint);
        if (!accepted) {
            co_return; // tried again at the next start
        }
        // Reloaded so that a `since` the settings moved meanwhile is kept.
        policy = CrashReportPolicy::load(preferences).value_or(policy);
        policy.markSent(parsed->identifier, now);
        // Saved after each send, so a run cut short does not send the finished reports again; the
        // reloaded `since` also applies to the files that follow.
        policy.save(preferences);
        qCInfo(lcCrashReports).noquote()
            << QStringLiteral("sent crash report %1").arg(parsed->report.kind);
    }
}

void uploadPendingCrashReports(CrashUploadEnvironment environment)
{
    // An empty URL has no host and fails here, which lets startCrashReporting() pass one when no
    // valid endpoint is configured.
    if (!crashReportEndpoint(environment.endpoint.toString())) {
        return;
    }
    base::startDetached([environment]() -> QCoro::Task<> {
        const CrashUploadEnvironment run = environment;
        co_await runCrashReportUpload(run);
    });
}

void startCrashReporting(base::Preferences& preferences, base::Clock& clock)
{
    const QString executable = QCoreApplication::applicationFilePath();
    const CrashRecorder::Identity identity{kBundleID, QFileInfo(executable).fileName(),
                                           appShortVersion(), appBuildVersion(),
                                           QSysInfo::prettyProductName()};
    const QString folder = QDir(base::paths::supportFolder()).filePath(QStringLiteral("crash"));
    // Finishes before an upload is started, so the reports made here are among the files the run
    // can list.
    CrashRecorder::resolvePending(folder, identity.bundleID);
    if (!CrashRecorder::install(folder, identity)) {
        qCWarning(lcCrashReports) << "The crash handler could not open its record file.";
    }
    CrashUploadEnvironment environment;
    environment.preferences = &preferences;
    environment.clock = &clock;
    environment.folder = folder;
    environment.bundleID = identity.bundleID;
    environment.processName = identity.processName;
    environment.endpoint =
        crashReportEndpoint(QStringLiteral(QUILLMERE_CRASH_REPORT_URL)).value_or(QUrl());
    // The system's core dumps are read only for sending: with nowhere to send or sending off,
    // a start runs no coredumpctl.
    if (environment.endpoint.isEmpty() || !CrashReportPolicy::isSendingEnabled(preferences)) {
        // Still called when sending is off, because the run then moves `since` forward and so
        // rules out the crashes of that time.
        uploadPendingCrashReports(environment);
        return;
    }
    base::startDetached([environment, identity, executable]() -> QCoro::Task<> {
        const QString importFolder = environment.folder;
        const CrashRecorder::Identity importIdentity = identity;
        const QString importExecutable = executable;
        co_await CrashRecorder::importCoredumps(importFolder, importIdentity, importExecutable);
        uploadPendingCrashReports(environment);
    });
}

void stopCrashReporting()
{
    // Needed at a clean end, as otherwise this run's record file stays behind for the next start
    // to deal with.
    CrashRecorder::uninstall();
}

} // namespace quillmere::services
