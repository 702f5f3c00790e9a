/*
 * Runs OAuthLoopbackSignIn through whole attempts for a made-up tool, with the test playing both
 * the browser and the token endpoint. steps() describes the tool, make() adds an exchange that
 * records the codes it is given, and browse() sends a redirect to the loopback port that was noted
 * when the page's address was built. A test starts an attempt first, since that sets the port,
 * then takes the outcome task, sends redirects or moves the manual clock, and finally waits for
 * the outcome. The fixture's flags are read when the callbacks run, so they count if set before
 * the step that uses them.
 */
#include "system/OAuthLoopbackSignIn.h"

#include "base/Clock.h"
#include "base/NextSignal.h"
#include "platform/LoopbackBrowser.h"
#include "platform/Pkce.h"
#include "support/HeldPort.h"
#include "support/TableTest.h"
#include "system/RecordingDesktopServices.h"

#include <QCoreApplication>
#include <QCoroAbstractSocket>
#include <QCoroTask>
#include <QTcpServer>
#include <QTcpSocket>
#include <QUrlQuery>

#include <gtest/gtest.h>

#include <memory>

namespace quillmere::system {
namespace {

using SignInKind = platform::OAuthError::Kind;
using TestSignIn = OAuthLoopbackSignIn<QString>;

// Finishes without suspending, which gives an immediate answer the same task type as a held one.
// The result is taken by value because the coroutine has to own it.
QCoro::Task<TestSignIn::Result> answerSignIn(TestSignIn::Result result)
{
    co_return result;
}

// Holds the exchanges' answers until release(), as a token endpoint still thinking would.
class HeldAnswer : public QObject {
    Q_OBJECT

Q_SIGNALS:
    // Has no data, it only lets the waiting exchanges go on. Q_OBJECT in a .cpp file needs the
    // .moc include at the end of the file, or the signal would not link.
    void released();
};

QCoro::Task<TestSignIn::Result> answerWhenReleased(HeldAnswer* held, TestSignIn::Result result)
{
    // Waits for the next emission; one sent earlier is not remembered. A test must therefore
    // release only after the exchange has begun.
    co_await base::nextSignal(held, &HeldAnswer::released);
    co_return result;
}

class OAuthLoopbackSignInTest : public ::testing::Test {
protected:
    // The steps of a made-up tool: its page carries the port, state and challenge it is given.
    OAuthLoopbackSteps steps()
    {
        // The port settings keep their defaults here; the test of a taken port sets them itself.
        OAuthLoopbackSteps made;
        made.callbackPath = QStringLiteral("/done");
        // The timeout test counts on this number: 119 seconds must not end the attempt, 120 must.
        made.timeoutSeconds = 120.0;
        made.console = QStringLiteral("TestSignIn");
        // A fixed state lets the tests write their redirects out by hand, as in "state=state-1".
        made.makeState = [] { return QStringLiteral("state-1"); };
        made.authorizationUrl = [this](quint16 port, const QString& state,
                                       const QString& challenge) {
            // Noted before the check for a missing page, so that a test without a page can still
            // see whether this port was closed.
            m_pagePort = port;
            if (m_noPage) {
                // An empty address is how the tool says it has no page; start() then fails with
                // invalidURL.
                return QUrl();
            }
            QUrl url(QStringLiteral("https://sign-in.test/authorize"));
            QUrlQuery query;
            query.addQueryItem(QStringLiteral("state"), state);
            query.addQueryItem(QStringLiteral("challenge"), challenge);
            url.setQuery(query);
            return url;
        };
        // Asked when a redirect's state is not accepted. An error ends the attempt with that
        // error, while nullopt leaves it waiting for a proper redirect; the count shows how often
        // it was asked.
        made.stateRefused = [this]() -> std::optional<platform::OAuthError> {
            ++m_refusals;
            if (m_stateMismatchEnds) {
                return platform::OAuthError::of(SignInKind::stateMismatch);
            }
            return std::nullopt;
        };
        return made;
    }
    std::unique_ptr<TestSignIn> make(OAuthLoopbackSteps made)
    {
        return std::make_unique<TestSignIn>(
            m_clock, m_desktop, std::move(made), [this](OAuthCode code) {
                // Recorded before any answer is given, so a code counts as exchanged even while
                // its answer is held back. The number of entries is the number of exchanges begun.
                m_codes.append(code);
                // Read when the code arrives, not when the sign-in is made. Only the chosen branch
                // creates a coroutine.
                return m_holdsAnswer ? answerWhenReleased(&m_heldAnswer, m_answer)
                                     : answerSignIn(m_answer);
            });
    }
    // The tool's own error on a redirect ends the sign-in.
    static std::optional<platform::OAuthError>
    errorOnTheRedirect(const platform::HTTPListenerServer::QueryItems& items)
    {
        // An error here ends the attempt; nullopt lets the redirect go on to its code.
        if (platform::HTTPListenerServer::singleValue(items, QStringLiteral("error"))) {
            return platform::OAuthError::of(SignInKind::invalidOpenAIResponse);
        }
        return std::nullopt;
    }
    // Starts a sign-in that must start, and waits for its outcome.
    static QCoro::Task<TestSignIn::Result> outcomeOfStarted(TestSignIn& signIn)
    {
        const platform::OAuthResult<quint64> id = signIn.start();
        // ASSERT_TRUE cannot be used in a function that returns a value, so a failed start is
        // reported and the test goes on with id 0 instead of reading an empty optional.
        EXPECT_TRUE(id.isOk()) << id.error->description().toStdString();
        return signIn.outcome(id.value.value_or(0));
    }
    QByteArray browse(const QByteArray& target)
    {
        // Waiting runs an event loop on this thread, and the listener living on the same thread
        // can answer meanwhile. The port is 0 until an attempt has been started.
        return QCoro::waitFor(platform::loopbackBrowse(m_pagePort, target));
    }
    QString pageItem(const QString& name) const
    {
        // Reads the page opened last, so a page must have been opened before: last() on an empty
        // list is not allowed.
        return QUrlQuery(m_desktop.openedUrls.last()).queryItemValue(name);
    }

