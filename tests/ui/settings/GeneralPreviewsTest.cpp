#include "ui/settings/GeneralPreviews.h"

#include "app/TrayMenu.h"
#include "model/AppViewModelFixture.h"
#include "support/UnevenDigitsFont.h"
#include "ui/settings/SettingsControls.h"

#include <QColor>
#include <QFont>
#include <QFontMetricsF>
#include <QImage>
#include <QPainter>
#include <QWidget>

#include <gtest/gtest.h>

#include <cmath>
#include <memory>

namespace quillmere::ui::settings {
namespace {

using core::MenuBarDangerLevel;
using core::ToolID;

constexpr int kIconSide = 22;   // the tray's icon, as the panel shows it
const QPoint kIconOrigin(9, 6); // inside the tile's chip

QImage grab(QWidget& widget)
{
    widget.setAttribute(Qt::WA_DontShowOnScreen);
    widget.show();
    QImage image = widget.grab().toImage().convertToFormat(QImage::Format_ARGB32);
    return image;
}

// The icon part of a preview, one pixel per point.
QImage iconOf(const QImage& preview)
{
    const double ratio = preview.devicePixelRatio();
    return preview.copy(QRect(kIconOrigin * ratio, QSize(kIconSide, kIconSide) * ratio))
        .scaled(kIconSide, kIconSide, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
}

// `image` shrunk into the panel's icon size, as a panel shows a tray icon, over `backdrop`.
QImage asThePanelShowsIt(const QImage& image, const QColor& backdrop)
{
    QImage shown(kIconSide, kIconSide, QImage::Format_ARGB32);
    shown.fill(backdrop);
    QPainter painter(&shown);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    painter.drawImage(QRectF(0, 0, kIconSide, kIconSide), image);
    return shown;
}

bool hasHue(const QImage& image, const QRect& area, int hue)
{
    for (int y = area.top(); y <= area.bottom(); ++y) {
        for (int x = area.left(); x <= area.right(); ++x) {
            const QColor color = image.pixelColor(x, y);
            if (color.saturationF() > 0.5 && color.valueF() > 0.5 &&
                std::abs(color.hue() - hue) < 20) {
                return true;
            }
        }
    }
    return false;
}

constexpr int kGreen = 135;
constexpr int kOrange = 35;

class GeneralPreviewsTest : public app::testing::AppViewModelFixture {
protected:
    // The tray of a user whose two tools read 37 % and 67 %, as the tray draws it.
    QImage trayWithTwoReadings()
    {
        model().setEnabledToolIDs({ToolID::Gemini, ToolID::Kimi});
        fake(ToolID::Gemini).text = QStringLiteral("37%");
        fake(ToolID::Gemini).percent = 37;
        fake(ToolID::Gemini).danger = MenuBarDangerLevel::Normal;
        fake(ToolID::Kimi).text = QStringLiteral("67%");
        fake(ToolID::Kimi).percent = 67;
        fake(ToolID::Kimi).danger = MenuBarDangerLevel::Caution;
        app::TrayMenu tray(model(), m_preferences, m_clock);
        tray.redraw();
        return tray.trayImage();
    }
};

// "Tray mode: Standard" shows what the tray draws for two readings: 37 over a green bar above 67
// over an orange one, not the text of a label.
TEST_F(GeneralPreviewsTest, StandardModeShowsTheTraysOwnIcon)
{
    const std::unique_ptr<QWidget> preview(GeneralPreviews::menuBarMode(false));
    const QImage shot = grab(*preview);
    EXPECT_EQ(preview->size(), QSize(kIconSide + 18, kIconSide + 12));
    const QImage icon = iconOf(shot);
    EXPECT_TRUE(hasHue(icon, QRect(0, 0, kIconSide, kIconSide / 2), kGreen));
    EXPECT_FALSE(hasHue(icon, QRect(0, 0, kIconSide, kIconSide / 2), kOrange));
    EXPECT_TRUE(hasHue(icon, QRect(0, kIconSide / 2, kIconSide, kIconSide / 2), kOrange));

    const QColor backdrop = shot.pixelColor(kIconOrigin * shot.devicePixelRatio());
    // Compared at half the size: two smooth scalings of one drawing differ only where their
    // pixel grids fall differently on an edge.
    const auto halved = [](const QImage& image) {
        return image.scaled(kIconSide / 2, kIconSide / 2, Qt::IgnoreAspectRatio,
                            Qt::SmoothTransformation);
    };
    const QImage tray = halved(asThePanelShowsIt(trayWithTwoReadings(), backdrop));
    const QImage shown = halved(icon);
    int differing = 0;
    for (int y = 0; y < tray.height(); ++y) {
        for (int x = 0; x < tray.width(); ++x) {
            const QColor a = shown.pixelColor(x, y);
            const QColor b = tray.pixelColor(x, y);
            differing += std::abs(a.red() - b.red()) + std::abs(a.green() - b.green()) +
                                     std::abs(a.blue() - b.blue()) >
                                 90
                             ? 1
                             : 0;
        }
    }
    EXPECT_LE(differing, tray.width() * tray.height() / 20) << "pixels unlike the tray's icon";
}

TEST_F(GeneralPreviewsTest, TheTrayTileShowsOneReading)
{
    const std::unique_ptr<QWidget> preview(GeneralPreviews::showIn(false));
    const QImage icon = iconOf(grab(*preview));
    EXPECT_TRUE(hasHue(icon, icon.rect(), kGreen));
    EXPECT_FALSE(hasHue(icon, icon.rect(), kOrange));
}

// The previews' readings set their digits in cells, as the tray's label does: with a font whose
// digits differ, "37%" takes two cells as wide as the widest digit and then its "%". The density
// chip holds a 7-point slot, 3 points and the reading, padded 9 points on each side.
TEST(GeneralPreviewsDigitsTest, TheReadingsTakeTheirDigitCells)
{
    const quillmere::testing::UnevenDigitsFont uneven;
    if (!uneven.isAvailable()) {
        GTEST_SKIP() << quillmere::testing::kNoUnevenDigitsFont;
    }
    const QFont reading = settingsFont(11, QFont::DemiBold);
    const double text = 2 * quillmere::testing::widestDigit(reading) +
                        QFontMetricsF(reading).horizontalAdvance(QStringLiteral("%"));
    const std::unique_ptr<QWidget> density(GeneralPreviews::menuBarDensity(false));
    EXPECT_EQ(density->width(), qRound(9 + 7 + 3 + text + 9));
    // The label chip: a 14-point mark, 4 points, a 6-point dot, 4 points and the reading.
    const std::unique_ptr<QWidget> label(GeneralPreviews::menuBarLabel(true));
    EXPECT_EQ(label->width(), qRound(9 + 14 + 4 + 6 + 4 + text + 9));
}

} // namespace
} // namespace quillmere::ui::settings
