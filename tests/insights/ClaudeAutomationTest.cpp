/*
 * Tests the day-amount maps and prompt-group lists that hold a transcript's counts, costs and
 * labels, and the session record built on them. The helpers build groups with known contents, and
 * everyGroupShape supplies the shapes that most of the packing tests share. Those tests fill a
 * PromptGroups, call takePacked to move its contents into a packed list, and compare what reads
 * back with what went in. Copies share storage until one changes, so many tests keep a copy and
 * check that it stays as it was; labelInPlace is the exception and reaches the copies too. The
 * last tests drive SessionOrigins through its recording calls and merge two maps.
 */
#include "insights/ClaudeAutomation.h"

#include "base/JsonTextWriter.h"

#include <gtest/gtest.h>

#include <bit>
#include <iterator>

namespace quillmere::insights::ClaudeAutomation {
namespace {

// Exactly 100 days after the epoch, 8,640,000 seconds. The groups below key their runs and costs
// by the start of a day, so a moment within the day is written as this value plus an offset, and
// the following day as this value plus 86400.
const base::Instant kDay{86400 * 100};

using DayList = std::vector<std::pair<double, qint64>>;

// Flattens the amounts into plain pairs in iteration order, so one comparison checks the order of
// the days as well as their amounts.
DayList dayList(const GroupCounts& amounts)
{
    DayList days;
    for (const auto& [day, amount] : amounts) {
        days.emplace_back(day.secondsSince1970, amount);
    }
    return days;
}

TEST(DayAmountsTest, KeepsDaysInOrderInlineAndOnTheHeap)
{
    GroupCounts amounts;
    EXPECT_TRUE(amounts.empty());
    amounts[base::Instant{30}] += 3;
    // Taken while there is a single day, so the growth below must leave this copy with its own 3.
    GroupCounts inlineCopy = amounts;
    for (const double day : {10.0, 50.0, 20.0, 40.0, 30.0}) { // grows twice, inserts between
        amounts[base::Instant{day}] += 1;
    }
    // Day 30 held 3 and gained 1 in the loop, which gives 4. The other days arrived as 10, 50, 20,
    // 40 and must still come out ascending.
    EXPECT_EQ(dayList(amounts), (DayList{{10, 1}, {20, 1}, {30, 4}, {40, 1}, {50, 1}}));
    EXPECT_EQ(amounts.at(base::Instant{30}), 4);
    // 35 falls between two stored days, so a search that stops at the nearest day instead of an
    // equal one fails here.
    EXPECT_EQ(amounts.find(base::Instant{35}), amounts.end());
    EXPECT_EQ(dayList(inlineCopy), (DayList{{30, 3}}));

    // Copied before the move, to have something to compare the moved value with once the source is
    // empty.
    GroupCounts heapCopy = amounts;
    GroupCounts moved = std::move(amounts);
    EXPECT_TRUE(amounts.empty()); // NOLINT(bugprone-use-after-move): a moved-from value is empty
    EXPECT_EQ(moved, heapCopy);
    EXPECT_EQ(dayList(heapCopy).size(), 5U);
    heapCopy = inlineCopy; // a heap value takes an inline one
    EXPECT_EQ(heapCopy, inlineCopy);
    inlineCopy = std::move(moved); // an inline value takes a heap one
    EXPECT_EQ(dayList(inlineCopy), (DayList{{10, 1}, {20, 1}, {30, 4}, {40, 1}, {50, 1}}));
    // 5 sorts before every day held, so the insertion has to shift the whole run without losing or
    // swapping an amount.
    inlineCopy[base::Instant{5}] = 7; // the first day moves every other on
    EXPECT_EQ(dayList(inlineCopy), (DayList{{5, 7}, {10, 1}, {20, 1}, {30, 4}, {40, 1}, {50, 1}}));
}

// Sets the count alone. Instants, cost, label and runs keep their defaults, which makes this the
// group "without instants" among the shapes further down.
PromptGroup countedGroup(qint64 count)
{
    PromptGroup group;
    group.count = count;
    return group;
}

// The cache tells absent runs from present empty ones, so copies and moves keep the difference.
TEST(OptionalDayAmountsTest, TellsAbsentFromEmptyThroughCopiesAndMoves)
{
    OptionalDayAmounts<qint64> none;
    EXPECT_FALSE(none.has_value());
    const OptionalDayAmounts<qint64> noneCopy = none;
    EXPECT_FALSE(noneCopy.has_value());
    OptionalDayAmounts<qint64> empty;
    // A present value with no days in it. It has to compare unequal to an absent one, or the two
    // states would merge when values are compared.
    empty.emplace();
    EXPECT_TRUE(empty.has_value());
    EXPECT_TRUE(empty->empty());
    EXPECT_NE(none, empty);
    EXPECT_EQ(none, noneCopy);

    OptionalDayAmounts<qint64> onHeap = GroupCounts{{kDay, 1}, {base::Instant{kDay + 86400}, 2}};
    onHeap = noneCopy; // a heap value takes an absent one
    EXPECT_FALSE(onHeap.has_value());
    onHeap = GroupCounts{{kDay, 1}, {base::Instant{kDay + 86400}, 2}};
    // Moves a value of two days, after the same variable has gone from two days to absent and
    // back, so its storage has been given up and taken again by now.
    const OptionalDayAmounts<qint64> moved = std::move(onHeap);
    EXPECT_EQ(dayList(*moved),
              (DayList{{kDay.secondsSince1970, 1}, {kDay.secondsSince1970 + 86400, 2}}));
    OptionalDayAmounts<qint64> movedNone = std::move(none);
    EXPECT_FALSE(movedNone.has_value());
    // emplace returns the fresh, empty amounts, so the day can be added in the same expression.
    // The value was absent before, hence 3 and not a sum with something older.
    movedNone.emplace()[kDay] += 3;
    EXPECT_EQ(dayList(*movedNone), (DayList{{kDay.secondsSince1970, 3}}));
    // After holding a day, a reset value must equal one that was never set, with nothing of the
    // old amounts left to tell them apart.
    movedNone.reset();
    EXPECT_FALSE(movedNone.has_value());
    EXPECT_EQ(movedNone, noneCopy);
}

// A group is kept for nearly every prompt: absent runs take no word of their own.
TEST(OptionalDayAmountsTest, TakesTheRoomOfTheAmountsAlone)
{
    // Absence has to be encoded inside the amounts' own bytes. A separate flag member would
    // enlarge the type and fail this check.
    EXPECT_EQ(sizeof(OptionalDayAmounts<qint64>), sizeof(GroupCounts));
}

TEST(PromptGroupsTest, FindsGroupsThroughGrowthRemovalAndSqueezing)
{
    PromptGroups groups;
    EXPECT_TRUE(groups.isEmpty());
    // Looks up the null key before anything is stored, so find must cope with a list that has no
    // groups yet.
    EXPECT_EQ(groups.find(QString()), groups.end());
    for (int key = 0; key < 300; ++key) {
        groups.insert(QString::number(key), countedGroup(key));
    }
    // The null key is a key like the others here: it gets its own group, which takes the size from
    // 300 to 301.
    groups[QString()].count = -1; // made by the lookup
    EXPECT_EQ(groups.size(), 301);
    EXPECT_EQ(groups.insert(QStringLiteral("7"), countedGroup(70))->count, 70); // replaced
    EXPECT_EQ(groups.size(), 301);
    // Keys 0 to 299 hold 150 odd counts, less the one for "7", which is 70 by now. The keyless
    // group stays as well, since -1 % 2 is -1 in C++ and not 1. That removes 149 of 301 and leaves
    // 152.
    EXPECT_EQ(groups.removeIf([](PromptGroups::iterator entry) { return entry->count % 2 == 1; }),
              149); // "7" counts 70 now, "" counts -1
    groups.squeeze();
    EXPECT_EQ(groups.size(), 152);
    EXPECT_FALSE(groups.contains(QStringLiteral("5")));
    EXPECT_EQ(groups.value(QStringLiteral("298")).count, 298);
    EXPECT_EQ(groups.constFind(QString())->count, -1);
    // A key that was removed or never present yields a default group and is not added by the
    // lookup, unlike with operator[].
    EXPECT_EQ(groups.value(QStringLiteral("gone")), PromptGroup());
    qint64 sum = 0;
    for (const PromptGroup& group : groups) {
        sum += group.count;
    }
    // The even counts 0 to 298 are twice the sum of 0 to 149, which is 22350. Adding 70 for "7"
    // and -1 for the keyless group gives 22419, so a group visited twice or skipped shows up,
    // unless its count is 0.
    EXPECT_EQ(sum, 2 * (149 * 150 / 2) + 70 - 1);
}

// A transcript's groups fit two-byte slots; a list past them (a cache edited by hand) is still
// found whole, and one cut back below them is found again too.
TEST(PromptGroupsTest, FindsEveryGroupOfAListTooLongForTwoByteSlots)
{
    // More than the 65536 values two bytes can tell apart, so the list has to move to wider slots
    // while it is being filled.
    constexpr quint64 kGroups = 70000;
    PromptGroups groups;
    for (quint64 at = 0; at < kGroups; ++at) {
        // The count is the key plus one, so even key 0 differs from the count of 0 that a missing
        // group would give.
        groups[TemplateKey::fromValue(at)].count = static_cast<qint64>(at) + 1;
    }
    ASSERT_EQ(groups.size(), static_cast<qsizetype>(kGroups));
    // The keys on both sides of the two-byte limit are where a truncated or reserved slot value
    // would lead to the wrong group. The first and last keys cover the ends.
    for (const quint64 at : {quint64(0), quint64(65533), quint64(65534), quint64(65535),
                             quint64(65536), kGroups - 1}) {
        const auto found = groups.constFind(TemplateKey::fromValue(at));
        ASSERT_NE(found, groups.cend()) << at;
        EXPECT_EQ(found->count, static_cast<qint64>(at) + 1) << at;
    }
    EXPECT_FALSE(groups.contains(TemplateKey::fromValue(kGroups)));
    // Counts run from 1 to 70000, so the ones kept are 1 to 10, which belong to keys 0 to 9. The
    // lookups below check both sides of that cut: key 9 is there, key 10 is not.
    EXPECT_EQ(groups.removeIf([](auto group) { return group->count > 10; }),
              qsizetype(kGroups - 10));
    EXPECT_EQ(groups.value(TemplateKey::fromValue(9)).count, 10);
    EXPECT_FALSE(groups.contains(TemplateKey::fromValue(10)));
    // This key was just past the end and never stored, so adding it shows that the shrunken list
    // still accepts and finds new groups: 10 kept plus 1 is 11.
    groups[TemplateKey::fromValue(kGroups)].count = 1;
    EXPECT_EQ(groups.size(), 11);
    EXPECT_EQ(groups.value(TemplateKey::fromValue(kGroups)).count, 1);
}

TEST(PromptGroupsTest, TakeSqueezedMovesTheGroupsOutAndLeavesAnEmptyListToFillAgain)
{
    PromptGroups groups;
    for (int key = 0; key < 300; ++key) {
        groups.insert(QString::number(key), countedGroup(key));
    }
    const PromptGroups shared = groups; // a copy such as a cached entry holds
    // The list shares its storage with the copy above at this point, so its groups can't simply be
    // moved away: the copy must still hold its 300 afterwards.
    const PromptGroups taken = groups.takePacked();
    EXPECT_EQ(taken, shared);
    EXPECT_EQ(shared.size(), 300);
    EXPECT_EQ(taken.value(QStringLiteral("298")).count, 298);
    EXPECT_FALSE(taken.contains(QStringLiteral("300")));
    EXPECT_TRUE(groups.isEmpty());
    EXPECT_FALSE(groups.contains(QStringLiteral("5")));
    // The emptied list is filled again, with one key the packed list lacks and one it has. "5"
    // counts 50 here and still 5 in the packed list, so the two no longer share anything.
    groups[QStringLiteral("new")].count = 7;
    groups.insert(QStringLiteral("5"), countedGroup(50));
    EXPECT_EQ(groups.size(), 2);
    EXPECT_EQ(groups.value(QStringLiteral("new")).count, 7);
    EXPECT_EQ(groups.value(QStringLiteral("5")).count, 50);
    EXPECT_EQ(taken.value(QStringLiteral("5")).count, 5);
}

// A group of every shape a transcript keeps; the first few take the packed form.
struct GroupShape {
    // Printed by failing expectations, to tell which shape in a loop went wrong.
    const char* name;
    TemplateKey key;
    PromptGroup group;
};

// Builds a group with one prompt: first and last are the same instant and one run stands on kDay.
// The run stays on kDay whatever instant is passed, so a caller that needs another day replaces
// the runs afterwards. A label of std::nullopt means none was given, which differs from an empty
// one.
PromptGroup onceGroup(double at, GroupCosts cost, std::optional<QByteArray> label)
{
    PromptGroup group;
    group.count = 1;
    group.first = base::Instant{at};
    group.last = base::Instant{at};
    group.cost = std::move(cost);
    group.label = label;
    group.runs = GroupCounts{{kDay, 1}};
    return group;
}

// The order of this list is part of its contract. The first five shapes are those the packed form
// takes, and a later test splits the list there. The lines after the list change entries 5, 10 and
// 11 by index. Insert new shapes with care, or both will hit the wrong entries. Keys are distinct
// and deliberately not in ascending order.
std::vector<GroupShape> everyGroupShape()
{
    const base::Instant nextDay{kDay.secondsSince1970 + 86400};
    // One hour and 125 milliseconds into the day. The fraction is one eighth, which a double holds
    // exactly.
    const double at = kDay.secondsSince1970 + 3600.125;
    std::vector<GroupShape> shapes{
        {"seen once", TemplateKey::fromValue(0x50),
         onceGroup(at, {{kDay, 0.25}}, QByteArray("fix the parser"))},
        {"never charged", TemplateKey::fromValue(0x10), onceGroup(at + 1, {}, QByteArray("a"))},
        {"without a label", TemplateKey::fromValue(0x30),
         onceGroup(at + 2, {{kDay, 0.5}}, std::nullopt)},
        {"with an empty label", TemplateKey::fromValue(0x40),
         onceGroup(at + 3, {{kDay, 0.0}}, QByteArray(""))},
        {"charged the next day", TemplateKey::fromValue(0x20),
         onceGroup(at + 4, {{nextDay, 1.5}}, QByteArray("Größe ✓"))},
        {"seen twice", TemplateKey::fromValue(0x60), onceGroup(at, {{kDay, 1.0}}, std::nullopt)},
        {"a key of text", TemplateKey(QStringLiteral("headless")),
         onceGroup(at, {{kDay, 1.0}}, QByteArray("run"))},
        {"the keyless group", TemplateKey(), onceGroup(at, {{kDay, 1.0}}, std::nullopt)},
        {"without instants", TemplateKey::fromValue(0x70), countedGroup(1)},
        {"charged on two days", TemplateKey::fromValue(0x80),
         onceGroup(at, {{kDay, 1.0}, {nextDay, 2.0}}, QByteArray("two days"))},
        {"first and last apart", TemplateKey::fromValue(0x90),
         onceGroup(at, {{kDay, 1.0}}, QByteArray("edited"))},
        {"run twice on its day", TemplateKey::fromValue(0xA0),
         onceGroup(at, {{kDay, 1.0}}, QByteArray("twice"))},
        // Longer than any label a prompt gives, as an edited cache may hold.
        {"with a label of 40,000 bytes", TemplateKey::fromValue(0xB0),
         onceGroup(at + 5, {{kDay, 0.75}}, QByteArray(40000, 'l'))},
    };
    // onceGroup can only describe a single prompt, so the shapes that differ from that are
    // finished here. This one becomes two prompts two hours apart, with two runs on the day.
    shapes[5].group.count = 2;
    shapes[5].group.last = base::Instant{at + 7200};
    (*shapes[5].group.runs)[kDay] = 2;
    // One second separates first from last while the count stays 1, so the two instants can't be
    // stored as one.
    shapes[10].group.last = base::Instant{at + 1};
    (*shapes[11].group.runs)[kDay] = 2;
    return shapes;
}

PromptGroups groupsOf(const std::vector<GroupShape>& shapes)
{
    PromptGroups groups;
    for (const GroupShape& shape : shapes) {
        groups.insert(shape.key, shape.group);
    }
    return groups;
}

TEST(PromptGroupsTest, PackedGroupsReadBackEveryShapeAsTheyWere)
{
    const std::vector<GroupShape> shapes = everyGroupShape();
    PromptGroups reading = groupsOf(shapes);
    const PromptGroups packed = reading.takePacked();
    EXPECT_TRUE(reading.isEmpty());
    // Stops the test if groups were lost or doubled, as the lookups below would then only repeat
    // the failure.
    ASSERT_EQ(packed.size(), static_cast<qsizetype>(shapes.size()));
    for (const GroupShape& shape : shapes) {
        EXPECT_TRUE(packed.contains(shape.key)) << shape.name;
        EXPECT_EQ(packed.value(shape.key), shape.group) << shape.name;
        const auto found = packed.constFind(shape.key);
        ASSERT_NE(found, packed.cend()) << shape.name;
        EXPECT_EQ(found.key(), shape.key) << shape.name;
        EXPECT_EQ(found->count, shape.group.count) << shape.name;
    }
    // The loop compares with the shapes themselves. These three spell the expected label out, and
    // set an empty label apart from an absent one.
    EXPECT_EQ(packed.value(TemplateKey::fromValue(0x50)).label, QByteArray("fix the parser"));
    EXPECT_EQ(packed.value(TemplateKey::fromValue(0x40)).label, QByteArray(""));
    EXPECT_FALSE(packed.value(TemplateKey::fromValue(0x30)).label.has_value());
    // The keyless group is in the list, so the value 0 also checks that a key made from zero is
    // not taken for the key of no value. 0x15 and 0x55 fall between stored keys, and 0xFF lies
    // past the largest, 0xB0.
    for (const quint64 missing : {0x0, 0x15, 0x55, 0xFF}) { // before, between and after
        EXPECT_FALSE(packed.contains(TemplateKey::fromValue(missing))) << missing;
        EXPECT_EQ(packed.constFind(TemplateKey::fromValue(missing)), packed.cend()) << missing;
    }
    std::vector<std::pair<TemplateKey, PromptGroup>> visited;
    for (auto entry = packed.cbegin(); entry != packed.cend(); ++entry) {
        visited.emplace_back(entry.key(), entry.value());
    }
    ASSERT_EQ(visited.size(), shapes.size());
    for (const GroupShape& shape : shapes) {
        // Exactly one match for each shape, together with the equal sizes above, proves that
        // iteration visits packed and full groups once each and pairs them with their own keys.
        EXPECT_EQ(std::count_if(visited.begin(), visited.end(),
                                [&shape](const auto& item) {
                                    return item.first == shape.key && item.second == shape.group;
                                }),
                  1)
            << shape.name;
    }
    // One side is packed and the other is not, so equality must depend on the contents and not on
    // how they are stored.
    EXPECT_EQ(packed, groupsOf(shapes));
    EXPECT_EQ(packed.keys().size(), static_cast<qsizetype>(shapes.size()));
}

// Compares instants by their bits because == on doubles treats -0.0 and 0.0 as equal. An absent
// instant gives 0, a pattern that none of the instants tested below has, so a lost one can't pass
// as kept.
quint64 bitsOf(base::OptionalInstant at)
{
    return at ? std::bit_cast<quint64>(at->secondsSince1970) : 0;
}

// Instants of every kind a packed group keeps: whole milliseconds near each other, and those no
// offset in milliseconds from the earliest gives bit for bit.
TEST(PromptGroupsTest, PackedGroupsKeepEveryInstantBitForBit)
{
    // This is half a second before kDay, which is 8,640,000,000 milliseconds. The limits below are
    // worked out from it.
    const double first = 8639999500.0; // milliseconds since 1970 of the first whole one
    const double reach = 1073741824.0; // the milliseconds an offset from it reaches either way
    const double day = kDay.secondsSince1970;
    // The order matters: keys are given by position, so the second entry is the first whole
    // millisecond in key order too, and the offsets of the others count from it. The reach is
    // uneven, a full reach backwards but one millisecond less forwards, which is why both sides
    // are tested at the limit and one step past it.
    const double instants[] = {
        day + 0.000001, // finer than a millisecond: the first whole one comes next
        first / 1000,
        (first + 3600125) / 1000,   // whole milliseconds
        (first - reach) / 1000,     // the farthest an offset reaches before it
        (first - reach - 1) / 1000, // just past that
        (first + reach - 1) / 1000, // the farthest an offset reaches after it
        (first + reach) / 1000,     // just past that
        -0.0,                       // a zero of no whole number's sign
        1e13,                       // far out of range
        -86400.0000005,             // before 1970, finer than a millisecond
    };
    PromptGroups reading;
    for (std::size_t at = 0; at < std::size(instants); ++at) {
        reading.insert(TemplateKey::fromValue(0x10 + at),
                       onceGroup(instants[at], {{kDay, 0.5}}, QByteArray("once")));
    }
    const PromptGroups packed = reading.takePacked();
    // Without this check a group could fall back to being kept in full, and the comparisons below
    // would pass without testing the packed form.
    EXPECT_EQ(packed.unsortedCount(), 0); // every one packed

    // Starts as zeros, which match none of the instants, so a group that visitSpans skips fails in
    // the loop below.
    std::vector<quint64> visited(std::size(instants));
    packed.visitSpans([&visited](TemplateKey key, const GroupSpan& span) {
        // Keys were made as 0x10 plus the position, so subtracting 0x10 gives the position back
        // whatever order the groups are visited in.
        visited[key.word() - 0x10] = bitsOf(span.first);
        EXPECT_EQ(bitsOf(span.first), bitsOf(span.last));
    });
    PromptGroups unpacked = packed;
    // Adding a group changes the copy and so unpacks it, which lets the loop check that instants
    // also survive the way back to the full form. The new key sorts before the others, so their
    // places can shift.
    unpacked.insert(TemplateKey::fromValue(0x01), onceGroup(day, {}, std::nullopt));
    for (std::size_t at = 0; at < std::size(instants); ++at) {
        SCOPED_TRACE(at);
        const TemplateKey key = TemplateKey::fromValue(0x10 + at);
        const quint64 given = std::bit_cast<quint64>(instants[at]);
        // The same instant is read by value, by span, by the reading view, from the visit and from
        // the unpacked copy. Each route must give the same bits.
        const auto found = packed.constFind(key);
        ASSERT_NE(found, packed.cend());
        EXPECT_EQ(bitsOf(found.value().first), given);
        EXPECT_EQ(bitsOf(found.value().last), given);
        EXPECT_EQ(bitsOf(found.span().first), given);
        EXPECT_EQ(bitsOf(found.reading().first()), given);
        EXPECT_EQ(visited[at], given);
        EXPECT_EQ(bitsOf(unpacked.value(key).first), given);
        EXPECT_EQ(unpacked.value(key).cost, GroupCosts(kDay, 0.5));
    }
}

// An appended transcript changes its cached groups: the change unpacks its own copy only.
TEST(PromptGroupsTest, APackedListChangedUnpacksItsCopyAndLeavesTheOthers)
{
    const std::vector<GroupShape> shapes = everyGroupShape();
    PromptGroups reading = groupsOf(shapes);
    const PromptGroups cached = reading.takePacked();
    PromptGroups appended = cached;
    // The group was packed with a count of 1, so 2 shows that the change started from the stored
    // group and not from a fresh one. Its label has to come along as well.
    appended[TemplateKey::fromValue(0x50)].count += 1;
    appended.insert(TemplateKey::fromValue(0x55), countedGroup(4));
    EXPECT_EQ(appended.value(TemplateKey::fromValue(0x50)).count, 2);
    EXPECT_EQ(appended.value(TemplateKey::fromValue(0x50)).label, QByteArray("fix the parser"));
    EXPECT_EQ(appended.value(TemplateKey::fromValue(0x55)).count, 4);
    EXPECT_EQ(appended.size(), static_cast<qsizetype>(shapes.size()) + 1);
    // The cached list was copied before the change and must still show the old count, lack the new
    // key and equal the original shapes.
    EXPECT_EQ(cached.value(TemplateKey::fromValue(0x50)), shapes[0].group);
    EXPECT_FALSE(cached.contains(TemplateKey::fromValue(0x55)));
    EXPECT_EQ(cached, groupsOf(shapes));

    PromptGroups trimmed = cached;
    // Only the shape "never charged" has the label "a". Groups without a label compare unequal to
    // it and stay.
    EXPECT_EQ(trimmed.removeIf([](auto entry) { return entry->label == QByteArray("a"); }), 1);
    EXPECT_FALSE(trimmed.contains(TemplateKey::fromValue(0x10)));
    EXPECT_TRUE(cached.contains(TemplateKey::fromValue(0x10)));
    // Packed again after the append, as the read's end does.
    const PromptGroups repacked = appended.takePacked();
    EXPECT_EQ(repacked.value(TemplateKey::fromValue(0x50)).count, 2);
    // This group was not touched by the append, so it has been packed, unpacked and packed again
    // and must still match.
    EXPECT_EQ(repacked.value(TemplateKey::fromValue(0x20)), shapes[4].group);
}

// A fold keeps labels after the transcript's entry is gone or read again.
TEST(PromptGroupsTest, ALabelReadFromPackedGroupsOutlivesThem)
{
    // Declared outside the block so that both outlive the lists, which are destroyed at its end. A
    // label that merely pointed into the packed storage would dangle by the time it is compared.
    QByteArray label;
    PromptGroup group;
    {
        PromptGroups reading = groupsOf(everyGroupShape());
        const PromptGroups packed = reading.takePacked();
        group = packed.value(TemplateKey::fromValue(0x20));
        label = *group.label;
    }
    EXPECT_EQ(label, QByteArray("Größe ✓"));
    EXPECT_EQ(group.label, QByteArray("Größe ✓"));
    // Qt ends the bytes a QByteArray owns with a null, but one that wraps raw data need not have
    // it. Code that passes constData() on as a C string relies on this byte.
    EXPECT_EQ(label.constData()[label.size()], '\0');
}

// A label read later, for a group packed or kept in full, reaches every copy of the list, which
// stays packed in its places and keeps where each group's first prompt stands.
TEST(PromptGroupsTest, ALabelGivenInPlaceReachesEveryCopy)
{
    std::vector<GroupShape> shapes = everyGroupShape();
    for (GroupShape& shape : shapes) {
        // The labels are taken away first, so one that is read later can only have come from
        // labelInPlace. The line number lets the test see that labelling leaves the rest of a
        // group alone.
        shape.group.label = std::nullopt;
        shape.group.firstLine = 100;
    }
    PromptGroups reading = groupsOf(shapes);
    const PromptGroups packed = reading.takePacked();
    const PromptGroups copy = packed; // as a share or a fold's input holds it
    // Groups kept in full take the places below this count and packed ones the places from it on.
    // The two assertions below use that to make sure one group of each kind is labelled.
    const qsizetype unsorted = packed.unsortedCount();
    const auto positionOf = [&](TemplateKey key) { return packed.indexOf(key); };
    const qsizetype packedAt = positionOf(TemplateKey::fromValue(0x50));
    const qsizetype fullAt = positionOf(TemplateKey::fromValue(0x60));
    ASSERT_GE(packedAt, unsorted);
    ASSERT_LT(fullAt, unsorted);
    EXPECT_EQ(packed.at(std::size_t(packedAt)).firstLine(), 100);

    // Called on a const copy, and seen through the other copy too: unlike operator[] or insert,
    // this writes to the shared storage and doesn't detach.
    copy.labelInPlace(TemplateKey::fromValue(0x50), QByteArray("fix the parser"));
    copy.labelInPlace(TemplateKey::fromValue(0x60), QByteArray("seen twice"));
    // A key that isn't there is ignored. The loop checks that no group was made for it.
    copy.labelInPlace(TemplateKey::fromValue(0xFF), QByteArray("no such group"));
    for (const PromptGroups* groups : {&packed, &copy}) {
        EXPECT_EQ(groups->value(TemplateKey::fromValue(0x50)).label, QByteArray("fix the parser"));
        EXPECT_EQ(groups->value(TemplateKey::fromValue(0x60)).label, QByteArray("seen twice"));
        EXPECT_EQ(groups->value(TemplateKey::fromValue(0x30)).label, std::nullopt);
        EXPECT_EQ(groups->value(TemplateKey::fromValue(0x30)).firstLine, 100);
        // Places found before labelling must stay valid, since a caller may hold on to an index
        // while labels arrive.
        EXPECT_EQ(groups->indexOf(TemplateKey::fromValue(0x50)), packedAt);
        EXPECT_EQ(groups->unsortedCount(), unsorted);
        EXPECT_FALSE(groups->contains(TemplateKey::fromValue(0xFF)));
    }
    // Unpacked for a change, the groups keep the labels given.
    PromptGroups changed = copy;
    // Adding a key unpacks this copy, so the label must be carried from the packed form into the
    // full one, and back again by the takePacked below.
    changed[TemplateKey::fromValue(0xC0)].count = 1;
    EXPECT_EQ(changed.value(TemplateKey::fromValue(0x50)).label, QByteArray("fix the parser"));
    EXPECT_EQ(changed.takePacked().value(TemplateKey::fromValue(0x50)).label,
              QByteArray("fix the parser"));
}

// A read keeps its labels in blocks shared among transcripts: packed, no group holds them.
TEST(PromptGroupsTest, PackedGroupsHoldNoLabelOfTheListTheyCameFrom)
{
    const QByteArray read("a label the reader kept"); // copies share its bytes
    std::vector<GroupShape> shapes = everyGroupShape();
    for (GroupShape& shape : shapes) {
        if (shape.group.label) {
            // Shapes with a label now share the bytes of read, in packed and full groups alike.
            // Those without one stay without.
            shape.group.label = read;
        }
    }
    PromptGroups reading = groupsOf(shapes);
    // Confirms that the sharing is real before packing. If the groups held copies from the start,
    // the later check would prove nothing.
    EXPECT_FALSE(read.isDetached());
    const PromptGroups packed = reading.takePacked();
    // Drops the last holders outside the packed list, as takePacked has already emptied the
    // reading one. From here read is detached only if the packed list made its own copy of the
    // bytes.
    shapes.clear();
    EXPECT_TRUE(read.isDetached()); // the full groups' labels were copied too
    EXPECT_EQ(packed.value(TemplateKey::fromValue(0x60)).label, std::nullopt);
    EXPECT_EQ(packed.value(TemplateKey::fromValue(0x80)).label, read);
    EXPECT_EQ(packed.value(TemplateKey(QStringLiteral("headless"))).label, read);
    EXPECT_EQ(packed.value(TemplateKey::fromValue(0x50)).label, read);
}

// A label that transcripts repeat is kept once for all of them once it has been met twice, in
// a packed group and in one kept in full alike.
TEST(PromptGroupsTest, ALabelTranscriptsRepeatIsKeptOnceForThemAll)
{
    const QByteArray label("Here is the log of the nightly run:");
    // Makes one transcript with the same label in two groups. The first has one prompt and gets
    // packed, while the second counts two and is kept in full, so both ways of storing a label are
    // used.
    const auto transcript = [&](quint64 key) {
        PromptGroups reading;
        reading.insert(TemplateKey::fromValue(key), onceGroup(kDay.secondsSince1970, {}, label));
        PromptGroup twice = onceGroup(kDay.secondsSince1970 + 60, {}, label);
        twice.count = 2;
        reading.insert(TemplateKey::fromValue(key + 1), twice);
        return reading.takePacked();
    };
    const PromptGroups first = transcript(0x100);
    const PromptGroups second = transcript(0x200);
    const PromptGroups third = transcript(0x300);
    const PromptGroup packed = second.value(TemplateKey::fromValue(0x200));
    const PromptGroup inFull = second.value(TemplateKey::fromValue(0x201));
    ASSERT_EQ(packed.label, label);
    ASSERT_EQ(inFull.label, label);
    EXPECT_EQ(packed.label->constData()[label.size()], '\0');
    // Compares the pointers and not the text: equal addresses mean that the packed and the full
    // group read the very same bytes.
    EXPECT_EQ(packed.label->constData(), inFull.label->constData());
    EXPECT_EQ(third.value(TemplateKey::fromValue(0x300)).label->constData(),
              packed.label->constData());
    EXPECT_EQ(third.value(TemplateKey::fromValue(0x301)).label->constData(),
              packed.label->constData());
    // The first transcript is checked by content alone, because its label may have been stored
    // before the repeat was noticed.
    EXPECT_EQ(first.value(TemplateKey::fromValue(0x100)).label, label);
    EXPECT_EQ(first.value(TemplateKey::fromValue(0x101)).label, label);
}

// A packed group names one of a few days: past them a transcript's groups stay in full.
TEST(PromptGroupsTest, GroupsOnMoreDaysThanPackedOnesNameReadBackAsTheyWere)
{
    // Far more days than a packed group can name, so a day index that wrapped around would read
    // back as another group's day.
    constexpr int kDays = 300;
    PromptGroups reading;
    std::vector<PromptGroup> made;
    for (int day = 0; day < kDays; ++day) {
        const base::Instant start{kDay.secondsSince1970 + 86400.0 * day};
        PromptGroup group =
            onceGroup(start.secondsSince1970 + 60, {{start, day * 0.5}}, QByteArray::number(day));
        // onceGroup puts the run on kDay. Replacing it gives each group its own day for runs and
        // cost, so the list really spans 300 days.
        group.runs = GroupCounts{{start, 1}};
        // Keys fall as days rise, 300 for the first day and 1 for the last, so the list is filled
        // in reverse key order.
        reading.insert(TemplateKey::fromValue(static_cast<quint64>(kDays - day)), group);
        made.push_back(group);
    }
    const PromptGroups packed = reading.takePacked();
    ASSERT_EQ(packed.size(), kDays);
    for (int day = 0; day < kDays; ++day) {
        EXPECT_EQ(packed.value(TemplateKey::fromValue(static_cast<quint64>(kDays - day))),
                  made[static_cast<std::size_t>(day)])
            << day;
    }
}

// The parse cache's text of a transcript's groups is the same packed or not.
TEST(PromptGroupsTest, PackedGroupsWriteTheCacheTextOfTheGroupsInFull)
{
    SessionOrigins full;
    full.groups = groupsOf(everyGroupShape());
    full.current = TemplateKey::fromValue(0x50);
    full.sent.emplace();
    // Copied whole, so that after the next two lines the records differ only in how their groups
    // are stored.
    SessionOrigins packed = full;
    PromptGroups reading = groupsOf(everyGroupShape());
    packed.groups = reading.takePacked();
    base::json::JsonTextWriter fullText;
    full.writeJson(fullText);
    base::json::JsonTextWriter packedText;
    packed.writeJson(packedText);
    EXPECT_EQ(packedText.take(), fullText.take());
    EXPECT_EQ(packed, full);
}

TEST(PromptGroupsTest, GroupsPackedFromAListInOneRoomReadBackAsTheyWereFromListToList)
{
    const std::vector<GroupShape> shapes = everyGroupShape();
    std::vector<GroupShape> reversed(shapes.rbegin(), shapes.rend());
    // Relies on the order of everyGroupShape: entries 0 to 4 are packable and the remaining eight
    // are not.
    const std::vector<GroupShape> packable(shapes.begin(), shapes.begin() + 5);
    const std::vector<GroupShape> full(shapes.begin() + 5, shapes.end());
    const struct {
        const char* name;
        std::vector<GroupShape> shapes;
    } lists[] = {
        {"every shape", shapes},
        {"every shape out of key order", reversed},
        {"only shapes a packed group holds", packable},
        {"only shapes a packed group lacks", full},
        {"no group", {}},
        {"every shape again", shapes},
    };
    // The lists go from 13 shapes down to 5, 8 and none, then back to 13. Anything left over from
    // a longer list would surface in a shorter one, and the last entry shows that the room still
    // works after an empty list.
    PromptGroups::PackRoom room; // what one list leaves in it, the next overwrites
    for (const auto& list : lists) {
        std::vector<PromptGroups::Entry> entries;
        for (const GroupShape& shape : list.shapes) {
            entries.push_back({shape.key, shape.group});
        }
        const PromptGroups packed = PromptGroups::packedFrom(entries, room);
        // packedFrom takes the entries out of the caller's vector, so the loop below compares with
        // list.shapes instead.
        EXPECT_TRUE(entries.empty()) << list.name;
        ASSERT_EQ(packed.size(), static_cast<qsizetype>(list.shapes.size())) << list.name;
        for (const GroupShape& shape : list.shapes) {
            EXPECT_EQ(packed.value(shape.key), shape.group) << list.name << ": " << shape.name;
        }
        PromptGroups reading = groupsOf(list.shapes);
        // Both ways of packing must end in equal lists, whether the groups come from a vector or
        // from a PromptGroups.
        EXPECT_EQ(packed, reading.takePacked()) << list.name;
    }
}

TEST(PromptGroupsTest, CopiesShareUntilOneChangesAndCompareInAnyOrder)
{
    const PromptGroups groups{{QStringLiteral("a"), countedGroup(1)},
                              {QStringLiteral("b"), countedGroup(2)}};
    PromptGroups copy = groups;
    // The non-const lookup detaches the copy before handing out the group, which is why "a" still
    // counts 1 in the original.
    copy[QStringLiteral("a")].count = 5;
    EXPECT_EQ(groups.value(QStringLiteral("a")).count, 1);
    EXPECT_EQ(copy.value(QStringLiteral("a")).count, 5);
    EXPECT_NE(copy, groups);
    const PromptGroups reversed{{QStringLiteral("b"), countedGroup(2)},
                                {QStringLiteral("a"), countedGroup(1)}};
    EXPECT_EQ(reversed, groups);
    // The one group they share is equal, so only the missing "b" can make these two differ.
    EXPECT_NE(reversed, (PromptGroups{{QStringLiteral("a"), countedGroup(1)}}));
}

TEST(SessionOriginsTest, KeepsTheEarliestHandedOnInstantAndCapsTheKeys)
{
    SessionOrigins origins;
    // Without an instant there is nothing to note, so the map of sent keys isn't even created.
    origins.noteEarliest({QStringLiteral("k")}, std::nullopt);
    EXPECT_FALSE(origins.sent);
    origins.noteEarliest({QStringLiteral("k")}, base::Instant{10});
    // The instants arrive as 10, 9, 11. The earlier one replaces the first and the later one is
    // ignored, which leaves 9.
    origins.noteEarliest({QStringLiteral("k")}, base::Instant{9});
    origins.noteEarliest({QStringLiteral("k")}, base::Instant{11});
    EXPECT_EQ(origins.sent->value(QStringLiteral("k")), base::Instant{9});
    for (int key = 0; key < 600; ++key) {
        origins.noteEarliest({QString::number(key)}, base::Instant{1});
    }
    // 601 different keys were offered, "k" and the 600 numbers, and the map stops growing at 500.
    EXPECT_EQ(origins.sent->size(), 500);
}

TEST(SessionOriginsTest, CostsNeverGoNegativeAndZeroCreatesNothing)
{
    SessionOrigins origins;
    origins.addCost(kDay, 0.0);
    EXPECT_TRUE(origins.groups.isEmpty());
    origins.addCost(kDay, 2.0);
    // 2.0 - 3.0 would be -1.0, but the day's cost stops at 0.0. The group itself stays, and its
    // count of 0 shows that adding cost doesn't count as a prompt.
    origins.addCost(kDay, -3.0);
    EXPECT_EQ(origins.groups.value(QString()).cost.at(kDay), 0.0);
    EXPECT_EQ(origins.groups.value(QString()).count, 0);
}

TEST(SessionOriginsTest, RecordsPromptsAndLabelsOnlyKeyedOrHeadlessOnes)
{
    SessionOrigins origins;
    // No key and not headless: the prompt is counted, but its text must not be kept as a label.
    origins.recordPrompt(QString(), base::Instant{5}, kDay, QStringLiteral("Some prompt"));
    EXPECT_FALSE(origins.groups.value(QString()).label);
    origins.headless = true;
    // The same group gains a label on its second prompt, now that the session is headless. The
    // instant is earlier than the one before, so first moves to 4 while last stays at 5.
    origins.recordPrompt(QString(), base::Instant{4}, kDay, QStringLiteral("Some prompt"));
    const PromptGroup group = origins.groups.value(QString());
    EXPECT_EQ(group.label, QByteArray("Some prompt"));
    EXPECT_EQ(group.count, 2);
    EXPECT_EQ(group.first, base::Instant{4});
    EXPECT_EQ(group.last, base::Instant{5});
    EXPECT_EQ(group.runs->at(kDay), 2);
    EXPECT_EQ(origins.starter, TemplateKey(QString()));
}

TEST(SessionOriginsTest, FullGroupsSendNewKeysToTheEmptyKey)
{
    SessionOrigins origins;
    // Fills the list to its limit with keyed groups. The empty key has no group yet.
    for (int key = 0; key < 2000; ++key) {
        origins.recordPrompt(QString::number(key), {}, {}, {});
    }
    origins.recordPrompt(QStringLiteral("new"), {}, {}, {});
    // A key turned away for lack of room must not become the current one, or later costs would go
    // to a group that doesn't exist.
    EXPECT_EQ(origins.current, QString());
    origins.recordPrompt(QStringLiteral("newer"), {}, {}, {});
    // The 2000 keyed groups plus the one for the empty key, which took both "new" and "newer" and
    // so counts 2.
    EXPECT_EQ(origins.groups.size(), 2001);
    EXPECT_EQ(origins.groups.value(QString()).count, 2);
    // A full list still counts prompts for keys it already holds, and makes such a key current
    // again.
    origins.recordPrompt(QStringLiteral("7"), {}, {}, {});
    EXPECT_FALSE(origins.groups.contains(QStringLiteral("new")));
    EXPECT_EQ(origins.groups.value(QStringLiteral("7")).count, 2);
    EXPECT_EQ(origins.current, QStringLiteral("7"));
}

TEST(ClaudeAutomationTest, MergesKeepTheTargetLabelAndSumPerDay)
{
    TemplateMap target{{QStringLiteral("k"), {QStringLiteral("B"), {{kDay, 1.0}}, {{kDay, 1}}}}};
    const TemplateMap source{
        {QStringLiteral("k"), {QStringLiteral("A"), {{kDay, 2.0}}, {{kDay, 3}}}},
        {QStringLiteral("n"), {QStringLiteral("N"), {}, {}}}};
    // "k" is in both maps: costs add up to 1.0 + 2.0 = 3.0 and runs to 1 + 3 = 4, while the
    // target's label "B" wins over "A". "n" is in the source alone and comes over with its label.
    mergePromptGroups(target, source);
    EXPECT_EQ(target.value(QStringLiteral("k")).label, QStringLiteral("B"));
    EXPECT_EQ(target.value(QStringLiteral("k")).cost.at(kDay), 3.0);
    EXPECT_EQ(target.value(QStringLiteral("k")).runs.at(kDay), 4);
    EXPECT_EQ(target.value(QStringLiteral("n")).label, QStringLiteral("N"));
    // The four fields start with different values, so a merge that added one field into another
    // would not give 2, 3, 4, 5.
    DayMap days{{kDay, {1, 2, 3, 4}}};
    mergeDays(days, {{kDay, {1, 1, 1, 1}}});
    EXPECT_EQ(days.at(kDay), (Day{2, 3, 4, 5}));
}

} // namespace
} // namespace quillmere::insights::ClaudeAutomation
