#include "providers/deepseek/DeepSeekPayloads.h"

#include "support/TableTest.h"

#include <QJsonDocument>

#include <gtest/gtest.h>

namespace quillmere::providers::deepseek {
namespace {

using Balance = DeepSeekPayloads::Balance;
using Pair = DeepSeekPayloads::BalancePair;
using Failure = DeepSeekPayloads::DetailFailure;

QJsonObject object(const char* json)
{
    return QJsonDocument::fromJson(json).object();
}

struct BalanceCase {
    const char* name;
    const char* reply;
    std::optional<Pair> expected;
};

const BalanceCase kBalanceCases[] = {
    {"NumericStrings",
     R"({"is_available":true,"balance_infos":[{"currency":"cny","total_balance":"110.00",)"
     R"("granted_balance":"10.00","topped_up_balance":"100.00"}]})",
     Pair{true, Balance{"CNY", 110.0, 10.0, 100.0}}},
    {"TotalFromParts",
     R"({"balance_infos":[{"currency":"USD","granted_balance":2,"topped_up_balance":3}]})",
     Pair{true, Balance{"USD", 5.0, 2.0, 3.0}}},
    {"NotAvailable",
     R"({"is_available":false,"balance_infos":[{"currency":"USD","total_balance":0}]})",
     Pair{false, Balance{"USD", 0.0, 0.0, 0.0}}},
    {"PositiveBeatsUsd",
     R"({"balance_infos":[{"currency":"USD","total_balance":0},{"currency":"CNY","total_balance":50}]})",
     Pair{true, Balance{"CNY", 50.0, 0.0, 0.0}}},
    {"UsdWhenAllZero",
     R"({"balance_infos":[{"currency":"CNY","total_balance":0},{"currency":"USD","total_balance":0}]})",
     Pair{true, Balance{"USD", 0.0, 0.0, 0.0}}},
    {"FirstOfOtherZeros",
     R"({"balance_infos":[{"currency":"EUR","total_balance":0},{"currency":"CNY","total_balance":0}]})",
     Pair{true, Balance{"EUR", 0.0, 0.0, 0.0}}},
    {"UnusableEntriesOnly",
     R"({"balance_infos":[{"currency":"","total_balance":1},{"currency":5,"total_balance":1}]})",
     std::nullopt},
    {"NotAnArray", R"({"balance_infos":{"currency":"USD"}})", std::nullopt},
    {"NotAllObjects", R"({"balance_infos":[{"currency":"USD","total_balance":5},7]})",
     std::nullopt},
    {"NaNTextIgnored",
     R"({"balance_infos":[{"currency":"USD","total_balance":"nan","granted_balance":1}]})",
     Pair{true, Balance{"USD", 1.0, 1.0, 0.0}}},
};

class DeepSeekBalanceTest : public ::quillmere::testing::TableTest<BalanceCase> {};

TABLE_TEST_P(DeepSeekBalanceTest, ReadsThePreferredBalance)
{
    EXPECT_EQ(DeepSeekPayloads::balance(object(GetParam().reply)), GetParam().expected);
}

INSTANTIATE_TABLE(Cases, DeepSeekBalanceTest, kBalanceCases,
                  [](const auto& testCase) { return std::string(testCase.param.name); });

TEST(DeepSeekPayloadsTest, SummaryAddsWalletsPerCurrency)
{
    const QJsonObject reply = object(
        R"({"code":0,"data":{"biz_code":0,"biz_data":{"normal_wallets":[{"currency":"USD","balance":5},)"
        R"({"currency":"usd","balance":"2.5"}],"bonus_wallets":[{"currency":"USD","balance":1},)"
        R"({"currency":"CNY","balance":3}]}}})");
    EXPECT_EQ(DeepSeekPayloads::summaryBalance(reply), (Pair{true, Balance{"USD", 8.5, 1.0, 7.5}}));
}

TEST(DeepSeekPayloadsTest, SummaryWithZeroTotalIsNotAvailable)
{
    const QJsonObject reply =
        object(R"({"data":{"biz_data":{"normal_wallets":[{"currency":"CNY","balance":0}]}}})");
    EXPECT_EQ(DeepSeekPayloads::summaryBalance(reply),
              (Pair{false, Balance{"CNY", 0.0, 0.0, 0.0}}));
}

struct CodeCase {
    const char* name;
    const char* reply;
    std::optional<Failure> expected;
};

const CodeCase kCodeCases[] = {
    {"BizCodeExpired", R"({"code":0,"data":{"biz_code":40003}})", Failure::sessionExpired},
    {"CodeWins", R"({"code":40002,"data":{"biz_code":5}})", Failure::sessionExpired},
    {"OtherCode", R"({"code":5})", Failure::unusable},
    {"NoCodes", R"({"code":0,"data":{"biz_code":0}})", std::nullopt},
    {"Missing", R"({})", std::nullopt},
};

class DeepSeekFailureTest : public ::quillmere::testing::TableTest<CodeCase> {};

TABLE_TEST_P(DeepSeekFailureTest, ReadsTheErrorCode)
{
    EXPECT_EQ(DeepSeekPayloads::failure(object(GetParam().reply)), GetParam().expected);
}

INSTANTIATE_TABLE(Cases, DeepSeekFailureTest, kCodeCases,
                  [](const auto& testCase) { return std::string(testCase.param.name); });

constexpr const char* kAmount =
    R"({"code":0,"data":{"biz_code":0,"biz_data":{"total":[{"model":"deepseek-chat","usage":[)"
    R"({"type":"PROMPT_CACHE_HIT_TOKEN","amount":"300"},{"type":"prompt_cache_miss_token","amount":100},)"
    R"({"type":"RESPONSE_TOKEN","amount":"50.9"},{"type":"REQUEST","amount":7},{"type":"OTHER","amount":9}]},)"
    R"({"model":"deepseek-coder","usage":[{"type":"RESPONSE_TOKEN","amount":{"x":1}},{"type":"REQUEST","amount":900}]}],)"
    R"("days":[{"date":"2026-03-20","data":[{"usage":[{"type":"RESPONSE_TOKEN","amount":20},)"
    R"({"type":"REQUEST","amount":3}]}]},{"date":"2026-03-19","data":[{"usage":[{"type":"RESPONSE_TOKEN","amount":999}]}]}]}}})";

TEST(DeepSeekPayloadsTest, MonthFiguresFromAmountAndCost)
{
    const auto result = DeepSeekPayloads::detail(
        object(kAmount),
        object(R"({"data":{"biz_data":[{"currency":"usd","total":[{"usage":[)"
               R"({"type":"RESPONSE_TOKEN","amount":"1.5"},{"type":"REQUEST","amount":9}]}]}]}})"),
        QStringLiteral("2026-03-20"));
    ASSERT_TRUE(std::holds_alternative<DeepSeekPayloads::Detail>(result));
    const DeepSeekPayloads::Detail& detail = std::get<DeepSeekPayloads::Detail>(result);
    EXPECT_EQ(detail.cacheHitTokens, 300);
    EXPECT_EQ(detail.cacheMissTokens, 100);
    EXPECT_EQ(detail.responseTokens, 50);
    EXPECT_EQ(detail.monthRequests, 907);
    EXPECT_EQ(detail.monthTokens, 450);
    EXPECT_EQ(detail.todayTokens, 20);
    EXPECT_EQ(detail.monthCost, 1.5);
    EXPECT_EQ(detail.currency, QStringLiteral("USD"));
    EXPECT_EQ(detail.topModel, QStringLiteral("deepseek-chat"));
}

TEST(DeepSeekPayloadsTest, EqualModelsTakeTheFirstNameAndRequestsOnlyNeverLead)
{
    const auto result = DeepSeekPayloads::detail(
        object(
            R"({"data":{"biz_data":{"total":[{"model":"zeta","usage":[{"type":"RESPONSE_TOKEN","amount":5}]},)"
            R"({"model":"alpha","usage":[{"type":"RESPONSE_TOKEN","amount":5}]},)"
            R"({"model":"aaa","usage":[{"type":"REQUEST","amount":50}]}]}}})"),
        std::nullopt, QStringLiteral("2026-03-20"));
    ASSERT_TRUE(std::holds_alternative<DeepSeekPayloads::Detail>(result));
    EXPECT_EQ(std::get<DeepSeekPayloads::Detail>(result).topModel, QStringLiteral("alpha"));
    EXPECT_EQ(std::get<DeepSeekPayloads::Detail>(result).monthCost, std::nullopt);
}

TEST(DeepSeekPayloadsTest, ACostListHoldingANonObjectGivesNoSpend)
{
    const auto result = DeepSeekPayloads::detail(
        object(kAmount),
        object(R"({"data":{"biz_data":[5,{"currency":"usd","total":[{"usage":[)"
               R"({"type":"RESPONSE_TOKEN","amount":"1.5"}]}]}]}})"),
        QStringLiteral("2026-03-20"));
    ASSERT_TRUE(std::holds_alternative<DeepSeekPayloads::Detail>(result));
    EXPECT_EQ(std::get<DeepSeekPayloads::Detail>(result).monthCost, std::nullopt);
    EXPECT_EQ(std::get<DeepSeekPayloads::Detail>(result).currency, QStringLiteral("CNY"));
}

TEST(DeepSeekPayloadsTest, CostWithOnlyRequestsLeavesNoSpendAndZeroTokenCostIsZero)
{
    const QJsonObject amount = object(kAmount);
    const auto requestsOnly = DeepSeekPayloads::detail(
        amount,
        object(R"({"data":{"biz_data":[{"total":[{"usage":[{"type":"REQUEST","amount":1}]}]}]}})"),
        QStringLiteral("2026-03-20"));
    EXPECT_EQ(std::get<DeepSeekPayloads::Detail>(requestsOnly).monthCost, std::nullopt);
    const auto zero = DeepSeekPayloads::detail(
        amount,
        object(
            R"({"data":{"biz_data":[{"total":[{"usage":[{"type":"RESPONSE_TOKEN","amount":0}]}]}]}})"),
        QStringLiteral("2026-03-20"));
    EXPECT_EQ(std::get<DeepSeekPayloads::Detail>(zero).monthCost, 0.0);
}

struct DetailFailureCase {
    const char* name;
    const char* amount;
    const char* cost; // empty: no cost reply
    Failure expected;
};

const DetailFailureCase kDetailFailureCases[] = {
    {"NoUsageAtAll", R"({"data":{"biz_data":{"total":[]}}})", "", Failure::unusable},
    {"PayloadNotObject", R"({"data":{"biz_data":[1]}})", "", Failure::unusable},
    {"AmountExpired", R"({"code":40003})", "", Failure::sessionExpired},
    {"CostErrorWins", kAmount, R"({"code":0,"data":{"biz_code":40002}})", Failure::sessionExpired},
    {"HugeCountsIgnored",
     R"({"data":{"biz_data":{"total":[{"usage":[{"type":"REQUEST","amount":1e30}]}]}}})", "",
     Failure::unusable},
};

class DeepSeekDetailFailureTest : public ::quillmere::testing::TableTest<DetailFailureCase> {};

TABLE_TEST_P(DeepSeekDetailFailureTest, GivesTheFailure)
{
    const DetailFailureCase& c = GetParam();
    const std::optional<QJsonObject> cost =
        *c.cost == '\0' ? std::nullopt : std::optional<QJsonObject>(object(c.cost));
    const auto result =
        DeepSeekPayloads::detail(object(c.amount), cost, QStringLiteral("2026-03-20"));
    ASSERT_TRUE(std::holds_alternative<Failure>(result));
    EXPECT_EQ(std::get<Failure>(result), c.expected);
}

INSTANTIATE_TABLE(Cases, DeepSeekDetailFailureTest, kDetailFailureCases,
                  [](const auto& testCase) { return std::string(testCase.param.name); });

TEST(DeepSeekPayloadsTest, CurrencySymbols)
{
    EXPECT_EQ(DeepSeekPayloads::currencySymbol(QStringLiteral("rmb")), QStringLiteral("¥"));
    EXPECT_EQ(DeepSeekPayloads::currencySymbol(QStringLiteral("USD")), QStringLiteral("$"));
    EXPECT_EQ(DeepSeekPayloads::currencySymbol(QStringLiteral("EUR")), QString());
}

} // namespace
} // namespace quillmere::providers::deepseek
