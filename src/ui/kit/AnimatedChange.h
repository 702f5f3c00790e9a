#pragma once

#include <QEasingCurve>

namespace quillmere::ui::kit {

// How views that redraw for a change move to their new state.
struct ChangeAnimation {
    int milliseconds = 0;
    QEasingCurve curve;
};

// The designers' ease-in-out: the cubic Bézier through (0.42, 0) and (0.58, 1).
QEasingCurve easeInOut();
// The designers' ease-in: the cubic Bézier through (0.42, 0) and (1, 1).
QEasingCurve easeIn();
// The designers' ease-out: the cubic Bézier through (0, 0) and (0.58, 1).
QEasingCurve easeOut();

// A change made with an animation: while one of these lives, views that redraw for what the
// caller changes find its animation in current() and move to their new state with it; outside
// any, they change at once. Scopes nest, the innermost counting. Main thread; keep it on the
// stack around the call that makes the change.
class AnimatedChange {
public:
    explicit AnimatedChange(ChangeAnimation animation);
    ~AnimatedChange();
    AnimatedChange(const AnimatedChange&) = delete;
    AnimatedChange& operator=(const AnimatedChange&) = delete;

    // The animation of the innermost change under way, or null.
    static const ChangeAnimation* current();

private:
    const ChangeAnimation m_animation;
    const ChangeAnimation* const m_outer;
};

} // namespace quillmere::ui::kit
