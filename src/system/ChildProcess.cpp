#include "system/ChildProcess.h"

#include "base/CancellationToken.h"
#include "base/Clock.h"
#include "base/NextSignal.h"
#include "platform/PowerBudget.h"
#include "platform/ProcessTree.h"
#include "system/Logging.h"

#include <QDir>
#include <QFileInfo>
#include <QObject>
#include <QPointer>
#include <QProcess>
#include <QProcessEnvironment>
#include <QRegularExpression>
#include <QUuid>

#include <signal.h>
#include <unistd.h>

#include <cerrno>
#include <memory>

namespace quillmere::system {
namespace {

const QString kResponsibilityVariable = QStringLiteral("QUILLMERE_RESPONSIBLE");
// Quillmere's own settings and secrets, such as QM_LIVE_RELAY_SECRET.
const QString kOwnVariablePrefix = QStringLiteral("QM_");

// Per launch, so a later launch handed our pid never takes our leftovers for its own.
const QString& responsibilityToken()
{
    static const QString token = QUuid::createUuid().toString(QUuid::WithoutBraces);
    return token;
}

// Keeps the first `limit` bytes of a stream; what comes after is read (so the child never
// blocks on a full pipe) and dropped.
class Capture {
public:
    explicit Capture(qint64 limit)
        : m_limit(qMax<qint64>(limit, 0))
    {
    }

    void take(const QByteArray& chunk)
    {
        const qint64 room = m_limit - m_bytes.size();
        if (chunk.size() > room) {
            m_bytes.append(chunk.left(room));
            m_cut = true;
        } else {
            m_bytes.append(chunk);
        }
    }

    const QByteArray& bytes() const { return m_bytes; }
    bool isCut() const { return m_cut; }

private:
    const qint64 m_limit;
    QByteArray m_bytes;
    bool m_cut = false;
};

// One child from start to end. Built on QProcess rather than posix_spawn: Qt reaps its children
// through forkfd without a process-wide SIGCHLD handler that other QProcess users in the program
// would fight over, and the child-process modifier gives us the one thing QProcess lacks, a
// process group of the child's own (setpgid between fork and exec).
class Run : public QObject {
    Q_OBJECT

public:
    explicit Run(const ChildProcessRequest& request)
        : m_request(request)
        , m_output(request.outputLimit)
        , m_error(request.outputLimit)
    {
    }

    ~Run() override
    {
        // Destroyed while the child runs (the program is quitting): end its whole group.
        signalGroup(SIGKILL);
    }

    void start();
    bool hasEnded() const { return m_ended; }
    void timeOut()
    {
        m_timedOut = true;
        signalGroup(SIGTERM);
    }
    void kill() { signalGroup(SIGKILL); }
    ChildProcessResult result() const;

Q_SIGNALS:
    void ended();

private:
    void fail(const QString& sentence);
    void exited(int code, QProcess::ExitStatus status);
    void end();
    void signalGroup(int number);

