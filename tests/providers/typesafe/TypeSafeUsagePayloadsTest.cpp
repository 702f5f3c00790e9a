/*
 * Checks the steps between a reply body and what is shown, with no network or keyring involved.
 * decodeBuckets() turns the body into buckets, makeSnapshot() turns accounts with their buckets
 * into totals, rows per key and a daily chart, and two further functions read error bodies. Meter
 * order matters throughout: the totals come first, six of them or five without an average, and
 * rows per key follow when there is more than one key.
 */
#include "providers/typesafe/TypeSafeUsagePayloads.h"

#include "core/ProviderMeter.h"
#include "support/TableTest.h"

#include <QLocale>

#include <gtest/gtest.h>

namespace quillmere::providers::typesafe {
namespace {

using TypeSafeUsagePayloads::AccountUsage;
using TypeSafeUsagePayloads::Bucket;

struct TypeSafeDecodeCase {
    const char* name;
    const char* body;
    std::optional<qsizetype> buckets; // nullopt: the reply fails
};

// One bad field fails the whole reply, so no total is built from part of the data. Counts must be
// whole JSON numbers that fit in 64 bits: 1e19 is above the limit of about 9.22e18. Unknown fields
// are ignored, and negative counts pass here because makeSnapshot() turns them into zero.
const TypeSafeDecodeCase kTypeSafeDecodeCases[] = {
    {"Good",
     R"({"buckets":[{"day":"2026-03-01","apiKeyId":"k","requests":2,"inputTokens":5,)"
     R"("outputTokens":1,"extra":true}]})",
     1},
    {"Empty", R"({"buckets":[]})", 0},
    {"NegativeCountsDecode",
     R"({"buckets":[{"day":"d","requests":-2,"inputTokens":-5,"outputTokens":0}]})", 1},
    {"Missing", R"({"other":[]})", std::nullopt},
    {"Fraction", R"({"buckets":[{"day":"d","requests":1.5,"inputTokens":1,"outputTokens":1}]})",
     std::nullopt},
    {"BeyondInt64", R"({"buckets":[{"day":"d","requests":1,"inputTokens":1e19,"outputTokens":1}]})",
     std::nullopt},
    {"CountAsText", R"({"buckets":[{"day":"d","requests":"1","inputTokens":1,"outputTokens":1}]})",
     std::nullopt},
    {"DayMissing", R"({"buckets":[{"requests":1,"inputTokens":1,"outputTokens":1}]})",
     std::nullopt},
    {"KeyNameNotText",
     R"({"buckets":[{"day":"d","apiKeyName":3,"requests":1,"inputTokens":1,"outputTokens":1}]})",
     std::nullopt},
    {"NotJson", "<html>", std::nullopt},
};

class TypeSafeDecodeTest : public ::quillmere::testing::TableTest<TypeSafeDecodeCase> {};

TABLE_TEST_P(TypeSafeDecodeTest, DecodesWholeOrNotAtAll)
{
    const auto buckets = TypeSafeUsagePayloads::decodeBuckets(QByteArray(GetParam().body));
    // Ends the test when one side has a value and the other has none, so the expected count below
    // is only read if it exists.
    ASSERT_EQ(buckets.has_value(), GetParam().buckets.has_value());
    if (buckets) {
        EXPECT_EQ(buckets->size(), *GetParam().buckets);
    }
}

INSTANTIATE_TABLE(Cases, TypeSafeDecodeTest, kTypeSafeDecodeCases,
                  [](const auto& testCase) { return std::string(testCase.param.name); });

TypeSafeSessionAccount typeSafeAccount(const char* uuid, const char* label, double created)
{
    return TypeSafeSessionAccount{QUuid(QString::fromLatin1(uuid)), QStringLiteral("r"),
                                  QString::fromUtf8(label),
                                  base::Instant::fromSecondsSince1970(created)};
}

// A keyID of nullopt is a bucket that belongs to no named key; such buckets get a row of their
// own, with an id ending in "account".
Bucket typeSafeBucket(const char* day, std::optional<QString> keyID, std::optional<QString> name,
                      qint64 requests, qint64 input, qint64 output)
{
    return Bucket{
        QString::fromLatin1(day), std::move(keyID), std::move(name), requests, input, output};
}

const char* const kTypeSafeFirst = "11111111-0000-4000-8000-000000000001";
const char* const kTypeSafeSecond = "22222222-0000-4000-8000-000000000002";
const base::Instant kTypeSafePayloadNow = base::Instant::fromSecondsSince1970(1774008000);

// Keeps the order of the meters, so one comparison covers position, id and value.
std::vector<std::pair<std::string, double>> typeSafeUsed(const core::ProviderUsageSnapshot& s)
{
    std::vector<std::pair<std::string, double>> rows;
    for (const core::ProviderMeter& meter : s.meters) {
        rows.emplace_back(meter.id.toStdString(), meter.used);
    }
    return rows;
}

// The result equals a default snapshot, so not even the time passed in leaves a trace. In the
// service, a reply with an empty bucket list ends as NoPlan.
TEST(TypeSafeUsagePayloadsTest, NoBucketsNoMeters)
{
    const AccountUsage usage{typeSafeAccount(kTypeSafeFirst, "A", 1), {}};
    const core::ProviderUsageSnapshot snapshot =
        TypeSafeUsagePayloads::makeSnapshot({usage}, kTypeSafePayloadNow);
    EXPECT_EQ(snapshot, core::ProviderUsageSnapshot());
}

// Spend follows input tokens alone: 1,000,000 / 1e6 * 0.042 = 0.042, and the 500 output tokens add
// nothing. The average is 0.042 / 3 requests = 0.014. The second bucket's -4 and -7 count as zero,
// in the totals and in its chart point. Both buckets share the key "k1", so no rows per key
// appear.
TEST(TypeSafeUsagePayloadsTest, OneKeyGivesTheTotalsOnly)
{
    const AccountUsage usage{
        typeSafeAccount(kTypeSafeFirst, "A", 1),
        {typeSafeBucket("2026-03-01", QStringLiteral("k1"), std::nullopt, 3, 1'000'000, 500),
         typeSafeBucket("2026-03-02", QStringLiteral("k1"), std::nullopt, -4, -7, 0)}};
    const core::ProviderUsageSnapshot snapshot =
        TypeSafeUsagePayloads::makeSnapshot({usage}, kTypeSafePayloadNow);
    const std::vector<std::pair<std::string, double>> expected = {
        {"spend.7d", 0.042},     {"tokens.7d", 1000500.0}, {"requests.7d", 3.0},
        {"input.7d", 1000000.0}, {"output.7d", 500.0},     {"averageCost.7d", 0.014},
    };
    const auto used = typeSafeUsed(snapshot);
    ASSERT_EQ(used.size(), expected.size());
    for (std::size_t index = 0; index < used.size(); ++index) {
        EXPECT_EQ(used[index].first, expected[index].first);
        EXPECT_NEAR(used[index].second, expected[index].second, 1e-12);
    }
    EXPECT_EQ(snapshot.meters[0].fractionDigits, 4);
    EXPECT_EQ(snapshot.meters[5].fractionDigits, 6);
    EXPECT_EQ(snapshot.plan, QStringLiteral("Jev / System One"));
    EXPECT_EQ(snapshot.menuBarMeterID, QStringLiteral("spend.7d"));
    ASSERT_TRUE(snapshot.dailyUsage);
    ASSERT_EQ(snapshot.dailyUsage->size(), 2);
    EXPECT_EQ(snapshot.dailyUsage->at(1),
              (core::ProviderDailyUsagePoint{QStringLiteral("2026-03-02"), 0, 0, 0, 0.0}));
}

// An average over zero requests would divide by zero, so that meter is left out and five totals
// remain.
TEST(TypeSafeUsagePayloadsTest, NoRequestsNoAverage)
{
    const AccountUsage usage{typeSafeAccount(kTypeSafeFirst, "A", 1),
                             {typeSafeBucket("d", std::nullopt, std::nullopt, 0, 10, 0)}};
    EXPECT_EQ(TypeSafeUsagePayloads::makeSnapshot({usage}, kTypeSafePayloadNow).meters.size(), 5);
}

// Counts are grouped as the user's locale does; the test fixes it for its own texts.
struct TypeSafeScopedLocale {
    TypeSafeScopedLocale()
    {
        QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));
    }
    ~TypeSafeScopedLocale() { QLocale::setDefault(m_saved); }

private:
    // Takes the default locale in force when the object is built. Members are initialised before
    // the constructor body runs, so this is the earlier locale and not the one set there.
    const QLocale m_saved;
};

