#pragma once

#include <QList>

#include <optional>

namespace quillmere::ui::popover {

// The popover's layout arithmetic, in points. Pure functions; any thread.

// The text scale the popover and the pinned window use: clamped to 0.7 … 1.8.
double clampedContentScale(double multiplier);
// Whether a scale is close enough to 1 to draw unscaled.
bool isUnitScale(double scale);

// The popover's height limit: the host's height, else the visible height of the screen under
// the pointer, else 800; then (H − 24) / scale − 16, never under 240.
double popoverMaxHeight(std::optional<double> hostHeight, std::optional<double> screenHeight,
                        double multiplier);

// The sum of the positive heights with `spacing` between them; zero heights take no spacing.
double stackedHeight(const QList<double>& heights, double spacing);

// A column of exactly three children gives the excess over `maxHeight` out of the middle one,
// which never shrinks under 120 (nor under its own height when that is less). Other counts
// are returned unchanged.
QList<double> columnHeights(const QList<double>& heights, double maxHeight, double spacing);

// The left edge of the footer's middle piece in bounds [left, right]: centred in the whole
// width when it fits, pushed right to clear the left piece, then left to clear the right one.
struct FooterPlacement {
    double middleX = 0.0;
    double available = 0.0; // width offered to the middle piece
};
FooterPlacement footerPlacement(double left, double right, double leftWidth, double rightWidth,
                                double middleWidth, double spacing);

// The popover's width for content that needs `needed` points: from `base` to twice `base`, and
// never narrower than `widest`, the width an earlier tab took, so that the popover keeps its
// place while tabs change.
int popoverWidth(int needed, int base, int widest);

// Whether the card list must scroll: content more than one point taller than its area.
bool isOverflowing(double contentHeight, double viewportHeight);

} // namespace quillmere::ui::popover
