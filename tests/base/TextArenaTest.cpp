/*
 * Checks that the byte arrays and strings a TextArena hands out behave as independent Qt values:
 * they end in a zero, outlive the arena, and can be changed without touching their neighbours.
 */
#include "base/TextArena.h"

#include <QByteArray>
#include <QList>
#include <QString>

#include <gtest/gtest.h>

#include <memory>
#include <optional>

namespace quillmere::base {
namespace {

TEST(TextArenaTest, CopiesReadAsTheTextsTheyCopyAndEndInAZero)
{
    TextArena arena;
    const QByteArray first = arena.bytes("msg_1\nreq_1");
    const QByteArray second = arena.bytes("msg_2");
    const QString text = arena.text(u"deadbeefdeadbeef");

    EXPECT_EQ(first, QByteArray("msg_1\nreq_1"));
    EXPECT_EQ(second, QByteArray("msg_2"));
    EXPECT_EQ(text, QStringLiteral("deadbeefdeadbeef"));
    // Reads one place past the text, where code that takes a C string expects the zero.
    EXPECT_EQ(first.constData()[first.size()], '\0');
    EXPECT_EQ(second.constData()[second.size()], '\0');
    EXPECT_EQ(text.constData()[text.size()], QChar(0));
}

TEST(TextArenaTest, ACopyOutlivesTheArenaAndTheOtherCopies)
{
    std::optional<QByteArray> kept;
    {
        auto arena = std::make_unique<TextArena>();
        const QByteArray dropped = arena->bytes("first");
        kept = arena->bytes("second");
        // The arena goes first and `dropped` at the end of the block, so `kept` is read after both
        // are gone.
        arena.reset();
    }
    EXPECT_EQ(*kept, QByteArray("second"));
}

TEST(TextArenaTest, ChangingACopyLeavesTheOthersAsTheyWere)
{
    TextArena arena;
    QByteArray first = arena.bytes("ab");
    const QByteArray second = arena.bytes("cd");
    // Growing "ab" where it stands could write over a neighbour such as "cd", so the change must
    // move to memory of its own.
    first.append("xyz");
    first[0] = 'A';

    EXPECT_EQ(first, QByteArray("Abxyz"));
    EXPECT_EQ(second, QByteArray("cd"));

    QString text = arena.text(u"one");
    const QString other = arena.text(u"two");
    text += QStringLiteral(" more");
    EXPECT_EQ(text, QStringLiteral("one more"));
    EXPECT_EQ(other, QStringLiteral("two"));
}

TEST(TextArenaTest, ManyCopiesFillBlockAfterBlock)
{
    TextArena arena;
    QList<QByteArray> copies;
    for (int at = 0; at < 5000; ++at) {
        // Each copy takes 4 to 16 bytes, 75,560 in all. They are compared only after the last is
        // made, so a later copy that overwrote an earlier one would show.
        copies.append(arena.bytes(QByteArray::number(at).repeated(4)));
    }
    for (int at = 0; at < 5000; ++at) {
        ASSERT_EQ(copies[at], QByteArray::number(at).repeated(4)) << at;
    }
}

TEST(TextArenaTest, EmptyAndLongTextsAreCopiedToo)
{
    TextArena arena;
    const QByteArray longText(1000, 'x');

    EXPECT_EQ(arena.bytes(longText), longText);
    EXPECT_TRUE(arena.bytes("").isEmpty());
    EXPECT_TRUE(arena.text(u"").isEmpty());
}

} // namespace
} // namespace quillmere::base
