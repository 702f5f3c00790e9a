#pragma once

#include "platform/OAuthError.h"
#include "providers/claude/api/ClaudeHosts.h"
#include "providers/claude/credentials/ClaudeCredentials.h"
#include "system/OAuthLoopbackSignIn.h"

#include <QCoroTask>
#include <QObject>
#include <QString>
#include <QUrl>

#include <functional>
#include <memory>
#include <optional>

class QNetworkAccessManager;

namespace quillmere::base {
class Clock;
}
namespace quillmere::system {
class DesktopServices;
}

namespace quillmere::providers::claude {

// Signs the user in to their Claude subscription in the browser: OAuth authorization code
// with PKCE (S256) and a loopback redirect to http://localhost:<port>/callback. A redirect
// whose state is missing or wrong is refused and the sign-in keeps waiting, so no other local
// process can end it; the browser sees "Connected!" only after the code exchange succeeded.
// One attempt at a time; it ends after 300 s on the clock without a valid redirect. Tokens,
// codes, verifiers, states and reply bodies are never logged.
//
// Lives on the main thread.
class OAuthLoginService : public QObject {
    Q_OBJECT

public:
    using SessionSource = std::function<std::shared_ptr<QNetworkAccessManager>()>;

    static constexpr double kTimeoutSeconds = 300.0;

    // `clock` and `desktop` must outlive the service.
    OAuthLoginService(base::Clock& clock, system::DesktopServices& desktop, SessionSource sessions,
                      ClaudeHosts hosts = {}, QObject* parent = nullptr);
    ~OAuthLoginService() override;
    // Over the system clock, the desktop's browser and the proxy-aware credential session.
    static OAuthLoginService& shared();

    // Opens the authorization page and waits for the sign-in to end. A login() started while
    // another is pending ends the earlier one with `superseded`. Fails with an OAuthError; a
    // transport failure of the code exchange comes as `network` with the network's sentence.
    QCoro::Task<platform::OAuthResult<ClaudeCredentials>> login();

    bool isPending() const { return m_signIn.isPending(); }
    // The authorization page of the pending sign-in, for a desktop where no browser opened it.
    std::optional<QUrl> pendingAddress() const;
    // Ends the pending sign-in with `cancelled` and closes its listener. Nothing without one.
    void cancel();

Q_SIGNALS:
    // A sign-in is waiting for its redirect; pendingAddress() holds its page.
    void attemptStarted();
    void attemptEnded(quint64 attempt);

private:
    QUrl authorizationUrl(quint16 port, const QString& state, const QString& challenge) const;
    QCoro::Task<platform::OAuthResult<ClaudeCredentials>>
    exchangeCode(QString code, QString verifier, quint16 port, QString state);

    base::Clock& m_clock;
    const SessionSource m_sessions;
    const ClaudeHosts m_hosts;
    // Declared last: its attempt's steps call into the members above.
    system::OAuthLoopbackSignIn<ClaudeCredentials> m_signIn;
};

} // namespace quillmere::providers::claude
