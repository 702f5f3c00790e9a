#include "system/NetworkProxyManager.h"

#include "base/Clock.h"
#include "base/NextSignal.h"
#include "base/Preferences.h"
#include "platform/LoopbackServer.h"
#include "support/HeldPort.h"
#include "support/TableTest.h"
#include "system/MemorySecretStore.h"

#include <QCoreApplication>
#include <QCoroTask>
#include <QEventLoop>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QTemporaryDir>
#include <QTimer>

#include <gtest/gtest.h>

#include <atomic>
#include <future>
#include <memory>
#include <mutex>
#include <string>

namespace quillmere::system {
namespace {

QByteArray finish(QNetworkReply* reply)
{
    if (!reply->isFinished()) {
        QEventLoop loop;
        QObject::connect(reply, &QNetworkReply::finished, &loop, &QEventLoop::quit);
        loop.exec();
    }
    reply->deleteLater();
    return reply->readAll();
}

int statusOf(const QNetworkReply* reply)
{
    return reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
}

class NetworkProxyManagerTest : public ::testing::Test {
protected:
    NetworkProxyManagerTest()
        : preferences(m_dir.filePath(QStringLiteral("preferences.json")))
    {
    }

    std::unique_ptr<NetworkProxyManager> makeManager(std::optional<QString> password = {})
    {
        if (password) {
            storePassword(*password);
        }
        auto manager = std::make_unique<NetworkProxyManager>(preferences, secrets);
        QCoreApplication::processEvents(); // lets the password read finish
        return manager;
    }

    void storePassword(const QString& password)
    {
        const system::TaskStatus written = QCoro::waitFor(
            secrets.writeSecret(NetworkProxyManager::kPasswordService,
                                NetworkProxyManager::kPasswordAccount, password.toUtf8()));
        EXPECT_TRUE(written.status.isOk());
    }

