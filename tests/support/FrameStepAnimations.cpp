/*
 * Counts animation time in timer ticks: each tick of the driver's own timer reaches advance()
 * through timerEvent(), so three ticks make 48 ms.
 */
#include "support/FrameStepAnimations.h"

#include <QTimerEvent>

namespace quillmere::testing {

FrameStepAnimations::FrameStepAnimations(QObject* parent)
    : QAnimationDriver(parent)
{
}

void FrameStepAnimations::advance()
{
    // The step comes before advanceAnimation(), since Qt reads elapsed() while it updates the
    // animations.
    m_elapsed += kFrameMs;
    advanceAnimation();
}

void FrameStepAnimations::start()
{
    // The animation timer counts from the driver's start.
    m_elapsed = 0;
    m_frames.start(kFrameMs, Qt::PreciseTimer, this);
    QAnimationDriver::start();
}

void FrameStepAnimations::stop()
{
    m_frames.stop();
    QAnimationDriver::stop();
}

void FrameStepAnimations::timerEvent(QTimerEvent* event)
{
    if (event->timerId() == m_frames.timerId()) {
        advance();
        return;
    }
    QAnimationDriver::timerEvent(event);
}

} // namespace quillmere::testing
