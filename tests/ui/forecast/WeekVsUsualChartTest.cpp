/*
 * Checks the week chart in two layers: the weekchart functions that turn a comparison into
 * footnotes, hover texts and day marks, and the widget that lays them out. comparison() builds a
 * week with a straight usual line, and forecastFor() adds a straight forecast that starts where
 * that week stands now, so expected figures can be worked out by hand. Tests then change single
 * fields of the comparison and read the texts again. Time zone and locale are passed in, which
 * keeps day names independent of the machine.
 */
#include "ui/forecast/WeekVsUsualChart.h"

#include "support/DigitCells.h"
#include "support/TableTest.h"
#include "support/TestPaths.h"
#include "ui/forecast/UsualChartPieces.h"
#include "ui/kit/ElidedLabel.h"

#include <QFontMetricsF>
#include <QImage>
#include <QLabel>
#include <QWidget>

#include <gtest/gtest.h>

#include <cmath>

namespace quillmere::ui::forecast {
namespace {

namespace model = quillmere::forecast;

const QColor kGreen(52, 199, 89);
const QColor kOrange(255, 149, 0);
const QColor kRed(255, 59, 48);
// A zone with summer time, which the 23-hour day among the day-mark cases depends on.
const base::Calendar kBerlin{QTimeZone(QByteArrayLiteral("Europe/Berlin"))};
const QLocale kLocale{QLocale::English, QLocale::UnitedStates};

struct DeltaCase {
    const char* name;
    double difference;
    const char* text;
};

// Turning -2.5 into 3 rather than 2 tells rounding away from zero apart from rounding half up or
// half to even. The minus escape takes exactly four hex digits, so the 3 behind it is ordinary
// text.
const DeltaCase kDeltaCases[] = {
    {"SmallBelow", -0.4, "Same as usual"},
    {"HalfUp", 0.5, "+1% vs usual"},
    {"HalfDown", -2.5, "\u22123% vs usual"},
};

class UsualDeltaTextTest : public ::quillmere::testing::TableTest<DeltaCase> {};

TABLE_TEST_P(UsualDeltaTextTest, RoundsHalvesAwayFromZero)
{
    EXPECT_EQ(usualDeltaText(GetParam().difference), QString::fromUtf8(GetParam().text));
}

INSTANTIATE_TABLE(Cases, UsualDeltaTextTest, kDeltaCases,
                  [](const auto& testCase) { return std::string(testCase.param.name); });

struct ColorCase {
    const char* name;
    double difference;
    QColor color;
};

// Both limits belong to the lower colour: 1 is still green and 10 still orange, while 1.01 and
// 10.01 move on to the next.
const ColorCase kColorCases[] = {
    {"Below", -20, kGreen},     {"OnePoint", 1, kGreen},  {"JustOver", 1.01, kOrange},
    {"TenPoints", 10, kOrange}, {"OverTen", 10.01, kRed},
};

class UsualColorTest : public ::quillmere::testing::TableTest<ColorCase> {};

TABLE_TEST_P(UsualColorTest, ColoursByPointsAboveTheUsual)
{
    EXPECT_EQ(usualColor(GetParam().difference), GetParam().color);
}

INSTANTIATE_TABLE(Cases, UsualColorTest, kColorCases,
                  [](const auto& testCase) { return std::string(testCase.param.name); });

// Monday 2027-03-01 00:00 in Berlin; the usual week gains half a point an hour.
model::WeeklyUsualComparison comparison(double nowHours, double current)
{
    model::WeeklyUsualComparison c;
    c.windowStart = kBerlin.startOfDay(QDate(2027, 3, 1));
    c.nowHours = nowHours;
    c.currentPercent = current;
    c.thisWeek = {{0, 0}, {nowHours / 2, current / 3}, {nowHours, current}};
    // Hours 0 to 168 with both ends included. The usual is 30 at hour 60 and 84 at the end of the
    // week, figures that the expected texts below build on.
    c.usual.resize(169);
    for (int i = 0; i <= 168; ++i) {
        c.usual[i] = 0.5 * i;
    }
    c.weeksAveraged = 4;
    return c;
}

// The middle runs straight from the current percent to end, in steps of 12 hours, and a closing
// point at hour 168 carries the full low and high. From hour 60 to an end of 90, hour 114 is
// halfway and gives 65. c.nowHours must stay below 168, because the slope divides by the hours
// left.
model::WeekForecast forecastFor(const model::WeeklyUsualComparison& c, double end)
{
    model::WeekForecast f;
    f.windowStart = c.windowStart;
    f.nowHours = c.nowHours;
    f.currentPercent = c.currentPercent;
    f.end = end;
    f.low = end - 8;
    f.high = end + 6;
    f.weeksReplayed = 6;
    f.intensity = 1.24;
    for (double t = c.nowHours; t <= 168; t += 12) {
        const double mid =
            c.currentPercent + (end - c.currentPercent) * (t - c.nowHours) / (168 - c.nowHours);
        f.path.append({t, mid, mid - 4, mid + 3});
    }
    f.path.append({168, end, f.low, f.high});
    return f;
}

TEST(WeekVsUsualChartTest, FootnoteSaysHowTheWeekLikelyEnds)
{
    // At hour 60 the usual is 30, so 40 leads it by 10 points; added to the usual end of 84 that
    // makes the 94% expected without a forecast. With one, its own end of 81.6 is rounded to 82.
    model::WeeklyUsualComparison c = comparison(60, 40);
    EXPECT_EQ(weekchart::footnote(c, kBerlin, kLocale),
              (ChartFootnote{QStringLiteral("Usually ends near 94%"), false}));
    c.forecast = forecastFor(c, 81.6);
    EXPECT_EQ(
        weekchart::footnote(c, kBerlin, kLocale),
        (ChartFootnote{QStringLiteral("Ends near 82% \u00b7 no past week hit the limit"), false}));
    c.forecast->weeksHitting = 2;
    // 150 hours are six days and six hours, which lands on Sunday at 06:00. Only the start and the
    // end of the sentence are checked, so the wording of the time between them stays free.
    c.forecast->limitAt = c.windowStart + 150 * 3600.0;
    const auto hits = weekchart::footnote(c, kBerlin, kLocale);
    ASSERT_TRUE(hits);
    EXPECT_TRUE(hits->isWarning);
    EXPECT_TRUE(hits->text.startsWith(QStringLiteral("Hits the limit Sun ")));
    EXPECT_TRUE(hits->text.endsWith(QStringLiteral(" \u00b7 2 of 6 past weeks did")));
    // The forecast is still set at this point, yet neither a footnote nor a drawn forecast may
    // come from it. A busiest day then fills the empty footnote, with 1.84 shown as 1.8x.
    c.projects = false;
    EXPECT_FALSE(weekchart::footnote(c, kBerlin, kLocale));
    EXPECT_FALSE(weekchart::drawnForecast(c));
    c.busiestDay = model::WeeklyUsualComparison::BusiestDay{c.windowStart + 3600.0, 1.84};
    EXPECT_EQ(weekchart::footnote(c, kBerlin, kLocale),
              (ChartFootnote{QStringLiteral("Busiest: Mon, 1.8x"), false}));
}

TEST(WeekVsUsualChartTest, FootnoteShrinksThenTruncatesOnOneLine)
{
    model::WeeklyUsualComparison c = comparison(60, 40);
    c.forecast = forecastFor(c, 104);
    c.forecast->weeksHitting = 2;
    c.forecast->limitAt = c.windowStart + 150 * 3600.0;
    WeekVsUsualChart chart(c, new QLabel(QStringLiteral("Week")), 60);
    auto* note = chart.findChild<kit::ElidedLabel*>(QStringLiteral("footnote"));
    ASSERT_TRUE(note);
    EXPECT_TRUE(note->text().startsWith(QStringLiteral("Hits the limit ")));
    const double whole = QFontMetricsF(note->font()).horizontalAdvance(note->text());
    // The sentence never makes the chart wider than its other rows need.
    EXPECT_LT(note->minimumSizeHint().width(), whole / 2);

    // Going from 10 to 8.5 points saves about 15 percent of the width, so 90 percent of the full
    // width is reached by shrinking alone and the text stays whole. Half the width is beyond that,
    // so the font stops at 8.5 and the tail is cut.
    note->resize(static_cast<int>(std::ceil(whole * 0.9)) + 1, note->height());
    EXPECT_LT(note->shownFont().pointSizeF(), 10.0);
    EXPECT_GE(note->shownFont().pointSizeF(), 8.5);
    EXPECT_EQ(note->shownText(), note->text());

    note->resize(static_cast<int>(whole / 2), note->height());
    EXPECT_DOUBLE_EQ(note->shownFont().pointSizeF(), 8.5);
    EXPECT_TRUE(note->shownText().endsWith(QStringLiteral("\u2026")));
}

TEST(WeekVsUsualChartTest, ToolTipExplainsTheForecast)
{
    model::WeeklyUsualComparison c = comparison(60, 40);
    // An end of 97 gives a range of 89 to 103, and the text must cap the upper figure at 100. The
    // intensity of 1.24 appears as 1.2x.
    c.forecast = forecastFor(c, 97);
    c.forecast->rangeIsMeasured = true;
    EXPECT_EQ(weekchart::footnoteToolTip(c, kBerlin, kLocale),
              QStringLiteral("Likely 89-100%, near 97%. Forecast from your last 6 weeks, replayed "
                             "from where you are now and scaled to this week's pace (1.2x usual). "
                             "The range is how far this forecast missed on your past weeks at "
                             "this point of the week."));
}

TEST(WeekVsUsualChartTest, ReadsTheForecastPathBetweenItsPoints)
{
    model::WeekForecast f;
    // Hour 11 is midway, so each figure is the mean of its neighbours: 25, 22 and 28. Before the
    // first point there is no reading; past the last one the last point is returned unchanged.
    f.path = {{10, 20, 18, 22}, {12, 30, 26, 34}};
    EXPECT_FALSE(weekchart::forecastPoint(f, 9.9));
    EXPECT_EQ(weekchart::forecastPoint(f, 11), (model::WeekForecast::Point{11, 25, 22, 28}));
    EXPECT_EQ(weekchart::forecastPoint(f, 13), f.path.last());
}

TEST(WeekVsUsualChartTest, HoverShowsThisWeekThenTheForecast)
{
    model::WeeklyUsualComparison c = comparison(60, 40);
    c.forecast = forecastFor(c, 90);
    EXPECT_EQ(weekchart::hoverTexts(c, 60, kBerlin, kLocale).value, QStringLiteral("40%"));
    // Hour 114 falls between the path points at 108 and 120, so the 65% also depends on
    // interpolation. The usual there is 0.5 * 114 = 57. Once the forecast is gone, the value must
    // be empty for hours still to come.
    const weekchart::HoverTexts later = weekchart::hoverTexts(c, 114, kBerlin, kLocale);
    EXPECT_EQ(later.value, QStringLiteral("forecast 65%"));
    EXPECT_TRUE(later.valueIsForecast);
    EXPECT_EQ(later.usual, QStringLiteral("usual 57%"));
    c.forecast.reset();
    EXPECT_TRUE(weekchart::hoverTexts(c, 114, kBerlin, kLocale).value.isEmpty());
}

struct MarksCase {
    const char* name;
    QDate firstDay;
    double startHour; // of the window, local
    qsizetype marks;
    double secondStart; // share of the week where the second day starts
};

// A week starting at 10:00 has a first day of 14 hours and touches eight calendar days. In the
// summer-time week 168 hours from Monday midnight end at 01:00 on the next Monday, which adds an
// eighth mark.
const MarksCase kMarksCases[] = {
    {"AtMidnight", QDate(2027, 3, 1), 0, 7, 24 / 168.0},
    {"MidMorning", QDate(2027, 3, 1), 10, 8, 14 / 168.0},
    // Summer time starts on Sunday 2027-03-28: that day has 23 hours.
    {"SummerTimeWeek", QDate(2027, 3, 22), 0, 8, 24 / 168.0}, // the last hour is Monday
};

class WeekDayMarksTest : public ::quillmere::testing::TableTest<MarksCase> {};

TABLE_TEST_P(WeekDayMarksTest, MarksEveryCalendarDayOfTheWeek)
{
    const MarksCase& c = GetParam();
    // Hour 30 falls on the second calendar day in all three cases, which is why marks[1] must be
    // today. In the mid-morning case that day spans hours 14 to 38.
    model::WeeklyUsualComparison week = comparison(30, 10);
    week.windowStart = kBerlin.startOfDay(c.firstDay) + c.startHour * 3600;
    const QList<DayMark> marks = weekchart::dayMarks(week, kBerlin, kLocale);
    ASSERT_EQ(marks.size(), c.marks);
    EXPECT_EQ(marks.first().start, 0);
    EXPECT_DOUBLE_EQ(marks[1].start, c.secondStart);
    EXPECT_EQ(marks.last().end, 1);
    EXPECT_TRUE(marks[1].isToday);
    EXPECT_EQ(marks.first().label, QStringLiteral("Mon"));
    for (qsizetype i = 1; i < marks.size(); ++i) {
        EXPECT_DOUBLE_EQ(marks[i].start, marks[i - 1].end);
    }
}

INSTANTIATE_TABLE(Cases, WeekDayMarksTest, kMarksCases,
                  [](const auto& testCase) { return std::string(testCase.param.name); });

// The axis, the delta badge and the hover read-out set their digits in cells, so the figures
// hold still as the pointer moves from hour to hour whatever the font.
TEST(WeekVsUsualChartTest, ItsFiguresSetTheirDigitsInCells)
{
    WeekVsUsualChart chart(comparison(60, 40), new QLabel(QStringLiteral("Week")), 60);
    // 40 % where the usual week stands at 30 % by now.
    EXPECT_TRUE(quillmere::testing::setsDigitsInCells(chart, QStringLiteral("+10% vs usual")));
    for (const char* axis : {"100%", "50", "0"}) {
        EXPECT_TRUE(quillmere::testing::setsDigitsInCells(chart, QString::fromLatin1(axis)));
    }
    chart.setHoverHours(60);
    EXPECT_TRUE(quillmere::testing::setsDigitsInCells(chart, QStringLiteral("usual 30%")));
    // The value, the usual and the time.
    const QWidget* readout = quillmere::testing::labelShowing(chart, QStringLiteral("40%"));
    ASSERT_NE(readout, nullptr);
    // The label's parent holds the whole read-out, so the count and the digit check below cover
    // its three labels and not the rest of the chart.
    readout = readout->parentWidget();
    EXPECT_EQ(readout->findChildren<QLabel*>().size(), 3);
    EXPECT_TRUE(quillmere::testing::allSetInCells(*readout));
}

TEST(WeekVsUsualChartTest, RendersTheWeekAgainstTheUsual)
{
    model::WeeklyUsualComparison c = comparison(80, 52);
    c.forecast = forecastFor(c, 104);
    c.forecast->limitAt = c.windowStart + 160 * 3600.0;
    auto* title = new QLabel(QStringLiteral("Week"));
    WeekVsUsualChart chart(c, title, 60);
    chart.resize(340, 150);
    // Hour 120 lies after the current hour 80, so the picture includes a hover over the forecast
    // part.
    chart.setHoverHours(120);
    const QImage image = chart.grab().toImage();
    ASSERT_FALSE(image.isNull());
    // Kept in the build folder for a look; tests read nothing back.
    image.save(quillmere::testing::renderFile(QStringLiteral("week-vs-usual-chart.png")));
    EXPECT_TRUE(chart.hoverHours());
}

} // namespace
} // namespace quillmere::ui::forecast
