/*
 * Finds the `claude` program and runs it once with a fixed prompt, turning what the child process
 * leaves behind into a success or a failure. A warm-up first awaits the lookup, which tries fixed
 * paths and then a login shell, and stops there when neither finds the program. Otherwise the path
 * goes on to the run, whose result is judged in a fixed order: launch, time-out, then exit. The
 * path found is not kept between calls.
 */
#include "providers/claude/ClaudeWarmupService.h"

#include "base/Clock.h"
#include "base/Paths.h"
#include "base/Preferences.h"
#include "base/Utf8.h"
#include "system/ChildProcess.h"
#include "system/ProgramLocator.h"

#include <QDir>
#include <QProcessEnvironment>

namespace quillmere::providers::claude {

namespace {

// The JSON reply is never parsed: a clean exit is enough for success, and after any other exit the
// output is only searched and quoted as text.
const QStringList kArguments = {QStringLiteral("-p"),
                                QStringLiteral("hi"),
                                QStringLiteral("--model"),
                                QStringLiteral("haiku"),
                                QStringLiteral("--output-format"),
                                QStringLiteral("json")};

// Undecodable output reads as empty, like unreadable output.
QString utf8Text(const QByteArray& bytes)
{
    return base::strictUtf8(bytes, base::Utf8End::MayBeCut).value_or(QString());
}

ClaudeWarmupService::Status outcomeOfExit(const system::ChildProcessResult& result,
                                          base::Instant now)
{
    // Both are tested, so an exit code of 0 does not count as success when a signal ended the
    // child.
    if (result.exitCode == 0 && !result.signal) {
        return ClaudeWarmupService::Status::success(now);
    }
    const QString output = utf8Text(result.standardOutput);
    const QString errors = utf8Text(result.standardError);
    // The line break keeps the two texts from forming a match together: output ending in "4" and
    // errors starting with "29" do not read as "429". Lower case lets "Rate limit" match as well.
    const QString combined = (output + QLatin1Char('\n') + errors).toLower();
    // A refused request still opens the five-hour window.
    if (combined.contains(QLatin1String("rate lim")) || combined.contains(QLatin1String("429"))) {
        return ClaudeWarmupService::Status::success(
            now, QStringLiteral("Rate-limited, but the 5-hour window started."));
    }
    // Standard output is quoted only when the error text is empty, which includes error output
    // that could not be decoded.
    const QString detail = (errors.isEmpty() ? output : errors).trimmed();
    if (!detail.isEmpty()) {
        return ClaudeWarmupService::Status::failure(
            detail.left(ClaudeWarmupService::kMaxDetailLength));
    }
    // The shell's convention for a child ended by a signal: signal 9 is reported as 137, signal 15
    // as 143.
    const int code = result.signal ? 128 + *result.signal : result.exitCode;
    return ClaudeWarmupService::Status::failure(QStringLiteral("Exit code %1").arg(code));
}

} // namespace

ClaudeWarmupService::Status ClaudeWarmupService::Status::success(base::Instant at,
                                                                 std::optional<QString> note)
{
    Status status;
    status.kind = Kind::success;
    status.at = at;
    status.note = std::move(note);
    return status;
}

// A failure carries no time and no note, so check `kind` before reading `at`.
ClaudeWarmupService::Status ClaudeWarmupService::Status::failure(QString message)
{
    Status status;
    status.kind = Kind::failure;
    status.message = std::move(message);
    return status;
}

// `preferences` is read once, for the last success time, and not kept; the clock is kept by
// reference and read after each finished run.
ClaudeWarmupService::ClaudeWarmupService(base::Clock& clock, base::Preferences& preferences,
                                         QStringList candidates, QString lookupShell,
                                         QObject* parent)
    : QObject(parent)
    , m_clock(clock)
    , m_candidates(std::move(candidates))
    , m_lookupShell(std::move(lookupShell))
    , m_lastSuccessAt(preferences.date(kLastSuccessKey))
{
}

ClaudeWarmupService& ClaudeWarmupService::shared()
{
    // The candidate paths are worked out once, at the first call; whether a program stands at one
    // of them is checked anew by each lookup.
    static ClaudeWarmupService service(base::Clock::system(), base::Preferences::shared(),
                                       defaultCandidates(base::paths::home()),
                                       QStringLiteral("/bin/bash"));
    return service;
}

QStringList ClaudeWarmupService::defaultCandidates(const QString& home)
{
    const QDir folder(home);
    const QString homebrew = system::ProgramLocator::homebrewPrefix();
    // The order decides between several installs: a copy under the Homebrew prefix wins over one
    // in the home folder. For the home "/home/u" the fourth path is "/home/u/.local/bin/claude".
    return {homebrew + QLatin1String("/bin/claude"),
            QStringLiteral("/usr/local/bin/claude"),
            folder.filePath(QStringLiteral(".claude/local/claude")),
            folder.filePath(QStringLiteral(".local/bin/claude")),
            folder.filePath(QStringLiteral(".bun/bin/claude")),
            homebrew + QLatin1String("/opt/node/bin/claude")};
}

// Does the whole lookup, so it may start a shell and wait for it when no candidate matches.
QCoro::Task<bool> ClaudeWarmupService::isClaudeAvailable()
{
    const std::optional<QString> path = co_await findClaudeBinary();
    co_return path.has_value();
}

// `timeout` covers the run alone; the shell lookup before it has its own limit of
// kLookupTimeoutSeconds. A rate-limited run also gives true, and the note or failure message is
// dropped here.
QCoro::Task<bool> ClaudeWarmupService::warmUp(double timeout)
{
    const std::optional<QString> path = co_await findClaudeBinary();
    if (!path) {
        co_return false;
    }
    const Status outcome = co_await runClaude(*path, timeout);
    co_return outcome.kind == Status::Kind::success;
}

QCoro::Task<std::optional<QString>> ClaudeWarmupService::findClaudeBinary()
{
    for (const QString& candidate : m_candidates) {
        if (system::ProgramLocator::isExecutableFile(candidate)) {
            co_return candidate;
        }
    }
    // Reached only when no candidate is an executable file, so a known install never costs a shell
    // start.
    QString program = QStringLiteral("claude");
    QString budgetName = QStringLiteral("which");
    co_return co_await system::ProgramLocator::findThroughLoginShell(
        std::move(program), m_lookupShell, kLookupTimeoutSeconds, m_clock, std::move(budgetName));
}

QCoro::Task<ClaudeWarmupService::Status> ClaudeWarmupService::runClaude(QString path,
                                                                        double timeout)
{
    system::ChildProcessRequest request;
    request.program = path;
    request.arguments = kArguments;
    // A TERM the application already has is left alone. "dumb" names a terminal without cursor
    // control or colours.
    if (!QProcessEnvironment::systemEnvironment().contains(QStringLiteral("TERM"))) {
        request.environment.insert(QStringLiteral("TERM"), QStringLiteral("dumb"));
    }
    request.timeoutSeconds = timeout;
    request.graceSeconds = kGraceSeconds;
    request.budgetName = QStringLiteral("claude-warmup");
    // Taken before the await, so nothing after it reads a member of the service.
    base::Clock& clock = m_clock;
    const system::ChildProcessResult result =
        co_await system::ChildProcess::run(std::move(request), clock);
    // Launch and time-out are ruled out before the exit is judged: a child stopped at the time-out
    // could otherwise be reported by its signal or its partial output.
    if (!result.started()) {
        co_return Status::failure(QStringLiteral("Failed to launch Claude Code: ") + result.error);
    }
    if (result.timedOut) {
        // The cast drops the fraction: a limit of 7.9 seconds is shown as "7s".
        co_return Status::failure(
            QStringLiteral("Timed out after %1s.").arg(static_cast<qint64>(timeout)));
    }
    // The clock is read after the child has ended, so a success is dated by the end of the run.
    co_return outcomeOfExit(result, clock.now());
}

} // namespace quillmere::providers::claude
