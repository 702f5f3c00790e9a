#pragma once

class QWidget;

namespace quillmere::testing {

// Gives `host` the light look (a near-white window, black text) or the program's dark look, and
// has it fill its background: a window to build a card in and draw it for a look by eye. Build
// the card after this call: cards take their colours as they are built. Main thread.
void setLook(QWidget& host, bool dark);

// The whole pixels a text of `points` takes on the primary screen: 12 for 9 points at 96 dots
// an inch.
int screenPixels(double points);

} // namespace quillmere::testing
