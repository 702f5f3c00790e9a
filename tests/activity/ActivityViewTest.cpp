/*
 * Drives the activity page, its heatmap, the year in review, the share sheet and the window
 * against a real store and engine in a temporary folder. The fixture fixes the present with a
 * manual clock and a UTC calendar. A typical test merges days into the store, builds a widget on
 * the fixture's services, waits for its load coroutine and then compares the texts, day lists and
 * figures the widget exposes. The load is what fills a view, so the days have to be stored ahead
 * of it. Several tests also save a render for the eye.
 */
#include "activity/ActivityView.h"

#include "activity/ActivityEngine.h"
#include "activity/ActivityHeatmap.h"
#include "activity/ActivityShareCard.h"
#include "activity/ActivityShareSheet.h"
#include "activity/ActivityStats.h"
#include "activity/ActivityWindowController.h"
#include "activity/YearInReviewView.h"
#include "base/Clock.h"
#include "base/Preferences.h"
#include "history/ActivityStore.h"
#include "support/DefaultLocale.h"
#include "support/DigitCells.h"
#include "support/TableTest.h"
#include "support/TestPaths.h"
#include "system/RecordingDesktopServices.h"
#include "ui/kit/ElidedLabel.h"

#include <QApplication>
#include <QCoroTask>
#include <QDate>
#include <QFile>
#include <QFileInfo>
#include <QFont>
#include <QFontMetricsF>
#include <QHelpEvent>
#include <QLabel>
#include <QLocale>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTimeZone>
#include <QToolTip>

#include <gtest/gtest.h>

#include <memory>
#include <string>

