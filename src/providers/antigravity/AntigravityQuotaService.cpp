/*
 * Decides when to run agy for the quota and when to serve the rows already held. A fetch first
 * reads the file dates on the worker, compares them with those of the last attempt, and then
 * either answers from memory or starts agy, parses its reply and dates the files again.
 * Overlapping fetches wait for the first one and copy its outcome. The state is changed between
 * suspensions, and after a suspension each coroutine that still needs the service first checks
 * that it exists.
 */
#include "providers/antigravity/AntigravityQuotaService.h"

#include "base/Clock.h"
#include "base/NextSignal.h"
#include "system/ChildProcess.h"

#include <QCoroFuture>
#include <QFuture>
#include <QLoggingCategory>
#include <QPointer>

#include <limits>

namespace quillmere::providers::antigravity {
namespace {

Q_LOGGING_CATEGORY(lcAntigravityQuota, "quillmere.AntigravityQuota")

using AntigravityCLIQuota::Inputs;
using AntigravityCLIQuota::Row;

// Whether a stored row's window renewed since the rows were read.
bool agyResetPassed(const QList<Row>& rows, base::Instant readAt, base::Instant now)
{
    // A reset counts only in the span after the read and up to now: read at 100 and asked at 300,
    // a reset at 250 counts, while one at 90 or 310 does not. Rows without a reset time are passed
    // over.
    for (const Row& row : rows) {
        if (row.resetTime && *row.resetTime > readAt && *row.resetTime <= now) {
            return true;
        }
    }
    return false;
}

} // namespace

AntigravityQuotaService::AntigravityQuotaService(QString home, base::Clock& clock,
                                                 base::Clock* processClock, QObject* parent)
    : QObject(parent)
    , m_home(std::move(home))
    , m_clock(clock)
    , m_processClock(processClock ? *processClock : clock)
{
}

AntigravityQuotaService::~AntigravityQuotaService() = default;

QString AntigravityQuotaService::message(Failure failure)
{
    switch (failure) {
    case Failure::agyMissing:
        return QStringLiteral("Install agy to see the quota.");
    case Failure::agyNoAnswer:
        break;
    }
    return QStringLiteral("agy gave no quota. Check that agy is signed in.");
}

QCoro::Task<AntigravityQuotaService::Outcome> AntigravityQuotaService::fetchQuota()
{
    // The service may be destroyed while this coroutine is suspended, so members are touched only
    // after this pointer is checked.
    QPointer<AntigravityQuotaService> self(this);
    if (m_inFlight) {
        // One run serves every caller that overlaps it.
        co_await base::nextSignal(this, &AntigravityQuotaService::readFinished);
        Outcome joined;
        if (!self) {
            co_return joined;
        }
        joined = m_lastOutcome;
        joined.startedHere = false;
        co_return joined;
    }
    m_inFlight = true;
    QCoro::Task<Outcome> reading = readQuota();
    Outcome outcome = co_await std::move(reading);
    if (!self) {
        co_return outcome;
    }
    outcome.startedHere = true;
    // The order matters: joined callers read m_lastOutcome once the signal comes, and a slot that
    // fetches again must find the flag cleared to start its own read. After the signal only the
    // local outcome is used.
    m_lastOutcome = outcome;
    m_inFlight = false;
    Q_EMIT readFinished();
    co_return outcome;
}

QCoro::Task<AntigravityQuotaService::Outcome> AntigravityQuotaService::readQuota()
{
    QPointer<AntigravityQuotaService> self(this);
    // A copy for the worker, which then needs nothing of the service to scan.
    const QString home = m_home;
    auto read = [home] { return AntigravityCLIQuota::readInputs(home); };
    QFuture<std::optional<Inputs>> reading = m_worker.run(std::move(read));
    const std::optional<Inputs> current = co_await reading;
    Outcome outcome;
    if (!self) {
        co_return outcome;
    }
    // A missing agy leaves the last attempt untouched, so its rows can be served again once agy is
    // back.
    if (!current) {
        outcome.failure = Failure::agyMissing;
        co_return outcome;
    }
    const base::Instant now = m_clock.now();
    const double since =
        m_lastAttemptAt ? now - *m_lastAttemptAt : std::numeric_limits<double>::infinity();
    bool run = !m_lastAttempt;
    if (m_lastAttempt) {
        const bool changed = !current->sameExceptTurns(*m_lastAttempt);
        const bool turnChanged = current->turns != m_lastAttempt->turns;
        if (m_lastSucceeded) {
            // A change seen too early is not lost: m_lastAttempt keeps the old dates, so a change
            // noticed 200 s after the run still differs at 300 s and starts agy then.
            run = (changed || turnChanged) && since >= kChangePause;
        } else {
            // Without a change agy would only fail again: about 12 starts an hour for a user
            // who is not signed in.
            run = (changed && since >= kChangePause) || (turnChanged && since >= kTurnPause);
        }
    }
    if (!run && m_lastSucceeded) {
        // A passed reset makes the stored percentages stale, so it starts agy without any file
        // change and without the pause.
        if (m_lastReadAt && agyResetPassed(m_lastRows, *m_lastReadAt, now)) {
            run = true;
        } else {
            outcome.rows = m_lastRows;
            co_return outcome;
        }
    }
    // Reached after a failed attempt with no sufficient reason to try again; the default outcome
    // carries agyNoAnswer.
    if (!run) {
        co_return outcome;
    }
    const QString binary = current->binary;
    QCoro::Task<std::optional<QList<Row>>> running = runUsage(binary);
    const std::optional<QList<Row>> rows = co_await std::move(running);
    if (!self) {
        co_return outcome;
    }
    const Inputs before = *current;
    auto reread = [before, home] { return AntigravityCLIQuota::refreshInputs(before, home); };
    QFuture<Inputs> rereading = m_worker.run(std::move(reread));
    const Inputs after = co_await rereading;
    if (!self) {
        co_return outcome;
    }
    m_lastAttempt = after;
    // Taken after the run, so the pauses count from its end rather than its start.
    m_lastAttemptAt = m_clock.now();
    m_lastSucceeded = rows.has_value();
    if (!rows) {
        qCInfo(lcAntigravityQuota,
               "agy -p /usage gave no quota; asked again when agy changes, or after a turn %ld "
               "min from now",
               static_cast<long>(kTurnPause / 60));
        // The older rows stay in m_lastRows but are not served while m_lastSucceeded is false.
        co_return outcome;
    }
    m_lastRows = *rows;
    m_lastReadAt = m_lastAttemptAt;
    qCInfo(lcAntigravityQuota, "Antigravity quota from agy -p /usage: %lld row(s)",
           static_cast<long long>(rows->size()));
    outcome.rows = rows;
    outcome.fresh = true;
    co_return outcome;
}

// Uses no member after its suspension, so it needs no check that the service still exists.
QCoro::Task<std::optional<QList<Row>>> AntigravityQuotaService::runUsage(QString binary)
{
    system::ChildProcessRequest request;
    request.program = std::move(binary);
    request.arguments = {QStringLiteral("-p"), QStringLiteral("/usage"),
                         QStringLiteral("--output-format"), QStringLiteral("json")};
    request.environment.insert(QStringLiteral("AGY_CLI_DISABLE_AUTO_UPDATE"), QStringLiteral("1"));
    request.workingDirectory = m_home;
    request.discardStandardError = true;
    request.timeoutSeconds = kRunTimeout;
    request.graceSeconds = kKillGrace;
    request.outputLimit = kOutputLimit;
    request.budgetName = QStringLiteral("antigravity-agy-usage");
    const system::ChildProcessResult result =
        co_await system::ChildProcess::run(std::move(request), m_processClock);
    // A reply cut at the output limit is treated like a failed run, because its JSON would be
    // incomplete.
    if (!result.succeeded() || result.standardOutputCut) {
        co_return std::nullopt;
    }
    co_return AntigravityCLIQuota::parseReply(result.standardOutput);
}

} // namespace quillmere::providers::antigravity
