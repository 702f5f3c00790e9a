#pragma once

#include <QByteArray>
#include <QCoroTask>
#include <QHash>
#include <QObject>
#include <QString>
#include <QStringList>

#include <memory>
#include <optional>

class QProcess;
class QProcessEnvironment;

namespace quillmere::base {
class Clock;
}

namespace quillmere::system {

// What to run: a program by absolute path and its arguments, each handed to the program as it
// is; no shell ever sees them.
struct ChildProcessRequest {
    QString program; // absolute path
    QStringList arguments;
    QHash<QString, QString> environment;     // added to what children inherit, same names replaced
    bool replaceEnvironment = false;         // true: `environment` alone, none of ours
    bool mergeOutput = false;                // true: standard error joins standard output
    bool discardStandardError = false;       // true: standard error goes to /dev/null, unread
    std::optional<QByteArray> standardInput; // absent: the child reads /dev/null
    QString workingDirectory;                // empty: ours
    double timeoutSeconds = 30.0;            // then SIGTERM to its process group
    double graceSeconds = 2.0;               // after SIGTERM, SIGKILL if it still runs
    qint64 outputLimit = 16 << 20;           // bytes kept per stream; the rest is read and dropped
    QString budgetName;                      // charged in the spawn budget; empty: file name
};

struct ChildProcessResult {
    QString error;             // a sentence when the program could not be started; empty otherwise
    int exitCode = -1;         // the exit status when the program returned on its own
    std::optional<int> signal; // the signal that ended it
    bool timedOut = false;
    QByteArray standardOutput;
    QByteArray standardError;
    bool standardOutputCut = false; // more arrived than `outputLimit`
    bool standardErrorCut = false;

    bool started() const { return error.isEmpty(); }
    // Started, returned on its own in time, with status 0.
    bool succeeded() const { return started() && !signal && !timedOut && exitCode == 0; }
};

// Runs other programs. Each child gets its own process group, so a time-out ends whatever it
// started as well. Both pipes are read while it runs, so a chatty child never blocks on a full
// pipe. Every start is charged to the hourly spawn budget. Call from the main thread; the clock
// times the time-out and the grace period and must outlive the run.
class ChildProcess {
public:
    static QCoro::Task<ChildProcessResult> run(ChildProcessRequest request, base::Clock& clock);
    static QCoro::Task<ChildProcessResult> run(ChildProcessRequest request);

    // Our environment as children inherit it: without Quillmere's own variables (those named
    // "QM_…", the live-feed relay secret among them), which no other program reads. Any thread.
    static QProcessEnvironment inheritedEnvironment();

    // The environment entry every child gets, "QUILLMERE_RESPONSIBLE=" and a token drawn once
    // per launch. Children pass it on to what they start, so the process guard can tell the
    // programs we are responsible for that have since detached from us. Any thread.
    static QByteArray responsibilityEntry();
};

// A child kept open for a conversation: bytes written to its input while it runs and its
// output handed over as it arrives. Starts like ChildProcess::run (absolute path, own process
// group, spawn budget); `standardInput`, `timeoutSeconds`, `graceSeconds` and `outputLimit` of
// the request do not apply: the owner decides when it ends. Standard error goes to /dev/null.
// A write to a child that has exited fails; it never raises SIGPIPE. Lives on the main thread;
// destroyed while the child runs, it kills the child's whole group.
class ChildProcessSession : public QObject {
    Q_OBJECT

public:
    explicit ChildProcessSession(ChildProcessRequest request, QObject* parent = nullptr);
    ~ChildProcessSession() override;

    // Starts the child. False, with error() holding a sentence, when it could not be started.
    bool start();
    const QString& error() const { return m_error; }
    bool isRunning() const;
    qint64 processId() const;

    // Queues `bytes` for the child's input; false when the child is not running.
    bool write(const QByteArray& bytes);
    // The child sees the end of its input.
    void closeInput();
    // `signal` to the child's process group.
    void signalGroup(int signal);
    // SIGKILL to every descendant, deepest first (also those that left the group), then to
    // the group itself.
    void killTree();

Q_SIGNALS:
    void outputReceived(const QByteArray& chunk);
    // Once, when the child has exited (not after a failed start).
    void ended();

private:
    const ChildProcessRequest m_request;
    std::unique_ptr<QProcess> m_process;
    QString m_error;
};

} // namespace quillmere::system
