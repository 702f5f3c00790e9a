#pragma once

class QScrollArea;

namespace quillmere::ui::kit {

// Keeps `scroll` as wide as its widget's least width beside the vertical scroll bar, and the
// window holding it wide enough for that: whenever the widget's layout changes (its data or
// fonts came in), the window widens to fit and cannot be made narrower than that. It is never
// narrowed, so a window does not jump back and forth between pages. Call after setWidget();
// the keeper lives as long as the widget. Main thread.
void keepWideEnough(QScrollArea& scroll);

} // namespace quillmere::ui::kit
