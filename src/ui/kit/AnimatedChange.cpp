/*
 * Supplies three easing curves and a stack of animation scopes, linked through each scope's
 * pointer to the one outside it.
 */
#include "ui/kit/AnimatedChange.h"

#include <QPointF>

namespace quillmere::ui::kit {

namespace {

const ChangeAnimation* g_current = nullptr; // main thread only

} // namespace

QEasingCurve easeInOut()
{
    QEasingCurve curve(QEasingCurve::BezierSpline);
    curve.addCubicBezierSegment(QPointF(0.42, 0.0), QPointF(0.58, 1.0), QPointF(1.0, 1.0));
    return curve;
}

QEasingCurve easeIn()
{
    QEasingCurve curve(QEasingCurve::BezierSpline);
    curve.addCubicBezierSegment(QPointF(0.42, 0.0), QPointF(1.0, 1.0), QPointF(1.0, 1.0));
    return curve;
}

QEasingCurve easeOut()
{
    QEasingCurve curve(QEasingCurve::BezierSpline);
    curve.addCubicBezierSegment(QPointF(0.0, 0.0), QPointF(0.58, 1.0), QPointF(1.0, 1.0));
    return curve;
}

AnimatedChange::AnimatedChange(ChangeAnimation animation)
    : m_animation(std::move(animation))
    , m_outer(g_current)
{
    // Points into this object, which cannot be copied, so the address holds until the destructor.
    g_current = &m_animation;
}

AnimatedChange::~AnimatedChange()
{
    // Restoring the outer scope is right only when scopes end in reverse order, as they do on the
    // stack.
    g_current = m_outer;
}

const ChangeAnimation* AnimatedChange::current()
{
    return g_current;
}

} // namespace quillmere::ui::kit
