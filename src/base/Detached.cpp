#include "base/Detached.h"

namespace quillmere::base {

namespace {

// The frame owns `work` until the task it returned has completed.
QCoro::Task<> runToEnd(std::function<QCoro::Task<>()> work)
{
    QCoro::Task<> task = work();
    co_await task;
}

} // namespace

void startDetached(std::function<QCoro::Task<>()> work)
{
    static_cast<void>(runToEnd(std::move(work)));
}

} // namespace quillmere::base
