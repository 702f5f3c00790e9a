#include "system/OAuthLoopbackSignIn.h"

#include "base/Logging.h"
#include "platform/OAuthLoopbackAttempt.h"
#include "platform/Pkce.h"
#include "system/DesktopServices.h"

namespace quillmere::system {

OAuthLoopbackSignInCore::OAuthLoopbackSignInCore(base::Clock& clock,
                                                 system::DesktopServices& desktop,
                                                 OAuthLoopbackSteps steps, QObject* parent)
    : QObject(parent)
    , m_clock(clock)
    , m_desktop(desktop)
    , m_steps(std::move(steps))
{
}

OAuthLoopbackSignInCore::~OAuthLoopbackSignInCore() = default;

std::optional<QUrl> OAuthLoopbackSignInCore::pendingAddress() const
{
    if (!m_attempt) {
        return std::nullopt;
    }
    return m_attempt->address();
}

platform::OAuthResult<quint64> OAuthLoopbackSignInCore::start()
{
    auto attempt = std::make_unique<platform::OAuthLoopbackAttempt>(
        m_clock, m_nextAttempt++, platform::pkceCodeVerifier(), m_steps.makeState());
    const platform::OAuthResult<quint16> listening =
        attempt->listen(m_steps.callbackPath, m_steps.port, m_steps.exactPort);
    if (!listening.isOk()) {
        return *listening.error;
    }
    const QUrl url = m_steps.authorizationUrl(attempt->localPort(), attempt->state(),
                                              platform::pkceCodeChallenge(attempt->codeVerifier()));
    if (url.isEmpty()) {
        return platform::OAuthError::of(
            platform::OAuthError::Kind::invalidURL); // the listener dies with `attempt`
    }
    base::consoleLine(
        m_steps.console,
        QStringLiteral("Opening browser for login at port %1").arg(attempt->localPort()));
    static_cast<void>(m_desktop.openUrl(url));

    const quint64 id = attempt->id();
    connect(attempt.get(), &platform::OAuthLoopbackAttempt::redirected, this,
            [this, id](quint64 request, const platform::HTTPListenerServer::QueryItems& items) {
                handleRedirect(id, request, items);
            });
    connect(attempt.get(), &platform::OAuthLoopbackAttempt::timedOut, this,
            [this] { fail(platform::OAuthError::of(platform::OAuthError::Kind::timeout)); });
    attempt->setAddress(url);
    attempt->startTimer(m_steps.timeoutSeconds);
    m_attempt = std::move(attempt);
    Q_EMIT attemptStarted();
    return id;
}

platform::OAuthLoopbackAttempt* OAuthLoopbackSignInCore::pendingAttempt(quint64 id) const
{
    return m_attempt && m_attempt->id() == id ? m_attempt.get() : nullptr;
}

quint64 OAuthLoopbackSignInCore::endPending(const std::optional<platform::OAuthError>& error)
{
    return platform::OAuthLoopbackAttempt::end(m_attempt, error);
}

void OAuthLoopbackSignInCore::handleRedirect(quint64 attemptId, quint64 request,
                                             const platform::HTTPListenerServer::QueryItems& items)
{
    platform::OAuthLoopbackAttempt* const attempt = pendingAttempt(attemptId);
    if (attempt == nullptr) {
        return;
    }
    // The state is checked first, so nothing else a forged redirect carries is read or logged.
    if (!attempt->admit(request, items)) {
        if (const std::optional<platform::OAuthError> error = m_steps.stateRefused()) {
            fail(*error);
        }
        return;
    }
    if (attempt->isExchanging()) {
        return; // a reload during the exchange: answered with its outcome
    }
    if (m_steps.redirectError) {
        if (const std::optional<platform::OAuthError> error = m_steps.redirectError(items)) {
            fail(*error);
            return;
        }
    }
    const std::optional<QString> code =
        platform::HTTPListenerServer::singleValue(items, QStringLiteral("code"));
    if (!code) {
        fail(platform::OAuthError::of(platform::OAuthError::Kind::noCode));
        return;
    }
    attempt->setExchanging();
    const OAuthCode exchanged{*code, attempt->codeVerifier(), attempt->localPort(),
                              attempt->state()};
    exchange(attemptId, exchanged);
}

} // namespace quillmere::system
