#include "system/ApplicationIcon.h"

#include <QColor>
#include <QImage>
#include <QPixmap>

#include <gtest/gtest.h>

namespace quillmere::system {
namespace {

// The icon is a grey ring with an orange arc from twelve to about four o'clock.
TEST(ApplicationIconTest, DrawsTheRingWithItsOrangeArc)
{
    const QIcon icon = applicationIcon();
    ASSERT_FALSE(icon.isNull());

    const QImage image = icon.pixmap(64, 64).toImage();

    ASSERT_EQ(image.size(), QSize(64, 64));
    // On the arc, 45 degrees past twelve: (32 + 26 sin 45°, 32 - 26 cos 45°).
    const QColor arc = image.pixelColor(50, 14);
    EXPECT_NEAR(arc.red(), 0xd9, 8);
    EXPECT_NEAR(arc.green(), 0x77, 8);
    EXPECT_NEAR(arc.blue(), 0x57, 8);
    // On the grey part, at nine o'clock, and nothing in the middle.
    EXPECT_EQ(image.pixelColor(6, 32).name(), QStringLiteral("#7a7a7a"));
    EXPECT_EQ(image.pixelColor(32, 32).alpha(), 0);
}

} // namespace
} // namespace quillmere::system