    void setManualProxy(const QString& host, int port, const QString& user)
    {
        preferences.setString(QStringLiteral("QM.proxy.mode"), QStringLiteral("manual"));
        preferences.setString(QStringLiteral("QM.proxy.host"), host);
        preferences.setInteger(QStringLiteral("QM.proxy.port"), port);
        preferences.setString(QStringLiteral("QM.proxy.username"), user);
    }

private:
    QTemporaryDir m_dir;

protected:
    base::Preferences preferences;
    base::ManualClock clock;
    system::MemorySecretStore secrets{clock};
};

TEST_F(NetworkProxyManagerTest, GeneralSessionKeepsCookiesAndCredentialSessionNone)
{
    platform::LoopbackServer server;
    server.server().Get("/set", [](const httplib::Request&, httplib::Response& res) {
        res.set_header("Set-Cookie", "session=abc; Path=/");
        res.set_content("set", "text/plain");
    });
    server.server().Get("/echo", [](const httplib::Request& req, httplib::Response& res) {
        res.set_content(req.get_header_value("Cookie"), "text/plain");
    });
    server.start();
    const auto manager = makeManager();

    const auto general = manager->session();
    finish(general->get(QNetworkRequest(server.url(QStringLiteral("/set")))));
    EXPECT_EQ(finish(general->get(QNetworkRequest(server.url(QStringLiteral("/echo"))))),
              "session=abc");

    const auto credential = manager->credentialSession();
    finish(credential->get(QNetworkRequest(server.url(QStringLiteral("/set")))));
    EXPECT_EQ(finish(credential->get(QNetworkRequest(server.url(QStringLiteral("/echo"))))), "");
}

struct RedirectCase {
    const char* name;
    const char* initial;
    const char* target;
    bool allowed;
};

const RedirectCase kRedirectCases[] = {
    {"SameHostOtherPath", "https://api.example.com/v1/usage", "https://api.example.com/v2/x", true},
    {"HostDiffersInCaseOnly", "https://api.example.com/a", "https://API.Example.com/b", true},
    {"ExplicitDefaultPort", "https://api.example.com/a", "https://api.example.com:443/b", true},
    // Only the host names the server the credentials belong to; its ports are its own.
    {"OtherPortOfTheSameHost", "https://api.example.com/a", "https://api.example.com:8443/b", true},
    // The target's scheme decides: moving up to https on the same host keeps the headers safe.
    {"PlainHttpInitialToHttps", "http://api.example.com/a", "https://api.example.com/b", true},
    {"TargetSchemeInCapitals", "https://api.example.com/a", "HTTPS://api.example.com/b", true},
    {"PlainHttpTarget", "https://api.example.com/a", "http://api.example.com/b", false},
    {"OtherHost", "https://api.example.com/a", "https://evil.example.net/b", false},
    {"Subdomain", "https://example.com/a", "https://api.example.com/b", false},
    {"NoTargetHost", "https://api.example.com/a", "https:///b", false},
    {"NoInitialRequest", "", "https://api.example.com/b", false},
};

class RedirectRuleTest : public ::quillmere::testing::TableTest<RedirectCase> {};

TABLE_TEST_P(RedirectRuleTest, FollowsOnlyToTheSameHostOverHttps)
{
    const RedirectCase& c = GetParam();
    EXPECT_EQ(SameHostRedirectGuard::allows(QUrl(QString::fromLatin1(c.initial)),
                                            QUrl(QString::fromLatin1(c.target))),
              c.allowed);
}

INSTANTIATE_TABLE(Cases, RedirectRuleTest, kRedirectCases,
                  [](const auto& testCase) { return std::string(testCase.param.name); });

TEST_F(NetworkProxyManagerTest, RefusedRedirectEndsWithTheRedirectAndNeverReachesTheTarget)
{
    platform::LoopbackServer target;
    std::atomic<int> targetHits = 0;
    target.server().Get("/steal", [&targetHits](const httplib::Request&, httplib::Response& res) {
        ++targetHits;
        res.set_content("stolen", "text/plain");
    });
    target.start();
    platform::LoopbackServer server;
    const std::string location = target.url(QStringLiteral("/steal")).toString().toStdString();
    server.server().Get("/usage", [location](const httplib::Request&, httplib::Response& res) {
        res.set_redirect(location);
    });
    server.start();
    const auto manager = makeManager();

    QNetworkRequest request(server.url(QStringLiteral("/usage")));
    request.setRawHeader("Authorization", "Bearer key");
    QNetworkReply* const reply = SameHostRedirectGuard::send(*manager->session(), request);
    finish(reply);
    EXPECT_TRUE(SameHostRedirectGuard::wasRefused(*reply));
    EXPECT_EQ(statusOf(reply), 302);
    EXPECT_EQ(targetHits, 0);
}

TEST_F(NetworkProxyManagerTest, RequestPastItsTimeOutFails)
{
    std::promise<void> release;
    std::shared_future<void> released = release.get_future().share();
    platform::LoopbackServer server;
    server.server().Get("/slow", [released](const httplib::Request&, httplib::Response& res) {
        released.wait();
        res.set_content("late", "text/plain");
    });
    server.start();
    const auto manager = makeManager();

    QNetworkRequest request(server.url(QStringLiteral("/slow")));
    request.setTransferTimeout(50);
    QNetworkReply* const reply = SameHostRedirectGuard::send(*manager->session(), request);
    finish(reply);
    release.set_value();
    EXPECT_EQ(reply->error(), QNetworkReply::OperationCanceledError);
    EXPECT_FALSE(SameHostRedirectGuard::wasRefused(*reply));
}

TEST_F(NetworkProxyManagerTest, ConnectionTestReportsAnyStatusAsReached)
{
    platform::LoopbackServer server;
    server.server().Get("/v1/models",
                        [](const httplib::Request&, httplib::Response& res) { res.status = 401; });
    server.start();
    const auto manager = makeManager();
    manager->setConnectionTestUrl(server.url(QStringLiteral("/v1/models")));

    const NetworkProxyManager::ConnectionTest result = QCoro::waitFor(manager->testConnection(8));
    EXPECT_EQ(result.statusCode, 401);
    EXPECT_TRUE(result.failure.isEmpty());
}

TEST_F(NetworkProxyManagerTest, ConnectionTestReportsTransportFailureAsSentence)
{
    const auto manager = makeManager();
    const quillmere::testing::HeldPort refusing;
    manager->setConnectionTestUrl(QUrl(refusing.url() + QStringLiteral("/")));
    const NetworkProxyManager::ConnectionTest refused = QCoro::waitFor(manager->testConnection(8));
    EXPECT_FALSE(refused.statusCode.has_value());
    EXPECT_FALSE(refused.failure.isEmpty());

    manager->setConnectionTestUrl(QUrl());
    const NetworkProxyManager::ConnectionTest bad = QCoro::waitFor(manager->testConnection(8));
    EXPECT_EQ(bad.failure, QStringLiteral("Bad URL"));
}

// Plays an HTTP proxy that wants "user" and a password (at first "secret"): it answers every
// request itself, naming the address it was asked for, so a reply proves the request went
// through it.
class AuthenticatingProxy {
public:
    AuthenticatingProxy()
    {
        m_server.server().Get(".*", [this](const httplib::Request& req, httplib::Response& res) {
            ++requests;
            if (req.get_header_value("Proxy-Authorization") != wantedAuthorization()) {
                res.status = 407;
                res.set_header("Proxy-Authenticate", "Basic realm=\"proxy\"");
                return;
            }
            res.set_content("proxied " + req.target, "text/plain");
        });
        m_server.start();
    }
    int port() const { return m_server.port(); }
    // `authorization` is the whole header value, "Basic " and base64 of "user:password".
    void want(std::string authorization)
    {
        const std::lock_guard lock(m_mutex);
        m_authorization = std::move(authorization);
    }

