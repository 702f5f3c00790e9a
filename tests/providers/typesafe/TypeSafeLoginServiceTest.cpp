/*
 * Drives the sign-in service from the opening of its window to a stored account or an error, with
 * a fake page, a test keyring and a clock that the tests move by hand. signIn() opens the page,
 * reach() moves it to a console path, and answer() lets one poll pass and hands over the page's
 * reply. QCoro::waitFor() then collects the outcome. Beside the outcome, the tests check how often
 * the window was closed, which accounts were saved and what the last-sign-in record in the
 * preferences says.
 */
#include "providers/typesafe/TypeSafeLoginService.h"

#include "base/Clock.h"
#include "base/Preferences.h"
#include "providers/FakeSignInPage.h"
#include "providers/ReplyTable.h"
#include "providers/typesafe/TypeSafeHintBar.h"

#include <QCoroTask>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>
#include <QVariantMap>

#include <gtest/gtest.h>

namespace quillmere::providers::typesafe {
namespace {

using quillmere::testing::FakePageFactory;
using quillmere::testing::ScopedKeyring;
using ErrorKind = TypeSafeLoginError::Kind;
using Outcome = TypeSafeLoginService::Outcome;

constexpr double kTypeSafeLoginNow = 1774008000.0; // 2026-03-20T12:00:00Z

// Wraps a reply the way the page script returns it: a map whose "text" is JSON with the HTTP
// status and the body. The body stays a string inside that JSON, so it is parsed a second time,
// and a body that is empty or no JSON can be passed too.
QVariant typeSafeMe(int status, const char* body)
{
    QJsonObject answer{{QStringLiteral("status"), status},
                       {QStringLiteral("body"), QString::fromUtf8(body)}};
    return QVariantMap{{QStringLiteral("text"),
                        QString::fromUtf8(QJsonDocument(answer).toJson(QJsonDocument::Compact))}};
}

// Holds what the service is built from. The order of the members matters: preferences takes its
// path from folder, and m_service comes last, so it is destroyed before the clock, preferences and
// hosts it was given.
class TypeSafeLoginTest : public ::testing::Test {
protected:
    TypeSafeLoginTest()
    {
        keyring.clock().setNow(base::Instant::fromSecondsSince1970(kTypeSafeLoginNow));
    }

    // Builds the service at the first call and returns the same one afterwards. A test that needs
    // other hosts has to change them before that call.
    TypeSafeLoginService& service()
    {
        if (!m_service) {
            m_service = std::make_unique<TypeSafeLoginService>(keyring.clock(), preferences,
                                                               pages.factory(), hosts);
        }
        return *m_service;
    }
    // Valid only once a sign-in has made a page, because it dereferences the factory's last page.
    quillmere::testing::FakeSignInPage& page() { return *pages.last; }
    // The page reaches `path` and finishes loading.
    void reach(const char* path)
    {
        // The address is set before the signals, as urlChanged() carries none and a listener has
        // to read it from the page.
        page().currentUrl =
            QUrl(QStringLiteral("https://console.typesafe.ai") + QString::fromUtf8(path));
        Q_EMIT page().urlChanged();
        Q_EMIT page().loadFinished(true);
    }
    // Lets the poll ask the page and gives it `answer`.
    void answer(const QVariant& value)
    {
        keyring.clock().advance(TypeSafeLoginService::kAnswerPollSeconds);
        // A failed ASSERT leaves only this helper, not the test that called it.
        ASSERT_TRUE(page().pendingScript);
        // The callback is taken out and its slot cleared before it runs. Clearing afterwards would
        // wipe out a script that the service starts while it handles the reply.
        const auto reply = std::move(page().pendingScript);
        page().pendingScript = nullptr;
        reply(value);
    }
    std::optional<QString> record() const
    {
        return preferences.string(TypeSafeLoginService::kLastSignInKey);
    }
    // A successful outcome comes back as an error of kind other with the text "account", so a test
    // that expects another kind fails on the comparison instead of reading an empty pointer.
    static TypeSafeLoginError errorOf(const Outcome& outcome)
    {
        const auto* error = std::get_if<TypeSafeLoginError>(&outcome);
        return error ? *error : TypeSafeLoginError{ErrorKind::other, {}, QStringLiteral("account")};
    }

