#include "providers/deepseek/DeepSeekService.h"

#include "core/ProviderFetchOutcome.h"
#include "providers/ReplyTable.h"
#include "providers/deepseek/DeepSeekDetail.h"
#include "support/TableTest.h"
#include "support/TempHome.h"

#include <QCoroTask>

#include <gtest/gtest.h>

namespace quillmere::providers::deepseek {
namespace {

namespace replies = quillmere::testing::replies;
using quillmere::testing::CannedReply;
using quillmere::testing::ReplyHost;
using quillmere::testing::ScopedKeyring;
using quillmere::testing::ScopedVariable;
using Kind = core::ProviderConnectionState::Kind;

constexpr const char* kBalance =
    R"({"is_available":true,"balance_infos":[{"currency":"CNY","total_balance":"110.00",)"
    R"("granted_balance":"10.00","topped_up_balance":"100.00"}]})";
constexpr const char* kServiceAmount =
    R"({"code":0,"data":{"biz_code":0,"biz_data":{"total":[{"model":"deepseek-chat","usage":[)"
    R"({"type":"PROMPT_CACHE_HIT_TOKEN","amount":300},{"type":"PROMPT_CACHE_MISS_TOKEN","amount":100},)"
    R"({"type":"RESPONSE_TOKEN","amount":50},{"type":"REQUEST","amount":7}]}],)"
    R"("days":[{"date":"2026-03-20","data":[{"usage":[{"type":"RESPONSE_TOKEN","amount":20}]}]}]}}})";
constexpr const char* kCost =
    R"({"data":{"biz_data":[{"currency":"USD","total":[{"usage":[{"type":"RESPONSE_TOKEN","amount":1.5}]}]}]}})";
constexpr const char* kSummary =
    R"({"code":0,"data":{"biz_code":0,"biz_data":{"normal_wallets":[{"currency":"USD","balance":0}]}}})";

using Meters = quillmere::testing::MeterRows;
using quillmere::testing::meterRows;

const Meters kBalanceMeters{{"balance", "110"}, {"paid", "100"}, {"granted", "10"}};

class DeepSeekFixture : public ::testing::Test {
protected:
    DeepSeekFixture()
    {
        DeepSeekDetail::resetForTests();
        keyring.clock().setNow(*base::Instant::fromIso8601(u"2026-03-20T12:00:00Z"));
    }
    ~DeepSeekFixture() override { DeepSeekDetail::resetForTests(); }

    core::ProviderFetchOutcome fetch()
    {
        DeepSeekHosts hosts;
        hosts.api = host.base();
        hosts.platform = host.base();
        DeepSeekService service(keyring.clock(), hosts, base::Calendar::utc());
        return QCoro::waitFor(service.fetch());
    }
    std::size_t count(const std::string& path) const
    {
        std::size_t n = 0;
        for (const quillmere::testing::RecordedRequest& request : host.requests()) {
            n += request.path == path ? 1 : 0;
        }
        return n;
    }
    void serveDashboard()
    {
        host.answer("/user/balance", replies::json(kBalance));
        host.answer("/api/v0/usage/amount", replies::json(kServiceAmount));
        host.answer("/api/v0/usage/cost", replies::json(kCost));
    }

