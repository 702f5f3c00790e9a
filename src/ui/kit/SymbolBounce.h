#pragma once

class QObject;
class QVariantAnimation;

namespace quillmere::ui::kit {

// How high a bouncing symbol jumps, in points.
inline constexpr double kSymbolBounceHeight = 3.0;

// The bounce a symbol gives once when what it stands for changes: a jump of
// kSymbolBounceHeight points and a smaller hop, over 0.6 s. The animation's value is the lift in
// points, 0 at both ends; it is a child of `parent`, stopped until started. Main thread.
QVariantAnimation* symbolBounce(QObject* parent);

} // namespace quillmere::ui::kit