    std::atomic<int> requests = 0;

private:
    std::string wantedAuthorization()
    {
        const std::lock_guard lock(m_mutex);
        return m_authorization;
    }

    std::mutex m_mutex;
    std::string m_authorization = "Basic dXNlcjpzZWNyZXQ="; // user:secret
    platform::LoopbackServer m_server;
};

// A keyring that holds every read until release(), as a keyring still unlocking would.
class LateSecretStore : public QObject, public system::SecretStore {
    Q_OBJECT

public:
    explicit LateSecretStore(system::MemorySecretStore& stored)
        : m_stored(stored)
    {
    }

    QCoro::Task<system::SecretRead> readSecret(QString service, QString account) override
    {
        ++reads;
        Q_EMIT readStarted();
        co_await base::nextSignal(this, &LateSecretStore::released);
        co_return co_await m_stored.readSecret(service, account);
    }
    QCoro::Task<system::TaskStatus> writeSecret(QString service, QString account,
                                                QByteArray secret) override
    {
        return m_stored.writeSecret(std::move(service), std::move(account), std::move(secret));
    }
    QCoro::Task<system::TaskStatus> deleteSecret(QString service, QString account) override
    {
        return m_stored.deleteSecret(std::move(service), std::move(account));
    }
    QCoro::Task<system::SecretAccounts> accounts(QString service) override
    {
        return m_stored.accounts(std::move(service));
    }
    QCoro::Task<system::SecretDates> itemDates(QString service, QString account) override
    {
        return m_stored.itemDates(std::move(service), std::move(account));
    }

    // Answers each read once it has started, on the next turn of the event loop.
    void answerLate()
    {
        connect(this, &LateSecretStore::readStarted, this,
                [this] { QTimer::singleShot(0, this, &LateSecretStore::released); });
    }

