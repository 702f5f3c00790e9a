#include "activity/CommunityService.h"

#include "activity/CommunityInvite.h"
#include "base/Clock.h"
#include "base/Preferences.h"
#include "platform/LoopbackServer.h"
#include "providers/common/ProviderRequest.h"
#include "support/TableTest.h"
#include "system/MemorySecretStore.h"
#include "system/RecordingDesktopServices.h"
#include "system/Symbols.h"
#include "ui/kit/CardStyle.h"
#include "ui/kit/ProgressSpinner.h"

#include <QCoroTask>
#include <QIcon>
#include <QJsonDocument>
#include <QLabel>
#include <QNetworkAccessManager>
#include <QNetworkProxy>
#include <QPushButton>
#include <QSignalSpy>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <mutex>
#include <string>

namespace quillmere::activity {
namespace {

// A community service on 127.0.0.1 that answers every POST with the canned reply and keeps
// what it was sent.
struct CommunityReply {
    // The defaults form the reply that makes a join succeed, so a test that never calls answer()
    // runs the successful path.
    int status = 200;
    std::string body = R"({"ok":true})";
    std::string contentType = "application/json";
    // Left empty, no Location header is sent at all.
    std::string location; // for a redirect
};

class CommunityServiceTest : public ::testing::Test {
protected:
    // The route is registered before the server starts, so even the first request finds it. The
    // pattern matches all paths: a test learns from m_lastPath where the service posted, instead
    // of getting a 404 for a wrong path.
    CommunityServiceTest()
    {
        m_server.server().Post(
            ".*", [this](const httplib::Request& request, httplib::Response& response) {
                // The handler runs on the server's thread while the test's thread may be swapping
                // the reply or reading the count. Holding the lock for the whole handler also
                // means that one request is answered from one reply, never from a mixture of two.
                const std::lock_guard lock(m_mutex);
                // Counted whatever reply follows, so a request answered with an error or a
                // redirect counts too.
                ++m_requests;
                m_lastPath = request.path;
                m_lastBody = request.body;
                m_lastAuthorization = request.get_header_value("Authorization");
                m_lastContentType = request.get_header_value("Content-Type");
                response.status = m_reply.status;
                if (!m_reply.location.empty()) {
                    response.set_header("Location", m_reply.location);
                }
                response.set_content(m_reply.body, m_reply.contentType);
            });
        m_server.start();
        // The session source is set through a free function and so reaches beyond this object.
        // Turning the proxy off keeps a proxy configured on the machine from taking the requests
        // meant for 127.0.0.1.
        providers::setProviderSessionSource([](bool) {
            auto session = std::make_shared<QNetworkAccessManager>();
            session->setProxy(QNetworkProxy::NoProxy);
            return session;
        });
    }
    // Takes the session source away again, since it would otherwise outlive the fixture and reach
    // later tests in the same process.
    ~CommunityServiceTest() override { providers::setProviderSessionSource({}); }

    // The port is asked of the running server, so the address is not known before the constructor
    // has finished. It has no trailing slash, which lets the tests append paths such as
    // "/community" directly.
    QString base() const { return QStringLiteral("http://127.0.0.1:%1").arg(m_server.port()); }
    // Supplies the two things the service needs before it sends a request: a base address and a
    // token. Tests about a missing one leave this out and store the other by hand.
    void configure()
    {
        m_preferences.setString(CommunityService::kBaseUrlKey, base());
        QCoro::waitFor(m_secrets.writeSecret(CommunityService::kTokenService,
                                             CommunityService::kTokenAccount, "member-1"));
    }
    // The reply stays in force for all later requests until the next call; a request does not use
    // it up.
    void answer(CommunityReply reply)
    {
        const std::lock_guard lock(m_mutex);
        m_reply = std::move(reply);
    }
    int requests()
    {
        const std::lock_guard lock(m_mutex);
        return m_requests;
    }
    // Built on first use rather than in the constructor, so that a test can store preferences
    // first and have the service find them as it would at a program start. Later calls return the
    // same object, which the signal tests depend on.
    CommunityService& service()
    {
        if (!m_service) {
            m_service = std::make_unique<CommunityService>(m_preferences, m_secrets, m_desktop);
        }
        return *m_service;
    }

