/*
 * Performs one GET as a coroutine and turns each outcome into a Response instead of throwing. The
 * address is checked first, then the request runs on the proxy manager's session with a time limit
 * and a size limit, and the reply is sorted into too large, no HTTP answer, or answered.
 */
#include "services/UpdateFeedClient.h"

#include "platform/NetworkReachability.h"
#include "system/NetworkProxyManager.h"

#include <QCoroNetworkReply>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>

#include <algorithm>
#include <cmath>
#include <memory>

namespace quillmere::services {

UpdateFeedClient::UpdateFeedClient(system::NetworkProxyManager& proxies)
    : m_proxies(proxies)
{
}

bool UpdateFeedClient::isAllowedURL(const QUrl& url)
{
    return system::isSecureOrLoopbackURL(url);
}

QCoro::Task<UpdateFeedClient::Response>
UpdateFeedClient::get(QUrl url, double timeoutSeconds, qsizetype maxBytes, QByteArray userAgent)
{
    if (!isAllowedURL(url)) {
        co_return Response{std::nullopt,
                           {},
                           QStringLiteral("The update address is not a secure (https) address.")};
    }
    QNetworkRequest request(url);
    // Bypasses the cache, so the answer comes from the server each time.
    request.setAttribute(QNetworkRequest::CacheLoadControlAttribute,
                         QNetworkRequest::AlwaysNetwork);
    // Redirects are followed, but not from https to http.
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute,
                         QNetworkRequest::NoLessSafeRedirectPolicy);
    // Qt takes whole milliseconds; 0 would mean no time-out at all.
    request.setTransferTimeout(
        static_cast<int>(std::clamp(std::llround(timeoutSeconds * 1000), 1LL, 86'400'000LL)));
    if (!userAgent.isEmpty()) {
        request.setHeader(QNetworkRequest::UserAgentHeader, userAgent);
    }
    // Held until the coroutine ends: the reply belongs to this manager and would be destroyed with
    // it.
    const std::shared_ptr<QNetworkAccessManager> session = m_proxies.session();
    QNetworkReply* const reply = session->get(request);
    bool tooLarge = false;
    QObject::connect(reply, &QNetworkReply::downloadProgress, reply,
                     [reply, maxBytes, &tooLarge](qint64 received, qint64 /*total*/) {
                         // With a limit of 1000, 1000 bytes pass and 1001 abort. The abort also
                         // finishes the reply, which ends the wait below.
                         if (received > maxBytes && !tooLarge) {
                             tooLarge = true;
                             reply->abort();
                         }
                     });
    co_await qCoro(reply).waitForFinished();
    reply->deleteLater();
    // Checked before the status, which may already have arrived; otherwise the cut-off body would
    // pass as an answer.
    if (tooLarge) {
        co_return Response{
            std::nullopt, {}, QStringLiteral("The update server sent more than expected.")};
    }
    const QVariant status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute);
    // Qt also reports an error for answers such as 404. Those carry a status and are returned as
    // answers, leaving their meaning to the caller.
    if (reply->error() != QNetworkReply::NoError && !status.isValid()) {
        co_return Response{std::nullopt,
                           {},
                           platform::isUnreachable(reply->error()) ? platform::kOfflineText
                                                                   : reply->errorString()};
    }
    co_return Response{
        status.isValid() ? std::optional(status.toInt()) : std::nullopt, reply->readAll(), {}};
}

} // namespace quillmere::services
