/*
 * Drives the notch controller and its island view with an environment whose answers the tests
 * choose: the housing found, the screen to float on, translucency and reduced motion. A test sets
 * the QM.notchMode preference, fills the fixture's model with fake tools and calls start;
 * hovering, opening, closing or a new label then changes the NotchModel, and the view animates
 * towards it. Animations are not waited for but moved to a chosen time. The functions that pick a
 * spring, name a phase change, mix frames and size the shadow are checked by value alone.
 */
#include "ui/menubar/NotchController.h"

#include "model/AppViewModelFixture.h"
#include "platform/LogCapture.h"
#include "support/TableTest.h"
#include "support/TestPaths.h"
#include "support/UnevenDigitsFont.h"
#include "ui/kit/CardStyle.h"
#include "ui/kit/Spring.h"
#include "ui/menubar/NotchIslandView.h"
#include "ui/popover/PopoverContentView.h"

#include <QAbstractButton>
#include <QGraphicsDropShadowEffect>
#include <QImage>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QSignalSpy>
#include <QVariantAnimation>

#include <gtest/gtest.h>

#include <cmath>

namespace quillmere::ui::menubar {
namespace {

using core::MenuBarDangerLevel;
using core::ToolID;

const QRectF kScreen(0, 0, 1512, 982);
// The housing is 200 wide, 32 high and centred: 656 + 100 is 756, half of the screen's 1512. The
// panel sizes expected below follow from these numbers.
const NotchGeometry kNotch{QRectF(656, 0, 200, 32), kScreen};

class NotchControllerTest : public app::testing::AppViewModelFixture {
protected:
    // Builds the controller on first use and then returns the same one. A test can therefore put
    // its own into m_controller first, or reset it to start afresh. The lambdas read the fixture's
    // members when they are called, so m_detected and m_translucent may be set after the
    // controller exists.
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

    // Gives three tools a reading. Qwen, at 91%, becomes the lead tool in the ears; Kimi with 42%
    // and Grok with 7% are left for the peek row. Several tests rely on exactly these texts.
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

