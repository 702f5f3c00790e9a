#include "providers/cursor/CursorSignIn.h"

#include "base/Clock.h"
#include "base/Detached.h"
#include "core/ProviderFetchOutcome.h"
#include "platform/LogCapture.h"
#include "providers/ReplyTable.h"
#include "providers/cursor/CursorOwnSession.h"
#include "providers/cursor/CursorSessionSource.h"
#include "providers/cursor/CursorSignInService.h"
#include "providers/cursor/CursorTestTokens.h"
#include "support/TableTest.h"
#include "support/TempHome.h"
#include "system/EventWait.h"

#include <QCoroTask>
#include <QJsonDocument>
#include <QStringList>
#include <QUrlQuery>

#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace quillmere::providers::cursor {
namespace {

namespace replies = quillmere::testing::replies;
using quillmere::testing::cursorToken;
using quillmere::testing::cursorTokenFor;
using quillmere::testing::ReplyHost;
using quillmere::testing::ScopedKeyring;
using system::testing::waitUntil;
using Tokens = CursorSignIn::Tokens;
using Renewal = CursorSignIn::Renewal;
using RenewalKind = CursorSignIn::Renewal::Kind;

constexpr double kSignInNow = 1'800'000'000;
const QString kOwnAccount = QStringLiteral("cursor-test-session");

// A token for user "u1" that runs out `seconds` after kSignInNow.
QString signInTokenExpiringIn(double seconds)
{
    return cursorToken(R"({"sub":"auth0|u1","exp":)" +
                       QByteArray::number(qint64(kSignInNow + seconds)) + "}");
}

std::string pollBody(const QString& access, const QString& refresh)
{
    return QJsonDocument(QJsonObject{{QStringLiteral("accessToken"), access},
                                     {QStringLiteral("refreshToken"), refresh}})
        .toJson(QJsonDocument::Compact)
        .toStdString();
}

TEST(CursorSignInRequestTest, LoginAddressCarriesTheChallengeOfThePollVerifier)
{
    // The verifier and challenge of RFC 7636's own example.
    const CursorSignIn::Request request(
        QStringLiteral("0f8fad5b-d9cb-469f-a165-70867728950e"),
        QStringLiteral("dBjftJeZ4CVP-mB92K27uhbUJU1p1r_wW1gFWFOEjXk"),
        CursorSignInHosts{QStringLiteral("https://web.example"),
                          QStringLiteral("https://api.example")});
    EXPECT_EQ(request.loginURL.toString().toStdString(),
              QStringLiteral("https://web.example/loginDeepControl?challenge="
                             "E9Melhoa2OwvFrEMTJguCHaoeK1t8URWbuGJSstw-cM&uuid=0f8fad5b-d9cb-469f-"
                             "a165-70867728950e&mode=login&redirectTarget=cli")
                  .toStdString());
    EXPECT_EQ(request.pollURL.toString().toStdString(),
              QStringLiteral("https://api.example/auth/poll?uuid=0f8fad5b-d9cb-469f-a165-"
                             "70867728950e&verifier=dBjftJeZ4CVP-mB92K27uhbUJU1p1r_wW1gFWFOEjXk")
                  .toStdString());
}

TEST(CursorSignInRequestTest, VerifierIsUnpaddedBase64UrlOf32Bytes)
{
    const QString verifier = CursorSignIn::makeVerifier();
    EXPECT_EQ(verifier.size(), 43);
    EXPECT_FALSE(verifier.contains(u'=') || verifier.contains(u'+') || verifier.contains(u'/'));
    EXPECT_NE(verifier, CursorSignIn::makeVerifier());
}

TEST(CursorSignInRequestTest, TokensRoundTripThroughJson)
{
    const Tokens tokens{QStringLiteral("a.b.c"), QStringLiteral("r")};
    EXPECT_EQ(Tokens::fromJson(tokens.toJson()), tokens);
    EXPECT_EQ(Tokens::fromJson(QJsonObject{{QStringLiteral("accessToken"), 1}}), std::nullopt);
}

struct CursorPollReplyCase {
    const char* name;
    QByteArray body;
    bool accepted;
};

const QString kPollAccess = cursorTokenFor(QStringLiteral("auth0|u1"));

const CursorPollReplyCase kCursorPollReplyCases[] = {
    {"Pair", QByteArray::fromStdString(pollBody(kPollAccess, QStringLiteral("r1"))), true},
    {"EmptyRefresh", QByteArray::fromStdString(pollBody(kPollAccess, QString())), false},
    {"EmptyAccess", QByteArray::fromStdString(pollBody(QString(), QStringLiteral("r1"))), false},
    {"AccessWithoutSub",
     QByteArray::fromStdString(pollBody(cursorToken(R"({"exp":1})"), QStringLiteral("r1"))), false},
    {"RefreshNotText", R"({"accessToken":"a.b.c","refreshToken":7})", false},
    {"Html", "<html>Signing in</html>", false},
    {"Cut", R"({"accessToken":")", false},
};

class CursorPollReplyTest : public ::quillmere::testing::TableTest<CursorPollReplyCase> {};

TABLE_TEST_P(CursorPollReplyTest, AcceptsOnlyAUsablePair)
{
    const CursorPollReplyCase& c = GetParam();
    EXPECT_EQ(CursorSignIn::parsePollReply(c.body).has_value(), c.accepted);
}

INSTANTIATE_TABLE(Cases, CursorPollReplyTest, kCursorPollReplyCases,
                  [](const auto& testCase) { return std::string(testCase.param.name); });

struct CursorRenewalReplyCase {
    const char* name;
    int status;
    QByteArray body;
    Renewal expected;
};

const QString kRenewedAccess = cursorTokenFor(QStringLiteral("auth0|u1"));

const CursorRenewalReplyCase kCursorRenewalReplyCases[] = {
    {"Renewed", 200, R"({"access_token":")" + kRenewedAccess.toUtf8() + R"("})",
     Renewal{RenewalKind::renewed, kRenewedAccess}},
    {"LogoutEvenWithErrorStatus", 401, R"({"shouldLogout":true})", Renewal{RenewalKind::ended, {}}},
    {"LogoutWinsOverAToken", 200,
     R"({"shouldLogout":true,"access_token":")" + kRenewedAccess.toUtf8() + R"("})",
     Renewal{RenewalKind::ended, {}}},
    {"LogoutAsTextIsNoLogout", 400, R"({"shouldLogout":"true"})", Renewal{}},
    {"TokenWithErrorStatus", 500, R"({"access_token":")" + kRenewedAccess.toUtf8() + R"("})",
     Renewal{}},
    {"TokenWithoutSub", 200, R"({"access_token":"a.e30.c"})", Renewal{}},
    {"NotAnObject", 200, "[]", Renewal{}},
    {"Html", 200, "<html></html>", Renewal{}},
};

class CursorRenewalReplyTest : public ::quillmere::testing::TableTest<CursorRenewalReplyCase> {};

TABLE_TEST_P(CursorRenewalReplyTest, DecidesTheRenewal)
{
    const CursorRenewalReplyCase& c = GetParam();
    EXPECT_EQ(CursorSignIn::parseRenewalReply(c.status, c.body), c.expected);
}

INSTANTIATE_TABLE(Cases, CursorRenewalReplyTest, kCursorRenewalReplyCases,
                  [](const auto& testCase) { return std::string(testCase.param.name); });

TEST(CursorSignInExpiryTest, ReadsTheExpiryClaim)
{
    const base::Instant now = base::Instant::fromSecondsSince1970(kSignInNow);
    EXPECT_EQ(CursorSignIn::secondsUntilExpiry(signInTokenExpiringIn(90), now), 90.0);
    EXPECT_EQ(CursorSignIn::secondsUntilExpiry(signInTokenExpiringIn(-5), now), -5.0);
    EXPECT_EQ(CursorSignIn::secondsUntilExpiry(cursorToken(R"({"sub":"u"})"), now), std::nullopt);
    EXPECT_EQ(CursorSignIn::secondsUntilExpiry(cursorToken(R"({"exp":"9"})"), now), std::nullopt);
    EXPECT_EQ(CursorSignIn::secondsUntilExpiry(QStringLiteral("single"), now), std::nullopt);
    EXPECT_EQ(CursorSignIn::secondsUntilExpiry(QStringLiteral("a.!!!.c"), now), std::nullopt);
}

TEST(CursorSignInExpiryTest, ReadsEitherAlphabetButNoStrayCharacter)
{
    const base::Instant now = base::Instant::fromSecondsSince1970(kSignInNow);
    // {"exp":<now + 60>,"n":"?>?"} encodes with "/" and "+" in the standard alphabet.
    const QByteArray payload =
        R"({"exp":)" + QByteArray::number(qint64(kSignInNow) + 60) + R"(,"n":"?>?"})";
    const QString standard = QString::fromLatin1(payload.toBase64());
    ASSERT_TRUE(standard.contains(u'/') || standard.contains(u'+'));
    EXPECT_EQ(CursorSignIn::secondsUntilExpiry(
                  QStringLiteral("h.") + standard + QStringLiteral(".s"), now),
              60.0);
    EXPECT_EQ(CursorSignIn::secondsUntilExpiry(
                  QStringLiteral("h.*") + standard + QStringLiteral(".s"), now),
              std::nullopt);
}

// A sign-in against a loopback Cursor, on a clock that moves only when told.
class CursorSignInFlowTest : public ::testing::Test {
protected:
    CursorSignInFlowTest()
    {
        service.openURL = [this](const QUrl& url) {
            opened.append(url);
            return browserWorks;
        };
        service.copyText = [this](const QString& text) { copied.append(text); };
        service.ownSession = session;
    }

