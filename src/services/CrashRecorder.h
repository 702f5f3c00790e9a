#pragma once

#include <QByteArray>
#include <QCoroTask>
#include <QJsonObject>
#include <QString>

namespace quillmere::services {

// Our own crash records. install() opens a record file in `folder` ("<process>-<stamp>-<pid>.raw")
// and sets a handler for SIGSEGV, SIGBUS, SIGILL, SIGFPE and SIGABRT that runs on an alternate
// stack, write(2)s a report header line and a body with the raw return addresses and the
// process's memory map into that file, then lets the signal end the process as it would have.
// The handler allocates nothing and calls only async-signal-safe functions (backtrace() is
// loaded once at install so that its first use does not allocate).
//
// At the next start resolvePending() turns each record a crashed run left into a report file
// ("<process>-<stamp>-<pid>.ips"): a header line and one JSON body whose frames name their
// image and offset, which CrashReportParser reads. Call both on the main thread, once each.
class CrashRecorder {
public:
    struct Identity {
        QString bundleID;
        QString processName;
        QString appVersion;
        QString buildVersion;
        QString osVersion;
    };

    // False (and nothing installed) when the folder or the file cannot be made.
    static bool install(const QString& folder, const Identity& identity);
    // Closes and removes this run's record: a run that ends cleanly leaves nothing behind.
    static void uninstall();

    // Resolves the records of runs that are over (their process is gone); removes empty ones.
    // Returns how many reports it wrote.
    static int resolvePending(const QString& folder, const QString& bundleID);
    // The report for one record's bytes; empty when the record is not one of ours.
    static QByteArray resolve(const QByteArray& record, const QString& bundleID);

    // Adds a report for each crash of `executable` that the system's coredumpctl lists and no
    // record of ours covers (matched by process id). Without coredumpctl, or when it lists
    // nothing, adds nothing. Returns how many reports it wrote.
    static QCoro::Task<int> importCoredumps(QString folder, Identity identity, QString executable);
    // The report for one entry of `coredumpctl --json=short list`; empty when it lacks the
    // process id, the time or the signal.
    static QByteArray coredumpReport(const QJsonObject& entry, const Identity& identity);
};

} // namespace quillmere::services
