/*
 * Checks a map that keeps its entries sorted by key, using text keys in most tests and numbers in
 * one. Entries go in through insert() or operator[], and the results are read back by key, by size
 * and by walking the iterators. The tests also fix what happens to missing keys, repeated keys and
 * a map whose entries have been taken by another.
 */
#include "base/SmallMap.h"

#include <QString>
#include <QStringList>

#include <gtest/gtest.h>

#include <utility>

namespace quillmere::base {
namespace {

using Map = SmallMap<QString, int>;

// Walks the iterators instead of calling keys(), so the order of iteration is checked in its own
// right.
QStringList keysInOrder(const Map& map)
{
    QStringList keys;
    for (auto entry = map.cbegin(); entry != map.cend(); ++entry) {
        keys.append(entry.key());
    }
    return keys;
}

TEST(SmallMapTest, KeepsItsKeysSortedWhateverTheOrderTheyCameIn)
{
    Map map;
    map[QStringLiteral("opus")] = 1;
    map.insert(QStringLiteral("haiku"), 2);
    // operator[] makes a missing entry with the value 0, so this gives 3. The next line finds
    // "opus" at 1 and brings it to 11.
    map[QStringLiteral("sonnet")] += 3;
    map[QStringLiteral("opus")] += 10;

    EXPECT_EQ(keysInOrder(map), (QStringList{"haiku", "opus", "sonnet"}));
    EXPECT_EQ(map.keys(), (QList<QString>{"haiku", "opus", "sonnet"}));
    EXPECT_EQ(map.value(QStringLiteral("opus")), 11);
    EXPECT_EQ(map.value(QStringLiteral("sonnet")), 3);
    EXPECT_EQ(map.size(), 3);
}

TEST(SmallMapTest, KeysMetInRisingOrderAreEachKeptOnce)
{
    SmallMap<int, int> map;
    for (int key = 1; key <= 6; ++key) { // past the room grown one by one
        // The first increment adds the key at the end; the second must find that entry, not add a
        // twin. Keys 1 to 6 thus reach 2, and key 3 gets one more below.
        ++map[key];
        ++map[key];
    }
    ++map[3];
    map[7] = 5;

    EXPECT_EQ(map.keys(), (QList<int>{1, 2, 3, 4, 5, 6, 7}));
    EXPECT_EQ(map.value(1), 2);
    EXPECT_EQ(map.value(3), 3);
    EXPECT_EQ(map.value(6), 2);
    EXPECT_EQ(map.value(7), 5);
}

TEST(SmallMapTest, AKeyOfEqualTextInOtherStorageIsTheSameKey)
{
    Map map;
    const QString kept = QStringLiteral("opus");
    map[kept] = 1;
    map[QStringLiteral("haiku")] = 2;
    // Joined at run time so that the text gets a buffer of its own.
    QString copy = QStringLiteral("op");
    copy += QStringLiteral("us");
    // With a shared buffer, a map comparing mere addresses would pass too, and the test would
    // prove nothing.
    ASSERT_NE(copy.constData(), kept.constData());

    ++map[copy];
    ++map[kept];

    EXPECT_EQ(keysInOrder(map), (QStringList{"haiku", "opus"}));
    // 1 from the assignment, then one increment through each of the two strings.
    EXPECT_EQ(map.value(kept), 3);
}

TEST(SmallMapTest, AMissingKeyReadsAsTheFallbackAndIsNotMade)
{
    Map map{};
    map.insert(QStringLiteral("opus"), 4);

    EXPECT_EQ(map.value(QStringLiteral("haiku")), 0);
    EXPECT_EQ(map.value(QStringLiteral("haiku"), -1), -1);
    EXPECT_FALSE(map.contains(QStringLiteral("haiku")));
    EXPECT_EQ(map.constFind(QStringLiteral("haiku")), map.cend());
    // None of the lookups above may add "haiku"; operator[] would have.
    EXPECT_EQ(map.size(), 1);
}

TEST(SmallMapTest, InsertReplacesTheValueOfAKeyItHolds)
{
    Map map;
    map.insert(QStringLiteral("opus"), 4);
    map.insert(QStringLiteral("opus"), 7);

    EXPECT_EQ(map.size(), 1);
    EXPECT_EQ(map.value(QStringLiteral("opus")), 7);
}

TEST(SmallMapTest, MapsOfTheSameEntriesAreEqualWhateverTheOrderTheyWereMadeIn)
{
    Map first;
    first.insert(QStringLiteral("a"), 1);
    first.insert(QStringLiteral("b"), 2);
    Map second;
    second.insert(QStringLiteral("b"), 2);
    second.insert(QStringLiteral("a"), 1);

    EXPECT_EQ(first, second);
    // The keys stay the same, so the difference must come from comparing values as well.
    second[QStringLiteral("a")] = 5;
    EXPECT_NE(first, second);
}

TEST(SmallMapTest, RemoveAndRemoveIfDropOnlyTheEntriesNamed)
{
    Map map;
    for (const char* key : {"a", "b", "c", "d"}) {
        map.insert(QString::fromLatin1(key), 1);
    }

    // Returns how many entries went: 1 at first, then 0 for a key no longer there.
    EXPECT_EQ(map.remove(QStringLiteral("b")), 1);
    EXPECT_EQ(map.remove(QStringLiteral("b")), 0);
    // The predicate gets an iterator, not a key. Of a, c and d it drops the first and the last, so
    // the entry between them must survive the shifting.
    EXPECT_EQ(map.removeIf([](Map::const_iterator entry) {
        return entry.key() == QLatin1StringView("a") || entry.key() == QLatin1StringView("d");
    }),
              2);
    EXPECT_EQ(keysInOrder(map), QStringList{"c"});
}

TEST(SmallMapTest, TakeFromMovesEveryEntryAndLeavesTheOtherEmptyToFillAgain)
{
    Map from;
    for (const auto& [key, value] : {std::pair{"b", 2}, std::pair{"a", 1}}) {
        from.insert(QString::fromLatin1(key), value);
    }
    Map to;
    // Must be gone after takeFrom(), which replaces the contents and does not merge them.
    to[QStringLiteral("old")] = 9;

    to.takeFrom(from);
    EXPECT_EQ(keysInOrder(to), (QStringList{"a", "b"}));
    EXPECT_EQ(to.value(QStringLiteral("b")), 2);
    EXPECT_TRUE(from.isEmpty());

    // The emptied map can be filled again, and the new entry must not show up in `to`: the two
    // share no storage.
    from.insert(QStringLiteral("c"), 3);
    EXPECT_EQ(keysInOrder(from), QStringList{"c"});
    EXPECT_EQ(keysInOrder(to), (QStringList{"a", "b"}));
}

} // namespace
} // namespace quillmere::base