    // Starts a sign-in whose outcome lands in `outcome`.
    void startSignIn(bool copyLink)
    {
        base::startDetached(
            [this, copyLink]() -> QCoro::Task<> { outcome = co_await service.signIn(copyLink); });
    }

    // Lets the poll send its next request and go to sleep, then wakes it.
    void nextPollRound()
    {
        awaitSleepingPoll();
        wakePoll();
    }
    // A poll woken by the last round may still count as asleep until it runs, so a request
    // sent since then is waited for too.
    void awaitSleepingPoll()
    {
        ASSERT_TRUE(waitUntil([&] {
            return (host.requests().size() > m_requestsAtWake &&
                    keyring.clock().sleeperCount() > 0) ||
                   outcome;
        }));
    }
    // The woken poll sends its request at once, which the host answers on a thread of its own:
    // an answer for it is set before this.
    void wakePoll()
    {
        m_requestsAtWake = host.requests().size();
        keyring.clock().advance(CursorSignIn::kMaxWaitSeconds);
    }

    std::optional<CursorSignInError> error() const
    {
        const auto* failure = outcome ? std::get_if<CursorSignInError>(&*outcome) : nullptr;
        return failure ? std::optional(*failure) : std::nullopt;
    }

    ScopedKeyring keyring;
    ReplyHost host;
    std::shared_ptr<CursorOwnSession> session = std::make_shared<CursorOwnSession>(
        kOwnAccount, CursorSignInHosts{host.base(), host.base()});
    CursorSignInService service{keyring.clock(), CursorSignInHosts{host.base(), host.base()}};
    QList<QUrl> opened;
    QStringList copied;
    bool browserWorks = true;
    std::optional<CursorSignInService::Outcome> outcome;
    std::size_t m_requestsAtWake = 0;
};

TEST_F(CursorSignInFlowTest, PollsThroughNotFoundUntilTheTokensCome)
{
    startSignIn(false);
    ASSERT_EQ(opened.size(), 1);
    EXPECT_TRUE(service.isSigningIn());
    nextPollRound();     // 404
    awaitSleepingPoll(); // 404
    const QString access = cursorTokenFor(QStringLiteral("auth0|u1"));
    host.answer("/auth/poll", replies::json(pollBody(access, QStringLiteral("r1"))));
    wakePoll();
    ASSERT_TRUE(waitUntil([&] { return outcome.has_value(); }));
    EXPECT_EQ(std::get<Tokens>(*outcome), (Tokens{access, QStringLiteral("r1")}));
    EXPECT_EQ(host.requests().size(), 3u);
    const QUrlQuery sent(QString::fromStdString(host.requests().front().query));
    const QUrlQuery login(opened.front());
    EXPECT_EQ(CursorSignIn::challenge(sent.queryItemValue(QStringLiteral("verifier"))),
              login.queryItemValue(QStringLiteral("challenge")));
    EXPECT_EQ(sent.queryItemValue(QStringLiteral("uuid")),
              login.queryItemValue(QStringLiteral("uuid")));
    EXPECT_EQ(host.requests().front().header("content-type"), "application/json");
    // Cursor gets the content type alone: no agent of ours.
    EXPECT_EQ(host.requests().front().ownHeaderNames(), std::vector<std::string>{"content-type"});
    EXPECT_FALSE(service.isSigningIn());
}

TEST_F(CursorSignInFlowTest, AHalfPairKeepsThePollGoing)
{
    startSignIn(false);
    host.answer("/auth/poll", replies::json(pollBody(kPollAccess, QString())));
    nextPollRound();
    nextPollRound();
    EXPECT_FALSE(outcome.has_value());
    service.cancel();
    ASSERT_TRUE(waitUntil([&] { return outcome.has_value(); }));
    EXPECT_EQ(error(), CursorSignInError::cancelled);
}

TEST_F(CursorSignInFlowTest, EndlessNotFoundTimesOutAfterFiveMinutes)
{
    startSignIn(false);
    int rounds = 0;
    while (!outcome && rounds < 100) {
        ASSERT_TRUE(waitUntil([&] { return keyring.clock().sleeperCount() > 0 || outcome; }));
        if (!outcome) {
            keyring.clock().advance(CursorSignIn::kMaxWaitSeconds);
        }
        ++rounds;
    }
    EXPECT_EQ(error(), CursorSignInError::timeout);
    EXPECT_EQ(cursorSignInErrorText(*error()),
              QStringLiteral("The Cursor sign-in timed out. Try again."));
    // 1 + 1.2 + ... + 4.2998 (36.7 s in nine waits), then 5 s each: the clock here moves 5 s
    // per round, so 300 s hold exactly 60 requests.
    EXPECT_EQ(host.requests().size(), 60u);
}

TEST_F(CursorSignInFlowTest, SecondSignInIsRefusedAndTheFirstCompletes)
{
    startSignIn(false);
    std::optional<CursorSignInService::Outcome> second;
    base::startDetached(
        [this, &second]() -> QCoro::Task<> { second = co_await service.signIn(false); });
    ASSERT_TRUE(waitUntil([&] { return second.has_value(); }));
    EXPECT_EQ(std::get<CursorSignInError>(*second), CursorSignInError::alreadyOpen);
    EXPECT_EQ(cursorSignInErrorText(CursorSignInError::alreadyOpen),
              QStringLiteral("A Cursor sign-in is already waiting in your browser."));
    host.answer("/auth/poll", replies::json(pollBody(kPollAccess, QStringLiteral("r1"))));
    nextPollRound();
    ASSERT_TRUE(waitUntil([&] { return outcome.has_value(); }));
    EXPECT_TRUE(std::holds_alternative<Tokens>(*outcome));
}

TEST_F(CursorSignInFlowTest, NoBrowserFailsAtOnceAndLeavesTheServiceIdle)
{
    browserWorks = false;
    startSignIn(false);
    ASSERT_TRUE(waitUntil([&] { return outcome.has_value(); }));
    EXPECT_EQ(error(), CursorSignInError::browserUnavailable);
    EXPECT_EQ(cursorSignInErrorText(*error()),
              QStringLiteral("Couldn't open your browser to sign in to Cursor."));
    EXPECT_FALSE(service.isSigningIn());
    EXPECT_TRUE(host.requests().empty());
    browserWorks = true;
    outcome.reset();
    startSignIn(false);
    EXPECT_TRUE(service.isSigningIn());
    service.cancel();
    ASSERT_TRUE(waitUntil([&] { return outcome.has_value(); }));
}

TEST_F(CursorSignInFlowTest, CopyLinkPutsTheAddressOnTheClipboardInsteadOfTheBrowser)
{
    startSignIn(true);
    EXPECT_TRUE(opened.isEmpty());
    ASSERT_EQ(copied.size(), 1);
    EXPECT_TRUE(copied.front().startsWith(host.base() + QStringLiteral("/loginDeepControl?")));
    nextPollRound();
    service.cancel();
    ASSERT_TRUE(waitUntil([&] { return outcome.has_value(); }));
    EXPECT_EQ(error(), CursorSignInError::cancelled);
}

TEST_F(CursorSignInFlowTest, OwnSignInStoresThePair)
{
    const QString access = cursorTokenFor(QStringLiteral("auth0|u1"));
    host.answer("/auth/poll", replies::json(pollBody(access, QStringLiteral("r1"))));
    std::optional<std::optional<CursorSignInError>> result;
    base::startDetached(
        [this, &result]() -> QCoro::Task<> { result = co_await service.signInOwnSession(); });
    ASSERT_TRUE(waitUntil([&] { return result.has_value(); }));
    EXPECT_EQ(*result, std::nullopt);
    EXPECT_EQ(QCoro::waitFor(session->tokens()), (Tokens{access, QStringLiteral("r1")}));
}

// The own session's renewal against a loopback Cursor API host.
class CursorOwnSessionTest : public ::testing::Test {
protected:
    void store(const QString& access, const QString& refresh = QStringLiteral("r0"))
    {
        const Tokens pair{access, refresh};
        ASSERT_TRUE(QCoro::waitFor(session->save(pair)));
    }

