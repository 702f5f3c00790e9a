#pragma once

#include "base/DebouncedTask.h"

#include <QObject>

#include <functional>

namespace quillmere::base {
class Clock;
}

namespace quillmere::app {

class AppViewModel;

// Gives the allocator's free pages back to the system once the readings have settled after a
// change. A parse or a refresh frees what its own work and the result it replaced held, and
// glibc keeps those pages, in the arena of the thread that had them, for allocations that may
// never come: without this the program idles a few megabytes larger after each large change
// (2 MiB after a cold start on 1 GB of Claude history) and larger after a cold start than after
// a restart. One release follows a burst of changes, kSettleSeconds after its last. Main thread;
// `model` and `clock` must outlive the object.
class SettledMemoryRelease : public QObject {
    Q_OBJECT

public:
    static constexpr double kSettleSeconds = 3.0;

    // `release` gives the pages back; base::releaseFreeMemory unless a test counts the calls.
    SettledMemoryRelease(AppViewModel& model, base::Clock& clock,
                         std::function<void()> release = {}, QObject* parent = nullptr);

private:
    base::DebouncedTask m_release;
};

} // namespace quillmere::app
