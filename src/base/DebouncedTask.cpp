#include "base/DebouncedTask.h"

#include "base/Clock.h"

namespace quillmere::base {

DebouncedTask::DebouncedTask(Clock& clock, std::function<void()> action)
    : m_clock(clock)
    , m_action(std::move(action))
{
}

DebouncedTask::~DebouncedTask()
{
    cancel();
}

void DebouncedTask::start(double seconds)
{
    cancel();
    const CancellationToken token;
    m_waiting = token;
    static_cast<void>(callAfter(seconds, token));
}

void DebouncedTask::cancel()
{
    if (m_waiting) {
        m_waiting->cancel();
        m_waiting.reset();
    }
}

QCoro::Task<> DebouncedTask::callAfter(double seconds, CancellationToken cancel)
{
    co_await m_clock.sleep(seconds, cancel);
    // Cancelled by a newer start(), by cancel() or by our destructor: `this` may be gone.
    if (cancel.isCancelled()) {
        co_return;
    }
    m_waiting.reset();
    m_action();
}

} // namespace quillmere::base
