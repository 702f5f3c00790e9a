#pragma once

#include "base/CancellationToken.h"
#include "platform/HTTPListenerServer.h"
#include "platform/OAuthError.h"

#include <QCoroTask>
#include <QList>
#include <QObject>
#include <QString>
#include <QUrl>

#include <memory>

namespace quillmere::base {
class Clock;
}

namespace quillmere::platform {

// The loopback side of one browser sign-in attempt, shared by the sign-ins: its listener, its
// PKCE values, its time-out on the clock and the browser requests it holds until the attempt's
// outcome is known. The owning service checks each redirect and decides the outcome; finish()
// answers every held request with it and closes the port. Main thread; owned by its service.
class OAuthLoopbackAttempt : public QObject {
    Q_OBJECT

public:
    // `clock` must outlive the attempt.
    OAuthLoopbackAttempt(base::Clock& clock, quint64 id, QString codeVerifier, QString state);
    ~OAuthLoopbackAttempt() override; // cancels the timer; the listener closes with it

    quint64 id() const { return m_id; }
    const QString& codeVerifier() const { return m_codeVerifier; }
    const QString& state() const { return m_state; }
    quint16 localPort() const { return m_localPort; }
    const QUrl& address() const { return m_address; }
    void setAddress(const QUrl& address) { m_address = address; }
    // Whether the code exchange has begun: later redirects only wait for its outcome.
    bool isExchanging() const { return m_exchanging; }
    void setExchanging() { m_exchanging = true; }

    // Opens the listener (see HTTPListenerServer::start); redirects come as redirected().
    [[nodiscard]] OAuthResult<quint16> listen(const QString& callbackPath, quint16 port,
                                              bool exactPort);
    // Emits timedOut() after `seconds` on the clock, unless finished before.
    void startTimer(double seconds);
    // Whether a redirect carries this attempt's state, once and exactly. Any local process can
    // reach the port, so one that does not is answered at once with `stateMismatch` and the
    // attempt goes on waiting; one that does is held and answered when the attempt ends.
    bool admit(quint64 request, const HTTPListenerServer::QueryItems& items);
    // Answers the held requests ("Connected!" without `error`), stops the timer and closes the
    // port, then lets the attempt go at the next turn of the event loop (we may be inside its own
    // signal). Returns the attempt's id; nothing and 0 when `attempt` is empty.
    static quint64 end(std::unique_ptr<OAuthLoopbackAttempt>& attempt,
                       const std::optional<OAuthError>& error);

Q_SIGNALS:
    void redirected(quint64 request,
                    const quillmere::platform::HTTPListenerServer::QueryItems& queryItems);
    void timedOut();

private:
    QCoro::Task<> runTimer(double seconds, base::CancellationToken cancel);

    base::Clock& m_clock; // the service's, which outlives its attempts
    const quint64 m_id;
    const QString m_codeVerifier;
    const QString m_state;
    quint16 m_localPort = 0;
    QUrl m_address;
    bool m_exchanging = false;
    QList<quint64> m_heldRequests;
    base::CancellationToken m_timer;
    std::unique_ptr<HTTPListenerServer> m_listener;
};

} // namespace quillmere::platform
