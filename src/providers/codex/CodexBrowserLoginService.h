#pragma once

#include "platform/OAuthError.h"
#include "providers/codex/CodexWebCredentials.h"
#include "system/OAuthLoopbackSignIn.h"

#include <QCoroTask>
#include <QHash>
#include <QObject>
#include <QString>
#include <QUrl>

#include <functional>
#include <memory>
#include <optional>

class QJsonObject;
class QNetworkAccessManager;
class QNetworkReply;

namespace quillmere::base {
class Clock;
}
namespace quillmere::system {
class DesktopServices;
}

namespace quillmere::providers::codex {

// Where the Codex sign-in goes. The defaults are the real service; tests point `issuer` at a
// loopback server and `port` at a free one. The client identifier is a build setting.
struct CodexOAuthSettings {
    QString issuer = QStringLiteral("https://auth.openai.com"); // scheme and host, no slash
    QString clientID;                                           // the build's, when left empty
    quint16 port = 1455;

    QString authorizeURL() const { return issuer + QStringLiteral("/oauth/authorize"); }
    QString tokenURL() const { return issuer + QStringLiteral("/oauth/token"); }
};

// Signs the user in to ChatGPT for Codex in the browser (OAuth authorization code with PKCE,
// S256) and renews those tokens. The redirect comes to http://localhost:1455/auth/callback
// exactly: the Codex program registered that address, so no other port will do. A redirect
// without our state ends the sign-in with `stateMismatch` and never reaches the code exchange;
// the browser sees "Connected!" only after the code exchange succeeded. One sign-in at a
// time; it ends after 300 s on the clock without a valid redirect. The credentials are returned,
// never kept: the caller stores them with CodexKeychainService. Logs carry statuses and OAuth
// error codes, never a token, code or reply body.
//
// Lives on the main thread.
class CodexBrowserLoginService : public QObject {
    Q_OBJECT

public:
    using SessionSource = std::function<std::shared_ptr<QNetworkAccessManager>()>;
    using Result = platform::OAuthResult<CodexWebCredentials>;

    static constexpr double kTimeoutSeconds = 300.0;
    static constexpr double kDefaultExpiresIn = 3600.0;

    // `clock` and `desktop` must outlive the service.
    CodexBrowserLoginService(base::Clock& clock, system::DesktopServices& desktop,
                             SessionSource sessions, CodexOAuthSettings settings = {},
                             QObject* parent = nullptr);
    ~CodexBrowserLoginService() override;
    // Over the system clock, the desktop's browser and the proxy-aware credential session.
    static CodexBrowserLoginService& shared();

    // Opens the authorization page and waits for the sign-in to end. Fails at once with
    // `alreadyInProgress` while another sign-in is pending, and with `portInUse` when the port
    // is taken (no browser opens then). A transport failure of the code exchange comes as
    // `network` with the network's sentence.
    QCoro::Task<Result> login();
    // New credentials for `refreshToken`; may run while a sign-in is pending. The server's
    // refusal of the token ("invalid_grant", "unauthorized_client", "access_denied") fails with
    // `tokenExchangeFailed` and the status; every other failure with `refreshTransient`. Calls
    // for one token while its request runs share that request and its answer.
    QCoro::Task<Result> refreshTokens(QString refreshToken);

    bool isPending() const { return m_signIn.isPending(); }
    // The authorization page of the pending sign-in, for a desktop where no browser opened it.
    std::optional<QUrl> pendingAddress() const;
    // Ends the pending sign-in with `cancelled` and closes its listener. Nothing without one.
    void cancel();

    // The "email" claim of an ID token's payload; nullopt when there is none to read.
    static std::optional<QString> emailFromIDToken(const std::optional<QString>& idToken);

Q_SIGNALS:
    void refreshEnded();

private:
    // A token endpoint's answer: its status and body, or the transport's failure sentence.
    struct TokenReply {
        bool invalidURL = false;
        std::optional<int> status; // absent: no HTTP answer
        QString transportError;
        QByteArray body;
    };
    struct PendingRefresh {
        std::optional<Result> result;
    };

    QUrl authorizationUrl(quint16 port, const QString& state, const QString& challenge) const;
    QCoro::Task<Result> exchangeCode(QString code, QString verifier, quint16 port);
    QCoro::Task<Result> requestRefresh(QString refreshToken);
    // Posts the form to the token endpoint and waits for its answer.
    QCoro::Task<TokenReply> postForm(QList<QPair<QString, QString>> fields) const;
    Result parseTokenResponse(const QJsonObject& json, const std::optional<QString>& keptRefresh);

    base::Clock& m_clock;
    const SessionSource m_sessions;
    const CodexOAuthSettings m_settings;
    QHash<QString, std::shared_ptr<PendingRefresh>> m_refreshes; // by refresh token, in flight
    // Declared last: its attempt's steps call into the members above.
    system::OAuthLoopbackSignIn<CodexWebCredentials> m_signIn;
};

} // namespace quillmere::providers::codex
