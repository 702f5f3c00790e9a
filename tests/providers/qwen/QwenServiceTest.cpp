#include "providers/qwen/QwenService.h"

#include "base/Clock.h"
#include "base/Preferences.h"
#include "core/ProviderFetchOutcome.h"
#include "providers/ReplyTable.h"
#include "providers/qwen/QwenSECTokens.h"
#include "support/TableTest.h"
#include "support/TempHome.h"

#include <QCoroTask>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace quillmere::providers::qwen {
namespace {

namespace replies = quillmere::testing::replies;
using quillmere::testing::CannedReply;
using quillmere::testing::ReplyHost;
using quillmere::testing::ScopedKeyring;
using quillmere::testing::ScopedVariable;
using Kind = core::ProviderConnectionState::Kind;
using Meters = quillmere::testing::MeterRows;
using quillmere::testing::meterRows;

constexpr const char* kQwenGateway = "/data/api.json";
constexpr const char* kQwenCookie = "login_aliyunid_ticket=t; login_aliyunid_pk=1; cna=an";
constexpr const char* kQwenUnreachableText =
    "Couldn't reach Alibaba Model Studio. Check your connection.";
constexpr const char* kQwenExpiredText =
    "Your Alibaba console session has expired. Sign in to Model Studio again, then re-copy the "
    "Cookie header in Settings → Providers → Qwen.";
constexpr const char* kQwenRejectedText =
    "Alibaba rejected this console session. Sign in to Model Studio again, then re-copy the "
    "Cookie header in Settings → Providers → Qwen.";

std::string qwenGatewayReply(const std::string& quota)
{
    return R"({"code":"200","data":{"DataV2":{"ret":["SUCCESS::ok"],"data":{"data":)"
           R"({"codingPlanInstanceInfos":[{"status":"valid","planName":"Lite",)"
           R"("codingPlanQuotaInfo":)" +
           quota + "}]}}}}}";
}

struct QwenServiceCase {
    const char* name;
    CannedReply reply;
    Kind kind;
    std::string message;
    Meters meters;
};

const QwenServiceCase kQwenServiceCases[] = {
    {"ThreeWindows",
     replies::json(qwenGatewayReply(
         R"({"per5HourUsedQuota":1234,"per5HourTotalQuota":6000,"perWeekUsedQuota":"0",)"
         R"("perWeekTotalQuota":100,"perBillMonthUsedQuota":150,"perBillMonthTotalQuota":100})")),
     Kind::Ok,
     "",
     {{"session", "1.2k / 6.0k calls"},
      {"weekly", "0 / 100 calls"},
      {"monthly", "150 / 100 calls"}}},
    {"WeeklyOnly",
     replies::json(qwenGatewayReply(R"({"perWeekUsedQuota":-4,"perWeekTotalQuota":12000})")),
     Kind::Ok,
     "",
     {{"weekly", "0 / 12k calls"}}},
    {"ZeroTotals",
     replies::json(qwenGatewayReply(R"({"perWeekUsedQuota":1,"perWeekTotalQuota":0})")),
     Kind::Transient,
     "Qwen returned no usage quota. Try again later.",
     {}},
    {"NoQuotaObject",
     replies::json(R"({"code":"200","data":{"data":{"codingPlanInstanceInfos":[]}}})"),
     Kind::NoPlan,
     "No active Qwen Coding Plan on this account. Subscribe in Alibaba Model Studio to see usage.",
     {}},
    {"SignedOutReply",
     replies::json(R"({"code":"ConsoleNeedLogin","message":"please login"})"),
     Kind::NeedsSetup,
     kQwenExpiredText,
     {}},
    {"OtherErrorReply",
     replies::json(R"({"code":"Throttling","message":"busy"})"),
     Kind::Transient,
     kQwenUnreachableText,
     {}},
    {"Unauthorized", replies::unauthorized(), Kind::NeedsSetup, kQwenRejectedText, {}},
    {"Forbidden", replies::forbidden(), Kind::NeedsSetup, kQwenRejectedText, {}},
    {"RateLimited", replies::rateLimited(), Kind::Transient, kQwenUnreachableText, {}},
    {"ServerError", replies::serverError(), Kind::Transient, kQwenUnreachableText, {}},
    {"Html",
     replies::html(),
     Kind::NeedsSetup,
     "Alibaba returned a sign-in page instead of usage. Sign in to Model Studio again, then "
     "re-copy the Cookie header in Settings → Providers → Qwen.",
     {}},
    {"ForeignRedirect", replies::foreignRedirect(), Kind::Transient, kQwenUnreachableText, {}},
    {"NoConnection", replies::noConnection(), Kind::Transient, kQwenUnreachableText, {}},
    {"WrongTypes",
     replies::json(R"({"code":"200","data":{"data":{"codingPlanQuotaInfo":)"
                   R"({"perWeekTotalQuota":true,"perMonthTotalQuota":"x"}}}})"),
     Kind::Transient,
     "Qwen returned no usage quota. Try again later.",
     {}},
};

class QwenFixture : public ::testing::Test {
protected:
    QwenFixture()
    {
        CannedReply page;
        page.contentType = "text/html";
        page.body = "<script>var sec_token = 'tok';</script>";
        consoleHost.answerAll(page);
    }

