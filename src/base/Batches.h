#pragma once

#include <QtGlobal>

#include <algorithm>

namespace quillmere::base {

// How much one job of a long series of small reads on a worker takes, so that other work runs
// between jobs: it ends with the item that brings its bytes to `bytes`, or at `items` items. A
// job per item cost each item a wake-up of both threads and the job's own set-up, more than
// reading a small file.
struct BatchBudget {
    qint64 bytes = qint64(8) << 20;
    qsizetype items = 256;
};

// Calls `each(i)` for the items from `from` on, within `budget` (`sizeOf(i)` gives an item's
// bytes), one at least so that every batch moves on, and returns where the next batch starts:
// `count` once all are done, or as soon as `stopped()` says the series ends.
template <typename SizeOf, typename Each, typename Stopped>
qsizetype runBatch(qsizetype from, qsizetype count, BatchBudget budget, SizeOf sizeOf, Each each,
                   Stopped stopped)
{
    const qsizetype start = std::max<qsizetype>(from, 0);
    const qsizetype end = std::min(count, start + std::max<qsizetype>(budget.items, 1));
    qint64 bytes = 0;
    qsizetype next = start;
    while (next < end && (next == start || bytes < budget.bytes)) {
        if (stopped()) {
            return count;
        }
        bytes += sizeOf(next);
        each(next++);
    }
    return next;
}

} // namespace quillmere::base
