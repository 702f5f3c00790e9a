#pragma once

#include <QCoroTask>

#include <coroutine>
#include <deque>

namespace quillmere::providers::claude {

// Lets one full read of Claude transcripts run at a time in the process: the cold first
// parse of every transcript parser, each parser's archive seed and the daily-history
// backfill. Waiters are woken in arrival order; a woken waiter checks again on its next turn
// of the event loop, so a caller arriving in between may take the gate first.
// Main thread only. No time-out: every holder must call release() on every path.
class ColdParseGate {
public:
    static ColdParseGate& shared(); // never destroyed

    // Completes once the caller holds the gate. REQUIRES: the caller does not hold it.
    QCoro::Task<> acquire();
    // Gives the gate up and wakes the longest-waiting caller.
    void release();

    bool isBusy() const { return m_busy; }

private:
    struct Waiter;

    bool m_busy = false;
    std::deque<std::coroutine_handle<>> m_waiters;
};

} // namespace quillmere::providers::claude
