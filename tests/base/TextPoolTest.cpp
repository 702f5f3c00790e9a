#include "base/TextPool.h"

#include <QByteArray>

#include <gtest/gtest.h>

#include <array>
#include <cstring>
#include <thread>
#include <vector>

// The pool lives as long as the process: each test offers texts of its own.
namespace quillmere::base {
namespace {

QByteArray pooledText(quint32 id, qsizetype size)
{
    return QByteArray(TextPool::textOf(id), size);
}

TEST(TextPoolTest, ATextIsKeptTheSecondTimeItIsOfferedAndEndsInAZero)
{
    const QByteArray text("Here is the log, twice:");
    EXPECT_EQ(TextPool::offer(text), TextPool::kNone);
    const quint32 id = TextPool::offer(text);
    ASSERT_NE(id, TextPool::kNone);
    EXPECT_EQ(pooledText(id, text.size()), text);
    EXPECT_EQ(TextPool::textOf(id)[text.size()], '\0');
    EXPECT_EQ(TextPool::offer(text), id);
    EXPECT_EQ(TextPool::offer(QByteArray(text)), id); // the text, not where it stands
}

TEST(TextPoolTest, AShortTextIsKeptAsALongOne)
{
    const QByteArray text("ok?");
    TextPool::offer(text);
    const quint32 id = TextPool::offer(text);
    ASSERT_NE(id, TextPool::kNone);
    EXPECT_EQ(pooledText(id, 3), text);
}

TEST(TextPoolTest, EmptyAndOverlongTextsAreNeverKept)
{
    const QByteArray overlong(TextPool::kLongest + 1, 'x');
    const QByteArray longest(TextPool::kLongest, 'y');
    for (int offer = 0; offer < 3; ++offer) {
        EXPECT_EQ(TextPool::offer(QByteArray()), TextPool::kNone);
        EXPECT_EQ(TextPool::offer(overlong), TextPool::kNone);
    }
    TextPool::offer(longest);
    const quint32 id = TextPool::offer(longest);
    ASSERT_NE(id, TextPool::kNone);
    EXPECT_EQ(pooledText(id, longest.size()), longest);
}

// Texts of one size that begin and end alike are told apart by their middles: the one met
// later shares the slot of the one kept, which names that text for good.
TEST(TextPoolTest, TextsThatDifferOnlyInTheirMiddleAreKeptApart)
{
    const QByteArray first("fix the parser: alpha then the cache");
    const QByteArray second("fix the parser: omega then the cache");
    TextPool::offer(first);
    const quint32 firstId = TextPool::offer(first);
    ASSERT_NE(firstId, TextPool::kNone);
    for (int offer = 0; offer < 3; ++offer) {
        EXPECT_EQ(TextPool::offer(second), TextPool::kNone);
    }
    EXPECT_EQ(TextPool::offer(first), firstId);
    EXPECT_EQ(pooledText(firstId, first.size()), first);
}

TEST(TextPoolTest, ThreadsOfferingOneTextReadTheSameBytes)
{
    const QByteArray text("a label every worker meets");
    std::array<std::vector<quint32>, 4> ids;
    std::vector<std::thread> threads;
    for (std::vector<quint32>& got : ids) {
        threads.emplace_back([&text, &got] {
            for (int offer = 0; offer < 200; ++offer) {
                got.push_back(TextPool::offer(text));
            }
        });
    }
    for (std::thread& thread : threads) {
        thread.join();
    }
    for (const std::vector<quint32>& got : ids) {
        ASSERT_NE(got.back(), TextPool::kNone);
        EXPECT_EQ(pooledText(got.back(), text.size()), text);
    }
}

} // namespace
} // namespace quillmere::base
