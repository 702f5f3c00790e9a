#include "platform/OAuthLoopbackAttempt.h"

#include "base/Clock.h"

#include <QPointer>

namespace quillmere::platform {

OAuthLoopbackAttempt::OAuthLoopbackAttempt(base::Clock& clock, quint64 id, QString codeVerifier,
                                           QString state)
    : m_clock(clock)
    , m_id(id)
    , m_codeVerifier(std::move(codeVerifier))
    , m_state(std::move(state))
    , m_listener(std::make_unique<HTTPListenerServer>())
{
    connect(m_listener.get(), &HTTPListenerServer::callbackReceived, this,
            &OAuthLoopbackAttempt::redirected);
}

OAuthLoopbackAttempt::~OAuthLoopbackAttempt()
{
    m_timer.cancel();
}

OAuthResult<quint16> OAuthLoopbackAttempt::listen(const QString& callbackPath, quint16 port,
                                                  bool exactPort)
{
    OAuthResult<quint16> started = m_listener->start(callbackPath, port, exactPort);
    if (started.isOk()) {
        m_localPort = *started.value;
    }
    return started;
}

void OAuthLoopbackAttempt::startTimer(double seconds)
{
    runTimer(seconds, m_timer);
}

QCoro::Task<> OAuthLoopbackAttempt::runTimer(double seconds, base::CancellationToken cancel)
{
    QPointer<OAuthLoopbackAttempt> self(this);
    const bool elapsed = co_await m_clock.sleep(seconds, cancel);
    if (!self || !elapsed) {
        co_return;
    }
    Q_EMIT timedOut();
}

void OAuthLoopbackAttempt::refuse(quint64 request, const OAuthError& error)
{
    if (m_listener) {
        m_listener->answer(request, false, error.description());
    }
}

void OAuthLoopbackAttempt::finish(const std::optional<OAuthError>& error)
{
    m_timer.cancel();
    if (!m_listener) {
        return;
    }
    const QString failure = error ? error->description() : QString();
    for (const quint64 request : std::as_const(m_heldRequests)) {
        m_listener->answer(request, !error.has_value(), failure);
    }
    m_heldRequests.clear();
    m_listener->stop();
    // We may be inside the listener's own signal: it goes at the next turn of the event loop.
    m_listener.release()->deleteLater();
}

} // namespace quillmere::platform
