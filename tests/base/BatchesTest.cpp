/*
 * Checks that `runBatch` cuts a series of items into batches by bytes and item count. Each call
 * returns the index where the next batch starts, and the caller loops until that index reaches the
 * count.
 */
#include "base/Batches.h"

#include <QList>

#include <gtest/gtest.h>

namespace quillmere::base {
namespace {

struct BatchCase {
    const char* name;
    // Bytes first, then items; whichever is reached first ends the batch.
    BatchBudget budget;
    QList<qint64> sizes;
    QList<qsizetype> ends; // where each batch of the series ends
};

// Items of 3, 5, 2 and 7 bytes.
const BatchCase kBatchCases[] = {
    {"all in one", {}, {3, 5, 2, 7}, {4}},
    {"ends with the item that reaches the bytes", {8, 256}, {3, 5, 2, 7}, {2, 4}},
    {"ends at the items", {1000, 3}, {3, 5, 2, 7}, {3, 4}},
    {"one item at least", {1, 256}, {3, 5, 2, 7}, {1, 2, 3, 4}},
    {"no budget still moves on", {0, 0}, {3, 5, 2, 7}, {1, 2, 3, 4}},
    {"empty items", {4, 256}, {0, 0, 0, 9, 0}, {4, 5}},
};

TEST(BatchesTest, EachBatchEndsAtItsBudgetAndTheSeriesVisitsEveryItemOnce)
{
    for (const BatchCase& test : kBatchCases) {
        SCOPED_TRACE(test.name);
        const qsizetype count = test.sizes.size();
        QList<qsizetype> visited;
        QList<qsizetype> ends;
        // `next` moves only by what `runBatch` returns, so a batch that took no item would loop
        // forever; the {0, 0} row covers that.
        for (qsizetype next = 0; next < count;) {
            next = runBatch(
                next, count, test.budget, [&](qsizetype at) { return test.sizes.at(at); },
                [&](qsizetype at) { visited.append(at); }, [] { return false; });
            ends.append(next);
        }
        EXPECT_EQ(ends, test.ends);
        EXPECT_EQ(visited, QList<qsizetype>({0, 1, 2, 3, 4}).first(count));
    }
}

TEST(BatchesTest, AStoppedSeriesEndsAtOnce)
{
    int calls = 0;
    const qsizetype next = runBatch(
        2, 10, BatchBudget(), [](qsizetype) { return qint64(1); }, [&](qsizetype) { ++calls; },
        [&] { return calls == 3; });
    // Stopped after items 2, 3 and 4, it returns the count 10 rather than 5, so a caller's `next <
    // count` loop ends too.
    EXPECT_EQ(next, 10);
    EXPECT_EQ(calls, 3);
}

TEST(BatchesTest, ABatchFromTheEndDoesNothing)
{
    int calls = 0;
    EXPECT_EQ(runBatch(
                  4, 4, BatchBudget(), [](qsizetype) { return qint64(1); },
                  [&](qsizetype) { ++calls; }, [] { return false; }),
              4);
    EXPECT_EQ(calls, 0);
}

} // namespace
} // namespace quillmere::base
