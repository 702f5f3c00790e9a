/*
 * Runs one usage read at a time: it finds the codex program, starts it as an app server, sends
 * three requests in turn and returns the limits and plan, or an error. A watchdog coroutine runs
 * beside the read; at the deadline it kills the child and fails the pending request, so the read
 * finishes along its normal path. Cancelling from outside works the same way. The coroutines keep
 * what they need in their own frames because the service may be destroyed while they wait, but the
 * clock must outlive them.
 */
#include "providers/codex/CodexRPCService.h"

#include "base/CancellationToken.h"
#include "base/Clock.h"
#include "base/Detached.h"
#include "providers/codex/CodexRPCExchange.h"
#include "providers/codex/CodexUsageDecoders.h"
#include "system/ProgramLocator.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QJsonObject>
#include <QStringList>

#include <memory>

namespace quillmere::providers::codex {

namespace {

// Applies only to a search that found nothing. A path that was found has no age limit and is
// checked again on each use.
constexpr double kCodexFailedLookupLifetime = 1800.0;
constexpr double kCodexCloseGrace = 2.0;

struct CodexExchangeDeleter {
    // Replies resume the read from inside the exchange's own signal handler.
    void operator()(CodexRPCExchange* exchange) const { exchange->deleteLater(); }
};

// Fails whatever is awaited once the deadline passes, and kills the child's tree.
QCoro::Task<> codexWatchdog(QPointer<CodexRPCExchange> exchange, base::Clock& clock,
                            double deadline, base::CancellationToken cancel)
{
    // A false result, or an exchange deleted meanwhile (the QPointer is then null), ends the
    // watchdog without touching anything.
    const bool expired = co_await clock.sleep(deadline, cancel);
    if (!expired || !exchange) {
        co_return;
    }
    // Killed first: failing the wait resumes the read, which hands the child on as it closes.
    if (exchange->isRunning() && exchange->processId() > 0) {
        exchange->killTree();
    }
    exchange->failPending(CodexServiceError::of(CodexServiceError::Kind::Timeout));
}

CodexRPCService::Result codexFailure(CodexServiceError error)
{
    return CodexRPCService::Result{std::nullopt, std::move(error)};
}

// The three requests of one read. Static: the service may go while it waits.
QCoro::Task<CodexRPCService::Result> codexExchangeOnce(CodexRPCExchange& exchange,
                                                       base::Clock& clock)
{
    QString version = QCoreApplication::applicationVersion();
    if (version.isEmpty()) {
        // Keeps the version sent in clientInfo from being empty when the application has none set.
        version = QStringLiteral("7");
    }
    const QJsonObject initialize{
        {QStringLiteral("clientInfo"),
         QJsonObject{{QStringLiteral("name"), QStringLiteral("Quillmere")},
                     {QStringLiteral("version"), version}}},
        {QStringLiteral("capabilities"), QJsonObject{{QStringLiteral("experimentalApi"), true}}}};
    // Each argument is a named local: g++ 12 destroys temporaries inside a co_await too early.
    const QString initializeMethod = QStringLiteral("initialize");
    const QString limitsMethod = QStringLiteral("account/rateLimits/read");
    const QString accountMethod = QStringLiteral("account/read");
    const QJsonObject noParams;
    // The requests run strictly one after another, and a failed one of the first two ends the read
    // with its error. The exchange is only borrowed, so the caller must keep it alive until this
    // coroutine returns.
    const CodexRPCReply hello = co_await exchange.request(initializeMethod, initialize);
    if (hello.error) {
        co_return codexFailure(*hello.error);
    }
    const CodexRPCReply limits = co_await exchange.request(limitsMethod, noParams);
    if (limits.error) {
        co_return codexFailure(*limits.error);
    }
    // An error here only costs the plan.
    const CodexRPCReply account = co_await exchange.request(accountMethod, noParams);
    CodexRPCService::Snapshot snapshot;
    // A reply whose result is not an object still counts as a success, with default-constructed
    // limits.
    snapshot.limits = CodexRPCService::decodeRateLimitsResult(limits.result, clock.now());
    // Even when the deadline or a cancel ends the account request, the limits already received are
    // returned as a success without a plan.
    if (!account.error) {
        snapshot.plan = CodexRPCService::planFromAccount(account.result);
    }
    co_return CodexRPCService::Result{snapshot, std::nullopt};
}

} // namespace

CodexRPCService::CodexRPCService(base::Clock& clock, QObject* parent)
    : QObject(parent)
    , m_clock(clock)
{
}

CodexRPCService::~CodexRPCService() = default;

QCoro::Task<CodexRPCService::Result>
CodexRPCService::fetchSnapshot(std::optional<QString> configDir)
{
    // Nothing suspends between this check and the assignment of m_inFlight, so two calls cannot
    // both pass. A failed lookup or start returns before that assignment and leaves the next call
    // free to try.
    if (m_inFlight) {
        co_return codexFailure(CodexServiceError::of(CodexServiceError::Kind::Busy));
    }
    const std::optional<QString> binary = resolveBinaryPath();
    if (!binary) {
        co_return codexFailure(CodexServiceError::of(CodexServiceError::Kind::BinaryNotFound));
    }
    QHash<QString, QString> environment =
        childEnvironment(qEnvironmentVariable("PATH"), QDir::homePath());
    if (configDir) {
        environment.insert(QStringLiteral("CODEX_HOME"), *configDir);
    }
    CodexServiceError spawnError;
    // start() returns a pointer that would delete at once; release() moves the exchange to the
    // deleter that waits for the event loop.
    const std::unique_ptr<CodexRPCExchange, CodexExchangeDeleter> exchange(
        CodexRPCExchange::start(*binary,
                                {QStringLiteral("-s"), QStringLiteral("read-only"),
                                 QStringLiteral("-a"), QStringLiteral("never"),
                                 QStringLiteral("app-server")},
                                environment, &spawnError)
            .release());
    if (!exchange) {
        co_return codexFailure(spawnError);
    }
    // Tells after the wait whether the service still exists. Until then only locals are used,
    // which is why the clock is bound to a local reference as well.
    QPointer<CodexRPCService> self(this);
    m_inFlight = exchange.get();
    const base::CancellationToken watchdogCancel;
    const QPointer<CodexRPCExchange> guarded(exchange.get());
    base::Clock& clock = m_clock;
    // A QCoro task starts at once and runs on when its handle is dropped. Started before the first
    // request, the watchdog gives all three requests one shared deadline rather than one each.
    codexWatchdog(guarded, clock, deadline, watchdogCancel);
    Result result = co_await codexExchangeOnce(*exchange, clock);
    // Without this the watchdog would sleep on until the deadline after the read is over.
    watchdogCancel.cancel();
    // Runs on success and failure alike, before the exchange is released, so the child is always
    // handed to the delayed shutdown.
    exchange->close(kCodexCloseGrace, clock);
    if (self) {
        m_inFlight = nullptr;
    }
    co_return result;
}

// The waiting read ends with notRunning during the first two requests. Without a read in flight
// this does nothing.
void CodexRPCService::cancelInFlight()
{
    if (!m_inFlight) {
        return;
    }
    // Killed first: failing the wait resumes the read, which hands the child on as it closes.
    if (m_inFlight->isRunning()) {
        m_inFlight->killTree();
    }
    m_inFlight->failPending(CodexServiceError::of(CodexServiceError::Kind::NotRunning));
}

std::optional<QString> CodexRPCService::resolveBinaryPath()
{
    // Returned unchecked and without touching the remembered lookup; a wrong path shows up as a
    // failed start.
    if (binaryOverride) {
        return binaryOverride;
    }
    if (m_binaryLookup) {
        if (m_binaryLookup->path) {
            if (system::ProgramLocator::isExecutableFile(*m_binaryLookup->path)) {
                return m_binaryLookup->path;
            }
        } else if (m_clock.now() - m_binaryLookup->at < kCodexFailedLookupLifetime) {
            // After a failed search at 1000, a call at 2799 still gets nullopt (1799 is below
            // 1800), and one at 2800 searches again.
            return std::nullopt;
        }
    }
    // Reached on the first call, when the remembered path is no longer executable, or when a
    // failure has aged out. Both outcomes are remembered.
    m_binaryLookup = BinaryLookup{findBinary(), m_clock.now()};
    return m_binaryLookup->path;
}

std::optional<QString> CodexRPCService::findBinary()
{
    return findBinary(QDir::homePath(), qEnvironmentVariable("PATH"));
}

QStringList CodexRPCService::installedCandidates(const QString& home)
{
    // Homebrew's Linux folder stands where a Mac's /opt/homebrew would: a `brew install codex`.
    return {QStringLiteral("/usr/local/bin/codex"),
            system::ProgramLocator::homebrewPrefix() + QStringLiteral("/bin/codex"),
            home + QStringLiteral("/.local/bin/codex"),
            home + QStringLiteral("/.npm-global/bin/codex"), QStringLiteral("/usr/bin/codex")};
}

std::optional<QString> CodexRPCService::findBinary(const QString& home, const QString& pathVariable)
{
    // The list order is the priority: the first match wins, even over a codex that comes earlier
    // in PATH.
    for (const QString& candidate : installedCandidates(home)) {
        const QFileInfo file(candidate);
        // Directories can carry the execute permission too, so isExecutable() alone would not be
        // enough.
        if (file.isFile() && file.isExecutable()) {
            return candidate;
        }
    }
    // The child's PATH, as `which codex` would search it, and the install folders beside it:
    // found without starting a program.
    const QHash<QString, QString> environment = childEnvironment(pathVariable, home);
    const system::ProgramLocator locator(home, environment.value(QStringLiteral("PATH")));
    return locator.find(QStringLiteral("codex"));
}

QHash<QString, QString> CodexRPCService::childEnvironment(const QString& pathVariable,
                                                          const QString& home)
{
    // Empty entries are dropped; in a PATH they would stand for the current directory.
    QStringList folders = (pathVariable.isEmpty() ? QStringLiteral("/usr/bin:/bin") : pathVariable)
                              .split(u':', Qt::SkipEmptyParts);
    // Appended, so the folders of the given PATH keep precedence.
    folders << system::ProgramLocator::homebrewPrefix() + QStringLiteral("/bin")
            << QStringLiteral("/usr/local/bin") << home + QStringLiteral("/.local/bin");
    // Keeps the first occurrence: "/usr/bin:/usr/local/bin" stays in that order, and the
    // /usr/local/bin appended above disappears.
    folders.removeDuplicates();
    return {{QStringLiteral("PATH"), folders.join(u':')}};
}

CodexRateLimits CodexRPCService::decodeRateLimitsResult(const QJsonValue& result, base::Instant now)
{
    if (!result.isObject()) {
        return CodexRateLimits{};
    }
    return decodeRPCRateLimits(result.toObject(), now);
}

std::optional<QString> CodexRPCService::planFromAccount(const QJsonValue& result)
{
    if (!result.isObject()) {
        return std::nullopt;
    }
    QJsonObject account = result.toObject();
    // Accepts the fields either inside an "account" object or at the top level. Once the inner
    // object exists, the outer fields are no longer consulted.
    if (const QJsonValue inner = account.value(QLatin1StringView("account")); inner.isObject()) {
        account = inner.toObject();
    }
    // "planType" wins over "plan"; a value that is not text is passed over, so a null "planType"
    // beside a "plan" of "pro" gives "pro".
    if (const QJsonValue plan = account.value(QLatin1StringView("planType")); plan.isString()) {
        return plan.toString();
    }
    if (const QJsonValue plan = account.value(QLatin1StringView("plan")); plan.isString()) {
        return plan.toString();
    }
    return std::nullopt;
}

} // namespace quillmere::providers::codex
