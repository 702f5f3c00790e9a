#include "ui/kit/GlassCardBackground.h"

#include "ui/kit/CardStyle.h"

#include <QImage>
#include <QPainter>
#include <QPalette>

#include <gtest/gtest.h>

namespace quillmere::ui::kit {
namespace {

QImage glassCard(const QPalette& palette, double scale)
{
    QImage image(QSize(100, 60) * scale, QImage::Format_ARGB32_Premultiplied);
    image.setDevicePixelRatio(scale);
    image.fill(Qt::transparent);
    QPainter painter(&image);
    GlassCardBackground{14.0}.paint(painter, QRectF(0, 0, 100, 60), palette, scale);
    return image;
}

QPalette glassPalette(const QColor& window)
{
    QPalette palette;
    palette.setColor(QPalette::Window, window);
    return palette;
}

TEST(GlassCardBackgroundTest, FillsWithTheKitsSurface)
{
    const QPalette light = glassPalette(Qt::white);
    const QImage image = glassCard(light, 1.0);
    EXPECT_EQ(image.pixelColor(50, 30), cardSurface(light));
    EXPECT_EQ(image.pixelColor(0, 0).alpha(), 0); // outside the rounded corner
}

TEST(GlassCardBackgroundTest, TheBorderIsOneDevicePixel)
{
    const QPalette light = glassPalette(Qt::white);
    const QImage image = glassCard(light, 2.0);
    // At scale 2 the line is half a point: the first device row is border, the second surface.
    const QColor surface = image.pixelColor(100, 60);
    EXPECT_LT(image.pixelColor(100, 0).lightness(), surface.lightness());
    EXPECT_EQ(image.pixelColor(100, 1), surface);
}

TEST(GlassCardBackgroundTest, TheDarkLookLightensItsEdges)
{
    const QPalette dark = glassPalette(QColor(30, 30, 30));
    const QImage image = glassCard(dark, 1.0);
    // Two points in from the top, the faint highlight adds to the fill.
    EXPECT_GT(image.pixelColor(50, 2).alpha(), image.pixelColor(50, 30).alpha());
}

} // namespace
} // namespace quillmere::ui::kit
