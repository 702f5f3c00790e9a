/*
 * Feeds sample replies of agy to parseReply and compares the rows that come out, and checks on its
 * own how a phrase becomes a window length. The parser looks for the groups in a reply, makes one
 * row of each usable bucket, gives it an id and a label, and sorts the rows by use at the end. A
 * reply without a usable bucket gives nullopt rather than an empty list.
 */
#include "providers/antigravity/AntigravityCLIQuota.h"

#include "support/TableTest.h"

#include <QJsonDocument>

#include <gtest/gtest.h>

namespace quillmere::providers::antigravity {
namespace {

using AntigravityCLIQuota::Row;

std::optional<QList<Row>> agyParse(const char* json)
{
    return AntigravityCLIQuota::parseReply(QByteArray(json));
}

struct AgyWindowCase {
    const char* name;
    const char* phrase;
    std::optional<double> seconds;
};

// Case and underscores do not matter, and a number may be a word or a fraction: 1.5 hours is 1.5 *
// 3600 = 5400 s. A phrase with a week in it is one week whatever its number. A zero length, an
// unknown unit and a bare "hours" give nothing.
const AgyWindowCase kAgyWindowCases[] = {
    {"Weekly", "Weekly", 604800.0},        {"TwoWeeksIsAWeek", "2 weeks", 604800.0},
    {"Daily", "daily", 86400.0},           {"FiveHoursWords", "FIVE_HOURS", 18000.0},
    {"HourFraction", "1.5 hours", 5400.0}, {"Minutes", "90 min", 5400.0},
    {"MinuteLetter", "30m", 1800.0},       {"SpacedHours", "5 h", 18000.0},
    {"UnderscoreHrs", "24_hrs", 86400.0},  {"Days", "7d", 604800.0},
    {"ZeroIsNone", "0h", std::nullopt},    {"MonthsUnknown", "3 months", std::nullopt},
    {"Empty", "", std::nullopt},           {"NoNumber", "hours", std::nullopt},
};

class AgyWindowLengthTest : public ::quillmere::testing::TableTest<AgyWindowCase> {};

TABLE_TEST_P(AgyWindowLengthTest, Seconds)
{
    EXPECT_EQ(AntigravityCLIQuota::windowLength(QString::fromUtf8(GetParam().phrase)),
              GetParam().seconds);
}

// The name becomes part of the test's name, which gtest wants unique and made of letters, digits
// or underscores.
INSTANTIATE_TABLE(Cases, AgyWindowLengthTest, kAgyWindowCases,
                  [](const auto& testCase) { return std::string(testCase.param.name); });

struct AgyBucketCase {
    const char* name;
    const char* bucket; // inside the group "Gemini 3 Pro"
    const char* id;
    const char* label;
    double used;
    std::optional<double> window;
};

const AgyBucketCase kAgyBucketCases[] = {
    {"WindowSlug", R"({"remaining_fraction":0.25,"window":"5h"})", "agy-gemini-3-pro-5h",
     "Gemini 3 Pro · 5h", 75.0, 18000.0},
    {"NameSlug", R"({"remaining_fraction":1,"name":"Five hours remaining"})",
     "agy-gemini-3-pro-five-hours", "Gemini 3 Pro · Five hours", 0.0, 18000.0},
    {"OwnIdUnchanged", R"({"remaining_fraction":0,"id":"Pro_Weekly","window":"Weekly"})",
     "agy-Pro_Weekly", "Gemini 3 Pro · Weekly", 100.0, 604800.0},
    {"OverFullIsZero", R"({"remaining_fraction":1.2})", "agy-gemini-3-pro", "Gemini 3 Pro", 0.0,
     std::nullopt},
    {"NegativeIsFull", R"({"remaining_fraction":-0.1,"name":"Modèle 2 remaining"})",
     "agy-gemini-3-pro-modèle-2", "Gemini 3 Pro · Modèle 2", 100.0, std::nullopt},
};

class AgyBucketTest : public ::quillmere::testing::TableTest<AgyBucketCase> {};

TABLE_TEST_P(AgyBucketTest, Row)
{
    const AgyBucketCase& c = GetParam();
    // The \n stands in a raw string, so the parser meets it as a JSON escape. It and the leading
    // space must be trimmed from the group name.
    const QByteArray json =
        QByteArray(R"({"groups":[{"name":" Gemini 3 Pro\n","buckets":[)") + c.bucket + "]}]}";
    const std::optional<QList<Row>> rows = AntigravityCLIQuota::parseReply(json);
    ASSERT_TRUE(rows);
    ASSERT_EQ(rows->size(), 1);
    EXPECT_EQ(rows->at(0).id, QString::fromUtf8(c.id));
    EXPECT_EQ(rows->at(0).label, QString::fromUtf8(c.label));
    EXPECT_EQ(rows->at(0).usedPercent, c.used);
    EXPECT_EQ(rows->at(0).windowSeconds, c.window);
}

INSTANTIATE_TABLE(Cases, AgyBucketTest, kAgyBucketCases,
                  [](const auto& testCase) { return std::string(testCase.param.name); });

struct AgyNoRowsCase {
    const char* name;
    const char* reply;
};

// A fraction written as text is not converted, and a disabled bucket is dropped even with a good
// fraction; either way no row is left.
const AgyNoRowsCase kAgyNoRowsCases[] = {
    {"ArrayTopLevel", R"([{"groups":[]}])"},
    {"EmptyGroups", R"({"groups":[]})"},
    {"TextFraction", R"({"groups":[{"buckets":[{"remaining_fraction":"0.5"}]}]})"},
    {"Disabled", R"({"groups":[{"buckets":[{"remaining_fraction":0.5,"disabled":true}]}]})"},
    {"FourLevelsDown",
     R"({"a":{"b":{"c":{"d":{"groups":[{"buckets":[{"remaining_fraction":1}]}]}}}}})"},
    {"NotJson", "Error: not signed in"},
    {"PartialJson", R"({"groups":[{"buckets":[{"remaining_fr)"},
    {"Empty", ""},
    {"GroupsNotObjects", R"({"groups":[1,2]})"},
};

class AgyNoRowsTest : public ::quillmere::testing::TableTest<AgyNoRowsCase> {};

TABLE_TEST_P(AgyNoRowsTest, GivesNone)
{
    EXPECT_EQ(agyParse(GetParam().reply), std::nullopt);
}

INSTANTIATE_TABLE(Cases, AgyNoRowsTest, kAgyNoRowsCases,
                  [](const auto& testCase) { return std::string(testCase.param.name); });

TEST(AgyReplyTest, GroupsInsideAJsonText)
{
    const char* inner = R"({"groups":[{"name":"Claude","buckets":[{"remaining_fraction":0.5}]}]})";
    // The groups sit in a string value that itself holds JSON, so the parser has to parse that
    // text again to reach them.
    const QByteArray wrapped =
        QJsonDocument(QJsonObject{{QStringLiteral("result"), QString::fromUtf8(inner)}}).toJson();
    EXPECT_EQ(AntigravityCLIQuota::parseReply(wrapped), agyParse(inner));
    // Two nullopts would also compare equal, so the rows must be shown to exist.
    ASSERT_TRUE(agyParse(inner));
    // Groups are still found under three wrapping keys; under four they are not.
    EXPECT_EQ(agyParse(R"({"x":{"y":{"z":{"groups":[{"buckets":[{"remaining_fraction":1}]}]}}}})")
                  ->size(),
              1);
}

TEST(AgyReplyTest, RepeatedIdsGetTheRowCount)
{
    // Without names both buckets fall back to "quota". The first, 10 % used, takes the plain id;
    // the second finds it taken and adds the number of rows so far, 1. Ids are given before the
    // sort.
    const std::optional<QList<Row>> rows = agyParse(
        R"({"groups":[{"buckets":[{"remaining_fraction":0.9},{"remaining_fraction":0.8}]}]})");
    ASSERT_TRUE(rows);
    // Sorted: 20 % before 10 %.
    EXPECT_EQ(rows->at(0).id, QStringLiteral("agy-quota-1"));
    EXPECT_EQ(rows->at(1).id, QStringLiteral("agy-quota"));
    EXPECT_EQ(rows->at(1).label, QStringLiteral("quota"));
}

TEST(AgyReplyTest, SortedMostUsedFirstTiesInReplyOrder)
{
    const std::optional<QList<Row>> rows =
        agyParse(R"({"groups":[{"name":"A","buckets":[{"remaining_fraction":0.5,"id":"a"},)"
                 R"({"remaining_fraction":0.1,"id":"b"}]},{"name":"B","buckets":[)"
                 R"({"remaining_fraction":0.5,"id":"c"}]}]})");
    ASSERT_TRUE(rows);
    QStringList ids;
    for (const Row& row : *rows) {
        ids.append(row.id);
    }
    // b is 90 % used. a and c tie at 50 % and keep their order across the two groups.
    EXPECT_EQ(ids, (QStringList{"agy-b", "agy-a", "agy-c"}));
}

TEST(AgyReplyTest, ResetTimes)
{
    const std::optional<QList<Row>> rows = agyParse(
        R"({"groups":[{"buckets":[{"id":"a","remaining_fraction":0.5,"reset_time":"2026-01-05T10:00:00.250Z"},)"
        R"({"id":"b","remaining_fraction":0.4,"reset_time":"2026-01-05T10:00:00Z"},)"
        R"({"id":"c","remaining_fraction":0.3,"reset_time":"2026-01-05"},)"
        R"({"id":"d","remaining_fraction":0.2,"reset_time":5}]}]})");
    ASSERT_TRUE(rows);
    ASSERT_EQ(rows->size(), 4);
    // The sort turns the order round: d is 80 % used, c 70, b 60 and a 50, so a is at index 3. A
    // bare date or a number gives no reset time, but the row stays.
    EXPECT_EQ(rows->at(3).resetTime, base::Instant::fromIso8601(u"2026-01-05T10:00:00.25Z"));
    EXPECT_EQ(rows->at(2).resetTime, base::Instant::fromIso8601(u"2026-01-05T10:00:00Z"));
    EXPECT_EQ(rows->at(1).resetTime, std::nullopt);
    EXPECT_EQ(rows->at(0).resetTime, std::nullopt);
}

TEST(AgyReplyTest, NonFiniteAndHugeInputStayQuiet)
{
    // JSON cannot carry NaN; a text "NaN" is no number and drops the bucket.
    EXPECT_EQ(agyParse(R"({"groups":[{"buckets":[{"remaining_fraction":"NaN"}]}]})"), std::nullopt);
    // 1e400 is beyond the range of a double, so it gives no usable fraction.
    const std::optional<QList<Row>> rows =
        agyParse(R"({"groups":[{"buckets":[{"remaining_fraction":1e400}]}]})");
    EXPECT_EQ(rows, std::nullopt);
}

} // namespace
} // namespace quillmere::providers::antigravity