// Buckets are grouped by key id, and the first name seen wins, so "ignored" is never shown. "k2"
// adds up to 2000 + 1 + 0 = 2,001 tokens over two requests. The bucket without an id has a blank
// name and is labelled "API key"; its tokens are 10,000 + 2,345 = 12,345.
TEST(TypeSafeUsagePayloadsTest, TwoKeysOfOneAccountAreNamedByKey)
{
    const TypeSafeScopedLocale locale;
    const AccountUsage usage{
        typeSafeAccount(kTypeSafeFirst, "A", 1),
        {typeSafeBucket("d", QStringLiteral("k2"), QStringLiteral("zeta"), 1, 2000, 1),
         typeSafeBucket("d", std::nullopt, QStringLiteral("  "), 7, 10000, 2345),
         typeSafeBucket("e", QStringLiteral("k2"), QStringLiteral("ignored"), 1, 0, 0)}};
    const core::ProviderUsageSnapshot snapshot =
        TypeSafeUsagePayloads::makeSnapshot({usage}, kTypeSafePayloadNow);
    ASSERT_EQ(snapshot.meters.size(), 8);
    // Same account: ordered by the first bucket's key name, "" before "zeta".
    EXPECT_EQ(snapshot.meters[6].id,
              QStringLiteral("key.11111111-0000-4000-8000-000000000001.account"));
    EXPECT_EQ(snapshot.meters[6].label, QStringLiteral("API key"));
    EXPECT_EQ(snapshot.meters[6].text, QStringLiteral("12,345 tokens · 7 requests"));
    EXPECT_EQ(snapshot.meters[7].label, QStringLiteral("zeta"));
    EXPECT_EQ(snapshot.meters[7].text, QStringLiteral("2,001 tokens · 2 requests"));
    // 2,000 input tokens / 1e6 * 0.042 = 0.000084.
    EXPECT_NEAR(snapshot.meters[7].used, 0.000084, 1e-12);
}

