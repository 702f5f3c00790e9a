#pragma once

class QColor;
class QObject;
class QPixmap;
class QVariantAnimation;

namespace quillmere::ui::kit {

// A small turning arc that says work is under way without a known end, drawn into the icon of
// a button. Main thread.

// One picture of the arc, `side` points square in `color`, at `degrees` of its turn.
QPixmap busyArc(int side, const QColor& color, double degrees, double devicePixelRatio);
// A turn of the arc: 0 to 360 degrees once a second without end, owned by `parent`; not
// started.
QVariantAnimation* makeBusyTurn(QObject* parent);

} // namespace quillmere::ui::kit
