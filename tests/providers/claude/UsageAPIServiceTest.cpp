#include "providers/claude/api/UsageAPIService.h"

#include "base/Clock.h"
#include "base/Preferences.h"
#include "platform/LogCapture.h"
#include "platform/LoopbackServer.h"
#include "providers/claude/ClaudeUsageClient.h"
#include "providers/claude/credentials/ClaudeTokenSync.h"
#include "support/HeldPort.h"
#include "support/TableTest.h"
#include "support/TempHome.h"

#include <QCoroTask>
#include <QJsonArray>
#include <QNetworkAccessManager>

#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace quillmere::providers::claude {
namespace {

using Kind = APIError::Kind;

// What the loopback server answers next on one path; read on the server's thread.
struct Scripted {
    int status = 200;
    std::string body = "{}";
    std::optional<std::string> retryAfter;
    bool cutOff = false; // half the body is sent, then the connection closes
};

class UsageAPIServiceTest : public ::testing::Test {
protected:
    UsageAPIServiceTest()
    {
        m_server.server().Get("/api/oauth/usage",
                              [this](const httplib::Request& request, httplib::Response& response) {
                                  const bool savedReset = request.has_param("cedar_ember");
                                  (savedReset ? m_savedResetRequests : m_usageRequests)++;
                                  remember(request);
                                  answer(savedReset ? m_savedReset : m_usage, response);
                              });
        m_server.server().Get("/api/oauth/profile",
                              [this](const httplib::Request& request, httplib::Response& response) {
                                  m_profileRequests++;
                                  remember(request);
                                  answer(m_profile, response);
                              });
        m_server.server().Post("/v1/oauth/token", [this](const httplib::Request& request,
                                                         httplib::Response& response) {
            remember(request);
            answer(m_token, response);
        });
        m_server.start();
        m_service = makeService();
    }

    std::unique_ptr<UsageAPIService> makeService(ClaudeHosts hosts = {})
    {
        const QString base = QStringLiteral("http://127.0.0.1:%1").arg(m_server.port());
        if (hosts.apiBase == ClaudeHosts{}.apiBase) {
            hosts.apiBase = base;
        }
        if (hosts.signInBase == ClaudeHosts{}.signInBase) {
            hosts.signInBase = base;
        }
        return std::make_unique<UsageAPIService>(
            m_clock, m_preferences, [this] { return m_session; },
            [this](base::Instant deadline) { m_published.push_back(deadline); }, hosts);
    }

    void script(Scripted& target, Scripted value)
    {
        const std::lock_guard lock(m_mutex);
        target = std::move(value);
    }

    // Ten seconds on, so the request spacing lets the next request out at once.
    APIResult<UsageLimits> fetchUsage(const QString& token = QStringLiteral("token-a"))
    {
        m_clock.advance(10);
        return QCoro::waitFor(m_service->fetchUsage(token));
    }
    APIResult<UsageAPIService::Plan> fetchPlan(const QString& token = QStringLiteral("token-a"))
    {
        m_clock.advance(10);
        return QCoro::waitFor(m_service->fetchPlan(token));
    }

    std::optional<double> gateDelay(const QString& token = QStringLiteral("token-a")) const
    {
        const auto entry = m_service->rateLimitState().constFind(ClaudeTokenSync::sha256Hex(token));
        if (entry == m_service->rateLimitState().cend()) {
            return std::nullopt;
        }
        return entry->retryAt - m_clock.now();
    }

    std::string lastHeader(const char* name)
    {
        const std::lock_guard lock(m_mutex);
        return m_lastHeaders.count(name) ? m_lastHeaders.find(name)->second : std::string();
    }
    std::string lastBody()
    {
        const std::lock_guard lock(m_mutex);
        return m_lastBody;
    }

    Scripted m_usage;
    Scripted m_savedReset{200, R"({"cedar_ember":null})", {}};
    Scripted m_profile;
    Scripted m_token;
    std::atomic<int> m_usageRequests = 0;
    std::atomic<int> m_savedResetRequests = 0;
    std::atomic<int> m_profileRequests = 0;
    std::vector<base::Instant> m_published;

