/*
 * Checks the questions that charts and labels ask of a list of daily entries, and the kind of
 * history that exists only for display. Small builders make the entries in memory, and the queries
 * are static calls that get what they need as arguments, so a fixed moment and a UTC calendar make
 * the results repeatable. Tables cover the queries with many small cases, while the other tests
 * compare whole lists, order included. Only the display-only test uses a folder, to show that
 * saving leaves it empty.
 */
#include "history/DailyUsageHistory.h"
#include "support/TableTest.h"

#include <QDir>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace quillmere::history {
namespace {

using Measurement = DailyUsageMeasurement;

// Friday 2025-03-14, 15:00 UTC.
const base::Instant kQueriesNow{1'741'964'400.0};
// UTC keeps the day boundaries, and so which entry is today's, independent of the time zone of the
// machine that runs the tests.
const base::Calendar kCalendar = base::Calendar::utc();

// Leaves lastSampleAt and lastPercent unset, so a quota day made here counts as not sampled,
// however high its peak is.
DailyUsageEntry day(const char* date, Measurement measurement, double peak = 0,
                    double completed = 0)
{
    DailyUsageEntry entry;
    entry.date = QString::fromLatin1(date);
    entry.measurement = measurement;
    entry.peakPercent = peak;
    entry.completedUsage = completed;
    return entry;
}

// The hour is counted from midnight on 14 March whatever date is passed, so samples are ordered by
// hour alone: hour 11 is 1741950000 even on an entry dated 2025-03-13.
DailyUsageEntry sampled(const char* date, double hour, std::optional<double> last)
{
    DailyUsageEntry entry = day(date, Measurement::QuotaContribution, 10);
    entry.lastSampleAt = base::Instant{1'741'910'400.0 + hour * 3600}; // from 2025-03-14 00:00
    entry.lastPercent = last;
    return entry;
}

// Has a total but no sample time, so the flag is the only thing that sets it apart from a plain
// quota day.
DailyUsageEntry queriesReconstructed(const char* date, double total)
{
    DailyUsageEntry entry = day(date, Measurement::QuotaContribution, total);
    entry.isReconstructedActivity = true;
    return entry;
}

struct UsageCase {
    const char* name;
    QList<DailyUsageEntry> entries;
    Measurement measurement;
    bool hasUsage;
};

// A sampled quota day counts even at 0, since a reading of zero is still a reading. A quota total
// of 40 with neither a sample nor the reconstructed flag does not count, and a reconstructed day
// needs a total above zero. A session day at zero does not count, but completed usage of 3 is
// enough without a peak.
const UsageCase kUsageCases[] = {
    {"Empty", {}, Measurement::QuotaContribution, false},
    {"SampledQuotaDayAtZero", {sampled("2025-03-14", 9, 0)}, Measurement::QuotaContribution, true},
    {"QuotaTotalWithoutSample",
     {day("2025-03-14", Measurement::QuotaContribution, 40)},
     Measurement::QuotaContribution,
     false},
    {"ReconstructedWithTotal",
     {queriesReconstructed("2025-03-14", 40)},
     Measurement::QuotaContribution,
     true},
    {"ReconstructedAtZero",
     {queriesReconstructed("2025-03-14", 0)},
     Measurement::QuotaContribution,
     false},
    {"SessionDayAtZero",
     {day("2025-03-14", Measurement::SessionWindows)},
     Measurement::SessionWindows,
     false},
    {"SessionDayCompletedOnly",
     {day("2025-03-14", Measurement::SessionWindows, 0, 3)},
     Measurement::SessionWindows,
     true},
    {"OtherMeasurementNeverCounts",
     {day("2025-03-14", Measurement::SessionWindows, 50)},
     Measurement::QuotaContribution,
     false},
};

class HasUsageTest : public ::quillmere::testing::TableTest<UsageCase> {};

TABLE_TEST_P(HasUsageTest, TellsWhetherThereIsAnythingToChart)
{
    const UsageCase& c = GetParam();
    EXPECT_EQ(DailyUsageHistory::hasUsage(c.entries, c.measurement), c.hasUsage);
}

INSTANTIATE_TABLE(Cases, HasUsageTest, kUsageCases,
                  [](const auto& c) { return std::string(c.param.name); });

// Keeps the order of the entries, so comparing its result checks the sorting as well as the
// selection.
QStringList dates(const QList<DailyUsageEntry>& entries)
{
    QStringList result;
    for (const DailyUsageEntry& entry : entries) {
        result.append(entry.date);
    }
    return result;
}

TEST(DailyUsageHistoryQueriesTest, LastDaysFillsEmptyDaysEndingToday)
{
    const QList<DailyUsageEntry> days =
        DailyUsageHistory::lastDays(7, {}, Measurement::SessionWindows, kQueriesNow, kCalendar);
    EXPECT_EQ(dates(days), (QStringList{"2025-03-08", "2025-03-09", "2025-03-10", "2025-03-11",
                                        "2025-03-12", "2025-03-13", "2025-03-14"}));
    for (const DailyUsageEntry& entry : days) {
        // A filled-in day must equal a default entry in everything but date and measurement, so a
        // stray sample or total on it would fail here.
        DailyUsageEntry empty;
        empty.date = entry.date;
        empty.measurement = Measurement::SessionWindows;
        EXPECT_EQ(entry, empty);
    }
}

TEST(DailyUsageHistoryQueriesTest, LastDaysTakesOnlyTheAskedMeasurementWithinTheRange)
{
    // With a range of 3 ending on the 14th, the 11th falls one day short and the 15th is past the
    // end. The 13th is in range but holds the other measurement, so it has to come back as a blank
    // quota day with a total of 0.
    const QList<DailyUsageEntry> entries = {
        day("2025-03-13", Measurement::SessionWindows, 30),
        day("2025-03-14", Measurement::QuotaContribution, 12),
        day("2025-03-14", Measurement::QuotaContribution, 99), // a second one: ignored
        day("2025-03-15", Measurement::QuotaContribution, 50), // tomorrow
        day("2025-03-11", Measurement::QuotaContribution, 40), // three days back
    };
    const QList<DailyUsageEntry> days = DailyUsageHistory::lastDays(
        3, entries, Measurement::QuotaContribution, kQueriesNow, kCalendar);
    ASSERT_EQ(dates(days), (QStringList{"2025-03-12", "2025-03-13", "2025-03-14"}));
    EXPECT_EQ(days[0].dayTotal(), 0);
    EXPECT_EQ(days[1].dayTotal(), 0);
    EXPECT_EQ(days[2].dayTotal(), 12);
    // Asking for zero days gives an empty list, not today alone.
    EXPECT_TRUE(DailyUsageHistory::lastDays(0, entries, Measurement::QuotaContribution, kQueriesNow,
                                            kCalendar)
                    .isEmpty());
}

TEST(DailyUsageHistoryQueriesTest, AdditionalResetsLatestFirst)
{
    auto reset = [](double detectedAt) {
        AdditionalUsageReset r;
        r.detectedAt = base::Instant{detectedAt};
        r.previousPercent = detectedAt; // tells equal instants apart
        return r;
    };
    // The days go in oldest first with resets at 100, then none, then 300 and 200. The result must
    // be one flat list of 300, 200, 100.
    DailyUsageEntry first = day("2025-03-12", Measurement::QuotaContribution);
    first.additionalResets = {reset(100)};
    DailyUsageEntry second = day("2025-03-13", Measurement::QuotaContribution);
    DailyUsageEntry third = day("2025-03-14", Measurement::QuotaContribution);
    third.additionalResets = {reset(300), reset(200)};
    const QList<AdditionalUsageReset> resets =
        DailyUsageHistory::additionalResets({first, second, third});
    ASSERT_EQ(resets.size(), 3);
    EXPECT_EQ(resets[0].detectedAt.secondsSince1970, 300);
    EXPECT_EQ(resets[1].detectedAt.secondsSince1970, 200);
    EXPECT_EQ(resets[2].detectedAt.secondsSince1970, 100);
}

struct LastPercentCase {
    const char* name;
    QList<DailyUsageEntry> entries;
    // Empty means that there is no percent to show, which is a different answer from 0.
    std::optional<double> percent;
};

// Has both a sample time and a percent, so its measurement is the only reason left for the query
// to pass over it.
DailyUsageEntry sessionWithPercent()
{
    DailyUsageEntry entry = day("2025-03-14", Measurement::SessionWindows, 10);
    entry.lastSampleAt = base::Instant{1'741'960'000.0};
    entry.lastPercent = 77;
    return entry;
}

// The latest sample decides, not the latest date or the place in the list, and of two equal
// samples the first in the list wins. If the latest sample has no percent the answer is empty; the
// query does not fall back to the older 40.
const LastPercentCase kLastPercentCases[] = {
    {"LatestSampleWins", {sampled("2025-03-13", 9, 40), sampled("2025-03-14", 11, 55)}, 55.0},
    {"OrderDoesNotMatter", {sampled("2025-03-14", 11, 55), sampled("2025-03-13", 9, 40)}, 55.0},
    {"FirstOfEqualSamples", {sampled("2025-03-14", 11, 55), sampled("2025-03-13", 11, 40)}, 55.0},
    {"LatestWithoutPercent", {sampled("2025-03-13", 9, 40), sampled("2025-03-14", 11, {})}, {}},
    {"NoSampledQuotaDay", {day("2025-03-14", Measurement::QuotaContribution, 10)}, {}},
    {"SessionDaysIgnored", {sessionWithPercent()}, {}},
};

class LastQuotaPercentTest : public ::quillmere::testing::TableTest<LastPercentCase> {};

TABLE_TEST_P(LastQuotaPercentTest, ReadsTheLatestSampledQuotaDay)
{
    EXPECT_EQ(DailyUsageHistory::lastQuotaPercent(GetParam().entries), GetParam().percent);
}

INSTANTIATE_TABLE(Cases, LastQuotaPercentTest, kLastPercentCases,
                  [](const auto& c) { return std::string(c.param.name); });

struct QueriesLabelCase {
    const char* key;
    const char* label;
    const char* shortLabel;
};

// The long label names only today, while the short one also has a word for yesterday and a weekday
// for the 12th. A key that is not a padded year-month-day date comes back unchanged from both, as
// "2025-3-12" does.
const QueriesLabelCase kLabelCases[] = {
    {"2025-03-14", "Today", "Today"},        {"2025-03-13", "3/13", "Yest."},
    {"2025-03-12", "3/12", "Wed"},           {"2025-3-12", "2025-3-12", "2025-3-12"},
    {"yesterday", "yesterday", "yesterday"},
};

class DayLabelTest : public ::quillmere::testing::TableTest<QueriesLabelCase> {};

TABLE_TEST_P(DayLabelTest, LabelsADay)
{
    const QString key = QString::fromLatin1(GetParam().key);
    // The C locale fixes the weekday names and digits, so the expected text does not depend on the
    // system language.
    EXPECT_EQ(DailyUsageHistory::dayLabel(key, kQueriesNow, kCalendar, QLocale::c()),
              QString::fromUtf8(GetParam().label));
    EXPECT_EQ(DailyUsageHistory::shortDayLabel(key, kQueriesNow, kCalendar, QLocale::c()),
              QString::fromUtf8(GetParam().shortLabel));
}

INSTANTIATE_TABLE(Cases, DayLabelTest, kLabelCases);

// The month and day keep their "M/d" pattern and take the user's digits.
TEST(DailyUsageHistoryQueriesTest, TheLongLabelWritesTheLocalesDigits)
{
    EXPECT_EQ(DailyUsageHistory::dayLabel(QStringLiteral("2025-03-13"), kQueriesNow, kCalendar,
                                          QLocale(QLocale::Arabic, QLocale::Egypt)),
              QStringLiteral("\u0663/\u0661\u0663"));
    // German dates normally put the day first, so this shows that the locale changes the digits
    // but not the order.
    EXPECT_EQ(DailyUsageHistory::dayLabel(QStringLiteral("2025-03-13"), kQueriesNow, kCalendar,
                                          QLocale(QLocale::German, QLocale::Germany)),
              QStringLiteral("3/13"));
}

TEST(DailyUsageHistoryQueriesTest, DisplayOnlyHistoryKeepsParsableRecentDaysAndWritesNothing)
{
    QTemporaryDir folder;
    const QList<DailyUsageEntry> given = {
        day("2025-03-14", Measurement::QuotaContribution, 5),
        day("14.03.2025", Measurement::QuotaContribution, 6),
        day("2024-01-01", Measurement::QuotaContribution, 7), // beyond 182 days
        day("2025-03-10", Measurement::QuotaContribution, 8),
    };
    DailyUsageHistory history = DailyUsageHistory::displayOnly(
        given, Measurement::QuotaContribution, kQueriesNow, kCalendar);
    // Set so that save has a real folder to write to; otherwise finding the folder empty would
    // prove little.
    history.folder = folder.path();
    EXPECT_TRUE(history.isDisplayOnly);
    EXPECT_TRUE(history.persistenceKey.isEmpty());
    EXPECT_EQ(history.displayedMeasurement, Measurement::QuotaContribution);
    // The date in another format and the one 438 days back are dropped. The two that remain keep
    // the order in which they were given, newest first here.
    EXPECT_EQ(dates(history.entries), (QStringList{"2025-03-14", "2025-03-10"}));
    // Saving must report false as well as write nothing, so a caller can't take the history for
    // stored.
    EXPECT_FALSE(history.save(true));
    EXPECT_TRUE(QDir(folder.path()).isEmpty());
}

} // namespace
} // namespace quillmere::history
