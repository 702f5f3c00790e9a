/*
 * Sends the usage, token refresh and sign-in requests through a local proxy and checks that each
 * one arrives there without a cookie. The fixture writes the proxy's port into the preferences,
 * and the services fetch their session from the proxy manager that reads them. The proxy records
 * what it sees and answers with canned JSON, so a test first checks the parsed result and then the
 * recorded list, in order.
 */
#include "base/Clock.h"
#include "base/Preferences.h"
#include "platform/LoopbackBrowser.h"
#include "platform/LoopbackServer.h"
#include "providers/claude/api/OAuthLoginService.h"
#include "providers/claude/api/UsageAPIService.h"
#include "support/TempHome.h"
#include "system/MemorySecretStore.h"
#include "system/NetworkProxyManager.h"
#include "system/RecordingDesktopServices.h"

#include <QCoroTask>
#include <QNetworkAccessManager>
#include <QUrl>
#include <QUrlQuery>

#include <gtest/gtest.h>

#include <memory>
#include <mutex>
#include <ostream>
#include <string>
#include <vector>

namespace quillmere::providers::claude {
namespace {

// Plays an HTTP proxy that answers every request itself, as the Claude services would, and
// sets a cookie on every reply. The hosts asked for do not exist, so an answer proves the
// request went through it.
class ClaudeStandInProxy {
public:
    struct Seen {
        std::string method;
        std::string target; // the whole address, as a client sends it to a proxy
        // Empty when the request carried no Cookie header, which is what the tests expect
        // throughout.
        std::string cookie;
        // Lets a whole list of requests be compared in one expectation; PrintTo below makes a
        // mismatch readable.
        bool operator==(const Seen&) const = default;
        friend void PrintTo(const Seen& seen, std::ostream* out)
        {
            *out << seen.method << ' ' << seen.target << " Cookie: \"" << seen.cookie << '"';
        }
    };

    ClaudeStandInProxy()
    {
        // Captures this, so the handler uses the mutex and the list for as long as the server
        // runs.
        const auto answer = [this](const httplib::Request& request, httplib::Response& response) {
            {
                // Requests are handled on the server's own threads while the test thread may call
                // seen(), so both sides take the lock.
                const std::lock_guard lock(m_mutex);
                m_seen.push_back(
                    {request.method, request.target, request.get_header_value("Cookie")});
            }
            // Path=/ makes the cookie valid for the whole host, so a session that stored cookies
            // would send it back with its next request there.
            response.set_header("Set-Cookie", "claude-session=abc; Path=/");
            // The same reply serves a refresh and a sign-in exchange, as both post to this path.
            if (request.target.find("/v1/oauth/token") != std::string::npos) {
                response.set_content(R"({"access_token":"new-access","refresh_token":)"
                                     R"("new-refresh","expires_in":3600})",
                                     "application/json");
            } else if (request.target.find("cedar_ember=1") != std::string::npos) {
                response.set_content(R"({"cedar_ember":null})", "application/json");
            } else {
                response.set_content("{}", "application/json");
            }
        };
        // Both routes have to be in place before the server starts. Matching any path lets one
        // handler take whatever address the client asks for.
        m_server.server().Get(".*", answer);
        m_server.server().Post(".*", answer);
        m_server.start();
    }

    int port() const { return m_server.port(); }
    std::vector<Seen> seen()
    {
        const std::lock_guard lock(m_mutex);
        return m_seen;
    }

private:
    std::mutex m_mutex;
    std::vector<Seen> m_seen;
    // Declared last, so it is destroyed first, while the mutex and the list its handler uses still
    // exist.
    platform::LoopbackServer m_server;
};

// The Claude usage, token refresh and sign-in requests over the session the program gives
// them, with the user's proxy set by hand to the stand-in above.
class ClaudeProxyTest : public ::testing::Test {
protected:
    ClaudeProxyTest()
    {
        m_preferences.setString(QStringLiteral("QM.proxy.mode"), QStringLiteral("manual"));
        m_preferences.setString(QStringLiteral("QM.proxy.host"), QStringLiteral("127.0.0.1"));
        // The port is known here because the proxy member was built, and its server started,
        // before this body runs.
        m_preferences.setInteger(QStringLiteral("QM.proxy.port"), m_proxy.port());
        // Plain http matters: for https a client would ask the proxy for a CONNECT tunnel, and the
        // handler would not see the GET or POST itself.
        m_hosts.apiBase = QStringLiteral("http://api.claude.invalid");
        m_hosts.signInBase = QStringLiteral("http://console.claude.invalid");
    }