    // Empty means that no housing is found, in which case an active island floats.
    std::optional<NotchGeometry> m_detected;
    bool m_translucent = true;
    // As a member of the derived fixture it is destroyed before the base's preferences, which it
    // holds a pointer to.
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

// The setting alone decides whether there is an island; detection only decides where it sits. The
// tray icon goes in one row of the four, where the setting is on and a housing is found.
const ModeCase kModeCases[] = {
    {"OffKeepsTheTrayIcon", false, false, false, true, NotchPresentation::StatusItem},
    {"OffWithNotchKeepsTheTrayIcon", false, true, false, true, NotchPresentation::StatusItem},
    {"OnWithNotchReplacesTheTrayIcon", true, true, true, false, NotchPresentation::Notch},
    {"OnWithoutNotchFloatsBesideTheTrayIcon", true, false, true, true, NotchPresentation::Floating},
};

// The fixture is already a gtest test class, so the row comes from TableRow beside it.
class NotchModeTest : public NotchControllerTest,
                      public ::quillmere::testing::TableRow<ModeCase> {};

TABLE_TEST_P(NotchModeTest, SettingAndDetectionDecideTheIsland)
{
    const ModeCase& c = GetParam();
    m_preferences.setBool(QStringLiteral("QM.notchMode"), c.setting);
    if (c.detected) {
        m_detected = kNotch;
    }
    // Setting and detection are in place before this call, so start alone must arrive at the right
    // mode.
    controller().start(model());
    EXPECT_EQ(controller().isActive(), c.active);
    EXPECT_EQ(controller().model().menuBarItemInserted(), c.trayIcon);
    EXPECT_EQ(controller().model().presentation(), c.presentation);
    EXPECT_EQ(controller().panel() != nullptr, c.active);
}

INSTANTIATE_TABLE(Cases, NotchModeTest, kModeCases,
                  [](const auto& c) { return std::string(c.param.name); });

struct ModeLogCase {
    const char* name;
    bool detected;
    const char* line;
};

// The tray icon leaves only for a housing; the floating island keeps it, and the line says so.
const ModeLogCase kModeLogCases[] = {
    {"AroundTheHousing", true, "notch mode on: island shown, menu bar item hidden"},
    {"Floating", false, "notch mode on: island shown"},
};

class NotchModeLogTest : public NotchControllerTest,
                         public ::quillmere::testing::TableRow<ModeLogCase> {};

TABLE_TEST_P(NotchModeLogTest, LogsEachChangeOfMode)
{
    const ModeLogCase& c = GetParam();
    m_preferences.setBool(QStringLiteral("QM.notchMode"), true);
    if (c.detected) {
        m_detected = kNotch;
    }
    // Must exist before start, which already logs the first expected line. The whole list is
    // compared, so an additional line or a different order fails too.
    const platform::LogCapture log("quillmere.notch");
    controller().start(model());
    m_preferences.setBool(QStringLiteral("QM.notchMode"), false);
    EXPECT_EQ(log.messages(), (QStringList{QStringLiteral("start: setting on, notched screen ") +
                                               QString::fromLatin1(c.detected ? "yes" : "no"),
                                           QString::fromUtf8(c.line),
                                           QStringLiteral("notch mode off: menu bar item shown")}));
}

INSTANTIATE_TABLE(Cases, NotchModeLogTest, kModeLogCases,
                  [](const auto& c) { return std::string(c.param.name); });

TEST_F(NotchControllerTest, WithoutAModelApplyDoesNothing)
{
    m_preferences.setBool(QStringLiteral("QM.notchMode"), true);
    // start has not been called, so the controller has no model. Even with the setting on, apply
    // must then leave it inactive and without a panel.
    controller().apply();
    EXPECT_FALSE(controller().isActive());
    EXPECT_EQ(controller().panel(), nullptr);
}

TEST_F(NotchControllerTest, TurningTheSettingOffBringsTheTrayIconBack)
{
    m_preferences.setBool(QStringLiteral("QM.notchMode"), true);
    m_detected = kNotch;
    controller().start(model());
    // Created after start, so the single signal it counts is the one for switching off.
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
    // The island is the housing's 200 plus 46 on each side, 292 in all, starting at 656 - 46 =
    // 610. The panel is 6 wider on each side, which makes 604 to 908.
    EXPECT_EQ(controller().panel()->geometry(), QRect(610 - 6, 0, 292 + 12, 32));
    EXPECT_DOUBLE_EQ(controller().model().shapeOffsetX(), 0.0);

    controller().hoverChanged(true);
    EXPECT_EQ(controller().model().phase(), NotchPhase::Peek);
    ASSERT_TRUE(controller().model().sizing().peekRowWidth);
    // The peek row adds 26 below the housing's 32.
    EXPECT_EQ(controller().panel()->height(), 32 + 26);
    controller().hoverChanged(true); // still inside: nothing more
    EXPECT_EQ(controller().model().phase(), NotchPhase::Peek);
    controller().hoverChanged(false);
    EXPECT_EQ(controller().model().phase(), NotchPhase::Collapsed);
}

// The island's figures set their digits in cells: with a font whose "1" and "8" differ, the
// ears are as wide for a lead reading of 11 % as for 88 %, and the peek row as wide for 11 %,
// 11 % and 1 % as for 88 %, 88 % and 8 %.
TEST_F(NotchControllerTest, TheIslandKeepsItsWidthAsItsFiguresChange)
{
    const quillmere::testing::UnevenDigitsFont uneven;
    if (!uneven.isAvailable()) {
        GTEST_SKIP() << quillmere::testing::kNoUnevenDigitsFont;
    }
    showTools();
    m_preferences.setBool(QStringLiteral("QM.notchMode"), true);
    m_detected = kNotch;
    const auto read = [this](const char* two, const char* one) {
        fake(ToolID::Kimi).text = QString::fromLatin1(two);
        fake(ToolID::Qwen).text = QString::fromLatin1(two);
        fake(ToolID::Grok).text = QString::fromLatin1(one);
    };
    // Starts a new controller for each reading, so that a width measured for the previous text
    // can't be carried over and make the comparison pass.
    const auto earWidth = [this, &read](const char* two, const char* one) {
        m_controller.reset();
        read(two, one);
        controller().start(model());
        auto* view = controller().panel()->findChild<NotchIslandView*>();
        // An ASSERT would not compile here, as it returns nothing and this lambda returns a value;
        // hence the EXPECT followed by a test for null.
        EXPECT_NE(view, nullptr);
        if (view) {
            // Makes the view paint at once, without waiting for a paint event.
            view->grab();
        }
        // The view reports the width its text took once it has painted.
        QCoreApplication::processEvents();
        return controller().model().sizing().earWidth;
    };
    // Leaves the island collapsed again, so that the next call enters the peek phase anew and
    // measures its own text.
    const auto peekWidth = [this, &read](const char* two, const char* one) {
        read(two, one);
        controller().hoverChanged(true);
        const std::optional<double> width = controller().model().sizing().peekRowWidth;
        controller().hoverChanged(false);
        return width;
    };
    const double ones = earWidth("11%", "11%");
    EXPECT_GT(ones, 36); // wider than for no text at all
    EXPECT_EQ(earWidth("88%", "88%"), ones);
    const std::optional<double> peekOnes = peekWidth("11%", "1%");
    ASSERT_TRUE(peekOnes.has_value());
    EXPECT_EQ(peekWidth("88%", "8%"), peekOnes);
}

TEST_F(NotchControllerTest, EarWidthFollowsTheLeadText)
{
    m_preferences.setBool(QStringLiteral("QM.notchMode"), true);
    m_detected = kNotch;
    controller().start(model());
    // A text of 100 does not get its full width, the ear stops at 84. With no text at all 36
    // remain, the number other tests use as the width of an empty ear.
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
    // No housing is set, so the island floats and its head is sized by this label: 200 + 12 is
    // 212, and the panel adds 6 on each side for 224. The label is given before start so that the
    // first panel already has this size.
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
    // sendEvent delivers the press before it returns, so the spy can be read straight away. The
    // press alone counts as a click; no release is sent.
    QCoreApplication::sendEvent(view, &press);
    ASSERT_EQ(clicks.size(), 1);
    // The signal carries the position within the head and then the head's width: 106 of 212, its
    // centre.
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
    // A reference, so the checks below see each later change of the state.
    const NotchModel& state = controller().model();
    EXPECT_TRUE(state.contentMounted());
    // The content reported its size at once, so the open went on to show it.
    EXPECT_TRUE(state.contentVisible());
    EXPECT_GT(state.sizing().contentSize.height(), 0);
    EXPECT_FALSE(state.contentPresented()); // only once the motion has run
    auto* view = controller().panel()->findChild<NotchIslandView*>();
    ASSERT_NE(view, nullptr);
    ASSERT_NE(view->content(), nullptr);
    // The panel is sized to the opened content and does not cover the whole height of the screen.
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
    // Makes sure the content was there; otherwise the check after stop would hold even if stop
    // removed nothing.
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
    // Set before start, because the panel is created there and its translucency attribute is
    // checked right after.
    m_translucent = false;
    controller().start(model());
    QWidget* panel = controller().panel();
    ASSERT_NE(panel, nullptr);
    EXPECT_FALSE(panel->testAttribute(Qt::WA_TranslucentBackground));
    auto* view = panel->findChild<NotchIslandView*>();
    ASSERT_NE(view, nullptr);
    // Run once collapsed and once expanded, to show that the mask is made anew for the new shape.
    // It returns nothing, which is what allows the ASSERT inside.
    const auto expectCut = [&] {
        const QRegion mask = panel->mask();
        ASSERT_FALSE(mask.isEmpty());
        EXPECT_TRUE(mask.contains(view->headRect().center().toPoint()));
        // The shoulders curve in at the bottom corners.
        EXPECT_FALSE(mask.contains(QPoint(1, view->islandRect().bottom() - 1)));
        // The same test at the right edge, mirrored: one pixel in from the side and one up from
        // the bottom lies outside the curve.
        EXPECT_FALSE(mask.contains(QPoint(panel->width() - 2, view->islandRect().bottom() - 1)));
    };
    expectCut();
    controller().open();
    controller().model().setPhase(NotchPhase::Expanded); // as the opening motion ends
    expectCut();
    // The corner checks alone would also pass with the old, small mask, since the corners of the
    // larger island lie outside it. A height above 64, twice the housing, shows that the mask
    // grew.
    EXPECT_GT(panel->mask().boundingRect().height(), kNotch.notch.height() * 2);
}

TEST_F(NotchControllerTest, WithTranslucencyThePanelIsNotCut)
{
    m_preferences.setBool(QStringLiteral("QM.notchMode"), true);
    m_detected = kNotch;
    controller().start(model());
    ASSERT_NE(controller().panel(), nullptr);
    EXPECT_TRUE(controller().panel()->testAttribute(Qt::WA_TranslucentBackground));
    // For a widget an empty region means that no mask is set, so the whole window is shown.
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
        // The image is sized in pixels and then told its ratio, so the view still paints in
        // points. pixelColor counts pixels again, which is why the centre is multiplied by the
        // scale below.
        QImage image(controller().panel()->size() * scale, QImage::Format_ARGB32_Premultiplied);
        image.setDevicePixelRatio(scale);
        // A light ground that the island doesn't use, so that a pixel left unpainted can be told
        // from a painted one.
        image.fill(QColor(200, 200, 210));
        // DrawChildren without DrawWindowBackground keeps the widget's own background from
        // covering this ground.
        view->render(&image, QPoint(), QRegion(), QWidget::DrawChildren);
        // The island is black at the centre of its head and the corners stay clear.
        const QPointF centre = view->headRect().center();
        EXPECT_EQ(image.pixelColor((centre * scale).toPoint()), QColor(Qt::black));
        EXPECT_EQ(image.pixelColor(image.width() - 1, image.height() - 1), QColor(200, 200, 210));
        image.save(
            quillmere::testing::renderFile(QStringLiteral("notch-island-%1x.png").arg(scale)));
    }
}

// --- Motion, shadow, look and accessibility ---------------------------------------------------

class NotchIslandLookTest : public NotchControllerTest {
protected:
    // Works with whatever controller() returns, so a test may install its own controller first.
    // The view belongs to the panel and goes away with it.
    NotchIslandView& startOnTheHousing()
    {
        showTools();
        m_preferences.setBool(QStringLiteral("QM.notchMode"), true);
        m_detected = kNotch;
        controller().start(model());
        auto* view = controller().panel()->findChild<NotchIslandView*>();
        EXPECT_NE(view, nullptr);
        return *view;
    }

