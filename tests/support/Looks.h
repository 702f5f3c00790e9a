#pragma once

#include <QImage>
#include <QPalette>

#include <set>
#include <string>

class QWidget;

namespace quillmere::testing {

// Gives `host` the light look (a near-white window, black text) or the program's dark look, and
// has it fill its background: a window to build a card in and draw it for a look by eye. Build
// the card after this call: cards take their colours as they are built. Main thread.
void setLook(QWidget& host, bool dark);

// The palette of a look as the program gives it to a window: the style's own for light, the
// program's dark one. Also a desktop of that look, set as the application's palette.
QPalette lookPalette(bool dark);

// Where `drawn` differs from `expected`, two grabs of `root`, over the part both cover: the widgets
// drawn under the pixels whose colour is off by more than anti-aliasing gives, each named by its
// class, its object name, its text and its parent's class. Empty when the grabs match.
std::set<std::string> differingWidgets(const QWidget& root, const QImage& drawn,
                                       const QImage& expected);
// `drawn` with the pixels that differ from `expected` in magenta, to be looked at.
QImage markDifferences(const QImage& drawn, const QImage& expected);

// The whole pixels a text of `points` takes on the primary screen: 12 for 9 points at 96 dots
// an inch.
int screenPixels(double points);

} // namespace quillmere::testing
