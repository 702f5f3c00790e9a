/*
 * Runs readOnThreads over small item counts and checks that each item is read once, that the line
 * counts add up, and that cancelling stops further items. readerThreadCount is checked on its own.
 */
#include "base/ThreadedReads.h"

#include "support/TableTest.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

namespace quillmere::base {
namespace {

// Counts what it read, as the log readers count their lines.
class CountingReader {
public:
    void read() { ++m_lines; }
    qint64 linesRead() const { return m_lines; }

private:
    // A plain integer, so a reader must not be used by two threads at once.
    qint64 m_lines = 0;
};

struct ReadCase {
    const char* name;
    std::size_t items;
    int threads;
};

const ReadCase kReadCases[] = {
    {"NoItems", 0, 1},
    {"OneThread", 5, 1},
    {"NoThreadAskedStillReadsOnTheCaller", 3, 0},
    {"AsManyThreadsAsItems", 4, 4},
    {"FewerThreadsThanItems", 50, 3},
};

class ThreadedReadsTest : public ::quillmere::testing::TableTest<ReadCase> {};

TABLE_TEST_P(ThreadedReadsTest, ReadsEveryItemOnceIntoItsPlace)
{
    const ReadCase& c = GetParam();
    std::vector<int> reads(c.items, 0);
    std::vector<int> placed(c.items, -1);
    CountingReader own;
    // The 7 is the shared value handed to each call, so item 3 must end up as 10 in place 3. The
    // calls write to the vectors without a lock, which holds only because no two of them get the
    // same index.
    const qint64 others = readOnThreads(
        c.items, c.threads, own, 7, [] { return false; },
        [&](CountingReader& reader, const int& shared, std::size_t at) {
            reader.read();
            ++reads[at];
            placed[at] = shared + static_cast<int>(at);
        });
    for (std::size_t at = 0; at < c.items; ++at) {
        EXPECT_EQ(reads[at], 1) << at;
        EXPECT_EQ(placed[at], 7 + static_cast<int>(at)) << at;
    }
    // The return value covers the lines read by readers other than `own`; only the sum is fixed,
    // as the split depends on scheduling.
    EXPECT_EQ(own.linesRead() + others, static_cast<qint64>(c.items));
}

INSTANTIATE_TABLE(Cases, ThreadedReadsTest, kReadCases,
                  [](const auto& testCase) { return std::string(testCase.param.name); });

TEST(ThreadedReads, TakesNoItemOnceCancelled)
{
    std::atomic<bool> cancelled{false};
    std::atomic<int> reads{0};
    CountingReader own;
    // With one thread the items come in order: 0, 1 and 2 are read, the third sets the flag, and
    // the check before item 3 ends the run.
    readOnThreads(
        100, 1, own, 0, [&cancelled] { return cancelled.load(); },
        [&](CountingReader& reader, const int&, std::size_t at) {
            reader.read();
            ++reads;
            if (at == 2) {
                cancelled = true;
            }
        });
    EXPECT_EQ(reads.load(), 3);
}

TEST(ThreadedReads, ThreadCountStaysWithinItemsAndLimit)
{
    // The machine's cores limit the count too, so the expectations are computed: 1000 items with a
    // limit of 2 give 2 threads, but 1 on a single core.
    const int cores = std::max(QThread::idealThreadCount(), 1);
    EXPECT_EQ(readerThreadCount(0, 4), 0);
    EXPECT_EQ(readerThreadCount(1, 4), 1);
    EXPECT_EQ(readerThreadCount(1000, 2), std::min(cores, 2));
    EXPECT_EQ(readerThreadCount(3, 1000), std::min(cores, 3));
}

} // namespace
} // namespace quillmere::base
