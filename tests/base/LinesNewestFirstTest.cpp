/*
 * Checks a walk over a byte buffer that hands its non-empty lines to a callback, last line first.
 * The table cases go through linesOf, which copies the lines into a list; the later tests call the
 * walk directly, to see that it ends when the callback returns false and that its views point into
 * the caller's buffer.
 */
#include "base/LinesNewestFirst.h"

#include "support/TableTest.h"

#include <QByteArray>
#include <QList>

#include <gtest/gtest.h>

namespace quillmere::base {
namespace {

QList<QByteArray> linesOf(QByteArrayView bytes)
{
    QList<QByteArray> lines;
    forEachLineNewestFirst(bytes, [&lines](QByteArrayView line) {
        lines.append(line.toByteArray());
        // True asks for the next older line, so the list ends up holding the whole buffer.
        return true;
    });
    return lines;
}

struct LinesCase {
    const char* name;
    QByteArray bytes;
    QList<QByteArray> expected; // newest first
};

const LinesCase kLinesCases[] = {
    {"Empty", "", {}},
    {"OnlyFeeds", "\n\n\n", {}},
    {"OneLineWithoutFeed", "a", {"a"}},
    {"OneLineWithFeed", "a\n", {"a"}},
    {"LastLineFirst", "a\nbb\nccc", {"ccc", "bb", "a"}},
    {"EmptyPiecesDropped", "\na\n\n\nb\n", {"b", "a"}},
    {"CarriageReturnStays", "a\r\nb\r\n", {"b\r", "a\r"}},
};

class LinesNewestFirstTest : public ::quillmere::testing::TableTest<LinesCase> {};

TABLE_TEST_P(LinesNewestFirstTest, HandsOverTheNonEmptyLinesNewestFirst)
{
    EXPECT_EQ(linesOf(GetParam().bytes), GetParam().expected);
}

INSTANTIATE_TABLE(Cases, LinesNewestFirstTest, kLinesCases,
                  [](const auto& c) { return std::string(c.param.name); });

TEST(LinesNewestFirstStopTest, StopsWhenTheVisitSaysSo)
{
    QList<QByteArray> seen;
    forEachLineNewestFirst("a\nb\nc\n", [&seen](QByteArrayView line) {
        seen.append(line.toByteArray());
        // Turns false at "b", which is already in the list by then; "a" is therefore not handed
        // over.
        return line != "b";
    });
    EXPECT_EQ(seen, (QList<QByteArray>{"c", "b"}));
}

// The lines are views into the bytes handed in, not copies of them.
TEST(LinesNewestFirstStopTest, LinesPointIntoTheBytes)
{
    const QByteArray bytes = "first\nsecond";
    QList<const char*> starts;
    forEachLineNewestFirst(bytes, [&starts](QByteArrayView line) {
        starts.append(line.data());
        return true;
    });
    // "first" and its feed take 6 bytes, so "second" starts at offset 6, and it comes first.
    EXPECT_EQ(starts, (QList<const char*>{bytes.constData() + 6, bytes.constData()}));
}

} // namespace
} // namespace quillmere::base
