#include "providers/common/ProviderRequest.h"

#include "base/HeaderValue.h"
#include "platform/FetchFailure.h"
#include "platform/NetworkReachability.h"
#include "providers/common/ProviderLogging.h"
#include "system/NetworkProxyManager.h"

#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QStringList>
#include <qcoronetworkreply.h>

#include <algorithm>

namespace quillmere::providers {

namespace {

constexpr const char* kOverCap = "quillmere.overCap";
constexpr const char* kCancelled = "quillmere.cancelled";

ProviderSessionSource& sessionSource()
{
    static ProviderSessionSource source;
    return source;
}

std::shared_ptr<QNetworkAccessManager> providerSession(bool credential)
{
    if (const ProviderSessionSource& source = sessionSource()) {
        return source(credential);
    }
    system::NetworkProxyManager& manager = system::NetworkProxyManager::shared();
    return credential ? manager.credentialSession() : manager.session();
}

bool isBlank(QChar c)
{
    return c == QLatin1Char(' ') || c == QLatin1Char('\t');
}

// The header that may not go out, or an empty name when all may.
QByteArray unsafeHeaderName(const HeaderList& headers)
{
    static const QByteArray kBearer = QByteArrayLiteral("Bearer ");
    for (const auto& [name, value] : headers) {
        if (!base::isSafeHeaderValue(value)) {
            return name;
        }
        if (name.compare("Authorization", Qt::CaseInsensitive) == 0 && value.startsWith(kBearer) &&
            !isSendableToken(QString::fromLatin1(value.mid(kBearer.size())))) {
            return name;
        }
    }
    return {};
}

} // namespace

bool isSendableToken(QStringView token)
{
    return isSendableHeaderValue(token) && std::none_of(token.begin(), token.end(), isBlank);
}

bool isSendableHeaderValue(QStringView value)
{
    return !value.isEmpty() && std::all_of(value.begin(), value.end(), [](QChar c) {
        return c.unicode() >= 0x20 && c.unicode() <= 0x7e;
    });
}

std::optional<QUrl> providerUrl(const QString& base, const QString& path, const QueryItems& query)
{
    QStringList pairs;
    for (const auto& [name, value] : query) {
        pairs.append(QString::fromLatin1(QUrl::toPercentEncoding(name) + '=' +
                                         QUrl::toPercentEncoding(value)));
    }
    QString text = base + path;
    if (!pairs.isEmpty()) {
        text += QLatin1Char('?') + pairs.join(QLatin1Char('&'));
    }
    const QUrl url(text, QUrl::StrictMode);
    const QString scheme = url.scheme().toLower();
    if (!url.isValid() || url.host().isEmpty() ||
        (scheme != QLatin1String("https") && scheme != QLatin1String("http"))) {
        return std::nullopt;
    }
    return url;
}

void setProviderSessionSource(ProviderSessionSource source)
{
    sessionSource() = std::move(source);
}

QCoro::Task<ProviderReply> sendProviderRequest(ProviderRequest request)
{
    ProviderReply result;
    const QByteArray unsafe = unsafeHeaderName(request.headers);
    if (!unsafe.isEmpty()) {
        // The value is a secret: name the header only.
        qCWarning(lcProviders, "request to %s not sent: the %s header cannot be sent safely",
                  qUtf8Printable(request.url.host()), unsafe.constData());
        result.failure = ProviderReply::Failure::unsafeHeader;
        co_return result;
    }
    QNetworkRequest networkRequest(request.url);
    if (request.namesQuillmere) {
        networkRequest.setRawHeader("User-Agent", "Quillmere");
    }
    for (const auto& [name, value] : request.headers) {
        networkRequest.setRawHeader(name, value);
    }
    networkRequest.setTransferTimeout(request.timeoutMs);
    // Held until the reply finishes, so a proxy change cannot pull the session away.
    const std::shared_ptr<QNetworkAccessManager> session =
        providerSession(request.credentialSession);
    QNetworkReply* const reply = system::SameHostRedirectGuard::send(
        *session, std::move(networkRequest), request.verb, request.body);
    const qint64 cap = request.maxBodyBytes;
    // The flag lives on the reply, which outlives this frame until its deleteLater runs.
    QObject::connect(reply, &QNetworkReply::downloadProgress, reply,
                     [reply, cap](qint64 received, qint64) {
                         if (received > cap && !reply->property(kOverCap).toBool()) {
                             reply->setProperty(kOverCap, true);
                             reply->abort();
                         }
                     });
    request.cancel.onCancelled(reply, [reply] {
        reply->setProperty(kCancelled, true);
        reply->abort();
    });
    co_await qCoro(reply).waitForFinished();
    reply->deleteLater();
    // The caller gave the request up: nothing failed that a line should report.
    if (reply->property(kCancelled).toBool()) {
        result.failure = ProviderReply::Failure::transport;
        result.transportError = reply->errorString();
        co_return result;
    }
    // One line per failed fetch, naming its kind: the address's path and query, the headers and
    // the body may carry account details or a secret, so only the host is named.
    const auto logFailure = [&request](platform::FetchFailure failure,
                                       QNetworkReply::NetworkError error) {
        qCInfo(lcProviders, "request to %s failed: %s", qUtf8Printable(request.url.host()),
               qUtf8Printable(platform::fetchFailureReason(failure, error)));
    };
    if (reply->property(kOverCap).toBool()) {
        logFailure(platform::FetchFailure::tooLarge, QNetworkReply::NoError);
        result.failure = ProviderReply::Failure::tooLarge;
        co_return result;
    }
    const bool refused = system::SameHostRedirectGuard::wasRefused(*reply);
    if (const std::optional<platform::FetchFailure> failure =
            refused ? std::nullopt : platform::fetchFailureOf(*reply)) {
        logFailure(*failure, reply->error());
    }
    const QVariant status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute);
    if (!status.isValid()) {
        result.failure = ProviderReply::Failure::transport;
        result.transportError = reply->errorString();
        result.unreachable = platform::isUnreachable(reply->error());
        co_return result;
    }
    result.status = status.toInt();
    if (!refused && reply->error() != QNetworkReply::NoError && result.isSuccess()) {
        // A success whose body broke off (time-out, connection lost) is no reply to read.
        result.status = 0;
        result.failure = ProviderReply::Failure::transport;
        co_return result;
    }
    if (!refused) {
        result.body = reply->readAll();
        if (result.body.size() > cap) {
            logFailure(platform::FetchFailure::tooLarge, QNetworkReply::NoError);
            result.body.clear();
            result.failure = ProviderReply::Failure::tooLarge;
            co_return result;
        }
    }
    if (reply->hasRawHeader("Retry-After")) {
        result.retryAfter = QString::fromLatin1(reply->rawHeader("Retry-After"));
    }
    co_return result;
}

} // namespace quillmere::providers