    const ChildProcessRequest m_request;
    QProcess m_process;
    Capture m_output;
    Capture m_error;
    QString m_failure;
    int m_exitCode = -1;
    std::optional<int> m_signal;
    bool m_timedOut = false;
    bool m_ended = false;
};

// Every child starts the same way: by absolute path, charged to the spawn budget, with our
// responsibility mark and a process group of its own. A sentence when it cannot be started so.
QString prepareChild(QProcess& process, const ChildProcessRequest& request)
{
    if (!QDir::isAbsolutePath(request.program)) {
        return QStringLiteral("Could not start “%1”: a program is run only by its absolute path.")
            .arg(request.program);
    }
    platform::PowerBudget::shared().record(
        platform::PowerBudget::Kind::Spawns,
        request.budgetName.isEmpty() ? QFileInfo(request.program).fileName() : request.budgetName);
    QProcessEnvironment environment =
        request.replaceEnvironment ? QProcessEnvironment() : ChildProcess::inheritedEnvironment();
    for (auto it = request.environment.cbegin(); it != request.environment.cend(); ++it) {
        environment.insert(it.key(), it.value());
    }
    environment.insert(kResponsibilityVariable, responsibilityToken());
    process.setProcessEnvironment(environment);
    process.setProgram(request.program);
    process.setArguments(request.arguments);
    if (!request.workingDirectory.isEmpty()) {
        process.setWorkingDirectory(request.workingDirectory);
    }
    process.setChildProcessModifier([] { ::setpgid(0, 0); });
    return {};
}

// The reason a start failed, without Qt's name of the failed call ("execve: ...").
QString startFailure(const QProcess& process, const QString& program)
{
    QString reason = process.errorString();
    reason.remove(QRegularExpression(QStringLiteral("^execve: ")));
    return QStringLiteral("Could not start “%1”: %2.").arg(program, reason);
}

// After start: the parent sets the group too, so a signal sent before the child got to its own
// setpgid still reaches the whole group. Fails harmlessly once the child has exec'd.
void joinOwnGroup(const QProcess& process)
{
    const qint64 pid = process.processId();
    if (pid > 0) {
        ::setpgid(static_cast<pid_t>(pid), static_cast<pid_t>(pid));
    }
}

// Only while QProcess has not reaped the child: until then its pid, and so its group id,
// cannot belong to anyone else.
void signalChildGroup(const QProcess& process, int number)
{
    const qint64 pid = process.processId();
    if (process.state() == QProcess::NotRunning || pid <= 0) {
        return;
    }
    if (::kill(-static_cast<pid_t>(pid), number) != 0 && errno == ESRCH) {
        ::kill(static_cast<pid_t>(pid), number); // not yet in its own group
    }
}

void Run::start()
{
    if (const QString refused = prepareChild(m_process, m_request); !refused.isEmpty()) {
        fail(refused);
        return;
    }
    if (!m_request.standardInput) {
        m_process.setStandardInputFile(QProcess::nullDevice());
    }
    if (m_request.mergeOutput) {
        m_process.setProcessChannelMode(QProcess::MergedChannels);
    } else if (m_request.discardStandardError) {
        m_process.setStandardErrorFile(QProcess::nullDevice());
    }

    connect(&m_process, &QProcess::readyReadStandardOutput, this,
            [this] { m_output.take(m_process.readAllStandardOutput()); });
    connect(&m_process, &QProcess::readyReadStandardError, this,
            [this] { m_error.take(m_process.readAllStandardError()); });
    connect(&m_process, &QProcess::errorOccurred, this, [this](QProcess::ProcessError error) {
        if (error == QProcess::FailedToStart) {
            fail(startFailure(m_process, m_request.program));
        }
    });
    connect(&m_process, &QProcess::finished, this, &Run::exited);

    m_process.start();
    joinOwnGroup(m_process);
    if (m_request.standardInput && !m_ended) {
        m_process.write(*m_request.standardInput);
        m_process.closeWriteChannel();
    }
}

void Run::fail(const QString& sentence)
{
    if (m_ended) {
        return;
    }
    qCWarning(lcSystem) << "Could not start" << QFileInfo(m_request.program).fileName();
    m_failure = sentence;
    end();
}

void Run::exited(int code, QProcess::ExitStatus status)
{
    m_output.take(m_process.readAllStandardOutput());
    // A merged run has no standard error of its own: Qt warns on every read of it.
    if (!m_request.mergeOutput) {
        m_error.take(m_process.readAllStandardError());
    }
    // After a crash exit QProcess reports the signal number as the exit code.
    if (status == QProcess::CrashExit) {
        m_signal = code;
    } else {
        m_exitCode = code;
    }
    end();
}

void Run::end()
{
    if (m_ended) {
        return;
    }
    m_ended = true;
    Q_EMIT ended();
}

void Run::signalGroup(int number)
{
    signalChildGroup(m_process, number);
}

ChildProcessResult Run::result() const
{
    ChildProcessResult result;
    result.error = m_failure;
    result.exitCode = m_exitCode;
    result.signal = m_signal;
    result.timedOut = m_timedOut;
    result.standardOutput = m_output.bytes();
    result.standardError = m_error.bytes();
    result.standardOutputCut = m_output.isCut();
    result.standardErrorCut = m_error.isCut();
    return result;
}

struct DeleteLater {
    void operator()(QObject* object) const { object->deleteLater(); }
};

// Sends SIGTERM when the time is up and SIGKILL after the grace period; `ended` stops it.
QCoro::Task<> watch(QPointer<Run> run, base::Clock& clock, double timeout, double grace,
                    base::CancellationToken ended)
{
    // Each co_await stands alone: g++ 12 destroys a co_await's temporaries too early inside ||.
    const bool timeIsUp = co_await clock.sleep(timeout, ended);
    if (!timeIsUp || !run || run->hasEnded()) {
        co_return;
    }
    run->timeOut();
    const bool graceIsOver = co_await clock.sleep(grace, ended);
    if (!graceIsOver || !run || run->hasEnded()) {
        co_return;
    }
    run->kill();
}

} // namespace

QCoro::Task<ChildProcessResult> ChildProcess::run(ChildProcessRequest request, base::Clock& clock)
{
    // The run resumes us from inside its own signal, itself inside QProcess's: delete it later.
    const std::unique_ptr<Run, DeleteLater> child(new Run(request));
    child->start();
    if (!child->hasEnded()) {
        const base::CancellationToken ended;
        watch(child.get(), clock, request.timeoutSeconds, request.graceSeconds, ended);
        co_await base::nextSignal(child.get(), &Run::ended);
        ended.cancel();
    }
    co_return child->result();
}

QCoro::Task<ChildProcessResult> ChildProcess::run(ChildProcessRequest request)
{
    co_return co_await run(std::move(request), base::Clock::system());
}

ChildProcessSession::ChildProcessSession(ChildProcessRequest request, QObject* parent)
    : QObject(parent)
    , m_request(std::move(request))
    , m_process(std::make_unique<QProcess>())
{
}

ChildProcessSession::~ChildProcessSession()
{
    signalChildGroup(*m_process, SIGKILL);
    // Reap it now: QProcess would otherwise wait for it in its own destructor.
    m_process->waitForFinished(1000);
}

bool ChildProcessSession::start()
{
    m_error = prepareChild(*m_process, m_request);
    if (!m_error.isEmpty()) {
        return false;
    }
    m_process->setStandardErrorFile(QProcess::nullDevice());
    connect(m_process.get(), &QProcess::readyReadStandardOutput, this,
            [this] { Q_EMIT outputReceived(m_process->readAllStandardOutput()); });
    connect(m_process.get(), &QProcess::finished, this, [this] {
        const QByteArray rest = m_process->readAllStandardOutput();
        if (!rest.isEmpty()) {
            Q_EMIT outputReceived(rest);
        }
        Q_EMIT ended();
    });
    m_process->start();
    if (!m_process->waitForStarted(-1)) {
        qCWarning(lcSystem) << "Could not start" << QFileInfo(m_request.program).fileName();
        m_error = startFailure(*m_process, m_request.program);
        return false;
    }
    joinOwnGroup(*m_process);
    return true;
}

bool ChildProcessSession::isRunning() const
{
    return m_process->state() == QProcess::Running;
}

qint64 ChildProcessSession::processId() const
{
    return m_process->processId();
}

bool ChildProcessSession::write(const QByteArray& bytes)
{
    return isRunning() && m_process->write(bytes) == bytes.size();
}

void ChildProcessSession::closeInput()
{
    m_process->closeWriteChannel();
}

void ChildProcessSession::signalGroup(int signal)
{
    signalChildGroup(*m_process, signal);
}

void ChildProcessSession::killTree()
{
    const qint64 pid = processId();
    if (!isRunning() || pid <= 0) {
        return;
    }
    const platform::ProcessTree tree;
    for (const platform::ProcessTree::Child& child : tree.descendants(static_cast<pid_t>(pid))) {
        tree.sendSignal(child, SIGKILL);
    }
    signalChildGroup(*m_process, SIGKILL);
}

QProcessEnvironment ChildProcess::inheritedEnvironment()
{
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    for (const QString& name : environment.keys()) {
        if (name.startsWith(kOwnVariablePrefix)) {
            environment.remove(name);
        }
    }
    return environment;
}

QByteArray ChildProcess::responsibilityEntry()
{
    return (kResponsibilityVariable + QLatin1Char('=') + responsibilityToken()).toUtf8();
}

} // namespace quillmere::system

#include "ChildProcess.moc"
