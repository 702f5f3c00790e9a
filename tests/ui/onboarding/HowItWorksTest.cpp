#include "ui/onboarding/HowItWorks.h"

#include "base/Preferences.h"
#include "support/TestPaths.h"
#include "ui/onboarding/HowItWorksBubble.h"
#include "ui/onboarding/HowItWorksPanel.h"
#include "ui/onboarding/HowItWorksPresenter.h"
#include "ui/onboarding/PopoverOpener.h"

#include <QApplication>
#include <QImage>
#include <QLabel>
#include <QPainter>
#include <QPushButton>
#include <QStyle>
#include <QTemporaryDir>
#include <QWidget>

#include <gtest/gtest.h>

#include <memory>
#include <string>

namespace quillmere::ui::onboarding {
namespace {

using HowItWorks::Step;

const QRect kTourScreen(0, 0, 1920, 1080);

TEST(HowItWorksCardTest, FirstCardFollowsTheMenuBarAndTheReadingStyle)
{
    const std::optional<HowItWorks::Card> icon = HowItWorks::card(Step::findIt, true, false);
    ASSERT_TRUE(icon);
    EXPECT_EQ(icon->position, QStringLiteral("1 of 3"));
    EXPECT_EQ(icon->instruction, QStringLiteral("Click it now."));
    EXPECT_TRUE(icon->body.startsWith(QStringLiteral("This icon")));
    EXPECT_EQ(icon->secondary, QStringLiteral("Skip"));
    EXPECT_FALSE(icon->primary);

    // The tray draws one icon whose rings hold the numbers, without a percent sign.
    const auto left = HowItWorks::card(Step::findIt, true, true);
    EXPECT_EQ(left->instruction, QStringLiteral("Click it now."));
    EXPECT_EQ(left->body, QStringLiteral("The numbers in this icon, in the panel's tray at the "
                                         "top of your screen, show how much of your AI limit is "
                                         "left: 68 means 68% left, 32% used."));
    const auto used = HowItWorks::card(Step::findIt, false, true);
    EXPECT_EQ(used->instruction, QStringLiteral("Click it now."));
    EXPECT_EQ(used->body, QStringLiteral("The numbers in this icon, in the panel's tray at the "
                                         "top of your screen, show how much of your AI limit you "
                                         "have used: 68 means 68% used, 32% left."));
}

TEST(HowItWorksCardTest, LaterCards)
{
    const auto panel = HowItWorks::card(Step::panel, false, true);
    EXPECT_EQ(panel->position, QStringLiteral("2 of 3"));
    EXPECT_FALSE(panel->primary || panel->secondary || panel->note);
    const auto still = HowItWorks::card(Step::stillRunning, false, true);
    EXPECT_EQ(still->title, QStringLiteral("Closed, but still running"));
    EXPECT_EQ(still->primary, QStringLiteral("Got it"));
    EXPECT_FALSE(HowItWorks::card(Step::finished, false, true));
}

struct IconPlacementCase {
    const char* name;
    std::optional<QRect> anchor;
    int x;
    int tipX;
    bool arrowUp;
    QPoint origin; // for a panel 150 px tall
};

class HowItWorksIconPlacementTest : public ::testing::TestWithParam<IconPlacementCase> {};

TEST_P(HowItWorksIconPlacementTest, Places)
{
    const IconPlacementCase& c = GetParam();
    const HowItWorks::IconPlacement placement = HowItWorks::placeAtIcon(c.anchor, kTourScreen, 300);
    EXPECT_EQ(placement.x, c.x);
    EXPECT_EQ(placement.tipX, c.tipX);
    EXPECT_EQ(placement.arrowUp, c.arrowUp);
    EXPECT_EQ(HowItWorks::iconPanelOrigin(c.anchor, kTourScreen, placement, 150), c.origin);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, HowItWorksIconPlacementTest,
    ::testing::Values(
        // Centre 1000: x = 1000 - 300 + 56 = 756; top = 24 + 4.
        IconPlacementCase{"IconInTopPanel", QRect(990, 0, 21, 24), 756, 244, true, {756, 28}},
        // Centre 1910: x clamped to 1920 - 300 - 8 = 1612, tip 298 (the arrow stops 14 px in).
        IconPlacementCase{
            "IconAtTheRightEdge", QRect(1900, 0, 21, 24), 1612, 298, true, {1612, 28}},
        // Centre 20: x clamped to 8.
        IconPlacementCase{"IconAtTheLeftEdge", QRect(10, 0, 21, 24), 8, 12, true, {8, 28}},
        // No position: 80 px in from the right, at the top of the screen.
        IconPlacementCase{"NoPosition", std::nullopt, 1596, 244, true, {1596, 4}},
        // A bottom panel: the bubble stands above the icon, arrow down.
        IconPlacementCase{
            "IconInBottomPanel", QRect(990, 1056, 21, 24), 756, 244, false, {756, 1056 - 4 - 150}}),
    [](const auto& testCase) { return std::string(testCase.param.name); });

TEST(HowItWorksPlacementTest, BesideThePopover)
{
    const QSize panel(300, 150);
    // Room on the left: 12 px gap.
    EXPECT_EQ(HowItWorks::besidePopover(QRect(1000, 30, 360, 500), kTourScreen, panel),
              QPoint(688, 30));
    // No room on the left: right of it.
    EXPECT_EQ(HowItWorks::besidePopover(QRect(100, 30, 360, 500), kTourScreen, panel),
              QPoint(472, 30));
    // Room on neither side: clamped 8 px inside the screen's right edge.
    EXPECT_EQ(HowItWorks::besidePopover(QRect(200, 30, 1500, 500), kTourScreen, panel),
              QPoint(1612, 30));
    EXPECT_EQ(HowItWorks::besideIcon(QRect(990, 0, 21, 24), panel), QPoint(538, 32));
}

TEST(HowItWorksBubbleTest, ArrowStaysFourteenPixelsInside)
{
    EXPECT_EQ(HowItWorksBubble::arrowOffset(0), 5);
    EXPECT_EQ(HowItWorksBubble::arrowOffset(13), 5);
    EXPECT_EQ(HowItWorksBubble::arrowOffset(14), 5);
    EXPECT_EQ(HowItWorksBubble::arrowOffset(150), 141);
    EXPECT_EQ(HowItWorksBubble::arrowOffset(400), 277);
}

// The edge is a 0.5-point line of white at 12 % inside the outline: nothing is drawn outside.
TEST(HowItWorksBubbleTest, TheEdgeLiesInsideTheOutline)
{
    HowItWorksBubble bubble(*HowItWorks::card(Step::findIt, false, true), 100, true, {}, {});
    bubble.adjustSize();
    QImage image(bubble.size(), QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    QPainter painter(&image);
    bubble.render(&painter, QPoint(), QRegion(), QWidget::DrawWindowBackground);
    painter.end();
    // The body starts below the 8-pixel arrow, which spans x 91 to 109.
    EXPECT_EQ(image.pixelColor(250, 7).alpha(), 0);
    // The first row of the body: the fill (0.13 grey, 33 of 255) lightened by the half-covered
    // edge, 33 + 0.5 x 0.12 x (255 - 33) = 46.
    const QColor edge = image.pixelColor(250, 8);
    EXPECT_EQ(edge.alpha(), 255);
    EXPECT_NEAR(edge.red(), 46, 2);
    // Deeper inside: the plain fill.
    EXPECT_NEAR(image.pixelColor(250, 12).red(), 33, 1);
}

// The tour over a fake tray icon and a stand-in popover window.
class HowItWorksPresenterTest : public ::testing::Test {
protected:
    HowItWorksPresenterTest()
    {
        opener.capture({&m_tray, [] {}, [this] { return iconGeometry; }, {}, {}, {}});
        HowItWorksPresenter::Environment environment;
        environment.preferences = &preferences;
        environment.opener = &opener;
        environment.onboardingWindowOpen = [this] { return onboardingOpen; };
        environment.menuBarHasTools = [] { return true; };
        environment.popoverWindow = [this]() -> QWidget* {
            return popoverShown ? &popoverWindow : nullptr;
        };
        environment.screenArea = [](const QPoint&) { return kTourScreen; };
        presenter = std::make_unique<HowItWorksPresenter>(environment);
        popoverWindow.setGeometry(1000, 30, 360, 500);
    }

    void openPopover()
    {
        opener.setPopoverOpen(true);
        popoverShown = true;
        popoverWindow.show(); // a hidden window reports no moves
        presenter->popoverDidOpen();
    }
    void closePopover()
    {
        opener.setPopoverOpen(false);
        popoverShown = false;
        popoverWindow.hide();
        presenter->popoverDidClose();
    }

    QTemporaryDir m_folder;
    base::Preferences preferences{m_folder.filePath(QStringLiteral("preferences.json"))};
    PopoverOpener opener;
    QRect iconGeometry{990, 0, 21, 24};
    bool onboardingOpen = false;
    bool popoverShown = false;
    QWidget popoverWindow{nullptr, Qt::Tool | Qt::FramelessWindowHint};
    std::unique_ptr<HowItWorksPresenter> presenter;

private:
    QObject m_tray;
};

TEST_F(HowItWorksPresenterTest, NotOwedDoesNothing)
{
    presenter->startIfOwed();
    EXPECT_EQ(presenter->step(), Step::finished);
    EXPECT_FALSE(presenter->panel());
}

TEST_F(HowItWorksPresenterTest, WaitsWhileOnboardingIsOpen)
{
    preferences.setBool(HowItWorksPresenter::kOwedKey, true);
    onboardingOpen = true;
    presenter->startIfOwed();
    EXPECT_EQ(presenter->step(), Step::finished);
    EXPECT_EQ(preferences.boolValue(HowItWorksPresenter::kOwedKey), true);

    onboardingOpen = false;
    presenter->startIfOwed();
    EXPECT_EQ(presenter->step(), Step::findIt);
    EXPECT_EQ(preferences.boolValue(HowItWorksPresenter::kOwedKey), false);
    ASSERT_TRUE(presenter->panel());
    EXPECT_TRUE(presenter->panel()->isVisible());
    // Under the icon: the arrow's tip on the icon's centre.
    EXPECT_EQ(presenter->panel()->pos(), QPoint(756, 28));
}

TEST_F(HowItWorksPresenterTest, WalksTheThreeCardsOnWhatTheUserDoes)
{
    preferences.setBool(HowItWorksPresenter::kOwedKey, true);
    presenter->startIfOwed();
    presenter->popoverDidClose(); // ignored on card 1
    EXPECT_EQ(presenter->step(), Step::findIt);

    openPopover();
    EXPECT_EQ(presenter->step(), Step::panel);
    EXPECT_TRUE(presenter->panel()->ignoresMouseEvents());
    // Left of the popover, tops lined up.
    EXPECT_EQ(presenter->panel()->pos(), QPoint(1000 - 12 - presenter->panel()->width(), 30));
    // The popover moves: the card follows.
    popoverWindow.move(1100, 40);
    QApplication::sendPostedEvents();
    EXPECT_EQ(presenter->panel()->pos(), QPoint(1100 - 12 - presenter->panel()->width(), 40));

    closePopover();
    EXPECT_EQ(presenter->step(), Step::stillRunning);
    EXPECT_FALSE(presenter->panel()->ignoresMouseEvents());

    openPopover(); // clicking the icon on card 3 ends the tour
    EXPECT_EQ(presenter->step(), Step::finished);
    EXPECT_FALSE(presenter->panel());
    presenter->popoverDidOpen();
    EXPECT_EQ(presenter->step(), Step::finished);
}

TEST_F(HowItWorksPresenterTest, TheLastCardTakesClicksOverItsWholeBubble)
{
    preferences.setBool(HowItWorksPresenter::kOwedKey, true);
    presenter->startIfOwed();
    openPopover();
    const int cardTwoHeight = presenter->panel()->height();
    EXPECT_TRUE(presenter->panel()->inputRegion().isEmpty());

    closePopover();
    HowItWorksPanel* panel = presenter->panel();
    QPushButton* gotIt = panel->bubble()->primaryButton();
    ASSERT_TRUE(gotIt);
    const QPoint button = gotIt->mapTo(panel, gotIt->rect().center());
    ASSERT_GT(button.y(), cardTwoHeight); // the button sits below the old card's height
    const QRegion input = panel->inputRegion();
    EXPECT_TRUE(input.contains(button));
    EXPECT_TRUE(input.contains(QPoint(panel->width() / 2, panel->height() - 3)));
    // The rounded corners are cut away, so no black shows there without a compositor.
    EXPECT_FALSE(input.contains(QPoint(panel->width() - 1, panel->height() - 1)));
    EXPECT_EQ(panel->mask(), input);
}

TEST_F(HowItWorksPresenterTest, StartsOnCardTwoWhenThePopoverIsOpen)
{
    preferences.setBool(HowItWorksPresenter::kOwedKey, true);
    opener.setPopoverOpen(true);
    popoverShown = true;
    presenter->startIfOwed();
    EXPECT_EQ(presenter->step(), Step::panel);
}

TEST_F(HowItWorksPresenterTest, SkipAndGotItFinish)
{
    presenter->replay();
    ASSERT_TRUE(presenter->panel());
    QPushButton* skip = presenter->panel()->bubble()->secondaryButton();
    ASSERT_TRUE(skip);
    skip->click();
    EXPECT_EQ(presenter->step(), Step::finished);
    EXPECT_FALSE(presenter->panel());

    presenter->replay();
    openPopover();
    closePopover();
    QPushButton* gotIt = presenter->panel()->bubble()->primaryButton();
    ASSERT_TRUE(gotIt);
    gotIt->click();
    EXPECT_EQ(presenter->step(), Step::finished);
}

TEST_F(HowItWorksPresenterTest, ReplayClosesAnOpenPopoverAndShowsCardOne)
{
    openPopover();
    int dismissed = 0;
    presenter->dismissPopover = [this, &dismissed] {
        ++dismissed;
        closePopover();
    };
    presenter->replay();
    EXPECT_EQ(dismissed, 1);
    EXPECT_EQ(presenter->step(), Step::findIt);
}

TEST_F(HowItWorksPresenterTest, ABottomPanelGetsTheBubbleAboveAndSaysBottom)
{
    iconGeometry = QRect(990, 1056, 21, 24);
    presenter->replay();
    const QString body = presenter->panel()->bubble()->card().body;
    EXPECT_TRUE(body.contains(QStringLiteral("at the bottom of your screen")))
        << body.toStdString();
    EXPECT_EQ(presenter->panel()->pos().y() + presenter->panel()->height(), 1056 - 4);
}

TEST_F(HowItWorksPresenterTest, WithoutAnIconPositionItPointsAtTheTopRightCorner)
{
    iconGeometry = QRect();
    presenter->replay();
    EXPECT_EQ(presenter->panel()->pos(), QPoint(1596, 4));
}

// Renders each card on a desktop-like backdrop for a look at the result.
TEST(HowItWorksRenderTest, RendersTheBubbles)
{
    const struct {
        Step step;
        std::optional<int> tip;
        bool up;
        const char* file;
    } renders[] = {
        {Step::findIt, 244, true, "how-it-works-1.png"},
        {Step::panel, std::nullopt, true, "how-it-works-2.png"},
        {Step::stillRunning, 298, true, "how-it-works-3.png"},
        {Step::findIt, 12, false, "how-it-works-1-below.png"},
    };
    for (const auto& render : renders) {
        HowItWorksBubble bubble(*HowItWorks::card(render.step, false, true), render.tip, render.up,
                                {}, {});
        bubble.adjustSize();
        EXPECT_EQ(bubble.width(), 300);
        const QSize size = bubble.size() + QSize(40, 40);
        QImage image(size * 2, QImage::Format_ARGB32_Premultiplied);
        image.setDevicePixelRatio(2);
        image.fill(QColor(236, 238, 242));
        QPainter painter(&image);
        bubble.render(&painter, QPoint(20, 20), QRegion(), QWidget::DrawChildren);
        painter.end();
        EXPECT_TRUE(image.save(quillmere::testing::renderFile(QString::fromLatin1(render.file))));
    }
}

// At a larger desktop font every wrapped text of the card gets the lines it needs: the window
// is fitted to the bubble's height for its width, not to rough size hints.
TEST(HowItWorksPanelTest, FitsEveryLineOfTheCardAtALargerFont)
{
    const QFont original = QApplication::font();
    const QString style = QApplication::style()->name();
    QApplication::setStyle(QStringLiteral("Fusion")); // the style desktops' Qt themes pick
    for (const double points : {10.0, 12.0, 14.0}) {
        QFont larger = original;
        larger.setPointSizeF(points);
        QApplication::setFont(larger);
        HowItWorksPanel panel;
        HowItWorks::Card card = *HowItWorks::card(Step::findIt, false, false);
        // A longer text than any card's, where a label's own size hint guesses a wider shape.
        card.body = (card.body + u' ').repeated(4).trimmed();
        panel.setBubble(new HowItWorksBubble(card, 244, true, {}, {}));
        for (const QLabel* label : panel.bubble()->findChildren<QLabel*>()) {
            EXPECT_GE(label->height(), label->heightForWidth(label->width()))
                << points << " pt: " << label->text().toStdString();
        }
        EXPECT_EQ(panel.size(), panel.bubble()->size());
    }
    QApplication::setStyle(style);
    QApplication::setFont(original);
}

} // namespace
} // namespace quillmere::ui::onboarding
