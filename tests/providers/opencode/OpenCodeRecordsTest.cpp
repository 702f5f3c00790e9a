#include "providers/opencode/OpenCodeGoWindow.h"
#include "providers/opencode/OpenCodeUsageSummary.h"
#include "support/TableTest.h"

#include <QJsonArray>
#include <QJsonDocument>

#include <gtest/gtest.h>

namespace quillmere::providers::opencode {
namespace {

using Kind = OpenCodeGoWindow::Kind;

const base::Instant kOpenCodeRecordsNow = base::Instant::fromSecondsSince1970(1774008000);

OpenCodeGoWindow openCodeWindow(Kind kind, double spend,
                                std::optional<base::Instant> resetAt = std::nullopt)
{
    return OpenCodeGoWindow{kind, spend, resetAt};
}

struct OpenCodePercentCase {
    const char* name;
    Kind kind;
    double spend;
    double percent;
};

const OpenCodePercentCase kOpenCodePercentCases[] = {
    {"FiveHourHalf", Kind::FiveHour, 6, 50},
    {"JustOverIsCapped", Kind::FiveHour, 12.0000004, 100},
    {"OverIsCapped", Kind::FiveHour, 13, 100},
    {"TinyRoundsToZero", Kind::Monthly, 0.0000001, 0},
    {"WeeklyThird", Kind::Weekly, 0.1, 0.333333},
    {"NegativeStaysNegative", Kind::Weekly, -3, -10},
};

class OpenCodePercentTest : public ::quillmere::testing::TableTest<OpenCodePercentCase> {};

TABLE_TEST_P(OpenCodePercentTest, RoundsAndCaps)
{
    EXPECT_DOUBLE_EQ(openCodeWindow(GetParam().kind, GetParam().spend).usedPercent(),
                     GetParam().percent);
}

INSTANTIATE_TABLE(Cases, OpenCodePercentTest, kOpenCodePercentCases,
                  [](const auto& testCase) { return std::string(testCase.param.name); });

struct OpenCodeResetCase {
    const char* name;
    std::optional<double> secondsAhead;
    std::optional<const char*> text;
};

const OpenCodeResetCase kOpenCodeResetCases[] = {
    {"UnderAMinute", 59, "resets in 0m"},
    {"UnderAnHour", 3599, "resets in 59m"},
    {"OneHour", 3600, "resets in 1h"},
    {"UnderADay", 86399, "resets in 23h"},
    {"OneDay", 86400, "resets in 1d"},
    {"Past", -1, std::nullopt},
    {"Now", 0, std::nullopt},
    {"Absent", std::nullopt, std::nullopt},
};

class OpenCodeResetTest : public ::quillmere::testing::TableTest<OpenCodeResetCase> {};

TABLE_TEST_P(OpenCodeResetTest, SaysWhenItResets)
{
    const std::optional<base::Instant> reset =
        GetParam().secondsAhead ? std::optional(kOpenCodeRecordsNow + *GetParam().secondsAhead)
                                : std::nullopt;
    const std::optional<QString> text =
        openCodeWindow(Kind::Weekly, 1, reset).resetsInText(kOpenCodeRecordsNow);
    EXPECT_EQ(text,
              GetParam().text ? std::optional(QString::fromUtf8(*GetParam().text)) : std::nullopt);
}

INSTANTIATE_TABLE(Cases, OpenCodeResetTest, kOpenCodeResetCases,
                  [](const auto& testCase) { return std::string(testCase.param.name); });

TEST(OpenCodeWindowTest, MostUsedKeepsTheFirstOfEquals)
{
    EXPECT_EQ(OpenCodeGoWindow::mostUsed({}), std::nullopt);
    EXPECT_EQ(OpenCodeGoWindow::mostUsed(
                  {openCodeWindow(Kind::FiveHour, 4.8), openCodeWindow(Kind::Weekly, 16.5)})
                  ->kind,
              Kind::Weekly);
    EXPECT_EQ(OpenCodeGoWindow::mostUsed(
                  {openCodeWindow(Kind::Weekly, 36), openCodeWindow(Kind::Monthly, 90)})
                  ->kind,
              Kind::Weekly);
}

TEST(OpenCodeWindowTest, WindowWithoutResetRoundTrips)
{
    const OpenCodeGoWindow window = openCodeWindow(Kind::Monthly, 2.5);
    const QJsonObject json = window.toJson();
    EXPECT_EQ(json.keys(), (QStringList{QStringLiteral("kind"), QStringLiteral("spend")}));
    EXPECT_EQ(json.value(QStringLiteral("kind")).toString(), QStringLiteral("monthly"));
    EXPECT_EQ(OpenCodeGoWindow::fromJson(json), window);
    const OpenCodeGoWindow reset =
        openCodeWindow(Kind::FiveHour, 1, base::Instant::fromSecondsSince2001(800000000));
    EXPECT_EQ(reset.toJson().value(QStringLiteral("resetAt")).toDouble(), 800000000.0);
    EXPECT_EQ(OpenCodeGoWindow::fromJson(reset.toJson()), reset);
    EXPECT_EQ(OpenCodeGoWindow::fromJson(QJsonObject{
                  {QStringLiteral("kind"), QStringLiteral("daily")}, {QStringLiteral("spend"), 1}}),
              std::nullopt);
}

TEST(OpenCodeRawValuesTest, ExactCaseOnly)
{
    EXPECT_EQ(openCodePlanFromRaw(u"goPlus"), OpenCodePlan::GoPlus);
    EXPECT_EQ(openCodePlanFromRaw(u"GoPlus"), std::nullopt);
    EXPECT_EQ(openCodePlanFromRaw(u"enterprise"), std::nullopt);
    EXPECT_EQ(toRaw(OpenCodePlan::PayAsYouGo), QStringLiteral("payAsYouGo"));
    EXPECT_TRUE(isGo(OpenCodePlan::Go));
    EXPECT_TRUE(isGo(OpenCodePlan::GoPlus));
    EXPECT_FALSE(isGo(OpenCodePlan::Auto));
    EXPECT_EQ(openCodeDisplayModeFromRaw(u"messages"), OpenCodeDisplayMode::Messages);
    EXPECT_EQ(toRaw(OpenCodeDisplayMode::Percent), QStringLiteral("percent"));
    EXPECT_EQ(goAccountStateFromRaw(u"rejected"), OpenCodeGoAccountUsage::State::Rejected);
}

OpenCodeUsageSummary openCodeSampleSummary()
{
    OpenCodeUsageSummary summary;
    summary.todayTokens = 10;
    summary.todayCost = 0.5;
    summary.totalMessages = 3;
    summary.models = {OpenCodeUsageSummary::ModelUsage{
        QStringLiteral("unknown"), QStringLiteral("gpt-5"), 3, 1, 2, 3, 4, 5, 0.25,
        base::Instant::fromSecondsSince2001(790000000)}};
    summary.detectedGo = true;
    summary.goWindows = {openCodeWindow(Kind::Weekly, 3)};
    return summary;
}

TEST(OpenCodeSummaryTest, RoundTripsWithoutLastActivity)
{
    const OpenCodeUsageSummary summary = openCodeSampleSummary();
    const QJsonObject json = summary.toJson();
    EXPECT_FALSE(json.contains(QStringLiteral("lastActivityAt")));
    EXPECT_EQ(OpenCodeUsageSummary::fromJson(json), summary);
    EXPECT_EQ(summary.models.front().identity(), QStringLiteral("unknown/gpt-5"));
    EXPECT_EQ(OpenCodeUsageSummary{}.schemaVersion, 2);
}

struct OpenCodeBrokenSummaryCase {
    const char* name;
    const char* key;
    QJsonValue value; // undefined: the key is removed
};

const OpenCodeBrokenSummaryCase kOpenCodeBrokenSummaryCases[] = {
    {"NoGoWindows", "goWindows", QJsonValue(QJsonValue::Undefined)},
    {"CostAsText", "todayCost", QJsonValue(QStringLiteral("1"))},
    {"CountAsFraction", "totalMessages", QJsonValue(1.5)},
    {"BadModelRow", "models", QJsonArray{QJsonObject{{QStringLiteral("providerID"), 1}}}},
    {"UnknownWindowKind", "goWindows",
     QJsonArray{QJsonObject{{QStringLiteral("kind"), QStringLiteral("Weekly")},
                            {QStringLiteral("spend"), 1}}}},
};

class OpenCodeBrokenSummaryTest
    : public ::quillmere::testing::TableTest<OpenCodeBrokenSummaryCase> {};

TABLE_TEST_P(OpenCodeBrokenSummaryTest, FailsAsAWhole)
{
    QJsonObject json = openCodeSampleSummary().toJson();
    if (GetParam().value.isUndefined()) {
        json.remove(QLatin1StringView(GetParam().key));
    } else {
        json.insert(QLatin1StringView(GetParam().key), GetParam().value);
    }
    EXPECT_EQ(OpenCodeUsageSummary::fromJson(json), std::nullopt);
}

INSTANTIATE_TABLE(Cases, OpenCodeBrokenSummaryTest, kOpenCodeBrokenSummaryCases,
                  [](const auto& testCase) { return std::string(testCase.param.name); });

TEST(OpenCodeSummaryTest, NullLastActivityDecodesAsAbsent)
{
    QJsonObject json = openCodeSampleSummary().toJson();
    json.insert(QStringLiteral("lastActivityAt"), QJsonValue::Null);
    EXPECT_EQ(OpenCodeUsageSummary::fromJson(json)->lastActivityAt, std::nullopt);
}

TEST(OpenCodeGoAccountTest, RoundTripsAndRefusesUnknownStates)
{
    const OpenCodeGoAccountUsage account{QStringLiteral("a1"),
                                         QStringLiteral("Work"),
                                         OpenCodeGoAccountUsage::State::Ok,
                                         {openCodeWindow(Kind::FiveHour, 6)}};
    QJsonObject json = account.toJson();
    EXPECT_EQ(OpenCodeGoAccountUsage::fromJson(json), account);
    EXPECT_EQ(account.mostUsedWindow()->spend, 6.0);
    json.insert(QStringLiteral("state"), QStringLiteral("OK"));
    EXPECT_EQ(OpenCodeGoAccountUsage::fromJson(json), std::nullopt);
}

} // namespace
} // namespace quillmere::providers::opencode
