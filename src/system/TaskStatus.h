#pragma once

#include "base/Status.h"

#include <utility>

namespace quillmere::system {

// A base::Status that a QCoro::Task can carry: a task's result must be default-constructible,
// and a Status is not.
struct TaskStatus {
    TaskStatus() = default;
    // Implicit, so a coroutine can co_return a Status.
    TaskStatus(base::Status outcome) // NOLINT(google-explicit-constructor)
        : status(std::move(outcome))
    {
    }

    base::Status status = base::Status::success();
};

} // namespace quillmere::system
