#include "ui/menubar/NotchController.h"

#include "../../app/AppViewModelFixture.h"
#include "support/TableTest.h"
#include "support/TestPaths.h"
#include "ui/menubar/NotchIslandView.h"

#include <QImage>
#include <QMouseEvent>
#include <QPainter>
#include <QSignalSpy>

#include <gtest/gtest.h>

namespace quillmere::ui::menubar {
namespace {

using core::MenuBarDangerLevel;
using core::ToolID;

const QRectF kScreen(0, 0, 1512, 982);
const NotchGeometry kNotch{QRectF(656, 0, 200, 32), kScreen};

class NotchControllerTest : public app::testing::AppViewModelFixture {
protected:
    NotchController& controller()
    {
        if (!m_controller) {
            NotchEnvironment environment;
            environment.preferences = &m_preferences;
            environment.detect = [this] { return m_detected; };
            environment.floatingScreen = [] { return std::optional<QRectF>(kScreen); };
            environment.canBeTranslucent = [this] { return m_translucent; };
            m_controller = std::make_unique<NotchController>(environment);
        }
        return *m_controller;
    }

    void showTools()
    {
        const QSet<ToolID> tools{ToolID::Kimi, ToolID::Qwen, ToolID::Grok};
        for (const ToolID tool : tools) {
            fake(tool).configured = true;
        }
        fake(ToolID::Kimi).text = QStringLiteral("42%");
        fake(ToolID::Kimi).danger = MenuBarDangerLevel::Normal;
        fake(ToolID::Kimi).percent = 42;
        fake(ToolID::Qwen).text = QStringLiteral("91%");
        fake(ToolID::Qwen).danger = MenuBarDangerLevel::Alert;
        fake(ToolID::Qwen).percent = 91;
        fake(ToolID::Grok).text = QStringLiteral("7%");
        fake(ToolID::Grok).percent = 7;
        model().setEnabledToolIDs(tools);
        model().setMenuBarEnabledToolIDs(tools);
        model().setToolOrder({ToolID::Kimi, ToolID::Qwen, ToolID::Grok});
    }

