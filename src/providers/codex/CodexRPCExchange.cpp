/*
 * Matches newline-separated JSON replies from a child process to the coroutines waiting for them,
 * by request number. A request puts a waiter from its own frame into the pending table, writes its
 * line and suspends; the output handler parses complete lines, takes each matched waiter out of
 * the table, fills it and then wakes it. When the child exits or the exchange closes, all pending
 * waiters are filled with an error instead and later requests are refused. The table, buffer and
 * closed flag are brought up to date before a waiter is woken, since the woken coroutine may call
 * straight back in.
 */
#include "providers/codex/CodexRPCExchange.h"

#include "base/Clock.h"
#include "base/Detached.h"
#include "base/Json.h"
#include "base/NextSignal.h"
#include "system/ChildProcess.h"

#include <QJsonDocument>
#include <QPointer>

#include <signal.h>

#include <cmath>
#include <utility>

namespace quillmere::providers::codex {

// Holds one request's outcome until its coroutine picks it up.
class CodexRPCWaiter : public QObject {
    Q_OBJECT

public:
    // Set before the signal goes out, so a request answered while it was still writing knows not
    // to wait for a signal that has already passed.
    bool done = false;
    CodexRPCReply reply;

Q_SIGNALS:
    void settled();
};

namespace {

// Bounds only the bytes left after the last newline; lines completed within the buffer are parsed
// first, whatever their length.
constexpr qsizetype kCodexMaxUnfinishedLine = 4 * 1024 * 1024;

// One output line read as a reply. nullopt for anything that is not one: not a JSON object, a
// non-integral "id", a non-text "method", a notification or a request of the server's own.
struct CodexRPCLine {
    qint64 id = 0;
    CodexRPCReply reply;
};

// Accepts whole numbers up to 9e15, just below 2^53, where a double still holds every integer
// exactly. 3.0 gives 3, while 3.5 and the text "3" give nullopt. Error codes go through it as well
// as ids.
std::optional<qint64> codexMessageId(const QJsonValue& id)
{
    if (!id.isDouble()) {
        return std::nullopt;
    }
    const double number = id.toDouble();
    if (std::trunc(number) != number || std::fabs(number) > 9e15) {
        return std::nullopt;
    }
    return static_cast<qint64>(number);
}

std::optional<CodexRPCLine> codexReadLine(const QByteArray& line)
{
    const std::optional<QJsonObject> message = base::json::parseObject(line);
    if (!message) {
        return std::nullopt;
    }
    const QJsonValue id = message->value(QLatin1StringView("id"));
    const QJsonValue method = message->value(QLatin1StringView("method"));
    if (!method.isUndefined() && !method.isNull()) {
        return std::nullopt; // a notification or a request of the server's own
    }
    const std::optional<qint64> number = codexMessageId(id);
    if (!number) {
        return std::nullopt;
    }
    CodexRPCLine read{*number, {}};
    const QJsonValue error = message->value(QLatin1StringView("error"));
    if (!error.isUndefined() && !error.isNull()) {
        // A malformed error still answers its request: waiting for the watchdog would only
        // turn a clear refusal into a time-out.
        const QJsonObject object = error.toObject();
        // An error that is not an object has become an empty one here, so it gets code 0 and the
        // fallback text.
        const std::optional<qint64> code = codexMessageId(object.value(QLatin1StringView("code")));
        const QJsonValue text = object.value(QLatin1StringView("message"));
        read.reply.error = CodexServiceError::rpcError(
            code.value_or(0), text.isString()
                                  ? text.toString()
                                  : QStringLiteral("The app server sent an error without a "
                                                   "code or a message."));
        return read;
    }
    const QJsonValue result = message->value(QLatin1StringView("result"));
    // A null result stays undefined, the same as a missing one, and the request still counts as
    // answered without error.
    if (!result.isNull()) {
        read.reply.result = result;
    }
    return read;
}

} // namespace

CodexRPCExchange::CodexRPCExchange(std::unique_ptr<system::ChildProcessSession> child)
    : m_child(std::move(child))
{
    connect(m_child.get(), &system::ChildProcessSession::outputReceived, this,
            &CodexRPCExchange::handleOutput);
    connect(m_child.get(), &system::ChildProcessSession::ended, this,
            [this] { failPending(CodexServiceError::of(CodexServiceError::Kind::NotRunning)); });
}

CodexRPCExchange::~CodexRPCExchange() = default;

std::unique_ptr<CodexRPCExchange>
CodexRPCExchange::start(const QString& path, const QStringList& arguments,
                        const QHash<QString, QString>& environment, CodexServiceError* error)
{
    system::ChildProcessRequest request;
    request.program = path;
    request.arguments = arguments;
    request.environment = environment;
    request.budgetName = QStringLiteral("codex-app-server");
    auto child = std::make_unique<system::ChildProcessSession>(request);
    if (!child->start()) {
        *error = CodexServiceError::spawnFailed(child->error());
        return nullptr;
    }
    // std::make_unique cannot reach the private constructor.
    return std::unique_ptr<CodexRPCExchange>(new CodexRPCExchange(std::move(child)));
}

QCoro::Task<CodexRPCReply> CodexRPCExchange::request(QString method, QJsonObject params)
{
    const qint64 id = m_nextID++;
    const QJsonObject message{{QStringLiteral("jsonrpc"), QStringLiteral("2.0")},
                              {QStringLiteral("id"), id},
                              {QStringLiteral("method"), method},
                              {QStringLiteral("params"), params}};
    const CodexServiceError notRunning = CodexServiceError::of(CodexServiceError::Kind::NotRunning);
    if (m_closed || !m_child) {
        co_return CodexRPCReply{QJsonValue(QJsonValue::Undefined), notRunning};
    }
    CodexRPCWaiter waiter;
    // Registered before the write, so a reply handled during the write finds its waiter. The
    // pointer stays valid because the coroutine frame keeps the waiter until the request returns.
    m_pending.insert(id, &waiter);
    if (!m_child->write(QJsonDocument(message).toJson(QJsonDocument::Compact) + '\n')) {
        // The waiter dies with this return, so its pointer must leave the table first.
        m_pending.remove(id);
        co_return CodexRPCReply{QJsonValue(QJsonValue::Undefined), notRunning};
    }
    if (!waiter.done) {
        co_await base::nextSignal(&waiter, &CodexRPCWaiter::settled);
    }
    // The waiter is ours; nothing of the exchange is touched after the wait.
    co_return waiter.reply;
}

void CodexRPCExchange::handleOutput(const QByteArray& chunk)
{
    m_buffer.append(chunk);
    QList<CodexRPCWaiter*> settled;
    qsizetype start = 0;
    // With "ab", newline, "cd", newline, "e" buffered, lines start at 0 and 3 and `start` ends at
    // 6, so the removal below leaves "e" for the next chunk to complete.
    for (qsizetype end = m_buffer.indexOf('\n'); end >= 0; end = m_buffer.indexOf('\n', start)) {
        const QByteArray line = m_buffer.mid(start, end - start);
        start = end + 1;
        if (line.trimmed().isEmpty()) {
            continue;
        }
        if (std::optional<CodexRPCLine> read = codexReadLine(line)) {
            settle(read->id, std::move(read->reply), settled);
        }
    }
    m_buffer.remove(0, start);
    if (m_buffer.size() > kCodexMaxUnfinishedLine) {
        m_buffer.clear();
    }
    // Resumed last and in arrival order: a resumed request may send the next one at once.
    for (CodexRPCWaiter* waiter : settled) {
        Q_EMIT waiter->settled();
    }
}

void CodexRPCExchange::settle(qint64 id, CodexRPCReply reply, QList<CodexRPCWaiter*>& settled)
{
    // take() gives nullptr for an id that is not pending, so a repeated reply, or one arriving
    // after failPending(), changes nothing.
    CodexRPCWaiter* waiter = m_pending.take(id);
    if (!waiter) {
        return;
    }
    waiter->done = true;
    waiter->reply = std::move(reply);
    settled.append(waiter);
}

void CodexRPCExchange::failPending(const CodexServiceError& error)
{
    // Closed before anyone is woken, so a resumed coroutine that sends another request gets
    // notRunning at once. Moving the table out leaves a nested call nothing to settle twice.
    m_closed = true;
    const QHash<qint64, CodexRPCWaiter*> pending = std::exchange(m_pending, {});
    QList<qint64> ids = pending.keys();
    // QHash keeps no order; ascending ids are the order in which the requests were sent.
    std::sort(ids.begin(), ids.end());
    for (const qint64 id : ids) {
        CodexRPCWaiter* waiter = pending.value(id);
        waiter->done = true;
        waiter->reply = CodexRPCReply{QJsonValue(QJsonValue::Undefined), error};
    }
    // Kept apart from the loop above so that every waiter holds its error before the first
    // coroutine resumes.
    for (const qint64 id : ids) {
        Q_EMIT pending.value(id)->settled();
    }
}

void CodexRPCExchange::close(double grace, base::Clock& clock)
{
    // Comes before the check of the child because a resumed coroutine may itself call close() and
    // empty m_child. The same check ends a second close early.
    failPending(CodexServiceError::of(CodexServiceError::Kind::NotRunning));
    if (!m_child) {
        return;
    }
    m_child->closeInput();
    disconnect(m_child.get(), nullptr, this, nullptr);
    // The delayed end outlives us; the child goes with the last copy of this pointer.
    const std::shared_ptr<system::ChildProcessSession> child(
        m_child.release(), [](system::ChildProcessSession* session) { session->deleteLater(); });
    base::Clock* const timer = &clock;
    // With a grace of 2, SIGTERM goes out after 2 seconds and killTree() runs after 4, each only
    // if the child is still running. A sleep that reports false ends the work with no further
    // signal.
    base::startDetached([child, grace, timer]() -> QCoro::Task<> {
        const bool graceOver = co_await timer->sleep(grace);
        if (!graceOver || !child->isRunning()) {
            co_return;
        }
        child->signalGroup(SIGTERM);
        const bool secondGraceOver = co_await timer->sleep(grace);
        if (secondGraceOver && child->isRunning()) {
            child->killTree();
        }
    });
}

void CodexRPCExchange::killTree()
{
    // Does nothing after close(), as the child has been handed on; a caller that wants it dead at
    // once must kill before failing the requests.
    if (m_child) {
        m_child->killTree();
    }
}

bool CodexRPCExchange::isRunning() const
{
    // False after close(), even while the child is still living out its grace period.
    return m_child && m_child->isRunning();
}

qint64 CodexRPCExchange::processId() const
{
    return m_child ? m_child->processId() : 0;
}

} // namespace quillmere::providers::codex

#include "CodexRPCExchange.moc"
