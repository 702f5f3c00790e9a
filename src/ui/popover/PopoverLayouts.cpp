/*
 * Works out sizes and positions for the popover as plain numbers, with no widget or stored state
 * involved. The height limit divides by the clamped text scale, and the column fitting measures
 * its overflow with the same stacking sum that skips empty children.
 */
#include "ui/popover/PopoverLayouts.h"

#include <algorithm>
#include <cmath>

namespace quillmere::ui::popover {
namespace {

constexpr double kMinScale = 0.7;
constexpr double kMaxScale = 1.8;
constexpr double kMiddleFloor = 120.0;

} // namespace

double clampedContentScale(double multiplier)
{
    // NaN would pass through std::clamp unchanged, and an infinity would land on a limit; both
    // give 1.0 instead.
    if (!std::isfinite(multiplier)) {
        return 1.0;
    }
    return std::clamp(multiplier, kMinScale, kMaxScale);
}

bool isUnitScale(double scale)
{
    return std::fabs(scale - 1.0) < 0.001;
}

double popoverMaxHeight(std::optional<double> hostHeight, std::optional<double> screenHeight,
                        double multiplier)
{
    const double height = hostHeight.value_or(screenHeight.value_or(800.0));
    const double scale = clampedContentScale(multiplier);
    // A host height of 800 gives 760 at scale 1, and about 415 at scale 1.8.
    return std::max(240.0, (height - 24.0) / scale - 16.0);
}

double stackedHeight(const QList<double>& heights, double spacing)
{
    double sum = 0.0;
    int count = 0;
    for (const double h : heights) {
        if (h > 0) {
            sum += h;
            ++count;
        }
    }
    return count == 0 ? 0.0 : sum + spacing * (count - 1);
}

QList<double> columnHeights(const QList<double>& heights, double maxHeight, double spacing)
{
    QList<double> result = heights;
    if (result.size() != 3) {
        return result;
    }
    const double overflow = stackedHeight(result, spacing) - maxHeight;
    if (overflow > 0) {
        const double middle = result.at(1);
        const double floor = std::min(kMiddleFloor, middle);
        // Heights 100, 300, 100 with spacing 10 make 520; a limit of 400 leaves an overflow of
        // 120, so the middle becomes 180. A middle of 90 is its own floor and stays 90, so the
        // column can still exceed the limit.
        result[1] = middle - overflow <= floor ? floor : middle - overflow;
    }
    return result;
}

FooterPlacement footerPlacement(double left, double right, double leftWidth, double rightWidth,
                                double middleWidth, double spacing)
{
    const double leftLimit = left + (leftWidth > 0 ? leftWidth + spacing : 0.0);
    const double rightLimit = right - (rightWidth > 0 ? rightWidth + spacing : 0.0);
    FooterPlacement placement;
    placement.available = std::max(0.0, rightLimit - leftLimit);
    const double width = std::min(middleWidth, placement.available);
    const double centred = (left + right) / 2.0 - width / 2.0;
    // In bounds 0 to 300 with sides 120 and 60, spacing 10 and a middle of 80, the limits are 130
    // and 230; the centred 110 moves to 130.
    placement.middleX = std::min(rightLimit - width, std::max(leftLimit, centred));
    return placement;
}

bool isOverflowing(double contentHeight, double viewportHeight)
{
    return contentHeight > viewportHeight + 1.0;
}

int popoverWidth(int needed, int base, int widest)
{
    // `widest` is applied outside the clamp, so it can exceed twice `base`.
    return std::max(widest, std::clamp(needed, base, 2 * base));
}

} // namespace quillmere::ui::popover
