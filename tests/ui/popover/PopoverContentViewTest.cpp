/*
 * Tests the popover from its content view out to its window, footer and pinned counterpart, over
 * fake tools. PopoverFixture builds the view on first use, so a test sets up tools and preferences
 * and then asks view() or child(), which finds parts by object name. Later changes reach the view
 * at once, through rebuild(), or through queued work that needs processEvents(). Window placement
 * and the footer's update line are plain functions, tested by tables without a view. The storage
 * notice, the content builders and the application font belong to the whole process, so tests that
 * change them put them back.
 */
#include "ui/popover/PopoverContentView.h"

#include "base/Clock.h"
#include "base/StorageNotice.h"
#include "model/AppViewModelFixture.h"
#include "providers/cursor/CursorUsageData.h"
#include "providers/secondary/SecondaryAccountViewModel.h"
#include "services/AppUpdater.h"
#include "support/TableTest.h"
#include "support/TestPaths.h"
#include "system/Symbols.h"
#include "ui/kit/CardStyle.h"
#include "ui/kit/ProviderAccent.h"
#include "ui/kit/ProviderTabLabel.h"
#include "ui/kit/StatusDot.h"
#include "ui/popover/CursorActivityCards.h"
#include "ui/popover/PinnedWindow.h"
#include "ui/popover/PinnedWindowController.h"
#include "ui/popover/PopoverCardEditing.h"
#include "ui/popover/PopoverCardStack.h"
#include "ui/popover/PopoverFooter.h"
#include "ui/popover/PopoverToolContent.h"
#include "ui/popover/PopoverWindow.h"
#include "ui/settings/ProviderHideRow.h"

#include <QApplication>
#include <QFont>
#include <QFontMetrics>
#include <QIcon>
#include <QImage>
#include <QLabel>
#include <QLayout>
#include <QPixmap>
#include <QPushButton>
#include <QRect>
#include <QScrollArea>
#include <QScrollBar>
#include <QTest>
#include <QVBoxLayout>

#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <string>

namespace quillmere::ui::popover {
namespace {

using core::ToolID;

// A popover over fake tools that are switched on, set up and in the menu bar.
class PopoverFixture : public app::testing::AppViewModelFixture {
protected:
    // Built on the first call. Tools, preferences and model settings made before that are there
    // from the start; later ones have to reach the view as changes.
    PopoverContentView& view()
    {
        if (!m_view) {
            m_view = std::make_unique<PopoverContentView>(model(), services::AppUpdater::shared(),
                                                          m_preferences, m_clock);
        }
        return *m_view;
    }

    // Goes through view(), so a lookup builds the view if need be. The result is null when no
    // child has that name and type, which tests use to show that a part is absent.
    template <typename T = QWidget>
    T* child(const QString& name)
    {
        return view().findChild<T*>(name);
    }

