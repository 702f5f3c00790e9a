#pragma once

#include <QString>

namespace quillmere::providers::copilot {

// What went wrong while reading Copilot, with the sentence the user sees.
struct CopilotError {
    enum class Kind {
        httpError,
        invalidResponse,
        unauthorized,
        noToken,
        notFound,
        billingNotAvailable,
        ghCLINotInstalled,
        // No HTTP reply at all (no connection, time-out): carries the transport's own sentence.
        transport,
    };

    Kind kind = Kind::invalidResponse;
    int status = 0;           // httpError only
    QString description;      // transport only
    bool unreachable = false; // transport only: no network reached the host

    bool operator==(const CopilotError&) const = default;

    static CopilotError of(Kind kind) { return CopilotError{kind, 0, {}}; }
    static CopilotError http(int status) { return CopilotError{Kind::httpError, status, {}}; }
    static CopilotError transportFailure(QString text, bool unreachable = false)
    {
        return CopilotError{Kind::transport, 0, std::move(text), unreachable};
    }

    QString errorDescription() const;
};

} // namespace quillmere::providers::copilot