// By character code "Z" comes before "é", so a plain string comparison would put these two the
// other way round.
TEST(TypeSafeUsagePayloadsTest, KeyNamesOfOneAccountFollowTheLocalesOrder)
{
    const TypeSafeScopedLocale locale;
    const AccountUsage usage{
        typeSafeAccount(kTypeSafeFirst, "A", 1),
        {typeSafeBucket("d", QStringLiteral("k1"), QStringLiteral("Zeta"), 1, 1, 1),
         typeSafeBucket("d", QStringLiteral("k2"), QStringLiteral("éclair"), 1, 1, 1)}};
    const core::ProviderUsageSnapshot snapshot =
        TypeSafeUsagePayloads::makeSnapshot({usage}, kTypeSafePayloadNow);
    ASSERT_EQ(snapshot.meters.size(), 8);
    EXPECT_EQ(snapshot.meters[6].label, QStringLiteral("éclair"));
    EXPECT_EQ(snapshot.meters[7].label, QStringLiteral("Zeta"));
}

// Both accounts use the key id "k", yet they keep separate rows, because a key belongs to its
// account. The accounts are passed newest first and come out by creation time, 10 before 20. Age
// ranks above the key name, which is why "b" precedes "a". With two accounts the label gains the
// account's name in front.
TEST(TypeSafeUsagePayloadsTest, TwoAccountsAreNamedByAccountAndOldestFirst)
{
    const AccountUsage newer{
        typeSafeAccount(kTypeSafeSecond, "Home", 20),
        {typeSafeBucket("d", QStringLiteral("k"), QStringLiteral("a"), 1, 1, 1)}};
    const AccountUsage older{
        typeSafeAccount(kTypeSafeFirst, "Work", 10),
        {typeSafeBucket("d", QStringLiteral("k"), QStringLiteral("b"), 1, 1, 1)}};
    const core::ProviderUsageSnapshot snapshot =
        TypeSafeUsagePayloads::makeSnapshot({newer, older}, kTypeSafePayloadNow);
    ASSERT_EQ(snapshot.meters.size(), 8);
    EXPECT_EQ(snapshot.meters[6].label, QStringLiteral("Work · b"));
    EXPECT_EQ(snapshot.meters[7].label, QStringLiteral("Home · a"));
}

