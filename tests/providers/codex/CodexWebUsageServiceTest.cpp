#include "providers/codex/CodexWebUsageService.h"

#include "base/Clock.h"
#include "providers/ReplyTable.h"
#include "support/TableTest.h"
#include "support/TempHome.h"

#include <QCoroTask>
#include <QDateTime>
#include <QJsonDocument>
#include <QLocale>
#include <QTimeZone>

#include <gtest/gtest.h>

#include <string>

namespace quillmere::providers::codex {
namespace {

namespace replies = quillmere::testing::replies;
using quillmere::testing::CannedReply;
using quillmere::testing::ReplyHost;
using ErrorKind = CodexWebServiceError::Kind;

constexpr const char* kUsagePath = "/backend-api/wham/usage";

// A JWT whose payload is `claims`; the signature is never checked here.
QString webToken(const QJsonObject& claims)
{
    const QByteArray payload =
        QJsonDocument(claims)
            .toJson(QJsonDocument::Compact)
            .toBase64(QByteArray::Base64UrlEncoding | QByteArray::OmitTrailingEquals);
    return QStringLiteral("eyJhbGciOiJub25lIn0.") + QString::fromLatin1(payload) +
           QStringLiteral(".sig");
}

QJsonObject accountClaims(const QString& accountId, const QString& email)
{
    return QJsonObject{{QStringLiteral("https://api.openai.com/auth"),
                        QJsonObject{{QStringLiteral("chatgpt_account_id"), accountId},
                                    {QStringLiteral("chatgpt_user_id"), QStringLiteral("user-1")}}},
                       {QStringLiteral("https://api.openai.com/profile"),
                        QJsonObject{{QStringLiteral("email"), email}}}};
}

class CodexWebUsageServiceTest : public ::testing::Test {
protected:
    CodexWebUsageServiceTest()
        : m_service(
              m_clock,
              [this](QString refreshToken) -> QCoro::Task<CodexTokenRenewal> {
                  m_renewedTokens.append(refreshToken);
                  co_await m_clock.sleep(m_renewalDelay);
                  co_return m_renewal(refreshToken);
              },
              CodexWebSettings{m_host.base(), m_host.base()})
    {
    }

    CodexWebCredentials credentials(std::optional<double> expiresIn = std::nullopt,
                                    std::optional<QString> refreshToken = QStringLiteral("rt-1"))
    {
        CodexWebCredentials made;
        made.accessToken =
            webToken(accountClaims(QStringLiteral("acct-1"), QStringLiteral("me@example.com")));
        made.refreshToken = refreshToken;
        if (expiresIn) {
            made.expiresAt = m_clock.now() + *expiresIn;
        }
        made.email = QStringLiteral("stored@example.com");
        made.planType = QStringLiteral("plus");
        return made;
    }

    static CodexTokenRenewal renewedWith(const QString& accessEmail, const QString& refreshToken)
    {
        CodexWebCredentials renewed;
        renewed.accessToken = webToken(accountClaims(QStringLiteral("acct-1"), accessEmail));
        renewed.refreshToken = refreshToken;
        return CodexTokenRenewal{renewed, CodexTokenRenewal::Failure::None, {}};
    }

    CodexWebResult<CodexWebUsage> fetch(const CodexWebCredentials& given)
    {
        return QCoro::waitFor(m_service.fetchUsage(given));
    }

