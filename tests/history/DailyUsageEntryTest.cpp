/*
 * Checks how one day's usage record goes to and from JSON, how its total is worded, and how the
 * reading at a week's end is taken from its stretches. The decode table feeds JSON text through
 * QJsonDocument into fromJson, while the round-trip test starts from a filled entry and goes out
 * through toJson and back. The other tests pin what is written for unset fields and what makes
 * encoding or decoding give nothing. They share no changing state, so they can run in any order.
 */
#include "history/DailyUsageEntry.h"

#include "support/TableTest.h"

#include <QJsonDocument>

#include <gtest/gtest.h>

namespace quillmere::history {
namespace {

struct DecodeCase {
    const char* name;
    const char* json;
    bool decodes;
    // Compared only when the row decodes; the refused rows just hold 0.
    double completedUsage;
};

// Without a completedUsage key the value comes from the session count: 3 sessions give 200 and 1
// gives 0, which fits 100 for each session before the last. An explicit 12.5 is kept even beside 3
// sessions. The refused rows each break one thing, such as a number sent as text.
const DecodeCase kDecodeCases[] = {
    {"CompletedFromSessions", R"({"date":"2025-03-04","peakPercent":5,"sessionCount":3})", true,
     200},
    {"CompletedZeroForOneSession", R"({"date":"2025-03-04","peakPercent":5,"sessionCount":1})",
     true, 0},
    {"CompletedKept",
     R"({"date":"2025-03-04","peakPercent":5,"sessionCount":3,"completedUsage":12.5})", true, 12.5},
    {"DateMissing", R"({"peakPercent":5,"sessionCount":1})", false, 0},
    {"PeakMissing", R"({"date":"2025-03-04","sessionCount":1})", false, 0},
    {"UnknownMeasurement",
     R"({"date":"2025-03-04","peakPercent":5,"sessionCount":1,"measurement":"hourly"})", false, 0},
    {"ResetMissingAKey",
     R"({"date":"2025-03-04","peakPercent":5,"sessionCount":1,"additionalResets":[{"detectedAt":1,"previousPercent":2,"newPercent":3,"bankedPercent":4,"previousResetAt":5}]})",
     false, 0},
    {"PercentAsText", R"({"date":"2025-03-04","peakPercent":"5","sessionCount":1})", false, 0},
};

class DailyUsageEntryDecodeTest : public ::quillmere::testing::TableTest<DecodeCase> {};

TABLE_TEST_P(DailyUsageEntryDecodeTest, DecodesOrRefuses)
{
    const DecodeCase& c = GetParam();
    const auto entry = DailyUsageEntry::fromJson(QJsonDocument::fromJson(c.json).object());
    ASSERT_EQ(entry.has_value(), c.decodes);
    if (entry) {
        EXPECT_EQ(entry->completedUsage, c.completedUsage);
        // No row that decodes names a measurement, so this pins the default for a missing key. The
        // next two checks do the same for the stretch list and the flag.
        EXPECT_EQ(entry->measurement, DailyUsageMeasurement::SessionWindows);
        EXPECT_TRUE(entry->stretches.isEmpty());
        EXPECT_FALSE(entry->isReconstructedActivity);
    }
}

INSTANTIATE_TABLE(Cases, DailyUsageEntryDecodeTest, kDecodeCases,
                  [](const auto& testCase) { return std::string(testCase.param.name); });

TEST(DailyUsageEntryTest, RoundTripsThroughJsonWithTimesSince2001)
{
    DailyUsageEntry entry;
    entry.date = QStringLiteral("2025-03-04");
    entry.measurement = DailyUsageMeasurement::QuotaContribution;
    entry.peakPercent = 12.5;
    entry.windowResetAt = base::Instant{1'741'000'000.5};
    entry.lastPercent = 40;
    entry.additionalResets = {{base::Instant{1'740'000'000}, 60, 2, 60,
                               base::Instant{1'741'000'000}, base::Instant{1'741'500'000}}};
    entry.stretches = {{QStringLiteral("ABCDEF12"), base::Instant{1'740'990'000},
                        base::Instant{1'740'993'600}, 40, 12.5, 45.0}};
    entry.endedWeek = EndedWeekReading{80, base::Instant{1'740'000'000}};
    const QJsonObject json = entry.toJson();
    // Instants are written as seconds since the start of 2001 in UTC, so this one becomes
    // 762692800.5. The half second is exact in a double, which lets the comparison be strict.
    EXPECT_EQ(json.value(QLatin1String("windowResetAt")).toDouble(), 1'741'000'000.5 - 978307200);
    EXPECT_EQ(DailyUsageEntry::fromJson(json), entry);
}

TEST(DailyUsageEntryTest, LeavesAbsentOptionalsOutButWritesLists)
{
    DailyUsageEntry entry;
    entry.date = QStringLiteral("2025-03-04");
    const QJsonObject json = entry.toJson();
    for (const char* key : {"windowResetAt", "lastPercent", "lastSampleAt", "endedWeek"}) {
        EXPECT_FALSE(json.contains(QLatin1String(key))) << key;
    }
    EXPECT_TRUE(json.value(QLatin1String("additionalResets")).isArray());
    EXPECT_TRUE(json.value(QLatin1String("stretches")).isArray());
    // A missing key would read back as undefined, which is not equal to false, so this also proves
    // that the flag is written.
    EXPECT_EQ(json.value(QLatin1String("isReconstructedActivity")), QJsonValue(false));
}

TEST(DailyUsageEntryTest, ListDecodingIsAllOrNothingAndNonFiniteIsNotEncoded)
{
    // The first element is valid, but the second has no peak or session count, and that refuses
    // the list as a whole.
    EXPECT_FALSE(DailyUsageEntry::listFromJson(
        R"([{"date":"2025-03-04","peakPercent":1,"sessionCount":1},{"date":"x"}])"));
    DailyUsageEntry entry;
    entry.date = QStringLiteral("2025-03-04");
    // JSON cannot write infinity, so encoding must give no result instead of a changed number.
    entry.lastPercent = std::numeric_limits<double>::infinity();
    EXPECT_FALSE(DailyUsageEntry::listToJson({entry}));
}

struct LabelCase {
    double total;
    const char* label;
};

class UsageLabelTest : public ::testing::TestWithParam<LabelCase> {};

TEST_P(UsageLabelTest, Labels)
{
    DailyUsageEntry entry;
    entry.peakPercent = GetParam().total;
    EXPECT_EQ(entry.usageLabel(), QString::fromUtf8(GetParam().label));
}

// "<1%" only from 0.05 to below 0.5; every other total rounds to the nearest whole number, a
// half away from zero: 0.04 is "0%", 0.5 is "1%", 12.5 is "13%".
INSTANTIATE_TEST_SUITE_P(Cases, UsageLabelTest,
                         ::testing::Values(LabelCase{0, "0%"}, LabelCase{-3, "-3%"},
                                           LabelCase{0.04, "0%"}, LabelCase{0.05, "<1%"},
                                           LabelCase{0.3, "<1%"}, LabelCase{0.49, "<1%"},
                                           LabelCase{0.5, "1%"}, LabelCase{0.99, "1%"},
                                           LabelCase{1, "1%"}, LabelCase{12.49, "12%"},
                                           LabelCase{12.5, "13%"}, LabelCase{61.5, "62%"},
                                           LabelCase{99.5, "100%"}, LabelCase{142.9, "143%"}));

// Stretch B runs from 6000 to 12000 and so spans the boundary at 10000; its last member, 90, beats
// the passed 50 and is dated at the boundary. When the spanning stretch has no such value, the
// passed 50 is used and dated at that stretch's start, 6000.
TEST(WeekReadingTest, ASpanningDropWinsAndIsReadAtTheBoundary)
{
    DailyUsageEntry entry;
    const base::Instant at{10'000};
    entry.stretches = {
        {QStringLiteral("A"), base::Instant{1000}, base::Instant{5000}, 70, 10, {}},
        {QStringLiteral("B"), base::Instant{6000}, base::Instant{12000}, 5, 5, 90.0}};
    EXPECT_EQ(entry.weekReading(at, 50), (EndedWeekReading{90, at}));
    entry.stretches = {
        {QStringLiteral("A"), base::Instant{6000}, base::Instant{12000}, 30, 10, {}}};
    EXPECT_EQ(entry.weekReading(at, 50), (EndedWeekReading{50, base::Instant{6000}}));
}

} // namespace
} // namespace quillmere::history