// Nine days are given and the chart drops the first two, so it starts at 2026-03-03. The totals
// still count all nine buckets although their ids end in "7d", and the key "old", used on the
// dropped days alone, keeps its row.
TEST(TypeSafeUsagePayloadsTest, TheChartKeepsSevenDaysButTotalsAndKeysCountEveryBucket)
{
    QList<Bucket> buckets;
    for (int day = 1; day <= 9; ++day) {
        buckets.append(typeSafeBucket(QByteArray("2026-03-0" + QByteArray::number(day)).constData(),
                                      day <= 2 ? std::optional<QString>(QStringLiteral("old"))
                                               : std::optional<QString>(QStringLiteral("new")),
                                      std::nullopt, 1, 100, 10));
    }
    const AccountUsage usage{typeSafeAccount(kTypeSafeFirst, "A", 1), buckets};
    const core::ProviderUsageSnapshot snapshot =
        TypeSafeUsagePayloads::makeSnapshot({usage}, kTypeSafePayloadNow);
    ASSERT_TRUE(snapshot.dailyUsage);
    ASSERT_EQ(snapshot.dailyUsage->size(), 7);
    EXPECT_EQ(snapshot.dailyUsage->front().day, QStringLiteral("2026-03-03"));
    // Nine days of one request and 100 input tokens each, under two keys (two days and seven).
    const auto used = typeSafeUsed(snapshot);
    ASSERT_EQ(used.size(), 8u);
    EXPECT_EQ(used[2], (std::pair<std::string, double>{"requests.7d", 9.0}));
    EXPECT_EQ(used[3], (std::pair<std::string, double>{"input.7d", 900.0}));
    EXPECT_EQ(used[4], (std::pair<std::string, double>{"output.7d", 90.0}));
    // The spend of the two keys must add up to that of all input: 200 + 700 = 900 tokens, or
    // 0.0000378.
    double keySpend = 0;
    for (size_t index = 6; index < used.size(); ++index) {
        keySpend += used[index].second;
    }
    EXPECT_NEAR(keySpend, 900 / 1e6 * 0.042, 1e-12);
}

// A code that is not text gives no summary, even when a readable detail stands beside it, and a
// summary is cut to 80 characters.
TEST(TypeSafeUsagePayloadsTest, ErrorSummaryAndCrossOrigin)
{
    EXPECT_EQ(TypeSafeUsagePayloads::errorSummary(R"({"code":"no_session","detail":"x"})"),
              QStringLiteral("no_session"));
    EXPECT_EQ(TypeSafeUsagePayloads::errorSummary(R"({"detail":3})"), std::nullopt);
    EXPECT_EQ(TypeSafeUsagePayloads::errorSummary(R"({"code":1,"detail":"x"})"), std::nullopt);
    EXPECT_EQ(TypeSafeUsagePayloads::errorSummary("{\"code\":\"" + QByteArray(100, 'c') + "\"}"),
              QString(80, QLatin1Char('c')));
    EXPECT_TRUE(TypeSafeUsagePayloads::isCrossOriginRefusal(403, "Blocked: Cross-Origin request"));
    EXPECT_FALSE(TypeSafeUsagePayloads::isCrossOriginRefusal(401, "cross-origin"));
    // Only the first 512 bytes are searched. The phrase has 12 characters, so after 500 blanks it
    // ends exactly at the limit and is found, while after 512 it lies wholly outside.
    EXPECT_FALSE(
        TypeSafeUsagePayloads::isCrossOriginRefusal(403, QByteArray(512, ' ') + "cross-origin"));
    EXPECT_TRUE(
        TypeSafeUsagePayloads::isCrossOriginRefusal(403, QByteArray(500, ' ') + "cross-origin"));
}

} // namespace
} // namespace quillmere::providers::typesafe