    // Runs the island's motion to its end, as the event loop would over its duration.
    static void settle(NotchIslandView& view)
    {
        // Does nothing when the view has no motion. Only the motion of the island's body is
        // reached; other animations, such as the fade of the content on closing, have to be ended
        // separately.
        if (QVariantAnimation* motion = view.motion()) {
            motion->setCurrentTime(motion->duration());
        }
    }

    // The order matters: opening mounts and measures the content, the phase then starts the motion
    // towards that size, and only after that is there a motion to bring to its end. Setting the
    // phase by hand stands for the step the event loop would take.
    void open(NotchIslandView& view)
    {
        controller().open();
        controller().model().setPhase(NotchPhase::Expanded); // as the open motion starts
        settle(view);
    }

    QImage render(const QString& name)
    {
        QImage image(controller().panel()->size(), QImage::Format_ARGB32_Premultiplied);
        // A mid grey, against which both the black island and its shadow can be seen in the saved
        // picture.
        image.fill(QColor(0x56, 0x60, 0x6b));
        controller().panel()->render(&image, QPoint(), QRegion(), QWidget::DrawChildren);
        image.save(quillmere::testing::renderFile(QStringLiteral("notch-") + name +
                                                  QStringLiteral(".png")));
        return image;
    }
};

struct MotionCase {
    const char* name;
    NotchChange change;
    bool reduced;
    NotchMotion motion;
};

// The first two numbers are those of the spring, as in kit::Spring{0.3, 0.72} for Peek. Under
// reduced motion the flag is set and the last number, 0.15, is the length of the easing in
// seconds, the same for opening and peeking.
const MotionCase kMotionCases[] = {
    {"Peek", NotchChange::Peek, false, {0.3, 0.72, false, 0.0}},
    {"Unpeek", NotchChange::Unpeek, false, {0.32, 0.92, false, 0.0}},
    {"Open", NotchChange::Open, false, {0.42, 0.8, false, 0.0}},
    {"Close", NotchChange::Close, false, {0.32, 0.92, false, 0.0}},
    {"ContentSize", NotchChange::ContentSize, false, {0.42, 0.8, false, 0.0}},
    {"EarWidth", NotchChange::EarWidth, false, {0.3, 0.72, false, 0.0}},
    {"ReducedOpen", NotchChange::Open, true, {0.0, 1.0, true, 0.15}},
    {"ReducedPeek", NotchChange::Peek, true, {0.0, 1.0, true, 0.15}},
};

class NotchMotionTest : public ::quillmere::testing::TableTest<MotionCase> {};

TABLE_TEST_P(NotchMotionTest, EachChangeHasItsSpring)
{
    EXPECT_EQ(notchMotion(GetParam().change, GetParam().reduced), GetParam().motion);
}

INSTANTIATE_TABLE(Cases, NotchMotionTest, kMotionCases,
                  [](const auto& c) { return std::string(c.param.name); });

TEST(NotchPhaseChangeTest, NamesTheChangeOfEveryPhaseStep)
{
    EXPECT_EQ(notchPhaseChange(NotchPhase::Collapsed, NotchPhase::Peek), NotchChange::Peek);
    EXPECT_EQ(notchPhaseChange(NotchPhase::Peek, NotchPhase::Collapsed), NotchChange::Unpeek);
    EXPECT_EQ(notchPhaseChange(NotchPhase::Peek, NotchPhase::Expanded), NotchChange::Open);
    // Going straight to Expanded without a peek is an Open as well.
    EXPECT_EQ(notchPhaseChange(NotchPhase::Collapsed, NotchPhase::Expanded), NotchChange::Open);
    EXPECT_EQ(notchPhaseChange(NotchPhase::Expanded, NotchPhase::Collapsed), NotchChange::Close);
    // Staying in the same phase is no change and names none.
    EXPECT_EQ(notchPhaseChange(NotchPhase::Peek, NotchPhase::Peek), std::nullopt);
}

TEST(NotchFrameTest, AFrameOnTheWayMixesSizesRadiusAndOpenness)
{
    // The body is centred on x = 0. Half way, the width is 350 between 300 and 400, the left edge
    // -175, the height 282 between 32 and 532, and the radius 17 between 10 and 24.
    const NotchFrame from{QRectF(-150, 0, 300, 32), 10, 0, 0};
    const NotchFrame to{QRectF(-200, 0, 400, 532), 24, 1, 0};
    const NotchFrame half = from.towards(to, 0.5);
    EXPECT_EQ(half.body, QRectF(-175, 0, 350, 282));
    EXPECT_DOUBLE_EQ(half.radius, 17);
    EXPECT_DOUBLE_EQ(half.open, 0.5);
    // An overshooting spring carries the sizes on; a shrink never goes below nothing.
    EXPECT_DOUBLE_EQ(from.towards(to, 1.1).body.height(), 582);
    // Past the end by half the distance: 24 - 14 * 1.5 is 3.
    EXPECT_DOUBLE_EQ(to.towards(from, 1.5).radius, 3);
    // Carried on in the same way the width would be 400 - 400 * 1.5 = -200, so it has to be held
    // at zero or above.
    EXPECT_GE(to.towards(NotchFrame{QRectF(0, 0, 0, 0), 0, 0, 0}, 1.5).body.width(), 0);
}

TEST(NotchShadowTest, OnlyTheOpenIslandCastsAShadow)
{
    const NotchShadow open = notchShadow(NotchFrame{QRectF(), 24, 1, 0});
    EXPECT_DOUBLE_EQ(open.opacity, 0.32);
    EXPECT_DOUBLE_EQ(open.blur, 14);
    EXPECT_DOUBLE_EQ(open.offsetY, 8);
    const NotchShadow collapsed = notchShadow(NotchFrame{QRectF(), 10, 0, 0});
    EXPECT_DOUBLE_EQ(collapsed.opacity, 0);
    EXPECT_DOUBLE_EQ(collapsed.blur, 0);
    // The shadow grows with the openness: at 0.5 its offset is 4, half of the open island's 8.
    EXPECT_DOUBLE_EQ(notchShadow(NotchFrame{QRectF(), 17, 0.5, 0}).offsetY, 4);
}

TEST_F(NotchIslandLookTest, HoverMovesTheIslandWithThePeekSpring)
{
    NotchIslandView& view = startOnTheHousing();
    // A copy of the frame before hovering, to compare with after the motion has begun.
    const NotchFrame collapsed = view.drawnFrame();
    controller().hoverChanged(true);
    ASSERT_NE(view.motion(), nullptr);
    // Drawn where it was until the motion runs, then on the way, then where it settles.
    EXPECT_EQ(view.drawnFrame(), collapsed);
    // The motion lasts as long as the spring needs to settle, in milliseconds and rounded up so
    // that it isn't cut short.
    EXPECT_EQ(view.motion()->duration(),
              static_cast<int>(std::ceil(kit::Spring{0.3, 0.72}.settleSeconds() * 1000)));
    // A quarter of the way in, the island must have grown, though the spring has not yet come to
    // rest.
    view.motion()->setCurrentTime(view.motion()->duration() / 4);
    EXPECT_GT(view.drawnFrame().body.height(), collapsed.body.height());
    EXPECT_GT(view.drawnFrame().peek, 0.0);
    settle(view);
    EXPECT_EQ(view.drawnFrame().body.height(), 32 + 26);
    EXPECT_DOUBLE_EQ(view.drawnFrame().radius, 16);
    EXPECT_DOUBLE_EQ(view.drawnFrame().peek, 1.0);
    // At rest, the shape drawn has to coincide with the shape the view lays out for the phase.
    EXPECT_EQ(view.drawnShape().boundingRect(), view.islandShape().boundingRect());
}

struct ReducedMotionCase {
    const char* name;
    bool newReading; // the lead reading changes, rather than the pointer coming over the island
};

const ReducedMotionCase kReducedMotionCases[] = {
    {"Hover", false},
    {"NewReading", true},
};

class NotchReducedMotionTest : public NotchIslandLookTest,
                               public ::quillmere::testing::TableRow<ReducedMotionCase> {};

// Where the desktop asks for reduced motion, everything that moves eases out in 0.15 s: the
// island's body and the reading rolling into the ears alike, never a spring.
TABLE_TEST_P(NotchReducedMotionTest, EveryMotionEasesOutInAFifthOfASecond)
{
    NotchEnvironment environment;
    environment.preferences = &m_preferences;
    environment.detect = [] { return std::optional<NotchGeometry>(kNotch); };
    environment.canBeTranslucent = [] { return true; };
    environment.reducesMotion = [] { return true; };
    // Put in place before controller() is first called, which then returns this one and does not
    // build its default without reducesMotion.
    m_controller = std::make_unique<NotchController>(environment);
    NotchIslandView& view = startOnTheHousing();
    if (GetParam().newReading) {
        fake(ToolID::Qwen).text = QStringLiteral("95%");
        fake(ToolID::Qwen).percent = 95;
        // The changed reading only reaches the view with a label; an empty image is enough for
        // that.
        controller().setLabel(QImage());
    } else {
        controller().hoverChanged(true);
    }
    // Counts the animations that run, so the test can't pass when nothing moves at all.
    int running = 0;
    for (const QVariantAnimation* motion : view.findChildren<QVariantAnimation*>()) {
        // Animations at rest are left out, since only those started by this change have to follow
        // the rule.
        if (motion->state() != QAbstractAnimation::Running) {
            continue;
        }
        ++running;
        EXPECT_EQ(motion->duration(), 150);
        // BezierSpline is the type Qt reports for a curve made of custom Bézier segments.
        EXPECT_EQ(motion->easingCurve().type(), QEasingCurve::BezierSpline);
    }
    EXPECT_GT(running, 0);
}

INSTANTIATE_TABLE(Cases, NotchReducedMotionTest, kReducedMotionCases,
                  [](const auto& c) { return std::string(c.param.name); });

TEST_F(NotchIslandLookTest, TheOpenIslandCastsItsShadowAndTheContentScalesIn)
{
    NotchIslandView& view = startOnTheHousing();
    EXPECT_EQ(view.graphicsEffect(), nullptr); // no shadow while collapsed
    controller().open();
    // Starts the motion without advancing it, so the checks up to settle see its very first frame.
    controller().model().setPhase(NotchPhase::Expanded);
    ASSERT_NE(view.content(), nullptr);
    EXPECT_DOUBLE_EQ(view.contentOpacity(), 1.0);
    EXPECT_DOUBLE_EQ(view.drawnFrame().open, 0.0); // scaled to 0.94 and raised 10 points yet
    // While the island moves, a picture of the content is drawn and the real widget is hidden.
    // isVisibleTo asks about the widget relative to the view, so the answer doesn't depend on the
    // panel being shown.
    EXPECT_TRUE(view.drawsContentPicture());
    EXPECT_FALSE(view.content()->isVisibleTo(&view));
    settle(view);
    // Open and at rest, the content is itself again, for clicking.
    EXPECT_FALSE(view.drawsContentPicture());
    EXPECT_TRUE(view.content()->isVisibleTo(&view));
    auto* shadow = qobject_cast<QGraphicsDropShadowEffect*>(view.graphicsEffect());
    ASSERT_NE(shadow, nullptr);
    EXPECT_DOUBLE_EQ(shadow->blurRadius(), 14);
    EXPECT_EQ(shadow->offset(), QPointF(0, 8));
    // The tolerance covers an alpha kept in steps of 1/255: 0.32 becomes 82/255, about 0.3216.
    EXPECT_NEAR(shadow->color().alphaF(), 0.32, 0.005);
    EXPECT_DOUBLE_EQ(view.drawnFrame().radius, 24);
    render(QStringLiteral("open-shadow"));
}

TEST_F(NotchIslandLookTest, ClosingFadesTheContentOutThenUnmountsIt)
{
    NotchIslandView& view = startOnTheHousing();
    open(view);
    controller().close();
    // The phase changes at once, while the content is still fully opaque and only starts to fade.
    EXPECT_EQ(controller().model().phase(), NotchPhase::Collapsed);
    EXPECT_DOUBLE_EQ(view.contentOpacity(), 1.0); // fading from here
    EXPECT_TRUE(view.drawsContentPicture());
    // settle would end only the motion of the body. The fade is ended here too by running every
    // animation under the view to its end.
    const QList<QVariantAnimation*> animations = view.findChildren<QVariantAnimation*>();
    ASSERT_FALSE(animations.isEmpty());
    for (QVariantAnimation* animation : animations) {
        if (animation->state() == QAbstractAnimation::Running) {
            animation->setCurrentTime(animation->duration());
        }
    }
    EXPECT_DOUBLE_EQ(view.contentOpacity(), 0.0);
    // After the fade the widget still exists; it is hidden, and its picture is no longer drawn
    // either.
    ASSERT_NE(view.content(), nullptr);
    EXPECT_FALSE(view.content()->isVisibleTo(&view));
    EXPECT_FALSE(view.drawsContentPicture());
}

// The head is one button for accessibility tools, named like the ears, with its hint.
TEST_F(NotchIslandLookTest, HeadIsAButtonThatSaysWhatAPressDoes)
{
    NotchIslandView& view = startOnTheHousing();
    ASSERT_NE(view.head(), nullptr);
    // Names the lead tool with its reading, the same one the ears show.
    EXPECT_EQ(view.head()->accessibleName(), QStringLiteral("Quillmere, Qwen 91%"));
    EXPECT_EQ(view.head()->accessibleDescription(), QStringLiteral("Opens Quillmere"));
    EXPECT_EQ(QRectF(view.head()->geometry()), view.headRect());
    view.head()->click(); // an accessibility tool presses it
    EXPECT_TRUE(controller().model().contentMounted());
    // A close is refused before the island is Expanded, so the phase has to be set before the
    // second press can close it.
    controller().model().setPhase(NotchPhase::Expanded);
    EXPECT_EQ(view.head()->accessibleDescription(), QStringLiteral("Closes Quillmere"));
    view.head()->click();
    EXPECT_EQ(controller().model().phase(), NotchPhase::Collapsed);
}

TEST_F(NotchIslandLookTest, WithoutALeadToolTheHeadIsNamedQuillmere)
{
    // showTools is left out on purpose: without a reading there is no lead tool, and the name must
    // end without a comma and a figure.
    m_preferences.setBool(QStringLiteral("QM.notchMode"), true);
    m_detected = kNotch;
    controller().start(model());
    auto* view = controller().panel()->findChild<NotchIslandView*>();
    ASSERT_NE(view, nullptr);
    EXPECT_EQ(view->head()->accessibleName(), QStringLiteral("Quillmere"));
}

// The island is black: its window and the popover inside it are dark whatever the desktop,
// so the content's texts are light.
TEST_F(NotchIslandLookTest, WindowIsTheDarkIsland)
{
    NotchIslandView& view = startOnTheHousing();
    QWidget* panel = controller().panel();
    EXPECT_EQ(panel->windowTitle(), QStringLiteral("Quillmere Island"));
    EXPECT_TRUE(panel->property(kit::kOwnLookProperty).toBool());
    EXPECT_TRUE(kit::isDark(panel->palette()));
    open(view);
    ASSERT_NE(view.content(), nullptr);
    int neutral = 0;
    // Goes through the labels actually mounted, so a text added to the popover later is checked as
    // well.
    for (const QLabel* label : view.content()->findChildren<QLabel*>()) {
        const QColor text = label->palette().color(label->foregroundRole());
        // Levels are coloured; every grey or white text must read on the black island: a
        // contrast of 4.5 to 1 against black.
        if (!label->text().isEmpty() && text.hslSaturation() < 40) {
            ++neutral;
            // Relative luminance as WCAG defines it: each channel is made linear and then
            // weighted. Black has luminance 0, so the contrast is (L + 0.05) / 0.05, and 4.5 is
            // reached from L = 0.175 upwards.
            const auto channel = [](double c) {
                return c <= 0.03928 ? c / 12.92 : std::pow((c + 0.055) / 1.055, 2.4);
            };
            const double luminance = 0.2126 * channel(text.redF()) +
                                     0.7152 * channel(text.greenF()) +
                                     0.0722 * channel(text.blueF());
            EXPECT_GE((luminance + 0.05) / 0.05, 4.5) << label->text().toStdString();
        }
    }
    // Without this the test would pass if the filter above let no label through.
    EXPECT_GT(neutral, 0);
}

// A new reading reaches the ears and the head's name with the label it comes with, before any
// painting.
TEST_F(NotchIslandLookTest, TheEarsAndTheHeadFollowANewReading)
{
    NotchIslandView& view = startOnTheHousing();
    EXPECT_EQ(view.head()->accessibleName(), QStringLiteral("Quillmere, Qwen 91%"));
    fake(ToolID::Qwen).text = QStringLiteral("95%");
    fake(ToolID::Qwen).percent = 95;
    // Brings the new reading to the view. The checks follow without events being processed, so
    // text and name must be up to date when this returns.
    controller().setLabel(QImage());
    EXPECT_EQ(view.earText(), QStringLiteral("95%"));
    EXPECT_EQ(view.head()->accessibleName(), QStringLiteral("Quillmere, Qwen 95%"));
}

// The three states the user meets, drawn to be looked at, each checked for every tool.
TEST_F(NotchIslandLookTest, CollapsedHoverAndOpenShowEveryTool)
{
    NotchIslandView& view = startOnTheHousing();
    QCoreApplication::processEvents(); // the ears report their text's width
    // The width reported by the ears can set the island in motion, so it is brought to rest before
    // the first picture.
    settle(view);
    const QImage collapsed = render(QStringLiteral("collapsed"));
    EXPECT_EQ(collapsed.pixelColor(view.headRect().center().toPoint()), QColor(Qt::black));
    // The ears hold the lead tool, the peek row every other one.
    EXPECT_EQ(view.earText(), QStringLiteral("91%"));
    controller().hoverChanged(true);
    settle(view);
    render(QStringLiteral("hover"));
    QStringList peeked;
    // Reads the peek row's figures from the model and not from the picture.
    for (const NotchReading& reading : notchPeekReadings(model())) {
        peeked.append(reading.text);
    }
    // Sorted because the order of the tools is not the point here. As text "42%" comes before
    // "7%".
    peeked.sort();
    EXPECT_EQ(peeked, (QStringList{QStringLiteral("42%"), QStringLiteral("7%")}));
    // Returns to Collapsed first, so that the opening starts from rest and not from the peek.
    controller().hoverChanged(false);
    settle(view);
    open(view);
    render(QStringLiteral("open"));
    ASSERT_NE(view.content(), nullptr);
    for (const char* tab : {"tab.kimi", "tab.qwen", "tab.grok"}) {
        const QWidget* found = view.content()->findChild<QWidget*>(QString::fromUtf8(tab));
        ASSERT_NE(found, nullptr) << tab;
        // Finding the tab is not enough: it could exist but be hidden for lack of room.
        EXPECT_TRUE(found->isVisibleTo(view.content())) << tab;
    }
    // The content fits inside the island.
    EXPECT_TRUE(view.islandRect().contains(QRectF(view.content()->geometry())));
}

} // namespace
} // namespace quillmere::ui::menubar
