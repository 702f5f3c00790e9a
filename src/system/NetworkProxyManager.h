#pragma once

#include <QByteArray>
#include <QCoroTask>
#include <QNetworkProxy>
#include <QObject>
#include <QString>
#include <QUrl>

#include <memory>
#include <optional>

class QAuthenticator;
class QNetworkAccessManager;
class QNetworkReply;
class QNetworkRequest;

namespace quillmere::base {
class Preferences;
}
namespace quillmere::system {

class SecretStore;

// Vets every redirect of one request: it is followed only to the host the request was first
// sent to (letter case aside, any port or path) over "https", so the credential headers of a
// request never travel to another host or in the clear. Holds no state.
class SameHostRedirectGuard {
public:
    // Sends `request` on `session` with `verb` and `body`, putting each redirect to allows().
    // A refused redirect aborts the reply: it finishes with OperationCanceledError, its status
    // code attribute holds the redirect's status and wasRefused() is true. The reply is
    // parented to `session`; the caller deletes it (deleteLater) when done.
    static QNetworkReply* send(QNetworkAccessManager& session, QNetworkRequest request,
                               const QByteArray& verb = QByteArrayLiteral("GET"),
                               const QByteArray& body = {});
    static bool allows(const QUrl& initial, const QUrl& target);
    static bool wasRefused(const QNetworkReply& reply);
};

// https anywhere; plain http only to this computer (localhost or a loopback address), where
// nothing travels over a network.
bool isSecureOrLoopbackURL(const QUrl& url);

// Builds the two HTTP sessions every provider request goes through from the user's proxy
// settings ("QM.proxy.*"), and rebuilds one only when the settings' signature changes. The
// general session keeps cookies in memory; the credential session keeps none and sends none.
// Nothing is written to disk by either. Lives on the main thread; call everything there.
class NetworkProxyManager : public QObject {
    Q_OBJECT

public:
    enum class Mode { System, Manual, Direct };
    enum class ProxyType { Http, Socks };

    // The keyring item holding the proxy account's password; the settings pane writes it.
    static inline const QString kPasswordService = QStringLiteral("Quillmere Proxy");
    static inline const QString kPasswordAccount = QStringLiteral("proxy-password");

    // `preferences` and `secrets` must outlive the manager (the program's own ones do). The
    // password is read from the keyring when a manual proxy asks for it, and only then; one
    // still kept in the old preference "QM.proxy.password" is moved into the keyring at that
    // moment. Unreadable: the empty password.
    NetworkProxyManager(base::Preferences& preferences, system::SecretStore& secrets,
                        QObject* parent = nullptr);
    ~NetworkProxyManager() override;
    static NetworkProxyManager& shared(); // over the program's preferences and keyring

    // Sessions are shared: hold the pointer until your replies have finished. A replaced
    // session lives on while anyone holds it, so running requests complete.
    std::shared_ptr<QNetworkAccessManager> session();
    std::shared_ptr<QNetworkAccessManager> credentialSession();

    // Drops both sessions: the next request builds new ones.
    void reload();

    Mode mode() const;
    ProxyType proxyType() const;
    QString host() const; // trimmed of blanks and tabs
    int port() const;
    QString userName() const;
    // Manual mode with an empty host or a port below 1: the settings pane warns with it.
    bool manualProxyIncomplete() const;
    static bool manualProxyIncomplete(const base::Preferences& preferences);
    // "mode|type|host|port|user"; the password is not part of it.
    QString settingsSignature() const;

    // One GET through the general session: the HTTP status (-1 for a non-HTTP answer; any
    // status counts as reached), or the transport failure's sentence.
    struct ConnectionTest {
        std::optional<int> statusCode;
        QString failure;
    };
    QCoro::Task<ConnectionTest> testConnection(double timeoutSeconds);
    void setConnectionTestUrl(const QUrl& url) { m_connectionTestUrl = url; }
    const QUrl& connectionTestUrl() const { return m_connectionTestUrl; }

    // The proxy account's password from the keyring; empty when none or unreadable.
    QCoro::Task<QString> proxyPassword();
    // Stores the password in the keyring (an empty one removes the item); false when the
    // keyring refused.
    QCoro::Task<bool> setProxyPassword(QString password);

    static QString toRaw(Mode mode);
    static QString toRaw(ProxyType type);

private:
    struct CachedSession {
        std::shared_ptr<QNetworkAccessManager> session;
        QString signature;
    };
    static Mode storedMode(const base::Preferences& preferences);
    static QString storedHost(const base::Preferences& preferences);
    static int storedPort(const base::Preferences& preferences);
    std::shared_ptr<QNetworkAccessManager> cachedOrBuilt(CachedSession& cache, bool credential);
    std::shared_ptr<QNetworkAccessManager> build(bool credential);
    std::optional<QNetworkProxy> manualProxy() const;
    void answerChallenge(const QNetworkProxy& proxy, QAuthenticator& authenticator);

    base::Preferences& m_preferences;
    system::SecretStore& m_secrets;
    CachedSession m_cachedSession;
    CachedSession m_cachedCredentialSession;
    QUrl m_connectionTestUrl;
};

} // namespace quillmere::system
