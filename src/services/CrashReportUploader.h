#pragma once

#include <QByteArray>
#include <QCoroTask>
#include <QString>
#include <QUrl>

#include <functional>
#include <optional>

namespace quillmere::base {
class Clock;
class Preferences;
} // namespace quillmere::base

namespace quillmere::services {

struct CrashReport;

// What one upload run reads and where it sends.
struct CrashUploadEnvironment {
    base::Preferences* preferences = nullptr;
    base::Clock* clock = nullptr;
    QString folder;      // the support folder's "crash/"
    QString bundleID;    // reports of other programs are never sent
    QString processName; // report files are "<processName>-….ips"
    QUrl endpoint;
    // Reads one report file whole; none when it cannot be read. Called on the run's worker
    // thread, never on the main thread. Empty: regular files of at most 4 MiB, links followed.
    std::function<std::optional<QByteArray>(const QString& path)> readReport;
};

// The crash-report endpoint: https on the configured service host, or plain http to this
// computer (tests); none when no host is configured or the address is anything else.
std::optional<QUrl> crashReportEndpoint(const QString& address);

// Once per start: after 3 s, sends the reports in `folder` that are at most 14 days old and no
// older than the moment sending was allowed, at most 5 in any 24 hours, each once. Sends
// nothing while the user has sending off ("QM.sendCrashReports"); the first run only
// records the moment from which crashes may be sent. Does nothing without a usable endpoint.
// The listing and the reading and parsing of the files run on the run's own worker thread;
// the stored state, the preference and the posts stay on the main thread, one post at a time.
// Call on the main thread; everything in `environment` must outlive the run.
void uploadPendingCrashReports(CrashUploadEnvironment environment);
// The run itself, for callers that wait for it.
QCoro::Task<> runCrashReportUpload(CrashUploadEnvironment environment);
// Posts one record as JSON; true when the server answered 2xx. Never throws.
QCoro::Task<bool> sendCrashReport(CrashReport report, QUrl endpoint);

// The tray program's crash reporting, once per start: resolves the records a crashed run left,
// installs the crash handler for this run, then imports coredumpctl's entries and starts the
// upload run. `preferences` and `clock` must outlive the program's event loop.
void startCrashReporting(base::Preferences& preferences, base::Clock& clock);
// A clean exit leaves no record behind.
void stopCrashReporting();

} // namespace quillmere::services
