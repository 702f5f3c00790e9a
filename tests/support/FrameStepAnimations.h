#pragma once

#include <QAnimationDriver>
#include <QBasicTimer>
#include <QtGlobal>

class QTimerEvent;

namespace quillmere::testing {

// Drives Qt's animations on the thread that installs it by one frame of kFrameMs each time the
// event loop comes past a frame's wait, however late it comes, instead of by the time that has
// passed. A test that starts an animation and looks at it a few turns of the event loop later
// finds it where it would be on an idle machine, not already finished because the machine was
// busy; one that waits for an animation to end still sees it end. Every test program installs
// one for its main thread.
class FrameStepAnimations : public QAnimationDriver {
public:
    static constexpr int kFrameMs = 16;

    explicit FrameStepAnimations(QObject* parent = nullptr);

    void advance() override;
    qint64 elapsed() const override { return m_elapsed; }

protected:
    void start() override;
    void stop() override;
    void timerEvent(QTimerEvent* event) override;

private:
    QBasicTimer m_frames;
    qint64 m_elapsed = 0;
};

} // namespace quillmere::testing
