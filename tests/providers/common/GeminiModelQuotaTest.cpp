#include "providers/common/GeminiModelQuota.h"

#include "support/TableTest.h"

#include <gtest/gtest.h>

namespace quillmere::providers {
namespace {

const base::Instant kGeminiNow = base::Instant::fromSecondsSince1970(1'800'000'000);

GeminiModelQuota geminiRow(const char* model, double used, std::optional<double> resetsIn,
                           std::optional<double> window = std::nullopt)
{
    GeminiModelQuota row;
    row.modelId = QString::fromUtf8(model);
    row.usedPercent = used;
    row.remainingPercent = 100.0 - used;
    if (resetsIn) {
        row.resetTime = kGeminiNow + *resetsIn;
    }
    row.windowSeconds = window;
    return row;
}

TEST(GeminiModelQuotaTest, SixHoursLeftOfADayIsThreeQuartersGone)
{
    const GeminiModelQuota row = geminiRow("gemini-2.5-pro", 80, 6 * 3600.0);
    EXPECT_DOUBLE_EQ(row.elapsedPercent(kGeminiNow), 75.0);
    EXPECT_FALSE(row.isWithinPace(kGeminiNow));
    EXPECT_DOUBLE_EQ(row.paceDelta(kGeminiNow), 5.0);
}

TEST(GeminiModelQuotaTest, DisplayNameIsTheLabelElseTheShortenedId)
{
    GeminiModelQuota quota;
    quota.modelId = QStringLiteral("gemini-2.5-pro-preview");
    EXPECT_EQ(quota.displayName(), QStringLiteral("2.5-pro"));
    quota.displayLabel = QString();
    EXPECT_EQ(quota.displayName(), QStringLiteral("2.5-pro"));
    quota.displayLabel = QStringLiteral("Gemini 3 Pro");
    EXPECT_EQ(quota.displayName(), QStringLiteral("Gemini 3 Pro"));
}

TEST(GeminiModelQuotaTest, PassedResetIsUnknown)
{
    const GeminiModelQuota row = geminiRow("m", 0, -10);
    EXPECT_EQ(row.resetText(kGeminiNow), QStringLiteral("Unknown"));
    EXPECT_EQ(row.elapsedPercent(kGeminiNow), 0.0);
    EXPECT_TRUE(row.isWithinPace(kGeminiNow));
    EXPECT_EQ(row.paceText(kGeminiNow), std::nullopt);
}

struct GeminiResetCase {
    const char* name;
    double left;
    const char* expected;
};

const GeminiResetCase kGeminiResetCases[] = {
    {"JustUnderAnHour", 3599.9, "59m"},
    {"OneHour", 3600, "1h 0m"},
    {"TwoHoursFive", 2 * 3600 + 5 * 60, "2h 5m"},
    {"DaysShowAsHours", 49 * 3600, "49h 0m"},
};

class GeminiResetTextTest : public ::quillmere::testing::TableTest<GeminiResetCase> {};

TABLE_TEST_P(GeminiResetTextTest, CountsHoursAndMinutes)
{
    const GeminiResetCase& c = GetParam();
    EXPECT_EQ(geminiRow("m", 0, c.left).resetText(kGeminiNow).toStdString(), c.expected);
}

INSTANTIATE_TABLE(Cases, GeminiResetTextTest, kGeminiResetCases,
                  [](const auto& testCase) { return std::string(testCase.param.name); });

struct GeminiPaceCase {
    const char* name;
    double used;
    double elapsed; // seconds into the window
    double window;
    std::optional<std::string> expected;
};

const GeminiPaceCase kGeminiPaceCases[] = {
    {"Unused", 0, 3600, 86400, std::nullopt},
    {"WithinPace", 10, 43200, 86400, "Safe at current pace"},
    {"TooEarly", 50, 240, 18000, std::nullopt},
    // 10 % in 600 s: the remaining 90 % take 5400 s, before the reset 17,400 s away.
    {"TenMinutesIn", 10, 600, 18000, "~1h 30m until limit"},
    {"AtTheLimit", 100, 600, 18000, "~0m until limit"},
    // 60 % in 10 h of a day: the other 40 % take 6 h 40 m, before the reset 14 h away.
    {"LateWindow", 60, 36000, 86400, "~6h 40m until limit"},
};

class GeminiPaceTextTest : public ::quillmere::testing::TableTest<GeminiPaceCase> {};

TABLE_TEST_P(GeminiPaceTextTest, ProjectsTheLimit)
{
    const GeminiPaceCase& c = GetParam();
    const GeminiModelQuota row = geminiRow("m", c.used, c.window - c.elapsed, c.window);
    const std::optional<QString> text = row.paceText(kGeminiNow);
    EXPECT_EQ(text ? std::optional(text->toStdString()) : std::nullopt, c.expected);
}

INSTANTIATE_TABLE(Cases, GeminiPaceTextTest, kGeminiPaceCases,
                  [](const auto& testCase) { return std::string(testCase.param.name); });

TEST(GeminiQuotaListTest, EmptyListHasNothing)
{
    EXPECT_EQ(mostConstrainedQuota({}), std::nullopt);
    EXPECT_EQ(highestUsedPercent({}), 0.0);
    EXPECT_FALSE(anyFutureReset({}, kGeminiNow));
    EXPECT_FALSE(allExhaustedWithoutReset({}));
}

TEST(GeminiQuotaListTest, TieGoesToTheEarlierRow)
{
    const QList<GeminiModelQuota> rows{geminiRow("a", 20, 60), geminiRow("b", 70, 60),
                                       geminiRow("c", 70, std::nullopt)};
    EXPECT_EQ(mostConstrainedQuota(rows)->modelId, QStringLiteral("b"));
    EXPECT_EQ(highestUsedPercent(rows), 70.0);
    EXPECT_TRUE(anyFutureReset(rows, kGeminiNow));
}

TEST(GeminiQuotaListTest, PlaceholderRowsAreExhaustedWithoutReset)
{
    GeminiModelQuota placeholder = geminiRow("a", 100, std::nullopt);
    placeholder.resetTime = base::Instant::fromSecondsSince2001(0);
    EXPECT_TRUE(allExhaustedWithoutReset({placeholder, geminiRow("b", 100, std::nullopt)}));
    EXPECT_FALSE(allExhaustedWithoutReset({placeholder, geminiRow("b", 100, 60)}));
    EXPECT_FALSE(allExhaustedWithoutReset({geminiRow("b", 99.5, std::nullopt)}));
}

TEST(GeminiQuotaStateTest, RoundTripsThroughJson)
{
    GeminiQuotaState state;
    state.modelQuotas = {geminiRow("gemini-2.5-pro", 42, 3600, 86400), geminiRow("b", 0, {})};
    state.email = QStringLiteral("dev@example.com");
    state.tier = QStringLiteral("Pro");
    EXPECT_EQ(GeminiQuotaState::fromJson(*state.toJson()), state);
}

TEST(GeminiQuotaStateTest, RowWithOnlyRequiredFieldsDecodes)
{
    const QJsonObject row{{QStringLiteral("modelId"), QStringLiteral("m")},
                          {QStringLiteral("usedPercent"), 10},
                          {QStringLiteral("remainingPercent"), 90}};
    const std::optional<GeminiModelQuota> quota = GeminiModelQuota::fromJson(row);
    ASSERT_TRUE(quota.has_value());
    EXPECT_EQ(quota->displayLabel, std::nullopt);
    EXPECT_EQ(quota->resetTime, std::nullopt);
    EXPECT_EQ(quota->windowSeconds, std::nullopt);
    QJsonObject broken = row;
    broken.remove(QStringLiteral("usedPercent"));
    EXPECT_EQ(GeminiModelQuota::fromJson(broken), std::nullopt);
}

TEST(GeminiDisplayModeTest, ReadsExactlyTheSixRawValues)
{
    ASSERT_EQ(allGeminiDisplayModes().size(), 6);
    for (const GeminiDisplayMode mode : allGeminiDisplayModes()) {
        EXPECT_EQ(geminiDisplayModeFromRaw(toRaw(mode)), mode);
    }
    EXPECT_EQ(toRaw(GeminiDisplayMode::tokenCount), QStringLiteral("tokenCount"));
    EXPECT_EQ(geminiDisplayModeFromRaw(u"Percentage"), std::nullopt);
}

} // namespace
} // namespace quillmere::providers
