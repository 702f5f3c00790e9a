#include "platform/NetworkReachability.h"

namespace quillmere::platform {

bool isUnreachable(QNetworkReply::NetworkError error)
{
    switch (error) {
    case QNetworkReply::HostNotFoundError:
    case QNetworkReply::ConnectionRefusedError:
    case QNetworkReply::TimeoutError:
    case QNetworkReply::TemporaryNetworkFailureError:
    case QNetworkReply::NetworkSessionFailedError:
    // "No route to host" and "network unreachable" arrive as the socket's unknown error.
    case QNetworkReply::UnknownNetworkError:
        return true;
    default:
        return false;
    }
}

QString offlineText(bool showsCachedData)
{
    return showsCachedData ? kOfflineCachedText : kOfflineText;
}

bool isOfflineText(const QString& message)
{
    return message == kOfflineCachedText || message == kOfflineText;
}

} // namespace quillmere::platform
