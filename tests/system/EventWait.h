#pragma once

#include "support/Patience.h"

#include <QCoreApplication>
#include <QDeadlineTimer>

#include <functional>

namespace quillmere::system::testing {

// Runs the event loop until `condition` holds; false when it still does not after `guardMs`.
// The time-out only keeps a broken test from hanging: passing tests return as soon as the
// kernel delivers the event.
inline bool waitUntil(const std::function<bool()>& condition,
                      int guardMs = quillmere::testing::kPatienceMs)
{
    QDeadlineTimer deadline(guardMs);
    while (!condition()) {
        if (deadline.hasExpired()) {
            return false;
        }
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 50);
    }
    return true;
}

} // namespace quillmere::system::testing
