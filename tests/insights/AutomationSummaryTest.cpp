/*
 * Builds small day and template maps by hand, passes them to Summary::make with an explicit range,
 * "now" and Berlin calendar, and checks the totals, columns and rows that come back. Days are
 * keyed by the instant of their local midnight, so the tests get their keys from
 * kBerlin.startOfDay or from literals at midnight. Since "now" is an argument, no result depends
 * on the clock. The day map feeds the totals and columns, the template map feeds the ranked rows,
 * and "other" is what the first holds beyond the second.
 */
#include "insights/AutomationSummary.h"

#include "base/Calendar.h"
#include "support/TableTest.h"

#include <QStringList>
#include <QTimeZone>

#include <gtest/gtest.h>

namespace quillmere::insights::ClaudeAutomation {
namespace {

const base::Calendar kBerlin(QTimeZone("Europe/Berlin"));

// The offset is part of the string and fixes the instant, so a literal has to carry the one in
// force in Berlin on that date: +01:00 in winter, +02:00 in summer. With the wrong one, a literal
// meant as midnight would miss its day key by an hour.
base::Instant berlin(const char* iso)
{
    return base::Instant::fromIso8601(QString::fromLatin1(iso)).value();
}

Day automatedDay(double automated, double human = 0.0, qint64 sessions = 0)
{
    Day day;
    day.automatedCost = automated;
    day.humanCost = human;
    day.automatedSessions = sessions;
    return day;
}

Template summaryTemplate(const QString& label, DayCosts cost, DayCounts runs = {})
{
    return {label, std::move(cost), std::move(runs)};
}

TEST(AutomationSummaryTest, NothingAutomatedGivesNoSummary)
{
    const base::Instant now = berlin("2026-03-05T12:00:00+01:00");
    const base::Instant today = kBerlin.startOfDay(now);
    EXPECT_FALSE(Summary::make({}, {}, today, std::nullopt, now, kBerlin));
    // Human cost alone, here 3.0, is not enough: without automated cost there is no summary.
    EXPECT_FALSE(
        Summary::make({{today, automatedDay(0.0, 3.0)}}, {}, today, std::nullopt, now, kBerlin));
    const std::optional<Summary> only =
        Summary::make({{today, automatedDay(2.0)}}, {}, today, std::nullopt, now, kBerlin);
    ASSERT_TRUE(only);
    // No template with cost: everything is "other".
    EXPECT_TRUE(only->top.isEmpty());
    // The count is of rows left out of the top, not of unexplained cost, so it stays 0 while the
    // whole 2.0 lands in otherCost.
    EXPECT_EQ(only->otherCount, 0);
    EXPECT_EQ(only->otherCost, 2.0);
}

struct ColumnCase {
    const char* name;
    const char* from;
    // End of the range, exclusive: a reset at midnight on the 16th gives the 16th no column, one
    // at 10:00 does. Null leaves the end open, and seven columns are expected from the start day.
    std::optional<const char*> to;
    const char* now;
    // Calendar days touched by the range, at most nine. From the 9th at 10:00 to the 16th at 10:00
    // is seven times 24 hours but touches eight dates. 1 to 20 March would be 19 and is cut to
    // nine.
    qsizetype columns;
    // Columns whose day starts after now. The day holding now is not among them: with now on the
    // 12th and columns for the 9th to the 16th, the 13th to the 16th give 4.
    qsizetype future;
};

// Berlin moves to summer time on 2026-03-29 (a 23-hour day) and back on 2026-10-25 (25 hours).
const ColumnCase kColumnCases[] = {
    {"LastSevenDays", "2026-03-05T00:00:00+01:00", std::nullopt, "2026-03-11T09:00:00+01:00", 7, 0},
    {"MondayToMonday", "2026-03-09T10:00:00+01:00", "2026-03-16T10:00:00+01:00",
     "2026-03-12T09:00:00+01:00", 8, 4},
    {"MidnightReset", "2026-03-09T00:00:00+01:00", "2026-03-16T00:00:00+01:00",
     "2026-03-12T09:00:00+01:00", 7, 3},
    {"ShortDay", "2026-03-26T00:00:00+01:00", "2026-04-02T00:00:00+02:00",
     "2026-03-30T09:00:00+02:00", 7, 2},
    {"LongDay", "2026-10-22T00:00:00+02:00", "2026-10-29T00:00:00+01:00",
     "2026-10-26T09:00:00+01:00", 7, 2},
    {"NineAtMost", "2026-03-01T00:00:00+01:00", "2026-03-20T00:00:00+01:00",
     "2026-03-02T09:00:00+01:00", 9, 7},
};

class AutomationSummaryColumnTest : public ::quillmere::testing::TableTest<ColumnCase> {};

TABLE_TEST_P(AutomationSummaryColumnTest, OneColumnPerCalendarDay)
{
    const ColumnCase& c = GetParam();
    const base::Instant now = berlin(c.now);
    // One day with automated cost is needed for make to return a summary at all; its amount plays
    // no part in the column checks.
    const DayMap days{{kBerlin.startOfDay(now), automatedDay(1.0)}};
    const std::optional<base::Instant> to =
        c.to ? std::optional<base::Instant>(berlin(*c.to)) : std::nullopt;
    const std::optional<Summary> summary =
        Summary::make(days, {}, berlin(c.from), to, now, kBerlin);
    ASSERT_TRUE(summary);
    EXPECT_EQ(summary->columns.size(), c.columns);
    qsizetype future = 0;
    for (const DayColumn& column : summary->columns) {
        future += column.isFuture ? 1 : 0;
        // Holds only if columns advance by calendar day. Adding 24 hours at a time from 22 October
        // would reach 23:00 on the 25th instead of midnight on the 26th, because the 25th lasts 25
        // hours.
        EXPECT_EQ(column.date, kBerlin.startOfDay(column.date));
    }
    EXPECT_EQ(future, c.future);
    // The first column starts at midnight even when the range starts at 10:00.
    EXPECT_EQ(summary->columns.first().date, kBerlin.startOfDay(berlin(c.from)));
}

INSTANTIATE_TABLE(Cases, AutomationSummaryColumnTest, kColumnCases,
                  [](const auto& testCase) { return std::string(testCase.param.name); });

TEST(AutomationSummaryTest, ElapsedDaysAreAtLeastOne)
{
    const base::Instant from = berlin("2026-03-09T10:00:00+01:00");
    const DayMap days{{kBerlin.startOfDay(from), automatedDay(1.0)}};
    // No time has passed, yet the result is 1.0, which keeps a per-day average from dividing by
    // zero. Dereferencing without a check relies on the day map holding automated cost.
    EXPECT_EQ(Summary::make(days, {}, from, std::nullopt, from, kBerlin)->elapsedDays, 1.0);
    // Instants add in seconds, and the time runs from the range start itself, not from its
    // midnight: 36 hours / 24 = 1.5, where midnight would give 46 / 24.
    EXPECT_EQ(Summary::make(days, {}, from, std::nullopt, from + 36 * 3600.0, kBerlin)->elapsedDays,
              1.5);
}

TEST(AutomationSummaryTest, TotalsAndRowsIgnoreDaysAfterNow)
{
    const base::Instant from = berlin("2026-03-09T00:00:00+01:00");
    const base::Instant now = berlin("2026-03-10T12:00:00+01:00");
    const base::Instant monday = kBerlin.startOfDay(from);
    const base::Instant tuesday = kBerlin.startOfDay(now);
    const base::Instant wednesday = berlin("2026-03-11T00:00:00+01:00");
    // Now is Tuesday noon, so Monday and Tuesday count: automated 1 + 3 = 4, human 2 + 0 = 2,
    // sessions 1 + 2 = 3. The 50.0 on Wednesday is large enough to show up in any sum it leaks
    // into.
    const DayMap days{{monday, automatedDay(1.0, 2.0, 1)},
                      {tuesday, automatedDay(3.0, 0.0, 2)},
                      {wednesday, automatedDay(50.0)}};
    const TemplateMap templates{
        {QStringLiteral("k"), summaryTemplate(QStringLiteral("Deploy"),
                                              {{monday, 1.0}, {tuesday, 3.0}, {wednesday, 50.0}},
                                              {{monday, 1}, {wednesday, 9}})}};
    const std::optional<Summary> summary =
        Summary::make(days, templates, from, std::nullopt, now, kBerlin);
    ASSERT_TRUE(summary);
    EXPECT_EQ(summary->automatedCost, 4.0);
    EXPECT_EQ(summary->humanCost, 2.0);
    EXPECT_EQ(summary->automatedSessions, 3);
    ASSERT_EQ(summary->top.size(), 1);
    EXPECT_EQ(summary->top.first().cost, 4.0);
    EXPECT_EQ(summary->top.first().runs, 1);
    // The later day is absent from the row's map, not present with a zero.
    EXPECT_EQ(summary->top.first().costByDay.find(wednesday), summary->top.first().costByDay.end());
    // The future day still has its column, flagged.
    EXPECT_EQ(summary->columns.at(2).date, wednesday);
    EXPECT_TRUE(summary->columns.at(2).isFuture);
    EXPECT_EQ(summary->columns.at(2).automatedCost, 50.0);
}

TEST(AutomationSummaryTest, TemplatesOfOneLabelMakeOneRow)
{
    const base::Instant from = berlin("2026-03-09T00:00:00+01:00");
    const base::Instant now = berlin("2026-03-10T12:00:00+01:00");
    const base::Instant monday = kBerlin.startOfDay(from);
    const base::Instant tuesday = kBerlin.startOfDay(now);
    const TemplateMap templates{
        {QStringLiteral("k2"),
         summaryTemplate(QStringLiteral("Deploy preview"), {{monday, 3.0}}, {{monday, 4}})},
        {QStringLiteral("k1"), summaryTemplate(QStringLiteral("Deploy preview"),
                                               {{monday, 1.0}, {tuesday, 1.0}}, {{tuesday, 1}})},
        {QStringLiteral("old"),
         summaryTemplate(QStringLiteral("Old"), {{berlin("2026-03-01T00:00:00+01:00"), 9.0}},
                         {{monday, 5}})},
    };
    // "Old" has runs on Monday but its only cost lies before the range, so it gets no row: cost
    // inside the range decides, not runs.
    const std::optional<Summary> summary =
        Summary::make({{monday, automatedDay(5.0)}}, templates, from, std::nullopt, now, kBerlin);
    ASSERT_TRUE(summary);
    ASSERT_EQ(summary->top.size(), 1);
    const TopAutomation& row = summary->top.first();
    // The merged row takes the lower key, although k2 costs more (3.0 against 2.0) and is listed
    // first.
    EXPECT_EQ(row.key, QStringLiteral("k1"));
    EXPECT_EQ(row.cost, 5.0);
    EXPECT_EQ(row.runs, 5);
    // Costs merge day by day: Monday 3 + 1 = 4, Tuesday 1. Runs add up likewise, 4 + 1 = 5.
    EXPECT_EQ(row.costByDay, (DayCosts{{monday, 4.0}, {tuesday, 1.0}}));
}

TEST(AutomationSummaryTest, TopEightByCostThenLabelAndTheRestAsOther)
{
    const base::Instant from = berlin("2026-03-09T00:00:00+01:00");
    const base::Instant day = kBerlin.startOfDay(from);
    TemplateMap templates;
    // Ten rows: 10, 9, …, 3 in the top, then 2 and the two ties of 1.
    for (int cost = 10; cost >= 2; --cost) {
        templates.insert(QString::number(cost), summaryTemplate(QStringLiteral("Row %1").arg(cost),
                                                                {{day, double(cost)}}));
    }
    // "beta" and "Beta" differ only in case and must stay two rows. If labels were merged without
    // regard to case, otherCount below would be 2 instead of 3.
    templates.insert(QStringLiteral("b"), summaryTemplate(QStringLiteral("beta"), {{day, 1.0}}));
    templates.insert(QStringLiteral("a"), summaryTemplate(QStringLiteral("Beta"), {{day, 1.0}}));
    // 56 is the sum of all template costs, 10 + 9 + … + 2 + 1 + 1, so what is left for "other" is
    // exactly the three rows outside the top: 2 + 1 + 1 = 4.
    const std::optional<Summary> summary =
        Summary::make({{day, automatedDay(56.0)}}, templates, from, std::nullopt, from, kBerlin);
    ASSERT_TRUE(summary);
    ASSERT_EQ(summary->top.size(), 8);
    EXPECT_EQ(summary->top.first().label, QStringLiteral("Row 10"));
    EXPECT_EQ(summary->top.last().label, QStringLiteral("Row 3"));
    EXPECT_EQ(summary->otherCount, 3);
    // 56 less the top's 10 + 9 + … + 3 = 52.
    EXPECT_EQ(summary->otherCost, 4.0);

    // Equal costs by label in code-point order: "Alpha", "Beta", "beta".
    TemplateMap ties{
        {QStringLiteral("x"), summaryTemplate(QStringLiteral("beta"), {{day, 1.0}})},
        {QStringLiteral("y"), summaryTemplate(QStringLiteral("Beta"), {{day, 1.0}})},
        {QStringLiteral("z"), summaryTemplate(QStringLiteral("Alpha"), {{day, 1.0}})},
    };
    const std::optional<Summary> tied =
        Summary::make({{day, automatedDay(2.0)}}, ties, from, std::nullopt, from, kBerlin);
    ASSERT_TRUE(tied);
    ASSERT_EQ(tied->top.size(), 3);
    // The keys x, y, z run opposite to the expected labels, so an order taken from the keys would
    // fail here.
    EXPECT_EQ(tied->top.at(0).label, QStringLiteral("Alpha"));
    EXPECT_EQ(tied->top.at(1).label, QStringLiteral("Beta"));
    EXPECT_EQ(tied->top.at(2).label, QStringLiteral("beta"));
    // The top costs more than the days' automated total: other is 0, never negative.
    EXPECT_EQ(tied->otherCost, 0.0);
}

TEST(AutomationSummaryTest, EqualCostsOrderLabelsByCodePointNotByUtf16Unit)
{
    const base::Instant from = berlin("2026-03-09T00:00:00+01:00");
    const base::Instant day = kBerlin.startOfDay(from);
    // U+FF21 comes before U+1F680, whose UTF-16 form starts with the lower unit U+D83D; a
    // decomposed "e" and accent sorts as the composed U+00E9, after "f".
    const QString fullwidthA = QStringLiteral("\uFF21 nightly");
    const QString rocket = QString::fromUcs4(U"\U0001F680 deploy");
    // The first accent is a separate combining mark, the second is composed. Compared as stored,
    // the label would start with U+0065 and come before "f" (U+0066).
    const QString decomposed = QStringLiteral("e\u0301t\u00E9");
    TemplateMap ties{
        {QStringLiteral("x"), summaryTemplate(rocket, {{day, 1.0}})},
        {QStringLiteral("y"), summaryTemplate(fullwidthA, {{day, 1.0}})},
        {QStringLiteral("z"), summaryTemplate(decomposed, {{day, 1.0}})},
        {QStringLiteral("w"), summaryTemplate(QStringLiteral("f"), {{day, 1.0}})},
    };
    const std::optional<Summary> tied =
        Summary::make({{day, automatedDay(4.0)}}, ties, from, std::nullopt, from, kBerlin);
    ASSERT_TRUE(tied);
    QStringList labels;
    for (const TopAutomation& row : tied->top) {
        labels.append(row.label);
    }
    // Expected first code points are U+0066, U+00E9, U+FF21, U+1F680. QString equality compares
    // code units, so this also shows that the decomposed label comes back as given: normalization
    // serves the comparison only.
    EXPECT_EQ(labels, (QStringList{QStringLiteral("f"), decomposed, fullwidthA, rocket}));
}

} // namespace
} // namespace quillmere::insights::ClaudeAutomation
