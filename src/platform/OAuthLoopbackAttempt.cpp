/*
 * Runs the waiting side of one sign-in: redirects from the listener are passed on as redirected(),
 * and admit() then refuses a request or puts its number in m_heldRequests. The time-out runs
 * beside this as a coroutine and ends in timedOut(). end() settles both: it cancels the timer,
 * answers what was held, stops the listener and gives up the attempt.
 */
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
    , m_listener(std::make_unique<HTTPListenerServer>(clock))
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
        // Set only on success, so localPort() stays 0 after a failed start.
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
    // The attempt may be destroyed while the coroutine is suspended, so after the wait self is
    // tested before any member is touched; elapsed lives in the coroutine's own frame.
    QPointer<OAuthLoopbackAttempt> self(this);
    const bool elapsed = co_await m_clock.sleep(seconds, cancel);
    if (!self || !elapsed) {
        co_return;
    }
    Q_EMIT timedOut();
}

bool OAuthLoopbackAttempt::admit(quint64 request, const HTTPListenerServer::QueryItems& items)
{
    if (HTTPListenerServer::singleValue(items, QStringLiteral("state")) != m_state) {
        m_listener->answer(request, false,
                           OAuthError::of(OAuthError::Kind::stateMismatch).description());
        return false;
    }
    m_heldRequests.append(request);
    return true;
}

quint64 OAuthLoopbackAttempt::end(std::unique_ptr<OAuthLoopbackAttempt>& attempt,
                                  const std::optional<OAuthError>& error)
{
    if (!attempt) {
        return 0;
    }
    attempt->m_timer.cancel();
    const QString failure = error ? error->description() : QString();
    for (const quint64 request : std::as_const(attempt->m_heldRequests)) {
        attempt->m_listener->answer(request, !error.has_value(), failure);
    }
    attempt->m_listener->stop();
    // Read while attempt still points to the object, as release() below leaves it null.
    const quint64 id = attempt->m_id;
    // The listener goes with its attempt, both after the signal we may be inside of.
    attempt.release()->deleteLater();
    return id;
}

} // namespace quillmere::platform
