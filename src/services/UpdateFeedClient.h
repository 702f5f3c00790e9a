#pragma once

#include <QByteArray>
#include <QCoroTask>
#include <QString>
#include <QUrl>

#include <optional>

namespace quillmere::system {
class NetworkProxyManager;
}

namespace quillmere::services {

// The updater's HTTP client: GETs through the proxy manager's general session, over https only
// (plain http only to this computer, which the tests' loopback server is). Main thread;
// `proxies` must outlive the client (the program's own manager does).
class UpdateFeedClient {
public:
    struct Response {
        std::optional<int> status; // absent: no HTTP status arrived
        QByteArray body;
        QString failure; // the sentence of a failed request; empty when an answer arrived
    };

    explicit UpdateFeedClient(system::NetworkProxyManager& proxies);

    // Whether `url` may be asked at all: https anywhere, http only to a loopback host.
    static bool isAllowedURL(const QUrl& url);

    // One GET. A body larger than `maxBytes` is cut off and the request counts as failed.
    // A refused address fails without a request.
    // `userAgent` empty: Qt's own.
    QCoro::Task<Response> get(QUrl url, double timeoutSeconds, qsizetype maxBytes,
                              QByteArray userAgent);

private:
    system::NetworkProxyManager& m_proxies;
};

} // namespace quillmere::services
