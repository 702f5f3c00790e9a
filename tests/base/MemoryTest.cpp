#include "base/Memory.h"

#include "BenchUsage.h"
#include "support/Sanitizers.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <future>
#include <thread>
#include <vector>

namespace quillmere::base {
namespace {

constexpr std::size_t kMiB = std::size_t(1) << 20;
// Larger than the blocks a thread keeps aside for reuse, so that each freed block joins the
// free room at the heap's end.
constexpr std::size_t kBlock = 2048;

// A worker frees a large block, which lets its heap keep twice that much at its end, then fills
// 24 MiB with blocks and frees them, as a parse does with the records it replaces. The figures
// are read on this thread, so that reading them allocates nothing in the worker's heap.
TEST(MemoryTest, AWorkersHeapGivesBackWhatItsPeakLeft)
{
    if (::quillmere::testing::kSanitizedBuild || benchAnonymousMegabytes() < 0) {
        GTEST_SKIP() << "needs glibc's allocator and /proc";
    }
    keepThreadHeapsTrimmed();
    std::promise<void> filled;
    std::promise<void> measured;
    std::promise<void> freed;
    const double before = benchAnonymousMegabytes();
    std::thread worker([&] {
        // Kept in a volatile so that the compiler leaves the block and its freeing in.
        void* volatile const large = std::malloc(16 * kMiB);
        std::memset(large, 1, 16 * kMiB);
        std::free(large);
        std::vector<void*> blocks;
        blocks.reserve(24 * kMiB / kBlock);
        for (std::size_t made = 0; made < 24 * kMiB; made += kBlock) {
            blocks.push_back(std::malloc(kBlock));
            std::memset(blocks.back(), 1, kBlock);
        }
        filled.set_value();
        measured.get_future().wait();
        for (auto block = blocks.rbegin(); block != blocks.rend(); ++block) {
            std::free(*block);
        }
        releaseFreeMemory();
        freed.set_value();
    });
    filled.get_future().wait();
    const double peak = benchAnonymousMegabytes();
    measured.set_value();
    freed.get_future().wait();
    const double after = benchAnonymousMegabytes();
    worker.join();
    EXPECT_GT(peak - before, 20.0);
    EXPECT_LT(after - before, 4.0);
}

} // namespace
} // namespace quillmere::base
