#include "providers/mistral/MistralLoginService.h"

#include "base/Clock.h"
#include "platform/LogCapture.h"
#include "providers/FakeSignInPage.h"
#include "providers/ReplyTable.h"
#include "support/TableTest.h"
#include "support/TempHome.h"

#include <QCoroTask>
#include <QPointer>

#include <gtest/gtest.h>

namespace quillmere::providers::mistral {
namespace {

namespace replies = quillmere::testing::replies;
using quillmere::testing::FakePageFactory;
using quillmere::testing::ReplyHost;
using quillmere::testing::ScopedKeyring;
using quillmere::testing::ScopedVariable;
using system::WebCookie;
using system::WebNavigation;
using Nav = system::WebNavigationVerdict;
using NewWindow = system::WebNewWindowVerdict;

constexpr double kMistralLoginNow = 1774008000.0;
constexpr const char* kMistralLoginConsolePath = "/api-ui/trpc/billing.vibeUsage";
constexpr const char* kMistralLoginGood =
    R"([{"result":{"data":{"json":{"usage_percentage":42.5}}}}])";

WebCookie mistralCookie(const char* name, const char* value, const char* domain,
                        std::optional<double> expiresAt = std::nullopt)
{
    WebCookie cookie{QString::fromUtf8(name), QString::fromUtf8(value), QString::fromUtf8(domain),
                     std::nullopt};
    if (expiresAt) {
        cookie.expiresAt = base::Instant::fromSecondsSince1970(*expiresAt);
    }
    return cookie;
}

// --- the cookie rules ---

struct MistralLoginHeaderCase {
    const char* name;
    QList<WebCookie> cookies;
    std::optional<QString> expected;
};

const MistralLoginHeaderCase kMistralLoginHeaderCases[] = {
    {"SessionAndCsrf",
     {mistralCookie("ory_session_b", "s", ".mistral.ai"),
      mistralCookie("other", "x", ".mistral.ai"), mistralCookie("csrftoken", "t", "mistral.ai")},
     QStringLiteral("csrftoken=t; ory_session_b=s")},
    {"ExpiredLeftOutSessionCookieKept",
     {mistralCookie("ory_session_a", "old", ".mistral.ai", kMistralLoginNow - 1),
      mistralCookie("ory_kratos_session", "k", "console.mistral.ai")},
     QStringLiteral("ory_kratos_session=k")},
    {"ExpiringNowIsExpired",
     {mistralCookie("ory_session_a", "s", ".mistral.ai", kMistralLoginNow)},
     std::nullopt},
    {"ExpiringLaterCounts",
     {mistralCookie("ory_session_a", "s", ".mistral.ai", kMistralLoginNow + 1)},
     QStringLiteral("ory_session_a=s")},
    {"ConsoleHostWinsWhenLater",
     {mistralCookie("ory_session_a", "wide", ".mistral.ai"),
      mistralCookie("ory_session_a", "console", "console.mistral.ai")},
     QStringLiteral("ory_session_a=console")},
    {"ConsoleHostWinsWhenEarlier",
     {mistralCookie("ory_session_a", "console", ".console.mistral.ai"),
      mistralCookie("ory_session_a", "wide", "mistral.ai")},
     QStringLiteral("ory_session_a=console")},
    {"DotsAndCaseOfTheDomain",
     {mistralCookie("ory_session_a", "s", "..Admin.MISTRAL.ai.")},
     QStringLiteral("ory_session_a=s")},
    {"LookalikeDomainsLeftOut",
     {mistralCookie("ory_session_a", "s", "notmistral.ai"),
      mistralCookie("ory_session_b", "s", "mistral.ai.example.com")},
     std::nullopt},
    {"CsrfAloneIsNoSession", {mistralCookie("csrftoken", "t", "mistral.ai")}, std::nullopt},
    {"NoCookies", {}, std::nullopt},
};

class MistralLoginHeaderTest : public ::quillmere::testing::TableTest<MistralLoginHeaderCase> {};

TABLE_TEST_P(MistralLoginHeaderTest, KeepsTheSessionCookiesOfTheDomain)
{
    const MistralLoginHeaderCase& c = GetParam();
    EXPECT_EQ(MistralLoginService::sessionHeader(
                  c.cookies, MistralHosts(), base::Instant::fromSecondsSince1970(kMistralLoginNow)),
              c.expected);
}

INSTANTIATE_TABLE(Cases, MistralLoginHeaderTest, kMistralLoginHeaderCases,
                  [](const auto& testCase) { return std::string(testCase.param.name); });

struct MistralLoginStoreCase {
    const char* name;
    const char* checked;
    std::optional<QString> later;
    const char* expected;
};

const MistralLoginStoreCase kMistralLoginStoreCases[] = {
    {"NoLaterReading", "ory_session_a=1", std::nullopt, "ory_session_a=1"},
    {"SameSessionNewCsrf", "ory_session_a=1", QStringLiteral("csrftoken=t; ory_session_a=1"),
     "csrftoken=t; ory_session_a=1"},
    {"SessionChanged", "ory_session_a=1", QStringLiteral("ory_session_a=2"), "ory_session_a=1"},
    {"SessionRenamed", "ory_session_a=1", QStringLiteral("ory_kratos_session=1"),
     "ory_session_a=1"},
};

class MistralLoginStoreTest : public ::quillmere::testing::TableTest<MistralLoginStoreCase> {};

TABLE_TEST_P(MistralLoginStoreTest, KeepsTheLaterReadingOnlyForTheSameSession)
{
    const MistralLoginStoreCase& c = GetParam();
    EXPECT_EQ(MistralLoginService::headerToStore(QString::fromUtf8(c.checked), c.later),
              QString::fromUtf8(c.expected));
}

INSTANTIATE_TABLE(Cases, MistralLoginStoreTest, kMistralLoginStoreCases,
                  [](const auto& testCase) { return std::string(testCase.param.name); });

// --- the page rules ---

struct MistralLoginNavigationCase {
    const char* name;
    const char* url;
    bool mainFrame;
    bool linkClick;
    Nav navigation;
    NewWindow newWindow;
};

const MistralLoginNavigationCase kMistralLoginNavigationCases[] = {
    {"NoUrl", "", true, false, Nav::cancel, NewWindow::ignore},
    {"PlainHttpMainFrame", "http://console.mistral.ai/", true, false, Nav::cancel,
     NewWindow::ignore},
    {"NoScheme", "console.mistral.ai/login", true, true, Nav::cancel, NewWindow::ignore},
    {"PlainHttpSubframe", "http://widgets.example.com/", false, false, Nav::allow,
     NewWindow::ignore},
    {"FormToAnotherHost", "https://accounts.example.com/oauth", true, false, Nav::allow,
     NewWindow::loadHere},
    {"LinkOnTheConsole", "https://console.mistral.ai/usage", true, true, Nav::allow,
     NewWindow::loadHere},
    {"LinkOnTheDomainAnyCase", "https://MISTRAL.ai/", true, true, Nav::allow, NewWindow::loadHere},
    {"LinkToAnotherSite", "https://docs.example.com/", true, true, Nav::openInBrowser,
     NewWindow::openInBrowser},
    {"LinkToALookalike", "https://notmistral.ai/", true, true, Nav::openInBrowser,
     NewWindow::openInBrowser},
};

class MistralLoginNavigationTest
    : public ::quillmere::testing::TableTest<MistralLoginNavigationCase> {};

TABLE_TEST_P(MistralLoginNavigationTest, DecidesWhereAPageLoads)
{
    const MistralLoginNavigationCase& c = GetParam();
    const WebNavigation navigation{QUrl(QString::fromUtf8(c.url)), c.mainFrame, c.linkClick};
    EXPECT_EQ(MistralLoginService::navigationVerdict(navigation, MistralHosts()), c.navigation);
    EXPECT_EQ(MistralLoginService::newWindowVerdict(navigation, MistralHosts()), c.newWindow);
}

INSTANTIATE_TABLE(Cases, MistralLoginNavigationTest, kMistralLoginNavigationCases,
                  [](const auto& testCase) { return std::string(testCase.param.name); });

// --- the sign-in ---

class MistralLoginFlowTest : public ::testing::Test {
protected:
    MistralLoginFlowTest()
    {
        keyring.clock().setNow(base::Instant::fromSecondsSince1970(kMistralLoginNow));
        hosts.console = host.base();
        hosts.admin = host.base();
        host.answerAll(replies::unauthorized());
    }

