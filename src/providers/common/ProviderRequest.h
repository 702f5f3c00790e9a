#pragma once

#include "base/CancellationToken.h"

#include <QByteArray>
#include <QCoroTask>
#include <QList>
#include <QPair>
#include <QString>
#include <QStringView>
#include <QUrl>

#include <functional>
#include <memory>
#include <optional>

class QNetworkAccessManager;

namespace quillmere::providers {

using HeaderList = QList<QPair<QByteArray, QByteArray>>;

// One request of a key- or session-based provider. The helper adds "User-Agent: Quillmere"
// and a time-out (15 s unless set); `headers` follow in their order.
struct ProviderRequest {
    static constexpr int kTimeoutMs = 15000;
    static constexpr qint64 kDefaultMaxBodyBytes = 4 * 1024 * 1024;

    QUrl url;
    QByteArray verb = QByteArrayLiteral("GET");
    QByteArray body;
    HeaderList headers;
    // The session that keeps and sends no cookies of its own: for requests carrying a Cookie.
    bool credentialSession = false;
    // A longer body is cut off and the reply fails as tooLarge.
    qint64 maxBodyBytes = kDefaultMaxBodyBytes;
    int timeoutMs = kTimeoutMs;
    // Sends "User-Agent: Quillmere"; false leaves the agent to the network layer's default.
    bool namesQuillmere = true;
    // Cancelling it aborts the request: the reply fails as transport, with no log line.
    base::CancellationToken cancel;
};

// What came back. `status` is the HTTP status, 0 when no HTTP reply came; a redirect the guard
// refused leaves its own 3xx status here with an empty body.
struct ProviderReply {
    enum class Failure {
        none,
        unsafeHeader, // a header value could not be sent safely; nothing went out
        transport,    // no HTTP reply: no connection, time-out, TLS failure
        tooLarge,     // the body passed the request's cap
    };

    int status = 0;
    QByteArray body;
    std::optional<QString> retryAfter; // the "Retry-After" header as sent
    Failure failure = Failure::none;
    QString transportError; // the network layer's description of a transport failure
    // With a transport failure: no host could be reached at all (the network is down).
    bool unreachable = false;

    bool isSuccess() const { return failure == Failure::none && status >= 200 && status < 300; }
};

// Sends `request` through the program's proxy-aware session with a fresh same-host redirect
// guard, and never throws. Every header value is checked first: one holding a control
// character, or an "Authorization: Bearer" token holding a blank, stops the request before it
// leaves. Call on the main thread.
QCoro::Task<ProviderReply> sendProviderRequest(ProviderRequest request);

using QueryItems = QList<QPair<QString, QString>>;

// `base` (scheme and host, "https://api.example.com") + `path` + the query, every value
// percent-encoded but for letters, digits and "-._~", so text from outside (a page token, an
// id) stays inside its own field. nullopt unless the result is an http or https URL with a
// host.
std::optional<QUrl> providerUrl(const QString& base, const QString& path,
                                const QueryItems& query = {});

// A bearer token that may go into a header: non-empty, printable ASCII, no blanks.
bool isSendableToken(QStringView token);
// A cookie or other secret header value: printable ASCII (blanks allowed), not empty.
bool isSendableHeaderValue(QStringView value);

// Where the helper's sessions come from: given whether the credential session is wanted.
// Default (an empty source): NetworkProxyManager::shared(). Tests point it at a direct session.
using ProviderSessionSource =
    std::function<std::shared_ptr<QNetworkAccessManager>(bool credentialSession)>;
void setProviderSessionSource(ProviderSessionSource source);

} // namespace quillmere::providers
