#pragma once

class QWidget;

namespace quillmere::ui::kit {

// Lays a picture of `view` as it looks now over it and fades the picture out over
// `milliseconds` (ease in and out), so the change the caller makes next blends in. Returns
// whether a fade started: a hidden or empty view changes at once. Main thread.
bool crossFade(QWidget& view, int milliseconds);

// Whether a cross-fade over `view` is still running.
bool isCrossFading(const QWidget& view);

} // namespace quillmere::ui::kit