    void renewWith(const QString& access)
    {
        host.answer("/oauth/token",
                    replies::json(R"({"access_token":")" + access.toStdString() + R"("})"));
    }

    std::optional<QString> current(double later = 0)
    {
        const base::Instant at = base::Instant::fromSecondsSince1970(kSignInNow + later);
        return QCoro::waitFor(session->currentToken(at));
    }

    std::size_t renewals() const { return host.requests().size(); }

    ScopedKeyring keyring;
    ReplyHost host;
    std::shared_ptr<CursorOwnSession> session = std::make_shared<CursorOwnSession>(
        kOwnAccount, CursorSignInHosts{host.base(), host.base()});
};

TEST_F(CursorOwnSessionTest, NothingStoredIsNoToken)
{
    EXPECT_EQ(current(), std::nullopt);
    keyring.putRaw(kOwnAccount, "not json");
    EXPECT_EQ(current(), std::nullopt);
    EXPECT_EQ(renewals(), 0u);
}

TEST_F(CursorOwnSessionTest, ThirtyOneDaysLeftNeedsNoRenewal)
{
    const QString token = signInTokenExpiringIn(31 * 86400.0);
    store(token);
    EXPECT_EQ(current(), token);
    EXPECT_EQ(renewals(), 0u);
}

TEST_F(CursorOwnSessionTest, TokenWithoutExpiryIsUsedAsItIs)
{
    const QString token = cursorToken(R"({"sub":"auth0|u1"})");
    store(token);
    EXPECT_EQ(current(), token);
    EXPECT_EQ(renewals(), 0u);
}

TEST_F(CursorOwnSessionTest, TwentyNineDaysLeftRenewsThenWaitsSixHours)
{
    store(signInTokenExpiringIn(29 * 86400.0), QStringLiteral("refresh-1"));
    const QString renewed = signInTokenExpiringIn(28 * 86400.0);
    renewWith(renewed);
    EXPECT_EQ(current(), renewed);
    ASSERT_EQ(renewals(), 1u);
    const std::string body = host.requests().front().body;
    EXPECT_NE(body.find(R"("grant_type":"refresh_token")"), std::string::npos);
    EXPECT_NE(body.find(R"("refresh_token":"refresh-1")"), std::string::npos);
    EXPECT_NE(body.find(R"("client_id":")"), std::string::npos);
    EXPECT_EQ(host.requests().front().ownHeaderNames(), std::vector<std::string>{"content-type"});
    EXPECT_EQ(current(21'599), renewed);
    EXPECT_EQ(renewals(), 1u);
    EXPECT_EQ(current(21'600), renewed);
    EXPECT_EQ(renewals(), 2u);
}

TEST_F(CursorOwnSessionTest, RenewedTokenIsStoredAsBothHalvesOfThePair)
{
    store(signInTokenExpiringIn(29 * 86400.0), QStringLiteral("refresh-1"));
    const QString renewed = signInTokenExpiringIn(28 * 86400.0);
    renewWith(renewed);
    EXPECT_EQ(current(), renewed);
    // The reply carries only the access token, which stands for the refresh token too.
    EXPECT_EQ(QCoro::waitFor(session->tokens()), (Tokens{renewed, renewed}));
    renewWith(signInTokenExpiringIn(27 * 86400.0));
    current(21'600);
    ASSERT_EQ(renewals(), 2u);
    const std::string next = host.requests()[1].body;
    EXPECT_NE(next.find(R"("refresh_token":")" + renewed.toStdString() + '"'), std::string::npos);
}

TEST_F(CursorOwnSessionTest, LastMinuteTokenRenewsRightAfterARenewal)
{
    store(signInTokenExpiringIn(29 * 86400.0));
    renewWith(signInTokenExpiringIn(90));
    current();
    const QString fresh = signInTokenExpiringIn(40 * 86400.0);
    renewWith(fresh);
    // 60 s later the renewed token has 30 s left: renewed again, six hours or not.
    EXPECT_EQ(current(60), fresh);
    EXPECT_EQ(renewals(), 2u);
}

TEST_F(CursorOwnSessionTest, FailedRenewalBlocksRequestsForSixHours)
{
    const QString token = signInTokenExpiringIn(3600);
    store(token);
    host.answer("/oauth/token", replies::serverError());
    EXPECT_EQ(current(), token);
    EXPECT_EQ(current(1800), token);
    EXPECT_EQ(renewals(), 1u);
    // With 60 s or less left and renewals still blocked there is nothing usable.
    EXPECT_EQ(current(3540), std::nullopt);
    EXPECT_EQ(renewals(), 1u);
}

TEST_F(CursorOwnSessionTest, LogoutDeletesThePair)
{
    store(signInTokenExpiringIn(86400.0));
    host.answer("/oauth/token", replies::json(R"({"shouldLogout":true})", 401));
    EXPECT_EQ(current(), std::nullopt);
    EXPECT_EQ(keyring.raw(kOwnAccount), std::nullopt);
    EXPECT_EQ(current(), std::nullopt);
    EXPECT_EQ(renewals(), 1u);
}

TEST_F(CursorOwnSessionTest, RenewalsLogUnderTheSignInCategory)
{
    const platform::LogCapture log("quillmere.CursorSignIn");
    store(signInTokenExpiringIn(29 * 86400.0));
    renewWith(signInTokenExpiringIn(40 * 86400.0));
    current();
    store(signInTokenExpiringIn(86400.0));
    host.answer("/oauth/token", replies::json(R"({"shouldLogout":true})", 401));
    current();
    EXPECT_EQ(log.messages(),
              (QStringList{QStringLiteral("Cursor session refreshed"),
                           QStringLiteral("Cursor ended Quillmere's session; sign in again")}));
}

TEST_F(CursorOwnSessionTest, LateAnswerLeavesANewerPairAlone)
{
    const QString newer = signInTokenExpiringIn(50 * 86400.0);
    store(newer, QStringLiteral("r-new"));
    renewWith(signInTokenExpiringIn(40 * 86400.0));
    // The renewal started from the old pair; the new sign-in stored its own meanwhile.
    const QString oldAccess = signInTokenExpiringIn(10);
    const QString oldRefresh = QStringLiteral("r-old");
    const base::Instant at = base::Instant::fromSecondsSince1970(kSignInNow);
    const Renewal late = QCoro::waitFor(session->renew(oldAccess, oldRefresh, at));
    EXPECT_EQ(late.kind, RenewalKind::failed);
    EXPECT_EQ(renewals(), 1u);
    EXPECT_EQ(QCoro::waitFor(session->tokens()), (Tokens{newer, QStringLiteral("r-new")}));
}

TEST_F(CursorOwnSessionTest, OwnSignInWinsOverCursorsOwnStores)
{
    const quillmere::testing::TempHome home;
    home.write(QStringLiteral(".cursor/auth.json"),
               R"({"accessToken":")" + cursorTokenFor(QStringLiteral("u-cli")).toUtf8() + R"("})");
    CursorSessionSource source(home.path(), home.file(QStringLiteral(".config")),
                               &keyring.secrets(), session);
    const base::Instant now = base::Instant::fromSecondsSince1970(kSignInNow);
    EXPECT_EQ(QCoro::waitFor(source.resolve(now)).source, CursorSessionSource::Source::cli);
    const QString own = signInTokenExpiringIn(40 * 86400.0);
    store(own);
    const CursorSessionSource::Lookup lookup = QCoro::waitFor(source.resolve(now));
    EXPECT_EQ(lookup, (CursorSessionSource::Lookup{CursorSessionSource::Lookup::Kind::found, own,
                                                   CursorSessionSource::Source::quillmere}));
    EXPECT_EQ(CursorSessionSource::lookupText(lookup),
              QStringLiteral("from Quillmere's own sign-in"));
}

} // namespace
} // namespace quillmere::providers::cursor
