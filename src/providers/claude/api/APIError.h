#pragma once

#include <QString>

#include <optional>

namespace quillmere::providers::claude {

// How a Claude API call or a token operation failed. `tokenRefreshFailed` means the sign-in is
// dead; `tokenRefreshTransient` that a later retry may succeed. `transport` carries the
// network's own sentence (offline, time-out, TLS, proxy); `cancelled` is a cancelled wait.
struct APIError {
    enum class Kind {
        httpError,
        decodingError,
        tokenRefreshFailed,
        tokenRefreshTransient,
        invalidURL,
        invalidResponse,
        unauthorized,
        rateLimited,
        transport,
        cancelled,
        unsafeToken, // the token holds characters a request header cannot carry; never sent
    };

    Kind kind = Kind::invalidResponse;
    int statusCode = 0; // httpError only
    QString detail;     // decodingError, tokenRefresh*, transport
    // transport, tokenRefreshTransient: the network could not be reached at all (offline).
    bool unreachable = false;

    static APIError http(int status) { return {Kind::httpError, status, {}}; }
    static APIError of(Kind kind, QString detail = {}) { return {kind, 0, std::move(detail)}; }
    static APIError offline(Kind kind, QString detail)
    {
        return {kind, 0, std::move(detail), true};
    }

    bool operator==(const APIError&) const = default;

    // The user-facing sentence.
    QString errorDescription() const;
};

// A value or the error that kept it from coming.
template <typename T>
struct APIResult {
    std::optional<T> value;
    std::optional<APIError> error;

    APIResult() = default; // neither: only for containers and waiting helpers
    APIResult(T result)
        : value(std::move(result))
    {
    }
    APIResult(APIError failure)
        : error(std::move(failure))
    {
    }
    bool isOk() const { return value.has_value(); }
};

} // namespace quillmere::providers::claude
