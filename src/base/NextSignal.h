#pragma once

#include <QMetaObject>
#include <QObject>
#include <QPointer>

#include <coroutine>
#include <memory>

namespace quillmere::base {

namespace detail {

struct NextSignalState {
    std::coroutine_handle<> waiter;
    bool done = false; // resumed, or the awaiting frame is gone
    QMetaObject::Connection connection;
};

} // namespace detail

// Awaits the next emission of `signal` by `object`; the waiter resumes from the event loop.
// Unlike qCoro(object, signal), which resumes once per queued emission, a signal emitted
// twice before the loop runs resumes the waiter once, and a waiter whose frame is destroyed
// while it waits is never resumed. A destroyed object never resumes it either. Main thread.
template <typename T, typename Signal>
class NextSignal {
public:
    NextSignal(T* object, Signal signal)
        : m_object(object)
        , m_signal(signal)
    {
    }
    NextSignal(const NextSignal&) = delete;
    NextSignal& operator=(const NextSignal&) = delete;
    // Moved only before it waits: the compiler may move the awaiter into the frame.
    NextSignal(NextSignal&&) noexcept = default;
    NextSignal& operator=(NextSignal&&) = delete;
    ~NextSignal()
    {
        if (m_state && !m_state->done) {
            m_state->done = true;
            QObject::disconnect(m_state->connection);
        }
    }

    bool await_ready() const { return m_object.isNull(); }
    void await_suspend(std::coroutine_handle<> waiter)
    {
        m_state = std::make_shared<detail::NextSignalState>();
        m_state->waiter = waiter;
        const std::shared_ptr<detail::NextSignalState> state = m_state;
        m_state->connection = QObject::connect(
            m_object.data(), m_signal, m_object.data(),
            [state](auto&&...) {
                QObject::disconnect(state->connection);
                if (!state->done) {
                    state->done = true;
                    state->waiter.resume();
                }
            },
            Qt::QueuedConnection);
    }
    void await_resume() const {}

private:
    QPointer<T> m_object;
    Signal m_signal;
    std::shared_ptr<detail::NextSignalState> m_state;
};

template <typename T, typename Signal>
NextSignal<T, Signal> nextSignal(T* object, Signal signal)
{
    return NextSignal<T, Signal>(object, signal);
}

} // namespace quillmere::base
