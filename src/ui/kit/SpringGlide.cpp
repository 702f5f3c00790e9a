/*
 * Moves a pair of figures to a goal and reports each step through one callback. Both the immediate
 * move and the spring's frames pass through apply(), so the stored position matches what was last
 * handed out and a new motion can start from there.
 */
#include "ui/kit/SpringGlide.h"

#include <QVariant>

#include <utility>

namespace quillmere::ui::kit {

SpringGlide::SpringGlide(QObject& owner, std::function<void(QPointF)> apply)
    : QObject(&owner)
    , m_apply(std::move(apply))
{
}

SpringAnimation* SpringGlide::motion() const
{
    // A stopped motion may still exist until its deferred deletion, so the state is checked as
    // well as the pointer.
    return m_motion && m_motion->state() == QAbstractAnimation::Running ? m_motion.data() : nullptr;
}

void SpringGlide::moveTo(QPointF goal, std::optional<Spring> spring)
{
    if (motion() != nullptr && m_goal == goal) {
        return;
    }
    // Stopping leaves m_current at the last step, where the next motion begins; its speed is not
    // carried over.
    stop();
    m_goal = goal;
    if (!spring || !m_placed || goal == m_current) {
        apply(goal);
        return;
    }
    m_motion = new SpringAnimation(*spring, this);
    m_motion->setObjectName(QStringLiteral("glide"));
    m_motion->setStartValue(m_current);
    m_motion->setEndValue(goal);
    connect(m_motion, &QVariantAnimation::valueChanged, this,
            [this](const QVariant& figures) { apply(figures.toPointF()); });
    m_motion->start(QAbstractAnimation::DeleteWhenStopped);
}

void SpringGlide::apply(QPointF figures)
{
    // Stored before the callback runs, so current() is already up to date inside it.
    m_placed = true;
    m_current = figures;
    m_apply(figures);
}

void SpringGlide::stop()
{
    if (m_motion) {
        m_motion->stop(); // deletes itself
    }
}

} // namespace quillmere::ui::kit
