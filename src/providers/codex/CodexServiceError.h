#pragma once

#include <QString>
#include <QtGlobal>

namespace quillmere::providers::codex {

// Why an app-server read failed. A plain value; `text()` is the sentence the user reads.
struct CodexServiceError {
    enum class Kind { ProcessSpawnFailed, RPCError, BinaryNotFound, Busy, NotRunning, Timeout };

    Kind kind = Kind::NotRunning;
    qint64 code = 0; // RPCError only
    QString message; // RPCError: the reply's message; ProcessSpawnFailed: the system's reason

    bool operator==(const CodexServiceError&) const = default;

    static CodexServiceError of(Kind kind) { return CodexServiceError{kind, 0, QString()}; }
    static CodexServiceError rpcError(qint64 code, QString message);
    static CodexServiceError spawnFailed(QString reason);

    QString text() const;

    // "401 Unauthorized" or "authentication required" anywhere, in any letter case.
    static bool isAuthFailureText(const QString& text);
    // A time-out, or an error reply that is not about signing in: worth trying again soon.
    bool isTransient() const;
};

} // namespace quillmere::providers::codex
