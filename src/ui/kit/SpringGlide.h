#pragma once

#include "ui/kit/Spring.h"

#include <QObject>
#include <QPointF>
#include <QPointer>

#include <functional>
#include <optional>

namespace quillmere::ui::kit {

// Carries a pair of figures (a placed row's top and its lift, say) to new values, along a
// spring or at once, and hands every step to `apply`. A child of `owner`, which `apply` may
// touch; the motion ends with it. Main thread.
class SpringGlide : public QObject {
    Q_OBJECT

public:
    SpringGlide(QObject& owner, std::function<void(QPointF)> apply);

    // Where the figures are now, and where they are going.
    QPointF current() const { return m_current; }
    QPointF goal() const { return m_goal; }
    // The motion under way; null when at rest. Named "glide".
    SpringAnimation* motion() const;

    // Along `spring` from where the figures are. Without one, at once, except that a motion
    // already on its way to `goal` keeps going (a relayout while a row glides leaves it gliding).
    // A motion toward the same goal is never started afresh. The first move is always at once:
    // there is nowhere yet to glide from.
    void moveTo(QPointF goal, std::optional<Spring> spring);

private:
    void apply(QPointF figures);
    void stop();

    const std::function<void(QPointF)> m_apply;
    QPointF m_current;
    QPointF m_goal;
    bool m_placed = false;
    QPointer<SpringAnimation> m_motion; // child while running
};

} // namespace quillmere::ui::kit
