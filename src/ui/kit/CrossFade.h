#pragma once

class QEasingCurve;
class QVariantAnimation;
class QWidget;

namespace quillmere::ui::kit {

struct Spring;

// Lays a picture of `view` as it looks now over it and fades the picture out over
// `milliseconds` (ease in and out), so the change the caller makes next blends in. Returns
// whether a fade started: a hidden or empty view changes at once. Main thread.
bool crossFade(QWidget& view, int milliseconds);
// The same along `curve`.
bool crossFade(QWidget& view, int milliseconds, const QEasingCurve& curve);
// The same following `spring`, for a view drawn over a surface of its parent's: the picture
// holds only what the view and its children draw, not a background behind them.
bool crossFade(QWidget& view, const Spring& spring);

// Whether a cross-fade over `view` is still running.
bool isCrossFading(const QWidget& view);
// The fade of the picture's opacity from 1 to 0 running over `view`, or null.
QVariantAnimation* crossFadeAnimation(const QWidget& view);

} // namespace quillmere::ui::kit
