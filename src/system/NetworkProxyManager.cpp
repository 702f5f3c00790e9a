/*
 * Turns the stored proxy settings into network sessions and answers the manual proxy's sign-in
 * challenge. A request for a session goes through cachedOrBuilt(), which compares the current
 * settings' signature with the cached session's and calls build() when they differ. Settings are
 * read from the preferences at each use, so a changed one takes effect at the next session
 * request. The password is no part of a session: it is fetched when the proxy challenges. The
 * redirect guard works apart from the manager, on whichever session it is handed.
 */
#include "system/NetworkProxyManager.h"

#include "base/Clock.h"
#include "base/Preferences.h"
#include "system/KeyringSecretStore.h"
#include "system/SecretStore.h"

#include <QAuthenticator>
#include <QCoroNetworkReply>
#include <QHostAddress>
#include <QLoggingCategory>
#include <QNetworkAccessManager>
#include <QNetworkCookie>
#include <QNetworkCookieJar>
#include <QNetworkProxyFactory>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QPointer>
#include <QThread>

#include <algorithm>
#include <cmath>

namespace quillmere::system {

Q_LOGGING_CATEGORY(lcNetwork, "quillmere.network")

namespace {

const QString kModeKey = QStringLiteral("QM.proxy.mode");
const QString kTypeKey = QStringLiteral("QM.proxy.type");
const QString kHostKey = QStringLiteral("QM.proxy.host");
const QString kPortKey = QStringLiteral("QM.proxy.port");
const QString kUserNameKey = QStringLiteral("QM.proxy.username");
// proxyPassword() looks here before the keyring and removes the value once it has been moved.
const QString kLegacyPasswordKey = QStringLiteral("QM.proxy.password");
// The mark is kept on the reply itself, so the guard needs no table of its own and the mark goes
// when the reply does.
const char* const kRefusedProperty = "quillmere.redirectRefused";

// Signed-in consoles answer with cookies; this jar neither keeps nor sends any.
class NoCookieJar final : public QNetworkCookieJar {
public:
    using QNetworkCookieJar::QNetworkCookieJar;
    // Both overrides are needed: this one stops cookies going out, the next one stops them being
    // stored.
    QList<QNetworkCookie> cookiesForUrl(const QUrl&) const override { return {}; }
    bool setCookiesFromUrl(const QList<QNetworkCookie>&, const QUrl&) override { return false; }
};

// The desktop's proxy settings (environment variables on Linux), looked up per request.
class SystemProxyFactory final : public QNetworkProxyFactory {
public:
    QList<QNetworkProxy> queryProxy(const QNetworkProxyQuery& query) override
    {
        return systemProxyForQuery(query);
    }
};

bool isHttps(const QUrl& url)
{
    return url.scheme().compare(QLatin1String("https"), Qt::CaseInsensitive) == 0;
}

// Strips spaces and tabs from both ends and leaves those inside alone: "\t my proxy " gives "my
// proxy". Line breaks stay, unlike with QString::trimmed().
QString trimmedOfBlanks(const QString& text)
{
    qsizetype start = 0;
    qsizetype end = text.size();
    const auto isBlank = [](QChar c) { return c == QLatin1Char(' ') || c == QLatin1Char('\t'); };
    while (start < end && isBlank(text[start])) {
        ++start;
    }
    // Bounded by `start`, so text made only of blanks ends with start == end and gives an empty
    // string.
    while (end > start && isBlank(text[end - 1])) {
        --end;
    }
    return text.mid(start, end - start);
}

} // namespace

bool isSecureOrLoopbackURL(const QUrl& url)
{
    if (!url.isValid() || url.host().isEmpty()) {
        return false;
    }
    if (url.scheme() == u"https") {
        return true;
    }
    const QHostAddress host(url.host());
    return url.scheme() == u"http" &&
           (url.host() == u"localhost" || (!host.isNull() && host.isLoopback()));
}

QNetworkReply* SameHostRedirectGuard::send(QNetworkAccessManager& session, QNetworkRequest request,
                                           const QByteArray& verb, const QByteArray& body)
{
    // Under this policy Qt emits redirected() and goes on only after redirectAllowed(). Under its
    // default policy it would follow redirects by itself, and allows() would have no say.
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute,
                         QNetworkRequest::UserVerifiedRedirectPolicy);
    // Each hop is compared with this first URL, not with the hop before it, so a chain of
    // redirects cannot drift from host to host.
    const QUrl initial = request.url();
    // A custom request always carries a body, if only "Content-Length: 0": a plain GET has none.
    QNetworkReply* const reply = verb == "GET" && body.isEmpty()
                                     ? session.get(request)
                                     : session.sendCustomRequest(request, verb, body);
    QObject::connect(reply, &QNetworkReply::redirected, reply,
                     [reply, initial](const QUrl& target) {
                         if (allows(initial, target)) {
                             Q_EMIT reply->redirectAllowed();
                             return;
                         }
                         // Set before the abort, because abort() can emit finished() before it
                         // returns, and a handler of that signal may already ask wasRefused().
                         reply->setProperty(kRefusedProperty, true);
                         reply->abort();
                     });
    return reply;
}

