#pragma once

#include <QObject>

#include <coroutine>
#include <functional>
#include <memory>

// Private to the clocks and the signal waits: how a parked coroutine is resumed.
namespace quillmere::base::detail {

// One parked coroutine. Several wake-ups may race for it (its deadline, its cancellation, a
// queued call still in flight); only the first resumes it, the rest find it resumed.
struct Wakeup {
    std::coroutine_handle<> handle;
    bool fullTime = false;
    bool resumed = false;

    void resume(bool completed)
    {
        if (resumed) {
            return;
        }
        resumed = true;
        fullTime = completed;
        handle.resume();
    }
};

// co_await parks the coroutine and hands its Wakeup to `arm`, which arranges the wake-ups;
// the co_await yields true when woken with the full time passed.
class WakeupAwaiter {
public:
    using Arm = std::function<void(const std::shared_ptr<Wakeup>&)>;

    explicit WakeupAwaiter(Arm arm)
        : m_arm(std::move(arm))
    {
    }

    bool await_ready() const noexcept { return false; }
    void await_suspend(std::coroutine_handle<> handle)
    {
        m_wakeup->handle = handle;
        m_arm(m_wakeup);
    }
    bool await_resume() const noexcept { return m_wakeup->fullTime; }

private:
    Arm m_arm;
    std::shared_ptr<Wakeup> m_wakeup = std::make_shared<Wakeup>();
};

// For objects that may be deleted while one of their signals is being delivered.
struct DeleteLater {
    void operator()(QObject* object) const { object->deleteLater(); }
};

} // namespace quillmere::base::detail
