#include "providers/claude/ColdParseGate.h"

#include <QCoreApplication>
#include <QTimer>

namespace quillmere::providers::claude {

// Suspends the acquiring coroutine at the end of the queue.
struct ColdParseGate::Waiter {
    ColdParseGate& gate;

    bool await_ready() const noexcept { return false; }
    void await_suspend(std::coroutine_handle<> handle) { gate.m_waiters.push_back(handle); }
    void await_resume() const noexcept {}
};

ColdParseGate& ColdParseGate::shared()
{
    static ColdParseGate* const gate = new ColdParseGate(); // outlives every parser
    return *gate;
}

QCoro::Task<> ColdParseGate::acquire()
{
    while (m_busy) {
        co_await Waiter{*this};
    }
    m_busy = true;
}

void ColdParseGate::release()
{
    m_busy = false;
    if (m_waiters.empty()) {
        return;
    }
    const std::coroutine_handle<> next = m_waiters.front();
    m_waiters.pop_front();
    // Resumed on the next turn of the event loop, where it checks the gate again.
    QTimer::singleShot(0, QCoreApplication::instance(), [next] { next.resume(); });
}

} // namespace quillmere::providers::claude
