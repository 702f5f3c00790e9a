#pragma once

class QColor;
class QFont;
class QPainter;
class QRectF;
class QString;

namespace quillmere::ui::kit {

// The capsule badges' drawing, for the kit's badges and for those that size or word themselves
// otherwise (a plan badge that shortens its text to fit). Main thread.

// A capsule filling `bounds` (its ends half its height round) in `fill`, with no outline.
void paintCapsule(QPainter& painter, const QRectF& bounds, const QColor& fill);
// That capsule with `text` in `font` and `textColor` centred on it.
void paintTextCapsule(QPainter& painter, const QRectF& bounds, const QString& text,
                      const QFont& font, const QColor& textColor, const QColor& fill);

} // namespace quillmere::ui::kit