    quillmere::testing::TempHome home;
    ScopedKeyring keyring;
    ScopedVariable apiKey{"DEEPSEEK_API_KEY", QByteArray("sk-deepseek-1")};
    ScopedVariable apiKeyOther{"DEEPSEEK_KEY", std::nullopt};
    ScopedVariable token{"DEEPSEEK_PLATFORM_TOKEN", std::nullopt};
    ScopedVariable tokenOther{"DEEPSEEK_USER_TOKEN", std::nullopt};
    ReplyHost host;
};

struct DeepSeekReplyCase {
    const char* name;
    CannedReply reply;
    Kind kind;
    const char* message;
    Meters meters;
};

const char* const kBalanceFailed200 =
    "DeepSeek balance request failed (HTTP 200). Try again later.";

const DeepSeekReplyCase kServiceBalanceCases[] = {
    {"Good", replies::json(kBalance), Kind::Ok, "", kBalanceMeters},
    {"Empty", replies::json("{}"), Kind::Transient, kBalanceFailed200, {}},
    {"MissingCurrency",
     replies::json(R"({"balance_infos":[{"total_balance":5}]})"),
     Kind::Transient,
     kBalanceFailed200,
     {}},
    {"WrongTypes",
     replies::json(R"({"is_available":"no","balance_infos":[{"currency":"USD",)"
                   R"("total_balance":{"a":1},"granted_balance":true}]})"),
     Kind::Ok,
     "",
     {{"balance", "0"}}},
    {"OutOfCredit",
     replies::json(
         R"({"is_available":false,"balance_infos":[{"currency":"USD","total_balance":0}]})"),
     Kind::Ok,
     "",
     {{"balance", "0"}, {"availability", "Out of credit"}}},
    {"Unauthorized",
     replies::unauthorized(),
     Kind::InvalidKey,
     "DeepSeek API key not accepted. Use a key from platform.deepseek.com/api_keys, not your "
     "account password or a Platform session token.",
     {}},
    {"Forbidden",
     replies::forbidden(),
     Kind::InvalidKey,
     "DeepSeek API key not accepted. Use a key from platform.deepseek.com/api_keys, not your "
     "account password or a Platform session token.",
     {}},
    {"RateLimited",
     replies::rateLimited(),
     Kind::Transient,
     "DeepSeek balance request failed (HTTP 429). Try again later.",
     {}},
    {"ServerError",
     replies::serverError(),
     Kind::Transient,
     "DeepSeek balance request failed (HTTP 500). Try again later.",
     {}},
    {"Html", replies::html(), Kind::Transient, kBalanceFailed200, {}},
    {"ForeignRedirect",
     replies::foreignRedirect(),
     Kind::Transient,
     "DeepSeek balance request failed (HTTP 302). Try again later.",
     {}},
    {"NoConnection",
     replies::noConnection(),
     Kind::Transient,
     "Couldn't reach DeepSeek. Check your connection.",
     {}},
};

class DeepSeekReplyTest : public DeepSeekFixture,
                          public ::quillmere::testing::TableRow<DeepSeekReplyCase> {};

TABLE_TEST_P(DeepSeekReplyTest, BalanceWithTheApiKey)
{
    const DeepSeekReplyCase& c = GetParam();
    host.answerAll(c.reply);
    const core::ProviderFetchOutcome outcome = fetch();
    quillmere::testing::expectState(outcome, c.kind, c.message);
    EXPECT_EQ(meterRows(outcome), c.meters);
    if (outcome.snapshot) {
        EXPECT_EQ(outcome.snapshot->plan, QStringLiteral("DeepSeek API"));
        EXPECT_EQ(outcome.snapshot->menuBarMeterID, QStringLiteral("balance"));
    }
}

INSTANTIATE_TABLE(Cases, DeepSeekReplyTest, kServiceBalanceCases,
                  [](const auto& testCase) { return std::string(testCase.param.name); });

const char* const kExpired = "DeepSeek Platform session expired. Copy a fresh userToken from "
                             "platform.deepseek.com and paste it again.";

const DeepSeekReplyCase kSummaryCases[] = {
    {"Good",
     replies::json(kSummary),
     Kind::Ok,
     "",
     {{"balance", "0"}, {"availability", "Out of credit"}}},
    {"UnauthorizedJson", replies::unauthorized(), Kind::InvalidKey, kExpired, {}},
    {"ExpiredCode",
     replies::json(R"({"code":0,"data":{"biz_code":40003}})"),
     Kind::InvalidKey,
     kExpired,
     {}},
    {"UnauthorizedHtml",
     replies::json("<html>no</html>", 401),
     Kind::Transient,
     "DeepSeek request failed (HTTP 401). Try again later.",
     {}},
    {"MissingWallets",
     replies::json(R"({"data":{"biz_data":{}}})"),
     Kind::Transient,
     "DeepSeek request failed (HTTP 200). Try again later.",
     {}},
    {"RateLimited",
     replies::rateLimited(),
     Kind::Transient,
     "DeepSeek request failed (HTTP 429). Try again later.",
     {}},
    {"NoConnection",
     replies::noConnection(),
     Kind::Transient,
     "Couldn't reach DeepSeek. Check your connection.",
     {}},
};

class DeepSeekSummaryTest : public DeepSeekFixture,
                            public ::quillmere::testing::TableRow<DeepSeekReplyCase> {};

TABLE_TEST_P(DeepSeekSummaryTest, BalanceWithTheTokenAlone)
{
    const DeepSeekReplyCase& c = GetParam();
    ScopedVariable noKey("DEEPSEEK_API_KEY", std::nullopt);
    ScopedVariable withToken("DEEPSEEK_PLATFORM_TOKEN", QByteArray("user-token-1"));
    host.answerAll(c.reply);
    const core::ProviderFetchOutcome outcome = fetch();
    quillmere::testing::expectState(outcome, c.kind, c.message);
    // The dashboard answers as the summary did: only the balance rows remain.
    const Meters meters = meterRows(outcome);
    EXPECT_EQ(Meters(meters.begin(), meters.begin() + std::min(meters.size(), c.meters.size())),
              c.meters);
    EXPECT_EQ(count("/user/balance"), 0U);
}

INSTANTIATE_TABLE(Cases, DeepSeekSummaryTest, kSummaryCases,
                  [](const auto& testCase) { return std::string(testCase.param.name); });

class DeepSeekServiceTest : public DeepSeekFixture {
protected:
    ScopedVariable withToken{"DEEPSEEK_PLATFORM_TOKEN", QByteArray("user-token-1")};
};

const Meters kFullMeters{{"balance", "110"},      {"paid", "100"},        {"granted", "10"},
                         {"cacheHitRate", "75%"}, {"cacheHit", "300"},    {"cacheMiss", "100"},
                         {"todayTokens", "20"},   {"monthTokens", "450"}, {"monthCost", "1.5"},
                         {"requests", "7"}};

TEST_F(DeepSeekServiceTest, KeyReadsTheBalanceAndTokenTheDashboard)
{
    serveDashboard();
    const core::ProviderFetchOutcome outcome = fetch();
    EXPECT_EQ(meterRows(outcome), kFullMeters);
    EXPECT_EQ(outcome.snapshot->plan, QStringLiteral("DeepSeek · deepseek-chat"));
    EXPECT_EQ(outcome.snapshot->meters[8].currencySymbol, QStringLiteral("$"));
    EXPECT_EQ(
        outcome.snapshot->meters[0].currencySymbol.value_or(QStringLiteral("none")).toStdString(),
        "¥");
    EXPECT_EQ(count("/api/v0/users/get_user_summary"), 0U);
    const std::vector<quillmere::testing::RecordedRequest> requests = host.requests();
    for (const quillmere::testing::RecordedRequest& request : requests) {
        if (request.path == "/user/balance") {
            EXPECT_EQ(request.header("authorization"), "Bearer sk-deepseek-1");
        } else {
            EXPECT_EQ(request.header("authorization"), "Bearer user-token-1");
            EXPECT_EQ(request.query, "month=3&year=2026");
        }
    }
}

TEST_F(DeepSeekServiceTest, DashboardIsReusedForTenMinutes)
{
    serveDashboard();
    fetch();
    keyring.clock().advance(300);
    EXPECT_EQ(meterRows(fetch()), kFullMeters);
    EXPECT_EQ(count("/api/v0/usage/amount"), 1U);
    keyring.clock().advance(360);
    fetch();
    EXPECT_EQ(count("/api/v0/usage/amount"), 2U);
}

TEST_F(DeepSeekServiceTest, ClockSetBackStillReusesTheDashboard)
{
    serveDashboard();
    fetch();
    keyring.clock().setNow(keyring.clock().now() - 120);
    EXPECT_EQ(meterRows(fetch()), kFullMeters);
    EXPECT_EQ(count("/api/v0/usage/amount"), 1U);
}

TEST_F(DeepSeekServiceTest, NewTokenIsReadAtOnce)
{
    serveDashboard();
    fetch();
    ScopedVariable other("DEEPSEEK_PLATFORM_TOKEN", QByteArray("user-token-2"));
    fetch();
    EXPECT_EQ(count("/api/v0/usage/amount"), 2U);
}

TEST_F(DeepSeekServiceTest, FailingDashboardShowsTheLastFiguresForTwoHours)
{
    serveDashboard();
    fetch();
    host.answer("/api/v0/usage/amount", replies::serverError());
    keyring.clock().advance(90 * 60);
    EXPECT_EQ(meterRows(fetch()), kFullMeters);
    keyring.clock().advance(90 * 60);
    EXPECT_EQ(meterRows(fetch()), kBalanceMeters);
}

// A kept dashboard serves every later fetch whole: its figures, its model and its currency.
struct DeepSeekKeptCase {
    const char* name;
    bool dashboardFails;
    double stepSeconds;
};

const DeepSeekKeptCase kKeptCases[] = {
    {"WithinTenMinutes", false, 60},
    {"StandingInForAFailingDashboard", true, 20 * 60},
};

class DeepSeekKeptDashboardTest : public DeepSeekServiceTest,
                                  public ::quillmere::testing::TableRow<DeepSeekKeptCase> {};

TABLE_TEST_P(DeepSeekKeptDashboardTest, ServesEveryFetchWhole)
{
    serveDashboard();
    fetch();
    if (GetParam().dashboardFails) {
        host.answer("/api/v0/usage/amount", replies::serverError());
    }
    for (int later = 1; later <= 2; ++later) {
        keyring.clock().advance(GetParam().stepSeconds);
        const core::ProviderFetchOutcome outcome = fetch();
        ASSERT_EQ(meterRows(outcome), kFullMeters) << "fetch " << later;
        ASSERT_TRUE(outcome.snapshot.has_value());
        EXPECT_EQ(outcome.snapshot->plan, QStringLiteral("DeepSeek · deepseek-chat"))
            << "fetch " << later;
        EXPECT_EQ(outcome.snapshot->meters[8].currencySymbol, QStringLiteral("$"))
            << "fetch " << later;
    }
    EXPECT_EQ(count("/api/v0/usage/amount"), GetParam().dashboardFails ? 3U : 1U);
}

INSTANTIATE_TABLE(Cases, DeepSeekKeptDashboardTest, kKeptCases,
                  [](const auto& testCase) { return std::string(testCase.param.name); });

TEST_F(DeepSeekServiceTest, LastMonthsFiguresDoNotStandInForThisMonth)
{
    keyring.clock().setNow(*base::Instant::fromIso8601(u"2026-03-31T23:30:00Z"));
    serveDashboard();
    EXPECT_EQ(meterRows(fetch()).size(), 9U); // no tokens today on the 31st
    host.answer("/api/v0/usage/amount", replies::serverError());
    keyring.clock().advance(60 * 60);
    EXPECT_EQ(meterRows(fetch()), kBalanceMeters);
}

TEST_F(DeepSeekServiceTest, ExpiredTokenShowsTheSessionMeterAndEmptiesTheCache)
{
    serveDashboard();
    fetch();
    keyring.clock().advance(700);
    host.answer("/api/v0/usage/amount", replies::unauthorized());
    Meters expected = kBalanceMeters;
    expected.emplace_back("session", "Expired");
    EXPECT_EQ(meterRows(fetch()), expected);
    host.answer("/api/v0/usage/amount", replies::serverError());
    keyring.clock().advance(60);
    EXPECT_EQ(meterRows(fetch()), kBalanceMeters);
}

TEST_F(DeepSeekServiceTest, CostFailingLeavesEverythingButTheSpend)
{
    serveDashboard();
    host.answer("/api/v0/usage/cost", replies::serverError());
    Meters expected = kFullMeters;
    expected.erase(expected.begin() + 8);
    EXPECT_EQ(meterRows(fetch()), expected);
}

TEST_F(DeepSeekServiceTest, NothingConfiguredNeedsAKey)
{
    ScopedVariable noKey("DEEPSEEK_API_KEY", std::nullopt);
    ScopedVariable noToken("DEEPSEEK_PLATFORM_TOKEN", std::nullopt);
    DeepSeekService service(keyring.clock());
    EXPECT_FALSE(service.isConfigured());
    EXPECT_EQ(fetch().state,
              core::ProviderConnectionState::needsKey(QStringLiteral(
                  "Add your DeepSeek API key in Settings → Providers → DeepSeek (or set "
                  "DEEPSEEK_API_KEY). Get one at platform.deepseek.com/api_keys.")));
    EXPECT_TRUE(host.requests().empty());
}

TEST_F(DeepSeekServiceTest, TokenWithALineBreakIsRefusedNamingItsVariable)
{
    ScopedVariable bad("DEEPSEEK_PLATFORM_TOKEN", QByteArray("abc\ndef"));
    const core::ProviderFetchOutcome outcome = fetch();
    EXPECT_EQ(outcome.state.kind(), Kind::InvalidKey);
    EXPECT_TRUE(outcome.state.message()->contains(QStringLiteral("DEEPSEEK_PLATFORM_TOKEN")));
    EXPECT_TRUE(host.requests().empty());
}

} // namespace
} // namespace quillmere::providers::deepseek
