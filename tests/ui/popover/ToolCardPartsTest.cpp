/*
 * Checks the pieces the tool cards are put together from: the history cards and their ids, the
 * refresh footer, and the helpers that tie a switch or a card's content to an object. The history
 * tests record into the fixture's two histories and then ask cards() what there is to show. The
 * remaining tests mostly concern lifetimes: a card, switch or content function may outlive the
 * view or model it was made from, and must then answer with null or false. To prove it they hold
 * that object in a unique_ptr, use the result once, destroy the object and use the result again.
 */
#include "ui/popover/ToolCardParts.h"

#include "base/Clock.h"
#include "base/Preferences.h"
#include "core/UsageHistory.h"
#include "history/DailyUsageHistory.h"
#include "support/TableTest.h"
#include "support/TempHome.h"
#include "ui/popover/RefreshStatusFooter.h"

#include <QObject>
#include <QWidget>

#include <gtest/gtest.h>

#include <memory>
#include <string>

namespace quillmere::ui::popover {
namespace {

using core::UsageHistory;
using core::UsageSnapshot;

// The clock starts here and the recorded points are placed relative to it, so nothing depends on
// the real time.
const base::Instant kToolCardsNow = base::Instant::fromSecondsSince1970(1'800'000'000);

class ToolCardPartsTest : public ::testing::Test {
protected:
    // Set in the constructor, so it already holds when a test records its first reading.
    ToolCardPartsTest() { daily.isDisplayOnly = true; }

    // Makes a new set at each call, so a test records first and calls this afterwards.
    UsageHistoryCards cards() { return {pace, daily, clock, preferences, QColor(52, 199, 89)}; }
    // Two points ten minutes apart, 5 points off pace: a chart worth drawing.
    void recordPace()
    {
        // Replaces the empty history the fixture starts with, keeping the same 18000.0. The points
        // lie 600 and 60 seconds before now.
        pace = UsageHistory::displayOnly({{kToolCardsNow - 600, 0.0}, {kToolCardsNow - 60, 5.0}},
                                         18000.0);
    }
    void recordDay() { daily.recordPercent(40.0, std::nullopt, kToolCardsNow - 60); }

    // The order of the members matters: preferences takes its path from home, so home must be
    // built first, and it is destroyed last.
    quillmere::testing::TempHome home;
    base::Preferences preferences{home.file(QStringLiteral("preferences.json"))};
    base::ManualClock clock{kToolCardsNow};
    UsageHistory pace = UsageHistory::displayOnly({}, 18000.0);
    history::DailyUsageHistory daily;
};

// The two flags choose which of the fixture's record functions run before the ids are read.
struct HistoryIDsCase {
    const char* name;
    bool paced;
    bool usedToday;
    QStringList ids;
};

// The lists are compared in order, so with both histories filled the pace card must come before
// the daily one.
const HistoryIDsCase kHistoryIDsCases[] = {
    {"NothingRecorded", false, false, {}},
    {"PaceOnly", true, false, {QStringLiteral("usageRate")}},
    {"DayOnly", false, true, {QStringLiteral("dailyUsage")}},
    {"Both", true, true, {QStringLiteral("usageRate"), QStringLiteral("dailyUsage")}},
};

// Takes the histories from the fixture and the parameter from TableRow, so the cases share the
// setup of the plain tests.
class ToolCardPartsIDsTest : public ToolCardPartsTest,
                             public ::quillmere::testing::TableRow<HistoryIDsCase> {};

TABLE_TEST_P(ToolCardPartsIDsTest, OffersTheCardsWithSomethingToShow)
{
    const HistoryIDsCase& c = GetParam();
    if (c.paced) {
        recordPace();
    }
    if (c.usedToday) {
        recordDay();
    }
    EXPECT_EQ(cards().ids(), c.ids);
}

INSTANTIATE_TABLE(Cases, ToolCardPartsIDsTest, kHistoryIDsCases,
                  [](const auto& testCase) { return std::string(testCase.param.name); });

TEST_F(ToolCardPartsTest, EachHistoryCardHasItsHeading)
{
    QWidget view;
    // Nothing was recorded in this test, and ids() would offer no card, yet card() still gives the
    // heading for an id it knows.
    const std::optional<core::PopoverCard> rate = cards().card(QStringLiteral("usageRate"), &view);
    ASSERT_TRUE(rate);
    EXPECT_EQ(rate->id, QStringLiteral("usageRate"));
    EXPECT_EQ(rate->title, QStringLiteral("Pace"));
    EXPECT_EQ(rate->icon, QStringLiteral("waveform.path.ecg"));
    const std::optional<core::PopoverCard> day = cards().card(QStringLiteral("dailyUsage"), &view);
    ASSERT_TRUE(day);
    EXPECT_EQ(day->title, QStringLiteral("Daily Usage"));
    EXPECT_EQ(day->icon, QStringLiteral("chart.bar.fill"));
    // An id that is not one of the history cards gives an empty optional.
    EXPECT_FALSE(cards().card(QStringLiteral("stats"), &view));
}

TEST_F(ToolCardPartsTest, ContentIsBuiltOnlyWhileTheViewLives)
{
    recordPace();
    recordDay();
    // Held by pointer so that it can be destroyed halfway through, while the two cards made from
    // it live on.
    auto view = std::make_unique<QWidget>();
    const core::PopoverCard rate = *cards().card(QStringLiteral("usageRate"), view.get());
    const core::PopoverCard day = *cards().card(QStringLiteral("dailyUsage"), view.get());
    // The parent of the built widgets is not the view, so it is still valid for the calls made
    // after the view is gone.
    QWidget host;
    QWidget* chart = rate.content(&host);
    ASSERT_NE(chart, nullptr);
    EXPECT_EQ(chart->objectName(), QStringLiteral("usageRate"));
    QWidget* panel = day.content(&host);
    ASSERT_NE(panel, nullptr);
    EXPECT_EQ(panel->objectName(), QStringLiteral("dailyUsage"));
    // From here the content functions have no view to build through; they must notice that and
    // return null.
    view.reset();
    EXPECT_EQ(rate.content(&host), nullptr);
    EXPECT_EQ(day.content(&host), nullptr);
}

TEST_F(ToolCardPartsTest, TheFooterTellsTheReadingsTimes)
{
    QWidget view;
    QWidget* shown = toolRefreshFooter(kToolCardsNow - 120, kToolCardsNow + 180, clock, &view);
    // Gives null if the function returned some other widget, which the assertion below catches
    // before the footer is used.
    const auto* footer = qobject_cast<RefreshStatusFooter*>(shown);
    ASSERT_NE(footer, nullptr);
    EXPECT_EQ(footer->parent(), &view);
    // Two fields are filled in and the rest keep their defaults, so the comparison also fails if
    // the footer had set something more.
    RefreshStatus expected;
    expected.lastUpdated = kToolCardsNow - 120;
    expected.nextRefreshAt = kToolCardsNow + 180;
    EXPECT_EQ(footer->status(), expected);
}

// Has no signals or properties: the switch is given the getter and setter as member pointers and
// needs nothing else from the model.
class ToolCardPartsFakeModel : public QObject {
public:
    bool isOn() const { return m_on; }
    void setOn(bool on) { m_on = on; }

private:
    bool m_on = false;
};

TEST(ToolCardPartsSwitchTest, ReadsAndWritesTheModelWhileItLives)
{
    auto model = std::make_unique<ToolCardPartsFakeModel>();
    const core::CardSwitch toggle =
        modelCardSwitch(model.get(), &ToolCardPartsFakeModel::isOn, &ToolCardPartsFakeModel::setOn);
    EXPECT_FALSE(toggle.get());
    toggle.set(true);
    EXPECT_TRUE(model->isOn());
    EXPECT_TRUE(toggle.get());
    model.reset();
    // The model was on when it was destroyed, so false here is the answer for a missing model and
    // not the last value read.
    EXPECT_FALSE(toggle.get());
    toggle.set(true); // nothing to write to
}

// Stands in for a card's view; its build function has the shape viewCardContent expects, taking
// the parent and returning the new widget.
class ToolCardPartsFakeView : public QWidget {
public:
    QWidget* build(QWidget* parent)
    {
        auto* built = new QWidget(parent);
        built->setObjectName(QStringLiteral("built"));
        return built;
    }
};

TEST(ToolCardPartsContentTest, BuildsThroughTheViewWhileItLives)
{
    auto view = std::make_unique<ToolCardPartsFakeView>();
    const core::CardContent content = viewCardContent(view.get(), &ToolCardPartsFakeView::build);
    QWidget host;
    QWidget* built = content(&host);
    ASSERT_NE(built, nullptr);
    EXPECT_EQ(built->objectName(), QStringLiteral("built"));
    // The built widget belongs to the host it was asked for, not to the view, so it survives the
    // reset below.
    EXPECT_EQ(built->parent(), &host);
    view.reset();
    EXPECT_EQ(content(&host), nullptr);
}

} // namespace
} // namespace quillmere::ui::popover