    MistralLoginService& service()
    {
        if (!m_service) {
            m_service =
                std::make_unique<MistralLoginService>(keyring.clock(), pages.factory(), hosts);
        }
        return *m_service;
    }
    void setCookies(QList<WebCookie> cookies) { pages.last->readings = {std::move(cookies)}; }
    void check() { QCoro::waitFor(service().checkSession()); }
    std::optional<QByteArray> stored() { return keyring.raw(QStringLiteral("mistral-session")); }

    quillmere::testing::TempHome home;
    ScopedKeyring keyring;
    ScopedVariable cookieVariable{"MISTRAL_CONSOLE_COOKIE", std::nullopt};
    ReplyHost host;
    MistralHosts hosts;
    FakePageFactory pages;

private:
    std::unique_ptr<MistralLoginService> m_service;
};

TEST_F(MistralLoginFlowTest, OpensTheConsoleInAPrivateWindow)
{
    QCoro::Task<std::optional<MistralLoginError>> signIn = service().signIn();
    ASSERT_TRUE(pages.last);
    EXPECT_EQ(pages.last->opened, QUrl(host.base() + QStringLiteral("/")));
    EXPECT_EQ(pages.last->options.title, QStringLiteral("Mistral Sign In"));
    EXPECT_EQ(pages.last->options.userAgentSuffix, QStringLiteral("Version/18.0 Safari/605.1.15"));
    EXPECT_EQ(pages.last->options.size, QSize(980, 760));
    EXPECT_TRUE(service().isOpen());
    Q_EMIT pages.last->closedByUser();
    EXPECT_EQ(QCoro::waitFor(signIn), MistralLoginError::cancelled);
    EXPECT_EQ(pages.closes, 0); // the user closed it already
    EXPECT_EQ(stored(), std::nullopt);
}

TEST_F(MistralLoginFlowTest, AcceptedSessionIsStoredAndTheWindowCloses)
{
    host.answer(kMistralLoginConsolePath, replies::json(kMistralLoginGood));
    QCoro::Task<std::optional<MistralLoginError>> signIn = service().signIn();
    QPointer<quillmere::testing::FakeSignInPage> page = pages.last;
    setCookies({mistralCookie("ory_session_x", "s1", ".mistral.ai"),
                mistralCookie("csrftoken", "t", "127.0.0.1")});
    // The check's own reading, then the one taken after the endpoint accepted it.
    page->readings.append({mistralCookie("ory_session_x", "s1", ".mistral.ai"),
                           mistralCookie("csrftoken", "t2", "mistral.ai")});
    check();
    EXPECT_EQ(QCoro::waitFor(signIn), std::nullopt);
    EXPECT_EQ(stored(), QByteArray("csrftoken=t2; ory_session_x=s1"));
    ASSERT_EQ(host.requests().size(), 1u);
    EXPECT_EQ(host.requests()[0].header("cookie"), "ory_session_x=s1");
    EXPECT_EQ(pages.closes, 1);
    EXPECT_FALSE(service().isOpen());
}

TEST_F(MistralLoginFlowTest, ChangedSessionAfterTheCheckKeepsTheCheckedHeader)
{
    host.answer(kMistralLoginConsolePath, replies::json(kMistralLoginGood));
    QCoro::Task<std::optional<MistralLoginError>> signIn = service().signIn();
    pages.last->readings = {{mistralCookie("ory_session_x", "s1", "mistral.ai")},
                            {mistralCookie("ory_session_x", "s2", "mistral.ai")}};
    check();
    EXPECT_EQ(QCoro::waitFor(signIn), std::nullopt);
    EXPECT_EQ(stored(), QByteArray("ory_session_x=s1"));
}

TEST_F(MistralLoginFlowTest, RefusedSessionStaysOpenAndIsNotSentTwice)
{
    QCoro::Task<std::optional<MistralLoginError>> signIn = service().signIn();
    setCookies({mistralCookie("ory_session_x", "s1", "mistral.ai")});
    check();
    EXPECT_EQ(host.requests().size(), 2u); // the console, then the admin host
    check();
    EXPECT_EQ(host.requests().size(), 2u);
    EXPECT_TRUE(service().isOpen());
    setCookies({mistralCookie("ory_session_x", "s2", "mistral.ai")});
    check();
    EXPECT_EQ(host.requests().size(), 4u);
    Q_EMIT pages.last->closedByUser();
    EXPECT_EQ(QCoro::waitFor(signIn), MistralLoginError::cancelled);
    EXPECT_EQ(stored(), std::nullopt);
}

// The console's cookie holds a byte that cannot go into a header: no request, nothing stored,
// and the window waits for a session that can be sent.
TEST_F(MistralLoginFlowTest, ACapturedSessionThatCannotBeSentIsNotStored)
{
    host.answerAll(replies::json(kMistralLoginGood));
    QCoro::Task<std::optional<MistralLoginError>> signIn = service().signIn();
    setCookies({mistralCookie("ory_kratos_session", "k\u00e9", "mistral.ai")});
    check();
    EXPECT_TRUE(host.requests().empty());
    EXPECT_TRUE(service().isOpen());
    EXPECT_EQ(stored(), std::nullopt);
    Q_EMIT pages.last->closedByUser();
    EXPECT_EQ(QCoro::waitFor(signIn), MistralLoginError::cancelled);
}

struct MistralGoodSessionCase {
    const char* name;
    quillmere::testing::CannedReply reply; // from both hosts
    std::size_t requests;
};

// Everything but a refusal comes from a session the console let in.
const MistralGoodSessionCase kMistralGoodSessionCases[] = {
    {"NoPlan", replies::json(R"([{"error":{"json":{"data":{"httpStatus":403}}}}])"), 1},
    {"RateLimited", replies::rateLimited(), 1},
    {"BothHostsFail", replies::serverError(), 2},
    {"NoConnection", replies::noConnection(), 2},
};

class MistralGoodSessionTest : public MistralLoginFlowTest,
                               public ::quillmere::testing::TableRow<MistralGoodSessionCase> {};

TABLE_TEST_P(MistralGoodSessionTest, NotRefusedIsStoredAndEndsTheSignIn)
{
    const MistralGoodSessionCase& c = GetParam();
    host.answerAll(c.reply);
    QCoro::Task<std::optional<MistralLoginError>> signIn = service().signIn();
    setCookies({mistralCookie("ory_kratos_session", "k", "mistral.ai")});
    check();
    const bool stillOpen = service().isOpen();
    if (stillOpen) {
        Q_EMIT pages.last->closedByUser(); // lets the sign-in end so the failure is reported
    }
    EXPECT_FALSE(stillOpen);
    EXPECT_EQ(QCoro::waitFor(signIn), std::nullopt);
    EXPECT_EQ(stored(), QByteArray("ory_kratos_session=k"));
    EXPECT_EQ(host.requests().size(), c.requests);
    EXPECT_EQ(pages.closes, 1);
}

INSTANTIATE_TABLE(Cases, MistralGoodSessionTest, kMistralGoodSessionCases,
                  [](const auto& testCase) { return std::string(testCase.param.name); });

TEST_F(MistralLoginFlowTest, OnlyAFinishedLoadStartsACheck)
{
    QCoro::Task<std::optional<MistralLoginError>> signIn = service().signIn();
    QPointer<quillmere::testing::FakeSignInPage> page = pages.last;
    // Readings without a session: a check takes one and ends before any request.
    page->readings = {{}, {}, {}, {}};
    Q_EMIT page->loadFinished(false);
    EXPECT_EQ(page->readings.size(), 4);
    Q_EMIT page->loadFinished(true);
    EXPECT_EQ(page->readings.size(), 3);
    Q_EMIT page->urlChanged();
    EXPECT_EQ(page->readings.size(), 2);
    Q_EMIT page->closedByUser();
    EXPECT_EQ(QCoro::waitFor(signIn), MistralLoginError::cancelled);
}

TEST_F(MistralLoginFlowTest, SignInAndFailedLoadsAreLoggedUnderMistralAuth)
{
    const platform::LogCapture log("quillmere.MistralAuth");
    host.answer(kMistralLoginConsolePath, replies::json(kMistralLoginGood));
    QCoro::Task<std::optional<MistralLoginError>> signIn = service().signIn();
    Q_EMIT pages.last->loadFailed(QStringLiteral("Host not found"));
    setCookies({mistralCookie("ory_session_x", "s1", "mistral.ai")});
    check();
    EXPECT_EQ(QCoro::waitFor(signIn), std::nullopt);
    EXPECT_EQ(log.messages(),
              (QStringList{QStringLiteral("Mistral sign-in navigation failed: Host not found"),
                           QStringLiteral("Mistral sign-in completed")}));
}

TEST_F(MistralLoginFlowTest, CookiesWithoutASessionMakeNoRequest)
{
    QCoro::Task<std::optional<MistralLoginError>> signIn = service().signIn();
    setCookies({mistralCookie("csrftoken", "t", "mistral.ai"),
                mistralCookie("ory_session_x", "s", "example.com")});
    check();
    EXPECT_TRUE(host.requests().empty());
    Q_EMIT pages.last->closedByUser();
    QCoro::waitFor(signIn);
}

TEST_F(MistralLoginFlowTest, SecondSignInIsRefusedAndTheFirstGoesOn)
{
    QCoro::Task<std::optional<MistralLoginError>> first = service().signIn();
    EXPECT_EQ(QCoro::waitFor(service().signIn()), MistralLoginError::alreadyOpen);
    EXPECT_EQ(pages.made, 1);
    EXPECT_FALSE(pages.last->closed);
    EXPECT_TRUE(service().isOpen());
    Q_EMIT pages.last->closedByUser();
    EXPECT_EQ(QCoro::waitFor(first), MistralLoginError::cancelled);
    EXPECT_EQ(description(MistralLoginError::alreadyOpen),
              QStringLiteral("A Mistral sign-in window is already open."));
}

TEST_F(MistralLoginFlowTest, TimesOutAfterFiveMinutes)
{
    QCoro::Task<std::optional<MistralLoginError>> signIn = service().signIn();
    keyring.clock().advance(299.0);
    EXPECT_TRUE(service().isOpen());
    keyring.clock().advance(1.0);
    EXPECT_EQ(QCoro::waitFor(signIn), MistralLoginError::timeout);
    EXPECT_EQ(pages.closes, 1);
    EXPECT_EQ(description(MistralLoginError::timeout),
              QStringLiteral("Mistral sign-in timed out. Please try again."));
}

TEST_F(MistralLoginFlowTest, PollChecksEveryTwoSeconds)
{
    host.answer(kMistralLoginConsolePath, replies::json(kMistralLoginGood));
    QCoro::Task<std::optional<MistralLoginError>> signIn = service().signIn();
    setCookies({mistralCookie("ory_session_x", "s1", "mistral.ai")});
    keyring.clock().advance(1.9);
    EXPECT_TRUE(host.requests().empty());
    keyring.clock().advance(0.1);
    EXPECT_EQ(QCoro::waitFor(signIn), std::nullopt);
    EXPECT_EQ(stored(), QByteArray("ory_session_x=s1"));
}

// Without the web sign-in module no window can be made: the sign-in says which package it
// needs and where a session can be pasted instead.
TEST_F(MistralLoginFlowTest, NoSignInWindowNamesThePackageAndThePasteField)
{
    MistralLoginService noWindow(
        keyring.clock(), [](system::WebSignInPage::Options) { return nullptr; }, hosts);
    EXPECT_EQ(QCoro::waitFor(noWindow.signIn()), MistralLoginError::webSignInMissing);
    EXPECT_FALSE(noWindow.isOpen());
    EXPECT_EQ(description(MistralLoginError::webSignInMissing),
              QStringLiteral("The Mistral sign-in window needs the quillmere-web-signin package. "
                             "Install it, or paste a session in Settings, Providers, Mistral."));
}

TEST_F(MistralLoginFlowTest, CrashedPageEndsTheAttempt)
{
    QCoro::Task<std::optional<MistralLoginError>> signIn = service().signIn();
    Q_EMIT pages.last->pageCrashed();
    EXPECT_EQ(QCoro::waitFor(signIn), MistralLoginError::pageCrashed);
    EXPECT_EQ(pages.closes, 1);
    EXPECT_EQ(description(MistralLoginError::pageCrashed),
              QStringLiteral("The Mistral sign-in page stopped unexpectedly. Please try again."));
}

TEST_F(MistralLoginFlowTest, KeyringFailureEndsTheAttemptAndKeepsTheOldSession)
{
    keyring.putRaw(QStringLiteral("mistral-session"), "ory_session_old=1");
    host.answer(kMistralLoginConsolePath, replies::json(kMistralLoginGood));
    QCoro::Task<std::optional<MistralLoginError>> signIn = service().signIn();
    setCookies({mistralCookie("ory_session_x", "s1", "mistral.ai")});
    keyring.secrets().failWith(QStringLiteral("The keyring is locked."));
    check();
    EXPECT_EQ(QCoro::waitFor(signIn), MistralLoginError::keychainSaveFailed);
    keyring.secrets().failWith(QString());
    EXPECT_EQ(stored(), QByteArray("ory_session_old=1"));
    EXPECT_EQ(description(MistralLoginError::keychainSaveFailed),
              QStringLiteral("The Mistral session could not be saved to the keyring."));
}

TEST_F(MistralLoginFlowTest, EachAttemptGetsAFreshWindow)
{
    QCoro::Task<std::optional<MistralLoginError>> first = service().signIn();
    Q_EMIT pages.last->closedByUser();
    QCoro::waitFor(first);
    QCoro::Task<std::optional<MistralLoginError>> second = service().signIn();
    EXPECT_EQ(pages.made, 2);
    Q_EMIT pages.last->closedByUser();
    EXPECT_EQ(QCoro::waitFor(second), MistralLoginError::cancelled);
}

} // namespace
} // namespace quillmere::providers::mistral
