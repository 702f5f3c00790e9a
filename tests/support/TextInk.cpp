/*
 * Divides the largest grey distance from the background found in the area by that of the text
 * colour: black text on white whose darkest pixel is 102 gives (255 - 102) / 255 = 0.6.
 */
#include "support/TextInk.h"

#include <algorithm>
#include <cstdlib>

namespace quillmere::testing {

double textInk(const QImage& image, const QRect& area, const QColor& background, const QColor& text)
{
    const int ground = qGray(background.rgb());
    const int full = std::abs(qGray(text.rgb()) - ground);
    // Two colours of equal grey, even of different hue, would divide by zero below.
    if (full == 0) {
        return 0;
    }
    int strongest = 0;
    const QRect inside = area.intersected(image.rect());
    for (int y = inside.top(); y <= inside.bottom(); ++y) {
        for (int x = inside.left(); x <= inside.right(); ++x) {
            strongest = std::max(strongest, std::abs(qGray(image.pixel(x, y)) - ground));
        }
    }
    return static_cast<double>(strongest) / full;
}

} // namespace quillmere::testing
