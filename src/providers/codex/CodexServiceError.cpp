/*
 * Builds the errors of an app-server read, words them for the user and tells which merit another
 * try; an error reply is judged by its message, not its code.
 */
#include "providers/codex/CodexServiceError.h"

#include <utility>

namespace quillmere::providers::codex {

CodexServiceError CodexServiceError::rpcError(qint64 code, QString message)
{
    return CodexServiceError{Kind::RPCError, code, std::move(message)};
}

CodexServiceError CodexServiceError::spawnFailed(QString reason)
{
    return CodexServiceError{Kind::ProcessSpawnFailed, 0, std::move(reason)};
}

QString CodexServiceError::text() const
{
    // Without a default label, compilers can warn when a new Kind has no text; the empty return
    // below serves values outside the enumeration.
    switch (kind) {
    case Kind::ProcessSpawnFailed:
        return QStringLiteral("Failed to spawn codex: ") + message;
    case Kind::RPCError:
        return QStringLiteral("RPC error ") + QString::number(code) + QStringLiteral(": ") +
               message;
    case Kind::BinaryNotFound:
        return QStringLiteral("Codex CLI not found");
    case Kind::Busy:
        return QStringLiteral("A Codex read is already in progress");
    case Kind::NotRunning:
        return QStringLiteral("Codex app-server exited");
    case Kind::Timeout:
        return QStringLiteral("Codex app-server did not answer in time");
    }
    return {};
}

bool CodexServiceError::isAuthFailureText(const QString& text)
{
    return text.contains(QLatin1StringView("401 Unauthorized"), Qt::CaseInsensitive) ||
           text.contains(QLatin1StringView("authentication required"), Qt::CaseInsensitive);
}

bool CodexServiceError::isTransient() const
{
    switch (kind) {
    case Kind::Timeout:
        return true;
    // A reply saying "401 unauthorized" is final, since repeating the read would not sign the user
    // in.
    case Kind::RPCError:
        return !isAuthFailureText(message);
    default:
        return false;
    }
}

} // namespace quillmere::providers::codex