    core::ProviderFetchOutcome fetch()
    {
        // Read again: a host told to refuse connections moves to an address nobody serves.
        QwenHosts current = hosts;
        current.internationalGateway = intlGateway.base();
        current.chinaGateway = cnGateway.base();
        QwenService service(keyring.clock(), preferences, current, &tokens);
        return QCoro::waitFor(service.fetch());
    }
    std::size_t gatewayRequests() const
    {
        return intlGateway.requests().size() + cnGateway.requests().size();
    }

    quillmere::testing::TempHome home;
    ScopedKeyring keyring;
    ScopedVariable first{"ALIBABA_CODING_PLAN_COOKIE", QByteArray(kQwenCookie)};
    ScopedVariable second{"QWEN_CONSOLE_COOKIE", std::nullopt};
    QTemporaryDir folder;
    base::Preferences preferences{folder.filePath(QStringLiteral("preferences.json"))};
    ReplyHost consoleHost;
    ReplyHost intlGateway;
    ReplyHost cnGateway;
    QwenHosts hosts = [this] {
        QwenHosts loopback;
        loopback.internationalConsole = consoleHost.base();
        loopback.chinaConsole = consoleHost.base();
        loopback.internationalGateway = intlGateway.base();
        loopback.chinaGateway = cnGateway.base();
        return loopback;
    }();
    QwenSECTokens tokens{keyring.clock(), hosts};
};

class QwenServiceReplyTest : public QwenFixture,
                             public ::quillmere::testing::TableRow<QwenServiceCase> {};

TABLE_TEST_P(QwenServiceReplyTest, GatewayAnswerGivesTheStateAndMeters)
{
    const QwenServiceCase& c = GetParam();
    intlGateway.answerAll(c.reply);
    cnGateway.answerAll(c.reply);
    const core::ProviderFetchOutcome outcome = fetch();
    quillmere::testing::expectState(outcome, c.kind, c.message);
    EXPECT_EQ(meterRows(outcome), c.meters);
    EXPECT_FALSE(outcome.reused);
}

INSTANTIATE_TABLE(Cases, QwenServiceReplyTest, kQwenServiceCases,
                  [](const auto& testCase) { return std::string(testCase.param.name); });

using QwenServiceTest = QwenFixture;

TEST_F(QwenServiceTest, SnapshotOfTheSessionWindow)
{
    intlGateway.answer(kQwenGateway,
                       replies::json(qwenGatewayReply(
                           R"({"per5HourUsedQuota":1234,"per5HourTotalQuota":6000,)"
                           R"("per5HourQuotaNextRefreshTime":"2026-03-20 20:00:00"})")));
    const core::ProviderFetchOutcome outcome = fetch();
    ASSERT_TRUE(outcome.snapshot);
    EXPECT_EQ(outcome.snapshot->plan, QStringLiteral("Lite"));
    EXPECT_EQ(outcome.snapshot->menuBarMeterID, QStringLiteral("session"));
    ASSERT_EQ(outcome.snapshot->meters.size(), 1);
    const core::ProviderMeter& meter = outcome.snapshot->meters.front();
    EXPECT_NEAR(meter.used, 20.566666, 1e-5);
    EXPECT_EQ(meter.limit, 100.0);
    EXPECT_EQ(meter.windowSeconds, 18000.0);
    ASSERT_TRUE(meter.resetAt);
    EXPECT_EQ(meter.resetAt->secondsSince1970, 1774008000.0); // 20:00 in Shanghai is 12:00 UTC
    ASSERT_EQ(intlGateway.requests().size(), 1u);
    const quillmere::testing::RecordedRequest sent = intlGateway.requests()[0];
    EXPECT_EQ(sent.method, "POST");
    EXPECT_EQ(sent.header("cookie"), kQwenCookie);
    EXPECT_NE(sent.body.find("sec_token=tok"), std::string::npos);
    EXPECT_TRUE(cnGateway.requests().empty());
}

// Reads the time as a minute per request the gateway has seen, so it tells when it was read.
class GatewayPacedClock final : public base::Clock {
public:
    explicit GatewayPacedClock(const ReplyHost& gateway)
        : m_gateway(gateway)
    {
    }
    base::Instant now() const override
    {
        return base::Instant::fromSecondsSince1970(
            1'800'000'000.0 + 60.0 * static_cast<double>(m_gateway.requests().size()));
    }
    QCoro::Task<bool> sleep(double, base::CancellationToken) override { co_return true; }

private:
    const ReplyHost& m_gateway;
};

TEST_F(QwenServiceTest, ReadingIsStampedWhenTheAnswerArrives)
{
    intlGateway.answerAll(
        replies::json(qwenGatewayReply(R"({"perWeekUsedQuota":1,"perWeekTotalQuota":2})")));
    GatewayPacedClock paced(intlGateway);
    QwenHosts current = hosts;
    current.internationalGateway = intlGateway.base();
    current.chinaGateway = cnGateway.base();
    QwenService service(paced, preferences, current, &tokens);
    const core::ProviderFetchOutcome outcome = QCoro::waitFor(service.fetch());
    ASSERT_TRUE(outcome.snapshot);
    ASSERT_TRUE(outcome.snapshot->refreshedAt);
    EXPECT_EQ(outcome.snapshot->refreshedAt->secondsSince1970, 1'800'000'060.0);
}

TEST_F(QwenServiceTest, ChinaFirstWhenChosenAndLaterRegionAnswers)
{
    preferences.setString(QStringLiteral("QM.qwen.region"), QStringLiteral("cn"));
    cnGateway.answerAll(replies::unauthorized());
    intlGateway.answerAll(
        replies::json(qwenGatewayReply(R"({"perWeekUsedQuota":5,"perWeekTotalQuota":10})")));
    const core::ProviderFetchOutcome outcome = fetch();
    EXPECT_EQ(meterRows(outcome), (Meters{{"weekly", "5 / 10 calls"}}));
    EXPECT_EQ(cnGateway.requests().size(), 1u);
    EXPECT_EQ(QwenService::regionOrder(preferences).front(), QwenConsole::Region::chinaMainland);
}

TEST_F(QwenServiceTest, EarliestLastingFailureWins)
{
    intlGateway.answerAll(replies::noConnection());
    cnGateway.answerAll(replies::forbidden());
    quillmere::testing::expectState(fetch(), Kind::NeedsSetup, kQwenRejectedText);
}

TEST_F(QwenServiceTest, TokenProblemRenewsTheTokenOncePerRegion)
{
    const CannedReply illegal = replies::json(R"({"code":"E","message":"Illegal request"})");
    intlGateway.answerAll(illegal);
    cnGateway.answerAll(illegal);
    quillmere::testing::expectState(fetch(), Kind::Transient, kQwenUnreachableText);
    EXPECT_EQ(intlGateway.requests().size(), 2u);
    EXPECT_EQ(cnGateway.requests().size(), 2u);
}

TEST_F(QwenServiceTest, NoTokenMeansTheSessionExpired)
{
    consoleHost.answerAll(replies::html());
    quillmere::testing::expectState(fetch(), Kind::NeedsSetup, kQwenExpiredText);
    EXPECT_EQ(gatewayRequests(), 0u);
}

TEST_F(QwenServiceTest, NothingStoredAsksToConnect)
{
    const ScopedVariable unset{"ALIBABA_CODING_PLAN_COOKIE", std::nullopt};
    quillmere::testing::expectState(
        fetch(), Kind::NeedsSetup,
        "Connect your Alibaba Model Studio session in Settings → Providers → Qwen. Coding Plan "
        "quota is only readable from the console session; an API key cannot read it.");
    EXPECT_FALSE(QwenService(keyring.clock(), preferences, hosts, &tokens).isConfigured());
}

TEST_F(QwenServiceTest, BlankFirstVariableFallsToTheSecond)
{
    const ScopedVariable blank{"ALIBABA_CODING_PLAN_COOKIE", QByteArray("   ")};
    const ScopedVariable other{"QWEN_CONSOLE_COOKIE", QByteArray("curl 'x' -H 'Cookie: k=v'")};
    intlGateway.answerAll(
        replies::json(qwenGatewayReply(R"({"perWeekUsedQuota":1,"perWeekTotalQuota":2})")));
    fetch();
    ASSERT_FALSE(intlGateway.requests().empty());
    EXPECT_EQ(intlGateway.requests()[0].header("cookie"), "k=v");
}

TEST_F(QwenServiceTest, SavedApiKeyIsRemovedAndExplained)
{
    const ScopedVariable unset{"ALIBABA_CODING_PLAN_COOKIE", std::nullopt};
    const ScopedVariable unsetOther{"QWEN_CONSOLE_COOKIE", std::nullopt};
    keyring.putRaw(QStringLiteral("qwen"), "sk-dashscope");
    quillmere::testing::expectState(
        fetch(), Kind::NeedsSetup,
        "Qwen now reads usage from your Alibaba console session. Your saved DashScope API key was "
        "removed because Alibaba's Coding Plan quota cannot be read with an API key. Connect "
        "your session in Settings → Providers → Qwen.");
    EXPECT_EQ(keyring.raw(QStringLiteral("qwen")), std::nullopt);
    EXPECT_EQ(gatewayRequests(), 0u);
    EXPECT_FALSE(QwenService(keyring.clock(), preferences, hosts, &tokens).isConfigured());
    quillmere::testing::expectState(
        fetch(), Kind::NeedsSetup,
        "Connect your Alibaba Model Studio session in Settings → Providers → Qwen. Coding Plan "
        "quota is only readable from the console session; an API key cannot read it.");
}

TEST_F(QwenServiceTest, TextThatIsNoCookie)
{
    keyring.putRaw(QStringLiteral("qwen"), "hello there");
    quillmere::testing::expectState(
        fetch(), Kind::InvalidKey,
        "The saved Qwen session isn't a cookie header. Copy the Cookie header (or the whole Copy "
        "as cURL command) again from a signed-in Model Studio tab.");
}

TEST_F(QwenServiceTest, CookieWithAControlCharacterNeverLeaves)
{
    const ScopedVariable broken{"ALIBABA_CODING_PLAN_COOKIE", QByteArray("a=1;\x01 b=2")};
    const core::ProviderFetchOutcome outcome = fetch();
    EXPECT_EQ(outcome.state.kind(), Kind::InvalidKey);
    EXPECT_TRUE(outcome.state.message().value_or(QString()).contains(
        QStringLiteral("ALIBABA_CODING_PLAN_COOKIE")));
    EXPECT_TRUE(consoleHost.requests().empty());
    EXPECT_EQ(gatewayRequests(), 0u);
}

TEST(QwenServiceTextTest, MeterClampsAtTheLimitAndNeedsATotal)
{
    const QwenConsole::Window& monthly = QwenConsole::windows().at(2);
    const std::optional<core::ProviderMeter> over = QwenService::meter(
        monthly, QJsonObject{{QStringLiteral("perMonthUsedQuota"), 150},
                             {QStringLiteral("perMonthTotalQuota"), QStringLiteral("100")}});
    ASSERT_TRUE(over);
    EXPECT_EQ(over->used, 100.0);
    EXPECT_EQ(over->windowSeconds, std::nullopt);
    EXPECT_EQ(over->text, QStringLiteral("150 / 100 calls"));
    EXPECT_EQ(QwenService::meter(monthly, QJsonObject{{QStringLiteral("perMonthUsedQuota"), 1}}),
              std::nullopt);
}

TEST(QwenServiceTextTest, CompactCounts)
{
    EXPECT_EQ(QwenService::compactCount(12000), QStringLiteral("12k"));
    EXPECT_EQ(QwenService::compactCount(10000), QStringLiteral("10k"));
    EXPECT_EQ(QwenService::compactCount(9999), QStringLiteral("10.0k"));
    EXPECT_EQ(QwenService::compactCount(1234), QStringLiteral("1.2k"));
    EXPECT_EQ(QwenService::compactCount(999.5), QStringLiteral("1000"));
    EXPECT_EQ(QwenService::compactCount(42), QStringLiteral("42"));
}

} // namespace
} // namespace quillmere::providers::qwen
