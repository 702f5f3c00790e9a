/*
 * Checks a canvas through its painter to the image that take() hands over, for both an empty and a
 * paintable size.
 */
#include "ui/menubar/LabelCanvas.h"

#include <gtest/gtest.h>

namespace quillmere::ui::menubar {
namespace {

TEST(LabelCanvas, EmptySizeGivesNothingToPaintOn)
{
    LabelCanvas canvas(0, 10, 2);
    EXPECT_TRUE(canvas.isNull());
    EXPECT_TRUE(canvas.take().isNull());
}

TEST(LabelCanvas, HandsOverWhatWasPaintedAtItsScale)
{
    LabelCanvas canvas(10.5, 4, 2);
    ASSERT_FALSE(canvas.isNull());
    EXPECT_TRUE(canvas.painter().testRenderHint(QPainter::Antialiasing));
    EXPECT_TRUE(canvas.painter().testRenderHint(QPainter::TextAntialiasing));
    canvas.painter().fillRect(QRectF(0, 0, 1, 1), Qt::red);
    const QImage image = canvas.take();
    // 10.5 by 4 points at scale 2 gives 21 by 8 pixels, so the one-point red square covers pixels
    // 0 and 1 each way.
    EXPECT_EQ(image.size(), QSize(21, 8));
    EXPECT_EQ(image.devicePixelRatio(), 2.0);
    EXPECT_EQ(image.pixelColor(1, 1), QColor(Qt::red));
    EXPECT_EQ(image.pixelColor(3, 3).alpha(), 0); // the rest stays transparent
}

} // namespace
} // namespace quillmere::ui::menubar