// Another port or path on the same host over https is allowed; a subdomain, or the same host over
// http, is refused. The first URL's scheme is not tested, so a request begun over http may move up
// to https.
bool SameHostRedirectGuard::allows(const QUrl& initial, const QUrl& target)
{
    // Two empty hosts would compare equal below, so they are turned away first.
    if (!initial.isValid() || !target.isValid() || initial.host().isEmpty() ||
        target.host().isEmpty()) {
        return false;
    }
    // Ports and paths are the host's own business: only the host name and the target's
    // scheme decide where the credential headers may go.
    return isHttps(target) && initial.host().compare(target.host(), Qt::CaseInsensitive) == 0;
}

bool SameHostRedirectGuard::wasRefused(const QNetworkReply& reply)
{
    // A reply that failed or was cancelled for another reason lacks the property, and the invalid
    // QVariant converts to false.
    return reply.property(kRefusedProperty).toBool();
}

// Builds no session and reads no secret; both wait for the first call that needs them.
NetworkProxyManager::NetworkProxyManager(base::Preferences& preferences,
                                         system::SecretStore& secrets, QObject* parent)
    : QObject(parent)
    , m_preferences(preferences)
    , m_secrets(secrets)
    , m_connectionTestUrl(QStringLiteral("https://api.anthropic.com/v1/models"))
{
}

NetworkProxyManager::~NetworkProxyManager() = default;

NetworkProxyManager& NetworkProxyManager::shared()
{
    // Declared before the manager, which keeps a reference to it: statics are destroyed in reverse
    // order, so the store goes last.
    static system::KeyringSecretStore secrets(base::Clock::system());
    static NetworkProxyManager manager(base::Preferences::shared(), secrets);
    return manager;
}

std::shared_ptr<QNetworkAccessManager> NetworkProxyManager::session()
{
    return cachedOrBuilt(m_cachedSession, false);
}

std::shared_ptr<QNetworkAccessManager> NetworkProxyManager::credentialSession()
{
    return cachedOrBuilt(m_cachedCredentialSession, true);
}

void NetworkProxyManager::reload()
{
    // Only the manager's own references are dropped. This replaces the sessions even when the
    // signature is unchanged, as after a new password, which the signature does not show.
    m_cachedSession = {};
    m_cachedCredentialSession = {};
    qCInfo(lcNetwork, "Proxy settings reloaded (mode=%s, type=%s)", qUtf8Printable(toRaw(mode())),
           qUtf8Printable(toRaw(proxyType())));
}

NetworkProxyManager::Mode NetworkProxyManager::mode() const
{
    return storedMode(m_preferences);
}

NetworkProxyManager::Mode NetworkProxyManager::storedMode(const base::Preferences& preferences)
{
    // The match is exact, and a missing or unknown value, "Manual" with a capital included, reads
    // as System.
    const QString raw = preferences.string(kModeKey).value_or(QString());
    if (raw == QLatin1String("manual")) {
        return Mode::Manual;
    }
    if (raw == QLatin1String("direct")) {
        return Mode::Direct;
    }
    return Mode::System;
}

NetworkProxyManager::ProxyType NetworkProxyManager::proxyType() const
{
    // Compares the optional itself: an unset key equals no string and so reads as Http.
    return m_preferences.string(kTypeKey) == QLatin1String("socks") ? ProxyType::Socks
                                                                    : ProxyType::Http;
}

QString NetworkProxyManager::host() const
{
    return storedHost(m_preferences);
}

QString NetworkProxyManager::storedHost(const base::Preferences& preferences)
{
    return trimmedOfBlanks(preferences.string(kHostKey).value_or(QString()));
}

int NetworkProxyManager::port() const
{
    return storedPort(m_preferences);
}

int NetworkProxyManager::storedPort(const base::Preferences& preferences)
{
    // The range is checked while the value is still 64 bits wide. Narrowed first, 4294967376 would
    // turn into 80 and pass for a real port.
    const qint64 port = preferences.integer(kPortKey).value_or(0);
    // A port outside 0-65535 can never be reached: treat it as unset.
    return port >= 0 && port <= 65535 ? static_cast<int>(port) : 0;
}

QString NetworkProxyManager::userName() const
{
    return m_preferences.string(kUserNameKey).value_or(QString());
}

bool NetworkProxyManager::manualProxyIncomplete() const
{
    return manualProxyIncomplete(m_preferences);
}

