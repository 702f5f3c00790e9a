/*
 * Checks the conversions that turn meters and usage history into widget records. The table covers
 * a single meter of each kind, and the plain tests cover the lists: how many entries are kept,
 * from which end, in what order, and what an empty source gives. The expected figures follow from
 * the inputs, so a changed input needs its result worked out again.
 */
#include "widgets/publisher/MeterRecords.h"

#include "core/ProviderMeter.h"
#include "core/ProviderUsageSnapshot.h"
#include "history/DailyUsageEntry.h"
#include "support/TableTest.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>

namespace quillmere::widgets::publisher {
namespace {

using Kind = core::ProviderMeter::Kind;

// The label is derived from the id, so a mix-up of the two fields shows in the comparison.
core::ProviderMeter makeMeter(const QString& id, Kind kind, double used,
                              std::optional<double> limit = std::nullopt,
                              std::optional<QString> text = std::nullopt)
{
    core::ProviderMeter meter;
    meter.id = id;
    meter.label = QStringLiteral("Label ") + id;
    meter.kind = kind;
    meter.used = used;
    meter.limit = limit;
    meter.text = text;
    return meter;
}

struct KindCase {
    // Becomes part of the test's name, so it must be unique in the table and hold only letters,
    // digits and underscores.
    const char* name;
    core::ProviderMeter meter;
    const char* kind;
    const char* valueText;
    std::optional<double> percent;
    std::optional<QString> note;
};

// The text and the percent are derived separately: 99.9 reads "99%" but stays 99.9 as a number.
// With a limit the percent is used over limit, held to 100: 30 of 120 gives 25, and 150 of 120
// would be 125 and gives 100, while its text keeps the 150. A DollarValue meter shows no limit and
// has no percent, even when a limit is set.
const KindCase kKindCases[] = {
    {"PercentCutNotRounded", makeMeter("p", Kind::Percent, 99.9), "percent", "99%", 99.9,
     std::nullopt},
    {"PercentAboveTheTop", makeMeter("p", Kind::Percent, 130), "percent", "100%", 100.0,
     std::nullopt},
    {"PercentBelowZero", makeMeter("p", Kind::Percent, -4), "percent", "0%", 0.0, std::nullopt},
    {"CountWithoutLimit", makeMeter("c", Kind::Count, 12), "count", "12", std::nullopt,
     std::nullopt},
    {"CountWithLimit", makeMeter("c", Kind::Count, 30, 120), "count", "30 / 120", 25.0,
     std::nullopt},
    {"CountOverItsLimit", makeMeter("c", Kind::Count, 150, 120), "count", "150 / 120", 100.0,
     std::nullopt},
    {"DollarsWithLimitAndNote", makeMeter("d", Kind::Dollars, 5, 20, QStringLiteral("monthly")),
     "dollars", "$5.00 / $20.00", 25.0, QStringLiteral("monthly")},
    {"DollarsWithoutLimit", makeMeter("d", Kind::Dollars, 5), "dollars", "$5.00", std::nullopt,
     std::nullopt},
    {"DollarValue", makeMeter("v", Kind::DollarValue, 7.5, 20), "dollarValue", "$7.50",
     std::nullopt, std::nullopt},
    {"TextIsTheValueNotANote", makeMeter("t", Kind::Text, 0, std::nullopt, QStringLiteral("Pro")),
     "text", "Pro", std::nullopt, std::nullopt},
    {"TextWithoutText", makeMeter("t", Kind::Text, 0), "text", "", std::nullopt, std::nullopt},
};

class WidgetMeterKindTest : public ::quillmere::testing::TableTest<KindCase> {};

TABLE_TEST_P(WidgetMeterKindTest, ConvertsByKind)
{
    const KindCase& c = GetParam();
    // Every row is converted with "p" as the headline id, so the percent rows come out as
    // headlines and the others do not.
    const WidgetMeter converted = widgetMeter(c.meter, QStringLiteral("p"));
    EXPECT_EQ(converted.id, c.meter.id);
    EXPECT_EQ(converted.label, c.meter.label);
    EXPECT_EQ(converted.kind, QString::fromUtf8(c.kind));
    EXPECT_EQ(converted.valueText, QString::fromUtf8(c.valueText));
    EXPECT_EQ(converted.percent, c.percent);
    EXPECT_EQ(converted.note, c.note);
    EXPECT_EQ(converted.isHeadline, c.meter.id == QStringLiteral("p"));
}

INSTANTIATE_TABLE(Cases, WidgetMeterKindTest, kKindCases,
                  [](const auto& testCase) { return std::string(testCase.param.name); });

TEST(WidgetMetersTest, KeepsTwelveAndFallsBackToTheMenuBarMeter)
{
    core::ProviderUsageSnapshot snapshot;
    // Without meters the result is no list at all, not an empty one.
    EXPECT_EQ(widgetMeters(snapshot, QString()), std::nullopt);
    // Meter number i has the id "mi" and sits at index i - 1. The first twelve are kept, so m13 to
    // m20 fall away.
    for (int i = 1; i <= 20; ++i) {
        snapshot.meters.append(makeMeter(QStringLiteral("m%1").arg(i), Kind::Percent, i));
    }
    snapshot.menuBarMeterID = QStringLiteral("m3");
    const std::optional<QList<WidgetMeter>> meters = widgetMeters(snapshot, QString());
    ASSERT_TRUE(meters);
    ASSERT_EQ(meters->size(), 12);
    EXPECT_EQ(meters->last().id, QStringLiteral("m12"));
    // Index 2 is m3, the menu-bar meter, which is the headline because the id passed in is empty.
    EXPECT_TRUE(meters->at(2).isHeadline);
    EXPECT_FALSE(meters->at(0).isHeadline);
    // A given headline wins over the menu-bar meter.
    const std::optional<QList<WidgetMeter>> given = widgetMeters(snapshot, QStringLiteral("m5"));
    EXPECT_FALSE(given->at(2).isHeadline);
    EXPECT_TRUE(given->at(4).isHeadline);
}

TEST(DailyValuesTest, KeepsTheFourteenLatestDaysOldestFirst)
{
    core::ProviderUsageSnapshot snapshot;
    EXPECT_EQ(dailyValues(snapshot), std::nullopt);
    // A list that is present but empty counts the same as none.
    snapshot.dailyUsage = QList<core::ProviderDailyUsagePoint>{};
    EXPECT_EQ(dailyValues(snapshot), std::nullopt);
    // Sixteen days, the newest half first.
    QList<core::ProviderDailyUsagePoint> points;
    // Out of order on purpose: taking the last fourteen as they stand would drop days 9 and 10
    // instead of 1 and 2. The day number is also the second field, which makes each point
    // recognisable in the result.
    for (int day : {9, 10, 11, 12, 13, 14, 15, 16, 1, 2, 3, 4, 5, 6, 7, 8}) {
        points.append(
            {QStringLiteral("2027-01-%1").arg(day, 2, 10, QLatin1Char('0')), day, 1200, 300, 0.5});
    }
    snapshot.dailyUsage = points;
    const std::optional<QList<WidgetDailyValue>> values = dailyValues(snapshot);
    ASSERT_TRUE(values);
    ASSERT_EQ(values->size(), 14);
    // Sixteen days less fourteen leaves out the 1st and the 2nd. The 1500 is 1200 + 300, and the 3
    // is the day number given above.
    EXPECT_EQ(values->first(), (WidgetDailyValue{QStringLiteral("2027-01-03"), 0.5, 3, 1500}));
    EXPECT_EQ(values->at(1).day, QStringLiteral("2027-01-04"));
    EXPECT_EQ(values->last(), (WidgetDailyValue{QStringLiteral("2027-01-16"), 0.5, 16, 1500}));
}

TEST(DailyEntriesTest, KeepsTheLastThirtyAndAddsThePeakToTheTotal)
{
    QList<history::DailyUsageEntry> entries;
    // The entries run oldest first, and 45 - 30 = 15 makes day-15 the first one kept. Each total
    // is 120 completed plus the peak of 35, so 155.
    for (int i = 0; i < 45; ++i) {
        history::DailyUsageEntry entry;
        entry.date = QStringLiteral("day-%1").arg(i);
        entry.peakPercent = 35;
        entry.completedUsage = 120;
        entry.sessionCount = i;
        entries.append(entry);
    }
    const QList<WidgetDailyEntry> converted = dailyEntries(entries);
    ASSERT_EQ(converted.size(), 30);
    EXPECT_EQ(converted.first().date, QStringLiteral("day-15"));
    EXPECT_EQ(converted.first().totalUsage, 155.0);
    EXPECT_EQ(converted.last().sessionCount, 44);
    // Here an empty source gives an empty list, unlike the two conversions above, which give none.
    EXPECT_TRUE(dailyEntries({}).isEmpty());
}

} // namespace
} // namespace quillmere::widgets::publisher