    quillmere::testing::TempHome m_home;
    ReplyHost m_host;
    base::ManualClock m_clock{base::Instant::fromSecondsSince1970(1'780'000'000)};
    QStringList m_renewedTokens;
    double m_renewalDelay = 0.0;
    std::function<CodexTokenRenewal(const QString&)> m_renewal = [](const QString&) {
        return renewedWith(QStringLiteral("me@example.com"), QStringLiteral("rt-2"));
    };
    CodexWebUsageService m_service;
};

struct UsageFormCase {
    const char* name;
    const char* body;
    CodexRateLimitWindow primary;
    CodexRateLimitWindow secondary;
};

const base::Instant kWebReset = base::Instant::fromSecondsSince1970(1'780'003'600);

const UsageFormCase kUsageForms[] = {
    {"SessionAndWeek",
     R"({"rate_limit":{"primary_window":{"used_percent":12.5,"limit_window_seconds":18000,"reset_at":1780003600},)"
     R"("secondary_window":{"used_percent":40,"limit_window_seconds":604800,"reset_after_seconds":3600}}})",
     {12.5, 300, kWebReset},
     {40.0, 10080, kWebReset}},
    {"WeeklyPrimaryGoesToTheLongSlot",
     R"({"rate_limit":{"primary_window":{"used_percent":7,"limit_window_seconds":604800}}})",
     {},
     {7.0, 10080, std::nullopt}},
    {"JustUnderAWeekIsASession",
     R"({"rate_limit":{"primary_window":{"used_percent":1,"limit_window_seconds":604799}}})",
     {1.0, 10079, std::nullopt},
     {}},
    {"NoRateLimitGivesEmptyWindows", R"({"plan_type":"pro"})", {}, {}},
    {"MistypedMembersGiveDefaults",
     R"({"rate_limit":{"primary_window":{"used_percent":"12","limit_window_seconds":"x","reset_after_seconds":1.5}}})",
     {},
     {}},
};

class CodexWebUsageFormTest : public CodexWebUsageServiceTest,
                              public ::quillmere::testing::TableRow<UsageFormCase> {};

TABLE_TEST_P(CodexWebUsageFormTest, DecodesTheWindows)
{
    m_host.answer(kUsagePath, replies::json(GetParam().body));
    const CodexWebResult<CodexWebUsage> result = fetch(credentials());
    ASSERT_TRUE(result.isOk());
    EXPECT_EQ(result.value->limits.primary, GetParam().primary);
    EXPECT_EQ(result.value->limits.secondary, GetParam().secondary);
}

INSTANTIATE_TABLE(Cases, CodexWebUsageFormTest, kUsageForms,
                  [](const auto& testCase) { return std::string(testCase.param.name); });

CannedReply tooManyWith(const std::string& retryAfter)
{
    CannedReply reply = replies::json("{}", 429);
    reply.headers.emplace_back("Retry-After", retryAfter);
    return reply;
}

struct StatusCase {
    const char* name;
    CannedReply reply;
    CodexWebServiceError error;
    const char* text;
};

CodexWebServiceError rateLimitedFor(double seconds)
{
    CodexWebServiceError error = CodexWebServiceError::of(ErrorKind::RateLimited);
    error.retryAfter = seconds;
    return error;
}

CodexWebServiceError httpError(int status)
{
    CodexWebServiceError error = CodexWebServiceError::of(ErrorKind::HttpError);
    error.status = status;
    return error;
}

const StatusCase kStatusCases[] = {
    {"Unauthorized", replies::unauthorized(), CodexWebServiceError::of(ErrorKind::NeedsRelogin),
     "Session expired. Please sign in to OpenAI again."},
    {"Forbidden", replies::forbidden(), CodexWebServiceError::of(ErrorKind::NeedsRelogin),
     "Session expired. Please sign in to OpenAI again."},
    {"NotFound", replies::json("{}", 404), httpError(404),
     "ChatGPT usage endpoint returned HTTP 404."},
    {"RetryAfterSeconds", replies::rateLimited(), rateLimitedFor(120.0),
     "ChatGPT usage endpoint rate-limited (retry in 120s)."},
    {"RetryAfterNegative", tooManyWith("-3"), rateLimitedFor(0.0),
     "ChatGPT usage endpoint rate-limited (retry in 0s)."},
    {"RetryAfterOfDaysIsKept", tooManyWith("172800"), rateLimitedFor(172800.0),
     "ChatGPT usage endpoint rate-limited (retry in 172800s)."},
    {"RetryAfterHugeIsBounded", tooManyWith("1e30"), rateLimitedFor(9e18),
     "ChatGPT usage endpoint rate-limited (retry in 9000000000000000000s)."},
    {"RetryAfterUnreadable", tooManyWith("soon"), rateLimitedFor(300.0),
     "ChatGPT usage endpoint rate-limited (retry in 300s)."},
    {"RetryAfterMissing", replies::json("{}", 429), rateLimitedFor(300.0),
     "ChatGPT usage endpoint rate-limited (retry in 300s)."},
    {"ServiceUnavailable", replies::json("{}", 503),
     CodexWebServiceError::transient(QStringLiteral("HTTP 503")),
     "Codex usage transient error: HTTP 503"},
    {"HtmlPage", replies::html(), CodexWebServiceError::transient(QStringLiteral("Decode failed")),
     "Codex usage transient error: Decode failed"},
    {"ForeignRedirectIsNotFollowed", replies::foreignRedirect(), httpError(302),
     "ChatGPT usage endpoint returned HTTP 302."},
};

class CodexWebStatusTest : public CodexWebUsageServiceTest,
                           public ::quillmere::testing::TableRow<StatusCase> {};

TABLE_TEST_P(CodexWebStatusTest, MapsTheReply)
{
    m_host.answer(kUsagePath, GetParam().reply);
    const CodexWebResult<CodexWebUsage> result = fetch(credentials());
    ASSERT_TRUE(result.error);
    EXPECT_EQ(*result.error, GetParam().error);
    EXPECT_EQ(result.error->errorDescription().toStdString(), GetParam().text);
    EXPECT_FALSE(result.credentials); // nothing was renewed
}

INSTANTIATE_TABLE(Cases, CodexWebStatusTest, kStatusCases,
                  [](const auto& testCase) { return std::string(testCase.param.name); });

TEST_F(CodexWebUsageServiceTest, AHostNothingListensOnIsAPassingFailure)
{
    m_host.answerAll(replies::noConnection());
    CodexWebUsageService offline(m_clock, {}, CodexWebSettings{m_host.base(), m_host.base()});
    const CodexWebResult<CodexWebUsage> result = QCoro::waitFor(offline.fetchUsage(credentials()));
    ASSERT_TRUE(result.error);
    EXPECT_EQ(result.error->kind, CodexWebServiceError::Kind::Transient);
    // The network layer's own sentence, after "Network: ".
    EXPECT_EQ(result.error->errorDescription(),
              QStringLiteral("Codex usage transient error: Network: Connection refused"));
}

// An account removed, or a window closed, while its request runs: the answer comes to a
// service that has gone, and ends the request without touching it.
TEST_F(CodexWebUsageServiceTest, AnAnswerAfterItsServiceWentEndsTheRequest)
{
    m_host.answer(kUsagePath, replies::json(R"({"plan_type":"pro"})"));
    auto service = std::make_unique<CodexWebUsageService>(
        m_clock, CodexTokenRenewer{}, CodexWebSettings{m_host.base(), m_host.base()});
    const CodexWebCredentials given = credentials();
    QCoro::Task<CodexWebResult<CodexWebUsage>> running = service->fetchUsage(given);
    service.reset();
    const CodexWebResult<CodexWebUsage> result = QCoro::waitFor(running);
    EXPECT_FALSE(result.value);
    ASSERT_TRUE(result.error);
    EXPECT_EQ(result.error->kind, ErrorKind::Transient);
}

TEST_F(CodexWebUsageServiceTest, RetryAfterAsAnHttpDateCountsFromNow)
{
    const QString date =
        QLocale::c().toString((m_clock.now() + 600.0).toDateTime().toTimeZone(QTimeZone::utc()),
                              QStringLiteral("ddd, dd MMM yyyy HH:mm:ss 'GMT'"));
    m_host.answer(kUsagePath, tooManyWith(date.toStdString()));
    const CodexWebResult<CodexWebUsage> result = fetch(credentials());
    ASSERT_TRUE(result.error);
    EXPECT_EQ(result.error->retryAfter, 600.0);
}

TEST_F(CodexWebUsageServiceTest, SendsTheAccountHeadersAndTakesTheProfileEmail)
{
    m_host.answer(kUsagePath, replies::json(R"({"plan_type":"pro"})"));
    const CodexWebResult<CodexWebUsage> result = fetch(credentials());
    ASSERT_TRUE(result.isOk());
    EXPECT_EQ(result.value->account,
              (CodexWebAccountInfo{QStringLiteral("pro"), QStringLiteral("acct-1"),
                                   QStringLiteral("user-1"), QStringLiteral("me@example.com")}));
    const quillmere::testing::RecordedRequest request = m_host.requests().at(0);
    EXPECT_EQ(request.header("authorization"), "Bearer " + credentials().accessToken.toStdString());
    EXPECT_EQ(request.header("chatgpt-account-id"), "acct-1");
    EXPECT_EQ(request.header("origin"), m_host.base().toStdString());
    EXPECT_EQ(request.header("referer"), m_host.base().toStdString() + "/");
    EXPECT_EQ(request.header("user-agent"), "Mozilla/5.0");
}

TEST_F(CodexWebUsageServiceTest, ATokenWithoutClaimsSendsNothing)
{
    CodexWebCredentials broken = credentials();
    broken.accessToken = QStringLiteral("nodots");
    const CodexWebResult<CodexWebUsage> result = fetch(broken);
    EXPECT_EQ(result.error, CodexWebServiceError::of(ErrorKind::InvalidToken));
    EXPECT_TRUE(m_host.requests().empty());
}

TEST_F(CodexWebUsageServiceTest, RenewsSixtySecondsBeforeExpiryAndNotSooner)
{
    m_host.answer(kUsagePath, replies::json("{}"));
    EXPECT_TRUE(fetch(credentials(61.0)).isOk());
    EXPECT_TRUE(m_renewedTokens.isEmpty());
    const CodexWebResult<CodexWebUsage> renewed = fetch(credentials(60.0));
    ASSERT_TRUE(renewed.isOk());
    EXPECT_EQ(m_renewedTokens, QStringList{QStringLiteral("rt-1")});
    EXPECT_EQ(renewed.credentials->refreshToken, QStringLiteral("rt-2"));
    // The renewal said nothing of e-mail and plan: the earlier ones stay.
    EXPECT_EQ(renewed.credentials->email, QStringLiteral("stored@example.com"));
    EXPECT_EQ(renewed.credentials->planType, QStringLiteral("plus"));
}

TEST_F(CodexWebUsageServiceTest, DueCredentialsWithoutRefreshTokenAreSentAsTheyAre)
{
    m_host.answer(kUsagePath, replies::unauthorized());
    const CodexWebResult<CodexWebUsage> result = fetch(credentials(-10.0, std::nullopt));
    EXPECT_EQ(result.error, CodexWebServiceError::of(ErrorKind::NeedsRelogin));
    EXPECT_TRUE(m_renewedTokens.isEmpty());
}

TEST_F(CodexWebUsageServiceTest, CredentialsRenewedBeforeAFailureReachTheCaller)
{
    m_host.answer(kUsagePath, replies::serverError());
    const CodexWebResult<CodexWebUsage> result = fetch(credentials(10.0));
    ASSERT_TRUE(result.error);
    ASSERT_TRUE(result.credentials);
    EXPECT_EQ(result.credentials->refreshToken, QStringLiteral("rt-2"));
}

TEST_F(CodexWebUsageServiceTest, OverlappingRenewalsOfOneTokenShareOneRequest)
{
    m_host.answer(kUsagePath, replies::json("{}"));
    m_renewalDelay = 1.0;
    const CodexWebCredentials expiring = credentials(10.0);
    QCoro::Task<CodexWebResult<CodexWebUsage>> first = m_service.fetchUsage(expiring);
    QCoro::Task<CodexWebResult<CodexWebUsage>> second = m_service.fetchUsage(expiring);
    m_clock.advance(1.0);
    EXPECT_TRUE(QCoro::waitFor(first).isOk());
    EXPECT_TRUE(QCoro::waitFor(second).isOk());
    EXPECT_EQ(m_renewedTokens.size(), 1);
}

struct GraceCase {
    const char* name;
    double after;
    bool retried;
};

const GraceCase kGraceCases[] = {
    {"Within", 299.0, true},
    {"Past", 301.0, false},
};

class CodexWebGraceTest : public CodexWebUsageServiceTest,
                          public ::quillmere::testing::TableRow<GraceCase> {};

TABLE_TEST_P(CodexWebGraceTest, RetriesOnceWithTheReplacedToken)
{
    m_host.answer(kUsagePath, replies::json("{}"));
    ASSERT_TRUE(fetch(credentials(10.0)).isOk()); // rt-1 renewed into rt-2: rt-1 kept
    m_clock.advance(GetParam().after);
    m_renewal = [](const QString& token) {
        if (token == QStringLiteral("rt-1")) {
            return renewedWith(QStringLiteral("me@example.com"), QStringLiteral("rt-3"));
        }
        return CodexTokenRenewal{std::nullopt, CodexTokenRenewal::Failure::Refused,
                                 QStringLiteral("invalid_grant")};
    };
    const CodexWebResult<CodexWebUsage> result = fetch(credentials(10.0, QStringLiteral("rt-2")));
    if (GetParam().retried) {
        ASSERT_TRUE(result.isOk());
        EXPECT_EQ(result.credentials->refreshToken, QStringLiteral("rt-3"));
        EXPECT_EQ(m_renewedTokens.last(), QStringLiteral("rt-1"));
        // The kept token served its one retry.
        EXPECT_EQ(m_service.takePreviousRefreshToken(), std::nullopt);
    } else {
        EXPECT_EQ(result.error, CodexWebServiceError::of(ErrorKind::NeedsRelogin));
        EXPECT_EQ(m_renewedTokens.last(), QStringLiteral("rt-2"));
    }
}

INSTANTIATE_TABLE(Cases, CodexWebGraceTest, kGraceCases,
                  [](const auto& testCase) { return std::string(testCase.param.name); });

TEST_F(CodexWebUsageServiceTest, APassingRenewalFailureIsTransient)
{
    m_renewal = [](const QString&) {
        return CodexTokenRenewal{std::nullopt, CodexTokenRenewal::Failure::Transient,
                                 QStringLiteral("Network: offline")};
    };
    const CodexWebResult<CodexWebUsage> result = fetch(credentials(10.0));
    EXPECT_EQ(result.error,
              CodexWebServiceError::transient(QStringLiteral("refresh Network: offline")));
    EXPECT_TRUE(m_host.requests().empty());
}

TEST_F(CodexWebUsageServiceTest, SendRefusesABodyThatIsNotAnObject)
{
    m_host.answer("/x", replies::html());
    const QString url = m_host.base() + QStringLiteral("/x");
    const QByteArray method = QByteArrayLiteral("GET");
    const CodexWebCredentials given = credentials();
    const CodexWebResult<QJsonObject> result =
        QCoro::waitFor(m_service.send(url, method, given, std::nullopt));
    EXPECT_EQ(result.error, CodexWebServiceError::of(ErrorKind::DecodeFailed));
}

} // namespace
} // namespace quillmere::providers::codex
