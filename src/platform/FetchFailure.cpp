/*
 * Sorts a finished reply's network error into a kind of failure and words that kind for the log.
 * The two steps are separate because fetchFailureOf() never yields tooLarge: a caller that stopped
 * a body for its size picks that kind itself and passes it to fetchFailureReason().
 */
#include "platform/FetchFailure.h"

#include "platform/NetworkReachability.h"

#include <QMetaEnum>

namespace quillmere::platform {

namespace {

QLatin1StringView failureName(FetchFailure failure)
{
    switch (failure) {
    case FetchFailure::networkLost:
        return QLatin1StringView("network lost");
    case FetchFailure::timedOut:
        return QLatin1StringView("timed out");
    case FetchFailure::cutOff:
        return QLatin1StringView("body cut off");
    case FetchFailure::tooLarge:
        return QLatin1StringView("body too large");
    case FetchFailure::other:
        // Leaves the switch for the general wording below, which also serves a value outside the
        // enumeration.
        break;
    }
    return QLatin1StringView("transport failure");
}

// The network layer reports an HTTP status it did not like (404, 500, ...) with a code of these
// ranges; the reply itself came whole.
bool isStatusError(QNetworkReply::NetworkError error)
{
    // Rests on the numeric order of Qt's codes: connection and proxy errors lie below
    // ContentAccessDenied, content and server errors from it upwards. A 404 (ContentNotFoundError)
    // thus counts as a status. The two protocol codes excluded lie in the same span but tell of a
    // broken exchange; ProtocolInvalidOperationError stays in, as Qt reports a 400 with it.
    return error >= QNetworkReply::ContentAccessDenied &&
           error != QNetworkReply::ProtocolUnknownError && error != QNetworkReply::ProtocolFailure;
}

} // namespace

std::optional<FetchFailure> fetchFailureOf(const QNetworkReply& reply)
{
    const QNetworkReply::NetworkError error = reply.error();
    if (error == QNetworkReply::NoError || isStatusError(error)) {
        return std::nullopt;
    }
    // The transfer time-out aborts the reply: our own code aborts only for size.
    if (error == QNetworkReply::OperationCanceledError) {
        return FetchFailure::timedOut;
    }
    if (isUnreachable(error)) {
        return FetchFailure::networkLost;
    }
    if (error == QNetworkReply::RemoteHostClosedError) {
        return FetchFailure::cutOff;
    }
    return FetchFailure::other;
}

QString fetchFailureReason(FetchFailure failure, QNetworkReply::NetworkError error)
{
    if (error == QNetworkReply::NoError) {
        return failureName(failure);
    }
    // valueToKey() gives null for a number that names no enumerator, hence the check before the
    // text is used.
    const char* const code = QMetaEnum::fromType<QNetworkReply::NetworkError>().valueToKey(error);
    return QStringLiteral("%1 (%2)").arg(failureName(failure),
                                         code != nullptr ? QLatin1StringView(code)
                                                         : QLatin1StringView("unknown code"));
}

} // namespace quillmere::platform