    // The sign-ins are locals of the test bodies and end before these members, which they were
    // given by reference.
    base::ManualClock m_clock;
    system::RecordingDesktopServices m_desktop;
    quint16 m_pagePort = 0;
    bool m_noPage = false;
    bool m_stateMismatchEnds = false;
    int m_refusals = 0;
    // Holds either a text or an OAuthError, so one assignment turns the exchange into a failing
    // one.
    TestSignIn::Result m_answer = QStringLiteral("signed in");
    bool m_holdsAnswer = false;
    HeldAnswer m_heldAnswer;
    QList<OAuthCode> m_codes;
};

TEST_F(OAuthLoopbackSignInTest, OpensThePageAndExchangesTheRedirectsCode)
{
    const std::unique_ptr<TestSignIn> signIn = make(steps());
    const platform::OAuthResult<quint64> started = signIn->start();
    ASSERT_TRUE(started.isOk()) << started.error->description().toStdString();
    // The page is opened within start(): no event loop has run between the two lines.
    ASSERT_EQ(m_desktop.openedUrls.size(), 1);
    EXPECT_EQ(signIn->pendingAddress(), m_desktop.openedUrls.first());
    EXPECT_EQ(pageItem(QStringLiteral("state")), QStringLiteral("state-1"));
    EXPECT_NE(m_pagePort, 0);
    // The id from start() names the attempt whose outcome is wanted. The task is taken before the
    // redirect, so it is already waiting when the result comes.
    QCoro::Task<TestSignIn::Result> outcome = signIn->outcome(*started.value);

    const QByteArray page = browse("/done?code=the-code&state=state-1");
    const TestSignIn::Result result = QCoro::waitFor(std::move(outcome));
    ASSERT_TRUE(result.isOk()) << result.error->description().toStdString();
    EXPECT_EQ(*result.value, QStringLiteral("signed in"));
    EXPECT_TRUE(page.contains("Connected!")) << page.toStdString();
    ASSERT_EQ(m_codes.size(), 1);
    EXPECT_EQ(m_codes.first().code, QStringLiteral("the-code"));
    EXPECT_EQ(m_codes.first().port, m_pagePort);
    EXPECT_EQ(m_codes.first().state, QStringLiteral("state-1"));
    // The page's challenge is the one of the verifier the exchange sends.
    EXPECT_EQ(platform::pkceCodeChallenge(m_codes.first().verifier),
              pageItem(QStringLiteral("challenge")));
    EXPECT_FALSE(signIn->isPending());
    EXPECT_EQ(signIn->pendingAddress(), std::nullopt);
    // Carries out pending deleteLater() calls now. A listener that only waits for its deletion
    // could still hold the port when it is probed.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_FALSE(quillmere::testing::listensHere(m_pagePort));
}

TEST_F(OAuthLoopbackSignInTest, PortThatCannotBeBoundFailsWithoutOpeningTheBrowser)
{
    QTcpServer taken;
    // Port 0 lets the system choose a free one. The server stays open to the end of the test, so
    // the sign-in cannot bind the same port.
    ASSERT_TRUE(taken.listen(QHostAddress::LocalHost, 0));
    OAuthLoopbackSteps made = steps();
    made.port = taken.serverPort();
    made.exactPort = true;
    const std::unique_ptr<TestSignIn> signIn = make(std::move(made));
    const platform::OAuthResult<quint64> started = signIn->start();
    ASSERT_FALSE(started.isOk());
    // The error carries the number of the port, not only its kind, and both are compared.
    EXPECT_EQ(*started.error,
              platform::OAuthError::of(SignInKind::portUnavailable, taken.serverPort()));
    EXPECT_TRUE(m_desktop.openedUrls.isEmpty());
    EXPECT_FALSE(signIn->isPending());
}

TEST_F(OAuthLoopbackSignInTest, NoPageFailsWithInvalidURLAndClosesTheListener)
{
    m_noPage = true;
    const std::unique_ptr<TestSignIn> signIn = make(steps());
    const platform::OAuthResult<quint64> started = signIn->start();
    ASSERT_FALSE(started.isOk());
    EXPECT_EQ(started.error->kind, SignInKind::invalidURL);
    EXPECT_TRUE(m_desktop.openedUrls.isEmpty());
    EXPECT_FALSE(signIn->isPending());
    // Probed without carrying out deferred deletions first, unlike in the tests that reach an
    // outcome: the port must be closed once start() has returned.
    EXPECT_FALSE(quillmere::testing::listensHere(m_pagePort));
}

TEST_F(OAuthLoopbackSignInTest, TimesOutAfterItsSecondsOnTheClock)
{
    const std::unique_ptr<TestSignIn> signIn = make(steps());
    QCoro::Task<TestSignIn::Result> outcome = outcomeOfStarted(*signIn);
    m_clock.advance(119);
    EXPECT_TRUE(signIn->isPending());
    // Brings the total to exactly 120 seconds, the limit set in steps().
    m_clock.advance(1);
    const TestSignIn::Result result = QCoro::waitFor(std::move(outcome));
    ASSERT_FALSE(result.isOk());
    EXPECT_EQ(result.error->kind, SignInKind::timeout);
    EXPECT_TRUE(m_codes.isEmpty());
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_FALSE(quillmere::testing::listensHere(m_pagePort));
}

TEST_F(OAuthLoopbackSignInTest, WrongStateIsRefusedAndTheSignInWaitsOn)
{
    const std::unique_ptr<TestSignIn> signIn = make(steps());
    QCoro::Task<TestSignIn::Result> outcome = outcomeOfStarted(*signIn);
    // Three ways to miss the state: another value, none at all, and the right value given twice.
    // The last shows that a repeated item is refused even when both copies match.
    for (const QByteArray& target :
         {QByteArray("/done?code=x&state=forged"), QByteArray("/done?code=x"),
          QByteArray("/done?code=x&state=state-1&state=state-1")}) {
        const QByteArray page = browse(target);
        EXPECT_TRUE(page.contains("OAuth state mismatch.")) << target.toStdString();
        EXPECT_TRUE(signIn->isPending());
    }
    // One question to the tool for each refused redirect. As it answered nullopt each time, the
    // proper redirect below still completes the same attempt.
    EXPECT_EQ(m_refusals, 3);
    EXPECT_TRUE(m_codes.isEmpty());
    browse("/done?code=real&state=state-1");
    EXPECT_TRUE(QCoro::waitFor(std::move(outcome)).isOk());
    ASSERT_EQ(m_codes.size(), 1);
    EXPECT_EQ(m_codes.first().code, QStringLiteral("real"));
}

TEST_F(OAuthLoopbackSignInTest, WrongStateEndsTheSignInWhereTheToolSaysSo)
{
    // The redirect is the first of those in the test above; only the tool's answer differs, and
    // with it the attempt ends.
    m_stateMismatchEnds = true;
    const std::unique_ptr<TestSignIn> signIn = make(steps());
    QCoro::Task<TestSignIn::Result> outcome = outcomeOfStarted(*signIn);
    browse("/done?code=x&state=forged");
    const TestSignIn::Result result = QCoro::waitFor(std::move(outcome));
    ASSERT_FALSE(result.isOk());
    EXPECT_EQ(result.error->kind, SignInKind::stateMismatch);
    EXPECT_TRUE(m_codes.isEmpty());
}

TEST_F(OAuthLoopbackSignInTest, ToolsRedirectErrorEndsTheSignInBeforeTheCode)
{
    OAuthLoopbackSteps made = steps();
    made.redirectError = errorOnTheRedirect;
    const std::unique_ptr<TestSignIn> signIn = make(std::move(made));
    QCoro::Task<TestSignIn::Result> outcome = outcomeOfStarted(*signIn);
    // The redirect has the right state and a code as well, so only the tool's own check can stop
    // it. The empty list of codes shows that the check comes before the exchange.
    const QByteArray page = browse("/done?error=access_denied&code=c&state=state-1");
    const TestSignIn::Result result = QCoro::waitFor(std::move(outcome));
    ASSERT_FALSE(result.isOk());
    EXPECT_EQ(result.error->kind, SignInKind::invalidOpenAIResponse);
    EXPECT_FALSE(page.contains("Connected!"));
    EXPECT_TRUE(m_codes.isEmpty());
}

TEST_F(OAuthLoopbackSignInTest, RedirectWithoutCodeEndsWithNoCode)
{
    const std::unique_ptr<TestSignIn> signIn = make(steps());
    QCoro::Task<TestSignIn::Result> outcome = outcomeOfStarted(*signIn);
    // The state is right, so the redirect is taken as genuine. Lacking a code it ends the attempt,
    // whereas a wrong state would have left it waiting.
    const QByteArray page = browse("/done?state=state-1");
    const TestSignIn::Result result = QCoro::waitFor(std::move(outcome));
    ASSERT_FALSE(result.isOk());
    EXPECT_EQ(result.error->kind, SignInKind::noCode);
    EXPECT_TRUE(page.contains("No authorization code received.")) << page.toStdString();
    EXPECT_TRUE(m_codes.isEmpty());
}

TEST_F(OAuthLoopbackSignInTest, FailedExchangeReachesTheBrowserAndTheWaiter)
{
    // Set before the redirect, since the exchange reads it when the code arrives. The 400 must
    // reach the waiter in the error and the browser in the page's text.
    m_answer = platform::OAuthError::of(SignInKind::tokenExchangeFailed, 400);
    const std::unique_ptr<TestSignIn> signIn = make(steps());
    QCoro::Task<TestSignIn::Result> outcome = outcomeOfStarted(*signIn);
    const QByteArray page = browse("/done?code=c&state=state-1");
    const TestSignIn::Result result = QCoro::waitFor(std::move(outcome));
    ASSERT_FALSE(result.isOk());
    EXPECT_EQ(*result.error, platform::OAuthError::of(SignInKind::tokenExchangeFailed, 400));
    EXPECT_FALSE(page.contains("Connected!"));
    EXPECT_TRUE(page.contains("Token exchange failed with status 400.")) << page.toStdString();
}

TEST_F(OAuthLoopbackSignInTest, EndAnswersTheWaiterAndDoesNothingWithoutAnAttempt)
{
    const std::unique_ptr<TestSignIn> signIn = make(steps());
    signIn->end(
        platform::OAuthError::of(SignInKind::cancelled)); // nothing pending: nothing happens
    QCoro::Task<TestSignIn::Result> outcome = outcomeOfStarted(*signIn);
    // The waiter's task already exists, and it receives just the error given to end().
    signIn->end(platform::OAuthError::of(SignInKind::cancelled));
    const TestSignIn::Result result = QCoro::waitFor(std::move(outcome));
    ASSERT_FALSE(result.isOk());
    EXPECT_EQ(result.error->kind, SignInKind::cancelled);
    EXPECT_FALSE(signIn->isPending());
}

struct RedirectDuringExchangeCase {
    const char* name;
    const char* target; // what the browser asks for while the first code is being exchanged
};

// The same code again, a different code, and an error in place of a code. Each has the right
// state, so none is turned away as forged.
const RedirectDuringExchangeCase kRedirectDuringExchangeCases[] = {
    {"Reload", "/done?code=the-code&state=state-1"},
    {"AnotherCode", "/done?code=other&state=state-1"},
    {"ToolsError", "/done?error=access_denied&state=state-1"},
};

// Adds one row of the table above to the sign-in fixture, so steps, browser and recorded codes are
// the same as in the other tests.
class OAuthRedirectDuringExchangeTest
    : public OAuthLoopbackSignInTest,
      public ::quillmere::testing::TableRow<RedirectDuringExchangeCase> {};

// A one-time code is exchanged once: a redirect that comes while it is being exchanged waits
// for that exchange's outcome and is answered with it.
TABLE_TEST_P(OAuthRedirectDuringExchangeTest, WaitsForTheExchangeUnderWay)
{
    OAuthLoopbackSteps made = steps();
    made.redirectError = errorOnTheRedirect;
    // Keeps the exchange open from the first redirect until the signal, which is the time in which
    // the second one has to arrive.
    m_holdsAnswer = true;
    const std::unique_ptr<TestSignIn> signIn = make(std::move(made));
    QCoro::Task<TestSignIn::Result> outcome = outcomeOfStarted(*signIn);
    // A forged redirect sent after a redirect is refused once that one has been taken in.
    const auto takenIn = [this] {
        EXPECT_TRUE(browse("/done?code=x&state=forged").contains("OAuth state mismatch."));
    };
    // Kept as a task and not waited for: its page comes only after the exchange, and the exchange
    // ends only with the signal sent further down.
    QCoro::Task<QByteArray> first =
        platform::loopbackBrowse(m_pagePort, "/done?code=the-code&state=state-1");
    takenIn();
    EXPECT_EQ(m_codes.size(), 1);
    QCoro::Task<QByteArray> second = platform::loopbackBrowse(m_pagePort, GetParam().target);
    // Without this pause the signal could go out before the second redirect had arrived, and the
    // case would no longer test one that comes during an exchange.
    takenIn();
    Q_EMIT m_heldAnswer.released();
    const TestSignIn::Result result = QCoro::waitFor(std::move(outcome));
    ASSERT_TRUE(result.isOk()) << result.error->description().toStdString();
    EXPECT_EQ(*result.value, QStringLiteral("signed in"));
    // Still one entry after two redirects: the code "other" was not exchanged, and the tool's
    // error did not end an attempt whose exchange was under way.
    ASSERT_EQ(m_codes.size(), 1);
    EXPECT_EQ(m_codes.first().code, QStringLiteral("the-code"));
    EXPECT_TRUE(QCoro::waitFor(std::move(first)).contains("Connected!"));
    const QByteArray page = QCoro::waitFor(std::move(second));
    EXPECT_TRUE(page.contains("Connected!")) << page.toStdString();
}

// The row's name becomes part of the test's name, for which GoogleTest wants letters and digits,
// so the names above have no spaces.
INSTANTIATE_TABLE(Cases, OAuthRedirectDuringExchangeTest, kRedirectDuringExchangeCases,
                  [](const auto& testCase) { return std::string(testCase.param.name); });

} // namespace
} // namespace quillmere::system

#include "OAuthLoopbackSignInTest.moc"