    ScopedKeyring keyring;
    QTemporaryDir folder;
    base::Preferences preferences{folder.filePath(QStringLiteral("preferences.json"))};
    TypeSafeHosts hosts;
    FakePageFactory pages;

private:
    std::unique_ptr<TypeSafeLoginService> m_service;
};

TEST_F(TypeSafeLoginTest, SignedInConsoleSavesTheAccount)
{
    // A QCoro task starts at once and runs to its first suspension, so the page already exists
    // when signIn() returns.
    QCoro::Task<Outcome> signIn = service().signIn();
    EXPECT_EQ(page().opened,
              QUrl(QStringLiteral("https://console.typesafe.ai/login?returnTo=%2Fusage")));
    EXPECT_EQ(page().options.title, QStringLiteral("TypeSafe Sign In"));
    EXPECT_NE(qobject_cast<TypeSafeHintBar*>(page().options.header), nullptr);
    // One reading with two cookies. Only sid belongs to the site, so the keyring gets "sid=s1" and
    // the google.com cookie is left out.
    page().readings = {{system::WebCookie{QStringLiteral("sid"), QStringLiteral("s1"),
                                          QStringLiteral(".typesafe.ai"), std::nullopt},
                        system::WebCookie{QStringLiteral("g"), QStringLiteral("x"),
                                          QStringLiteral("google.com"), std::nullopt}}};
    reach("/usage");
    EXPECT_EQ(page().title, QStringLiteral("Connecting TypeSafe"));
    // Loading a console page starts the session script; the poll that asks for its answer comes
    // later, in answer().
    ASSERT_EQ(page().scripts.size(), 1);
    answer(typeSafeMe(200, R"({"id":"user-1","human_name":"Ann"})"));
    const Outcome outcome = QCoro::waitFor(signIn);
    const auto* account = std::get_if<TypeSafeSessionAccount>(&outcome);
    ASSERT_NE(account, nullptr);
    EXPECT_EQ(account->remoteUserID, QStringLiteral("user-1"));
    EXPECT_EQ(account->label, QStringLiteral("Ann"));
    EXPECT_EQ(keyring.raw(TypeSafeSessionAccount::keyringAccount(account->id)),
              QByteArray("sid=s1"));
    // The service closes the window itself after a success.
    EXPECT_EQ(pages.closes, 1);
    // The record is made of the time, the result, the path without its query and, in brackets, the
    // step the page was on.
    EXPECT_EQ(record(), QStringLiteral("2026-03-20T12:00:00Z connected on /usage (sign-in page)"));
    EXPECT_EQ(service().lastSignInDescription(),
              QStringLiteral("TypeSafe sign-in, last attempt: 2026-03-20T12:00:00Z connected on "
                             "/usage (sign-in page)"));
}

TEST_F(TypeSafeLoginTest, NotSignedInPageIsCheckedAgainOnlyAfterLeavingIt)
{
    QCoro::Task<Outcome> signIn = service().signIn();
    reach("/usage");
    answer(typeSafeMe(401, ""));
    // A 401 does not end the attempt: the title goes back from "Connecting TypeSafe" and the user
    // can go on signing in.
    EXPECT_EQ(page().title, QStringLiteral("TypeSafe Sign In"));
    // Signals without a change of address must not start another check, or a page that is not
    // signed in would be asked over and over.
    Q_EMIT page().urlChanged();
    Q_EMIT page().loadingChanged();
    EXPECT_EQ(page().scripts.size(), 2); // the session script and one poll
    reach("/settings");
    EXPECT_EQ(page().scripts.size(), 3);
    answer(typeSafeMe(403, ""));
    reach("/usage");
    // Three scripts so far, then one poll for the 403 and one session script for the return to
    // /usage: 3 + 1 + 1 = 5.
    EXPECT_EQ(page().scripts.size(), 5);
    Q_EMIT page().closedByUser();
    EXPECT_EQ(errorOf(QCoro::waitFor(signIn)).kind, ErrorKind::cancelled);
}

// While a sign-in runs, another signIn() opens no second page but raises the open one, and both
// tasks finish with the same result.
TEST_F(TypeSafeLoginTest, SecondCallerSharesTheOutcome)
{
    QCoro::Task<Outcome> first = service().signIn();
    EXPECT_EQ(page().raised, 0);
    QCoro::Task<Outcome> second = service().signIn();
    EXPECT_EQ(pages.made, 1);
    EXPECT_EQ(page().raised, 1); // the open window comes forward
    page().currentUrl = QUrl(QStringLiteral("https://console.typesafe.ai/login?sent=true"));
    // No loadFinished() here: the change of address alone is enough to update the hint.
    Q_EMIT page().urlChanged();
    EXPECT_EQ(qobject_cast<TypeSafeHintBar*>(page().options.header)->step().kind,
              TypeSafeConsoleStep::Kind::linkSent);
    Q_EMIT page().closedByUser();
    EXPECT_EQ(errorOf(QCoro::waitFor(first)).kind, ErrorKind::cancelled);
    EXPECT_EQ(errorOf(QCoro::waitFor(second)).kind, ErrorKind::cancelled);
    // The user has closed the window already, so the service does not close it again.
    EXPECT_EQ(pages.closes, 0);
    EXPECT_EQ(record(), QStringLiteral("2026-03-20T12:00:00Z window closed on /login (link sent)"));
}

// The refusal is followed by the code page. The error text names only the current step, while the
// record also keeps the earlier reason.
TEST_F(TypeSafeLoginTest, TimeOutNamesTheStepAndTheEarlierRefusal)
{
    QCoro::Task<Outcome> signIn = service().signIn();
    page().currentUrl = QUrl(QStringLiteral("https://console.typesafe.ai/login?error=blocked"));
    Q_EMIT page().urlChanged();
    page().currentUrl = QUrl(QStringLiteral("https://console.typesafe.ai/login?otp=true"));
    Q_EMIT page().urlChanged();
    // The limit is 300 seconds: after 299 the sign-in still runs, and one more ends it at
    // 12:05:00.
    keyring.clock().advance(299.0);
    EXPECT_TRUE(service().isRunning());
    keyring.clock().advance(1.0);
    const TypeSafeLoginError error = errorOf(QCoro::waitFor(signIn));
    EXPECT_EQ(error.kind, ErrorKind::timeout);
    EXPECT_EQ(error.description(),
              QStringLiteral("TypeSafe sign-in timed out on the code page. Sign in again and type "
                             "the code from TypeSafe’s newest email in the sign-in window."));
    EXPECT_EQ(pages.closes, 1);
    EXPECT_EQ(record(), QStringLiteral("2026-03-20T12:05:00Z timed out on /login (code entry; "
                                       "TypeSafe refused it earlier: blocked)"));
}

TEST_F(TypeSafeLoginTest, TimingOutWhileTheKeyringSavesAddsNoAccount)
{
    QCoro::Task<Outcome> signIn = service().signIn();
    page().readings = {{system::WebCookie{QStringLiteral("sid"), QStringLiteral("s1"),
                                          QStringLiteral(".typesafe.ai"), std::nullopt}}};
    // At 290 seconds the save starts just after one poll and needs 20 more, so it would end at
    // about 310, past the limit of 300. The last advance of 30 seconds covers both the time-out
    // and the end of the write, which must leave no account behind.
    keyring.clock().advance(290.0);
    keyring.secrets().delayWrites(20.0); // the save lasts past the time-out
    reach("/usage");
    answer(typeSafeMe(200, R"({"id":"user-1","human_name":"Ann"})"));
    keyring.clock().advance(30.0);
    EXPECT_EQ(errorOf(QCoro::waitFor(signIn)).kind, ErrorKind::timeout);
    EXPECT_TRUE(TypeSafeSessionAccount::all(preferences).isEmpty());
}

// Unlike 401 and 403, a 500 ends the attempt and closes the window.
TEST_F(TypeSafeLoginTest, ServerErrorEndsWithoutASession)
{
    QCoro::Task<Outcome> signIn = service().signIn();
    reach("/");
    answer(typeSafeMe(500, "{}"));
    EXPECT_EQ(errorOf(QCoro::waitFor(signIn)).kind, ErrorKind::sessionUnavailable);
    EXPECT_EQ(pages.closes, 1);
    EXPECT_EQ(record(),
              QStringLiteral("2026-03-20T12:00:00Z no usable session on / (sign-in page)"));
}

TEST_F(TypeSafeLoginTest, SilentPageEndsAfterFifteenSeconds)
{
    QCoro::Task<Outcome> signIn = service().signIn();
    reach("/usage");
    // An empty QVariant means that the page has no answer yet, so the service polls again. After
    // 59 such polls it still waits; the 60th ends the attempt. The count depends on
    // kAnswerPollSeconds.
    for (int poll = 0; poll < 59; ++poll) {
        answer(QVariant());
    }
    EXPECT_TRUE(service().isRunning());
    answer(QVariant());
    const TypeSafeLoginError error = errorOf(QCoro::waitFor(signIn));
    EXPECT_EQ(error.kind, ErrorKind::other);
    EXPECT_EQ(error.description(), QStringLiteral("The TypeSafe console did not answer in time."));
}

TEST_F(TypeSafeLoginTest, SixthConsoleUserHitsTheLimit)
{
    // Fills all five places with different user IDs. The sixth sign-in brings the new ID u6, so it
    // cannot count as an update of a stored account.
    for (const char* remote : {"u1", "u2", "u3", "u4", "u5"}) {
        ASSERT_TRUE(QCoro::waitFor(TypeSafeSessionAccount::upsert(
            preferences, QString::fromUtf8(remote), QStringLiteral("L"), QStringLiteral("a=1"),
            keyring.clock().now())));
    }
    QCoro::Task<Outcome> signIn = service().signIn();
    page().readings = {{system::WebCookie{QStringLiteral("sid"), QStringLiteral("s"),
                                          QStringLiteral("typesafe.ai"), std::nullopt}}};
    reach("/usage");
    answer(typeSafeMe(200, R"({"id":"u6"})"));
    const TypeSafeLoginError error = errorOf(QCoro::waitFor(signIn));
    EXPECT_EQ(error.kind, ErrorKind::accountLimit);
    EXPECT_EQ(error.description(),
              QStringLiteral("Quillmere supports up to five TypeSafe accounts."));
    EXPECT_EQ(TypeSafeSessionAccount::all(preferences).size(), 5);
}

// The page reports a valid user, but no cookies were set up for it. Without a cookie of the site
// there is nothing to store, so the 200 alone does not make an account.
TEST_F(TypeSafeLoginTest, NoSiteCookieIsNoSession)
{
    QCoro::Task<Outcome> signIn = service().signIn();
    reach("/usage");
    answer(typeSafeMe(200, R"({"id":"u1"})"));
    EXPECT_EQ(errorOf(QCoro::waitFor(signIn)).kind, ErrorKind::sessionUnavailable);
    EXPECT_TRUE(TypeSafeSessionAccount::all(preferences).isEmpty());
}

// Without the web sign-in module no window can be made: the sign-in says which package it
// needs.
TEST_F(TypeSafeLoginTest, NoSignInWindowNamesThePackage)
{
    // A service of its own, since the fixture's one always gets the fake page factory. This
    // factory returns null, which has to end the task with an error and leave nothing running.
    TypeSafeLoginService noWindow(
        keyring.clock(), preferences, [](system::WebSignInPage::Options) { return nullptr; },
        hosts);
    const TypeSafeLoginError error = errorOf(QCoro::waitFor(noWindow.signIn()));
    EXPECT_EQ(error.kind, ErrorKind::webSignInMissing);
    EXPECT_EQ(error.description(),
              QStringLiteral("The TypeSafe sign-in window needs the quillmere-web-signin package. "
                             "Install it, then sign in again."));
    EXPECT_FALSE(noWindow.isRunning());
}

TEST_F(TypeSafeLoginTest, CrashedPageEndsTheAttempt)
{
    QCoro::Task<Outcome> signIn = service().signIn();
    Q_EMIT page().pageCrashed();
    EXPECT_EQ(errorOf(QCoro::waitFor(signIn)).kind, ErrorKind::sessionUnavailable);
    // The crash comes before any address was reached, so the record says "no page" in place of a
    // path and step.
    EXPECT_EQ(record(), QStringLiteral("2026-03-20T12:00:00Z no usable session on no page"));
}

TEST_F(TypeSafeLoginTest, InvalidConsoleAddressOpensNothing)
{
    // Has to happen before the first service() call, which hands the hosts over.
    hosts.console = QStringLiteral("console without scheme");
    EXPECT_EQ(errorOf(QCoro::waitFor(service().signIn())).kind, ErrorKind::invalidURL);
    EXPECT_EQ(pages.made, 0);
    // An attempt that fails before a window is made leaves no record, so there is no description
    // of a last attempt either.
    EXPECT_EQ(record(), std::nullopt);
    EXPECT_EQ(service().lastSignInDescription(), std::nullopt);
}

} // namespace
} // namespace quillmere::providers::typesafe