    quillmere::testing::TempHome m_home;
    base::Preferences m_preferences{m_home.file(QStringLiteral("preferences.json"))};
    std::shared_ptr<QNetworkAccessManager> m_session = std::make_shared<QNetworkAccessManager>();
    base::ManualClock m_clock;
    platform::LoopbackServer m_server;
    std::unique_ptr<UsageAPIService> m_service;

private:
    void remember(const httplib::Request& request)
    {
        const std::lock_guard lock(m_mutex);
        m_lastHeaders = request.headers;
        m_lastBody = request.body;
    }
    void answer(const Scripted& scripted, httplib::Response& response)
    {
        const std::lock_guard lock(m_mutex);
        response.status = scripted.status;
        if (scripted.retryAfter) {
            response.set_header("Retry-After", *scripted.retryAfter);
        }
        if (scripted.cutOff) {
            response.set_content_provider(
                scripted.body.size(), "application/json",
                [body = scripted.body](std::size_t, std::size_t, httplib::DataSink& sink) {
                    sink.write(body.data(), body.size() / 2);
                    return false;
                });
            return;
        }
        response.set_content(scripted.body, "application/json");
    }

    std::mutex m_mutex;
    httplib::Headers m_lastHeaders;
    std::string m_lastBody;
};

struct UsageCase {
    const char* name;
    Scripted reply;
    std::optional<APIError> error; // kind and status compared; nullopt: success
    std::optional<double> gateDelay;
    bool forbids;
};

const UsageCase kUsageCases[] = {
    {"Success",
     {200, R"({"five_hour":{"utilization":12}})", {}},
     std::nullopt,
     std::nullopt,
     false},
    {"MalformedBody",
     {200, "not json", {}},
     APIError::of(Kind::decodingError),
     std::nullopt,
     false},
    {"WrongShape",
     {200, R"({"five_hour":3})", {}},
     APIError::of(Kind::decodingError),
     std::nullopt,
     false},
    {"Unauthorized", {401, "{}", {}}, APIError::of(Kind::unauthorized), std::nullopt, false},
    {"PermissionError",
     {403, R"({"error":{"type":"permission_error"}})", {}},
     APIError::http(403),
     std::nullopt,
     true},
    {"ForbiddenOtherwise",
     {403, R"({"error":{"type":"other"}})", {}},
     APIError::http(403),
     std::nullopt,
     false},
    {"ForbiddenNotJson", {403, "permission_error", {}}, APIError::http(403), std::nullopt, false},
    {"RateLimitedSeconds", {429, "{}", "120"}, APIError::of(Kind::rateLimited), 120.0, false},
    {"RateLimitedShortSeconds", {429, "{}", "5"}, APIError::of(Kind::rateLimited), 60.0, false},
    {"RateLimitedHttpDate",
     {429, "{}", "Fri, 15 Jan 2027 08:10:10 GMT"},
     APIError::of(Kind::rateLimited),
     600.0,
     false},
    {"RateLimitedWithoutHeader", {429, "{}", {}}, APIError::of(Kind::rateLimited), 300.0, false},
    {"ServerError", {503, "<html>down</html>", {}}, APIError::http(503), std::nullopt, false},
    {"CutOffBody",
     {200, R"({"five_hour":{"utilization":12}})", {}, true},
     APIError::of(Kind::transport),
     std::nullopt,
     false},
    {"OtherStatus", {418, "{}", {}}, APIError::http(418), std::nullopt, false},
};

class UsageAPIServiceUsageTest : public UsageAPIServiceTest,
                                 public ::quillmere::testing::TableRow<UsageCase> {};

TABLE_TEST_P(UsageAPIServiceUsageTest, MapsTheReply)
{
    const UsageCase& c = GetParam();
    script(m_usage, c.reply);
    const APIResult<UsageLimits> result = fetchUsage(); // first request: 08:00:10
    if (!c.error) {
        ASSERT_TRUE(result.isOk()) << result.error->errorDescription().toStdString();
        ASSERT_TRUE(result.value->five_hour.has_value());
    } else {
        ASSERT_FALSE(result.isOk());
        EXPECT_EQ(result.error->kind, c.error->kind);
        EXPECT_EQ(result.error->statusCode, c.error->statusCode);
    }
    EXPECT_EQ(gateDelay(), c.gateDelay);
    const QStringList forbidden =
        c.forbids ? QStringList{ClaudeTokenSync::sha256Hex(QStringLiteral("token-a"))}
                  : QStringList{};
    EXPECT_EQ(m_service->forbiddenTokens(), forbidden);
    EXPECT_EQ(m_published.size(), c.gateDelay ? 1U : 0U);
}

INSTANTIATE_TABLE(Cases, UsageAPIServiceUsageTest, kUsageCases,
                  [](const auto& testCase) { return std::string(testCase.param.name); });

TEST_F(UsageAPIServiceTest, SendsTheBearerTokenAndClientHeaders)
{
    ASSERT_TRUE(fetchUsage(QStringLiteral("secret-token")).isOk());
    // The last request was the saved-reset read; both carry the bearer token.
    EXPECT_EQ(lastHeader("Authorization"), "Bearer secret-token");
    EXPECT_EQ(lastHeader("anthropic-beta"), "oauth-2025-04-20");
    EXPECT_EQ(lastHeader("User-Agent"), "claude-cli/2.1.300 (external, cli)");
}

// An access token read from a file or a reply goes into the Authorization header only when
// every character is printable ASCII; anything else is an error and no request is made.
struct TokenCase {
    const char* name;
    QString token;
    bool sent;
};

const TokenCase kTokenCases[] = {
    {"CarriageReturnLineFeed", QStringLiteral("token-a\r\nX-Injected: 1"), false},
    {"LineFeed", QStringLiteral("token-a\nX-Injected: 1"), false},
    {"CarriageReturn", QStringLiteral("token-a\r"), false},
    {"Nul", QString::fromUtf8("token-a\0b", 9), false},
    {"Tab", QStringLiteral("token-a\tb"), false},
    {"Delete", QStringLiteral("token-a\x7f"), false},
    {"NonAscii", QStringLiteral("token-\u00e4"), false},
    {"PrintableAscii", QStringLiteral("sk-ant-oat01_AZaz09-._~+/= x"), true},
};

class UsageAPIServiceTokenTest : public UsageAPIServiceTest,
                                 public ::quillmere::testing::TableRow<TokenCase> {};

TABLE_TEST_P(UsageAPIServiceTokenTest, SendsOnlyPrintableTokens)
{
    const TokenCase& c = GetParam();
    const APIResult<UsageLimits> usage = fetchUsage(c.token);
    const APIResult<UsageAPIService::Plan> plan = fetchPlan(c.token);
    if (c.sent) {
        EXPECT_TRUE(usage.isOk());
        EXPECT_TRUE(plan.isOk());
        EXPECT_EQ(m_usageRequests, 1);
        EXPECT_EQ(m_profileRequests, 1);
        return;
    }
    ASSERT_FALSE(usage.isOk());
    ASSERT_FALSE(plan.isOk());
    EXPECT_EQ(usage.error->kind, Kind::unsafeToken);
    EXPECT_EQ(plan.error->kind, Kind::unsafeToken);
    EXPECT_EQ(usage.error->errorDescription(),
              "The saved Claude access token contains line breaks or other control characters, "
              "so it was not sent. Run `claude` in a terminal to sign in again.");
    EXPECT_EQ(m_usageRequests + m_savedResetRequests + m_profileRequests, 0);
}

INSTANTIATE_TABLE(Cases, UsageAPIServiceTokenTest, kTokenCases,
                  [](const auto& testCase) { return std::string(testCase.param.name); });

TEST_F(UsageAPIServiceTest, ConsecutiveRateLimitsBackOffFurther)
{
    script(m_usage, {429, "{}", "5"});
    fetchUsage();
    EXPECT_EQ(gateDelay(), 60.0);
    m_clock.advance(60);
    fetchUsage(); // second in a row: a Retry-After below a minute no longer counts
    EXPECT_EQ(gateDelay(), 600.0);
    script(m_usage, {429, "{}", {}});
    m_clock.advance(600);
    fetchUsage();
    EXPECT_EQ(gateDelay(), 1200.0);
    m_clock.advance(1200);
    fetchUsage();
    EXPECT_EQ(gateDelay(), 1800.0);
}

struct PruneCase {
    const char* name;
    double sinceDeadline; // from the first gate's deadline to the next 429
    double nextDelay;
};

// Retry-After "5" closes the gate for a minute on a first 429, for 600 s on a second in a row.
const PruneCase kPruneCases[] = {
    {"DeadlineJustUnderAnHourAgoBacksOffFurther", 3590, 600},
    {"DeadlineAnHourAgoStartsOver", 3600, 60},
};

class UsageAPIServicePruneTest : public UsageAPIServiceTest,
                                 public ::quillmere::testing::TableRow<PruneCase> {};

TABLE_TEST_P(UsageAPIServicePruneTest, ForgetsAGateAnHourAfterItsDeadline)
{
    script(m_usage, {429, "{}", "5"});
    fetchUsage();
    ASSERT_EQ(gateDelay(), 60.0);
    m_clock.advance(60 + GetParam().sinceDeadline - 10); // fetchUsage() adds the last 10 s
    fetchUsage();
    EXPECT_EQ(gateDelay(), GetParam().nextDelay);
}

INSTANTIATE_TABLE(Cases, UsageAPIServicePruneTest, kPruneCases,
                  [](const auto& testCase) { return std::string(testCase.param.name); });

TEST_F(UsageAPIServiceTest, ClosedGateSuppressesRequestsUntilItsDeadline)
{
    script(m_usage, {429, "{}", "120"});
    fetchUsage();
    const int sent = m_usageRequests;
    script(m_usage, {200, "{}", {}});
    const APIResult<UsageLimits> gated = fetchUsage(); // 10 s later: 110 s still to go
    ASSERT_FALSE(gated.isOk());
    EXPECT_EQ(gated.error->kind, Kind::rateLimited);
    EXPECT_EQ(m_usageRequests, sent);
    EXPECT_TRUE(m_service->retryAfterDate(QStringLiteral("token-a"), m_clock.now()).has_value());

    m_clock.advance(100);
    EXPECT_TRUE(fetchUsage().isOk());
    EXPECT_EQ(gateDelay(), std::nullopt);
    EXPECT_FALSE(m_preferences.dictionary(UsageAPIService::kDeadlinesKey)
                     ->contains(ClaudeTokenSync::sha256Hex(QStringLiteral("token-a"))));
}

TEST_F(UsageAPIServiceTest, GateIsPerToken)
{
    script(m_usage, {429, "{}", "120"});
    fetchUsage(QStringLiteral("token-a"));
    script(m_usage, {200, "{}", {}});
    EXPECT_TRUE(fetchUsage(QStringLiteral("token-b")).isOk());
}

TEST_F(UsageAPIServiceTest, DeadlinesSurviveARestartAndPassedOnesAreDropped)
{
    script(m_usage, {429, "{}", "120"});
    fetchUsage(QStringLiteral("token-a"));
    script(m_usage, {429, "{}", "3000"});
    fetchUsage(QStringLiteral("token-b"));
    m_clock.advance(200); // token-a's deadline passed, token-b's still ahead

    m_service = makeService();
    EXPECT_EQ(gateDelay(QStringLiteral("token-a")), std::nullopt);
    ASSERT_TRUE(gateDelay(QStringLiteral("token-b")).has_value());
    const APIResult<UsageLimits> gated = fetchUsage(QStringLiteral("token-b"));
    ASSERT_FALSE(gated.isOk());
    EXPECT_EQ(gated.error->kind, Kind::rateLimited);
}

TEST_F(UsageAPIServiceTest, ForbiddenTokenIsNotTriedAgainEvenAfterARestart)
{
    script(m_usage, {403, R"({"error":{"type":"permission_error"}})", {}});
    fetchUsage();
    m_service = makeService();
    const int sent = m_usageRequests;
    const APIResult<UsageLimits> again = fetchUsage();
    ASSERT_FALSE(again.isOk());
    EXPECT_EQ(*again.error, APIError::http(403));
    EXPECT_EQ(m_usageRequests, sent);
    // The profile request does not consult the list.
    script(m_profile, {200, R"({"organization":{"organization_type":"claude_pro"}})", {}});
    const APIResult<UsageAPIService::Plan> plan = fetchPlan();
    ASSERT_TRUE(plan.isOk());
    EXPECT_EQ(plan.value->label, QStringLiteral("pro"));
}

TEST_F(UsageAPIServiceTest, SeventeenthForbiddenTokenPushesTheFirstOut)
{
    script(m_usage, {403, R"({"error":{"type":"permission_error"}})", {}});
    for (int i = 0; i < 17; ++i) {
        fetchUsage(QStringLiteral("token-%1").arg(i));
    }
    const QString first = ClaudeTokenSync::sha256Hex(QStringLiteral("token-0"));
    const QString second = ClaudeTokenSync::sha256Hex(QStringLiteral("token-1"));
    ASSERT_EQ(m_service->forbiddenTokens().size(), 16);
    EXPECT_FALSE(m_service->forbiddenTokens().contains(first));
    EXPECT_EQ(m_service->forbiddenTokens().first(), second);
    const QJsonArray stored = m_preferences.array(UsageAPIService::kForbiddenKey).value();
    ASSERT_EQ(stored.size(), 16);
    EXPECT_EQ(stored.first().toString(), second);
}

TEST_F(UsageAPIServiceTest, RequestsAreSpacedTenSecondsApart)
{
    ASSERT_TRUE(fetchUsage(QStringLiteral("token-a")).isOk());
    const int sent = m_usageRequests;
    QCoro::Task<APIResult<UsageLimits>> second = m_service->fetchUsage(QStringLiteral("token-b"));
    EXPECT_EQ(m_clock.sleeperCount(), 1);
    m_clock.advance(9.5);
    EXPECT_EQ(m_usageRequests, sent);
    m_clock.advance(0.5);
    EXPECT_TRUE(QCoro::waitFor(std::move(second)).isOk());
    EXPECT_EQ(m_usageRequests, sent + 1);
}

TEST_F(UsageAPIServiceTest, CancelledSpacingSendsNothing)
{
    fetchUsage();
    const int sent = m_usageRequests;
    base::CancellationToken cancel;
    QCoro::Task<APIResult<UsageLimits>> waiting =
        m_service->fetchUsage(QStringLiteral("b"), cancel);
    cancel.cancel();
    const APIResult<UsageLimits> result = QCoro::waitFor(std::move(waiting));
    ASSERT_FALSE(result.isOk());
    EXPECT_EQ(result.error->kind, Kind::cancelled);
    EXPECT_EQ(m_usageRequests, sent);
}

TEST_F(UsageAPIServiceTest, SavedResetStatusReplacesTheUsageReplysOwn)
{
    script(m_usage, {200, R"({"cedar_ember":{"eligible":true}})", {}});
    script(m_savedReset, {200, R"({"cedar_ember":{"eligible":false}})", {}});
    const APIResult<UsageLimits> result = fetchUsage();
    ASSERT_TRUE(result.isOk());
    ASSERT_TRUE(result.value->cedar_ember.has_value());
    EXPECT_EQ(result.value->cedar_ember->eligible, false);
}

TEST_F(UsageAPIServiceTest, SavedResetIsReadAtMostHourlyAndKeepsItsLastAnswer)
{
    script(m_savedReset, {200, R"({"cedar_ember":{"eligible":true}})", {}});
    ASSERT_TRUE(fetchUsage().isOk());
    EXPECT_EQ(m_savedResetRequests, 1);

    script(m_savedReset, {500, "{}", {}});
    const APIResult<UsageLimits> withinHour = fetchUsage();
    EXPECT_EQ(m_savedResetRequests, 1);
    EXPECT_EQ(withinHour.value->cedar_ember->eligible, true);

    m_clock.advance(3600);
    const APIResult<UsageLimits> failedRead = fetchUsage();
    EXPECT_EQ(m_savedResetRequests, 2);
    ASSERT_TRUE(failedRead.isOk());
    EXPECT_EQ(failedRead.value->cedar_ember->eligible, true); // the last answer, kept

    const APIResult<UsageLimits> afterFailure = fetchUsage();
    EXPECT_EQ(m_savedResetRequests, 2);
    EXPECT_TRUE(afterFailure.value->cedar_ember.has_value());
}

TEST_F(UsageAPIServiceTest, FirstFailedSavedResetReadGivesNoStatus)
{
    script(m_savedReset, {500, "{}", {}});
    const APIResult<UsageLimits> result = fetchUsage();
    ASSERT_TRUE(result.isOk());
    EXPECT_FALSE(result.value->cedar_ember.has_value());
}

TEST_F(UsageAPIServiceTest, ProfileUnauthorizedIsAnHttpError)
{
    script(m_profile, {401, "{}", {}});
    const APIResult<UsageAPIService::Plan> plan = fetchPlan();
    ASSERT_FALSE(plan.isOk());
    EXPECT_EQ(*plan.error, APIError::http(401));
}

TEST_F(UsageAPIServiceTest, ProfileRateLimitSharesTheGateAndSuccessDoesNotClearIt)
{
    script(m_profile, {429, "{}", "120"});
    const APIResult<UsageAPIService::Plan> limited = fetchPlan();
    ASSERT_FALSE(limited.isOk());
    EXPECT_EQ(limited.error->kind, Kind::rateLimited);
    EXPECT_EQ(gateDelay(), 120.0);

    m_clock.advance(120);
    script(m_profile, {200,
                       R"({"organization":{"rate_limit_tier":"Default_Claude_Max_20x",)"
                       R"("organization_type":"claude_max"}})",
                       {}});
    const APIResult<UsageAPIService::Plan> plan = fetchPlan();
    ASSERT_TRUE(plan.isOk());
    EXPECT_EQ(plan.value->label, QStringLiteral("max_20x"));
    EXPECT_EQ(plan.value->rateLimitTier, QStringLiteral("default_claude_max_20x"));
    EXPECT_TRUE(gateDelay().has_value());
}

TEST_F(UsageAPIServiceTest, TransportFailureIsPassedOn)
{
    const quillmere::testing::HeldPort refusing;
    m_service = makeService({refusing.url()});
    const APIResult<UsageLimits> result = fetchUsage();
    ASSERT_FALSE(result.isOk());
    EXPECT_EQ(result.error->kind, Kind::transport);
    EXPECT_FALSE(result.error->detail.isEmpty());
}

// An answer that cannot be read says why in one line, with no value of the reply in it. The
// caller says it, as only the caller knows whether a reading is left to show.
TEST_F(UsageAPIServiceTest, AnUnreadableAnswerLogsWhichPartFailed)
{
    const platform::LogCapture log("quillmere.ClaudeAuth");
    script(m_usage, {200, R"({"five_hour":"secret-body"})", {}});
    const APIResult<UsageLimits> result = fetchUsage(QStringLiteral("secret-token"));
    ASSERT_FALSE(result.isOk());
    EXPECT_EQ(result.error->kind, Kind::decodingError);
    EXPECT_TRUE(log.messages().isEmpty());
    noteUnreadableUsage(result, true);
    noteUnreadableUsage(result, false);
    EXPECT_EQ(log.messages(),
              (QStringList{QStringLiteral("usage fetch: the reply cannot be read: The usage "
                                          "reply's \"five_hour\" is malformed. The last reading "
                                          "is kept."),
                           QStringLiteral("usage fetch: the reply cannot be read: The usage "
                                          "reply's \"five_hour\" is malformed. There is no "
                                          "earlier reading to show.")}));
}

TEST_F(UsageAPIServiceTest, EachFailedFetchLogsOneLineNamingItsKind)
{
    const platform::LogCapture log("quillmere.ClaudeAuth");
    script(m_usage, {200, R"({"five_hour":{"utilization":12}})", {}, true});
    fetchUsage(QStringLiteral("secret-token"));
    script(m_profile, {200, R"({"account":{"email":"secret-body"}})", {}, true});
    fetchPlan(QStringLiteral("secret-token"));
    // Whole: a cut-off error page is reported by Qt as the status or as the cut, by timing.
    script(m_profile, {500, R"({"error":"secret-body"})", {}, false});
    fetchPlan(QStringLiteral("secret-token"));
    const quillmere::testing::HeldPort refusing;
    m_service = makeService({refusing.url()});
    fetchUsage(QStringLiteral("secret-token"));
    EXPECT_EQ(
        log.messages(),
        (QStringList{QStringLiteral("usage fetch failed: body cut off (RemoteHostClosedError)"),
                     QStringLiteral("plan lookup failed: body cut off (RemoteHostClosedError)"),
                     QStringLiteral("plan lookup: HTTP 500"),
                     QStringLiteral("usage fetch failed: network lost (ConnectionRefusedError)")}));
}

TEST_F(UsageAPIServiceTest, UnparsableHostIsAnInvalidUrl)
{
    m_service = makeService({QStringLiteral("http://exa mple")});
    const APIResult<UsageLimits> result = fetchUsage();
    ASSERT_FALSE(result.isOk());
    EXPECT_EQ(result.error->kind, Kind::invalidURL);
    EXPECT_EQ(m_usageRequests, 0);
}

struct RefreshCase {
    const char* name;
    Scripted reply;
    Kind kind;
    const char* detail; // prefix
};

const RefreshCase kRefreshCases[] = {
    {"ExpiredGrant",
     {400, R"({"error":"invalid_grant","error_description":"Refresh Token EXPIRED"})", {}},
     Kind::tokenRefreshFailed,
     "HTTP 400 (invalid_grant, refresh token expired)"},
    {"GrantNotFound",
     {400, R"({"error":"invalid_grant","error_description":"Token not found"})", {}},
     Kind::tokenRefreshFailed,
     "HTTP 400 (invalid_grant)"},
    {"UnauthorizedClient",
     {400, "UNAUTHORIZED_CLIENT", {}},
     Kind::tokenRefreshFailed,
     "HTTP 400 (none)"},
    {"AuthenticationError401",
     {401, R"({"error":{"type":"authentication_error"}})", {}},
     Kind::tokenRefreshFailed,
     "HTTP 401 (authentication_error)"},
    {"AuthenticationError500",
     {500, R"({"error":{"type":"authentication_error"}})", {}},
     Kind::tokenRefreshTransient,
     "HTTP 500"},
    {"HtmlPage401",
     {401, "<!DOCTYPE html><html>error=x</html>", {}},
     Kind::tokenRefreshTransient,
     "HTTP 401"},
    {"AccessDeniedForm403",
     {403, "error=access_denied", {}},
     Kind::tokenRefreshFailed,
     "HTTP 403 (none)"},
    {"InvalidRequest400",
     {400, R"({"error":"invalid_request"})", {}},
     Kind::tokenRefreshTransient,
     "HTTP 400"},
    {"EmptyServiceUnavailable", {503, "", {}}, Kind::tokenRefreshTransient, "HTTP 503"},
    {"GrantInABodyThatIsNotUtf8",
     {400, "\xff\xfe invalid_grant", {}},
     Kind::tokenRefreshTransient,
     "HTTP 400"},
    {"MissingExpiry",
     {200, R"({"access_token":"new"})", {}},
     Kind::tokenRefreshTransient,
     "Failed to decode: "},
    {"FractionalExpiry",
     {200, R"({"access_token":"new","expires_in":3600.5})", {}},
     Kind::tokenRefreshTransient,
     "Failed to decode: "},
    {"NotJson", {200, "ok", {}}, Kind::tokenRefreshTransient, "Failed to decode: "},
};

class UsageAPIServiceRefreshTest : public UsageAPIServiceTest,
                                   public ::quillmere::testing::TableRow<RefreshCase> {};

TABLE_TEST_P(UsageAPIServiceRefreshTest, ClassifiesTheFailure)
{
    const RefreshCase& c = GetParam();
    script(m_token, c.reply);
    const APIResult<OAuthTokenResponse> result =
        QCoro::waitFor(m_service->refreshAccessToken(QStringLiteral("refresh")));
    ASSERT_FALSE(result.isOk());
    EXPECT_EQ(result.error->kind, c.kind);
    EXPECT_TRUE(result.error->detail.startsWith(QString::fromUtf8(c.detail)))
        << result.error->detail.toStdString();
}

INSTANTIATE_TABLE(Cases, UsageAPIServiceRefreshTest, kRefreshCases,
                  [](const auto& testCase) { return std::string(testCase.param.name); });

TEST_F(UsageAPIServiceTest, RefreshSendsAFormAndDecodesTheReply)
{
    script(m_token, {200,
                     R"({"access_token":"new","refresh_token":"next","expires_in":28800,)"
                     R"("token_type":"Bearer","refresh_token_expires_in":86400.9})",
                     {}});
    const APIResult<OAuthTokenResponse> result =
        QCoro::waitFor(m_service->refreshAccessToken(QStringLiteral("a+b/c d")));
    ASSERT_TRUE(result.isOk());
    EXPECT_EQ(*result.value, (OAuthTokenResponse{QStringLiteral("new"), QStringLiteral("next"),
                                                 28800, QStringLiteral("Bearer"), 86400}));
    const std::string body = lastBody();
    EXPECT_NE(body.find("grant_type=refresh_token"), std::string::npos);
    EXPECT_NE(body.find("refresh_token=a%2Bb%2Fc%20d"), std::string::npos);
    EXPECT_NE(body.find("client_id=8e5b405e-f85a-07c3-19fb-7209a2689a6c"), std::string::npos);
    EXPECT_EQ(lastHeader("Content-Type"), "application/x-www-form-urlencoded");
}

TEST_F(UsageAPIServiceTest, RefreshTransportFailureIsTransient)
{
    const quillmere::testing::HeldPort refusing;
    ClaudeHosts hosts;
    hosts.signInBase = refusing.url();
    m_service = makeService(hosts);
    const APIResult<OAuthTokenResponse> result =
        QCoro::waitFor(m_service->refreshAccessToken(QStringLiteral("refresh")));
    ASSERT_FALSE(result.isOk());
    EXPECT_EQ(result.error->kind, Kind::tokenRefreshTransient);
    EXPECT_TRUE(result.error->detail.startsWith(QStringLiteral("Network: ")));
}

TEST(APIErrorTest, DescribesPermanentRefreshFailures)
{
    EXPECT_EQ(APIError::of(Kind::tokenRefreshFailed, QStringLiteral("HTTP 400 (invalid_grant)"))
                  .errorDescription(),
              QStringLiteral("Signed out of Claude. Run `claude` in a terminal to reconnect. "
                             "(HTTP 400 (invalid_grant))"));
    EXPECT_EQ(APIError::http(503).errorDescription(), QStringLiteral("HTTP error: 503"));
}

} // namespace
} // namespace quillmere::providers::claude