// Makes the same host and port tests as manualProxy(). Keep the two in step, since build() uses
// one to set the proxy and the other to attach the sign-in handler.
bool NetworkProxyManager::manualProxyIncomplete(const base::Preferences& preferences)
{
    return storedMode(preferences) == Mode::Manual &&
           (storedHost(preferences).isEmpty() || storedPort(preferences) < 1);
}

QString NetworkProxyManager::settingsSignature() const
{
    // Every setting that build() fixes in a session belongs here; one left out would let an old
    // session outlive its change. With nothing stored the result is "system|http||0|".
    return QStringList{toRaw(mode()), toRaw(proxyType()), host(), QString::number(port()),
                       userName()}
        .join(QLatin1Char('|'));
}

QCoro::Task<NetworkProxyManager::ConnectionTest>
NetworkProxyManager::testConnection(double timeoutSeconds)
{
    if (!m_connectionTestUrl.isValid() || m_connectionTestUrl.host().isEmpty()) {
        co_return ConnectionTest{std::nullopt, QStringLiteral("Bad URL")};
    }
    // 2.5 seconds become 2500 ms, anything that rounds to 0 or less becomes 1 ms, and the upper
    // bound of one day still fits an int.
    QNetworkRequest request(m_connectionTestUrl);
    // Qt takes whole milliseconds; 0 would mean no time-out at all.
    request.setTransferTimeout(
        static_cast<int>(std::clamp(std::llround(timeoutSeconds * 1000), 1LL, 86'400'000LL)));
    // Held for the whole wait: a reload() meanwhile drops the cached pointer, and a deleted
    // session would take its reply with it.
    const std::shared_ptr<QNetworkAccessManager> manager = session();
    QNetworkReply* const reply = manager->get(request);
    co_await qCoro(reply).waitForFinished();
    reply->deleteLater();
    // Looked at before the error, because Qt reports 4xx and 5xx answers as errors too: a 401 must
    // count as an answer here.
    const QVariant status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute);
    if (status.isValid()) {
        co_return ConnectionTest{status.toInt(), {}};
    }
    if (reply->error() != QNetworkReply::NoError) {
        co_return ConnectionTest{std::nullopt, reply->errorString()};
    }
    co_return ConnectionTest{-1, {}};
}

// The words must match those storedMode() compares with; the signature uses them as well.
QString NetworkProxyManager::toRaw(Mode mode)
{
    switch (mode) {
    case Mode::Manual:
        return QStringLiteral("manual");
    case Mode::Direct:
        return QStringLiteral("direct");
    case Mode::System:
        break;
    }
    return QStringLiteral("system");
}

QString NetworkProxyManager::toRaw(ProxyType type)
{
    return type == ProxyType::Socks ? QStringLiteral("socks") : QStringLiteral("http");
}

std::shared_ptr<QNetworkAccessManager> NetworkProxyManager::cachedOrBuilt(CachedSession& cache,
                                                                          bool credential)
{
    // QNetworkAccessManager is bound to the thread that made it.
    Q_ASSERT(QThread::currentThread() == thread());
    // Compared on demand, so no change notice from the preferences is needed. A setting changed
    // and changed back between two calls rebuilds nothing.
    const QString signature = settingsSignature();
    if (!cache.session || cache.signature != signature) {
        cache = CachedSession{build(credential), signature};
    }
    return cache.session;
}

std::shared_ptr<QNetworkAccessManager> NetworkProxyManager::build(bool credential)
{
    // Deleted later: the last holder may let go inside one of the session's own signals.
    std::shared_ptr<QNetworkAccessManager> manager(
        new QNetworkAccessManager, [](QNetworkAccessManager* m) { m->deleteLater(); });
    if (credential) {
        // setCookieJar() takes ownership, so the jar goes with its session. The general session
        // keeps Qt's default jar.
        manager->setCookieJar(new NoCookieJar(manager.get()));
    }
    switch (mode()) {
    case Mode::System:
        manager->setProxyFactory(new SystemProxyFactory);
        break;
    case Mode::Direct:
        manager->setProxy(QNetworkProxy(QNetworkProxy::NoProxy));
        break;
    case Mode::Manual:
        // A fallback session is cached under the incomplete settings' signature: the message
        // appears once per build, and completing the host or port brings a new session.
        if (const std::optional<QNetworkProxy> proxy = manualProxy()) {
            manager->setProxy(*proxy);
        } else {
            qCCritical(lcNetwork,
                       "Manual proxy selected but host/port incomplete, falling back to system "
                       "proxy");
            manager->setProxyFactory(new SystemProxyFactory);
        }
        break;
    }
    // Without a user name there is nothing to answer with, so no handler is attached; adding a
    // name changes the signature and builds a session that has one. `this` is the context object,
    // so the handler is disconnected if the manager goes before a session someone still holds.
    if (mode() == Mode::Manual && !userName().isEmpty() && !manualProxyIncomplete()) {
        // Held while the challenge waits for the keyring, so a holder letting go of the session
        // then cannot delete it under Qt's own signal.
        const std::weak_ptr<QNetworkAccessManager> weak = manager;
        connect(manager.get(), &QNetworkAccessManager::proxyAuthenticationRequired, this,
                [this, weak](const QNetworkProxy& proxy, QAuthenticator* authenticator) {
                    // The connection belongs to the session, so a shared pointer captured in it
                    // would keep the session alive for good; hence a weak one, locked for this
                    // call.
                    const std::shared_ptr<QNetworkAccessManager> held = weak.lock();
                    answerChallenge(proxy, *authenticator);
                });
    }
    return manager;
}