namespace quillmere::activity {
namespace {

using Confidence = ProviderDaySignal::Confidence;

// Saves a render to look at.
void keepActivityRender(const QImage& image, const QString& name)
{
    image.save(quillmere::testing::renderFile(name));
}

// 2026-03-10 12:00 UTC, a Tuesday.
const base::Instant kViewNow = base::Instant::fromSecondsSince1970(1773144000);

class ActivityViewTest : public ::testing::Test {
protected:
    // The members are already built when this body runs. The variable belongs to the whole
    // process, so each test's fixture points it at its own new directory.
    ActivityViewTest()
    {
        qputenv("XDG_RUNTIME_DIR", m_runtime.path().toUtf8());
        // Qt expects the runtime directory to be open to its owner alone, so the permissions are
        // set explicitly.
        QFile::setPermissions(m_runtime.path(),
                              QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    }

    ActivityView::Services services()
    {
        // These are the fixture's own objects, so what a test stores or advances is what the
        // widget under test sees.
        return {m_store, m_engine, m_preferences, m_desktop, m_clock};
    }

    // `count` full-strength days of `tool`, the last `endsDaysAgo` days before now.
    void storeRun(QDate last, int count, const QString& tool = QStringLiteral("claude"))
    {
        QList<ActivityDay> days;
        // Days are counted backwards with `last` included: last 10 March and count 8 gives 3 to 10
        // March.
        for (int i = 0; i < count; ++i) {
            ActivityDay day{last.addDays(-i).toString(Qt::ISODate), {}};
            day.providers.insert(tool, {3, 0.0, 0, Confidence::Strong});
            days.append(day);
        }
        // Waiting here means the days are in the store before the caller builds or loads a view.
        // Repeated calls add to what is stored, so a test can lay out several runs and tools.
        QCoro::waitFor(m_store.merge(days));
    }

    // Order matters among these members. The folder comes before the objects given paths inside
    // it, and the clock and calendar before the store, which the engine then takes; destruction
    // runs the other way round.
    QTemporaryDir m_folder;
    QTemporaryDir m_runtime;
    base::ManualClock m_clock{kViewNow};
    base::Calendar m_calendar{QTimeZone::utc()};
    base::Preferences m_preferences{m_folder.filePath(QStringLiteral("preferences.json"))};
    system::RecordingDesktopServices m_desktop;
    ActivityStore m_store{m_folder.filePath(QStringLiteral("activity")), m_clock, m_calendar};
    ActivityEngine m_engine{m_store, m_clock, m_folder.filePath(QStringLiteral("history"))};
};

TEST_F(ActivityViewTest, AnEmptyLogShowsTheEmptyStateAndNoShare)
{
    ActivityView view(services(), nullptr, m_calendar);
    QCoro::waitFor(view.load());
    EXPECT_EQ(view.subtitleText(), QStringLiteral("No activity recorded yet"));
    // Streaks and counts have a natural zero, but no weekday can lead when nothing is active, so
    // that figure is a dash.
    EXPECT_EQ(view.figureValues(),
              (QStringList{"0 days", "0 days", "0", QStringLiteral("\u2014")}));
    EXPECT_FALSE(view.shareButton()->isEnabled());
    // Without any recorded day no heatmap is built, so callers have to allow for a null pointer.
    EXPECT_EQ(view.heatmap(), nullptr);
    EXPECT_TRUE(view.shownReviewYears().isEmpty());
    EXPECT_TRUE(view.achievementIDs().isEmpty());
}

TEST_F(ActivityViewTest, ShowsTheStoredDaysFiguresToolsAndYears)
{
    // Weekday names and dates depend on the default locale, so it is set before the view composes
    // its texts.
    const quillmere::testing::DefaultLocale american("en_US");
    storeRun(QDate(2026, 3, 10), 8);                           // 3 to 10 March
    storeRun(QDate(2026, 2, 20), 2, QStringLiteral("mytool")); // 19 and 20 February
    storeRun(QDate(2025, 6, 3), 1, QStringLiteral("codex"));   // a Tuesday
    // This day lies outside the 371 days shown. It must not enter the 11 active days (8 + 2 + 1)
    // or the Codex count, yet it still adds 2023 to the review years and makes the log old enough
    // for "year_one".
    storeRun(QDate(2023, 6, 2), 1, QStringLiteral("codex"));
    ActivityView view(services(), nullptr, m_calendar);
    QCoro::waitFor(view.load());
    EXPECT_EQ(view.days().size(), 371); // 370 days before today, and today
    EXPECT_EQ(view.subtitleText(), QStringLiteral("11 active days \u00B7 8 day streak"));
    // Tuesdays lead: 3 and 10 March and 3 June 2025.
    EXPECT_EQ(view.figureValues(), (QStringList{"8 days", "8 days", "11", "Tuesday"}));
    // Known identifiers appear under a display name, and one the view does not know is shown as it
    // was stored.
    EXPECT_EQ(view.toolEntries(), (QStringList{"Claude 8", "mytool 2", "Codex 1"}));
    EXPECT_EQ(view.shownReviewYears(), (QList<int>{2026, 2025, 2023}));
    // The first active month, June 2023, lies more than a year back.
    EXPECT_EQ(view.achievementIDs(), (QStringList{"streak_7", "year_one"}));
    EXPECT_TRUE(view.shareButton()->isEnabled());
    ASSERT_NE(view.heatmap(), nullptr);
    EXPECT_EQ(view.captionText(),
              QStringLiteral("Darker squares are days with more sessions across more tools. "
                             "Never tokens or spend."));
    // Hovering replaces the legend sentence with a description of the day, and clearing the hover
    // must bring the sentence back.
    view.heatmap()->setHoveredDay(view.days().back());
    EXPECT_EQ(view.captionText(), QStringLiteral("Mar 10, 2026: busy, Claude"));
    view.heatmap()->setHoveredDay(std::nullopt);
    EXPECT_TRUE(view.captionText().startsWith(QStringLiteral("Darker squares")));
}

TEST_F(ActivityViewTest, OnADarkPaletteTheLegendSpeaksOfBrighterSquares)
{
    storeRun(QDate(2026, 3, 10), 3);
    ActivityView view(services(), nullptr, m_calendar);
    QCoro::waitFor(view.load());
    QPalette dark = view.palette();
    dark.setColor(QPalette::Window, QColor(30, 30, 30));
    dark.setColor(QPalette::WindowText, QColor(235, 235, 235));
    // The palette changes after the load and nothing is reloaded, so the caption has to follow the
    // palette by itself.
    view.setPalette(dark);
    EXPECT_EQ(view.captionText(),
              QStringLiteral("Brighter squares are days with more sessions across more tools. "
                             "Never tokens or spend."));
}

TEST_F(ActivityViewTest, HeatmapFollowsTheWeekStartAtOnce)
{
    ActivityHeatmap heatmap({11.0, 3.0, true, true}, m_preferences, nullptr, m_calendar);
    // Sunday 8 March alone: one column either way, but Monday first moves it to the last row.
    heatmap.setDays({{QStringLiteral("2026-03-08"), {}}});
    EXPECT_FALSE(heatmap.weekStartsOnMonday());
    // The heatmap already exists and holds its days. No event loop runs between this line and the
    // next check, so the change has to reach it synchronously.
    m_preferences.setBool(QStringLiteral("QM.weekStartsOnMonday"), true);
    EXPECT_TRUE(heatmap.weekStartsOnMonday());
    const ActivityHeatmap::Columns columns =
        ActivityHeatmap::columns(heatmap.days(), heatmap.weekStartsOnMonday(), m_calendar);
    ASSERT_EQ(columns.size(), 1);
    // A column holds one entry per weekday row, and the entry is an index into the day list: row 6
    // is the last row, and 0 is the only day given.
    EXPECT_EQ(columns.front()[6], 0);
}

TEST_F(ActivityViewTest, HeatmapDayNamesFitTheirColumn)
{
    // A desktop font draws "Wed" wider than the 18 points the column starts at.
    const QFont original = QApplication::font();
    // The font is set before the size is asked for, because idealSize receives no font among its
    // arguments.
    QApplication::setFont(QFont(QStringLiteral("DejaVu Sans")));
    const QList<ActivityDay> oneDay{{QStringLiteral("2026-03-08"), {}}};
    const ActivityHeatmap::Style style{10.0, 2.5, false, false};
    // One column: the day names, 4 points of spacing, one cell.
    const double column =
        ActivityHeatmap::idealSize(oneDay, style, false, m_calendar).width() - 4.0 - 10.0;
    QFont labels(QStringLiteral("DejaVu Sans"));
    labels.setPointSizeF(8.0);
    const QFontMetricsF metrics(labels);
    // This checks the premise of the test: if "Wed" fitted the starting width, the loop below
    // would pass without the column ever having grown.
    EXPECT_GT(metrics.horizontalAdvance(QStringLiteral("Wed")), ActivityHeatmap::kGutter);
    for (const QString& name : ActivityHeatmap::weekdayLabels(false, QLocale())) {
        EXPECT_LE(metrics.horizontalAdvance(name), column) << name.toStdString();
    }
    // The application font is shared by later tests. The checks above are EXPECTs, which do not
    // leave the function, so this line is reached even when one fails.
    QApplication::setFont(original);
}

TEST_F(ActivityViewTest, AConstantHoverNeverOutlines)
{
    ActivityHeatmap heatmap({10.0, 2.5, true, false}, m_preferences, nullptr, m_calendar);
    heatmap.setDays({{QStringLiteral("2026-03-08"), {}}});
    // The last flag of the style governs hover. It is false here, so setting a day is ignored and
    // hoveredDay stays empty.
    heatmap.setHoveredDay(heatmap.days().front());
    EXPECT_EQ(heatmap.hoveredDay(), std::nullopt);
}

// The tooltips met along the legend row from left to right, each once.
QStringList legendTooltips(const ActivityHeatmap& heatmap)
{
    QStringList met;
    const QSize size = heatmap.sizeHint();
    // The legend lies under the month strip (12), its spacing (2), 7 rows and 6 gaps.
    const double legendTop = 12 + 2 + 7 * 10.0 + 6 * 2.5;
    for (double y = legendTop; y < size.height(); y += 0.5) {
        // Half-point steps are finer than a swatch, so none is stepped over. The first line that
        // crosses the swatches meets them from left to right, and later lines repeat texts already
        // held.
        for (double x = 0; x < size.width(); x += 0.5) {
            const QString text = heatmap.toolTipAt(QPointF(x, y));
            if (!text.isEmpty() && !met.contains(text)) {
                met.append(text);
            }
        }
    }
    return met;
}

TEST_F(ActivityViewTest, LegendSwatchesNameTheirLevels)
{
    const quillmere::testing::DefaultLocale american("en_US");
    ActivityHeatmap review({10.0, 2.5, true, false}, m_preferences, nullptr, m_calendar);
    const ActivityDay busy{QStringLiteral("2026-03-08"),
                           {{QStringLiteral("claude"), {3, 0.0, 0, Confidence::Strong}}}};
    // The accessible description follows what is drawn: it stays empty until days are set, so a
    // screen reader is not told of a scale that is absent.
    EXPECT_EQ(review.accessibleDescription(), QString()); // nothing drawn, no legend
    review.setDays({busy});
    EXPECT_EQ(review.accessibleName(), QStringLiteral("Activity graph, 1 active day"));
    EXPECT_EQ(review.accessibleDescription(),
              QStringLiteral("Scale: less to more activity, five levels"));
    EXPECT_EQ(legendTooltips(review),
              (QStringList{"no activity", "light", "steady", "busy", "very busy"}));
    // Without hover a square says nothing; with it, it describes its day (Sunday: the top row).
    const auto firstRowTooltips = [](const ActivityHeatmap& heatmap) {
        QStringList met;
        for (double x = 0; x < heatmap.sizeHint().width(); x += 0.5) {
            // 12 + 2 + 5 is 19, the middle of the first row of cells. That row is Sunday because a
            // fresh set of preferences does not start the week on Monday.
            const QString text = heatmap.toolTipAt(QPointF(x, 12 + 2 + 5));
            if (!text.isEmpty() && !met.contains(text)) {
                met.append(text);
            }
        }
        return met;
    };
    EXPECT_EQ(firstRowTooltips(review), QStringList());
    // This style differs from the one of `review` in its last flag alone, so the tooltip that now
    // appears comes from hover being on.
    ActivityHeatmap page({10.0, 2.5, true, true}, m_preferences, nullptr, m_calendar);
    page.setDays({busy});
    EXPECT_EQ(firstRowTooltips(page), QStringList{QStringLiteral("Mar 8, 2026: busy, Claude")});

    // Resting the pointer there shows the tip; nowhere in particular, none is taken up.
    page.resize(page.sizeHint());
    page.show();
    QPoint swatch;
    // A null point, which is (0, 0), stands for "not found yet" and ends both loops once it is
    // replaced. That works because the corner itself carries no tooltip, as the last check of this
    // test relies on too.
    for (int x = 0; x < page.width() && swatch.isNull(); ++x) {
        for (int y = 0; y < page.height() && swatch.isNull(); ++y) {
            if (page.toolTipAt(QPointF(x, y)) == QStringLiteral("very busy")) {
                swatch = QPoint(x, y);
            }
        }
    }
    QHelpEvent rest(QEvent::ToolTip, swatch, page.mapToGlobal(swatch));
    QApplication::sendEvent(&page, &rest);
    EXPECT_EQ(QToolTip::text(), QStringLiteral("very busy"));
    QHelpEvent elsewhere(QEvent::ToolTip, QPoint(0, 0), page.mapToGlobal(QPoint(0, 0)));
    QApplication::sendEvent(&page, &elsewhere);
    // Qt creates events as accepted, so false here shows that the heatmap turned the event down
    // explicitly.
    EXPECT_FALSE(elsewhere.isAccepted());
}

TEST_F(ActivityViewTest, EachRangeLoadsItsDays)
{
    ActivityView view(services(), nullptr, m_calendar);
    view.setRange(ActivityView::Range::Quarter);
    QCoro::waitFor(view.load());
    // Nothing is stored in this test, so the list is filled with a record for every day of the
    // range: 90 days before today and today itself.
    EXPECT_EQ(view.days().size(), 91);
    view.setRange(ActivityView::Range::HalfYear);
    QCoro::waitFor(view.load());
    EXPECT_EQ(view.days().size(), 182);
}

// A closed window's view lives until its deferred deletion, and its load may resume after the
// store has gone: it stops there, keeping what it showed, instead of calling the freed store
// (ASan).
TEST_F(ActivityViewTest, ALoadStopsWhenTheStoreGoesWhileItWaits)
{
    // The store is local and on the heap so that it can be destroyed while the view lives on; the
    // fixture's own store would outlast the view.
    auto store = std::make_unique<ActivityStore>(m_folder.filePath(QStringLiteral("other")),
                                                 m_clock, m_calendar);
    ActivityEngine engine(*store, m_clock, m_folder.filePath(QStringLiteral("history")));
    ActivityView view({*store, engine, m_preferences, m_desktop, m_clock}, nullptr, m_calendar);
    // A QCoro task starts running at once and returns here at its first suspension. The load is
    // therefore already under way when the next line destroys the store.
    QCoro::Task<> load = view.load(); // waits for the import on the store's worker
    store.reset();
    QCoro::waitFor(load);
    // An unchanged view shows that the load ended early: a completed load would have left a list
    // of days, even for an empty store.
    EXPECT_TRUE(view.days().isEmpty());
    EXPECT_EQ(view.subtitleText(), QStringLiteral("No activity recorded yet"));
}

TEST_F(ActivityViewTest, SubtitleAndDayCountsFollowTheStreak)
{
    EXPECT_EQ(ActivityView::subtitle(40, 5), QStringLiteral("40 active days \u00B7 5 day streak"));
    // A streak of one day says nothing beyond the active count, so the subtitle leaves it out.
    EXPECT_EQ(ActivityView::subtitle(12, 1), QStringLiteral("12 active days"));
    EXPECT_EQ(ActivityView::subtitle(1, 1), QStringLiteral("1 active day"));
    EXPECT_EQ(ActivityView::dayCount(1), QStringLiteral("1 day"));
    EXPECT_EQ(ActivityView::dayCount(0), QStringLiteral("0 days"));
}

TEST_F(ActivityViewTest, RendersAPageToLookAt)
{
    // Forty days back from 10 March reach 30 January, and the codex run covers 13 January to 1
    // February. The runs meet on three days, so the picture includes the place where the tools
    // overlap.
    storeRun(QDate(2026, 3, 10), 40);
    storeRun(QDate(2026, 2, 1), 20, QStringLiteral("codex"));
    ActivityView view(services(), nullptr, m_calendar);
    view.resize(880, 620);
    QCoro::waitFor(view.load());
    const QImage page = view.grab().toImage();
    // The grabbed image is measured in device pixels, so this equality assumes a device pixel
    // ratio of 1.
    EXPECT_EQ(page.size(), QSize(880, 620));
    keepActivityRender(page, QStringLiteral("activity-view.png"));
}

TEST_F(ActivityViewTest, WindowOpensOnceAndWritesTheStoreWhenClosed)
{
    ActivityWindowController controller(services());
    controller.show();
    QWidget* first = controller.window();
    ASSERT_NE(first, nullptr);
    controller.show();
    // A second show must bring back the window already open, not create another with its own view.
    EXPECT_EQ(controller.window(), first);
    EXPECT_EQ(first->minimumSize(), QSize(720, 480));
    EXPECT_EQ(first->windowTitle(), QStringLiteral("Activity"));
    // The day is merged while the window is open, so there is something new for the close to write
    // out.
    storeRun(QDate(2026, 3, 10), 1);
    first->close();
    // The controller forgets the window as soon as it closes. The frame and the year's file are
    // checked without waiting, so both must be saved during the close itself.
    EXPECT_EQ(controller.window(), nullptr);
    EXPECT_TRUE(m_preferences.data(ActivityWindowController::kFrameKey).has_value());
    EXPECT_TRUE(QFileInfo::exists(m_folder.filePath(QStringLiteral("activity/2026.json"))));
    controller.show();
    ASSERT_NE(controller.window(), nullptr);
    // A reopened window gets a view that starts on the year range.
    EXPECT_EQ(controller.view()->range(), ActivityView::Range::Year);
}

// Every figure of the page and of a year's review sets its digits in cells, so the figures
// line up whatever the font: the statistics, the tools' days and the year's count.
TEST_F(ActivityViewTest, TheFiguresSetTheirDigitsInCells)
{
    storeRun(QDate(2026, 3, 10), 8);
    storeRun(QDate(2026, 1, 6), 1, QStringLiteral("mytool"));
    const auto setInCells = [](const QLabel* label) {
        // A plain QLabel makes the cast null and the result false, so replacing the label type
        // fails the test just as turning the setting off does.
        const auto* elided = dynamic_cast<const ui::kit::ElidedLabel*>(label);
        return elided && elided->hasMonospacedDigits();
    };
    ActivityView view(services(), nullptr, m_calendar);
    QCoro::waitFor(view.load());
    const QList<QLabel*> values = view.findChildren<QLabel*>(QStringLiteral("value"));
    // The labels are found by object name. Without this count a renamed label would leave the list
    // short or empty, and the loop would pass without checking it.
    ASSERT_EQ(values.size(), 4);
    for (const QLabel* value : values) {
        EXPECT_TRUE(setInCells(value)) << value->text().toStdString();
    }
    // Claude on 8 days, mytool on 1.
    for (const char* days : {"8", "1"}) {
        EXPECT_TRUE(quillmere::testing::setsDigitsInCells(view, QString::fromLatin1(days)));
    }

    YearInReviewView review(2026, services(), nullptr, m_calendar);
    QCoro::waitFor(review.load());
    QList<QLabel*> figures = review.findChildren<QLabel*>(QStringLiteral("value"));
    figures += review.findChildren<QLabel*>(QStringLiteral("activeDays"));
    figures += review.findChildren<QLabel*>(QStringLiteral("toolDays"));
    // Four tiles, the year's count of active days, and one day count each for claude and mytool.
    ASSERT_EQ(figures.size(), 4 + 1 + 2);
    for (const QLabel* figure : figures) {
        EXPECT_TRUE(setInCells(figure)) << figure->text().toStdString();
    }
}

TEST_F(ActivityViewTest, YearInReviewOfAnEmptyYearSaysSo)
{
    YearInReviewView review(2024, services(), nullptr, m_calendar);
    QCoro::waitFor(review.load());
    // A past year is listed in full whether or not anything was recorded; 2024 is a leap year,
    // hence 366.
    EXPECT_EQ(review.days().size(), 366);
    EXPECT_TRUE(review.showsEmptyMessage());
    EXPECT_FALSE(review.shareButton()->isEnabled());
}

TEST_F(ActivityViewTest, YearInReviewOfTheCurrentYearRunsToToday)
{
    storeRun(QDate(2026, 3, 10), 8);
    storeRun(QDate(2026, 1, 6), 1, QStringLiteral("mytool")); // a Tuesday
    YearInReviewView review(2026, services(), nullptr, m_calendar);
    QCoro::waitFor(review.load());
    EXPECT_EQ(review.days().size(), 69); // 31 + 28 + 10
    EXPECT_FALSE(review.showsEmptyMessage());
    // The longest streak is 3 to 10 March. March leads with 8 days against 1 in January, Tuesday
    // has 6 January, 3 March and 10 March, and two tools were used.
    EXPECT_EQ(review.tileValues(), (QStringList{"8 days", "March", "Tuesday", "2"}));
    EXPECT_EQ(review.achievementIDs(), QStringList{"streak_7"});
    keepActivityRender(review.grab().toImage(), QStringLiteral("year-in-review.png"));
}

// One day is "1 day", as the Activity window says of its streaks: under the count and in the
// longest streak alike; two are days.
struct ReviewDayCountCase {
    const char* name;
    int days;
    const char* count;
    const char* label;
    const char* streak;
};

const ReviewDayCountCase kReviewDayCountCases[] = {
    {"OneDay", 1, "1", "day building with AI", "1 day"},
    {"TwoDays", 2, "2", "days building with AI", "2 days"},
};

// The fixture already derives from ::testing::Test, so the row comes in through TableRow; a second
// Test base would make the class ambiguous.
class YearInReviewDayCountTest : public ActivityViewTest,
                                 public ::quillmere::testing::TableRow<ReviewDayCountCase> {};

TABLE_TEST_P(YearInReviewDayCountTest, ReadsDayForOne)
{
    const ReviewDayCountCase& c = GetParam();
    // The run ends on 6 January, so the row with two days covers the 5th and 6th, adjacent days
    // that also form the longest streak.
    storeRun(QDate(2026, 1, 6), c.days);
    YearInReviewView review(2026, services(), nullptr, m_calendar);
    QCoro::waitFor(review.load());
    const QLabel* count = review.findChild<QLabel*>(QStringLiteral("activeDays"));
    ASSERT_NE(count, nullptr);
    EXPECT_EQ(count->text(), QString::fromUtf8(c.count));
    // Texts of all labels are gathered so that the wrong plural is caught wherever it might
    // appear, not just in the labels looked up by name.
    QStringList texts;
    for (const QLabel* label : review.findChildren<QLabel*>()) {
        texts.append(label->text());
    }
    EXPECT_TRUE(texts.contains(QString::fromUtf8(c.label))) << texts.join(u'|').toStdString();
    EXPECT_FALSE(texts.contains(QStringLiteral("1 days")));
    // value(0) gives an empty string when there are no tiles, so a missing tile fails the
    // comparison instead of reading past the list.
    EXPECT_EQ(review.tileValues().value(0), QString::fromUtf8(c.streak));
    if (c.days == 1) {
        keepActivityRender(review.grab().toImage(), QStringLiteral("year-in-review-one-day.png"));
    }
}

INSTANTIATE_TABLE(Cases, YearInReviewDayCountTest, kReviewDayCountCases,
                  [](const auto& testCase) { return std::string(testCase.param.name); });

// A year in review is 1 January to 31 December on the user's own calendar, whatever the zone:
// the ranking calendar's UTC year would start on 31 December west of UTC and end on 1 January
// east of it. Now is 2026-03-10 12:00 UTC: 04:00 on 10 March in Los Angeles, 01:00 on
// 11 March in Auckland.
struct ReviewYearCase {
    const char* name;
    const char* zone;
    int year;
    qsizetype days;
    const char* first;
    const char* last;
};

// The current year shows the difference between the zones: 31 + 28 + 10 is 69 days in Los Angeles,
// while Auckland has already begun 11 March and gets 70. A past year has 365 days in both.
const ReviewYearCase kReviewYearCases[] = {
    {"WestPastYear", "America/Los_Angeles", 2025, 365, "2025-01-01", "2025-12-31"},
    {"EastPastYear", "Pacific/Auckland", 2025, 365, "2025-01-01", "2025-12-31"},
    {"WestCurrentYear", "America/Los_Angeles", 2026, 69, "2026-01-01", "2026-03-10"},
    {"EastCurrentYear", "Pacific/Auckland", 2026, 70, "2026-01-01", "2026-03-11"},
};

class YearInReviewZoneTest : public ActivityViewTest,
                             public ::quillmere::testing::TableRow<ReviewYearCase> {};

TABLE_TEST_P(YearInReviewZoneTest, RunsFromTheFirstToTheLastLocalDayOfTheYear)
{
    const ReviewYearCase& c = GetParam();
    const base::Calendar calendar{QTimeZone(QByteArray(c.zone))};
    // The fixture's store and engine work in UTC, so the test builds its own pair on the zone's
    // calendar and in separate folders. The store is declared first because the engine refers to
    // it.
    ActivityStore store{m_folder.filePath(QStringLiteral("zoned")), m_clock, calendar};
    ActivityEngine engine{store, m_clock, m_folder.filePath(QStringLiteral("zoned-history"))};
    // Active on the last day before the year and the first day after it, and on its first.
    QList<ActivityDay> stored;
    // The outer two keys are traps for 2025: a year shifted by one day at either end would take
    // one of them in and lose a day that belongs.
    for (const char* key : {"2024-12-31", "2025-01-01", "2025-12-31", "2026-01-01"}) {
        ActivityDay day{QString::fromLatin1(key), {}};
        day.providers.insert(QStringLiteral("claude"), {3, 0.0, 0, Confidence::Strong});
        stored.append(day);
    }
    QCoro::waitFor(store.merge(stored));

    YearInReviewView review(c.year, {store, engine, m_preferences, m_desktop, m_clock}, nullptr,
                            calendar);
    QCoro::waitFor(review.load());
    // The size has to match before front() and back() are used, since both need a list that is not
    // empty.
    ASSERT_EQ(review.days().size(), c.days);
    EXPECT_EQ(review.days().front().day, QString::fromLatin1(c.first));
    EXPECT_EQ(review.days().back().day, QString::fromLatin1(c.last));
    // 2025 holds its first and last day; 2026 so far only its first.
    EXPECT_EQ(ActivityStats::activeDays(review.days()), c.year == 2025 ? 2 : 1);
}

INSTANTIATE_TABLE(Cases, YearInReviewZoneTest, kReviewYearCases,
                  [](const auto& testCase) { return std::string(testCase.param.name); });

TEST(YearInReviewMonthTest, NamesTheMonthOrADash)
{
    const base::Calendar utc{QTimeZone::utc()};
    EXPECT_EQ(YearInReviewView::monthName(QStringLiteral("2026-03"), utc), QStringLiteral("March"));
    // A month that cannot be read and a month that is absent end in the same dash, so the tile has
    // a text in either case.
    EXPECT_EQ(YearInReviewView::monthName(QStringLiteral("2026-xx"), utc),
              QStringLiteral("\u2014"));
    EXPECT_EQ(YearInReviewView::monthName(std::nullopt, utc), QStringLiteral("\u2014"));
}

TEST_F(ActivityViewTest, ShareSheetOffersTheMonthFileAndCopies)
{
    storeRun(QDate(2026, 3, 10), 12);
    // The sheet takes its days as an argument and does not load them, so the last 30 days are read
    // from the store first. The offset is in seconds.
    QList<ActivityDay> days =
        QCoro::waitFor(m_store.days(m_clock.now() - 86400.0 * 30, m_clock.now()));
    ActivityShareSheet sheet(days, m_desktop, m_clock, m_preferences, nullptr, m_calendar);
    EXPECT_EQ(sheet.subject(), ActivityShareSheet::Subject::Month);
    // The share item is optional and is dereferenced from here on, so the test must stop if no
    // file was written.
    ASSERT_TRUE(sheet.shareItem());
    EXPECT_EQ(QFileInfo(*sheet.shareItem()).fileName(), QStringLiteral("quillmere-2026-03.png"));
    // Qt reports the rights of the file's owner and of the current user in separate bits. The mask
    // drops the owner's bits, leaving user, group and others to compare with 0700.
    EXPECT_EQ(QFileInfo(QFileInfo(*sheet.shareItem()).path()).permissions() & 0x0FFF,
              QFile::ReadUser | QFile::WriteUser | QFile::ExeUser); // 0700
    keepActivityRender(sheet.grab().toImage(), QStringLiteral("share-sheet.png"));
    sheet.setSubject(ActivityShareSheet::Subject::Streak);
    // Changing the subject replaces the offered file at once. This subject is not tied to a month
    // or year, so its name carries no date.
    EXPECT_EQ(QFileInfo(*sheet.shareItem()).fileName(), QStringLiteral("quillmere-activity.png"));

    sheet.copyImage();
    ASSERT_EQ(m_desktop.copiedImages.size(), 1);
    EXPECT_EQ(m_desktop.copiedImages.front().size(), QSize(2000, 1120));
    EXPECT_EQ(sheet.copyButton()->text(), QStringLiteral("Copied"));
    m_clock.advance(1.0);
    sheet.copyImage();
    // The copies happen at 0 and 1 seconds and the clock now stands at 2. The label is already
    // back, so the second copy did not put off the reset started by the first.
    m_clock.advance(1.0); // the first copy's reset falls due
    EXPECT_EQ(sheet.copyButton()->text(), QStringLiteral("Copy image"));
}

// The month card takes the days of now's ranking month (UTC) as the period statistics do: local
// midnights from a day before the month starts up to, not including, a day after now.
struct MonthCardCase {
    const char* name;
    const char* zone;
    const char* day;
    bool taken;
};

// With now at noon UTC on 10 March, the window runs from 28 February 00:00 UTC to just before 11
// March 12:00 UTC. Midnight of 28 February in New York is 05:00 UTC that day and falls inside;
// midnight of 12 March there is 04:00 UTC on the 12th, past the end.
const MonthCardCase kMonthCardCases[] = {
    {"UtcTwoDaysBefore", "UTC", "2026-02-27", false},
    {"UtcDayOfSlackBefore", "UTC", "2026-02-28", true},
    {"UtcFirstOfTheMonth", "UTC", "2026-03-01", true},
    {"UtcToday", "UTC", "2026-03-10", true},
    {"UtcDayAfterNow", "UTC", "2026-03-11", true},
    {"UtcTwoDaysAfterNow", "UTC", "2026-03-12", false},
    // West of UTC the last local day of February runs into March in UTC.
    {"WestTwoDaysBefore", "America/New_York", "2026-02-27", false},
    {"WestDayOfSlackBefore", "America/New_York", "2026-02-28", true},
    {"WestTwoDaysAfterNow", "America/New_York", "2026-03-12", false},
};

class MonthCardDaysTest : public ::quillmere::testing::TableTest<MonthCardCase> {};

TABLE_TEST_P(MonthCardDaysTest, TakesTheDaysOfTheRankingMonthWithADayOfSlack)
{
    const MonthCardCase& c = GetParam();
    const base::Calendar calendar{QTimeZone(QByteArray(c.zone))};
    ActivityDay day{QString::fromLatin1(c.day), {}};
    day.providers.insert(QStringLiteral("claude"), {3, 0.0, 0, Confidence::Strong});
    // One day is passed per row, so the size of the result says directly whether that day was
    // taken.
    const QList<ActivityDay> taken =
        ActivityShareSheet::cardDays(ActivityShareSheet::Subject::Month, {day}, kViewNow, calendar);
    EXPECT_EQ(taken.size(), c.taken ? 1 : 0);
    // The year and "My activity" take every day handed in.
    EXPECT_EQ(
        ActivityShareSheet::cardDays(ActivityShareSheet::Subject::Year, {day}, kViewNow, calendar)
            .size(),
        1);
}

INSTANTIATE_TABLE(Cases, MonthCardDaysTest, kMonthCardCases,
                  [](const auto& testCase) { return std::string(testCase.param.name); });

TEST(ActivityShareSheetTest, NamesFilesOnTheRankingCalendar)
{
    // 31 January 2026 23:30 at UTC-5 is already February in UTC.
    const base::Instant lateJanuary = base::Instant::fromSecondsSince1970(1769920200);
    EXPECT_EQ(ActivityShareSheet::fileBaseName(ActivityShareSheet::Subject::Month, lateJanuary),
              QStringLiteral("quillmere-2026-02"));
    EXPECT_EQ(ActivityShareSheet::fileBaseName(ActivityShareSheet::Subject::Year, lateJanuary),
              QStringLiteral("quillmere-2026"));
    EXPECT_EQ(ActivityShareSheet::subjectLabel(ActivityShareSheet::Subject::Streak),
              QStringLiteral("My activity"));
}

} // namespace
} // namespace quillmere::activity
