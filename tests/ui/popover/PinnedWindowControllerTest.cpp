/*
 * Checks the pinned usage window from two sides. Table-driven cases feed plain values to the free
 * helpers for font scale, tool choice, minimum size and frame placement, with no window built. The
 * remaining tests open real windows through a controller over the fixture's model and preferences,
 * then compare widgets and stored keys. Preferences are the link between sessions: closing a
 * window writes state that a later show reads back. Tool setup, tray mode and stored values are
 * put in place before show, and tests that look at rebuilt widgets first drain the event queue.
 */
#include "ui/popover/PinnedWindowController.h"

#include "base/Preferences.h"
#include "model/AppViewModelFixture.h"
#include "support/TableTest.h"
#include "support/TempHome.h"
#include "sync/OtherMacAccounts.h"
#include "sync/OtherMacAccountsService.h"
#include "ui/kit/SelectionPillModifier.h"
#include "ui/popover/PinnedWindow.h"
#include "ui/popover/PopoverFooter.h"

#include <QCoreApplication>
#include <QEvent>
#include <QGuiApplication>
#include <QJsonObject>
#include <QLabel>
#include <QPushButton>
#include <QRect>
#include <QScreen>

#include <gtest/gtest.h>

#include <optional>

namespace quillmere::ui::popover {
namespace {

const QString kPinned = QStringLiteral("QM.pinnedWindowFontSizeMultiplier");
const QString kPopover = QStringLiteral("QM.popoverFontSizeMultiplier");

// An empty optional means the key is not written at all, which differs from storing 1.0: seeding
// acts on an absent pinned value and leaves a present one alone.
struct SeedCase {
    const char* name;
    std::optional<double> popover;
    std::optional<double> pinned;
    double expected;
};

const SeedCase kSeedCases[] = {
    {"NothingStored", std::nullopt, std::nullopt, 1.0},
    {"SmallerPopoverRaisedToOne", 0.8, std::nullopt, 1.0},
    {"LargerPopoverCopied", 1.3, std::nullopt, 1.3},
    {"PinnedValueKept", 1.3, 0.9, 0.9},
};

class PinnedWindowSeedTest : public ::quillmere::testing::TableTest<SeedCase> {
protected:
    // Declared before the preferences because their path is taken from it. Members are destroyed
    // in reverse order, so the preferences go first while the temporary home still exists.
    quillmere::testing::TempHome m_home;
    base::Preferences m_preferences{m_home.file(QStringLiteral("prefs.json"))};
};

TABLE_TEST_P(PinnedWindowSeedTest, SeedsOnlyAnUnsetMultiplier)
{
    const SeedCase& c = GetParam();
    if (c.popover) {
        m_preferences.setDouble(kPopover, *c.popover);
    }
    if (c.pinned) {
        m_preferences.setDouble(kPinned, *c.pinned);
    }
    // The helper runs after both optional writes, so it sees the stored state as a starting
    // program would.
    PinnedWindowController::seedPinnedFontScale(m_preferences);
    EXPECT_EQ(m_preferences.doubleValue(kPinned), c.expected);
}

INSTANTIATE_TABLE(Cases, PinnedWindowSeedTest, kSeedCases,
                  [](const auto& testCase) { return std::string(testCase.param.name); });

// A string under the popover key must neither fail nor leave the pinned key unset; seeding goes on
// as if nothing usable were stored and writes 1.0.
TEST(PinnedWindowSeedTextTest, PopoverValueOfAnotherTypeCountsAsOne)
{
    quillmere::testing::TempHome home;
    base::Preferences preferences(home.file(QStringLiteral("prefs.json")));
    preferences.setString(kPopover, QStringLiteral("large"));
    PinnedWindowController::seedPinnedFontScale(preferences);
    EXPECT_EQ(preferences.doubleValue(kPinned), 1.0);
}

// The stored text is raw, as read from preferences, and need not name a tool. The list holds the
// visible tools in display order, so its first entry is the fallback.
struct SelectedToolCase {
    const char* name;
    const char* stored;
    QList<core::ToolID> tools;
    core::ToolID expected;
};

// Text is first turned into a tool and then checked against the list. "codex" is a real tool but
// is absent from {Kimi}, so Kimi is chosen. Text that names no tool counts as Claude, which is
// also the result when the list is empty and there is no first entry to fall back to.
const SelectedToolCase kSelectedToolCases[] = {
    {"StoredToolShown", "qwen", {core::ToolID::Kimi, core::ToolID::Qwen}, core::ToolID::Qwen},
    {"HiddenToolFallsBackToFirst", "codex", {core::ToolID::Kimi}, core::ToolID::Kimi},
    {"OverviewMarkerReadsAsClaude",
     "__qm_home__",
     {core::ToolID::Claude, core::ToolID::Kimi},
     core::ToolID::Claude},
    {"UnknownTextWithoutToolsIsClaude", "nonsense", {}, core::ToolID::Claude},
};

class PinnedSelectedToolTest : public ::quillmere::testing::TableTest<SelectedToolCase> {};

TABLE_TEST_P(PinnedSelectedToolTest, FallsBackToTheFirstVisibleTool)
{
    const SelectedToolCase& c = GetParam();
    EXPECT_EQ(pinnedSelectedTool(QString::fromUtf8(c.stored), c.tools), c.expected);
}

INSTANTIATE_TABLE(Cases, PinnedSelectedToolTest, kSelectedToolCases,
                  [](const auto& c) { return std::string(c.param.name); });

struct MinimumSizeCase {
    const char* name;
    double scale;
    QSize available;
    QSize expected;
};

// The base size is 320 by 360, multiplied by the scale after that is capped at 1.8: 2.5 gives 576
// by 648. The available size then limits the result, but that limit itself is not taken below the
// base, so a 200 by 200 screen still yields 320 by 360. The base is no floor for the scaled size:
// 0.8 gives 256 by 288.
const MinimumSizeCase kMinimumSizeCases[] = {
    {"ScaleOneAndAHalf", 1.5, {1880, 1020}, {480, 540}},
    {"SmallScale", 0.8, {1880, 1020}, {256, 288}},
    {"ClampedTo18", 2.5, {1880, 1020}, {576, 648}},
    {"NeverMoreThanAvailable", 1.8, {500, 500}, {500, 500}},
    {"BaseWinsOverATinyScreen", 1.8, {200, 200}, {320, 360}},
};

class PinnedMinimumSizeTest : public ::quillmere::testing::TableTest<MinimumSizeCase> {};

TABLE_TEST_P(PinnedMinimumSizeTest, FollowsTheTextScale)
{
    const MinimumSizeCase& c = GetParam();
    EXPECT_EQ(pinnedMinimumSize(c.scale, c.available), c.expected);
}

INSTANTIATE_TABLE(Cases, PinnedMinimumSizeTest, kMinimumSizeCases,
                  [](const auto& c) { return std::string(c.param.name); });

struct FrameCase {
    const char* name;
    QRect frame;
    QList<QRect> screens; // primary first
    QRect expected;
};

// The right monitor spans x 1920 to 3199 and is 56 pixels shorter than the laptop screen; the left
// one has negative x, so a negative position is not in itself off screen.
const QRect kLaptop{0, 0, 1920, 1080};
const QRect kRightMonitor{1920, 0, 1280, 1024};
const QRect kLeftMonitor{-1280, 0, 1280, 1024};

// A frame stays put while at least half of it is visible. At x 1740, 180 of 360 columns show and
// it is kept; at 1741 only 179 show and it moves to 1920 - 360 = 1560. An axis that already fits
// is left alone, so MonitorGone keeps y 300. The target is the screen it overlaps, not simply the
// primary: 3000,900 goes to 3200 - 400 = 2800 and 1024 - 300 = 724 on the right monitor. An
// oversized frame shrinks to the screen, and with no screens the frame is returned unchanged.
const FrameCase kFrameCases[] = {
    {"OnTheScreen", {100, 120, 360, 560}, {kLaptop}, {100, 120, 360, 560}},
    {"AcrossTwoScreens", {1800, 100, 360, 560}, {kLaptop, kRightMonitor}, {1800, 100, 360, 560}},
    {"OnAScreenLeftOfThePrimary",
     {-1000, 100, 360, 560},
     {kLaptop, kLeftMonitor},
     {-1000, 100, 360, 560}},
    {"MonitorGone", {2400, 300, 360, 560}, {kLaptop}, {1560, 300, 360, 560}},
    {"MonitorGoneBelow", {200, 1500, 360, 560}, {kLaptop}, {200, 520, 360, 560}},
    {"HalfOffTheRightEdgeStays", {1740, 100, 360, 560}, {kLaptop}, {1740, 100, 360, 560}},
    {"MoreThanHalfOffTheRightEdge", {1741, 100, 360, 560}, {kLaptop}, {1560, 100, 360, 560}},
    {"MostlyOffTheLeftEdge", {-300, 50, 360, 560}, {kLaptop}, {0, 50, 360, 560}},
    {"HangsBelowTheShorterMonitor",
     {3000, 900, 400, 300},
     {kLaptop, kRightMonitor},
     {2800, 724, 400, 300}},
    {"LargerThanTheScreen", {-50, -50, 3000, 2000}, {kLaptop}, {0, 0, 1920, 1080}},
    {"NoScreens", {5000, 5000, 360, 560}, {}, {5000, 5000, 360, 560}},
};

class PinnedFrameTest : public ::quillmere::testing::TableTest<FrameCase> {};

TABLE_TEST_P(PinnedFrameTest, PullsTheFrameOntoAConnectedScreen)
{
    const FrameCase& c = GetParam();
    EXPECT_EQ(pinnedFrameOnScreens(c.frame, c.screens), c.expected);
}

INSTANTIATE_TABLE(Cases, PinnedFrameTest, kFrameCases,
                  [](const auto& c) { return std::string(c.param.name); });

// A controller over the fixture's model and preferences; windows are deleted at the end.
class PinnedWindowTest : public app::testing::AppViewModelFixture {
protected:
    // Closing leaves the window to deferred deletion, which no running event loop would carry out
    // here, so the posted deletions are delivered by hand. This body runs before the members and
    // the base fixture are destroyed, so the windows go while the model and preferences they use
    // still exist.
    ~PinnedWindowTest() override
    {
        m_controller.close();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }

