#include "ui/onboarding/DoneStep.h"

#include "OnboardingFixture.h"
#include "support/TableTest.h"
#include "ui/settings/SettingsControls.h"

#include <QImage>
#include <QLocale>

#include <gtest/gtest.h>

namespace quillmere::ui::onboarding {
namespace {

using core::ToolID;

class DoneStepTest : public testing::OnboardingFixture {
protected:
    DoneStepTest() { QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates)); }
    ~DoneStepTest() override { QLocale::setDefault(QLocale::system()); }
};

TEST_F(DoneStepTest, NothingTrackedInvitesToConnectLater)
{
    EXPECT_EQ(DoneStep::doneSummary({}),
              QStringLiteral("Connect a tool any time from Settings. Quillmere waits in your "
                             "tray, one click away."));
    const DoneStep step(model(), true, std::nullopt);
    EXPECT_FALSE(step.preview()->trayIcon());
}

TEST_F(DoneStepTest, OneTrackedToolIsNamed)
{
    EXPECT_EQ(DoneStep::doneSummary({ToolID::Codex}),
              QStringLiteral("Quillmere is tracking Codex. Your usage lives in the tray, one "
                             "click away."));
}

TEST_F(DoneStepTest, SeveralToolsAreJoinedAsAList)
{
    EXPECT_EQ(DoneStep::doneSummary({ToolID::Claude, ToolID::Codex, ToolID::Gemini}),
              QStringLiteral("Quillmere is tracking Claude, Codex, and Gemini. Your usage lives "
                             "in the tray, one click away."));
}

TEST_F(DoneStepTest, TwoToolsAreJoinedWithAnd)
{
    EXPECT_EQ(DoneStep::doneSummary({ToolID::Claude, ToolID::Cursor}),
              QStringLiteral("Quillmere is tracking Claude and Cursor. Your usage lives in the "
                             "tray, one click away."));
}

// A session without LANG runs in the C locale, whose list form is only commas.
TEST_F(DoneStepTest, TheCLocaleListsInEnglish)
{
    QLocale::setDefault(QLocale::c());
    EXPECT_EQ(DoneStep::doneSummary({ToolID::Claude, ToolID::Cursor}),
              QStringLiteral("Quillmere is tracking Claude and Cursor. Your usage lives in the "
                             "tray, one click away."));
}

// An icon of one colour, `side` pixels square at twice the pixel density, as a tray might draw.
QImage solidIcon(const QColor& color, int side)
{
    QImage image(side * 2, side * 2, QImage::Format_ARGB32_Premultiplied);
    image.setDevicePixelRatio(2);
    image.fill(color);
    return image;
}

QImage grab(QWidget& widget)
{
    widget.setAttribute(Qt::WA_DontShowOnScreen);
    widget.show();
    return widget.grab().toImage();
}

struct PanelCase {
    const char* name;
    bool darkPanel;
    QRect geometry; // on the offscreen screen, 800 x 600
    bool atBottom;
};

const PanelCase kPanelCases[] = {
    {"DarkPanelAtTheTop", true, QRect(700, 0, 24, 24), false},
    {"LightPanelAtTheTop", false, QRect(700, 0, 24, 24), false},
    {"DarkPanelAtTheBottom", true, QRect(700, 576, 24, 24), true},
    {"NoPositionKnown", false, QRect(), false},
};

class MenuBarPreviewPanelTest : public DoneStepTest,
                                public ::quillmere::testing::TableRow<PanelCase> {};

// The preview shows the tray's own icon, scaled into a panel's icon size, on a strip in the
// panel's look, along the edge of the screen the panel holds.
TABLE_TEST_P(MenuBarPreviewPanelTest, DrawsTheTraysIconInThePanelsLook)
{
    const PanelCase& c = GetParam();
    const QColor magenta(255, 0, 255);
    MenuBarPreview preview(
        PopoverOpener::TrayIcon{solidIcon(magenta, 30), c.darkPanel, c.geometry});
    EXPECT_EQ(preview.isPanelAtBottom(), c.atBottom);
    const QImage shot = grab(preview);
    const double ratio = shot.devicePixelRatio();
    const QRectF icon = preview.iconRect();
    EXPECT_EQ(icon.size(), QSizeF(MenuBarPreview::kIconSide, MenuBarPreview::kIconSide));
    EXPECT_EQ(shot.pixelColor((icon.center() * ratio).toPoint()), magenta);
    // The icon sits in the strip: the top 28 points, or the bottom 28 for a bottom panel.
    const double stripTop = c.atBottom ? MenuBarPreview::kHeight - 28 : 0;
    EXPECT_GE(icon.top(), stripTop);
    EXPECT_LE(icon.bottom(), stripTop + 28);
    // Left of the icon the strip is the panel's colour: dark on a dark panel, light on a
    // light one.
    const QColor strip = shot.pixelColor(QPointF(40, stripTop + 14).toPoint() * ratio);
    if (c.darkPanel) {
        EXPECT_LT(strip.lightnessF(), 0.3) << strip.name().toStdString();
    } else {
        EXPECT_GT(strip.lightnessF(), 0.8) << strip.name().toStdString();
    }
}

INSTANTIATE_TABLE(Cases, MenuBarPreviewPanelTest, kPanelCases,
                  [](const auto& testCase) { return std::string(testCase.param.name); });

TEST_F(DoneStepTest, WithoutATrayThePreviewShowsTheApplicationsIcon)
{
    MenuBarPreview preview(std::nullopt);
    const QImage shot = grab(preview);
    const QPoint centre = (preview.iconRect().center() * shot.devicePixelRatio()).toPoint();
    EXPECT_NE(shot.pixelColor(centre), QColor(255, 0, 255));
    EXPECT_FALSE(preview.isPanelAtBottom());
}

TEST_F(DoneStepTest, TheSwitchReportsTheOpenAtLoginChoice)
{
    DoneStep step(model(), true, std::nullopt);
    QList<bool> choices;
    QObject::connect(&step, &DoneStep::openAtLoginToggled,
                     [&choices](bool on) { choices.append(on); });
    EXPECT_TRUE(step.openAtLoginRow()->toggle()->isChecked());
    step.openAtLoginRow()->toggle()->click();
    EXPECT_EQ(choices, QList<bool>{false});
}

} // namespace
} // namespace quillmere::ui::onboarding
