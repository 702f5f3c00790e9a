#pragma once

#include <QString>

#include <optional>

namespace quillmere::platform {

// Why a browser sign-in or its loopback listener failed. `description()` is the user text.
// `listenerFailed` (the local port could not be opened, with the system's reason), `network`
// (the token request's transport failure, with the network's own sentence) and `superseded`
// (a newer sign-in took over) complete the cases the sign-ins share. `refreshTransient` (a token
// refresh that may work later, with what went wrong) and `alreadyInProgress` (a sign-in that
// does not replace a pending one) are the Codex sign-in's own.
struct OAuthError {
    enum class Kind {
        tokenExchangeFailed,
        portUnavailable,
        invalidURL,
        timeout,
        stateMismatch,
        noCode,
        missingPKCE,
        invalidResponse,
        listenerFailed,
        network,
        superseded,
        cancelled,
        refreshTransient,
        alreadyInProgress,
        portInUse,
        invalidOpenAIResponse,
    };

    Kind kind = Kind::invalidResponse;
    int number = 0; // the HTTP status of tokenExchangeFailed, the port of portUnavailable/portInUse
    QString detail; // listenerFailed, network, refreshTransient

    static OAuthError of(Kind kind, int number = 0, QString detail = {})
    {
        return {kind, number, std::move(detail)};
    }
    bool operator==(const OAuthError&) const = default;

    QString description() const;
};

// A value or the error that kept it from coming.
template <typename T>
struct OAuthResult {
    std::optional<T> value;
    std::optional<OAuthError> error;

    OAuthResult() = default; // neither: only for containers and waiting helpers
    OAuthResult(T result)
        : value(std::move(result))
    {
    }
    OAuthResult(OAuthError failure)
        : error(std::move(failure))
    {
    }
    bool isOk() const { return value.has_value(); }
};

} // namespace quillmere::platform