    // Makes exactly these tools visible. The sets carry no order, so the list is passed separately
    // as the tool order; its first entry is what the window falls back to when the stored tool is
    // not visible.
    void showTools(const QList<core::ToolID>& tools)
    {
        QSet<core::ToolID> set;
        for (const core::ToolID tool : tools) {
            fake(tool).configured = true;
            set.insert(tool);
        }
        model().setEnabledToolIDs(set);
        model().setMenuBarEnabledToolIDs(set);
        model().setToolOrder(tools);
    }

    // As the program wires it without a tray: the quit makes later closes the application's.
    void goWithoutTray()
    {
        // The handler stands in for the application's quit: it counts the request, then tells the
        // controller that later closes belong to the quit. Without that second step the close that
        // follows a quit would be taken for a new request and the count would reach 2.
        m_controller.setWithoutTray([this] {
            ++quits;
            m_controller.prepareForQuit();
        });
    }

    PinnedWindowController m_controller{m_preferences};
    int quits = 0;
};

TEST_F(PinnedWindowTest, OpeningRecordsItAndOpeningAgainKeepsOneWindow)
{
    showTools({core::ToolID::Kimi, core::ToolID::Qwen});
    m_controller.show(model());
    PinnedWindow* first = m_controller.window();
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(first->windowTitle(), QStringLiteral("Quillmere Usage"));
    EXPECT_TRUE(first->windowFlags().testFlag(Qt::WindowStaysOnTopHint));
    EXPECT_EQ(m_preferences.boolValue(QStringLiteral("QM.pinnedWindow.open")), true);
    // A second show must reuse the open window; comparing pointers proves that nothing was
    // rebuilt.
    m_controller.show(model());
    EXPECT_EQ(m_controller.window(), first);
}

TEST_F(PinnedWindowTest, ReopeningRestoresToolAndFrame)
{
    showTools({core::ToolID::Kimi, core::ToolID::Qwen});
    m_controller.show(model());
    m_controller.window()->selectTool(core::ToolID::Qwen);
    // Larger than the 320 by 360 minimum and placed near the top left, so that on reopening
    // neither the minimum size nor the pull onto a screen alters it.
    const QRect frame(140, 120, 420, 600);
    m_controller.window()->setGeometry(frame);
    m_controller.close();
    EXPECT_EQ(m_controller.window(), nullptr);
    EXPECT_EQ(m_preferences.boolValue(QStringLiteral("QM.pinnedWindow.open")), false);

    // A second controller shares nothing with the first but the preferences, so whatever it
    // restores must have been stored. It is closed explicitly because the fixture's destructor
    // closes only its own controller.
    PinnedWindowController afterRestart(m_preferences);
    afterRestart.show(model());
    ASSERT_NE(afterRestart.window(), nullptr);
    EXPECT_EQ(afterRestart.window()->selectedTool(), core::ToolID::Qwen);
    EXPECT_EQ(afterRestart.window()->geometry(), frame);
    afterRestart.close();
}

TEST_F(PinnedWindowTest, ClosingByTheWindowRecordsItClosed)
{
    showTools({core::ToolID::Kimi});
    m_controller.show(model());
    // Goes through the widget's own close, as a title bar button would, and not through the
    // controller. The controller has to notice it at once: its pointer is null before any event is
    // processed.
    m_controller.window()->close();
    EXPECT_EQ(m_controller.window(), nullptr);
    EXPECT_EQ(m_preferences.boolValue(QStringLiteral("QM.pinnedWindow.open")), false);
}

// Quitting closes every window; the pinned one comes back at the next start.
TEST_F(PinnedWindowTest, AWindowOpenAtQuitStaysRecordedOpen)
{
    showTools({core::ToolID::Kimi});
    m_controller.show(model());
    // Must come before the close. The same close without it records the window as closed, and it
    // would not be reopened at the next start.
    m_controller.prepareForQuit();
    m_controller.window()->close();
    EXPECT_EQ(m_controller.window(), nullptr);
    EXPECT_EQ(m_preferences.boolValue(QStringLiteral("QM.pinnedWindow.open")), true);
}

// Without a tray the window is the way in: it carries the footer, and closing it quits.
TEST_F(PinnedWindowTest, WithoutATrayTheWindowCarriesTheFooterAndClosingItQuits)
{
    goWithoutTray();
    showTools({core::ToolID::Kimi});
    m_controller.show(model());
    auto* footer = m_controller.window()->findChild<PopoverFooter*>();
    ASSERT_NE(footer, nullptr);
    EXPECT_NE(footer->findChild<QWidget*>(QStringLiteral("settings")), nullptr);

    // Emitting the footer's signal reaches the quit handler directly. The close after it then has
    // to leave both the count and the stored open state as they are.
    Q_EMIT footer->quitRequested();
    EXPECT_EQ(quits, 1);
    m_controller.window()->close();
    EXPECT_EQ(quits, 1); // already quitting
    EXPECT_EQ(m_preferences.boolValue(QStringLiteral("QM.pinnedWindow.open")), true);
}

TEST_F(PinnedWindowTest, WithoutATrayClosingTheWindowQuitsAndKeepsItForTheNextStart)
{
    goWithoutTray();
    showTools({core::ToolID::Kimi});
    m_controller.show(model());
    // Here the close itself is the quit request, so it must call the handler once and, unlike a
    // close with a tray, keep the window recorded as open.
    m_controller.window()->close();
    EXPECT_EQ(quits, 1);
    EXPECT_EQ(m_preferences.boolValue(QStringLiteral("QM.pinnedWindow.open")), true);
}

TEST_F(PinnedWindowTest, WithATrayTheWindowHasNoFooter)
{
    showTools({core::ToolID::Kimi});
    m_controller.show(model());
    EXPECT_EQ(m_controller.window()->findChild<PopoverFooter*>(), nullptr);
}

TEST_F(PinnedWindowTest, NoTrayNoticeShowsUntilDismissed)
{
    showTools({core::ToolID::Kimi});
    // Asked for before any window exists, so the controller has to remember the request and apply
    // it when the window is built.
    m_controller.showNoTrayNotice();
    m_controller.show(model());
    QWidget* notice = m_controller.window()->noTrayNotice();
    ASSERT_NE(notice, nullptr);
    // Tests the widget's own hidden flag, which does not depend on whether its parents are on
    // screen.
    EXPECT_FALSE(notice->isHidden());
    const auto* text = notice->findChild<QLabel*>(QStringLiteral("noTrayText"));
    ASSERT_NE(text, nullptr);
    EXPECT_TRUE(text->text().contains(QStringLiteral("AppIndicator")));

    auto* dismiss = notice->findChild<QPushButton*>(QStringLiteral("dismissNoTray"));
    ASSERT_NE(dismiss, nullptr);
    dismiss->click();
    EXPECT_TRUE(notice->isHidden());
    EXPECT_FALSE(m_controller.showsNoTrayNotice());
    // Said once: a window built again later does not repeat it.
    m_controller.close();
    m_controller.show(model());
    EXPECT_EQ(m_controller.window()->noTrayNotice(), nullptr);
}

TEST_F(PinnedWindowTest, WithATrayThereIsNoNotice)
{
    showTools({core::ToolID::Kimi});
    m_controller.show(model());
    EXPECT_EQ(m_controller.window()->noTrayNotice(), nullptr);
}

TEST_F(PinnedWindowTest, DamagedFrameIsIgnored)
{
    showTools({core::ToolID::Kimi});
    // A negative width with the other three values missing. The whole entry has to be dropped in
    // favour of a default size; the checks ask for at least the minimum at scale 1, not for one
    // exact size.
    m_preferences.setDictionary(QStringLiteral("QM.pinnedWindow.frame"),
                                QJsonObject{{QStringLiteral("width"), -5}});
    m_controller.show(model());
    EXPECT_GE(m_controller.window()->width(), 320);
    EXPECT_GE(m_controller.window()->height(), 360);
}

TEST_F(PinnedWindowTest, FrameOfAMonitorThatIsGoneOpensOnTheScreen)
{
    showTools({core::ToolID::Kimi});
    m_preferences.setDictionary(QStringLiteral("QM.pinnedWindow.frame"),
                                QJsonObject{{QStringLiteral("x"), 5000},
                                            {QStringLiteral("y"), 5000},
                                            {QStringLiteral("width"), 360},
                                            {QStringLiteral("height"), 400}});
    m_controller.show(model());
    const QRect screen = QGuiApplication::primaryScreen()->availableGeometry();
    // The whole window must lie inside the available area, not merely touch it. The position is
    // printed on failure because it depends on the screen of the machine running the test.
    EXPECT_TRUE(screen.contains(m_controller.window()->geometry()))
        << m_controller.window()->geometry().x() << "," << m_controller.window()->geometry().y();
}

TEST_F(PinnedWindowTest, OneToolShowsATitleInsteadOfTabs)
{
    showTools({core::ToolID::Kimi});
    m_controller.show(model());
    const auto* title = m_controller.window()->findChild<QLabel*>(QStringLiteral("title"));
    ASSERT_NE(title, nullptr);
    EXPECT_EQ(title->text(), QStringLiteral("Kimi"));
    EXPECT_EQ(title->font().pointSizeF(), 13.0); // the headline font
    EXPECT_EQ(title->font().weight(), QFont::DemiBold);
    EXPECT_EQ(title->contentsMargins(), QMargins(12, 0, 12, 0));
    EXPECT_EQ(m_controller.window()->findChild<QWidget*>(QStringLiteral("tabBar")), nullptr);
}

TEST_F(PinnedWindowTest, OverviewTabComesAndGoesWithOtherComputersAccounts)
{
    showTools({core::ToolID::Kimi});
    m_controller.show(model());
    // Changes to the accounts rebuild the header through the event queue. The first call runs that
    // rebuild; the second destroys the replaced widgets, which findChild could otherwise still
    // return.
    const auto overviewTab = [this] {
        QCoreApplication::processEvents(); // the queued rebuild
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        return m_controller.window()->findChild<QWidget*>(QStringLiteral("overviewTab"));
    };
    ASSERT_EQ(overviewTab(), nullptr);

    sync::OtherMacAccounts::Account remote;
    remote.id = QStringLiteral("remote:studio:claude");
    remote.machineID = QStringLiteral("studio");
    m_otherMacs.setAccounts({remote}, base::Instant::fromSecondsSince1970(1'800'000'000));
    // One visible tool normally gets a plain title, so this tab appears purely because another
    // computer now has an account.
    EXPECT_NE(overviewTab(), nullptr);

    m_otherMacs.setAccounts({}, base::Instant::fromSecondsSince1970(1'800'000'060));
    EXPECT_EQ(overviewTab(), nullptr);
}

// The tabs look as the popover's: the chosen one on a selection pill, the overview tab 34 points
// wide; the pin sits on a circle of the text colour, fainter while the window may go behind.
TEST_F(PinnedWindowTest, TabsAndPinLookAsTheirParts)
{
    showTools({core::ToolID::Kimi, core::ToolID::Qwen});
    // Stored before show, so the window opens on Qwen although Kimi is first in the order.
    m_preferences.setString(QStringLiteral("QM.pinnedWindow.toolRaw"), QStringLiteral("qwen"));
    m_controller.show(model());
    PinnedWindow& window = *m_controller.window();
    // True needs the tab, its pill modifier and the selected state together; a missing tab or
    // modifier reads as not selected and is not dereferenced.
    const auto pill = [&window](const char* name) {
        const auto* tab = window.findChild<QWidget*>(QString::fromLatin1(name));
        const auto* modifier = tab ? tab->findChild<kit::SelectionPillModifier*>() : nullptr;
        return modifier && modifier->isSelected();
    };
    EXPECT_TRUE(pill("tab.qwen"));
    EXPECT_FALSE(pill("tab.kimi"));
    ASSERT_NE(window.findChild<QWidget*>(QStringLiteral("overviewTab")), nullptr);
    EXPECT_EQ(window.findChild<QWidget*>(QStringLiteral("overviewTab"))->width(), 34);
    const QColor text = window.palette().color(QPalette::WindowText);
    const auto circle = [&text](int alpha) {
        return QStringLiteral("background: rgba(%1,%2,%3,%4)")
            .arg(text.red())
            .arg(text.green())
            .arg(text.blue())
            .arg(alpha);
    };
    auto* pin = window.findChild<QPushButton*>(QStringLiteral("alwaysOnTop"));
    ASSERT_NE(pin, nullptr);
    EXPECT_TRUE(pin->styleSheet().contains(circle(26))); // 0.1 of 255
    window.setAlwaysOnTop(false);
    QCoreApplication::processEvents(); // the queued rebuild
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    // Looked up again because the rebuild may have deleted the button the earlier pointer refers
    // to. The alphas are rounded: 25.5 to 26 before and 12.75 to 13 now.
    pin = window.findChild<QPushButton*>(QStringLiteral("alwaysOnTop"));
    EXPECT_TRUE(pin->styleSheet().contains(circle(13))); // 0.05 of 255
}

TEST_F(PinnedWindowTest, OpeningAnAccountSwitchesTheWindowToIt)
{
    showTools({core::ToolID::Kimi, core::ToolID::Qwen});
    m_controller.show(model());
    PinnedWindow& window = *m_controller.window();
    window.openAccount(QStringLiteral("qwen"), QStringLiteral("tool:qwen"));
    EXPECT_EQ(m_preferences.string(QStringLiteral("QM.pinnedWindow.toolRaw")),
              QStringLiteral("qwen"));
    EXPECT_EQ(model().selectedAccountID().value(core::ToolID::Qwen), QStringLiteral("tool:qwen"));
    // No account clears the tool's entry from the model's selection, so the test asks for absence
    // of the key and not for an empty value.
    window.openAccount(QStringLiteral("qwen"), std::nullopt);
    EXPECT_FALSE(model().selectedAccountID().contains(core::ToolID::Qwen));
    // An unknown tool name must be ignored: the stored tool remains "qwen" and is not replaced by
    // a fallback.
    window.openAccount(QStringLiteral("nothing"), QStringLiteral("x"));
    EXPECT_EQ(m_preferences.string(QStringLiteral("QM.pinnedWindow.toolRaw")),
              QStringLiteral("qwen"));
}

TEST_F(PinnedWindowTest, AlwaysOnTopButtonFlipsTheStoredSettingAndTheWindow)
{
    showTools({core::ToolID::Kimi});
    m_controller.show(model());
    m_controller.window()->setAlwaysOnTop(false);
    EXPECT_EQ(m_preferences.boolValue(QStringLiteral("QM.pinnedWindow.alwaysOnTop")), false);
    EXPECT_FALSE(m_controller.window()->windowFlags().testFlag(Qt::WindowStaysOnTopHint));
    // Qt hides a widget when its window flags change, so the window has to be shown again after
    // the switch; without that it would vanish when the setting is flipped.
    EXPECT_TRUE(m_controller.window()->isVisible());
}

} // namespace
} // namespace quillmere::ui::popover