    std::optional<NotchGeometry> m_detected;
    bool m_translucent = true;
    std::unique_ptr<NotchController> m_controller;
};

struct ModeCase {
    const char* name;
    bool setting;
    bool detected;
    bool active;
    bool trayIcon;
    NotchPresentation presentation;
};

const ModeCase kModeCases[] = {
    {"OffKeepsTheTrayIcon", false, false, false, true, NotchPresentation::StatusItem},
    {"OffWithNotchKeepsTheTrayIcon", false, true, false, true, NotchPresentation::StatusItem},
    {"OnWithNotchReplacesTheTrayIcon", true, true, true, false, NotchPresentation::Notch},
    {"OnWithoutNotchFloatsBesideTheTrayIcon", true, false, true, true, NotchPresentation::Floating},
};

class NotchModeTest : public NotchControllerTest,
                      public ::quillmere::testing::TableRow<ModeCase> {};

TABLE_TEST_P(NotchModeTest, SettingAndDetectionDecideTheIsland)
{
    const ModeCase& c = GetParam();
    m_preferences.setBool(QStringLiteral("QM.notchMode"), c.setting);
    if (c.detected) {
        m_detected = kNotch;
    }
    controller().start(model());
    EXPECT_EQ(controller().isActive(), c.active);
    EXPECT_EQ(controller().model().menuBarItemInserted(), c.trayIcon);
    EXPECT_EQ(controller().model().presentation(), c.presentation);
    EXPECT_EQ(controller().panel() != nullptr, c.active);
}

INSTANTIATE_TABLE(Cases, NotchModeTest, kModeCases,
                  [](const auto& c) { return std::string(c.param.name); });

TEST_F(NotchControllerTest, WithoutAModelApplyDoesNothing)
{
    m_preferences.setBool(QStringLiteral("QM.notchMode"), true);
    controller().apply();
    EXPECT_FALSE(controller().isActive());
    EXPECT_EQ(controller().panel(), nullptr);
}

TEST_F(NotchControllerTest, TurningTheSettingOffBringsTheTrayIconBack)
{
    m_preferences.setBool(QStringLiteral("QM.notchMode"), true);
    m_detected = kNotch;
    controller().start(model());
    QSignalSpy active(&controller(), &NotchController::activeChanged);
    m_preferences.setBool(QStringLiteral("QM.notchMode"), false);
    EXPECT_FALSE(controller().isActive());
    EXPECT_TRUE(controller().model().menuBarItemInserted());
    EXPECT_EQ(controller().panel(), nullptr);
    EXPECT_EQ(active.size(), 1);
}

TEST_F(NotchControllerTest, PanelSitsOnTheHousingAndPeeksOnHover)
{
    showTools();
    m_preferences.setBool(QStringLiteral("QM.notchMode"), true);
    m_detected = kNotch;
    controller().start(model());
    ASSERT_NE(controller().panel(), nullptr);
    EXPECT_EQ(controller().panel()->geometry(), QRect(610 - 6, 0, 292 + 12, 32));
    EXPECT_DOUBLE_EQ(controller().model().shapeOffsetX(), 0.0);

    controller().hoverChanged(true);
    EXPECT_EQ(controller().model().phase(), NotchPhase::Peek);
    ASSERT_TRUE(controller().model().sizing().peekRowWidth);
    EXPECT_EQ(controller().panel()->height(), 32 + 26);
    controller().hoverChanged(true); // still inside: nothing more
    EXPECT_EQ(controller().model().phase(), NotchPhase::Peek);
    controller().hoverChanged(false);
    EXPECT_EQ(controller().model().phase(), NotchPhase::Collapsed);
}

TEST_F(NotchControllerTest, EarWidthFollowsTheLeadText)
{
    m_preferences.setBool(QStringLiteral("QM.notchMode"), true);
    m_detected = kNotch;
    controller().start(model());
    controller().earContentWidthChanged(100);
    EXPECT_EQ(controller().model().sizing().earWidth, 84);
    controller().earContentWidthChanged(0);
    EXPECT_EQ(controller().model().sizing().earWidth, 36);
}

TEST_F(NotchControllerTest, FloatingIslandRoutesHeadClicksToTheLabel)
{
    showTools();
    m_preferences.setBool(QStringLiteral("QM.notchMode"), true);
    QImage label(QSize(200, 22), QImage::Format_ARGB32_Premultiplied);
    label.fill(Qt::transparent);
    controller().setLabel(label);
    controller().start(model());
    ASSERT_NE(controller().panel(), nullptr);
    EXPECT_EQ(controller().panel()->width(), 212 + 12);
    QSignalSpy clicks(&controller(), &NotchController::labelClicked);
    auto* view = controller().panel()->findChild<NotchIslandView*>();
    ASSERT_NE(view, nullptr);
    const QRectF head = view->headRect();
    EXPECT_EQ(head.width(), 212);
    QMouseEvent press(QEvent::MouseButtonPress, head.center(), view->mapToGlobal(head.center()),
                      Qt::LeftButton, Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(view, &press);
    ASSERT_EQ(clicks.size(), 1);
    EXPECT_DOUBLE_EQ(clicks.first().at(0).toDouble(), 106);
    EXPECT_DOUBLE_EQ(clicks.first().at(1).toDouble(), 212);
}

TEST_F(NotchControllerTest, OpeningMountsAndMeasuresTheContentThenCloseIsRefusedUntilExpanded)
{
    showTools();
    m_preferences.setBool(QStringLiteral("QM.notchMode"), true);
    m_detected = kNotch;
    controller().start(model());
    controller().open();
    const NotchModel& state = controller().model();
    EXPECT_TRUE(state.contentMounted());
    // The content reported its size at once, so the open went on to show it.
    EXPECT_TRUE(state.contentVisible());
    EXPECT_GT(state.sizing().contentSize.height(), 0);
    EXPECT_FALSE(state.contentPresented()); // only once the motion has run
    auto* view = controller().panel()->findChild<NotchIslandView*>();
    ASSERT_NE(view, nullptr);
    ASSERT_NE(view->content(), nullptr);
    EXPECT_LT(controller().panel()->height(), kScreen.height());
    // Still collapsed until the motion starts: a close does nothing yet.
    controller().close();
    EXPECT_TRUE(state.contentVisible());
}

// Quitting with the island open: the controller outlives the model, so stop must take the
// island (and its content, which closes over the model) away first.
TEST_F(NotchControllerTest, StopRemovesTheOpenIslandAndForgetsTheModel)
{
    showTools();
    m_preferences.setBool(QStringLiteral("QM.notchMode"), true);
    m_detected = kNotch;
    controller().start(model());
    controller().open();
    ASSERT_NE(controller().panel(), nullptr);
    ASSERT_TRUE(controller().model().contentMounted());

    controller().stop();
    EXPECT_EQ(controller().panel(), nullptr);
    EXPECT_FALSE(controller().isActive());
    EXPECT_EQ(controller().appViewModel(), nullptr);
    EXPECT_FALSE(controller().model().contentMounted());
    controller().apply(); // a late screen change brings nothing back
    EXPECT_EQ(controller().panel(), nullptr);
}

// Without a compositor, transparent pixels show black: the window itself takes the island's
// shape instead, and keeps it as the island opens.
TEST_F(NotchControllerTest, WithoutTranslucencyThePanelIsCutToTheIsland)
{
    showTools();
    m_preferences.setBool(QStringLiteral("QM.notchMode"), true);
    m_detected = kNotch;
    m_translucent = false;
    controller().start(model());
    QWidget* panel = controller().panel();
    ASSERT_NE(panel, nullptr);
    EXPECT_FALSE(panel->testAttribute(Qt::WA_TranslucentBackground));
    auto* view = panel->findChild<NotchIslandView*>();
    ASSERT_NE(view, nullptr);
    const auto expectCut = [&] {
        const QRegion mask = panel->mask();
        ASSERT_FALSE(mask.isEmpty());
        EXPECT_TRUE(mask.contains(view->headRect().center().toPoint()));
        // The shoulders curve in at the bottom corners.
        EXPECT_FALSE(mask.contains(QPoint(1, view->islandRect().bottom() - 1)));
        EXPECT_FALSE(mask.contains(QPoint(panel->width() - 2, view->islandRect().bottom() - 1)));
    };
    expectCut();
    controller().open();
    controller().model().setPhase(NotchPhase::Expanded); // as the opening motion ends
    expectCut();
    EXPECT_GT(panel->mask().boundingRect().height(), kNotch.notch.height() * 2);
}

TEST_F(NotchControllerTest, WithTranslucencyThePanelIsNotCut)
{
    m_preferences.setBool(QStringLiteral("QM.notchMode"), true);
    m_detected = kNotch;
    controller().start(model());
    ASSERT_NE(controller().panel(), nullptr);
    EXPECT_TRUE(controller().panel()->testAttribute(Qt::WA_TranslucentBackground));
    EXPECT_TRUE(controller().panel()->mask().isEmpty());
}

// Draws the collapsed and peeking island at 1x and 2x into the build folder, to be looked at.
TEST_F(NotchControllerTest, RendersTheIslandAtBothScales)
{
    showTools();
    m_preferences.setBool(QStringLiteral("QM.notchMode"), true);
    m_detected = kNotch;
    controller().start(model());
    auto* view = controller().panel()->findChild<NotchIslandView*>();
    ASSERT_NE(view, nullptr);
    QCoreApplication::processEvents(); // the ears report their text's width
    EXPECT_GT(controller().model().sizing().earWidth, 36);
    controller().hoverChanged(true);
    for (const double scale : {1.0, 2.0}) {
        QImage image(controller().panel()->size() * scale, QImage::Format_ARGB32_Premultiplied);
        image.setDevicePixelRatio(scale);
        image.fill(QColor(200, 200, 210));
        view->render(&image, QPoint(), QRegion(), QWidget::DrawChildren);
        // The island is black at the centre of its head and the corners stay clear.
        const QPointF centre = view->headRect().center();
        EXPECT_EQ(image.pixelColor((centre * scale).toPoint()), QColor(Qt::black));
        EXPECT_EQ(image.pixelColor(image.width() - 1, image.height() - 1), QColor(200, 200, 210));
        image.save(
            quillmere::testing::renderFile(QStringLiteral("notch-island-%1x.png").arg(scale)));
    }
}

} // namespace
} // namespace quillmere::ui::menubar