std::optional<QNetworkProxy> NetworkProxyManager::manualProxy() const
{
    if (host().isEmpty() || port() < 1) {
        return std::nullopt;
    }
    // An HTTP proxy carries https traffic too, through CONNECT.
    const QNetworkProxy::ProxyType type =
        proxyType() == ProxyType::Socks ? QNetworkProxy::Socks5Proxy : QNetworkProxy::HttpProxy;
    // The cast loses nothing: port() is at most 65535 and 0 was turned away above. No credential
    // is set here, so it is given only in answer to a challenge.
    return QNetworkProxy(type, host(), static_cast<quint16>(port()));
}

void NetworkProxyManager::answerChallenge(const QNetworkProxy& proxy, QAuthenticator& authenticator)
{
    const QString user = userName();
    // A session built under earlier settings may still be running; a challenge from its old proxy
    // host is left unanswered, so that host is not offered the present password.
    if (proxy.hostName() != host() || user.isEmpty()) {
        return;
    }
    // Other events run during the wait below, and one may delete the manager; the QPointer then
    // turns null where `this` would dangle.
    QPointer<NetworkProxyManager> self(this);
    // Qt takes the answer only before this slot returns, so the keyring is awaited in a nested
    // event loop, as a sign-in dialog would be; the store's own time-out bounds the wait. Read
    // now rather than kept, so a password changed in the keyring is the one offered.
    const QString password = QCoro::waitFor(proxyPassword());
    if (!self) {
        return;
    }
    // The authenticator comes back holding a credential the proxy refused: offering the same
    // one again would only repeat the refusal, and Qt then ends the request with 407.
    if (authenticator.user() == user && authenticator.password() == password) {
        return;
    }
    // An unreadable password arrives here empty and is still offered once; the next challenge then
    // stops at the check above.
    authenticator.setUser(user);
    authenticator.setPassword(password);
}

QCoro::Task<QString> NetworkProxyManager::proxyPassword()
{
    QPointer<NetworkProxyManager> self(this);
    if (const std::optional<QString> legacy = m_preferences.string(kLegacyPasswordKey)) {
        const system::TaskStatus moved =
            co_await m_secrets.writeSecret(kPasswordService, kPasswordAccount, legacy->toUtf8());
        if (!self) {
            // `legacy` lives in the coroutine's frame and outlasts the manager, while the members
            // may no longer be touched.
            co_return *legacy;
        }
        // Removed only once the keyring holds it, so a failed move loses nothing.
        if (moved.status.isOk()) {
            m_preferences.remove(kLegacyPasswordKey);
        } else {
            qCWarning(lcNetwork, "Could not move the proxy password into the keyring: %s",
                      qUtf8Printable(moved.status.message()));
        }
        // The old value is the answer whether or not the move worked; after a failed one the
        // preference is still there, and the next call tries again.
        co_return *legacy;
    }
    const system::SecretRead read =
        co_await m_secrets.readSecret(kPasswordService, kPasswordAccount);
    if (!read.status.isOk()) {
        qCWarning(lcNetwork, "Could not read the proxy password: %s",
                  qUtf8Printable(read.status.message()));
    }
    // An absent secret and a failed read both give an empty string; the caller cannot tell them
    // apart.
    co_return QString::fromUtf8(read.secret.value_or(QByteArray()));
}

// `password` is taken by value because the coroutine may still be suspended when the caller's
// string is gone.
QCoro::Task<bool> NetworkProxyManager::setProxyPassword(QString password)
{
    system::TaskStatus written;
    if (password.isEmpty()) {
        written = co_await m_secrets.deleteSecret(kPasswordService, kPasswordAccount);
    } else {
        QByteArray secret = password.toUtf8();
        written =
            co_await m_secrets.writeSecret(kPasswordService, kPasswordAccount, std::move(secret));
    }
    // Only the local result is used after the wait, so no check that the manager still exists is
    // needed.
    if (!written.status.isOk()) {
        qCWarning(lcNetwork, "Could not store the proxy password: %s",
                  qUtf8Printable(written.status.message()));
    }
    co_return written.status.isOk();
}

} // namespace quillmere::system
