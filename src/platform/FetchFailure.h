#pragma once

#include <QNetworkReply>
#include <QString>

#include <optional>

namespace quillmere::platform {

// Why one HTTP fetch brought back nothing to read, as the fetch's log line names it.
enum class FetchFailure {
    networkLost, // no host could be reached: no network, no name, refused, no route
    timedOut,    // nothing came for the request's time-out, before the reply or inside its body
    cutOff,      // the connection ended before the reply was whole
    tooLarge,    // the body passed the caller's cap, so the caller cut it off
    other,       // a TLS, proxy or protocol failure
};

// The failure of a finished `reply`, or nullopt when a whole HTTP reply came, whatever its
// status. A reply the caller aborted itself is the caller's to name. Any thread.
std::optional<FetchFailure> fetchFailureOf(const QNetworkReply& reply);

// The reason a failed fetch's one log line gives: the kind and the network layer's code, unless
// it is NoError ("timed out (OperationCanceledError)", "body too large"), never an address, a
// header or the body, any of which can carry an account's details or a secret. Any thread.
QString fetchFailureReason(FetchFailure failure, QNetworkReply::NetworkError error);

} // namespace quillmere::platform