    UsageAPIService::SessionSource sessions()
    {
        // The session is looked up when a service asks for it, not when the service is built. The
        // function refers to the fixture and must not outlive it.
        return [this] { return m_proxies.credentialSession(); };
    }
    std::unique_ptr<UsageAPIService> usageService()
    {
        return std::make_unique<UsageAPIService>(
            m_clock, m_preferences, sessions(), [](base::Instant) {}, m_hosts);
    }

    quillmere::testing::TempHome m_home;
    // Member order counts from here on: the preferences need the home folder, the secret store
    // needs the clock, and the proxy manager needs both the preferences and the store. The manager
    // is built before the constructor body sets the proxy, so the tests rely on it using values
    // written later.
    base::Preferences m_preferences{m_home.file(QStringLiteral("preferences.json"))};
    base::ManualClock m_clock{base::Instant::fromSecondsSince1970(1'800'000'000)};
    system::MemorySecretStore m_secrets{m_clock};
    ClaudeStandInProxy m_proxy;
    system::NetworkProxyManager m_proxies{m_preferences, m_secrets};
    ClaudeHosts m_hosts;
};

using Seen = ClaudeStandInProxy::Seen;

TEST_F(ClaudeProxyTest, UsageAndRefreshGoThroughTheProxyAndSendNoCookie)
{
    const std::unique_ptr<UsageAPIService> service = usageService();
    // One fetch makes two requests, the usage read and then the one with cedar_ember=1, as the
    // list below shows.
    const APIResult<UsageLimits> usage =
        QCoro::waitFor(service->fetchUsage(QStringLiteral("token-a")));
    ASSERT_TRUE(usage.isOk()) << usage.error->errorDescription().toStdString();
    const APIResult<OAuthTokenResponse> refreshed =
        QCoro::waitFor(service->refreshAccessToken(QStringLiteral("refresh-a")));
    ASSERT_TRUE(refreshed.isOk()) << refreshed.error->errorDescription().toStdString();
    EXPECT_EQ(refreshed.value->accessToken, QStringLiteral("new-access"));

    // The saved-reset read follows a usage reply that set a cookie on the same host.
    EXPECT_EQ(m_proxy.seen(),
              (std::vector<Seen>{
                  {"GET", "http://api.claude.invalid/api/oauth/usage", ""},
                  {"GET", "http://api.claude.invalid/api/oauth/usage?cedar_ember=1", ""},
                  {"POST", "http://console.claude.invalid/v1/oauth/token", ""},
              }));
}

TEST_F(ClaudeProxyTest, SignInExchangeGoesThroughTheProxyAndSendsNoCookie)
{
    // A refresh first, so the sign-in host has set a cookie on the shared session.
    ASSERT_TRUE(
        QCoro::waitFor(usageService()->refreshAccessToken(QStringLiteral("refresh-a"))).isOk());

    system::RecordingDesktopServices desktop;
    OAuthLoginService signIn(m_clock, desktop, sessions(), m_hosts);
    QCoro::Task<platform::OAuthResult<ClaudeCredentials>> login = signIn.login();
    // The task runs as soon as it is called, so by now it has opened the browser address and is
    // waiting for the callback.
    ASSERT_EQ(desktop.openedUrls.size(), 1);
    const QUrlQuery authorization(desktop.openedUrls.first());
    // The redirect address is percent-encoded inside the query; it has to be fully decoded before
    // QUrl can give its port.
    const QUrl redirect(
        authorization.queryItemValue(QStringLiteral("redirect_uri"), QUrl::FullyDecoded));
    // The callback has to carry back the state from this very login, so it is read from the opened
    // address.
    const QByteArray state = authorization.queryItemValue(QStringLiteral("state")).toUtf8();
    QCoro::waitFor(platform::loopbackBrowse(static_cast<quint16>(redirect.port()),
                                            "/callback?code=the-code&state=" + state));
    const platform::OAuthResult<ClaudeCredentials> result = QCoro::waitFor(std::move(login));
    ASSERT_TRUE(result.isOk()) << result.error->description().toStdString();
    EXPECT_EQ(result.value->accessToken, QStringLiteral("new-access"));

    // The first entry is the refresh, the second the code exchange. The browser's callback goes
    // straight to the login's own listener and so is not listed.
    EXPECT_EQ(m_proxy.seen(), (std::vector<Seen>{
                                  {"POST", "http://console.claude.invalid/v1/oauth/token", ""},
                                  {"POST", "http://console.claude.invalid/v1/oauth/token", ""},
                              }));
}

} // namespace
} // namespace quillmere::providers::claude
