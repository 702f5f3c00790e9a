#include "ui/kit/GlassCardBackground.h"

#include "support/TableTest.h"
#include "ui/kit/CardPanel.h"
#include "ui/kit/CardStyle.h"

#include <QImage>
#include <QLabel>
#include <QPainter>
#include <QPalette>
#include <QVBoxLayout>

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

struct SurfaceFillCase {
    const char* name;
    QColor window;
    int alpha; // of the fill over nothing, out of 255
};

// White at 0.055 in the dark look (0.055 x 255 = 14.0) and at 0.76 in the light one
// (0.76 x 255 = 193.8).
const SurfaceFillCase kSurfaceFillCases[] = {
    {"Dark", QColor(30, 30, 30), 14},
    {"Light", QColor(Qt::white), 194},
};

class GlassCardFillTest : public ::quillmere::testing::TableTest<SurfaceFillCase> {};

TABLE_TEST_P(GlassCardFillTest, FillsWithWhiteAtTheLooksOpacity)
{
    const SurfaceFillCase& c = GetParam();
    // Below the dark look's 6-point edge light and clear of the border.
    const QColor fill = glassCard(glassPalette(c.window), 1.0).pixelColor(50, 30);
    EXPECT_EQ(fill.alpha(), c.alpha);
    EXPECT_EQ(fill.red(), 255);
    EXPECT_EQ(fill.blue(), 255);
}

INSTANTIATE_TABLE(Cases, GlassCardFillTest, kSurfaceFillCases,
                  [](const auto& testCase) { return std::string(testCase.param.name); });

TEST(GlassCardBackgroundTest, ACardPanelPadsItsContentByTwelvePointsAllRound)
{
    CardPanel panel(QStringLiteral("Title"));
    auto* content = new QLabel(QStringLiteral("Body"));
    panel.contentLayout()->addWidget(content);
    panel.resize(200, panel.sizeHint().height());
    panel.show();
    const QLabel* title = panel.findChild<QLabel*>();
    ASSERT_NE(title, nullptr);
    EXPECT_EQ(title->geometry().top(), 12);
    EXPECT_EQ(title->geometry().left(), 12);
    EXPECT_EQ(panel.height() - content->geometry().bottom() - 1, 12);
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
