/*
 * Checks the text and the picture of the share card, then the grid, levels and labels of the heat
 * map it draws. Runs of active days are built as lists, oldest first, and turned into a card whose
 * headline, caption, detail line and rendered image are examined. The heat map tests call its
 * static functions directly with the same kind of list. Calendar, locales and today's date are
 * passed in explicitly, so the expected text does not follow the machine's settings.
 */
#include "activity/ActivityShareCard.h"

#include "activity/ActivityDayRuns.h"
#include "activity/ActivityHeatmap.h"
#include "support/TableTest.h"
#include "support/TestPaths.h"
#include "support/UnevenDigitsFont.h"

#include <QApplication>
#include <QDate>
#include <QFont>
#include <QImage>
#include <QLocale>
#include <QPalette>
#include <QRect>
#include <QTimeZone>

#include <gtest/gtest.h>

#include <cmath>
#include <string>

namespace quillmere::activity {
namespace {

using Confidence = ProviderDaySignal::Confidence;
using Kind = ActivityShareCard::Subject::Kind;

// Fixed to UTC so that day keys mean the same dates in whatever time zone the tests run.
const base::Calendar kCardCalendar{QTimeZone::utc()};

// The default `today` is the day on which most of the runs below end, which makes such a run the
// current streak. A run ending earlier needs another `today` to count as current.
ActivityShareCard cardOf(QList<ActivityDay> days, const char* today = "2026-03-10",
                         ActivityShareCard::Subject subject = {Kind::Streak, {}})
{
    return ActivityShareCard(subject, std::move(days), QString::fromLatin1(today), false,
                             kCardCalendar);
}

TEST(ActivityShareCardTest, AStreakOfOneShowsActiveDays)
{
    // Active on 1 and 10 March only: streak 1, two active days.
    QList<ActivityDay> days = activeDayRun(QDate(2026, 3, 1), 1);
    days.append(activeDayRun(QDate(2026, 3, 10), 1));
    const ActivityShareCard card = cardOf(days);
    EXPECT_EQ(card.headline(), QStringLiteral("2 DAYS"));
    EXPECT_EQ(card.caption(), QStringLiteral("Active"));
}

// One day reads "1 DAY" and "1 active day", as the Activity window says "1 day".
TEST(ActivityShareCardTest, OneActiveDayIsOneDay)
{
    const ActivityShareCard card = cardOf(activeDayRun(QDate(2026, 3, 10), 1));
    EXPECT_EQ(card.headline(), QStringLiteral("1 DAY"));
    EXPECT_EQ(card.detailLine(), QStringLiteral("1 active day   \u00B7   Claude"));
}

// Two consecutive days are enough for the streak to take the headline. The total, 1 + 2 = 3, then
// appears only in the detail line, while the caption tells this "2 DAYS" from the one that counts
// active days.
TEST(ActivityShareCardTest, AStreakOfTwoShowsTheStreak)
{
    QList<ActivityDay> days = activeDayRun(QDate(2026, 3, 1), 1);
    days.append(activeDayRun(QDate(2026, 3, 10), 2));
    const ActivityShareCard card = cardOf(days);
    EXPECT_EQ(card.headline(), QStringLiteral("2 DAYS"));
    EXPECT_EQ(card.caption(), QStringLiteral("Current streak"));
    EXPECT_EQ(card.detailLine(), QStringLiteral("3 active days   \u00B7   Claude"));
}

// "365 DAYS" has exactly eight characters and keeps the full size; "1000 DAYS" has nine and drops
// to 78.
TEST(ActivityShareCardTest, HeadlineShrinksPastEightCharacters)
{
    EXPECT_EQ(cardOf(activeDayRun(QDate(2026, 3, 10), 365)).headlineSize(), 96); // "365 DAYS"
    const ActivityShareCard thousand = cardOf(activeDayRun(QDate(2026, 3, 10), 1000));
    EXPECT_EQ(thousand.headline(), QStringLiteral("1000 DAYS"));
    EXPECT_EQ(thousand.headlineSize(), 78);
}

TEST(ActivityShareCardTest, HeatMapShowsTheLast210DaysOnly)
{
    const ActivityShareCard card = cardOf(activeDayRun(QDate(2026, 3, 10), 400));
    ASSERT_EQ(card.heatmapDays().size(), 210);
    EXPECT_EQ(card.heatmapDays().back().day, QStringLiteral("2026-03-10"));
    // The cut to 210 days applies to the map alone: the streak is still counted over the full 400
    // days.
    EXPECT_EQ(card.headline(), QStringLiteral("400 DAYS"));
}

TEST(ActivityShareCardTest, UnknownToolsAreDroppedNotReplaced)
{
    // mytool leads, then claude and codex, then gemini in fourth place.
    QList<ActivityDay> days = activeDayRun(QDate(2026, 3, 10), 4, {"mytool"});
    days[1].providers.insert(QStringLiteral("claude"), {3, 0.0, 0, Confidence::Strong});
    days[2].providers.insert(QStringLiteral("claude"), {3, 0.0, 0, Confidence::Strong});
    days[2].providers.insert(QStringLiteral("codex"), {3, 0.0, 0, Confidence::Strong});
    days[3].providers.insert(QStringLiteral("codex"), {3, 0.0, 0, Confidence::Strong});
    days[3].providers.insert(QStringLiteral("gemini"), {1, 0.0, 0, Confidence::Strong});
    // The top three places are chosen before unknown names are removed. By active days mytool has
    // 4, claude and codex 2 each, and gemini 1, so mytool uses up a place and gemini does not move
    // up to fill it.
    EXPECT_EQ(cardOf(days).detailItems(),
              (QStringList{"4 active days", QStringLiteral("Claude \u00B7 Codex")}));
}

TEST(ActivityShareCardTest, TitlesFollowTheSubject)
{
    EXPECT_EQ(cardOf({}, "2026-03-10", {Kind::Month, "m:2026-03"}).title(),
              QStringLiteral("March 2026"));
    EXPECT_EQ(cardOf({}, "2026-03-10", {Kind::Year, "y:2026"}).title(),
              QStringLiteral("My year with AI \u00B7 2026"));
    // With no days the headline still reads zero, but the detail line is empty and does not say "0
    // active days".
    const ActivityShareCard empty = cardOf({});
    EXPECT_EQ(empty.title(), QStringLiteral("My AI activity"));
    EXPECT_EQ(empty.headline(), QStringLiteral("0 DAYS"));
    EXPECT_EQ(empty.detailLine(), QString());
}

TEST(ActivityShareCardTest, RendersAtTwiceItsSize)
{
    const QImage image = cardOf(activeDayRun(QDate(2026, 3, 10), 120, {"claude", "codex"}))
                             .image(QPalette(Qt::white));
    // The card itself measures 1000 by 560.
    EXPECT_EQ(image.size(), QSize(2000, 1120));
    image.save(quillmere::testing::renderFile(QStringLiteral("share-card.png")));
}

// The headline sets its digits in cells: with a font whose "1" and "8" differ, what follows the
// first digit of "18 DAYS" stands where it stands in "88 DAYS". Both cards count 88 active days
// and differ left of the heat map in their streaks alone.
TEST(ActivityShareCardTest, TheHeadlinesDigitsStandInCells)
{
    const quillmere::testing::UnevenDigitsFont uneven;
    if (!uneven.isAvailable()) {
        GTEST_SKIP() << quillmere::testing::kNoUnevenDigitsFont;
    }
    const QDate today(2026, 3, 10);
    // 70 active days, one empty day, then 18 active days up to today: 88 active days in all, as on
    // the other card, but a current streak of 18. The empty day is listed so that the dates run on
    // without a hole.
    QList<ActivityDay> broken = activeDayRun(today.addDays(-19), 70);
    broken.append(ActivityDay{today.addDays(-18).toString(Qt::ISODate), {}});
    broken.append(activeDayRun(today, 18));
    const ActivityShareCard eighteen = cardOf(broken);
    const ActivityShareCard eightyEight = cardOf(activeDayRun(today, 88));
    ASSERT_EQ(eighteen.headline(), QStringLiteral("18 DAYS"));
    ASSERT_EQ(eightyEight.headline(), QStringLiteral("88 DAYS"));
    // The detail line lies in the compared strip, so a difference there would fail the image check
    // for a reason other than the digits.
    ASSERT_EQ(eighteen.detailLine(), eightyEight.detailLine());

    // The cell is measured with the headline's own size and weight, as another font setting would
    // give another width. Both headlines have seven characters, so one size serves for both cards.
    QFont headline = QApplication::font();
    headline.setPixelSize(eighteen.headlineSize());
    headline.setWeight(QFont::Bold);
    const double cell = quillmere::testing::widestDigit(headline);
    // Twice the size: from just past the first digit's cell to short of the heat map.
    const int left = static_cast<int>(std::ceil(2 * (48 + cell))) + 4;
    // The strip spans the full height and ends at x = 1000, halfway across the 2000-pixel picture.
    // With a cell of 60, for example, it would begin at 2 × (48 + 60) + 4 = 220. It leaves out the
    // first digit, which does differ.
    const QRect rest(left, 0, 1000 - left, 2 * ActivityShareCard::kHeight);
    const QPalette palette(Qt::white);
    EXPECT_EQ(eighteen.image(palette).copy(rest), eightyEight.image(palette).copy(rest));
}

struct HeatmapColumnCase {
    const char* name;
    const char* first;
    int count;
    bool monday;
    // Empty cells above the first day in the first column.
    int leading;
    int columns;
};

// 8 March 2026 is a Sunday: row 0 when weeks start on Sunday, row 6 when they start on Monday.
// Eight days from a Saturday take 6 + 8 = 14 cells, exactly two columns. If the first key is not a
// date there is no weekday to start from, and no columns result.
const HeatmapColumnCase kHeatmapColumnCases[] = {
    {"SundayFirstWeekFromSunday", "2026-03-08", 1, false, 0, 1},
    {"SundayFirstWeekFromMonday", "2026-03-08", 1, true, 6, 1},
    {"MondayFirstWeekFromSunday", "2026-03-09", 1, false, 1, 1},
    {"MondayFirstWeekFromMonday", "2026-03-09", 1, true, 0, 1},
    {"EightDaysFromSaturday", "2026-03-07", 8, false, 6, 2},
    {"UnreadableFirstKey", "March", 3, false, 0, 0},
};

class ActivityHeatmapColumnsTest : public ::quillmere::testing::TableTest<HeatmapColumnCase> {};

TABLE_TEST_P(ActivityHeatmapColumnsTest, PadsTheFirstWeek)
{
    const HeatmapColumnCase& c = GetParam();
    QList<ActivityDay> days;
    for (int i = 0; i < c.count; ++i) {
        // Only the first key sets the padding. The later ones, 2026-03-21 onwards, do not follow
        // on from it, so the days are placed by their position in the list. The pattern holds for
        // single digits, so a count may go up to 10.
        days.append(
            {i == 0 ? QString::fromLatin1(c.first) : QStringLiteral("2026-03-2%1").arg(i), {}});
    }
    const ActivityHeatmap::Columns columns =
        ActivityHeatmap::columns(days, c.monday, kCardCalendar);
    ASSERT_EQ(columns.size(), c.columns);
    // Without columns there is no front to look at. Otherwise the loop ends at the first filled
    // cell, which relies on the first column holding at least one day.
    if (c.columns > 0) {
        int leading = 0;
        while (!columns.front()[leading]) {
            ++leading;
        }
        EXPECT_EQ(leading, c.leading);
        EXPECT_EQ(columns.front().size(), 7);
    }
}

INSTANTIATE_TABLE(Cases, ActivityHeatmapColumnsTest, kHeatmapColumnCases,
                  [](const auto& testCase) { return std::string(testCase.param.name); });

// Only exactly zero is level 0; 0.01 already counts as 1. An upper bound belongs to its own level,
// so 25.0 is still 1 and 75.0 still 3.
TEST(ActivityHeatmapTest, LevelsKeepBoundariesInTheLowerLevel)
{
    EXPECT_EQ(ActivityHeatmap::level(0.0), 0);
    EXPECT_EQ(ActivityHeatmap::level(0.01), 1);
    EXPECT_EQ(ActivityHeatmap::level(25.0), 1);
    EXPECT_EQ(ActivityHeatmap::level(25.01), 2);
    EXPECT_EQ(ActivityHeatmap::level(75.0), 3);
    EXPECT_EQ(ActivityHeatmap::level(75.01), 4);
}

// The labels belong to rows, not to fixed weekdays: rows 1, 3 and 5 are named, so starting on
// Monday moves them to Tuesday, Thursday and Saturday.
TEST(ActivityHeatmapTest, WeekdayLabelsSitOnOddRows)
{
    const QLocale english(QLocale::English, QLocale::UnitedStates);
    EXPECT_EQ(ActivityHeatmap::weekdayLabels(false, english),
              (QStringList{"", "Mon", "", "Wed", "", "Fri", ""}));
    EXPECT_EQ(ActivityHeatmap::weekdayLabels(true, english),
              (QStringList{"", "Tue", "", "Thu", "", "Sat", ""}));
}

// Column 0 holds 28 February alone after six empty cells, so a March label in column 1 would stand
// right beside "Feb" and is left out, and March gets none later. Column 5 starts on 29 March;
// though it contains 1 April, the label waits for column 6, which starts on 5 April.
TEST(ActivityHeatmapTest, MonthLabelsSkipCrowdedColumns)
{
    const QLocale english(QLocale::English, QLocale::UnitedStates);
    // From Saturday 28 February: column 1 starts in March (no label), column 6 in April.
    QList<ActivityDay> days;
    QDate date(2026, 2, 28);
    for (int i = 0; i < 40; ++i) {
        days.append({date.addDays(i).toString(Qt::ISODate), {}});
    }
    const ActivityHeatmap::Columns columns = ActivityHeatmap::columns(days, false, kCardCalendar);
    const QStringList labels = ActivityHeatmap::monthLabels(days, columns, kCardCalendar, english);
    EXPECT_EQ(labels, (QStringList{"Feb", "", "", "", "", "", "Apr"}));
}

TEST(ActivityHeatmapTest, DescribesADay)
{
    const QLocale english(QLocale::English, QLocale::UnitedStates);
    ActivityDay day{QStringLiteral("2026-03-09"), {}};
    EXPECT_EQ(ActivityHeatmap::dayDescription(day, kCardCalendar, english),
              QStringLiteral("Mar 9, 2026: no activity"));
    // The usage of 10 makes the day light. Codex has a signal but no sessions or usage, so it is
    // not named, while a tool unknown to the program appears under its raw key.
    day.providers.insert(QStringLiteral("mytool"), {0, 10.0, 0, Confidence::Partial});
    day.providers.insert(QStringLiteral("codex"), {0, 0.0, 0, Confidence::Strong});
    EXPECT_EQ(ActivityHeatmap::dayDescription(day, kCardCalendar, english),
              QStringLiteral("Mar 9, 2026: light, mytool"));
    // A key that is not a date comes back as it is, without any activity text.
    EXPECT_EQ(ActivityHeatmap::dayDescription({QStringLiteral("day"), {}}, kCardCalendar, english),
              QStringLiteral("day"));
    // The date reads in the locale's own abbreviated style.
    const QLocale german(QLocale::German, QLocale::Germany);
    EXPECT_EQ(
        ActivityHeatmap::dayDescription({QStringLiteral("2026-03-09"), {}}, kCardCalendar, german),
        QStringLiteral("9. M\u00E4rz 2026: no activity"));
    const QLocale british(QLocale::English, QLocale::UnitedKingdom);
    EXPECT_EQ(
        ActivityHeatmap::dayDescription({QStringLiteral("2026-03-09"), {}}, kCardCalendar, british),
        QStringLiteral("9 Mar 2026: no activity"));
}

} // namespace
} // namespace quillmere::activity