    // The order of these members matters. The folder must exist before the preferences take their
    // path from it, and the clock before the secret store that refers to it. The service comes
    // after the three objects it is built with, so it is destroyed before them.
    QTemporaryDir m_folder;
    base::ManualClock m_clock;
    base::Preferences m_preferences{m_folder.filePath(QStringLiteral("preferences.json"))};
    system::MemorySecretStore m_secrets{m_clock};
    system::RecordingDesktopServices m_desktop;
    std::unique_ptr<CommunityService> m_service;
    // Taken by the handler, answer() and requests(). The m_last texts are compared after waitFor
    // has returned, by when the handler has finished with the request that was answered.
    std::mutex m_mutex;
    CommunityReply m_reply;
    int m_requests = 0;
    std::string m_lastPath;
    std::string m_lastBody;
    std::string m_lastAuthorization;
    std::string m_lastContentType;
    // Last, so its thread has stopped before the state its handlers touch goes.
    platform::LoopbackServer m_server;
};

// The token is stored so that the missing address is the one possible reason for the refusal. The
// page has no address to fall back to either, so the desktop is never asked to open anything.
TEST_F(CommunityServiceTest, WithoutABaseAddressNothingIsSentAndNoPageOpens)
{
    QCoro::waitFor(m_secrets.writeSecret(CommunityService::kTokenService,
                                         CommunityService::kTokenAccount, "member-1"));
    EXPECT_FALSE(QCoro::waitFor(service().join(true)));
    QCoro::waitFor(service().openCommunityPage());
    EXPECT_EQ(requests(), 0);
    EXPECT_TRUE(m_desktop.openedUrls.isEmpty());
    EXPECT_FALSE(service().isBusy());
    EXPECT_EQ(service().profileURL(), std::nullopt);
}

// Plain http works for the loopback address, as the other tests show through base(), but not for
// another host. With https the same host is accepted and the trailing slash is cut off. Both
// checks use one service object, so the address has to follow a preference changed after the
// service was built.
TEST_F(CommunityServiceTest, APlainHttpBaseElsewhereIsRefused)
{
    m_preferences.setString(CommunityService::kBaseUrlKey,
                            QStringLiteral("http://community.example"));
    EXPECT_EQ(service().baseUrl(), std::nullopt);
    m_preferences.setString(CommunityService::kBaseUrlKey,
                            QStringLiteral("https://community.example/"));
    EXPECT_EQ(service().baseUrl(), QStringLiteral("https://community.example"));
}

// The reverse of the missing address: here the server could be reached, and the absent token alone
// stops the join before a request is made.
TEST_F(CommunityServiceTest, JoinWithoutATokenSendsNothing)
{
    m_preferences.setString(CommunityService::kBaseUrlKey, base());
    EXPECT_FALSE(QCoro::waitFor(service().join(true)));
    EXPECT_EQ(requests(), 0);
    EXPECT_FALSE(service().isBusy());
}

TEST_F(CommunityServiceTest, JoinSendsOnlyTheChoiceWithTheToken)
{
    configure();
    // Starting from another stored state shows that "community" below was written by the join and
    // was not there before.
    m_preferences.setString(CommunityService::kStateKey, QStringLiteral("public"));
    EXPECT_TRUE(QCoro::waitFor(service().join(false)));
    EXPECT_EQ(m_lastPath, "/api/community/v1/join");
    // The body is compared as a whole text, so an additional field would fail the test just as a
    // wrong value would.
    EXPECT_EQ(m_lastBody, R"({"shareProviders":false})");
    EXPECT_EQ(m_lastAuthorization, "Bearer member-1");
    EXPECT_EQ(m_lastContentType, "application/json");
    EXPECT_EQ(service().state(), CommunityState::Community);
    // The new state must reach the preferences and not just the object, since the next service
    // restores its state from there.
    EXPECT_EQ(m_preferences.string(CommunityService::kStateKey), QStringLiteral("community"));
    EXPECT_FALSE(service().isBusy());
}

struct JoinReplyCase {
    const char* name;
    CommunityReply reply;
};

// Near misses of the one reply that counts as a join: status 200 with a JSON object whose ok is
// the boolean true. CreatedIsNotOk has the right body under 201, OkAsText has the string "true",
// and TopLevelArray wraps a good object in a list.
const JoinReplyCase kJoinReplyCases[] = {
    {"CreatedIsNotOk", {201, R"({"ok":true})", "application/json", ""}},
    {"EmptyObject", {200, "{}", "application/json", ""}},
    {"OkFalse", {200, R"({"ok":false})", "application/json", ""}},
    {"OkAsText", {200, R"({"ok":"true"})", "application/json", ""}},
    {"HtmlPage", {200, "<html>ok</html>", "text/html", ""}},
    {"TopLevelArray", {200, R"([{"ok":true}])", "application/json", ""}},
    {"ServerError", {500, R"({"ok":true})", "application/json", ""}},
    {"RedirectedToPlainHttp", {302, "", "text/plain", "http://127.0.0.1:1/join"}},
};

// Joins the server fixture with a table row, so that a test body has both service() and
// GetParam().
class CommunityServiceJoinReplyTest : public CommunityServiceTest,
                                      public ::quillmere::testing::TableRow<JoinReplyCase> {};

// A refused reply leaves the state at PrivateOnly, the value for nothing stored, and ends the busy
// phase as a success does. The count of 1 shows that the request did go out, so the refusal comes
// from the reply and not from a missing precondition, and that the server is not asked a second
// time.
TABLE_TEST_P(CommunityServiceJoinReplyTest, OnlyOkTrueIn200Joins)
{
    configure();
    answer(GetParam().reply);
    EXPECT_FALSE(QCoro::waitFor(service().join(true)));
    EXPECT_EQ(requests(), 1);
    EXPECT_EQ(service().state(), CommunityState::PrivateOnly);
    EXPECT_FALSE(service().isBusy());
}

INSTANTIATE_TABLE(Cases, CommunityServiceJoinReplyTest, kJoinReplyCases,
                  [](const auto& testCase) { return std::string(testCase.param.name); });

// The session address differs from base() in its scheme and path while host and port agree, which
// is enough for it to be opened in place of the plain community page.
TEST_F(CommunityServiceTest, SessionAddressOpensOnlyOverHttpsOnTheSameHost)
{
    configure();
    // The loopback server is used over plain http, but this address need not answer: the test
    // checks what is handed to the desktop and loads nothing from it.
    const QString secure = QStringLiteral("https://127.0.0.1:%1/s/abc").arg(m_server.port());
    answer({200, QStringLiteral(R"({"ok":true,"url":"%1"})").arg(secure).toStdString(),
            "application/json", ""});
    QCoro::waitFor(service().openCommunityPage());
    EXPECT_EQ(m_lastPath, "/api/community/v1/session");
    EXPECT_EQ(m_lastBody, "{}");
    ASSERT_EQ(m_desktop.openedUrls.size(), 1);
    EXPECT_EQ(m_desktop.openedUrls.back(), QUrl(secure));
}

struct SessionReplyCase {
    const char* name;
    const char* body;
};

// Each row breaks one condition for opening the session address. OkFalse carries an https address
// on the right host but ok is false, PlainHttpUrl has the right host without https, and OtherHost
// has https with a foreign host.
const SessionReplyCase kSessionReplyCases[] = {
    {"NoUrl", R"({"ok":true})"},
    {"UrlNotAnAddress", R"({"ok":true,"url":"::::"})"},
    {"OkFalse", R"({"ok":false,"url":"https://127.0.0.1/s"})"},
    {"PlainHttpUrl", R"({"ok":true,"url":"http://127.0.0.1/s"})"},
    {"OtherHost", R"({"ok":true,"url":"https://elsewhere.example/s"})"},
    {"NotJson", "session"},
};

class CommunityServiceSessionReplyTest : public CommunityServiceTest,
                                         public ::quillmere::testing::TableRow<SessionReplyCase> {};

// A failed session request must not leave the user without a page. Status is 200 in all rows, so
// the body alone decides, and exactly one address is opened: the plain page, not the refused one
// followed by it.
TABLE_TEST_P(CommunityServiceSessionReplyTest, FallsBackToTheCommunityPage)
{
    configure();
    answer({200, GetParam().body, "application/json", ""});
    QCoro::waitFor(service().openCommunityPage());
    ASSERT_EQ(m_desktop.openedUrls.size(), 1);
    EXPECT_EQ(m_desktop.openedUrls.back(), QUrl(base() + QStringLiteral("/community")));
}

INSTANTIATE_TABLE(Cases, CommunityServiceSessionReplyTest, kSessionReplyCases,
                  [](const auto& testCase) { return std::string(testCase.param.name); });

// With no token there is nothing to ask a session for, so the service goes straight to the page.
// It differs from a missing base address, where no page opens.
TEST_F(CommunityServiceTest, WithoutATokenThePlainPageOpensUnasked)
{
    m_preferences.setString(CommunityService::kBaseUrlKey, base());
    QCoro::waitFor(service().openCommunityPage());
    EXPECT_EQ(requests(), 0);
    ASSERT_EQ(m_desktop.openedUrls.size(), 1);
    EXPECT_EQ(m_desktop.openedUrls.back(), QUrl(base() + QStringLiteral("/community")));
}

struct StateCase {
    const char* name;
    const char* stored; // nullptr: nothing stored
    CommunityState expected;
};

// Stored texts are matched exactly, case included: "public" restores PublicProfile, while "Public"
// and "open" are treated like an absent value and give PrivateOnly, the state that shares least.
const StateCase kStateCases[] = {
    {"Nothing", nullptr, CommunityState::PrivateOnly},
    {"Public", "public", CommunityState::PublicProfile},
    {"Community", "community", CommunityState::Community},
    {"CapitalisedIsUnknown", "Public", CommunityState::PrivateOnly},
    {"Open", "open", CommunityState::PrivateOnly},
};

class CommunityServiceStateTest : public CommunityServiceTest,
                                  public ::quillmere::testing::TableRow<StateCase> {};

TABLE_TEST_P(CommunityServiceStateTest, RestoresTheState)
{
    // Skipped for the Nothing row, so that the key stays absent there instead of being set from a
    // null text.
    if (GetParam().stored) {
        m_preferences.setString(CommunityService::kStateKey,
                                QString::fromLatin1(GetParam().stored));
    }
    // The service is built by this call, after the preference was written, so the state checked is
    // the one read at construction.
    EXPECT_EQ(service().state(), GetParam().expected);
}

INSTANTIATE_TABLE(Cases, CommunityServiceStateTest, kStateCases,
                  [](const auto& testCase) { return std::string(testCase.param.name); });

// The handle is encoded as a single path segment. In "a/../b c" the slashes become %2F and the
// space %20, so the dots cannot act as a step up to another path.
TEST_F(CommunityServiceTest, ProfileAddressKeepsTheHandleInOneSegment)
{
    m_preferences.setString(CommunityService::kBaseUrlKey, base());
    service().setHandle(QStringLiteral("ada"));
    EXPECT_EQ(service().profileURL(), QUrl(base() + QStringLiteral("/@ada")));
    service().setHandle(QStringLiteral("a/../b c"));
    // The fully encoded form is needed because the default text of a QUrl shows %20 as a space
    // again, which would hide whether the space was encoded.
    EXPECT_EQ(service().profileURL()->toString(QUrl::FullyEncoded),
              base() + QStringLiteral("/@a%2F..%2Fb%20c"));
    // Clearing the handle removes its key from the preferences instead of leaving an empty text
    // behind, and without a handle there is no profile address.
    service().setHandle(std::nullopt);
    EXPECT_EQ(service().profileURL(), std::nullopt);
    EXPECT_FALSE(m_preferences.contains(CommunityService::kHandleKey));
}

// The country may be missing and then decodes to nullopt. A required key missing from one entry
// rejects the whole snapshot, so the caller never gets a list with that entry silently dropped.
TEST_F(CommunityServiceTest, RankingDecodesWithoutCountryButNotWithoutARequiredKey)
{
    const char* withoutCountry =
        R"({"global":[{"period":"m:2026-03","periodLabel":"March 2026","rank":4,)"
        R"("population":90,"rankLabel":"#4"}],"providers":[],"achievements":["top_25"],)"
        R"("fetchedAt":700000000})";
    m_preferences.setData(CommunityService::kRankingKey, withoutCountry);
    ASSERT_TRUE(service().ranking());
    EXPECT_EQ(service().ranking()->global.front().rank, 4);
    EXPECT_EQ(service().ranking()->country, std::nullopt);
    // The stored number counts seconds from 2001, not from 1970; reading it on the other scale
    // would shift the time by 31 years.
    EXPECT_EQ(service().ranking()->fetchedAt.secondsSince2001(), 700000000);

    const char* withoutRankLabel =
        R"({"global":[{"period":"m:2026-03","periodLabel":"March 2026","rank":4,)"
        R"("population":90}],"providers":[],"achievements":[],"fetchedAt":0})";
    EXPECT_EQ(CommunityService::RankingSnapshot::fromJson(
                  QJsonDocument::fromJson(withoutRankLabel).object()),
              std::nullopt);
}

// A running service has to notice values written straight to the preferences, as opposed to its
// own setters, and to announce each change with one signal.
TEST_F(CommunityServiceTest, FollowsTheSyncTimeAndRankingStoredLater)
{
    const base::Instant first = base::Instant::fromSecondsSince2001(700000000);
    m_preferences.setDate(CommunityService::kLastSyncKey, first);
    EXPECT_EQ(service().lastSync(), first);
    EXPECT_EQ(service().ranking(), std::nullopt);
    // The spies are attached after the first values were read, so their counts cover the later
    // writes alone.
    QSignalSpy synced(&service(), &CommunityService::lastSyncChanged);
    QSignalSpy ranked(&service(), &CommunityService::rankingChanged);

    m_preferences.setDate(CommunityService::kLastSyncKey, first + 600.0);
    // The fetchedAt of 700000600 is the first instant plus 600 seconds, the same moment as the new
    // sync time.
    m_preferences.setData(
        CommunityService::kRankingKey,
        R"({"global":[],"providers":[],"achievements":[],"fetchedAt":700000600})");
    EXPECT_EQ(service().lastSync(), first + 600.0);
    EXPECT_EQ(synced.count(), 1);
    ASSERT_TRUE(service().ranking());
    EXPECT_EQ(service().ranking()->fetchedAt, first + 600.0);
    EXPECT_EQ(ranked.count(), 1);

    // Not a date: no sync time, as at start.
    m_preferences.setString(CommunityService::kLastSyncKey, QStringLiteral("soon"));
    EXPECT_EQ(service().lastSync(), std::nullopt);
    // Losing the sync time is a change as well and is signalled like a new one, which brings the
    // count from 1 to 2.
    EXPECT_EQ(synced.count(), 2);
}

TEST_F(CommunityServiceTest, JoinSheetShowsTheFailureLineAndStaysOpen)
{
    m_preferences.setString(CommunityService::kBaseUrlKey, base()); // no token yet
    CommunityJoinSheet sheet(service());
    EXPECT_TRUE(sheet.shareProviders());
    EXPECT_FALSE(sheet.hasFailed());
    QCoro::waitFor(sheet.join());
    EXPECT_TRUE(sheet.hasFailed());
    // A QDialog's result is Rejected until accept() is called, so this shows that the failed join
    // did not close the sheet as a success.
    EXPECT_EQ(sheet.result(), QDialog::Rejected);
    EXPECT_EQ(requests(), 0);
}

// Headings are looked up by object name, so those names are part of what the sheet must keep. Each
// heading holds one symbol and one label that have to share a colour.
TEST_F(CommunityServiceTest, JoinSheetHeadsItsListsAndItsFailureWithSymbols)
{
    m_preferences.setString(CommunityService::kBaseUrlKey, base()); // no token: the join fails
    CommunityJoinSheet sheet(service());
    // Two of the colours are taken from the sheet's own palette, so the expectation holds in
    // whatever look the test runs; the orange of the failure line is fixed.
    const struct {
        const char* heading;
        const char* symbol;
        QColor color;
    } expected[] = {
        {"Quillmere shares", "arrow.up.circle.fill", sheet.palette().color(QPalette::Highlight)},
        {"Quillmere never shares", "lock.fill", ui::kit::secondaryText(sheet.palette())},
        {"failure", "exclamationmark.triangle", QColor(255, 149, 0)},
    };
    for (const auto& row : expected) {
        SCOPED_TRACE(row.heading);
        const QWidget* heading = sheet.findChild<QWidget*>(QString::fromLatin1(row.heading));
        ASSERT_NE(heading, nullptr);
        const auto* symbol = heading->findChild<system::SymbolView*>();
        ASSERT_NE(symbol, nullptr);
        EXPECT_EQ(symbol->name(), QString::fromLatin1(row.symbol));
        EXPECT_EQ(symbol->color(), row.color);
        const auto* text = heading->findChild<QLabel*>();
        ASSERT_NE(text, nullptr);
        EXPECT_EQ(text->palette().color(QPalette::WindowText), row.color);
    }
    const QWidget* failure = sheet.findChild<QWidget*>(QStringLiteral("failure"));
    // The sheet is never shown, so isVisible() would be false before and after the join.
    // isVisibleTo() asks whether the line would appear if the sheet did.
    EXPECT_FALSE(failure->isVisibleTo(&sheet));
    QCoro::waitFor(sheet.join());
    EXPECT_TRUE(failure->isVisibleTo(&sheet));
    EXPECT_EQ(failure->findChild<QLabel*>()->text(),
              QStringLiteral("Could not reach Community. Your activity is untouched; try again in "
                             "a moment."));
}

// The busy look lasts only while the request is under way, so it is captured from inside the
// busyChanged signal; after waitFor returns, the button is back in its resting look.
TEST_F(CommunityServiceTest, JoinButtonShowsOnlyProgressWhileTheJoinRuns)
{
    configure();
    CommunityJoinSheet sheet(service());
    QPushButton* button = sheet.joinButton();
    // The turning indicator is the button's icon while it is there.
    const auto progressShown = [button] {
        // Both parts are asked for, because a SpinnerIcon child alone does not prove that the
        // button has an icon to draw.
        return button->findChild<ui::kit::SpinnerIcon*>() != nullptr && !button->icon().isNull();
    };
    EXPECT_EQ(button->text(), QStringLiteral("Join and see my rank"));
    EXPECT_FALSE(progressShown());
    // Taken before the join and compared afterwards: the minimum width must stay put although the
    // text is emptied and set again.
    const int width = button->minimumWidth();
    // These three start with the opposite of what is expected, so the test also fails if the
    // signal never arrives while the service is busy.
    QString textWhileBusy = QStringLiteral("not seen");
    bool progressWhileBusy = false;
    bool enabledWhileBusy = true;
    // Connected after the sheet's own connection, so it sees the sheet as redrawn.
    QObject::connect(&service(), &CommunityService::busyChanged, &sheet, [&] {
        // The return to idle is left out, since it would overwrite the captured values with the
        // resting look.
        if (service().isBusy()) {
            textWhileBusy = button->text();
            progressWhileBusy = progressShown();
            enabledWhileBusy = button->isEnabled();
        }
    });
    QCoro::waitFor(sheet.join());
    EXPECT_EQ(textWhileBusy, QString());
    EXPECT_TRUE(progressWhileBusy);
    EXPECT_FALSE(enabledWhileBusy);
    EXPECT_EQ(button->minimumWidth(), width);
    EXPECT_EQ(button->text(), QStringLiteral("Join and see my rank"));
    EXPECT_FALSE(progressShown());
}

TEST_F(CommunityServiceTest, JoinSheetSendsTheToggleAndClosesOnSuccess)
{
    configure();
    CommunityJoinSheet sheet(service());
    // The sheet starts with the toggle on, so false in the request body can only come from this
    // call.
    sheet.setShareProviders(false);
    QCoro::waitFor(sheet.join());
    EXPECT_EQ(m_lastBody, R"({"shareProviders":false})");
    EXPECT_FALSE(sheet.hasFailed());
    EXPECT_EQ(sheet.result(), QDialog::Accepted);
    EXPECT_TRUE(sheet.joinButton()->isEnabled());
}

// The card is built without a service and merely reports clicks. All its buttons are clicked once,
// and one signal of each kind shows that no button triggers both and that no two share one.
TEST(CommunityInviteCardTest, ShowsTheStreakAndHandsButtonsToTheHost)
{
    CommunityInviteCard card(7);
    EXPECT_EQ(card.headline(), QStringLiteral("You're on a 7 day streak"));
    QSignalSpy joins(&card, &CommunityInviteCard::joinRequested);
    QSignalSpy dismissals(&card, &CommunityInviteCard::dismissRequested);
    for (QPushButton* button : card.findChildren<QPushButton*>()) {
        button->click();
    }
    EXPECT_EQ(joins.count(), 1);
    EXPECT_EQ(dismissals.count(), 1);
    // "Not now" reads as a link in the caption's size.
    const auto* notNow = card.findChild<QPushButton*>(QStringLiteral("notNow"));
    ASSERT_NE(notNow, nullptr);
    EXPECT_TRUE(notNow->isFlat());
    EXPECT_EQ(notNow->font().pointSizeF(), 10.0);
    EXPECT_EQ(notNow->palette().color(QPalette::ButtonText),
              card.palette().color(QPalette::Highlight));
}

// A streak is named from two days on. Zero, one and a negative count share the neutral headline,
// and 1500 is written without a thousands separator.
TEST(CommunityInviteHeadlineTest, CountsAStreakFromTwoDays)
{
    EXPECT_EQ(CommunityService::inviteHeadline(0), QStringLiteral("You've been busy"));
    EXPECT_EQ(CommunityService::inviteHeadline(1), QStringLiteral("You've been busy"));
    EXPECT_EQ(CommunityService::inviteHeadline(-3), QStringLiteral("You've been busy"));
    EXPECT_EQ(CommunityService::inviteHeadline(2), QStringLiteral("You're on a 2 day streak"));
    EXPECT_EQ(CommunityService::inviteHeadline(1500),
              QStringLiteral("You're on a 1500 day streak"));
}

} // namespace
} // namespace quillmere::activity