    // Declared before the view, which is handed this clock, and so destroyed after it.
    base::ManualClock m_clock;
    std::unique_ptr<PopoverContentView> m_view;
};

struct TabCase {
    const char* name;
    int tools;
    bool otherTabsOff;
    bool tabBar;
    bool overview;
    bool compact;
};

const QList<ToolID> kFive{ToolID::Devin, ToolID::Grok, ToolID::Kimi, ToolID::Qwen, ToolID::Mistral};

// The bar comes with the second tool and the compact tabs with the fifth. The overview needs two
// tools and the home tab switched on; with that tab off the bar stays and just the overview goes.
const TabCase kTabCases[] = {
    {"OneToolNoBar", 1, false, false, false, false},
    {"TwoToolsBarWithOverview", 2, false, true, true, false},
    {"FourToolsNames", 4, false, true, true, false},
    {"FiveToolsCodes", 5, false, true, true, true},
    {"HomeTabOffTwoToolsStillBar", 2, true, true, false, false},
};

class PopoverTabsTest : public PopoverFixture, public ::quillmere::testing::TableRow<TabCase> {};

TABLE_TEST_P(PopoverTabsTest, OffersTabsForTheMenuBarTools)
{
    const TabCase& c = GetParam();
    // Tools are taken from the front of the list, so a row with two gets Devin and Grok.
    showTools(kFive.mid(0, c.tools));
    if (c.otherTabsOff) {
        m_preferences.setBool(QStringLiteral("QM.showHomeTab"), false);
    }
    EXPECT_EQ(view().isTabBarShown(), c.tabBar);
    EXPECT_EQ(view().isOverviewAvailable(), c.overview);
    EXPECT_EQ(view().isCompactTabs(), c.compact);
    EXPECT_EQ(child(QStringLiteral("tabBar")) != nullptr, c.tabBar);
    EXPECT_EQ(child(QStringLiteral("overviewTab")) != nullptr, c.overview);
}

INSTANTIATE_TABLE(Cases, PopoverTabsTest, kTabCases,
                  [](const auto& c) { return std::string(c.param.name); });

TEST_F(PopoverFixture, OneToolShowsItsContentEvenWithHomeSelected)
{
    showTools({ToolID::Kimi});
    model().setSelectedToolID(ToolID::Kimi);
    // Home is selected in the model, but one tool offers no overview, so the view shows the tool's
    // content all the same.
    model().setHomeSelected(true);
    EXPECT_FALSE(view().isOverviewShown());
    EXPECT_EQ(child(QStringLiteral("overview")), nullptr);
    EXPECT_NE(child<PopoverCardStack>(QStringLiteral("cardStack")), nullptr);
}

TEST_F(PopoverFixture, ClickingATabSelectsItsTool)
{
    showTools({ToolID::Kimi, ToolID::Qwen});
    model().setSelectedToolID(ToolID::Kimi);
    // Starting on home with the other tool selected makes the click do two things: leave home and
    // change the tool.
    model().setHomeSelected(true);
    view().rebuild();
    child<QPushButton>(QStringLiteral("tab.qwen"))->click();
    EXPECT_FALSE(model().isHomeSelected());
    EXPECT_EQ(model().selectedToolID(), ToolID::Qwen);
}

struct MuteLinkCase {
    const char* name;
    bool muted;
    bool blocked;
    bool accountSelected;
    bool editing;
    // No value means that there is no link at all.
    std::optional<QString> text;
};

// A chosen account and edit mode each take the link away even where there is a reason for it: the
// account row is blocked, and the editing row is both muted and blocked.
const MuteLinkCase kMuteLinkCases[] = {
    {"NotBlockedNoLink", false, false, false, false, std::nullopt},
    {"BlockedOffersHide", false, true, false, false,
     QStringLiteral("Hide from the tray until it resets")},
    {"MutedOffersShowAgain", true, false, false, false, QStringLiteral("Show in the tray again")},
    {"AccountChosenNoLink", false, true, true, false, std::nullopt},
    {"EditingNoLink", true, true, false, true, std::nullopt},
};

class MuteLinkTest : public PopoverFixture, public ::quillmere::testing::TableRow<MuteLinkCase> {};

TABLE_TEST_P(MuteLinkTest, FollowsTheMenuBarMuteOffer)
{
    const MuteLinkCase& c = GetParam();
    showTools({ToolID::Kimi, ToolID::Qwen});
    model().setSelectedToolID(ToolID::Kimi);
    if (c.blocked) {
        fake(ToolID::Kimi).blocked = m_clock.now() + 3600;
    }
    if (c.muted) {
        model().mute(ToolID::Kimi);
    }
    if (c.accountSelected) {
        model().setSelectedAccountID(ToolID::Kimi, QStringLiteral("tool:kimi"));
    }
    // The first view() call, so the block, the mute and the account are in place before the view
    // is built.
    view().setEditingCards(c.editing);
    EXPECT_EQ(view().muteLinkText(), c.text);
}

INSTANTIATE_TABLE(Cases, MuteLinkTest, kMuteLinkCases,
                  [](const auto& c) { return std::string(c.param.name); });

TEST_F(PopoverFixture, HideLinkMutesUntilTheBlockEnds)
{
    showTools({ToolID::Kimi});
    model().setSelectedToolID(ToolID::Kimi);
    // The mute has to end at the very instant the block does, so the test keeps that instant and
    // compares with it, not with a length of time.
    const base::Instant until = m_clock.now() + 600;
    fake(ToolID::Kimi).blocked = until;
    view().rebuild();
    child<QPushButton>(QStringLiteral("muteLink"))->click();
    EXPECT_TRUE(model().mutedToolIDs().contains(ToolID::Kimi));
    EXPECT_EQ(model().mutedUntil().value(ToolID::Kimi), until);
}

// In ultra-compact mode a tool that reaches its limit gets its blocked row as soon as the
// reading arrives: a red dot, its name, how long until it resets and the ignore button, on the
// cards' surface.
TEST_F(PopoverFixture, BlockedRowsFollowANewReadingOnTheCardSurface)
{
    m_preferences.setBool(QStringLiteral("QM.menuBarUltraCompact"), true);
    showTools({ToolID::Kimi, ToolID::Qwen});
    // Shown while both tools are under their limits, so the rows that appear later come from the
    // new reading alone.
    view().show();
    EXPECT_EQ(child(QStringLiteral("blockedRows")), nullptr);

    fake(ToolID::Kimi).percent = 100;
    fake(ToolID::Kimi).countdown = QStringLiteral("1h 5m");
    // Setting the fake's fields tells nobody. The signal announces the reading, and
    // processEvents() then lets the queued work on the view run.
    Q_EMIT fake(ToolID::Kimi).changes().changed();
    QCoreApplication::processEvents();
    QWidget* rows = child(QStringLiteral("blockedRows"));
    ASSERT_NE(rows, nullptr);
    QWidget* kimi = rows->findChild<QWidget*>(QStringLiteral("kimi"));
    ASSERT_NE(kimi, nullptr);
    const auto* name = kimi->findChild<QLabel*>(QStringLiteral("name"));
    EXPECT_EQ(name->text(), QStringLiteral("Kimi"));
    EXPECT_EQ(name->font().pointSizeF(), 12.0); // the callout font
    EXPECT_EQ(name->font().weight(), QFont::Medium);
    EXPECT_EQ(kimi->findChild<QLabel*>(QStringLiteral("status"))->text(),
              QStringLiteral("Blocked \u00B7 resets in 1h 5m"));
    const auto* dot = kimi->findChild<kit::StatusDot*>(QStringLiteral("dot"));
    ASSERT_NE(dot, nullptr);
    EXPECT_EQ(dot->color(), QColor(255, 59, 48));
    EXPECT_EQ(dot->size(), QSize(7, 7));
    const auto* ignore = kimi->findChild<QPushButton*>(QStringLiteral("ignore"));
    EXPECT_EQ(ignore->text(), QStringLiteral("Ignore until reset"));
    EXPECT_EQ(
        ignore->toolTip(),
        QStringLiteral("Hide this blocked provider from the tray dot until its limit resets."));
    QImage image(rows->size(), QImage::Format_ARGB32);
    image.fill(Qt::transparent);
    // Drawn without the window background onto a transparent image, so a pixel outside the rounded
    // surface keeps alpha 0.
    rows->render(&image, QPoint(), QRegion(), QWidget::DrawChildren);
    // Three pixels in at half height is the surface's own padding, clear of the dot and the text.
    EXPECT_EQ(image.pixelColor(3, image.height() / 2).rgba(),
              kit::cardSurface(rows->palette()).rgba());
    EXPECT_EQ(image.pixelColor(0, 0).alpha(), 0); // a rounded corner

    // Back under the limit: the rows go with the next reading.
    fake(ToolID::Kimi).percent = 80;
    Q_EMIT fake(ToolID::Kimi).changes().changed();
    QCoreApplication::processEvents();
    // Removed rows remain children until their deferred deletion is delivered; without this the
    // lookup could still find them.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_EQ(child(QStringLiteral("blockedRows")), nullptr);
}

TEST_F(PopoverFixture, EditModeSwapsFooterForEditBarAndCloseHooksEndIt)
{
    showTools({ToolID::Kimi});
    model().setSelectedToolID(ToolID::Kimi);
    view().rebuild();
    ASSERT_TRUE(view().tabHasEditableCards());
    // No window presents the view here, so the hooks are run by hand. The close hooks act on an
    // open presentation, so it has to be opened first.
    view().runOpenHooks();
    child<QPushButton>(QStringLiteral("editCards"))->click();
    EXPECT_TRUE(view().isEditingCards());
    // isHidden() tells what was set on the widget itself. isVisible() would be false for both
    // strips, as the view is not shown.
    EXPECT_TRUE(child(QStringLiteral("footer"))->isHidden());
    EXPECT_FALSE(child(QStringLiteral("editBar"))->isHidden());
    view().runCloseHooks();
    EXPECT_FALSE(view().isEditingCards());
    EXPECT_FALSE(child(QStringLiteral("footer"))->isHidden());
}

TEST_F(PopoverFixture, ReturnKeyInTheEditBarEndsEditing)
{
    showTools({ToolID::Kimi});
    model().setSelectedToolID(ToolID::Kimi);
    view().show();
    view().setEditingCards(true);
    // Sent to the edit bar itself, so the test does not depend on which widget has the focus.
    QTest::keyClick(child(QStringLiteral("editBar")), Qt::Key_Return);
    EXPECT_FALSE(view().isEditingCards());
}

TEST_F(PopoverFixture, HooksRunOncePerPresentation)
{
    showTools({ToolID::Kimi});
    QList<bool> told;
    view().onOpenChanged = [&told](bool open) { told.append(open); };
    view().runOpenHooks();
    view().runOpenHooks();
    view().runCloseHooks();
    view().runCloseHooks();
    view().runOpenHooks();
    // The second open and the second close in a row report nothing, and after a close the next
    // open counts again.
    EXPECT_EQ(told, (QList<bool>{true, false, true}));
    view().onOpenChanged = nullptr; // `told` ends before the view's close hooks run
}

// --- the window ---

class PopoverWindowTest : public PopoverFixture {
protected:
    // The window has a content view of its own, apart from the fixture's m_view, so these tests
    // ask window().content(). Like view(), it is built on first use and needs the tools set up
    // before.
    PopoverWindow& window()
    {
        if (!m_window) {
            m_window = std::make_unique<PopoverWindow>(model(), services::AppUpdater::shared(),
                                                       m_preferences, m_clock);
        }
        return *m_window;
    }

