/*
 * Checks the activity grid's calculations one by one through its static functions, then the widget
 * built on them. Days become week columns, their totals become levels by rank, and a width becomes
 * a square size; the hover and render tests repeat that size calculation to find where a given day
 * is drawn. Expected positions therefore depend on the same gutter of 16 and the same column count
 * that the widget uses, and must change with them.
 */
#include "ui/kit/DailyActivityGrid.h"

#include "support/TableTest.h"
#include "support/TestPaths.h"

#include <QCoreApplication>
#include <QImage>
#include <QLocale>
#include <QMouseEvent>

#include <gtest/gtest.h>

namespace quillmere::ui::kit {
namespace {

using history::DailyUsageEntry;

// A fixed UTC calendar keeps the layout the same whatever time zone the tests run in.
const base::Calendar kDailyActivityCalendar = base::Calendar::utc();

// `count` consecutive days from `first`, with the given totals (0 past their end).
QList<DailyUsageEntry> daysFrom(QDate first, int count, const QList<double>& totals = {})
{
    QList<DailyUsageEntry> days;
    for (int i = 0; i < count; ++i) {
        DailyUsageEntry day;
        day.date = first.addDays(i).toString(QStringLiteral("yyyy-MM-dd"));
        // The total goes into peakPercent, and the level test reads it back through dayTotal().
        day.peakPercent = i < totals.size() ? totals[i] : 0;
        days.append(day);
    }
    return days;
}

struct LayoutCase {
    const char* name;
    QDate first;
    int count;
    bool mondayFirst;
    int leading;
    qsizetype columns;
};

// Leading blanks plus days, rounded up to whole weeks, give the columns. A Sunday in Monday-first
// weeks has 6 blanks, so 6 + 7 = 13 cells need 2 columns; 182 days from a Thursday have 4, so 186
// cells need 27.
const LayoutCase kLayoutCases[] = {
    {"SundaySundayWeeks", QDate(2025, 3, 2), 7, false, 0, 1},
    {"SundayMondayWeeks", QDate(2025, 3, 2), 7, true, 6, 2},
    {"MondaySundayWeeks", QDate(2025, 3, 3), 7, false, 1, 2},
    {"MondayMondayWeeks", QDate(2025, 3, 3), 7, true, 0, 1},
    {"HalfYearFromThursday", QDate(2025, 3, 6), 182, false, 4, 27},
};

class GridLayoutTest : public ::quillmere::testing::TableTest<LayoutCase> {};

TABLE_TEST_P(GridLayoutTest, PlacesDaysInWeekColumns)
{
    const LayoutCase& c = GetParam();
    const DailyActivityGrid::Columns columns =
        DailyActivityGrid::columns(daysFrom(c.first, c.count), DailyActivityGrid::kRows,
                                   c.mondayFirst, kDailyActivityCalendar);
    ASSERT_EQ(columns.size(), c.columns);
    int leading = 0;
    // Tests whether a cell holds a day, not the day's value, so index 0 ends the loop as well. The
    // first column must contain at least one day.
    while (!columns[0][leading]) {
        ++leading;
    }
    EXPECT_EQ(leading, c.leading);
    EXPECT_EQ(columns[0][leading], 0);
    for (const auto& column : columns) {
        // Partly filled weeks are padded to full height, so rows can be indexed without a check.
        EXPECT_EQ(column.size(), DailyActivityGrid::kRows);
    }
}

INSTANTIATE_TABLE(Cases, GridLayoutTest, kLayoutCases,
                  [](const auto& c) { return std::string(c.param.name); });

TEST(DailyActivityGridTest, NoColumnsWithoutAParsableFirstDay)
{
    QList<DailyUsageEntry> days = daysFrom(QDate(2025, 3, 2), 3);
    // Only the first date is unreadable and the other two are fine, yet the whole grid stays
    // empty, because the first day fixes where the weeks start.
    days[0].date = QStringLiteral("March 2");
    EXPECT_TRUE(DailyActivityGrid::columns(days, 7, false, kDailyActivityCalendar).isEmpty());
    EXPECT_TRUE(DailyActivityGrid::columns({}, 7, false, kDailyActivityCalendar).isEmpty());
}

struct LevelCase {
    const char* name;
    QList<double> totals;
    QList<int> levels;
};

// Levels follow rank, not size: a single active day gets 1 whatever its total, and idle days stay
// at 0 without shifting the others. Four active days reach level 3 and it takes the fifth to reach
// 4.
const LevelCase kLevelCases[] = {
    {"NothingPositive", {0, 0}, {0, 0}},
    {"OneDay", {0, 5}, {0, 1}},
    {"TwoDays", {5, 9}, {1, 2}},
    {"FourDays", {1, 2, 3, 4}, {1, 1, 2, 3}},
    {"FiveDaysReachTheTop", {1, 2, 3, 4, 5}, {1, 1, 2, 3, 4}},
};

class GridLevelTest : public ::quillmere::testing::TableTest<LevelCase> {};

TABLE_TEST_P(GridLevelTest, RanksDaysAgainstEachOther)
{
    const QList<DailyUsageEntry> days =
        daysFrom(QDate(2025, 3, 2), static_cast<int>(GetParam().totals.size()), GetParam().totals);
    const DailyActivityGrid::Thresholds t = DailyActivityGrid::thresholds(days);
    QList<int> levels;
    for (const DailyUsageEntry& day : days) {
        levels.append(DailyActivityGrid::level(day.dayTotal(), t));
    }
    EXPECT_EQ(levels, GetParam().levels);
}

INSTANTIATE_TABLE(Cases, GridLevelTest, kLevelCases,
                  [](const auto& c) { return std::string(c.param.name); });

struct MetricsCase {
    const char* name;
    double width;
    int columns;
    DailyActivityGrid::CellMetrics metrics;
};

// The width includes the 16 of the gutter. At 17 a single pixel is left, yet squares keep a
// minimum of 2 with a gap of 1; at 16 nothing is left and both become 0.
const MetricsCase kMetricsCases[] = {
    {"Fits", 300, 27, {8, 2}},
    {"ShrinksUntilItFits", 320, 27, {8.5, 2}},
    {"JustOverTheGutter", 17, 27, {2, 1}},
    {"AtTheGutter", 16, 27, {0, 0}},
    {"NoColumns", 300, 0, {0, 0}},
};

class GridMetricsTest : public ::quillmere::testing::TableTest<MetricsCase> {};

TABLE_TEST_P(GridMetricsTest, SizesSquaresToTheWidth)
{
    EXPECT_EQ(DailyActivityGrid::cellMetrics(GetParam().columns, GetParam().width, 16),
              GetParam().metrics);
}

INSTANTIATE_TABLE(Cases, GridMetricsTest, kMetricsCases,
                  [](const auto& c) { return std::string(c.param.name); });

TEST(DailyActivityGridTest, NamesAMonthOnItsFirstColumnUnlessItSpansOne)
{
    QList<DailyUsageEntry> days;
    // March and May each fill two columns and are named on the first. April has only one, so it
    // gets no label, which leaves "Mar", "", "", "May", "".
    for (const QDate& monday : {QDate(2025, 3, 17), QDate(2025, 3, 24), QDate(2025, 4, 7),
                                QDate(2025, 5, 5), QDate(2025, 5, 12)}) {
        days.append(daysFrom(monday, 1));
    }
    DailyActivityGrid::Columns columns;
    for (int i = 0; i < days.size(); ++i) {
        columns.append(QList<std::optional<int>>{i});
    }
    EXPECT_EQ(DailyActivityGrid::monthLabels(days, columns, kDailyActivityCalendar, QLocale::c()),
              (QStringList{"Mar", "", "", "May", ""}));
}

TEST(DailyActivityGridTest, WeekdayLabelsMarkMondayWednesdayFriday)
{
    EXPECT_EQ(DailyActivityGrid::weekdayLabels(7, false, QLocale::c()),
              (QStringList{"", "M", "", "W", "", "F", ""}));
    EXPECT_EQ(DailyActivityGrid::weekdayLabels(7, true, QLocale::c()),
              (QStringList{"M", "", "W", "", "F", "", ""}));
}

TEST(DailyActivityGridTest, AccentTintsThePalette)
{
    const QColor accent(0x80, 0x40, 0xC0);
    const auto dark = DailyActivityGrid::levelPalette(true, accent);
    EXPECT_EQ(dark[0], QColor(0x16, 0x1B, 0x22));
    // The accent sits at level 4 in the dark palette but at level 3 in the light one. Comparing
    // rgb() ignores any alpha the tint may carry.
    EXPECT_EQ(dark[4].rgb(), accent.rgb());
    const auto light = DailyActivityGrid::levelPalette(false, accent);
    EXPECT_EQ(light[0], QColor(0xEB, 0xED, 0xF0));
    EXPECT_EQ(light[3].rgb(), accent.rgb());
    EXPECT_EQ(DailyActivityGrid::levelPalette(false, std::nullopt)[2], QColor(0x40, 0xC4, 0x63));
}

TEST(DailyActivityGridTest, HoverFollowsThePointerAndClearsOnLeave)
{
    DailyActivityGrid grid;
    grid.setDays(daysFrom(QDate(2025, 3, 2), 14, {1, 2, 3}));
    grid.resize(300, 120);
    const DailyActivityGrid::CellMetrics m = DailyActivityGrid::cellMetrics(2, 300, 16);
    const double pitch = m.cell + m.spacing;
    const double left = 16 + m.spacing;
    const double top = DailyActivityGrid::kMonthStrip + 2;
    // Aims one pixel into the square at column 1, row 2, which is day 7 + 2 = 9 when weeks start
    // on Sunday.
    QMouseEvent move(QEvent::MouseMove, QPointF(left + pitch + 1, top + 2 * pitch + 1), QPointF(),
                     Qt::NoButton, Qt::NoButton, Qt::NoModifier);
    QCoreApplication::sendEvent(&grid, &move);
    EXPECT_EQ(grid.hoveredIndex(), 9); // second week, Tuesday
    // x = 4 lies within the 16 wide gutter of weekday labels, where there is no day, so the hover
    // must clear.
    QMouseEvent inLabels(QEvent::MouseMove, QPointF(4, top + 1), QPointF(), Qt::NoButton,
                         Qt::NoButton, Qt::NoModifier);
    QCoreApplication::sendEvent(&grid, &inLabels);
    EXPECT_EQ(grid.hoveredIndex(), std::nullopt);
}

TEST(DailyActivityGridTest, RendersHalfAYear)
{
    QList<double> totals;
    for (int i = 0; i < 182; ++i) {
        // Mixes idle and active days in a repeatable way: day 0 gives 0, day 1 gives 37 % 11 = 4
        // and so 13, day 3 gives 1 and so 0 again.
        totals.append((i * 37) % 11 < 4 ? 0 : (i * 13) % 60);
    }
    DailyActivityGrid grid;
    grid.setDays(daysFrom(QDate(2025, 3, 6), 182, totals));
    grid.resize(320, grid.heightForWidth(320));
    const QImage image = grid.grab().toImage();
    ASSERT_FALSE(image.isNull());
    image.save(quillmere::testing::renderFile(QStringLiteral("daily-activity-grid.png")));
    // The first day (a Thursday) sits in the fifth row of the first column, drawn in colour.
    const DailyActivityGrid::CellMetrics m = DailyActivityGrid::cellMetrics(27, 320, 16);
    const double pitch = m.cell + m.spacing;
    // Four blanks come before the Thursday, hence 4 * pitch down; half a cell more reaches the
    // middle of the square. Its total is 0, so even an idle day must stand out from the window
    // colour.
    const QPoint firstDay(
        static_cast<int>(16 + m.spacing + m.cell / 2),
        static_cast<int>(DailyActivityGrid::kMonthStrip + 2 + 4 * pitch + m.cell / 2));
    EXPECT_NE(image.pixelColor(firstDay), grid.palette().color(QPalette::Window));
}

} // namespace
} // namespace quillmere::ui::kit
