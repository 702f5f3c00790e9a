/*
 * Feeds raw JSON text to the Fireworks decoders and compares whole results, so a stray account,
 * token or currency fails a case as surely as a wrong sum. Each table row becomes one named test
 * with no state shared between rows. The decoders take three steps: account pages yield slugs, a
 * cost object yields an amount, and a billing body adds such amounts up under one currency. Plain
 * tests at the end cover currency symbols and the request URLs.
 */
#include "providers/fireworks/FireworksPayloads.h"

#include "base/Json.h"
#include "support/TableTest.h"

#include <gtest/gtest.h>

#include <string>

namespace quillmere::providers::fireworks {
namespace {

namespace payloads = FireworksPayloads;

struct FireworksPageCase {
    const char* name;
    const char* body;
    // Empty when the body isn't a JSON object at all. A readable object with no usable account
    // gives an empty page instead, so callers can tell a broken reply from an account-less one.
    std::optional<payloads::AccountsPage> expected;
};

// A slug is the last non-empty part of a path-like value, so "x/a/" gives "a" and merges with the
// plain "a" before it, while the number 7 and the bare text are skipped. The first candidate that
// isn't blank settles the matter: "bad slug" holds a space, so that entry is dropped and its
// "good" name isn't tried. A page token is trimmed, and a blank one means there is no next page.
const FireworksPageCase kFireworksPageCases[] = {
    {"BlankIdFallsToThePathLikeId", R"({"accounts":[{"accountId":" ","id":"accounts/acme-prod"}]})",
     payloads::AccountsPage{{QStringLiteral("acme-prod")}, std::nullopt}},
    {"FirstNonEmptyCandidateDecides",
     R"({"accounts":[{"accountId":"accounts/bad slug","name":"good"}]})",
     payloads::AccountsPage{{}, std::nullopt}},
    {"DuplicatesOnAPageOnce",
     R"({"accounts":[{"id":"a"},{"name":"x/a/"},{"id":7},"text"],"nextPageToken":" t2 "})",
     payloads::AccountsPage{{QStringLiteral("a")}, QStringLiteral("t2")}},
    {"OnlySlashes", R"({"accounts":[{"id":"///"}],"nextPageToken":"  "})",
     payloads::AccountsPage{{}, std::nullopt}},
    {"AccountsOfTheWrongType", R"({"accounts":{"id":"a"}})", payloads::AccountsPage{}},
    {"Html", "<html></html>", std::nullopt},
    {"ArrayTopLevel", "[]", std::nullopt},
};

class FireworksPageTest : public ::quillmere::testing::TableTest<FireworksPageCase> {};

TABLE_TEST_P(FireworksPageTest, DecodesThePage)
{
    EXPECT_EQ(payloads::accountsPage(QByteArray(GetParam().body)), GetParam().expected);
}

INSTANTIATE_TABLE(Cases, FireworksPageTest, kFireworksPageCases,
                  [](const auto& testCase) { return std::string(testCase.param.name); });

struct FireworksMoneyCase {
    const char* name;
    const char* totalCost;
    std::optional<double> expected;
};

// The amount is units plus nanos divided by 1,000,000,000, so "12" with 500000000 gives 12.5.
// Either part may be a number or text, and one readable part is enough. Unit text is trimmed but
// nanos text is not: " 5" is ignored, leaving exactly 2.0. Nanos may reach a whole unit, as the
// case giving 1.0 shows.
const FireworksMoneyCase kFireworksMoneyCases[] = {
    {"UnitsTextWithNanos", R"({"units":"12","nanos":500000000})", 12.5},
    {"UnitsTextWithTabs", "{\"units\":\"\\t3 \"}", 3.0},
    {"NanosAlone", R"({"nanos":"250000000"})", 0.25},
    {"NanosTextWithBlankRefused", R"({"units":2,"nanos":" 5"})", 2.0},
    {"UnitsUnreadable", R"({"units":"abc"})", std::nullopt},
    {"UnitsUnreadableWithNanos", R"({"units":"abc","nanos":1000000000})", 1.0},
    {"Neither", R"({"currencyCode":"USD"})", std::nullopt},
    {"UnitsAsBoolean", R"({"units":true})", std::nullopt},
};

class FireworksMoneyTest : public ::quillmere::testing::TableTest<FireworksMoneyCase> {};

TABLE_TEST_P(FireworksMoneyTest, ReadsTheAmount)
{
    // Text that doesn't parse would become an empty object here and read as having no amount, so a
    // typo in a row could pass where nullopt is expected.
    const QJsonObject object =
        base::json::parseObject(QByteArray(GetParam().totalCost)).value_or(QJsonObject());
    EXPECT_EQ(payloads::money(object), GetParam().expected);
}

INSTANTIATE_TABLE(Cases, FireworksMoneyTest, kFireworksMoneyCases,
                  [](const auto& testCase) { return std::string(testCase.param.name); });

struct FireworksSpendCase {
    const char* name;
    const char* body;
    std::optional<payloads::Spend> expected;
};

const FireworksSpendCase kFireworksSpendCases[] = {
    {"FirstCurrencyWinsAndOthersAreNamed",
     R"({"lineItems":[{"totalCost":{"currencyCode":" USD ","units":"2"}},)"
     R"({"totalCost":{"currencyCode":"EUR","units":"5"}},)"
     R"({"totalCost":{"currencyCode":"","units":"7"}},)"
     R"({"totalCost":{"currencyCode":"USD","nanos":500000000}},)"
     R"({"totalCost":{"currencyCode":"usd","units":"1"}}]})",
     payloads::Spend{2.5, QStringLiteral("USD"), {QStringLiteral("EUR"), QStringLiteral("usd")}}},
    {"BucketsWhenTopHasNone",
     R"({"lineItems":[{"totalCost":{"units":"9"}}],"usageBuckets":[)"
     R"({"lineItems":[{"totalCost":{"currencyCode":"GBP","units":"1"}}]},{},)"
     R"({"lineItems":[{"totalCost":{"currencyCode":"GBP","units":"2"}}]}]})",
     payloads::Spend{3.0, QStringLiteral("GBP"), {}}},
    {"NoUsableItems", R"({"lineItems":[{"totalCost":"1"}]})", payloads::Spend{}},
    {"Html", "<html></html>", std::nullopt},
};

class FireworksSpendTest : public ::quillmere::testing::TableTest<FireworksSpendCase> {};

TABLE_TEST_P(FireworksSpendTest, AddsUpTheItems)
{
    EXPECT_EQ(payloads::billingSpend(QByteArray(GetParam().body)), GetParam().expected);
}

INSTANTIATE_TABLE(Cases, FireworksSpendTest, kFireworksSpendCases,
                  [](const auto& testCase) { return std::string(testCase.param.name); });

TEST(FireworksPayloadsTest, CurrencySymbols)
{
    EXPECT_EQ(payloads::currencySymbol(QStringLiteral("usd")), QStringLiteral("$"));
    EXPECT_EQ(payloads::currencySymbol(QStringLiteral("EUR")), QStringLiteral("€"));
    EXPECT_EQ(payloads::currencySymbol(QStringLiteral("gbp")), QStringLiteral("£"));
    EXPECT_EQ(payloads::currencySymbol(QStringLiteral("jpy")), QStringLiteral("¥"));
    EXPECT_EQ(payloads::currencySymbol(QStringLiteral("CNY")), QStringLiteral("¥"));
    EXPECT_EQ(payloads::currencySymbol(QStringLiteral("INR")), QStringLiteral("₹"));
    // A code without a symbol of its own comes back in upper case with a trailing space, ready to
    // stand before a number.
    EXPECT_EQ(payloads::currencySymbol(QStringLiteral("chf")), QStringLiteral("CHF "));
    EXPECT_EQ(payloads::currencySymbol(std::nullopt), std::nullopt);
}

TEST(FireworksPayloadsTest, SummaryUrlRefusesSlugsOutsideTheSet)
{
    const base::Instant end = base::Instant::fromSecondsSince1970(1740821400); // 2025-03-01 09:30
    const std::optional<QUrl> url = payloads::billingSummaryURL(
        QStringLiteral("https://api.example"), QStringLiteral("acme_prod.1-x"), end - 60, end);
    ASSERT_TRUE(url);
    EXPECT_EQ(
        url->toString(QUrl::FullyEncoded),
        QStringLiteral("https://api.example/v1/accounts/acme_prod.1-x/billing/summary"
                       "?startTime=2025-03-01T09%3A29%3A00Z&endTime=2025-03-01T09%3A30%3A00Z"));
    // A refused slug gives no URL at all rather than an escaped one. The accented letter shows
    // that letters outside ASCII are refused too.
    for (const char* slug : {"acme/prod", "acme prod", "", "acmé", "a?b"}) {
        EXPECT_FALSE(payloads::billingSummaryURL(QStringLiteral("https://api.example"),
                                                 QString::fromUtf8(slug), end, end))
            << slug;
    }
    // The token is escaped rather than refused, unlike a slug, and an empty token leaves the whole
    // query off.
    EXPECT_EQ(payloads::accountsURL(QStringLiteral("https://api.example"), QStringLiteral("a b"))
                  .toString(QUrl::FullyEncoded),
              QStringLiteral("https://api.example/v1/accounts?pageToken=a%20b"));
    EXPECT_EQ(payloads::accountsURL(QStringLiteral("https://api.example"), QString())
                  .toString(QUrl::FullyEncoded),
              QStringLiteral("https://api.example/v1/accounts"));
}

} // namespace
} // namespace quillmere::providers::fireworks
