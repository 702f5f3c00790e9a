/*
 * Checks three small helpers for provider data: a tolerant reader for JSON numbers, the length of
 * the calendar month before an instant, and the equality of connection states. The first two run
 * from tables and compare exactly, without a tolerance.
 */
#include "core/ProviderJson.h"

#include "core/ProviderConnectionState.h"
#include "support/TableTest.h"

#include <QJsonArray>
#include <QJsonObject>

#include <gtest/gtest.h>

namespace quillmere::core {
namespace {

struct DoubleCase {
    const char* name;
    QJsonValue value;
    std::optional<double> expected;
};

// Text counts only when all of it is a number, so "12.5USD" gives nothing instead of 12.5, and
// even one blank at either end is refused. The decimal sign is a point whatever the locale. Other
// JSON types are not converted: true does not become 1, and null does not become 0.
const DoubleCase kDoubleCases[] = {
    {"Number", QJsonValue(12.5), 12.5},
    {"Integer", QJsonValue(3), 3.0},
    {"NumberText", QJsonValue(QStringLiteral("12.5")), 12.5},
    {"NegativeText", QJsonValue(QStringLiteral("-0.25")), -0.25},
    // strtod in the C locale takes an explicit plus sign; it stays one sign, before the number.
    {"PlusSignedText", QJsonValue(QStringLiteral("+12.5")), 12.5},
    {"PlusSignedFraction", QJsonValue(QStringLiteral("+.5")), 0.5},
    {"PlusAlone", QJsonValue(QStringLiteral("+")), std::nullopt},
    {"PlusThenMinus", QJsonValue(QStringLiteral("+-1")), std::nullopt},
    {"TwoPlusSigns", QJsonValue(QStringLiteral("++1")), std::nullopt},
    {"ExponentText", QJsonValue(QStringLiteral("1e3")), 1000.0},
    {"TrailingBlank", QJsonValue(QStringLiteral("12.5 ")), std::nullopt},
    {"LeadingBlank", QJsonValue(QStringLiteral(" 12.5")), std::nullopt},
    {"TrailingUnit", QJsonValue(QStringLiteral("12.5USD")), std::nullopt},
    {"EmptyText", QJsonValue(QString()), std::nullopt},
    {"CommaDecimal", QJsonValue(QStringLiteral("12,5")), std::nullopt},
    {"Absent", QJsonValue(QJsonValue::Undefined), std::nullopt},
    {"Null", QJsonValue(QJsonValue::Null), std::nullopt},
    {"Bool", QJsonValue(true), std::nullopt},
    {"Array", QJsonValue(QJsonArray{1}), std::nullopt},
    {"Object", QJsonValue(QJsonObject{}), std::nullopt},
};

class JsonDoubleTest : public ::quillmere::testing::TableTest<DoubleCase> {};

TABLE_TEST_P(JsonDoubleTest, ReadsLooselyTypedNumbers)
{
    EXPECT_EQ(jsonDouble(GetParam().value), GetParam().expected);
}

INSTANTIATE_TABLE(Cases, JsonDoubleTest, kDoubleCases,
                  [](const auto& testCase) { return std::string(testCase.param.name); });

struct MonthCase {
    const char* name;
    const char* end;
    double expectedSeconds;
};

// The start is the same day one month earlier, moved back to the last day if that month is
// shorter. From 2025-03-31 this is 2025-02-28, which makes 31 days. From 2025-03-15 it is
// 2025-02-15, so 28 days or 2419200 seconds. In leap year 2024, 1 February to 1 March gives 29.
const MonthCase kMonthCases[] = {
    {"EndOfMarchClipsToFebruary", "2025-03-31T12:00:00Z", 31 * 86400.0},
    {"MidMarch", "2025-03-15T00:00:00Z", 2419200.0},
    {"LeapFebruary", "2024-03-01T00:00:00Z", 29 * 86400.0},
};

class MonthSpanSecondsTest : public ::quillmere::testing::TableTest<MonthCase> {};

TABLE_TEST_P(MonthSpanSecondsTest, SpansTheCalendarMonthBefore)
{
    const base::Instant end = base::Instant::fromIso8601(QString::fromUtf8(GetParam().end)).value();
    EXPECT_EQ(monthSpanSeconds(end), GetParam().expectedSeconds);
}

INSTANTIATE_TABLE(Cases, MonthSpanSecondsTest, kMonthCases,
                  [](const auto& testCase) { return std::string(testCase.param.name); });

TEST(ProviderConnectionStateTest, ComparesCaseAndMessage)
{
    // The same case with different messages must differ, and so must different cases with the same
    // message, so equality has to look at both.
    EXPECT_NE(ProviderConnectionState::transient(QStringLiteral("a")),
              ProviderConnectionState::transient(QStringLiteral("b")));
    EXPECT_NE(ProviderConnectionState::transient(QStringLiteral("a")),
              ProviderConnectionState::noPlan(QStringLiteral("a")));
    EXPECT_EQ(ProviderConnectionState::ok(), ProviderConnectionState::ok());
    EXPECT_FALSE(ProviderConnectionState::ok().message());
    // A rejected key calls for action by the user, while a missing plan does not, although both
    // carry a message.
    EXPECT_TRUE(ProviderConnectionState::invalidKey(QStringLiteral("x")).needsUser());
    EXPECT_FALSE(ProviderConnectionState::noPlan(QStringLiteral("x")).needsUser());
}

} // namespace
} // namespace quillmere::core
