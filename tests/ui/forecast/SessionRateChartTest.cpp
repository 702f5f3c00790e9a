/*
 * Checks the rate chart in two layers: the free functions that turn samples into axis bounds,
 * points, hover data and text, and then the widget that shows their results. Most of the function
 * tests are tables, while the widget tests build a chart from one shared ten-sample history and
 * find its labels by object name. A fixed clock is passed to the widget, so whether a history
 * counts as recent does not depend on when the tests run. Hovering is driven through setHover with
 * a pointer position and a plot width, without real mouse events. Some tests also save rendered
 * images, which are not compared with a reference.
 */
#include "ui/forecast/SessionRateChart.h"

#include "support/TableTest.h"
#include "support/TestPaths.h"
#include "ui/kit/CardPanel.h"
#include "ui/kit/CardStyle.h"
#include "ui/kit/ElidedLabel.h"

#include <QCoreApplication>
#include <QImage>
#include <QLabel>

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace quillmere::ui::forecast {
namespace {

using core::UsageHistory;
using core::UsageSnapshot;

const base::Instant kNow = base::Instant::fromSecondsSince1970(1'800'000'000);
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

// Builds samples oldest first, evenly spaced, with the newest one spacing before kNow rather than
// at it. Three values at 600 s land 1800, 1200 and 600 s before kNow. The points and hover tests
// rely on this even spacing for their x positions.
QList<UsageSnapshot> values(const QList<double>& list, double spacing = 600.0)
{
    QList<UsageSnapshot> samples;
    for (qsizetype i = 0; i < list.size(); ++i) {
        samples.append({kNow - (list.size() - i) * spacing, list[i]});
    }
    return samples;
}

struct DeviationCase {
    const char* name;
    QList<double> values;
    bool visible;
};

// The limit is inclusive and works on the magnitude: -0.5 is visible, while 0.49 and -0.49 are
// not. NaN and infinity are skipped, so the infinite sample does not count as a large deviation.
const DeviationCase kDeviationCases[] = {
    {"Empty", {}, false},
    {"AllWithinHalfAPoint", {0.49, -0.49, 0.0}, false},
    {"SingleMinusHalf", {-0.5}, true},
    {"NonFiniteIgnored", {kNaN, std::numeric_limits<double>::infinity(), 0.2}, false},
};

class RateDeviationTest : public ::quillmere::testing::TableTest<DeviationCase> {};

TABLE_TEST_P(RateDeviationTest, NeedsHalfAPointAwayFromZero)
{
    EXPECT_EQ(core::hasVisibleDeviation(values(GetParam().values)), GetParam().visible);
}

INSTANTIATE_TABLE(Cases, RateDeviationTest, kDeviationCases,
                  [](const auto& testCase) { return std::string(testCase.param.name); });

struct BoundCase {
    const char* name;
    QList<double> values;
    double bound;
    const char* top;
};

// The sample of largest magnitude picks the step, whatever its sign: {1, -5} gives 10. Most values
// here sit on a limit or just past it, to pin which side the limit belongs to: 5 stays on 10 but
// 5.01 moves to 15, and 50 stays on 60 but 50.1 moves to 100. An empty history still gets a usable
// axis of 15.
const BoundCase kBoundCases[] = {
    {"NoSamples", {}, 15, "+15%"},
    {"Five", {1, -5}, 10, "+10%"},
    {"JustOverFive", {5.01}, 15, "+15%"},
    {"Ten", {-10}, 15, "+15%"},
    {"Fifteen", {15}, 20, "+20%"},
    {"TwentyFive", {25}, 30, "+30%"},
    {"TwentyFiveAndAHalf", {25.5}, 60, "+60%"},
    {"Fifty", {-50}, 60, "+60%"},
    {"JustOverFifty", {50.1}, 100, "+100%"},
};

class RateAxisBoundTest : public ::quillmere::testing::TableTest<BoundCase> {};

TABLE_TEST_P(RateAxisBoundTest, WidensInSteps)
{
    const BoundCase& c = GetParam();
    const double bound = ratechart::axisBound(values(c.values));
    EXPECT_EQ(bound, c.bound);
    EXPECT_EQ(ratechart::topAxisText(bound), QString::fromUtf8(c.top));
    // The lower label must mirror the upper one, so it is derived from the same expected text by
    // swapping the sign, with a plain hyphen as the minus.
    EXPECT_EQ(ratechart::bottomAxisText(bound), QString::fromUtf8(c.top).replace('+', '-'));
}

INSTANTIATE_TABLE(Cases, RateAxisBoundTest, kBoundCases,
                  [](const auto& testCase) { return std::string(testCase.param.name); });

TEST(RatePointsTest, SkipsNonFiniteSamplesAndSpansTheWidth)
{
    // The samples lie at 0, 600, 1200 and 1800 s, and x follows time, not position in the list.
    // Dropping the NaN therefore leaves a gap: the third sample sits at 1200 / 1800 * 300 = 200,
    // not midway at 150. Its y is (15 - 10) / 30 * 60 = 10, measured down from the top.
    const QList<QPointF> points = ratechart::points(values({0, kNaN, 10, -10}), 300, 60);
    ASSERT_EQ(points.size(), 3);
    EXPECT_EQ(points[0], QPointF(0, 30));
    EXPECT_EQ(points[1], QPointF(200, 10)); // +10 of a ±15 axis
    EXPECT_EQ(points[2].x(), 300);
    // A single sample covers no time to spread over the width, so no points come back.
    EXPECT_TRUE(ratechart::points(values({3}), 300, 60).isEmpty());
}

TEST(RatePointsTest, EqualValuesLieLevelAndARiseLiesHigher)
{
    // Level segments are drawn green, rising ones (smaller y) red.
    const QList<QPointF> points = ratechart::points(values({2, 2, 2.01}), 300, 60);
    ASSERT_EQ(points.size(), 3);
    // Exact equality matters here, because the slope colour depends on comparing neighbouring
    // heights; a rounding difference between equal values would pass for a rise or a fall.
    EXPECT_EQ(points[1].y(), points[0].y());
    EXPECT_LT(points[2].y(), points[1].y());
}

struct HoverCase {
    const char* name;
    double x;
    double value;
    // Taken from the segment that arrives at the sample: 4 counts as rising because 1 precedes it,
    // although 2 follows. The first sample has no such segment and uses the one that leaves it.
    bool slopeUp;
};

// Samples at 0, 600 and 1200 s with values 1, 4, 2 over a plot 60 wide: x = 15 is half-way in
// time between the first two, which picks the earlier.
const HoverCase kHoverCases[] = {
    {"LeftOfThePlotTakesTheFirst", -20, 1, true},
    {"FirstTakesSlopeFromTheFirstTwo", 0, 1, true},
    {"HalfWayTakesTheEarlier", 15, 1, true},
    {"JustPastHalfWayTakesTheLater", 16, 4, true},
    {"FallingSample", 60, 2, false},
    {"RightOfThePlotTakesTheLast", 500, 2, false},
};

class RateHoverTest : public ::quillmere::testing::TableTest<HoverCase> {};

TABLE_TEST_P(RateHoverTest, ChoosesTheNearestSample)
{
    const HoverCase& c = GetParam();
    const std::optional<ratechart::HoverInfo> info =
        ratechart::hoverInfo(values({1, 4, 2}), c.x, 60, 60);
    ASSERT_TRUE(info);
    EXPECT_EQ(info->value, c.value);
    EXPECT_EQ(info->slopeUp, c.slopeUp);
    // The largest value, 4, gives an axis of 10 each way, so 20 points fill the 60 of height: a
    // value of 4 lies at y = 18 and a value of 1 at y = 27.
    EXPECT_EQ(info->pointY, (10 - c.value) / 20 * 60);
}

INSTANTIATE_TABLE(Cases, RateHoverTest, kHoverCases,
                  [](const auto& testCase) { return std::string(testCase.param.name); });

// Both inputs leave no time scale to map the pointer on: one has a single finite sample, the other
// a plot of zero width.
TEST(RateHoverTest, NoneWithoutTwoFiniteSamplesOrWidth)
{
    EXPECT_FALSE(ratechart::hoverInfo(values({1, kNaN}), 10, 60, 60));
    EXPECT_FALSE(ratechart::hoverInfo(values({1, 2}), 10, 0, 60));
}

struct TextCase {
    const char* name;
    double input;
    const char* text;
};

// Zero takes the plus sign, so the text has a sign whichever way the value goes.
const TextCase kValueCases[] = {
    {"Zero", 0, "+0.0%"},
    {"Positive", 3.14, "+3.1%"},
    {"Negative", -1.04, "-1.0%"},
};

class RateValueTextTest : public ::quillmere::testing::TableTest<TextCase> {};

TABLE_TEST_P(RateValueTextTest, HasOneDecimalAndASign)
{
    EXPECT_EQ(ratechart::hoverValueText(GetParam().input), QString::fromUtf8(GetParam().text));
}

INSTANTIATE_TABLE(Cases, RateValueTextTest, kValueCases,
                  [](const auto& testCase) { return std::string(testCase.param.name); });

// Spans are cut down to whole minutes, not rounded: 3599 s is 59m. A full hour drops its zero
// minutes, but from a day on the text switches to days and hours and keeps the zero, as in "1d
// 0h".
const TextCase kSpanCases[] = {
    {"UnderAMinute", 45, "<1m"},
    {"JustUnderAnHour", 3599, "59m"},
    {"AnHour", 3600, "1h"},
    {"AnHourAndAMinute", 3660, "1h 1m"},
    {"JustUnderADay", 86340, "23h 59m"},
    {"ADay", 86400, "1d 0h"},
};

class RateSpanTextTest : public ::quillmere::testing::TableTest<TextCase> {};

TABLE_TEST_P(RateSpanTextTest, SaysHowMuchTimeThePlotCovers)
{
    const UsageHistory history =
        UsageHistory::displayOnly({{kNow - GetParam().input, 1.0}, {kNow, 2.0}}, 7 * 86400.0);
    EXPECT_EQ(ratechart::spanText(history), QString::fromUtf8(GetParam().text));
}

INSTANTIATE_TABLE(Cases, RateSpanTextTest, kSpanCases,
                  [](const auto& testCase) { return std::string(testCase.param.name); });

// The histories span 3600 s and 90000 s, which is 1 hour and 25 hours, and end at the same
// instant, so the span alone decides whether the weekday appears. The UK locale supplies the
// 24-hour clock.
TEST(RateHoverTimeTest, NamesTheWeekdayOnlyForHistoriesOfADayOrMore)
{
    const base::Calendar utc = base::Calendar::utc();
    const QLocale english(QLocale::English, QLocale::UnitedKingdom);
    const base::Instant at = base::Instant::fromIso8601(u"2027-01-15T14:05:00Z").value();
    const UsageHistory shortOne = UsageHistory::displayOnly({{at - 3600, 1}, {at, 2}}, 7 * 86400.0);
    const UsageHistory longOne = UsageHistory::displayOnly({{at - 90000, 1}, {at, 2}}, 7 * 86400.0);
    EXPECT_EQ(ratechart::hoverTimeText(shortOne, at, utc, english), QStringLiteral("14:05"));
    EXPECT_EQ(ratechart::hoverTimeText(longOne, at, utc, english), QStringLiteral("Fri 14:05"));
}

// Ten samples 1800 s apart cover nine gaps, 16200 s, which is the "4h 30m" expected of the span
// label. The tests below also depend on the first value 0.5, the last 2.5 and the peak 6.
UsageHistory shownHistory()
{
    return UsageHistory::displayOnly(values({0.5, 2, 5.5, 4, 3.8, 6, 1.5, -2, -1, 2.5}, 1800),
                                     7 * 86400.0);
}

TEST(SessionRateChartTest, CarriesItsOwnSurfaceOnlyWithoutAHostTitle)
{
    SessionRateChart alone(shownHistory(), Qt::green, QStringLiteral("Weekly"), nullptr, 60, kNow);
    EXPECT_TRUE(alone.drawsSurface());
    auto* window = alone.findChild<QLabel*>(QStringLiteral("windowLabel"));
    ASSERT_NE(window, nullptr);
    EXPECT_EQ(window->text(), QStringLiteral("· Weekly"));
    EXPECT_EQ(alone.findChild<QLabel*>(QStringLiteral("span"))->text(), QStringLiteral("4h 30m"));

    SessionRateChart hosted(shownHistory(), Qt::green, std::nullopt,
                            new QLabel(QStringLiteral("Host")), 60, kNow);
    EXPECT_FALSE(hosted.drawsSurface());
    // The host's label takes the place of the chart's own title, so no child named "title" may
    // exist beside it.
    EXPECT_EQ(hosted.findChild<QLabel*>(QStringLiteral("title")), nullptr);

    alone.resize(320, 110);
    const QString file = quillmere::testing::renderFile(QStringLiteral("session-rate-chart.png"));
    EXPECT_TRUE(alone.grab().save(file));
}

// Standing alone, the chart is a card like every other: the same fill, edge light and border.
TEST(SessionRateChartTest, StandsAloneOnTheSurfaceOfEveryCard)
{
    for (const bool dark : {false, true}) {
        SessionRateChart alone(shownHistory(), Qt::green, std::nullopt, nullptr, 60, kNow);
        // The braces are needed: with parentheses this line would declare a function instead of
        // creating a panel.
        kit::CardPanel card{QString()};
        if (dark) {
            alone.setPalette(kit::darkPalette());
            card.setPalette(kit::darkPalette());
        }
        // Both widgets need the same size, because the sampled pixels are fixed positions on a 320
        // by 110 surface.
        alone.resize(320, 110);
        card.resize(320, 110);
        const QImage chartImage = alone.grab().toImage();
        const QImage cardImage = card.grab().toImage();
        // The left and right borders at mid height, the top and bottom edges at the middle.
        for (const QPoint at : {QPoint(0, 55), QPoint(319, 55), QPoint(160, 0), QPoint(160, 2),
                                QPoint(160, 109), QPoint(160, 107)}) {
            EXPECT_EQ(chartImage.pixelColor(at), cardImage.pixelColor(at))
                << (dark ? "dark " : "light ") << at.x() << "," << at.y();
        }
    }
}

TEST(SessionRateChartTest, ShowsNothingWithoutARecentSpan)
{
    const UsageHistory old = UsageHistory::displayOnly(values({1, 3}), 600.0);
    // The newest sample is 600 s before kNow, so this clock puts it 7800 s in the past, well
    // beyond the 600 s the history is built with.
    SessionRateChart chart(old, Qt::green, std::nullopt, nullptr, 60, kNow + 7200);
    EXPECT_TRUE(chart.isHidden());
    EXPECT_EQ(chart.findChild<QLabel*>(QStringLiteral("span")), nullptr);
}

TEST(SessionRateChartTest, HoverReplacesTheSpanWithTheSample)
{
    SessionRateChart chart(shownHistory(), Qt::green, std::nullopt, nullptr, 60, kNow);
    chart.setHover(0.0, 200.0);
    // isHidden reads the label's own state, so it can tell the two cases apart although the chart
    // is not on screen; isVisible would be false in both.
    EXPECT_TRUE(chart.findChild<QLabel*>(QStringLiteral("span"))->isHidden());
    chart.setHover(std::nullopt, 200.0);
    EXPECT_FALSE(chart.findChild<QLabel*>(QStringLiteral("span"))->isHidden());
}

// The read-out, the span and the axis set their digits in cells of one width, as every number
// that changes does, so the hover value keeps its width as the pointer moves whatever the font.
TEST(SessionRateChartTest, ItsFiguresSetTheirDigitsInCells)
{
    SessionRateChart chart(shownHistory(), Qt::green, std::nullopt, nullptr, 60, kNow);
    chart.setHover(0.0, 200.0);
    for (const char* name :
         {"span", "readValue", "readTime", "axisTop", "axisZero", "axisBottom"}) {
        // The cast gives null both for a missing label and for one of another type, so the
        // assertion below covers the two cases.
        const auto* label = dynamic_cast<const kit::ElidedLabel*>(
            chart.findChild<QLabel*>(QString::fromLatin1(name)));
        ASSERT_NE(label, nullptr) << name;
        EXPECT_TRUE(label->hasMonospacedDigits()) << name;
    }
    // The first sample and the last: the same figures in other digits.
    auto* value = chart.findChild<QLabel*>(QStringLiteral("readValue"));
    ASSERT_NE(value, nullptr);
    EXPECT_EQ(value->text(), QStringLiteral("+0.5%"));
    // Measured before the next hover replaces the text. The size hint is used because it follows
    // the text directly, without waiting for a layout pass.
    const int first = value->sizeHint().width();
    chart.setHover(200.0, 200.0);
    EXPECT_EQ(value->text(), QStringLiteral("+2.5%"));
    EXPECT_EQ(value->sizeHint().width(), first);
    // The largest value, 6, lies between 5 and 10: the axis runs to 15 each way.
    EXPECT_EQ(chart.findChild<QLabel*>(QStringLiteral("axisTop"))->text(), QStringLiteral("+15%"));
    EXPECT_EQ(chart.findChild<QLabel*>(QStringLiteral("axisBottom"))->text(),
              QStringLiteral("-15%"));

    for (const bool dark : {false, true}) {
        SessionRateChart shown(shownHistory(), Qt::green, std::nullopt, nullptr, 60, kNow);
        if (dark) {
            shown.setPalette(kit::darkPalette());
        }
        shown.resize(320, 110);
        shown.setHover(100.0, 200.0);
        EXPECT_TRUE(shown.grab().save(quillmere::testing::renderFile(
            dark ? QStringLiteral("session-rate-chart-hover-dark.png")
                 : QStringLiteral("session-rate-chart-hover.png"))));
    }
}

// Ten samples 30 minutes apart. Half-way across, the target lies between samples 4 and 5 and the
// earlier one (3.8) wins; once the plot is twice as wide, the same pointer is a quarter of the way
// across, nearest sample 2 (5.5).
TEST(SessionRateChartTest, AResizedPlotReadsTheSampleNowUnderTheStillPointer)
{
    SessionRateChart chart(shownHistory(), Qt::green, std::nullopt, nullptr, 60, kNow);
    chart.resize(320, 110);
    chart.show();
    auto* plot = chart.findChild<QWidget*>(QStringLiteral("plot"));
    ASSERT_NE(plot, nullptr);
    // Kept as a number, since the plot's own width changes once the chart is resized below.
    const double narrow = plot->width();
    ASSERT_GT(narrow, 0.0);
    chart.setHover(narrow / 2.0, narrow);
    auto* value = chart.findChild<QLabel*>(QStringLiteral("readValue"));
    ASSERT_NE(value, nullptr);
    EXPECT_EQ(value->text(), QStringLiteral("+3.8%"));

    // Widening the chart by exactly the plot's width doubles the plot, as long as everything
    // beside it keeps its size; the width assertion below checks this before the read-out is
    // compared.
    chart.resize(320 + plot->width(), 110);
    // Delivers pending layout events now, so that the plot has its new width before it is read.
    QCoreApplication::sendPostedEvents();
    ASSERT_EQ(plot->width(), 2 * narrow);
    // The hover is held in pixels, not as a share of the width. That is why the same position now
    // means a quarter of the span, 4050 s, which is nearest the sample at 3600 s.
    EXPECT_EQ(chart.hoverX(), narrow / 2.0);
    EXPECT_EQ(value->text(), QStringLiteral("+5.5%"));
}

} // namespace
} // namespace quillmere::ui::forecast
