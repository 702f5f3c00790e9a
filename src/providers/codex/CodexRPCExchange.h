#pragma once

#include "providers/codex/CodexServiceError.h"

#include <QByteArray>
#include <QCoroTask>
#include <QHash>
#include <QJsonObject>
#include <QJsonValue>
#include <QObject>
#include <QString>
#include <QStringList>

#include <memory>
#include <optional>

namespace quillmere::base {
class Clock;
}
namespace quillmere::system {
class ChildProcessSession;
}

namespace quillmere::providers::codex {

class CodexRPCWaiter;

// One request's outcome: the reply's result (undefined when the reply carried none), or why
// there is none.
struct CodexRPCReply {
    QJsonValue result = QJsonValue(QJsonValue::Undefined);
    std::optional<CodexServiceError> error;
};

// One running Codex app server spoken to over JSON-RPC 2.0, one JSON object per line on its
// standard input and output. Lives on the main thread; the child's output and exit arrive as
// signals there, so no lock is needed. Requests are numbered from 1. Destroy it only once no
// request awaits its reply (close() first).
class CodexRPCExchange : public QObject {
    Q_OBJECT

public:
    // Starts `path` with `arguments` and `environment` added to ours. nullptr, with *error
    // set to processSpawnFailed, when the child cannot be launched.
    static std::unique_ptr<CodexRPCExchange> start(const QString& path,
                                                   const QStringList& arguments,
                                                   const QHash<QString, QString>& environment,
                                                   CodexServiceError* error);
    ~CodexRPCExchange() override;

    // Sends one request and waits for its reply; notRunning once the exchange has closed or
    // the child is gone.
    QCoro::Task<CodexRPCReply> request(QString method, QJsonObject params);

    // Splits the child's output into lines and settles the requests they answer. Lines that
    // are not replies (notifications, the server's own requests, unknown ids, not JSON) are
    // skipped; an unfinished line over 4 MiB is dropped.
    void handleOutput(const QByteArray& chunk);
    // Closes the exchange and settles every waiting request with `error`.
    void failPending(const CodexServiceError& error);
    // Ends the exchange: waiting requests fail with notRunning and the child sees the end of
    // its input. After `grace` seconds on `clock` a child still running gets SIGTERM, and
    // `grace` seconds later its whole tree SIGKILL. The child is handed to that delayed work,
    // so this object may go at once; `clock` must outlive it.
    void close(double grace, base::Clock& clock);
    // SIGKILL to the child's whole tree now.
    void killTree();
    bool isRunning() const;
    qint64 processId() const;

private:
    explicit CodexRPCExchange(std::unique_ptr<system::ChildProcessSession> child);
    void settle(qint64 id, CodexRPCReply reply, QList<CodexRPCWaiter*>& settled);

    std::unique_ptr<system::ChildProcessSession> m_child; // empty once close() handed it on
    QByteArray m_buffer;
    QHash<qint64, CodexRPCWaiter*> m_pending; // each waiter lives in its request's frame
    qint64 m_nextID = 1;
    bool m_closed = false;
};

} // namespace quillmere::providers::codex
