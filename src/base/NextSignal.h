#pragma once

#include "base/Wakeup.h"

#include <QMetaObject>
#include <QObject>
#include <QPointer>
#include <QTimer>

#include <chrono>
#include <coroutine>
#include <memory>
#include <optional>

namespace quillmere::base {

namespace detail {

struct NextSignalState {
    std::coroutine_handle<> waiter;
    bool done = false;  // resumed, or the awaiting frame is gone
    bool fired = false; // resumed by the signal rather than by the time-out
    QMetaObject::Connection connection;
    // Deleted later: it may be the one calling finish(), from inside its own timeout().
    std::unique_ptr<QTimer, DeleteLater> timer;

    // Stops listening to the signal and the timer; true the first time only.
    bool finish()
    {
        if (done) {
            return false;
        }
        done = true;
        QObject::disconnect(connection);
        if (timer) {
            timer->stop();
            timer.reset();
        }
        return true;
    }
};

} // namespace detail

// Awaits the next emission of `signal` by `object`; the waiter resumes from the event loop.
// Unlike qCoro(object, signal), which resumes once per queued emission, a signal emitted
// twice before the loop runs resumes the waiter once, and a waiter whose frame is destroyed
// while it waits is never resumed. A destroyed object never resumes it either: a waiter that
// may outlive the object bounds its wait with a time-out. With a time-out, the wait also ends
// when that time has passed (on Qt's timers, not the wall clock), the object gone or not, and
// whichever of the two comes first resumes the waiter, once. co_await yields true when the
// signal came, false when the time ran out or the object was already gone. Main thread.
template <typename T, typename Signal>
class NextSignal {
public:
    NextSignal(T* object, Signal signal, std::optional<std::chrono::milliseconds> timeout)
        : m_object(object)
        , m_signal(signal)
        , m_timeout(timeout)
    {
    }
    NextSignal(const NextSignal&) = delete;
    NextSignal& operator=(const NextSignal&) = delete;
    // Moved only before it waits: the compiler may move the awaiter into the frame.
    NextSignal(NextSignal&&) noexcept = default;
    NextSignal& operator=(NextSignal&&) = delete;
    ~NextSignal()
    {
        if (m_state) {
            m_state->finish();
        }
    }

    bool await_ready() const { return m_object.isNull(); }
    void await_suspend(std::coroutine_handle<> waiter)
    {
        m_state = std::make_shared<detail::NextSignalState>();
        m_state->waiter = waiter;
        const std::shared_ptr<detail::NextSignalState> state = m_state;
        // The slot takes no parameters: a queued call of a signal with a QPrivateSignal tag
        // passes a null pointer for the tag, which a parameter would bind a reference to.
        m_state->connection = QObject::connect(
            m_object.data(), m_signal, m_object.data(),
            [state] {
                if (state->finish()) {
                    state->fired = true;
                    state->waiter.resume();
                }
            },
            Qt::QueuedConnection);
        if (m_timeout) {
            m_state->timer.reset(new QTimer);
            m_state->timer->setSingleShot(true);
            // A weak capture: the state owns the timer, which must not keep the state alive.
            const std::weak_ptr<detail::NextSignalState> weak = m_state;
            QObject::connect(m_state->timer.get(), &QTimer::timeout, m_state->timer.get(), [weak] {
                const std::shared_ptr<detail::NextSignalState> timedOut = weak.lock();
                if (timedOut && timedOut->finish()) {
                    timedOut->waiter.resume();
                }
            });
            m_state->timer->start(*m_timeout);
        }
    }
    bool await_resume() const { return m_state && m_state->fired; }

private:
    QPointer<T> m_object;
    Signal m_signal;
    std::optional<std::chrono::milliseconds> m_timeout;
    std::shared_ptr<detail::NextSignalState> m_state;
};

template <typename T, typename Signal>
NextSignal<T, Signal> nextSignal(T* object, Signal signal)
{
    return NextSignal<T, Signal>(object, signal, std::nullopt);
}

// The same, ending after `timeout` at the latest.
template <typename T, typename Signal>
NextSignal<T, Signal> nextSignal(T* object, Signal signal, std::chrono::milliseconds timeout)
{
    return NextSignal<T, Signal>(object, signal, timeout);
}

} // namespace quillmere::base
