/*
 * Checks the chart that sets today's session usage against a usual day. One builder supplies the
 * comparison for each test, varying the current percent and the average window, and the expected
 * figures follow from straight lines between its points. The free functions for text, colour and
 * time are tested directly. The widget is tested through its labels after setHoverHours, which
 * takes an hour of the day.
 */
#include "ui/forecast/SessionUsualChart.h"

#include "support/DigitCells.h"
#include "support/TableTest.h"
#include "support/TestPaths.h"

#include <QImage>
#include <QLabel>

#include <gtest/gtest.h>

namespace quillmere::ui::forecast {
namespace {

namespace model = quillmere::forecast;

const base::Calendar kUtc = base::Calendar::utc();
const QLocale kGerman{QLocale::German, QLocale::Germany};

// Today's last point and currentPercent share one value at 14:30, so the curve ends at the current
// figure.
model::SessionUsualComparison sessionUsualComparison(double current, std::optional<double> average)
{
    model::SessionUsualComparison c;
    c.dayStart = kUtc.startOfDay(QDate(2027, 1, 15));
    c.nowHours = 14.5;
    c.currentPercent = current;
    c.today = {{9, 5}, {11, 30}, {13, 62}, {14.5, current}};
    // One slot for each hour from 0 to 24, both ends included. Hours 8 to 20 rise by 4 points
    // each, from 4 to 52; the others stay empty, meaning no usual value. At 14.5 the usual day
    // lies between 28 and 32, which is 30.
    c.usual.assign(25, std::nullopt);
    for (int i = 8; i <= 20; ++i) {
        c.usual[i] = 4.0 * (i - 7);
    }
    c.daysAveraged = 12;
    c.averageWindowPercent = average;
    c.windowsAveraged = 20;
    return c;
}

struct AverageCase {
    const char* name;
    std::optional<double> average;
    // Empty means that no sentence is produced at all, which differs from an empty string.
    std::optional<QString> text;
};

const AverageCase kAverageCases[] = {
    {"HalfUp", 41.5, QStringLiteral("On average you use 42% of a 5hr window")},
    {"JustUnderHalf", 42.49, QStringLiteral("On average you use 42% of a 5hr window")},
    {"Absent", std::nullopt, std::nullopt},
};

class SessionAverageTextTest : public ::quillmere::testing::TableTest<AverageCase> {};

TABLE_TEST_P(SessionAverageTextTest, RoundsTheAverageWindow)
{
    EXPECT_EQ(sessionchart::averageText(sessionUsualComparison(30, GetParam().average)),
              GetParam().text);
}

INSTANTIATE_TABLE(Cases, SessionAverageTextTest, kAverageCases,
                  [](const auto& testCase) { return std::string(testCase.param.name); });

TEST(SessionUsualChartTest, TodayIsGreenWithoutAUsualValueNow)
{
    model::SessionUsualComparison c = sessionUsualComparison(90, 40);
    EXPECT_EQ(sessionchart::todayColor(c), QColor(255, 59, 48)); // usual 30 at 14:30
    // Clearing the usual day leaves the 90% with nothing to exceed, so the colour turns from red
    // to green though usage is unchanged.
    c.usual.assign(25, std::nullopt);
    EXPECT_EQ(sessionchart::todayColor(c), QColor(52, 199, 89));
}

TEST(SessionUsualChartTest, HoverTimeStopsAtTheDaysLastMinute)
{
    const model::SessionUsualComparison c = sessionUsualComparison(30, 40);
    // Hour 24 is already midnight of the next day and would read 00:00, like the left edge, so the
    // right edge is held at 23:59.
    EXPECT_EQ(sessionchart::hoverTime(c, 24, kUtc, kGerman), QStringLiteral("23:59"));
    EXPECT_EQ(sessionchart::hoverTime(c, 0, kUtc, kGerman), QStringLiteral("00:00"));
}

// The badge and the hover read-out set their digits in cells, as the week chart's do.
TEST(SessionUsualChartTest, ItsFiguresSetTheirDigitsInCells)
{
    SessionUsualChart chart(sessionUsualComparison(70, 41.5), new QLabel(QStringLiteral("5h")), 60);
    // 70 % where the usual day stands at 30 % by 14:30.
    EXPECT_TRUE(quillmere::testing::setsDigitsInCells(chart, QStringLiteral("+40% vs usual")));
    chart.setHoverHours(12);
    // At noon today stands half way from 30 % to 62 %, the usual day at 20 %; then the time.
    const QWidget* readout = quillmere::testing::labelShowing(chart, QStringLiteral("46%"));
    ASSERT_NE(readout, nullptr);
    // Moves from the matched figure to the widget that holds it, so the checks below cover the
    // read-out's three labels and leave out the badge.
    readout = readout->parentWidget();
    EXPECT_EQ(readout->findChildren<QLabel*>().size(), 3);
    EXPECT_TRUE(quillmere::testing::allSetInCells(*readout));
    EXPECT_TRUE(quillmere::testing::setsDigitsInCells(*readout, QStringLiteral("usual 20%")));
}

TEST(SessionUsualChartTest, RendersTodayAgainstTheUsualDay)
{
    auto* title = new QLabel(QStringLiteral("5 hours"));
    SessionUsualChart chart(sessionUsualComparison(70, 41.5), title, 60);
    chart.resize(340, 140);
    chart.setHoverHours(12);
    const QImage image = chart.grab().toImage();
    ASSERT_FALSE(image.isNull());
    image.save(quillmere::testing::renderFile(QStringLiteral("session-usual-chart.png")));
    // The hover must survive the resize and the rendering above, so the saved image includes it.
    EXPECT_EQ(chart.hoverHours(), 12);
}

} // namespace
} // namespace quillmere::ui::forecast
