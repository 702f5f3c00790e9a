/*
 * Paints a symbol upright and turned and compares the results pixel by pixel: the upright drawing,
 * rotated afterwards as an image, is what the turned painting must look like. Exact equality can
 * be asked for because the turns are multiples of 90 degrees in a square image, which move whole
 * pixels without blending them. The last test looks at the painter instead of the picture.
 */
#include "ui/kit/TurnedSymbol.h"

#include "support/TableTest.h"

#include <QColor>
#include <QImage>
#include <QPainter>
#include <QRectF>
#include <QTransform>

#include <gtest/gtest.h>

namespace quillmere::ui::kit {
namespace {

QImage turned(const QString& name, double degrees)
{
    QImage image(16, 16, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    {
        // The painter has to finish before the image is returned.
        QPainter painter(&image);
        paintTurnedSymbol(painter, QRectF(0, 0, 16, 16), name, QColor(Qt::black), degrees);
    }
    return image;
}

struct TurnCase {
    const char* name;
    const char* symbol;
    double degrees;
};

// The folding chevrons' rest positions: the daily chart's reset list and the turning chevron (a
// quarter turn), the settings pickers' (a half turn).
const TurnCase kTurnCases[] = {
    {"RightTurnedDown", "chevron.right", 90.0},
    {"DownTurnedUp", "chevron.down", 180.0},
};

class TurnedSymbolTest : public ::quillmere::testing::TableTest<TurnCase> {};

TABLE_TEST_P(TurnedSymbolTest, TurnsTheDrawingAboutItsCentre)
{
    const TurnCase& c = GetParam();
    const QString symbol = QString::fromLatin1(c.symbol);
    const QImage still = turned(symbol, 0.0);
    // Two blank images would be equal at any angle, so the upright one must hold some ink first.
    bool inked = false;
    for (int y = 0; y < still.height(); ++y) {
        for (int x = 0; x < still.width(); ++x) {
            inked = inked || still.pixelColor(x, y).alpha() > 0;
        }
    }
    ASSERT_TRUE(inked);
    // QTransform turns clockwise for positive degrees, so a chevron pointing right points down
    // after 90.
    const QImage expected = still.transformed(QTransform().rotate(c.degrees));
    const QImage actual = turned(symbol, c.degrees);
    ASSERT_EQ(actual.size(), expected.size());
    for (int y = 0; y < actual.height(); ++y) {
        for (int x = 0; x < actual.width(); ++x) {
            EXPECT_EQ(actual.pixel(x, y), expected.pixel(x, y)) << x << "," << y;
        }
    }
}

INSTANTIATE_TABLE(Cases, TurnedSymbolTest, kTurnCases,
                  [](const auto& testCase) { return std::string(testCase.param.name); });

TEST(TurnedSymbol, LeavesThePainterAsItWas)
{
    QImage image(8, 8, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    QPainter painter(&image);
    // A rotation left behind would tilt whatever the caller paints next.
    paintTurnedSymbol(painter, QRectF(0, 0, 8, 8), QStringLiteral("chevron.right"), Qt::black,
                      45.0);
    EXPECT_TRUE(painter.transform().isIdentity());
}

} // namespace
} // namespace quillmere::ui::kit