    int reads = 0;

Q_SIGNALS:
    void readStarted();
    void released();

private:
    system::MemorySecretStore& m_stored;
};

TEST_F(NetworkProxyManagerTest, ManualProxyIsAnsweredWithTheStoredPassword)
{
    AuthenticatingProxy proxy;
    setManualProxy(QStringLiteral(" 127.0.0.1\t"), proxy.port(), QStringLiteral("user"));
    const auto manager = makeManager(QStringLiteral("secret"));

    QNetworkReply* const reply = manager->session()->get(
        QNetworkRequest(QUrl(QStringLiteral("http://provider.invalid/usage"))));
    EXPECT_EQ(finish(reply), "proxied http://provider.invalid/usage");
    EXPECT_EQ(reply->error(), QNetworkReply::NoError);
}

TEST_F(NetworkProxyManagerTest, KeyringThatAnswersLateIsAwaitedByTheChallenge)
{
    AuthenticatingProxy proxy;
    setManualProxy(QStringLiteral("127.0.0.1"), proxy.port(), QStringLiteral("user"));
    storePassword(QStringLiteral("secret"));
    LateSecretStore late(secrets);
    NetworkProxyManager manager(preferences, late);
    QCoreApplication::processEvents();
    // Only reads that start from here on are ever answered.
    late.answerLate();

    QNetworkReply* const reply = manager.session()->get(
        QNetworkRequest(QUrl(QStringLiteral("http://provider.invalid/usage"))));
    EXPECT_EQ(finish(reply), "proxied http://provider.invalid/usage");
    EXPECT_EQ(reply->error(), QNetworkReply::NoError);
    EXPECT_EQ(late.reads, 1);
}

TEST_F(NetworkProxyManagerTest, PasswordChangedInTheKeyringIsOfferedAtTheNextChallenge)
{
    AuthenticatingProxy proxy;
    setManualProxy(QStringLiteral("127.0.0.1"), proxy.port(), QStringLiteral("user"));
    const auto manager = makeManager(QStringLiteral("secret"));
    const std::shared_ptr<QNetworkAccessManager> session = manager->session();
    EXPECT_EQ(finish(session->get(QNetworkRequest(QUrl(QStringLiteral("http://a.invalid/"))))),
              "proxied http://a.invalid/");

    proxy.want("Basic dXNlcjpjaGFuZ2Vk"); // user:changed
    storePassword(QStringLiteral("changed"));
    QNetworkReply* const reply =
        session->get(QNetworkRequest(QUrl(QStringLiteral("http://b.invalid/"))));
    EXPECT_EQ(finish(reply), "proxied http://b.invalid/");
    EXPECT_EQ(reply->error(), QNetworkReply::NoError);
}

TEST_F(NetworkProxyManagerTest, RejectedProxyPasswordIsNotOfferedTwice)
{
    AuthenticatingProxy proxy;
    setManualProxy(QStringLiteral("127.0.0.1"), proxy.port(), QStringLiteral("user"));
    const auto manager = makeManager(QStringLiteral("wrong"));

    QNetworkReply* const reply = manager->session()->get(
        QNetworkRequest(QUrl(QStringLiteral("http://provider.invalid/usage"))));
    finish(reply);
    EXPECT_EQ(reply->error(), QNetworkReply::ProxyAuthenticationRequiredError);
    EXPECT_LE(proxy.requests, 2);
}

TEST_F(NetworkProxyManagerTest, PasswordInTheOldPreferenceMovesIntoTheKeyringWhenFirstNeeded)
{
    AuthenticatingProxy proxy;
    setManualProxy(QStringLiteral("127.0.0.1"), proxy.port(), QStringLiteral("user"));
    preferences.setString(QStringLiteral("QM.proxy.password"), QStringLiteral("secret"));
    const auto manager = makeManager();
    EXPECT_TRUE(preferences.contains(QStringLiteral("QM.proxy.password")));

    QNetworkReply* const reply = manager->session()->get(
        QNetworkRequest(QUrl(QStringLiteral("http://provider.invalid/usage"))));
    EXPECT_EQ(finish(reply), "proxied http://provider.invalid/usage");
    EXPECT_FALSE(preferences.contains(QStringLiteral("QM.proxy.password")));
    const system::SecretRead stored = QCoro::waitFor(secrets.readSecret(
        NetworkProxyManager::kPasswordService, NetworkProxyManager::kPasswordAccount));
    EXPECT_EQ(stored.secret, QByteArray("secret"));
}

// Without a manual proxy and its account nothing asks for the password, so the keyring (and
// its log line when it is locked) stays out of it.
struct NoReadCase {
    const char* name;
    const char* mode;
    const char* user;
};

const NoReadCase kNoReadCases[] = {
    {"Unset", nullptr, nullptr},
    {"Direct", "direct", nullptr},
    {"ManualWithoutAccount", "manual", ""},
};

class KeyringUntouchedTest : public NetworkProxyManagerTest,
                             public ::quillmere::testing::TableRow<NoReadCase> {};

TABLE_TEST_P(KeyringUntouchedTest, KeyringIsNotReadWithoutAProxyAccount)
{
    const NoReadCase& c = GetParam();
    platform::LoopbackServer server;
    server.server().Get(".*", [](const httplib::Request&, httplib::Response& res) {
        res.set_content("served", "text/plain");
    });
    server.start();
    if (c.mode) {
        preferences.setString(QStringLiteral("QM.proxy.mode"), QString::fromLatin1(c.mode));
    }
    if (c.user) {
        // A manual proxy that is the server itself, with no account to sign in with.
        preferences.setString(QStringLiteral("QM.proxy.host"), QStringLiteral("127.0.0.1"));
        preferences.setInteger(QStringLiteral("QM.proxy.port"), server.port());
        preferences.setString(QStringLiteral("QM.proxy.username"), QString::fromLatin1(c.user));
    }
    LateSecretStore late(secrets);
    late.answerLate();
    NetworkProxyManager manager(preferences, late);
    manager.reload();
    QNetworkReply* const reply =
        manager.session()->get(QNetworkRequest(server.url(QStringLiteral("/x"))));
    finish(reply);
    EXPECT_EQ(reply->error(), QNetworkReply::NoError);
    EXPECT_EQ(late.reads, 0);
}

INSTANTIATE_TABLE(Cases, KeyringUntouchedTest, kNoReadCases,
                  [](const auto& testCase) { return std::string(testCase.param.name); });

TEST_F(NetworkProxyManagerTest, SessionIsRebuiltOnlyWhenTheSignatureChanges)
{
    setManualProxy(QStringLiteral("proxy.lan"), 8080, QStringLiteral("user"));
    const auto manager = makeManager();
    const std::shared_ptr<QNetworkAccessManager> first = manager->session();
    EXPECT_EQ(manager->session(), first);
    EXPECT_EQ(first->proxy().port(), 8080);

    preferences.setInteger(QStringLiteral("QM.proxy.port"), 8081);
    const std::shared_ptr<QNetworkAccessManager> second = manager->session();
    EXPECT_NE(second, first);
    EXPECT_EQ(second->proxy().port(), 8081);
    EXPECT_EQ(first->proxy().port(), 8080); // the old session lives on for its holders

    manager->reload();
    EXPECT_NE(manager->session(), second);
}

struct SettingsCase {
    const char* name;
    const char* mode;
    const char* type;
    const char* host;
    int port;
    const char* signature;
    bool incomplete;
    QNetworkProxy::ProxyType sessionProxy;
};

const SettingsCase kSettingsCases[] = {
    {"Unset", nullptr, nullptr, nullptr, 0, "system|http||0|", false, QNetworkProxy::DefaultProxy},
    {"CapitalManualIsSystem", "Manual", "http", "proxy.lan", 8080, "system|http|proxy.lan|8080|",
     false, QNetworkProxy::DefaultProxy},
    {"DirectUsesNoProxy", "direct", "socks", "", 0, "direct|socks||0|", false,
     QNetworkProxy::NoProxy},
    {"ManualHttp", "manual", "http", " proxy.lan ", 3128, "manual|http|proxy.lan|3128|", false,
     QNetworkProxy::HttpProxy},
    {"ManualSocks", "manual", "socks", "proxy.lan", 1080, "manual|socks|proxy.lan|1080|", false,
     QNetworkProxy::Socks5Proxy},
    {"UnknownTypeIsHttp", "manual", "SOCKS", "proxy.lan", 1080, "manual|http|proxy.lan|1080|",
     false, QNetworkProxy::HttpProxy},
    {"BlankHostFallsBack", "manual", "http", " \t ", 3128, "manual|http||3128|", true,
     QNetworkProxy::DefaultProxy},
    {"ZeroPortFallsBack", "manual", "http", "proxy.lan", 0, "manual|http|proxy.lan|0|", true,
     QNetworkProxy::DefaultProxy},
};

class ProxySettingsTest : public NetworkProxyManagerTest,
                          public ::quillmere::testing::TableRow<SettingsCase> {};

TABLE_TEST_P(ProxySettingsTest, ReadsSettingsIntoSignatureAndSession)
{
    const SettingsCase& c = GetParam();
    const auto setIfGiven = [this](const char* key, const char* value) {
        if (value) {
            preferences.setString(QString::fromLatin1(key), QString::fromLatin1(value));
        }
    };
    setIfGiven("QM.proxy.mode", c.mode);
    setIfGiven("QM.proxy.type", c.type);
    setIfGiven("QM.proxy.host", c.host);
    if (c.port != 0) {
        preferences.setInteger(QStringLiteral("QM.proxy.port"), c.port);
    }
    const auto manager = makeManager();
    EXPECT_EQ(manager->settingsSignature(), QString::fromLatin1(c.signature));
    EXPECT_EQ(manager->manualProxyIncomplete(), c.incomplete);
    EXPECT_EQ(manager->session()->proxy().type(), c.sessionProxy);
    EXPECT_EQ(manager->credentialSession()->proxy().type(), c.sessionProxy);
}

INSTANTIATE_TABLE(Cases, ProxySettingsTest, kSettingsCases,
                  [](const auto& testCase) { return std::string(testCase.param.name); });

} // namespace
} // namespace quillmere::system

#include "NetworkProxyManagerTest.moc"
