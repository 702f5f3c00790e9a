#include "ui/kit/DailyUsageChart.h"

#include "base/Clock.h"
#include "base/Preferences.h"
#include "history/DailyUsageHistorySyncService.h"
#include "support/TableTest.h"
#include "support/TestPaths.h"
#include "system/CloudKeyValueStore.h"
#include "system/ReducedMotionWatcher.h"
#include "ui/kit/AnimatedChange.h"
#include "ui/kit/CrossFade.h"
#include "ui/kit/DailyUsageChartParts.h"
#include "ui/kit/ElidedLabel.h"
#include "ui/kit/ProviderAccent.h"
#include "ui/kit/Spring.h"

#include <QAbstractButton>
#include <QCoreApplication>
#include <QDBusConnection>
#include <QDBusVariant>
#include <QEvent>
#include <QFont>
#include <QFontMetricsF>
#include <QImage>
#include <QLabel>
#include <QLayout>
#include <QTemporaryDir>
#include <QToolButton>
#include <QVariantAnimation>

#include <gtest/gtest.h>

#include <cmath>
#include <utility>

namespace quillmere::ui::kit {
namespace {

using history::DailyUsageEntry;
using history::DailyUsageHistory;
using history::DailyUsageMeasurement;

// Friday 2025-03-14, 15:00 UTC.
const base::Instant kNow{1'741'964'400.0};
const base::Calendar kCalendar = base::Calendar::utc();

// The last totals.size() days up to today, session windows.
QList<DailyUsageEntry> lastDaysWith(const QList<double>& totals)
{
    QList<DailyUsageEntry> days;
    const auto count = static_cast<int>(totals.size());
    for (int i = 0; i < count; ++i) {
        DailyUsageEntry day;
        day.date = kCalendar.dayKey(kCalendar.addDays(kNow, i - count + 1));
        day.peakPercent = totals[i];
        days.append(day);
    }
    return days;
}

DailyUsageHistory historyOf(QList<DailyUsageEntry> entries)
{
    DailyUsageHistory history;
    history.entries = std::move(entries);
    history.calendar = kCalendar;
    history.isDisplayOnly = true;
    return history;
}

class DailyUsageChartTest : public ::testing::Test {
protected:
    DailyUsageChart& chartOf(const QList<double>& totals)
    {
        chart.setHistory(historyOf(lastDaysWith(totals)));
        chart.setTitle(QStringLiteral("Daily Usage"));
        chart.resize(320, chart.sizeHint().height());
        return chart;
    }
    // The desktop asks for reduced motion from here on.
    void reduceMotion()
    {
        chart.setMotionWatcher(motion);
        motion.settingChanged(QStringLiteral("org.gnome.desktop.interface"),
                              QStringLiteral("enable-animations"), QDBusVariant(false));
    }
    // A history whose early resets the chart lists, open or not.
    void showResets()
    {
        QList<DailyUsageEntry> days = lastDaysWith({10, 20, 30});
        days.back().additionalResets = {{kNow - 7200, 71, 3, 71, kNow + 86400, kNow + 7 * 86400}};
        chart.setHistory(historyOf(days));
        chart.setShowsProviderResetHistory(true);
        chart.resize(320, chart.sizeHint().height());
    }
    QVariantAnimation* resetMotion() const
    {
        return chart.resetSection().findChild<QVariantAnimation*>(
            QStringLiteral("resetListMotion"));
    }

    QTemporaryDir dir;
    base::Preferences preferences{dir.filePath(QStringLiteral("preferences.json"))};
    base::ManualClock clock{kNow};
    system::ReducedMotionWatcher motion{QDBusConnection(QStringLiteral("none"))};
    DailyUsageChart chart{preferences, clock};
};

TEST(DailyUsageChartScaleTest, ScaleTopAndTint)
{
    const QList<DailyUsageEntry> week = lastDaysWith({0, 10, 20, 30, 40, 50, 48});
    EXPECT_DOUBLE_EQ(DailyUsageChart::scaleTop(week), 53);
    EXPECT_EQ(DailyUsageChart::usageColor(53), DailyUsageChart::usageColor(99.9));
    EXPECT_DOUBLE_EQ(DailyUsageChart::scaleTop(lastDaysWith({0, 150})), 159);
    EXPECT_DOUBLE_EQ(DailyUsageChart::scaleTop(lastDaysWith({0, 0})), 100);
    EXPECT_NE(DailyUsageChart::usageColor(100), DailyUsageChart::usageColor(99.9));
}

TEST(DailyUsageChartScaleTest, HeightsResampleToSixtyPoints)
{
    const QList<DailyUsageEntry> days = lastDaysWith({0, 50});
    const QList<double> heights = DailyUsageChart::heights(days, 100);
    ASSERT_EQ(heights.size(), 60);
    EXPECT_EQ(heights.front(), 0);
    EXPECT_DOUBLE_EQ(heights.back(), 0.5);
    EXPECT_EQ(DailyUsageChart::heights({}, 100), QList<double>(60, 0.0));
    EXPECT_EQ(DailyUsageChart::heights(lastDaysWith({300}), 100), QList<double>(60, 1.0));
}

TEST(DailyUsageChartScaleTest, HoverPicksTheNearestDay)
{
    EXPECT_EQ(DailyUsageChart::hoverIndex(0, 300, 7), 0);
    EXPECT_EQ(DailyUsageChart::hoverIndex(300, 300, 7), 6);
    EXPECT_EQ(DailyUsageChart::hoverIndex(-20, 300, 7), 0);
    EXPECT_EQ(DailyUsageChart::hoverIndex(25, 300, 7), 1); // 0.5 of a slot rounds away
    EXPECT_EQ(DailyUsageChart::hoverIndex(10, 300, 0), std::nullopt);
}

struct DayTextCase {
    const char* name;
    double total;
    DailyUsageMeasurement measurement;
    int sessions;
    bool reconstructed;
    const char* text;
};

const DayTextCase kDayTextCases[] = {
    {"Small", 0.3, DailyUsageMeasurement::SessionWindows, 1, false, "Today: <1%"},
    {"OneSession", 42, DailyUsageMeasurement::SessionWindows, 1, false, "Today: 42%"},
    {"HalfRoundsUp", 61.5, DailyUsageMeasurement::SessionWindows, 1, false, "Today: 62%"},
    {"TwoSessions", 142, DailyUsageMeasurement::SessionWindows, 2, false,
     "Today: 142% · 2 sessions"},
    {"QuotaNeverCountsSessions", 12, DailyUsageMeasurement::QuotaContribution, 3, false,
     "Today: 12%"},
    {"Recovered", 12, DailyUsageMeasurement::QuotaContribution, 0, true,
     "Today: Active · recovered"},
};

class DayTextTest : public ::quillmere::testing::TableTest<DayTextCase> {};

TABLE_TEST_P(DayTextTest, ReadsTheDay)
{
    const DayTextCase& c = GetParam();
    DailyUsageEntry day = lastDaysWith({c.total}).front();
    day.measurement = c.measurement;
    day.sessionCount = c.sessions;
    day.isReconstructedActivity = c.reconstructed;
    EXPECT_EQ(DailyUsageChart::dayText(day, true, kNow, kCalendar), QString::fromUtf8(c.text));
}

INSTANTIATE_TABLE(Cases, DayTextTest, kDayTextCases,
                  [](const auto& c) { return std::string(c.param.name); });

TEST(DailyUsageChartScaleTest, ActiveDays)
{
    EXPECT_EQ(DailyUsageChart::activeDaysText(lastDaysWith({0, 3, 0, 4, 5})),
              QStringLiteral("3 active days"));
    EXPECT_EQ(DailyUsageChart::activeDaysText(lastDaysWith({0, 3})),
              QStringLiteral("1 active day"));
    EXPECT_EQ(DailyUsageChart::activeDaysText(lastDaysWith({0})), QStringLiteral("0 active days"));
}

TEST(DailyUsageChartScaleTest, ReconstructedDaysAreZeroInTheTrendOnly)
{
    QList<DailyUsageEntry> entries = lastDaysWith({10, 20});
    entries[0].isReconstructedActivity = true;
    const DailyUsageHistory history = historyOf(entries);
    const auto trend = DailyUsageChart::visibleDays(history, DailyUsageChart::Mode::Trend,
                                                    DailyUsageChart::Range::SevenDays, kNow);
    const auto grid = DailyUsageChart::visibleDays(history, DailyUsageChart::Mode::Grid,
                                                   DailyUsageChart::Range::SevenDays, kNow);
    ASSERT_EQ(trend.size(), 7);
    ASSERT_EQ(grid.size(), 182);
    EXPECT_EQ(trend[5].dayTotal(), 0);
    EXPECT_FALSE(trend[5].isReconstructedActivity);
    EXPECT_EQ(grid[180].dayTotal(), 10);
}

TEST_F(DailyUsageChartTest, HiddenWithoutUsage)
{
    chartOf({0, 0, 0});
    EXPECT_TRUE(chart.isHidden());
}

TEST_F(DailyUsageChartTest, TheEnclosingAccountsTagColourTintsTheRangePill)
{
    QWidget card;
    auto* shown = new DailyUsageChart(preferences, clock, &card);
    shown->setHistory(historyOf(lastDaysWith({10, 20, 30})));
    shown->setAccentColor(QColor(0x34, 0xc7, 0x59));
    QStringList styles;
    for (QToolButton* button : shown->findChildren<QToolButton*>()) {
        styles.append(button->styleSheet());
    }
    EXPECT_TRUE(styles.join(QString()).contains(QStringLiteral("#34c759")));
    // The card shows an account tagged purple (light look: #AF52DE).
    setProviderAccent(card, accounts::AccountTagColor::Purple);
    styles.clear();
    for (QToolButton* button : shown->findChildren<QToolButton*>()) {
        styles.append(button->styleSheet());
    }
    EXPECT_TRUE(styles.join(QString()).contains(QStringLiteral("#af52de")));
    EXPECT_FALSE(styles.join(QString()).contains(QStringLiteral("#34c759")));
}

TEST_F(DailyUsageChartTest, RangePillCyclesAndClearsTheHover)
{
    chartOf({10, 20, 30});
    chart.setHoveredIndex(1);
    chart.nextRange();
    EXPECT_EQ(chart.range(), DailyUsageChart::Range::ThirtyDays);
    EXPECT_EQ(chart.hoveredIndex(), std::nullopt);
    chart.nextRange();
    chart.nextRange();
    EXPECT_EQ(chart.range(), DailyUsageChart::Range::SevenDays);
}

TEST_F(DailyUsageChartTest, ReadoutShowsTodayTheHoveredDayOrActiveDays)
{
    chartOf({10, 20, 30});
    EXPECT_EQ(chart.readoutText(), QStringLiteral("Today: 30%"));
    chart.setHoveredIndex(5);
    EXPECT_EQ(chart.readoutText(), QStringLiteral("3/13: 20%"));
    chart.setHoveredIndex(99); // outside the days: as if nothing were hovered
    EXPECT_EQ(chart.readoutText(), QStringLiteral("Today: 30%"));
    chart.setMode(DailyUsageChart::Mode::Grid);
    EXPECT_EQ(preferences.string(QStringLiteral("QM.dailyUsage.mode")), QStringLiteral("grid"));
    EXPECT_EQ(chart.readoutText(), QStringLiteral("3 active days"));
}

// The widest range pill in the read-out's font: "90d" in 9-point semibold, padded 6 each side.
int widestPillWidth(const QFont& font)
{
    QFont pill = font;
    pill.setPointSizeF(9);
    pill.setWeight(QFont::DemiBold);
    return static_cast<int>(
        std::ceil(QFontMetricsF(pill).horizontalAdvance(QStringLiteral("90d"))) + 12);
}

// In a header too tight for it, a hovered day's read-out shrinks to 90 % and is then cut at its
// tail, keeping the room of the widest range pill; the active days shrink to 80 % first;
// today's text keeps its natural size. Its digits stand in cells of one width.
TEST_F(DailyUsageChartTest, TheReadoutGivesWayInATightHeaderButNeverBelowThePillsWidth)
{
    chartOf({10, 20, 30});
    EXPECT_TRUE(chart.readout().hasMonospacedDigits());
    // As narrow as the chart goes.
    const auto squeeze = [this] {
        // The read-out's new minimum reaches the chart's through two layouts.
        for (int layouts = 0; layouts < 2; ++layouts) {
            QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
        }
        chart.resize(chart.minimumSizeHint().width(), chart.height());
        QCoreApplication::processEvents();
    };
    chart.show();
    squeeze();
    const ElidedLabel& readout = chart.readout();
    EXPECT_EQ(readout.shownText(), QStringLiteral("Today: 30%"));

    chart.setHoveredIndex(5);
    squeeze();
    const QString shown = readout.shownText();
    EXPECT_TRUE(shown.endsWith(QChar(0x2026))) << shown.toStdString();
    EXPECT_DOUBLE_EQ(readout.shownFont().pointSizeF(), 9 * 0.9);
    EXPECT_GE(chart.readoutArea().width(), widestPillWidth(chart.font()));

    chart.setHoveredIndex(std::nullopt);
    chart.setMode(DailyUsageChart::Mode::Grid);
    squeeze();
    EXPECT_EQ(readout.text(), QStringLiteral("3 active days"));
    EXPECT_DOUBLE_EQ(readout.shownFont().pointSizeF(), 9 * 0.8);
}

// Today's read-out says "—", in no usage colour, when nothing was read today: before the first
// reading after midnight, or offline all day.
TEST_F(DailyUsageChartTest, TodayWithoutASampleReadsAsNoReading)
{
    chartOf({10, 20, 0});
    EXPECT_EQ(chart.readoutText(), QStringLiteral("Today: \u2014"));

    QList<DailyUsageEntry> sampled = lastDaysWith({10, 20, 0});
    sampled.back().lastSampleAt = kNow; // read, and nothing used yet
    chart.setHistory(historyOf(sampled));
    EXPECT_EQ(chart.readoutText(), QStringLiteral("Today: 0%"));

    QList<DailyUsageEntry> noToday = lastDaysWith({10, 20});
    noToday.removeLast(); // yesterday and the day before only: today is filled in
    chart.setHistory(historyOf(noToday));
    EXPECT_EQ(chart.readoutText(), QStringLiteral("Today: \u2014"));

    chart.setHoveredIndex(5); // a hovered day still reads as recorded
    EXPECT_EQ(chart.readoutText(), QStringLiteral("3/13: 10%"));
}

// A tool that records session windows read today at 0 % has read today, though such readings
// carry no sample time: its read-out says 0%, not that nothing was read.
TEST_F(DailyUsageChartTest, TodayOfASessionToolReadAtZeroReadsZero)
{
    DailyUsageHistory sessions = historyOf(lastDaysWith({10, 20}));
    sessions.entries.removeLast();
    sessions.recordPercent(0, std::nullopt, kNow);
    chart.setHistory(sessions);
    EXPECT_EQ(chart.readoutText(), QStringLiteral("Today: 0%"));
}

TEST_F(DailyUsageChartTest, UnknownStoredModeShowsTheTrend)
{
    preferences.setString(QStringLiteral("QM.dailyUsage.mode"), QStringLiteral("bars"));
    chartOf({10});
    EXPECT_EQ(chart.mode(), DailyUsageChart::Mode::Trend);
}

TEST(DailyUsageChartScaleTest, ContributorsAreNamedShortly)
{
    EXPECT_EQ(DailyUsageChart::contributorText({}), QString());
    const QString text =
        DailyUsageChart::contributorText({QStringLiteral("Anna's Laptop"), QStringLiteral("desk")});
    EXPECT_TRUE(text.startsWith(QStringLiteral("Includes Laptop"))) << text.toStdString();
    EXPECT_TRUE(text.contains(QStringLiteral("desk through the sync folder")));
}

// Today's text carries its tooltip; a hovered day's text does not.
TEST_F(DailyUsageChartTest, OnlyTodaysTextSaysHowToReadAnotherDay)
{
    chartOf({10, 20, 30});
    EXPECT_EQ(chart.readoutToolTip(),
              QStringLiteral("Today so far. Hover the chart to read another day."));
    chart.setHoveredIndex(5);
    EXPECT_EQ(chart.readoutToolTip(), QString());
}

// The shown mode's segment is drawn in the accent over an accent capsule; the other is grey.
TEST_F(DailyUsageChartTest, TheModeSwitchMarksTheShownMode)
{
    chartOf({10, 20, 30});
    const QColor accent(255, 0, 0);
    chart.setAccentColor(accent);
    DailyUsageModeSwitch& modes = chart.modeSwitch();
    EXPECT_EQ(modes.symbolColor(false), accent);
    EXPECT_NE(modes.symbolColor(true), accent);
    EXPECT_TRUE(modes.segment(false)->isChecked());
    EXPECT_EQ(modes.segment(true)->toolTip(), QStringLiteral("Activity grid"));

    // Inside each segment's capsule, left of its symbol: accent-tinted only where selected.
    const auto tintAt = [&modes](int x) {
        const QColor pixel = modes.grab().toImage().pixelColor(x, modes.height() / 2);
        return pixel.red() - pixel.green();
    };
    EXPECT_GT(tintAt(4), 20);
    EXPECT_LT(std::abs(tintAt(25)), 8);

    modes.segment(true)->click();
    EXPECT_EQ(chart.mode(), DailyUsageChart::Mode::Grid);
    EXPECT_EQ(modes.symbolColor(true), accent);
    EXPECT_GT(tintAt(25), 20);
    EXPECT_LT(std::abs(tintAt(4)), 8);
}

// Six early resets: the toggle counts them all; the open list shows the five newest.
TEST_F(DailyUsageChartTest, TheResetSectionListsTheFiveNewestResets)
{
    QList<DailyUsageEntry> days = lastDaysWith({10, 20, 30});
    for (int i = 0; i < 6; ++i) {
        const base::Instant detected = kNow - (6 - i) * 3600.0; // the last one is the newest
        days.back().additionalResets.append(
            {detected, 60.0 + i, 2.4, 59.5 + i, detected + 86400.0, detected + 7 * 86400.0});
    }
    chart.setHistory(historyOf(days));
    chart.setShowsProviderResetHistory(true);
    const ProviderResetSection& section = chart.resetSection();
    EXPECT_FALSE(section.isHidden());
    EXPECT_EQ(section.countText(), QStringLiteral("6"));
    EXPECT_TRUE(section.rowTexts().isEmpty());

    section.toggle()->click();
    EXPECT_TRUE(chart.showsAdditionalResets());
    const QList<QStringList> rows = section.rowTexts();
    ASSERT_EQ(rows.size(), 5);
    // The newest: detected 14:00, 65 % down to 2.4 %, which wiped out 64.5 (rounded away).
    EXPECT_EQ(rows.front().value(1), QStringLiteral("65% → 2%"));
    EXPECT_EQ(rows.front().value(2), QStringLiteral("Previous peak 65%"));
    EXPECT_EQ(rows.back().value(1), QStringLiteral("61% → 2%"));
}

// Today 50 and 100 ten days ago: the week's top is 53, the month's 106, so today's point (the
// curve's last) goes from 50/53 to 50/106 of the plot.
QList<DailyUsageEntry> todayAndTenDaysAgo()
{
    return lastDaysWith({100, 0, 0, 0, 0, 0, 0, 0, 0, 0, 50});
}

TEST_F(DailyUsageChartTest, ANewRangeSpringsTheCurveToItsNewShapePointByPoint)
{
    chart.setHistory(historyOf(todayAndTenDaysAgo()));
    ASSERT_EQ(chart.shownHeights().size(), 60);
    EXPECT_DOUBLE_EQ(chart.shownHeights().back(), 50.0 / 53.0);

    chart.nextRange();
    auto* spring = chart.findChild<SpringAnimation*>(QStringLiteral("curveMotion"));
    ASSERT_NE(spring, nullptr);
    EXPECT_EQ(spring->state(), QAbstractAnimation::Running);
    EXPECT_DOUBLE_EQ(spring->spring().response, 0.45);
    EXPECT_DOUBLE_EQ(spring->spring().dampingFraction, 1.0);
    EXPECT_DOUBLE_EQ(chart.shownHeights().back(), 50.0 / 53.0);
    // 0.1 s in, a critically damped spring of 0.45 s has gone 1 - e^-1.396 * 2.396 = 40.69 %
    // of the way: 0.9434 - 0.4717 * 0.4069.
    spring->setCurrentTime(100);
    EXPECT_NEAR(chart.shownHeights().back(), 0.75147, 1e-4);
    spring->setCurrentTime(spring->duration());
    EXPECT_DOUBLE_EQ(chart.shownHeights().back(), 50.0 / 106.0);
    EXPECT_EQ(spring->state(), QAbstractAnimation::Stopped);
}

TEST_F(DailyUsageChartTest, NewSamplesAndReducedMotionChangeTheCurveAtOnce)
{
    chart.setHistory(historyOf(todayAndTenDaysAgo()));
    chart.setHistory(historyOf(lastDaysWith({100, 0, 0, 0, 0, 0, 0, 0, 0, 0, 50, 25})));
    EXPECT_DOUBLE_EQ(chart.shownHeights().back(), 25.0 / 53.0);
    auto* spring = chart.findChild<SpringAnimation*>(QStringLiteral("curveMotion"));
    ASSERT_NE(spring, nullptr);
    EXPECT_NE(spring->state(), QAbstractAnimation::Running);

    reduceMotion();
    chart.nextRange();
    EXPECT_EQ(chart.range(), DailyUsageChart::Range::ThirtyDays);
    EXPECT_NE(spring->state(), QAbstractAnimation::Running);
    EXPECT_DOUBLE_EQ(chart.shownHeights().back(), 25.0 / 106.0);
}

struct CountingCase {
    const char* name;
    const char* from;
    const char* to;
    QList<CountingPlace> places;
};

// Lined up from the end: the unit stays, digits that differ roll, a missing digit rolls from or
// to nothing.
const CountingCase kCountingCases[] = {
    {"SevenToThirty", "7d", "30d", {{"", "3"}, {"7", "0"}, {"d", "d"}}},
    {"ThirtyToNinety", "30d", "90d", {{"3", "9"}, {"0", "0"}, {"d", "d"}}},
    {"NinetyToSeven", "90d", "7d", {{"9", ""}, {"0", "7"}, {"d", "d"}}},
    {"Same", "7d", "7d", {{"7", "7"}, {"d", "d"}}},
    {"FromNothing", "", "7d", {{"", "7"}, {"", "d"}}},
};

class CountingPlacesTest : public ::quillmere::testing::TableTest<CountingCase> {};

TABLE_TEST_P(CountingPlacesTest, LinesTheTextsUpFromTheirEnds)
{
    EXPECT_EQ(countingPlaces(QString::fromUtf8(GetParam().from), QString::fromUtf8(GetParam().to)),
              GetParam().places);
}

INSTANTIATE_TABLE(Cases, CountingPlacesTest, kCountingCases,
                  [](const auto& testCase) { return std::string(testCase.param.name); });

// The pill counts from "7d" to "30d" on the range's spring (0.45 s, critically damped): 0.1 s in
// it has rolled 40.69 % of the way.
TEST_F(DailyUsageChartTest, TheRangePillCountsToTheNewRange)
{
    chartOf({10, 20, 30});
    const RangePill& pill = chart.rangePill();
    EXPECT_EQ(pill.text(), QStringLiteral("7d"));
    EXPECT_DOUBLE_EQ(pill.rolled(), 1.0);
    chart.nextRange();
    EXPECT_EQ(pill.text(), QStringLiteral("30d"));
    EXPECT_EQ(pill.previousLabel(), QStringLiteral("7d"));
    EXPECT_EQ(pill.roll().state(), QAbstractAnimation::Running);
    EXPECT_DOUBLE_EQ(pill.roll().spring().response, 0.45);
    EXPECT_DOUBLE_EQ(pill.roll().spring().dampingFraction, 1.0);
    EXPECT_DOUBLE_EQ(pill.rolled(), 0.0);
    auto* roll = chart.rangePill().findChild<SpringAnimation*>();
    ASSERT_NE(roll, nullptr);
    roll->setCurrentTime(100);
    EXPECT_NEAR(pill.rolled(), 0.4069, 1e-3);
    const QImage rolling = chart.rangePill().grab().toImage();
    rolling.save(quillmere::testing::renderFile(QStringLiteral("daily-usage-pill-rolling.png")));
    EXPECT_FALSE(rolling.isNull());
    roll->setCurrentTime(roll->duration());
    EXPECT_DOUBLE_EQ(pill.rolled(), 1.0);
    EXPECT_EQ(pill.roll().state(), QAbstractAnimation::Stopped);
}

TEST_F(DailyUsageChartTest, UnderReducedMotionThePillChangesAtOnce)
{
    reduceMotion();
    chartOf({10, 20, 30});
    chart.nextRange();
    EXPECT_EQ(chart.rangePill().text(), QStringLiteral("30d"));
    EXPECT_NE(chart.rangePill().roll().state(), QAbstractAnimation::Running);
    EXPECT_DOUBLE_EQ(chart.rangePill().rolled(), 1.0);
}

// A new mode blends every chart from its old look to the new on a spring of 0.3 s, critically
// damped: 0.1 s in the old look has faded to 1 - 61.89 % = 38.11 %.
TEST_F(DailyUsageChartTest, ANewModeBlendsEveryChartOnItsSpring)
{
    chartOf({10, 20, 30});
    DailyUsageChart other(preferences, clock);
    other.setMotionWatcher(motion);
    other.setHistory(historyOf(lastDaysWith({5, 15})));
    other.resize(320, other.sizeHint().height());
    for (DailyUsageChart* shown : {&chart, &other}) {
        shown->setAttribute(Qt::WA_DontShowOnScreen);
        shown->show();
    }
    chart.setMotionWatcher(motion);
    chart.setMode(DailyUsageChart::Mode::Grid);
    EXPECT_EQ(chart.mode(), DailyUsageChart::Mode::Grid);
    for (DailyUsageChart* shown : {&chart, &other}) {
        auto* fade = qobject_cast<SpringAnimation*>(crossFadeAnimation(*shown));
        ASSERT_NE(fade, nullptr);
        EXPECT_EQ(fade->state(), QAbstractAnimation::Running);
        EXPECT_DOUBLE_EQ(fade->spring().response, 0.3);
        EXPECT_DOUBLE_EQ(fade->spring().dampingFraction, 1.0);
        EXPECT_DOUBLE_EQ(fade->currentValue().toDouble(), 1.0);
        fade->setCurrentTime(100);
        EXPECT_NEAR(fade->currentValue().toDouble(), 0.3811, 1e-3);
        fade->setCurrentTime(fade->duration());
    }
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_FALSE(isCrossFading(chart));
}

TEST_F(DailyUsageChartTest, UnderReducedMotionANewModeShowsAtOnce)
{
    reduceMotion();
    chartOf({10, 20, 30});
    chart.setAttribute(Qt::WA_DontShowOnScreen);
    chart.show();
    chart.setMode(DailyUsageChart::Mode::Grid);
    EXPECT_EQ(chart.readoutText(), QStringLiteral("3 active days"));
    EXPECT_FALSE(isCrossFading(chart));
}

// The count and the rows' percentages set their digits in cells of one width, as the read-out
// does, so they line up under each other whatever the font; the row's tool tip shows over them.
TEST_F(DailyUsageChartTest, TheResetFiguresSetTheirDigitsInCells)
{
    showResets();
    chart.toggleAdditionalResets();
    const ProviderResetSection& section = chart.resetSection();
    const std::pair<const char*, QString> figures[] = {
        {"resetCount", QStringLiteral("1")},
        {"resetChange", QStringLiteral("71% → 3%")},
        {"resetPeak", QStringLiteral("Previous peak 71%")},
    };
    for (const auto& [name, text] : figures) {
        const auto* label =
            dynamic_cast<const ElidedLabel*>(section.findChild<QLabel*>(QString::fromLatin1(name)));
        ASSERT_NE(label, nullptr) << name;
        EXPECT_TRUE(label->hasMonospacedDigits()) << name;
        EXPECT_EQ(label->text(), text) << name;
        EXPECT_TRUE(label->toolTip().isEmpty()) << name;
    }
}

// The list comes down from the toggle while fading in, over 0.2 s eased in and out, and the
// chevron turns with it; closing runs the other way and keeps the rows until they have gone.
TEST_F(DailyUsageChartTest, TheResetListSlidesAndFadesWhileTheChevronTurns)
{
    showResets();
    const ProviderResetSection& section = chart.resetSection();
    EXPECT_DOUBLE_EQ(section.chevronAngle(), 0.0);
    EXPECT_EQ(section.listHeight(), 0);

    chart.toggleAdditionalResets();
    QVariantAnimation* listMotion = resetMotion();
    ASSERT_NE(listMotion, nullptr);
    EXPECT_EQ(listMotion->state(), QAbstractAnimation::Running);
    EXPECT_EQ(listMotion->duration(), 200);
    EXPECT_EQ(listMotion->easingCurve(), easeInOut());
    EXPECT_DOUBLE_EQ(section.openness(), 0.0);
    EXPECT_EQ(section.rowTexts().size(), 1);

    listMotion->setCurrentTime(100); // half the time is half the way on a symmetric curve
    EXPECT_NEAR(section.openness(), 0.5, 1e-3);
    EXPECT_NEAR(section.chevronAngle(), 45.0, 0.1);
    const QRect content = section.listContent();
    ASSERT_GT(content.height(), 20);
    EXPECT_NEAR(section.listHeight(), content.height() / 2.0, 1.0);
    // Its bottom shows at the bottom of the room: the rest is still above the top edge.
    EXPECT_EQ(content.bottom() + 1, section.listHeight());

    listMotion->setCurrentTime(200);
    EXPECT_DOUBLE_EQ(section.openness(), 1.0);
    EXPECT_DOUBLE_EQ(section.chevronAngle(), 90.0);
    EXPECT_EQ(section.listContent().top(), 0);

    chart.toggleAdditionalResets();
    EXPECT_EQ(listMotion->state(), QAbstractAnimation::Running);
    listMotion->setCurrentTime(100);
    EXPECT_NEAR(section.chevronAngle(), 45.0, 0.1);
    EXPECT_EQ(section.rowTexts().size(), 1);
    listMotion->setCurrentTime(200);
    EXPECT_DOUBLE_EQ(section.chevronAngle(), 0.0);
    EXPECT_TRUE(section.rowTexts().isEmpty());
    EXPECT_EQ(section.listHeight(), 0);
}

TEST_F(DailyUsageChartTest, UnderReducedMotionTheResetListOpensAtOnce)
{
    reduceMotion();
    showResets();
    chart.toggleAdditionalResets();
    const ProviderResetSection& section = chart.resetSection();
    EXPECT_DOUBLE_EQ(section.openness(), 1.0);
    EXPECT_DOUBLE_EQ(section.chevronAngle(), 90.0);
    ASSERT_NE(resetMotion(), nullptr);
    EXPECT_NE(resetMotion()->state(), QAbstractAnimation::Running);
}

// The cloud mark names the other computers the daily-history sync found for this history,
// and goes when the sync stops.
TEST_F(DailyUsageChartTest, TheCloudMarkNamesTheComputersTheSyncFound)
{
    QTemporaryDir syncFolder;
    QTemporaryDir historyFolder;
    system::CloudKeyValueStore store;
    store.setFolder(syncFolder.path());
    preferences.setString(QStringLiteral("QM.fallbackMachineId"),
                          QStringLiteral("11111111-2222-3333-4444-555555555555"));
    preferences.setBool(QStringLiteral("QM.pro.iCloudDataSyncEnabled"), true);
    history::DailyUsageHistorySyncService::Envelope other;
    other.machineID = QStringLiteral("OTHER");
    other.writtenAt = kNow;
    QList<DailyUsageEntry> days = lastDaysWith({10, 20});
    for (DailyUsageEntry& day : days) {
        day.measurement = DailyUsageMeasurement::QuotaContribution;
        day.lastPercent = day.peakPercent;
    }
    other.histories = {{QStringLiteral("cursor"), days}};
    other.machineLabel = QStringLiteral("Anna's MacBook");
    ASSERT_TRUE(
        store.setData(QStringLiteral("QM.daily-history.v1.OTHER"), *other.toJsonBytes()).isOk());
    history::DailyUsageHistorySyncService sync({&store, &preferences, &clock, historyFolder.path(),
                                                kCalendar, [] { return QStringLiteral("desk"); }});

    DailyUsageHistory cursor = historyOf(lastDaysWith({10, 20, 30}));
    cursor.persistenceKey = QStringLiteral("cursor");
    chart.setHistory(cursor);
    chart.setSyncService(sync);
    EXPECT_EQ(chart.cloudText(), QString());

    sync.evaluate();
    ASSERT_TRUE(sync.isActive());
    EXPECT_EQ(chart.cloudText(), QStringLiteral("Includes MacBook through the sync folder. Hours "
                                                "two computers watched at the same time count "
                                                "once."));

    preferences.setBool(QStringLiteral("QM.pro.iCloudDataSyncEnabled"), false);
    sync.evaluate();
    EXPECT_EQ(chart.cloudText(), QString());
}

TEST_F(DailyUsageChartTest, RendersTrendAndGrid)
{
    QList<double> totals;
    for (int i = 0; i < 90; ++i) {
        totals.append(i % 9 == 0 ? 0 : 20 + (i * 17) % 140);
    }
    reduceMotion(); // the pictures show where each change ends, not the way there
    chartOf(totals);
    chart.nextRange();
    chart.nextRange(); // 90 days
    QImage trend = chart.grab().toImage();
    trend.save(quillmere::testing::renderFile(QStringLiteral("daily-usage-trend.png")));
    EXPECT_FALSE(trend.isNull());
    chart.setMode(DailyUsageChart::Mode::Grid);
    chart.resize(320, chart.sizeHint().height());
    QImage grid = chart.grab().toImage();
    grid.save(quillmere::testing::renderFile(QStringLiteral("daily-usage-grid.png")));
    EXPECT_FALSE(grid.isNull());

    QList<DailyUsageEntry> withResets = lastDaysWith(totals);
    withResets.back().additionalResets = {
        {kNow - 7200, 71, 3, 71, kNow + 86400, kNow + 7 * 86400},
        {kNow - 90000, 48.5, 0, 48.5, kNow + 3600, kNow + 6 * 86400}};
    chart.setHistory(historyOf(withResets));
    chart.setShowsProviderResetHistory(true);
    chart.toggleAdditionalResets();
    chart.setMode(DailyUsageChart::Mode::Trend);
    QCoreApplication::processEvents(); // rows added to a drawn card show from the event loop
    chart.layout()->activate();
    chart.resize(320, chart.sizeHint().height());
    QImage resets = chart.grab().toImage();

    resets.save(quillmere::testing::renderFile(QStringLiteral("daily-usage-resets.png")));
    EXPECT_FALSE(resets.isNull());
}

} // namespace
} // namespace quillmere::ui::kit
