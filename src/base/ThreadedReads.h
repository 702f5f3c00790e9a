#pragma once

#include <QThread>
#include <QtGlobal>

#include <algorithm>
#include <atomic>
#include <cstddef>
#include <thread>
#include <vector>

namespace quillmere::base {

// How many threads read `items` files at once: no more than one a file, the machine's cores or
// `most`.
inline int readerThreadCount(std::size_t items, int most)
{
    const int cores = std::max(QThread::idealThreadCount(), 1);
    return static_cast<int>(std::min<std::size_t>(
        {items, static_cast<std::size_t>(cores), static_cast<std::size_t>(most)}));
}

// Reads items 0 to `count` - 1 on `threads` threads, the calling one among them, handing them out
// one at a time. The calling thread reads with `own`; every other one with a `Reader` of its
// own, made on that thread so that its buffers go with it, and a copy of `shared` made before it
// starts. `read(reader, shared, at)` reads item `at` and keeps what it found in that item's own
// place, so the outcome never depends on which thread read what. A thread takes no further item
// once `cancelled()` is true. Returns when every thread is done, with the lines the other
// threads' readers read (`Reader::linesRead()`); `own` keeps its own count.
// REQUIRES: `read` and `cancelled` may be called on several threads at once.
template <typename Reader, typename Shared, typename Cancelled, typename Read>
qint64 readOnThreads(std::size_t count, int threads, Reader& own, const Shared& shared,
                     const Cancelled& cancelled, const Read& read)
{
    std::atomic<std::size_t> next{0};
    const auto work = [&](Reader& reader, const Shared& copy) {
        for (std::size_t at = next.fetch_add(1); at < count; at = next.fetch_add(1)) {
            if (cancelled()) {
                return;
            }
            read(reader, copy, at);
        }
    };
    std::vector<qint64> workerLines(static_cast<std::size_t>(std::max(threads - 1, 0)));
    std::vector<std::thread> workers;
    workers.reserve(workerLines.size());
    for (qint64& lines : workerLines) {
        workers.emplace_back([&work, &lines, shared] {
            Reader reader;
            work(reader, shared);
            lines = reader.linesRead();
        });
    }
    work(own, shared);
    for (std::thread& worker : workers) {
        worker.join();
    }
    qint64 total = 0;
    for (const qint64 lines : workerLines) {
        total += lines;
    }
    return total;
}

} // namespace quillmere::base