    std::unique_ptr<PopoverWindow> m_window;
};

TEST_F(PopoverWindowTest, EscapeCloses)
{
    showTools({ToolID::Kimi, ToolID::Qwen});
    window().showAt(QRect(100, 0, 22, 22));
    ASSERT_TRUE(window().isVisible());
    // Shows that the window began a presentation and did not just appear; the same check after
    // Escape shows that closing ended it.
    EXPECT_TRUE(window().content().openHooksRan());
    QTest::keyClick(&window(), Qt::Key_Escape);
    EXPECT_FALSE(window().isVisible());
    EXPECT_FALSE(window().content().openHooksRan());
}

TEST_F(PopoverWindowTest, LosingFocusCloses)
{
    showTools({ToolID::Kimi, ToolID::Qwen});
    window().showAt(QRect(100, 0, 22, 22));
    // Sent by hand, as a test run cannot count on the platform to move the focus.
    QEvent deactivate(QEvent::WindowDeactivate);
    QApplication::sendEvent(&window(), &deactivate);
    EXPECT_FALSE(window().isVisible());
}

TEST_F(PopoverWindowTest, TrayClickTogglesTheWindow)
{
    showTools({ToolID::Kimi});
    window().toggle(QRect(100, 0, 22, 22));
    EXPECT_TRUE(window().isVisible());
    // The same anchor again: a window that is open is closed, not placed anew.
    window().toggle(QRect(100, 0, 22, 22));
    EXPECT_FALSE(window().isVisible());
}

struct PlacementCase {
    const char* name;
    QRect anchor;
    QPoint expected;
};

// The popover is 300 by 400 and keeps 4 points from its anchor. In the first row the anchor's
// centre is 509 in whole numbers, less 150 is 359, and the top is 20 + 4 = 24. At the bottom, 1060
// - 4 - 400 = 656. In the last row the top, -40 + 20 + 4 = -16, is pulled to 0 and the left edge
// to 1920 - 300 = 1620.
const PlacementCase kPlacementCases[] = {
    {"BelowATopIcon", QRect(500, 0, 20, 20), QPoint(359, 24)},
    {"AboveABottomIcon", QRect(500, 1060, 20, 20), QPoint(359, 656)},
    {"KeptOnTheRightEdge", QRect(1910, 0, 10, 10), QPoint(1620, 14)},
    {"KeptOnTheLeftEdge", QRect(0, 1070, 10, 10), QPoint(0, 666)},
    {"PointerInLowerHalf", QRect(960, 540, 1, 1), QPoint(810, 136)},
    {"RightEdgeIconAtTheBottom", QRect(1900, 1060, 20, 20), QPoint(1620, 656)},
    {"TopLeftCorner", QRect(0, 0, 20, 20), QPoint(0, 24)},
    {"AnchorOffTheScreenIsPulledBack", QRect(2500, -40, 20, 20), QPoint(1620, 0)},
};

class PopoverPositionTest : public ::quillmere::testing::TableTest<PlacementCase> {};

TABLE_TEST_P(PopoverPositionTest, StaysOnScreenNextToItsAnchor)
{
    // The half of the screen the anchor lies in decides between below and above. At 540 of 1080 it
    // counts as the lower half, so the popover goes above: 540 - 4 - 400 = 136.
    const QRect screen(0, 0, 1920, 1080);
    EXPECT_EQ(popoverPosition(GetParam().anchor, QSize(300, 400), screen), GetParam().expected);
}

INSTANTIATE_TABLE(Cases, PopoverPositionTest, kPlacementCases,
                  [](const auto& c) { return std::string(c.param.name); });

struct ScreenPlacementCase {
    const char* name;
    QRect screen;
    QRect anchor;
    QSize size;
    QPoint expected;
};

// A second screen to the right of the first, a panel that takes the top 30 points, and a
// popover taller than its screen.
const ScreenPlacementCase kScreenPlacementCases[] = {
    {"SecondScreenRightEdge", QRect(1920, 0, 1600, 1000), QRect(3500, 0, 20, 20), QSize(300, 400),
     QPoint(3220, 24)},
    {"SecondScreenLeftEdge", QRect(1920, 0, 1600, 1000), QRect(1920, 0, 20, 20), QSize(300, 400),
     QPoint(1920, 24)},
    {"BelowATopPanel", QRect(0, 30, 1600, 970), QRect(1580, 4, 20, 20), QSize(300, 400),
     QPoint(1300, 30)},
    {"TallerThanTheScreenKeepsItsTop", QRect(0, 0, 1600, 600), QRect(800, 0, 20, 20),
     QSize(300, 800), QPoint(659, 0)},
    {"WiderThanTheScreenKeepsItsLeft", QRect(0, 0, 400, 1000), QRect(380, 0, 20, 20),
     QSize(600, 400), QPoint(0, 24)},
};

class PopoverScreenPositionTest : public ::quillmere::testing::TableTest<ScreenPlacementCase> {};

TABLE_TEST_P(PopoverScreenPositionTest, StaysWhollyOnTheIconsScreen)
{
    const ScreenPlacementCase& c = GetParam();
    // The limits come from the screen's own edges, not from 0: on the second screen the left edge
    // may run from 1920 to 1920 + 1600 - 300 = 3220. Under the panel, 4 + 20 + 4 = 28 is moved
    // down to 30. A popover of 800 on a screen of 600 would have its lowest top at -200, below the
    // highest allowed, and then the top edge wins; the left edge does the same for width.
    EXPECT_EQ(popoverPosition(c.anchor, c.size, c.screen), c.expected);
}

INSTANTIATE_TABLE(Cases, PopoverScreenPositionTest, kScreenPlacementCases,
                  [](const auto& c) { return std::string(c.param.name); });

// Draws the popover for two tools into the build folder, to be looked at.
TEST_F(PopoverFixture, RendersTwoToolsToAnImage)
{
    showTools({ToolID::Kimi, ToolID::Qwen});
    model().setSelectedToolID(ToolID::Kimi);
    view().rebuild();
    // No window lays the view out, so it gets its preferred size by hand before it is drawn.
    view().resize(view().sizeHint());
    const QImage image = view().grab().toImage();
    EXPECT_GT(image.height(), 100);
    image.save(quillmere::testing::renderFile(QStringLiteral("popover-two-tools.png")));
    view().setEditingCards(true);
    QApplication::processEvents();
    view().grab().toImage().save(
        quillmere::testing::renderFile(QStringLiteral("popover-editing.png")));
}

struct UpdateCase {
    const char* name;
    std::optional<QString> pending;
    bool checking;
    // Seconds since a check found no update; no value means there was no such check.
    std::optional<double> noUpdateSecondsAgo;
    FooterUpdateState expected;
};

// The rules in order: an update is pending, a check is running, a check found nothing less than 3
// seconds ago, otherwise idle. The first row meets the first three at once and must give Ready.
// 2.9 seconds still reads as up to date, exactly 3.0 does not.
const UpdateCase kUpdateCases[] = {
    {"ReadyWinsOverChecking", QStringLiteral("2.0"), true, 1.0, FooterUpdateState::Ready},
    {"Checking", std::nullopt, true, std::nullopt, FooterUpdateState::Checking},
    {"UpToDateJustBefore3s", std::nullopt, false, 2.9, FooterUpdateState::UpToDate},
    {"IdleAtExactly3s", std::nullopt, false, 3.0, FooterUpdateState::Idle},
    {"IdleWithoutCheck", std::nullopt, false, std::nullopt, FooterUpdateState::Idle},
};

class FooterUpdateStateTest : public ::quillmere::testing::TableTest<UpdateCase> {};

TABLE_TEST_P(FooterUpdateStateTest, FirstMatchingRuleWins)
{
    const UpdateCase& c = GetParam();
    // A fixed moment, so the ages in the table do not depend on how fast the test runs.
    const base::Instant now = base::Instant::fromSecondsSince1970(1'800'000'000);
    const std::optional<base::Instant> last =
        c.noUpdateSecondsAgo ? std::optional(now - *c.noUpdateSecondsAgo) : std::nullopt;
    EXPECT_EQ(footerUpdateState(c.pending, c.checking, last, now), c.expected);
}

INSTANTIATE_TABLE(Cases, FooterUpdateStateTest, kUpdateCases,
                  [](const auto& c) { return std::string(c.param.name); });

struct UpdateLineCase {
    const char* name;
    FooterUpdateState state;
    bool hovering;
    bool canCheck;
    std::optional<QString> blocker;
    FooterUpdateLine expected; // an empty text stands for the version
};

// A blocker leaves the text of a ready update alone but replaces the offer to restart with the
// news and the reason. During a check, or just after one, hovering changes nothing. The idle line
// turns into an offer under the pointer if a check is possible; away from the pointer it stays the
// version, with the tool tip already in place.
const UpdateLineCase kUpdateLineCases[] = {
    {"ReadyOffersTheRestart",
     FooterUpdateState::Ready,
     false,
     true,
     std::nullopt,
     {QStringLiteral("Update available"), QStringLiteral("Update"),
      QStringLiteral("Restart to install update to 2.1")}},
    {"ReadyForAPackagedCopy",
     FooterUpdateState::Ready,
     true,
     true,
     QStringLiteral("The package manager updates it."),
     {QStringLiteral("Update available"), QStringLiteral("Update"),
      QStringLiteral("Quillmere 2.1 is available. The package manager updates it.")}},
    {"Checking",
     FooterUpdateState::Checking,
     true,
     true,
     std::nullopt,
     {QStringLiteral("Checking\u2026"), QString(), QString()}},
    {"UpToDate",
     FooterUpdateState::UpToDate,
     true,
     true,
     std::nullopt,
     {QStringLiteral("Up to date"), QString(), QString()}},
    {"HoverOffersACheck",
     FooterUpdateState::Idle,
     true,
     true,
     std::nullopt,
     {QStringLiteral("Check for updates"), QStringLiteral("Updates"),
      QStringLiteral("Check for updates now")}},
    {"HoverWithoutChecksKeepsTheVersion",
     FooterUpdateState::Idle,
     true,
     false,
     std::nullopt,
     {QString(), QString(), QString()}},
    {"VersionAwayFromThePointer",
     FooterUpdateState::Idle,
     false,
     true,
     std::nullopt,
     {QString(), QString(), QStringLiteral("Check for updates now")}},
};

class FooterUpdateLineTest : public ::quillmere::testing::TableTest<UpdateLineCase> {};

TABLE_TEST_P(FooterUpdateLineTest, SaysWhatTheStateOffers)
{
    const UpdateLineCase& c = GetParam();
    // A copy, since the table row is const and the version text is only asked for when the test
    // runs.
    FooterUpdateLine expected = c.expected;
    if (expected.text.isEmpty()) {
        expected.text = footerVersionText();
    }
    EXPECT_EQ(footerUpdateLine(c.state, c.hovering, c.canCheck, QStringLiteral("2.1"), c.blocker),
              expected);
}

INSTANTIATE_TABLE(Cases, FooterUpdateLineTest, kUpdateLineCases,
                  [](const auto& c) { return std::string(c.param.name); });

struct LineMotionCase {
    const char* name;
    // No value means that the line has not been drawn yet, so there is no earlier state to move
    // from.
    std::optional<FooterUpdateState> shown;
    FooterUpdateState next;
    bool reducesMotion;
    FooterLineMotion expected;
};

// Going to Ready brings the pill in and leaving Ready takes it out; the other changes of state
// cross-fade. A first look and an unchanged state stay still. With reduced motion the pill's two
// motions become cross-fades as well.
const LineMotionCase kLineMotionCases[] = {
    {"FirstLookStill", std::nullopt, FooterUpdateState::Ready, false, FooterLineMotion::None},
    {"SameStateStill", FooterUpdateState::Idle, FooterUpdateState::Idle, false,
     FooterLineMotion::None},
    {"PillGrowsIn", FooterUpdateState::Idle, FooterUpdateState::Ready, false,
     FooterLineMotion::PillIn},
    {"PillGrowsInOverACheck", FooterUpdateState::Checking, FooterUpdateState::Ready, false,
     FooterLineMotion::PillIn},
    {"PillShrinksAway", FooterUpdateState::Ready, FooterUpdateState::Idle, false,
     FooterLineMotion::PillOut},
    {"CheckingCrossFades", FooterUpdateState::Idle, FooterUpdateState::Checking, false,
     FooterLineMotion::CrossFade},
    {"UpToDateCrossFades", FooterUpdateState::Checking, FooterUpdateState::UpToDate, false,
     FooterLineMotion::CrossFade},
    {"ReducedMotionPillOnlyFadesIn", FooterUpdateState::Idle, FooterUpdateState::Ready, true,
     FooterLineMotion::CrossFade},
    {"ReducedMotionPillOnlyFadesOut", FooterUpdateState::Ready, FooterUpdateState::Idle, true,
     FooterLineMotion::CrossFade},
};

class FooterLineMotionTest : public ::quillmere::testing::TableTest<LineMotionCase> {};

TABLE_TEST_P(FooterLineMotionTest, ThePillScalesWhereMotionIsWelcome)
{
    const LineMotionCase& c = GetParam();
    EXPECT_EQ(footerLineMotion(c.shown, c.next, c.reducesMotion), c.expected);
}

INSTANTIATE_TABLE(Cases, FooterLineMotionTest, kLineMotionCases,
                  [](const auto& testCase) { return std::string(testCase.param.name); });

// The version is drawn in the tertiary colour; under the pointer, with no check possible, it
// stays the version and offers nothing.
TEST_F(PopoverFixture, FooterVersionUnderThePointerWithoutChecks)
{
    showTools({ToolID::Kimi});
    auto* line = child<QPushButton>(QStringLiteral("updateLine"));
    ASSERT_NE(line, nullptr);
    // The style sheet spells the colour with its alpha, as #AARRGGBB, so the expected name has to
    // be made in the same form to be found in it.
    const QString tertiary = kit::tertiaryText(line->palette()).name(QColor::HexArgb);
    EXPECT_TRUE(line->styleSheet().contains(QStringLiteral("color: ") + tertiary));
    QEvent enter(QEvent::Enter);
    // The event alone makes the line act as hovered; the real pointer is not moved.
    QApplication::sendEvent(line, &enter);
    EXPECT_EQ(line->text(), footerVersionText());
    EXPECT_TRUE(line->toolTip().isEmpty());
}

// The chosen tab is drawn in the window's text colour and semibold, the others in the secondary
// colour; a new look (a window made dark) draws them, and the footer's version, in its colours.
TEST_F(PopoverFixture, TabsAndVersionTakeTheWindowsLook)
{
    showTools({ToolID::Kimi, ToolID::Qwen});
    model().setSelectedToolID(ToolID::Kimi);
    view().rebuild();
    // The same view goes through both passes, light and then dark, so the second shows that parts
    // already built change their look.
    for (const bool dark : {false, true}) {
        if (dark) {
            view().setPalette(kit::darkPalette());
            QApplication::processEvents(); // the queued rebuild
            // Has to come after the rebuild, which is what gives up the old tabs. Until they are
            // deleted, a lookup by name could return an old tab in the light colours.
            QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        }
        const QPalette look = view().palette();
        // Looks the tab up anew on each call, since a rebuild can replace it.
        const auto label = [this](const char* tab) {
            return child<QWidget>(QString::fromLatin1(tab))->findChild<kit::ProviderTabLabel*>();
        };
        EXPECT_EQ(label("tab.kimi")->palette().color(QPalette::WindowText),
                  look.color(QPalette::WindowText));
        EXPECT_EQ(label("tab.kimi")->font().weight(), QFont::DemiBold);
        EXPECT_EQ(label("tab.kimi")->font().pointSizeF(), 11.0);
        EXPECT_EQ(label("tab.qwen")->palette().color(QPalette::WindowText),
                  kit::secondaryText(look));
        EXPECT_EQ(label("tab.qwen")->font().weight(), QFont::Normal);
        const QString tertiary = kit::tertiaryText(look).name(QColor::HexArgb);
        EXPECT_TRUE(child<QPushButton>(QStringLiteral("updateLine"))
                        ->styleSheet()
                        .contains(QStringLiteral("color: ") + tertiary));
    }
}

// The outline of the card surface `strip` draws itself, without its pieces: where its pixels are.
QRect paintedSurface(QWidget& strip)
{
    QImage image(strip.size(), QImage::Format_ARGB32);
    image.fill(Qt::transparent);
    // With no flags, both the window background and the children are left out, so what has alpha
    // is the strip's own painting.
    strip.render(&image, QPoint(), QRegion(), QWidget::RenderFlags());
    QRect painted;
    for (int y = 0; y < image.height(); ++y) {
        for (int x = 0; x < image.width(); ++x) {
            if (image.pixelColor(x, y).alpha() > 0) {
                // Uniting an empty QRect with another gives the other, so the first painted pixel
                // starts the outline and later ones widen it. A strip that paints nothing gives an
                // empty rectangle.
                painted |= QRect(x, y, 1, 1);
            }
        }
    }
    return painted;
}

// The footer, and the edit bar in its place, lie on the cards' surface, which pads them on every
// side: their pieces, 24 points high on a row of 14, stand wholly inside its outline.
TEST_F(PopoverFixture, FooterAndEditBarShowTheirPiecesInsideTheCardSurface)
{
    showTools({ToolID::Kimi});
    view().show();
    // The footer has to come first: turning editing on puts the edit bar in its place, and the
    // loop does not turn it off again.
    for (const char* name : {"footer", "editBar"}) {
        if (QString::fromLatin1(name) == QStringLiteral("editBar")) {
            view().setEditingCards(true);
            QApplication::processEvents();
        }
        QWidget* strip = child(QString::fromLatin1(name));
        ASSERT_NE(strip, nullptr);
        ASSERT_TRUE(strip->isVisible());
        // 14 points of row and 12 of padding above and below it.
        EXPECT_EQ(strip->height(), 38) << name;
        const QRect surface = paintedSurface(*strip);
        EXPECT_EQ(surface, strip->rect()) << name;
        // Counted so that the checks below cannot pass by going over too few pieces, as when one
        // is missing or hidden.
        int pieces = 0;
        for (const QWidget* piece : strip->findChildren<QWidget*>()) {
            // Asks whether the piece would show if the strip did, which leaves out those switched
            // off at the moment.
            if (!piece->isVisibleTo(strip)) {
                continue;
            }
            // Pieces can be nested, as the icons are in their row, so their places are mapped to
            // the strip. A piece 24 high centred in 38 runs from 7 to 30, inside 0 to 37.
            const QRect shown(piece->mapTo(strip, QPoint()), piece->size());
            EXPECT_TRUE(surface.contains(shown))
                << name << " " << piece->objectName().toStdString() << " at " << shown.y() << ".."
                << shown.bottom() << " outside " << surface.y() << ".." << surface.bottom();
            ++pieces;
        }
        // Footer: the tool's link, the version, the icon row and its four icons; edit bar: the
        // hint and "Done".
        EXPECT_EQ(pieces, QString::fromLatin1(name) == QStringLiteral("footer") ? 7 : 2) << name;
    }
}

// The height of `image`'s ink, weighted by its alpha, in device pixels from the top.
double inkCentre(const QImage& image)
{
    double weight = 0.0;
    double sum = 0.0;
    for (int y = 0; y < image.height(); ++y) {
        for (int x = 0; x < image.width(); ++x) {
            const double alpha = image.pixelColor(x, y).alphaF();
            weight += alpha;
            // A pixel counts at its middle, so equal ink in rows 2 and 3 gives (2.5 + 3.5) / 2 =
            // 3. The weighting by alpha lets soft edges show shifts of less than a pixel. An image
            // without ink gives 0 instead of a division by zero.
            sum += alpha * (y + 0.5);
        }
    }
    return weight > 0.0 ? sum / weight : 0.0;
}

struct FooterNudgeCase {
    const char* name;
    const char* button;
    const char* symbol;
    double nudge; // points down
};

const FooterNudgeCase kFooterNudgeCases[] = {
    {"PencilStays", "editCards", "pencil", 0.0},
    {"PinSitsLower", "pin", "macwindow.badge.plus", 0.5},
    {"GearStays", "settings", "gearshape", 0.0},
    {"PowerSitsHigher", "quit", "power", -0.5},
};

class FooterNudgeTest : public PopoverFixture,
                        public ::quillmere::testing::TableRow<FooterNudgeCase> {};

// Each icon of the footer is drawn its nudge lower than the plain symbol: half a point, a
// whole device pixel at twice the pixels, down for the pin and up for the power symbol.
TABLE_TEST_P(FooterNudgeTest, DrawsItsIconByItsNudge)
{
    const FooterNudgeCase& c = GetParam();
    showTools({ToolID::Kimi});
    auto* button = child<system::SymbolButton>(QString::fromLatin1(c.button));
    ASSERT_NE(button, nullptr);
    EXPECT_EQ(button->name(), QString::fromLatin1(c.symbol));
    const QSize side = button->iconSize();
    // Asked for at twice the pixels, where half a point is one whole pixel and the shift does not
    // blur away.
    const QImage drawn = button->icon().pixmap(side, 2.0).toImage();
    ASSERT_EQ(drawn.size(), side * 2);
    // The same symbol at the same size is the reference. Its colour need not match the button's,
    // as inkCentre() reads alpha alone.
    const QImage plain =
        system::symbolPixmap(QString::fromLatin1(c.symbol), side.width(), Qt::black, 2.0).toImage();
    // The difference is in device pixels, so the nudge is doubled: 0.5 points becomes 1 pixel
    // down, -0.5 becomes 1 pixel up.
    EXPECT_NEAR(inkCentre(drawn) - inkCentre(plain), c.nudge * 2.0, 0.05);
}

INSTANTIATE_TABLE(Cases, FooterNudgeTest, kFooterNudgeCases,
                  [](const auto& testCase) { return std::string(testCase.param.name); });

// The link to the tool's page opens with its symbol at 10 points, in blue as its name is.
TEST_F(PopoverFixture, TheToolLinksSymbolIsTenPoints)
{
    showTools({ToolID::Kimi});
    auto* link = child<system::SymbolButton>(QStringLiteral("openTool"));
    ASSERT_NE(link, nullptr);
    EXPECT_EQ(link->name(), QStringLiteral("arrow.up.forward.app"));
    EXPECT_EQ(link->iconSize(), QSize(10, 10));
    EXPECT_EQ(link->text(), QStringLiteral("Kimi"));
}

// The footer's line while `path` cannot be saved for `error`, and after it is saved again.
class FooterNoticeTest : public PopoverFixture {
protected:
    void expectNoticeUntilSaved(const QString& path, int error, const QString& text,
                                const QString& toolTip)
    {
        showTools({ToolID::Kimi});
        // Builds the view before the write fails, so the notice has to reach a footer that is
        // already there.
        view();
        // `error` is an errno value; 0 reports that the file was written.
        base::StorageNotice::shared().noteWrite(path, error);
        QApplication::processEvents();
        auto* line = child<QPushButton>(QStringLiteral("updateLine"));
        ASSERT_NE(line, nullptr);
        EXPECT_EQ(line->text(), text);
        EXPECT_EQ(line->toolTip(), toolTip);

        // Ends the notice for this path. It is shared by the whole process, so one left standing
        // could show up in later tests. `line` is read again below, so the footer has to change
        // its button in place and not replace it.
        base::StorageNotice::shared().noteWrite(path, 0);
        QApplication::processEvents();
        EXPECT_EQ(line->text(), footerVersionText());
    }
};

TEST_F(FooterNoticeTest, FooterShowsAFullDiskUntilTheFileIsSavedAgain)
{
    // A full disk has a text of its own. The tool tip names the file without its directory.
    expectNoticeUntilSaved(QStringLiteral("/config/quillmere/preferences.json"), ENOSPC,
                           QStringLiteral("Disk full: not saved"),
                           QStringLiteral("The disk is full: Quillmere could not save "
                                          "preferences.json. The last saved copy is kept; once "
                                          "there is space again, the next change is saved."));
}

TEST_F(FooterNoticeTest, FooterShowsAFileThatCannotBeSavedForAnyCause)
{
    // Other errors share one text with the system's wording in it, which differs between systems,
    // so the expected tip is built with strerror().
    expectNoticeUntilSaved(
        QStringLiteral("/data/quillmere/parse-cache.json"), EROFS, QStringLiteral("Could not save"),
        QStringLiteral("Quillmere could not save parse-cache.json (%1). The last saved copy is "
                       "kept; once it can be written again, the next change is saved.")
            .arg(QString::fromLocal8Bit(std::strerror(EROFS))));
}

// Text scale, hide row and account switcher.

const QString kPopoverScale = QStringLiteral("QM.popoverFontSizeMultiplier");

TEST_F(PopoverFixture, TextScaleDefaultsToOneAndFollowsTheSettingLive)
{
    showTools({ToolID::Devin, ToolID::Kimi});
    EXPECT_DOUBLE_EQ(view().contentScale(), 1.0);
    EXPECT_EQ(view().width(), 300);
    const double before = view().font().pointSizeF();

    // There is no rebuild() here: the new scale has to be in force when setDouble() returns. Width
    // and font grow by the same factor, 300 * 1.5 = 450.
    m_preferences.setDouble(kPopoverScale, 1.5);
    EXPECT_DOUBLE_EQ(view().contentScale(), 1.5);
    EXPECT_EQ(view().width(), 450);
    EXPECT_NEAR(view().font().pointSizeF(), before * 1.5, 0.01);

    m_preferences.setDouble(kPopoverScale, 9.0); // out of range: clamped, the stored value kept
    EXPECT_DOUBLE_EQ(view().contentScale(), 1.8);
    EXPECT_EQ(m_preferences.doubleValue(kPopoverScale), 9.0);

    // Coming back to the first font size shows that each scale is applied to the base size and
    // does not pile up on 1.5 and 1.8.
    m_preferences.remove(kPopoverScale);
    EXPECT_DOUBLE_EQ(view().contentScale(), 1.0);
    EXPECT_NEAR(view().font().pointSizeF(), before, 0.01);
}

TEST_F(PopoverFixture, PinnedWindowFollowsItsOwnTextScaleLive)
{
    showTools({ToolID::Devin, ToolID::Kimi});
    PinnedWindowController controller(m_preferences);
    PinnedWindow window(model(), m_preferences, controller);
    EXPECT_DOUBLE_EQ(window.contentScale(), 1.0);
    m_preferences.setDouble(kPopoverScale, 1.6); // the popover's key is not the window's
    EXPECT_DOUBLE_EQ(window.contentScale(), 1.0);
    // The window has a key of its own. 0.5 is under the range and is held at 0.7.
    m_preferences.setDouble(QStringLiteral("QM.pinnedWindowFontSizeMultiplier"), 0.5);
    EXPECT_DOUBLE_EQ(window.contentScale(), 0.7);
}

TEST_F(PopoverFixture, HideRowFollowsTheShownToolAndItsUndoSelectsIt)
{
    showTools({ToolID::Devin, ToolID::Kimi, ToolID::Grok});
    fake(ToolID::Devin).configured = false; // switched on but not set up here
    fake(ToolID::Devin).text = QStringLiteral("\u2014");
    model().setSelectedToolID(ToolID::Devin);
    view().rebuild();
    EXPECT_EQ(view().hideRow().text(), QStringLiteral("Not using Devin?"));

    model().setHomeSelected(true);
    // The overview belongs to no single tool, so the row has nothing to offer there.
    view().rebuild();
    EXPECT_TRUE(view().hideRow().text().isEmpty());

    model().setHomeSelected(false);
    view().rebuild();
    // perform() does what the row offers at the moment: here it hides Devin, and further down,
    // where the row reads "Devin hidden.", it undoes that.
    view().hideRow().perform();
    EXPECT_FALSE(model().enabledToolIDs().contains(ToolID::Devin));
    model().setSelectedToolID(ToolID::Kimi);
    view().rebuild(); // the first move after the hide keeps the Undo line
    EXPECT_EQ(view().hideRow().text(), QStringLiteral("Devin hidden."));
    view().hideRow().perform();
    EXPECT_TRUE(model().enabledToolIDs().contains(ToolID::Devin));
    // Undo also goes back to the tool, although Kimi was selected in between.
    EXPECT_EQ(model().selectedToolID(), ToolID::Devin);
}

TEST_F(PopoverFixture, ShowsTheAccountSwitcherOverTwoClaudeAccounts)
{
    // Two configuration directories in the temporary home stand for two accounts. They are written
    // before start(), so the model can find them.
    m_home.write(QStringLiteral(".claude/settings.json"), "{}");
    m_home.write(QStringLiteral(".claude-work/settings.json"), "{}");
    showTools({ToolID::Claude, ToolID::Codex});
    model().start();
    showTools({ToolID::Claude, ToolID::Codex});
    model().setHomeSelected(false);
    model().setSelectedToolID(ToolID::Claude);
    view().rebuild();
    auto* switcher = child(QStringLiteral("accountSwitcher"));
    ASSERT_NE(switcher, nullptr);
    EXPECT_FALSE(switcher->isHidden());
    const QList<QPushButton*> pills = switcher->findChildren<QPushButton*>();
    ASSERT_EQ(pills.size(), 2);

    const QImage image = view().grab().toImage();
    image.save(quillmere::testing::renderFile(QStringLiteral("popover-two-accounts.png")));
    EXPECT_GT(image.height(), switcher->height());

    // The second pill is the secondary account. The selection is kept per tool, as an account id.
    pills.at(1)->click();
    EXPECT_EQ(model().selectedAccountID().value(ToolID::Claude),
              model().secondaryClaudeVMs().first()->id());
}

// The popover's text scales: its base size and a quarter larger.
const double kWrapScales[] = {1.0, 1.25};

class PopoverWrapTest : public PopoverFixture, public ::quillmere::testing::TableRow<double> {
protected:
    // The member is initialised before the body runs, so it holds the font from before the change.
    PopoverWrapTest()
        : m_font(QApplication::font())
    {
        // A desktop's own font, as wide as the ones that make these labels wrap there.
        QApplication::setFont(QFont(QStringLiteral("DejaVu Sans")));
    }
    ~PopoverWrapTest() override
    {
        // The builder and the font outlast the fixture and would change later tests. Restoring
        // them in the destructor covers a failed ASSERT too, which leaves the test body early.
        PopoverToolContent::setBuilder(ToolID::Devin, {});
        QApplication::setFont(m_font);
    }

    const QFont m_font;
};

// Content whose text wraps at the popover's width, as Cursor's figures of today put their labels
// on two lines, is as tall there as its lines make it: the popover holds all of it, down to the
// line under it, with no scroll bar and nothing cut off.
TABLE_TEST_P(PopoverWrapTest, ContentThatWrapsAtThePopoversWidthShowsWhole)
{
    m_preferences.setDouble(QStringLiteral("QM.popoverFontSizeMultiplier"), GetParam());
    // Puts known content in place of Devin's own: one card whose labels wrap and a line under it.
    // That line is the last piece, so if it shows whole, the card above was not given too little
    // height.
    PopoverToolContent::setBuilder(ToolID::Devin, [](const ToolContentContext&, QWidget* parent) {
        providers::cursor::CursorUsageData data;
        data.todayStats.tabSuggestedLines = 1234;
        data.todayStats.tabAcceptedLines = 567;
        auto* column = new QWidget(parent);
        auto* layout = new QVBoxLayout(column);
        layout->setContentsMargins(0, 0, 0, 0);
        layout->addWidget(
            popover::cursorActivityCard(QStringLiteral("todayActivity"), data, column));
        auto* below = new QLabel(QStringLiteral("Next refresh in 4m 50s"), column);
        below->setObjectName(QStringLiteral("below"));
        layout->addWidget(below);
        return column;
    });
    showTools({ToolID::Devin});
    model().setSelectedToolID(ToolID::Devin);
    view().rebuild();
    view().show();
    QApplication::processEvents();

    int wrapped = 0;
    for (const QLabel* label : view().findChildren<QLabel*>()) {
        // A label at least twice as tall as its font's line has wrapped onto a second line.
        if (label->text().startsWith(QStringLiteral("Lines ")) &&
            label->height() >= 2 * QFontMetrics(label->font()).height()) {
            ++wrapped;
        }
    }
    // With a narrower font nothing might wrap, and the checks below would pass without testing the
    // case, so the test stops here.
    ASSERT_GT(wrapped, 0) << "no label wraps at this width";
    const auto* scroll = child<QScrollArea>(QStringLiteral("cards"));
    ASSERT_NE(scroll, nullptr);
    const QWidget* viewport = scroll->viewport();
    const auto* below = child<QLabel>(QStringLiteral("below"));
    ASSERT_NE(below, nullptr);
    // In the viewport's coordinates, lying inside its rectangle means being visible without
    // scrolling.
    const QRect shown(below->mapTo(viewport, QPoint(0, 0)), below->size());
    EXPECT_TRUE(viewport->rect().contains(shown))
        << "the line under the card lies at " << shown.top() << " to " << shown.bottom()
        << " in a viewport " << viewport->height() << " high";
    EXPECT_FALSE(scroll->verticalScrollBar()->isVisible());
}

INSTANTIATE_TABLE(Scales, PopoverWrapTest, kWrapScales, [](const auto& c) {
    // A test name may not hold a dot, so the scales are put into words. Comparing with == is exact
    // here, as 1.0 is the very value in the table.
    return c.param == 1.0 ? std::string("AtOne") : std::string("AQuarterLarger");
});

} // namespace
} // namespace quillmere::ui::popover

namespace quillmere::ui::popover {
namespace {

TEST_F(PopoverFixture, TheChosenToolsContentReadsItsAccountsTagColour)
{
    // Set before the first child() call builds the view. The id is that of the tool's own account.
    m_accountPreferences.setTagColor(accounts::AccountTagColor::Coral, QStringLiteral("tool:kimi"));
    showTools({ToolID::Kimi});
    QWidget* body = child(QStringLiteral("tabContent"));
    ASSERT_NE(body, nullptr);
    // The tab's first piece is the tool's content; every card inside it reads the colour.
    QWidget* content = body->layout()->itemAt(0)->widget();
    ASSERT_NE(content, nullptr);
    const QList<QWidget*> inside = content->findChildren<QWidget*>();
    // With an empty list the loop below would check nothing and pass.
    ASSERT_FALSE(inside.isEmpty());
    for (const QWidget* card : inside) {
        // The colour is read through the parents, so a card need not carry one itself.
        EXPECT_EQ(kit::providerAccent(*card), accounts::AccountTagColor::Coral);
    }
    // Nothing above the tab content sets one.
    EXPECT_EQ(kit::providerAccent(*body), std::nullopt);
}

} // namespace
} // namespace quillmere::ui::popover
