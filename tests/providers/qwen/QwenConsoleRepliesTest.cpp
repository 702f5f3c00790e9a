/*
 * Checks the pure functions that turn Qwen console replies into usable values, with no network
 * involved. A reply first has its envelope removed, giving either the inner object or a failure
 * with code and message. Lenient readers then extract numbers, dates and texts, and searches
 * through the nested JSON find the quota and plan name, choosing among several instances where
 * needed. Functions that take the current time receive it as an argument, so results don't depend
 * on the day of the run.
 */
#include "providers/qwen/QwenConsole.h"
#include "support/TableTest.h"

#include <QJsonArray>
#include <QJsonDocument>

#include <gtest/gtest.h>

namespace quillmere::providers::qwen {
namespace {

using QwenConsole::Failure;
using QwenConsole::Success;

// Accepts an object or an array at the top level. Other text, including broken JSON, ends as an
// empty array, which is why the row with a bare string builds its QJsonValue directly.
QJsonValue qwenJson(const char* text)
{
    const QJsonDocument document = QJsonDocument::fromJson(QByteArray(text));
    return document.isObject() ? QJsonValue(document.object()) : QJsonValue(document.array());
}

// Gives an empty object when the text is not a JSON object, so a typing mistake in an expected
// value shows up as a mismatch and not as a parse error.
QJsonObject qwenObject(const char* text)
{
    return QJsonDocument::fromJson(QByteArray(text)).object();
}

struct QwenReplyCase {
    const char* name;
    QJsonValue reply;
    QwenConsole::GatewayReply expected;
};

// Layers named DataV2 and data are peeled off one by one, and each may report a failure. In ret
// the first entry that is neither null nor blank counts, split at the first "::" only:
// FAIL.SYS::Error::detail gives the code FAIL.SYS and the message Error::detail. Without a
// separator the entry serves as both. A false successResponse wins over code 200, and a missing
// code is accepted. A first data that is no object fails, while an innermost one that is no object
// is a success with nothing in it.
const QwenReplyCase kQwenReplyCases[] = {
    {"DataV2Success",
     qwenJson(
         R"({"code":"200","data":{"DataV2":{"ret":["SUCCESS::ok"],"data":{"data":{"a":1}}}}})"),
     Success{qwenObject(R"({"a":1})")}},
    {"RetFailure", qwenJson(R"({"data":{"DataV2":{"ret":[" ", "FAIL.SYS::Error::detail"]}}})"),
     Failure{QStringLiteral("FAIL.SYS"), QStringLiteral("Error::detail")}},
    {"RetWithoutSeparator", qwenJson(R"({"data":{"ret":["BROKEN"]}})"),
     Failure{QStringLiteral("BROKEN"), QStringLiteral("BROKEN")}},
    {"RetNumber", qwenJson(R"({"data":{"ret":[null, 500]}})"),
     Failure{QStringLiteral("500"), QStringLiteral("500")}},
    {"SuccessResponseFalse",
     qwenJson(R"({"code":"200","message":"nope","successResponse":false,"data":{}})"),
     Failure{QStringLiteral("200"), QStringLiteral("nope")}},
    {"NumericCodeNotAccepted", qwenJson(R"({"code":401,"message":"login"})"),
     Failure{QStringLiteral("401"), QStringLiteral("login")}},
    {"MissingCodeAccepted", qwenJson(R"({"data":{"x":1}})"), Success{qwenObject(R"({"x":1})")}},
    {"DataNotAnObject", qwenJson(R"({"data":[1]})"), Failure{}},
    {"TopLevelArray", qwenJson("[1]"), Failure{QString(), QStringLiteral("unrecognized response")}},
    {"TopLevelText", QJsonValue(QStringLiteral("x")),
     Failure{QString(), QStringLiteral("unrecognized response")}},
    {"LevelSuccessFalse", qwenJson(R"({"data":{"success":false,"errorCode":"E1","errorMsg":"m"}})"),
     Failure{QStringLiteral("E1"), QStringLiteral("m")}},
    {"InnerFailed", qwenJson(R"({"data":{"data":{"failed":true,"errorCode":"E2"}}})"),
     Failure{QStringLiteral("E2"), QString()}},
    {"InnerDataNotAnObject", qwenJson(R"({"data":{"data":{"data":"text"}}})"), Success{}},
    {"InnerWithoutData", qwenJson(R"({"data":{"data":{"b":2}}})"),
     Success{qwenObject(R"({"b":2})")}},
};

class QwenReplyTest : public ::quillmere::testing::TableTest<QwenReplyCase> {};

TABLE_TEST_P(QwenReplyTest, UnwrapsTheEnvelope)
{
    EXPECT_EQ(QwenConsole::parseReply(GetParam().reply), GetParam().expected);
}

INSTANTIATE_TABLE(Cases, QwenReplyTest, kQwenReplyCases,
                  [](const auto& testCase) { return std::string(testCase.param.name); });

TEST(QwenConsoleRepliesTest, PackedJsonIsExpanded)
{
    // Text is expanded when it parses as JSON after trimming, and the result is searched again, so
    // the packed object inside the array opens too. Text that doesn't parse stays exactly as it
    // was, blanks included.
    const QJsonValue expanded = QwenConsole::expandingJSONStrings(
        qwenJson(R"({"data":" {\"a\":[\"{\\\"b\\\":1}\"]} ","bad":"{nope","plain":" x "})"));
    EXPECT_EQ(expanded, qwenJson(R"({"data":{"a":[{"b":1}]},"bad":"{nope","plain":" x "})"));
}

struct QwenNumberCase {
    const char* name;
    QJsonValue value;
    std::optional<double> expected;
};

// Spaces and tabs around a number are dropped, but a line break is not. Hex, grouping and decimal
// commas are refused, so "1,000" is never taken for 1, and a value too large for a double gives
// nothing instead of infinity.
const QwenNumberCase kQwenNumberCases[] = {
    {"Number", QJsonValue(7.5), 7.5},
    {"TextWithSpaces", QJsonValue(QStringLiteral(" 12.5\t")), 12.5},
    {"Exponent", QJsonValue(QStringLiteral("1e3")), 1000.0},
    {"Hex", QJsonValue(QStringLiteral("0x10")), std::nullopt},
    {"Boolean", QJsonValue(true), std::nullopt},
    {"LineBreakNotTrimmed", QJsonValue(QStringLiteral("5\n")), std::nullopt},
    {"BeyondDouble", QJsonValue(QStringLiteral("1e999")), std::nullopt},
    {"Word", QJsonValue(QStringLiteral("many")), std::nullopt},
    {"GroupedThousands", QJsonValue(QStringLiteral("1,000")), std::nullopt},
    {"DecimalComma", QJsonValue(QStringLiteral("12,5")), std::nullopt},
};

class QwenNumberTest : public ::quillmere::testing::TableTest<QwenNumberCase> {};

TABLE_TEST_P(QwenNumberTest, ReadsNumbers)
{
    EXPECT_EQ(QwenConsole::number(GetParam().value), GetParam().expected);
}

INSTANTIATE_TABLE(Cases, QwenNumberTest, kQwenNumberCases,
                  [](const auto& testCase) { return std::string(testCase.param.name); });

struct QwenDateCase {
    const char* name;
    QJsonValue value;
    std::optional<double> expected; // seconds since 1970
};

// Large numbers are taken as milliseconds, so 1700000000000 and 1700000000 name the same moment;
// zero and negatives mean no date. Text without an offset is read as Shanghai time, UTC+8:
// 2025-03-01 12:00 is 04:00 UTC, or 1740801600, and the bare day starts 12 hours earlier at
// 1740758400.
const QwenDateCase kQwenDateCases[] = {
    {"Milliseconds", QJsonValue(1700000000000.0), 1700000000.0},
    {"Seconds", QJsonValue(1700000000.0), 1700000000.0},
    {"MillisecondsAsText", QJsonValue(QStringLiteral("1700000000000")), 1700000000.0},
    {"Zero", QJsonValue(0), std::nullopt},
    {"Negative", QJsonValue(-5), std::nullopt},
    {"IsoWithFraction", QJsonValue(QStringLiteral("2025-03-01T04:00:00.500Z")), 1740801600.5},
    {"IsoWithOffset", QJsonValue(QStringLiteral("2025-03-01T12:00:00+08:00")), 1740801600.0},
    {"ShanghaiMinutes", QJsonValue(QStringLiteral("2025-03-01 12:00")), 1740801600.0},
    {"ShanghaiSeconds", QJsonValue(QStringLiteral("2025-03-01 12:00:30")), 1740801630.0},
    {"ShanghaiT", QJsonValue(QStringLiteral("2025-03-01T12:00:00")), 1740801600.0},
    {"ShanghaiDay", QJsonValue(QStringLiteral("2025-03-01")), 1740758400.0},
    {"Garbage", QJsonValue(QStringLiteral("soon")), std::nullopt},
};

class QwenDateTest : public ::quillmere::testing::TableTest<QwenDateCase> {};

TABLE_TEST_P(QwenDateTest, ReadsDates)
{
    const std::optional<base::Instant> date = QwenConsole::date(GetParam().value);
    // Must come first and must stop the test on failure, because the comparison below dereferences
    // the expected value once a date is present.
    ASSERT_EQ(date.has_value(), GetParam().expected.has_value());
    if (date) {
        EXPECT_DOUBLE_EQ(date->secondsSince1970, *GetParam().expected);
    }
}

INSTANTIATE_TABLE(Cases, QwenDateTest, kQwenDateCases,
                  [](const auto& testCase) { return std::string(testCase.param.name); });

// Lies between the end times used below: 1600000000 is past and 1900000000 still ahead.
constexpr double kQwenNow = 1740801600.0;

TEST(QwenConsoleRepliesTest, NoQualifyingInstanceChoosesTheLatestEnd)
{
    // The first is expired by status although its end lies ahead, and the second has a blank
    // status and a past end. Neither qualifies, so the later end decides.
    const QList<QJsonObject> instances = {
        qwenObject(R"({"id":1,"status":"expired","endTime":1900000000})"),
        qwenObject(R"({"id":2,"status":"","endTime":1600000000})"),
    };
    const auto best =
        QwenConsole::bestInstance(instances, base::Instant::fromSecondsSince1970(kQwenNow));
    ASSERT_TRUE(best);
    EXPECT_EQ(best->value(QStringLiteral("id")).toInt(), 1);
}

TEST(QwenConsoleRepliesTest, TieKeepsTheFirstAndBooleanStatusIsActive)
{
    // Status is compared without regard to case, and a boolean true counts as active. The first
    // two therefore rank equal and list order decides; the third is inactive, so its late end
    // doesn't help it.
    const QList<QJsonObject> instances = {
        qwenObject(R"({"id":1,"status":"Active"})"),
        qwenObject(R"({"id":2,"instanceStatus":true})"),
        qwenObject(R"({"id":3,"status":false,"endTime":1900000000})"),
    };
    const auto best =
        QwenConsole::bestInstance(instances, base::Instant::fromSecondsSince1970(kQwenNow));
    ASSERT_TRUE(best);
    EXPECT_EQ(best->value(QStringLiteral("id")).toInt(), 1);
    EXPECT_EQ(QwenConsole::bestInstance({}, base::Instant::fromSecondsSince1970(kQwenNow)),
              std::nullopt);
}

// Wraps inner in the given number of objects, each under the key n; zero levels return it
// unchanged.
QJsonValue qwenNested(int levels, const QJsonValue& inner)
{
    QJsonValue value = inner;
    for (int level = 0; level < levels; ++level) {
        value = QJsonObject{{QStringLiteral("n"), value}};
    }
    return value;
}

TEST(QwenConsoleRepliesTest, QuotaDeeperThanTheLimitIsNotFound)
{
    const QJsonObject quota{{QStringLiteral("perWeekTotalQuota"), 10}};
    const base::Instant now = base::Instant::fromSecondsSince1970(kQwenNow);
    // Pins the depth limit from both sides: a quota below 11 wrappers is found, one more hides it.
    EXPECT_EQ(QwenConsole::quotaInfo(qwenNested(11, quota), now), quota);
    EXPECT_EQ(QwenConsole::quotaInfo(qwenNested(12, quota), now), std::nullopt);
}

TEST(QwenConsoleRepliesTest, QuotaOfTheChosenInstanceAndItsPlan)
{
    // The released instance comes first but loses to the valid one. The quota sits under a
    // different key in each instance, and both keys are understood. The plan name follows the
    // chosen instance, so Lite wins over the outer Top.
    const QJsonValue payload = qwenJson(R"({"planName":"Top","codingPlanInstanceInfos":[
        {"status":"released","planName":"Old","codingPlanQuotaInfo":{"perWeekTotalQuota":1}},
        {"status":"valid","planName":"Lite","quota":{"perWeekUsedQuota":3,"perWeekTotalQuota":9}}
    ]})");
    const base::Instant now = base::Instant::fromSecondsSince1970(kQwenNow);
    EXPECT_EQ(QwenConsole::quotaInfo(payload, now),
              qwenObject(R"({"perWeekUsedQuota":3,"perWeekTotalQuota":9})"));
    EXPECT_EQ(QwenConsole::planName(payload, now), QStringLiteral("Lite"));
    // Without instances the name is searched for in nested objects, under packageName as well, and
    // trimmed.
    EXPECT_EQ(QwenConsole::planName(qwenJson(R"({"x":{"packageName":" Pro "}})"), now),
              QStringLiteral("Pro"));
}

TEST(QwenConsoleRepliesTest, NullKeysAreSkippedAndTheSearchGoesOn)
{
    // The outer secToken is present but null, so it must not end the search; the value comes from
    // the second key, one level down.
    const QJsonValue in = qwenJson(R"({"secToken":null,"inner":{"sec_token":"t"}})");
    EXPECT_EQ(QwenConsole::value({QStringLiteral("secToken"), QStringLiteral("sec_token")}, in),
              QJsonValue(QStringLiteral("t")));
    EXPECT_EQ(QwenConsole::text(QJsonValue(1.5)), QStringLiteral("1.5"));
    // A whole number is written without decimals, so a numeric code compares equal to the same
    // code sent as text.
    EXPECT_EQ(QwenConsole::text(QJsonValue(200)), QStringLiteral("200"));
    EXPECT_EQ(QwenConsole::text(QJsonValue(false)), QStringLiteral("0"));
    // Blank text counts as missing, not as an empty string.
    EXPECT_EQ(QwenConsole::text(QJsonValue(QStringLiteral("  "))), std::nullopt);
}

} // namespace
} // namespace quillmere::providers::qwen
