/*
 * Checks the life of a popover card layout: stored text is parsed, reconciled with a tool's
 * standard order, edited and written back. In that text commas separate card IDs and a leading
 * dash marks a hidden one. The small helpers let the tables write lists and sets in the same comma
 * form. Later tests cover visibility, where a card's own switch or a shared details switch works
 * beside the hidden marks, and the merging of two visible cards into one.
 */
#include "core/PopoverCard.h"

#include "support/TableTest.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>

namespace quillmere::core {
namespace {

// Empty text gives an empty list, because the empty part that split would otherwise return is
// skipped. Nothing is trimmed and a dash stays part of the ID, which lets the tables expect an ID
// such as "-a".
QStringList ids(const char* text)
{
    return QString::fromUtf8(text).split(u',', Qt::SkipEmptyParts);
}

QSet<QString> idSet(const char* text)
{
    // Kept in a variable because both iterators must come from the same list.
    const QStringList list = ids(text);
    return QSet<QString>(list.cbegin(), list.cend());
}

// Gives "c0,c1,...,c59", twelve entries more than the 48 that parsing keeps.
QString sixtyIDs()
{
    QStringList list;
    for (int i = 0; i < 60; ++i) {
        list.append(QStringLiteral("c%1").arg(i));
    }
    return list.join(u',');
}

// Uses the same names as sixtyIDs, so firstIDs(48) is exactly its head, c0 to c47.
QStringList firstIDs(int count)
{
    QStringList list;
    for (int i = 0; i < count; ++i) {
        list.append(QStringLiteral("c%1").arg(i));
    }
    return list;
}

// --- parseLayout ---

struct ParseCase {
    const char* name;
    QString text;
    QStringList order;
    // Holds the IDs without the dash that marked them.
    QSet<QString> hidden;
};

// The first entry for an ID decides both its place and its mark, so "a,-a" leaves a shown and
// "-a,a" leaves it hidden. Blanks and tabs are trimmed before one dash is removed, and not again
// afterwards: "- a" becomes the ID " a", and "--a" hides "-a". A line break is not trimmed.
// Entries with nothing left are dropped.
const ParseCase kParseCases[] = {
    {"Empty", QString(), {}, {}},
    {"OnlyCommasBlanksAndLoneDashes", QStringLiteral(", ,-, \t- ,,"), {}, {}},
    {"BlanksAroundEntries", QStringLiteral(" b ,\t-a , c"), ids("b,a,c"), idSet("a")},
    {"FirstShownEntryWins", QStringLiteral("a,-a"), ids("a"), {}},
    {"FirstHiddenEntryWins", QStringLiteral("-a,a"), ids("a"), idSet("a")},
    {"DoubleDashHidesDashedID", QStringLiteral("--a"), ids("-a"), idSet("-a")},
    {"NoTrimAfterDash", QStringLiteral("- a"), {QStringLiteral(" a")}, {QStringLiteral(" a")}},
    {"LineBreakKept", QStringLiteral("a\n"), {QStringLiteral("a\n")}, {}},
    {"UnknownIDsKept", QStringLiteral("zzz,-old,a"), ids("zzz,old,a"), idSet("old")},
    {"SixtyKeepsFirst48", sixtyIDs(), firstIDs(48), {}},
};

class ParseLayoutTest : public ::quillmere::testing::TableTest<ParseCase> {};

TABLE_TEST_P(ParseLayoutTest, ReadsOrderAndHiddenMarks)
{
    const PopoverCardLayout layout = PopoverCard::parseLayout(GetParam().text);
    EXPECT_EQ(layout.order, GetParam().order);
    EXPECT_EQ(layout.hidden, GetParam().hidden);
}

INSTANTIATE_TABLE(Cases, ParseLayoutTest, kParseCases,
                  [](const auto& c) { return std::string(c.param.name); });

TEST(EncodeLayoutTest, WritesHiddenIDsWithDashAndSkipsIDsNotInOrder)
{
    // The order decides what is written, so z, which is hidden but has no place in the order,
    // leaves no trace.
    EXPECT_EQ(PopoverCard::encodeLayout(ids("a,b,c"), idSet("b,z")), QStringLiteral("a,-b,c"));
}

TEST(EncodeLayoutTest, RoundTripsThroughParse)
{
    // Comes back unchanged only because it has no blanks, duplicates or lone dashes; " a,a" would
    // come back as "a".
    const QString text = QStringLiteral("x,-b,a,-zz");
    const PopoverCardLayout layout = PopoverCard::parseLayout(text);
    EXPECT_EQ(PopoverCard::encodeLayout(layout.order, layout.hidden), text);
}

// --- reconcileLayout and ordered ---

struct ReconcileCase {
    const char* name;
    const char* standard;
    const char* stored;
    const char* reconciled;
    // The reconciled list without the IDs that are not in the standard one.
    const char* ordered;
};

// A missing card goes right after its nearest standard predecessor. With standard "a,b,c,d" and
// stored "b,x,a", c follows b, then d follows the c just placed, giving "b,c,d,x,a". A card with
// no predecessor goes first. Stored IDs that are not standard keep their place.
const ReconcileCase kReconcileCases[] = {
    {"EmptyStoredGivesStandard", "a,b,c", "", "a,b,c", "a,b,c"},
    {"MissingAfterNearestPredecessor", "a,b,c,d", "b,x,a", "b,c,d,x,a", "b,c,d,a"},
    {"NoPredecessorGoesFirst", "a,b,c", "c,b", "a,c,b", "a,c,b"},
    {"UnknownIDsStayInPlace", "a,b", "old,b,a", "old,b,a", "b,a"},
    {"NewCardAfterItsPredecessor", "a,b,new,c", "c,b,a", "c,b,new,a", "c,b,new,a"},
};

class ReconcileLayoutTest : public ::quillmere::testing::TableTest<ReconcileCase> {};

TABLE_TEST_P(ReconcileLayoutTest, PlacesEveryStandardID)
{
    const ReconcileCase& c = GetParam();
    EXPECT_EQ(PopoverCard::reconcileLayout(ids(c.standard), ids(c.stored)), ids(c.reconciled));
    EXPECT_EQ(PopoverCard::ordered(ids(c.standard), ids(c.stored)), ids(c.ordered));
}

INSTANTIATE_TABLE(Cases, ReconcileLayoutTest, kReconcileCases,
                  [](const auto& c) { return std::string(c.param.name); });

struct StandardCase {
    const char* name;
    const char* text;
    bool standard;
};

// Only the offered IDs a, b and c count. In "x,a,-y,b,c" neither the extra entries nor the hidden
// mark on y makes the layout a changed one.
const StandardCase kStandardCases[] = {
    {"Empty", "", true},
    {"SameOrder", "a,b,c", true},
    {"OnlyUnknownIDsDiffer", "x,a,-y,b,c", true},
    {"Reordered", "b,a,c", false},
    {"OneHidden", "a,-b,c", false},
};

class StandardLayoutTest : public ::quillmere::testing::TableTest<StandardCase> {};

TABLE_TEST_P(StandardLayoutTest, IgnoresIDsTheToolDoesNotOffer)
{
    const PopoverCardLayout layout = PopoverCard::parseLayout(QString::fromUtf8(GetParam().text));
    EXPECT_EQ(PopoverCard::isStandardLayout(ids("a,b,c"), layout.order, layout.hidden),
              GetParam().standard);
}

INSTANTIATE_TABLE(Cases, StandardLayoutTest, kStandardCases,
                  [](const auto& c) { return std::string(c.param.name); });

// --- trimLayout and moveCard ---

TEST(TrimLayoutTest, DropsLastUnknownIDsDownTo48AndNeverStandardOnes)
{
    QStringList standard = firstIDs(3);
    PopoverCardLayout layout;
    layout.order = standard;
    // Makes 3 + 47 = 50 entries, two above the limit, so old46 and old45 are removed and old44
    // becomes the last.
    for (int i = 0; i < 47; ++i) {
        layout.order.append(QStringLiteral("old%1").arg(i));
    }
    // Covers three kinds of mark: old46 loses its mark together with its place, c1 keeps its mark,
    // and "gone" is dropped because it was never in the order.
    layout.hidden = {QStringLiteral("old46"), QStringLiteral("c1"), QStringLiteral("gone")};
    PopoverCard::trimLayout(standard, layout);
    ASSERT_EQ(layout.order.size(), 48);
    EXPECT_EQ(layout.order.last(), QStringLiteral("old44"));
    EXPECT_EQ(layout.hidden, QSet<QString>{QStringLiteral("c1")});
}

TEST(TrimLayoutTest, StopsAbove48WhenOnlyStandardIDsAreLeft)
{
    // Standard IDs are never removed, so 48 is no hard upper bound for the order.
    const QStringList standard = firstIDs(50);
    PopoverCardLayout layout{standard, {}};
    PopoverCard::trimLayout(standard, layout);
    EXPECT_EQ(layout.order, standard);
}

struct MoveCase {
    const char* name;
    const char* id;
    // The card's index among the shown cards once it has been taken out: moving a to 1 in "a,b,c"
    // inserts it into "b,c" and gives "b,a,c". Values outside the list mean its front or its end.
    qsizetype target;
    const char* shown;
    const char* stored;
    const char* expected;
};

// The card lands next to its shown neighbour, not at a raw index of the stored order: c moved to 0
// in "x,a,b,c" goes before a, so x stays first. When nothing can move, the layout is returned as
// it was, without adding missing standard cards: "b,a" does not gain c.
const MoveCase kMoveCases[] = {
    {"DownOne", "a", 1, "a,b,c", "", "b,a,c"},
    {"ToEnd", "a", 5, "a,b,c", "", "b,c,a"},
    {"ToFront", "c", 0, "a,b,c", "", "c,a,b"},
    {"NegativeTargetIsFront", "b", -3, "a,b,c", "", "b,a,c"},
    {"HiddenMarkKept", "c", 0, "a,b,c", "a,-b,c", "c,a,-b"},
    {"UnknownIDsStay", "c", 0, "a,b,c", "x,a,b,c", "x,c,a,b"},
    {"IDNotShownUnchanged", "z", 0, "a,b,c", "b,a", "b,a"},
    {"OnlyCardUnchanged", "a", 1, "a", "a", "a"},
};

class MoveCardTest : public ::quillmere::testing::TableTest<MoveCase> {};

TABLE_TEST_P(MoveCardTest, PutsTheCardWhereTheUserDroppedIt)
{
    const MoveCase& c = GetParam();
    const PopoverCardLayout layout = PopoverCard::parseLayout(QString::fromUtf8(c.stored));
    const PopoverCardLayout moved = PopoverCard::moveCard(QString::fromUtf8(c.id), c.target,
                                                          ids(c.shown), ids("a,b,c"), layout);
    EXPECT_EQ(PopoverCard::encodeLayout(moved.order, moved.hidden), QString::fromUtf8(c.expected));
}

INSTANTIATE_TABLE(Cases, MoveCardTest, kMoveCases,
                  [](const auto& c) { return std::string(c.param.name); });

// --- isShown, setShown ---

// A boolean setting shared by the cards that carry it.
struct Setting {
    bool value = true;
    // Both functions hold a pointer to this object, so it must outlive every card bound to it and
    // stay where it is. Binding several cards makes them read and write the same value.
    CardSwitch bind()
    {
        return CardSwitch{[this] { return value; }, [this](bool on) { value = on; }};
    }
};

// Leaves the switches, the merge and the content unset, so each test adds only the one it is
// about.
PopoverCard card(const char* id)
{
    PopoverCard result;
    result.id = QString::fromUtf8(id);
    result.title = result.id.toUpper();
    return result;
}

TEST(CardShownTest, OwnSwitchOverridesTheHiddenMark)
{
    Setting own{false};
    PopoverCard c = card("a");
    c.ownSwitch = own.bind();
    // Off without a hidden mark and on with one: in both cases the switch alone decides.
    EXPECT_FALSE(PopoverCard::isShown(c, {}));
    own.value = true;
    EXPECT_TRUE(PopoverCard::isShown(c, idSet("a")));
}

TEST(CardShownTest, OwnSwitchIsTheOnlyThingWritten)
{
    Setting own;
    PopoverCard c = card("a");
    c.ownSwitch = own.bind();
    // Writing a mark would turn this into "b,-a", so unchanged text shows that only the switch was
    // used.
    QString raw = QStringLiteral("b,a");
    PopoverCard::setShown(c, false, {c}, ids("a,b"), raw);
    EXPECT_FALSE(own.value);
    EXPECT_EQ(raw, QStringLiteral("b,a"));
}

struct SetShownCase {
    const char* name;
    const char* stored;
    const char* id;
    bool on;
    const char* expected;
};

// An edit to one card stores the full reconciled list. From "x,-c", hiding a first places a at the
// front and b after it, then adds the mark: "-a,b,x,-c".
const SetShownCase kSetShownCases[] = {
    {"HideWritesReconciledForm", "b", "a", false, "-a,b,c"},
    {"ShowRemovesMark", "a,-b,c", "b", true, "a,b,c"},
    {"UnknownIDsKept", "x,-c", "a", false, "-a,b,x,-c"},
};

class SetShownTest : public ::quillmere::testing::TableTest<SetShownCase> {};

TABLE_TEST_P(SetShownTest, WritesTheStoredText)
{
    const SetShownCase& c = GetParam();
    const QList<PopoverCard> cards{card("a"), card("b"), card("c")};
    QString raw = QString::fromUtf8(c.stored);
    // The result is dereferenced below, so each row's id must be one of the three cards made here.
    const auto target = std::find_if(cards.cbegin(), cards.cend(), [&c](const PopoverCard& x) {
        return x.id == QString::fromUtf8(c.id);
    });
    PopoverCard::setShown(*target, c.on, cards, ids("a,b,c"), raw);
    EXPECT_EQ(raw, QString::fromUtf8(c.expected));
}

INSTANTIATE_TABLE(Cases, SetShownTest, kSetShownCases,
                  [](const auto& c) { return std::string(c.param.name); });

// Cards t1 and t2 share one details setting, while a has none. The stored text starts empty, which
// stands for the standard order with nothing hidden.
class DetailsSwitchTest : public ::testing::Test {
protected:
    DetailsSwitchTest()
    {
        m_cards = {card("a"), card("t1"), card("t2")};
        m_cards[1].detailsSwitch = m_details.bind();
        m_cards[2].detailsSwitch = m_details.bind();
    }

    void setShown(int index, bool on)
    {
        PopoverCard::setShown(m_cards.at(index), on, m_cards, ids("a,t1,t2"), m_raw);
    }

    // Declared before the cards, so it is destroyed after them and their bound functions do not
    // outlive it.
    Setting m_details;
    QList<PopoverCard> m_cards;
    QString m_raw;
};

TEST_F(DetailsSwitchTest, HidingTheLastShownCardTurnsTheSettingOff)
{
    // With t2 already hidden, hiding t1 leaves no shown card under the setting, so it goes off.
    // Both marks are still written.
    m_raw = QStringLiteral("a,t1,-t2");
    setShown(1, false);
    EXPECT_EQ(m_raw, QStringLiteral("a,-t1,-t2"));
    EXPECT_FALSE(m_details.value);
}

TEST_F(DetailsSwitchTest, HidingOneOfTwoKeepsTheSettingOn)
{
    // t2 is still shown, so the shared setting has to stay on and only the mark on t1 hides that
    // card.
    setShown(1, false);
    EXPECT_EQ(m_raw, QStringLiteral("a,-t1,t2"));
    EXPECT_TRUE(m_details.value);
}

TEST_F(DetailsSwitchTest, ShowingOneWhileOffHidesTheOthersItGoverns)
{
    // While the setting is off, neither card is shown even without marks. Showing t2 turns the
    // setting on, which would bring t1 back as well, so t1 receives a hidden mark.
    m_details.value = false;
    setShown(2, true);
    EXPECT_EQ(m_raw, QStringLiteral("a,-t1,t2"));
    EXPECT_TRUE(m_details.value);
    EXPECT_FALSE(PopoverCard::isShown(m_cards.at(1), PopoverCard::parseLayout(m_raw).hidden));
    EXPECT_TRUE(PopoverCard::isShown(m_cards.at(2), PopoverCard::parseLayout(m_raw).hidden));
}

// --- applyMerges ---

QStringList mergedIDs(const QList<PopoverCard>& cards)
{
    QStringList result;
    for (const PopoverCard& c : cards) {
        // The plus sign marks a card that still carries its merge, so "rate+" is an unmerged card
        // and "rate" a combined one.
        result.append(c.id + (c.merge ? QStringLiteral("+") : QString()));
    }
    return result;
}

struct MergeCase {
    const char* name;
    const char* present; // cards handed to the merge, "rate" pairs with "usage"
    const char* expected;
};

// The combined card keeps the ID of the card that carries the merge and takes the earlier of the
// two places, whichever partner comes first: "usage,x,rate" becomes "rate,x". Without its partner
// the card passes through with its merge intact.
const MergeCase kMergeCases[] = {
    {"BothVisibleBecomeOneAtEarlierPlace", "usage,x,rate", "rate,x"},
    {"PartnerFirstAlsoMerges", "rate,x,usage", "rate,x"},
    {"PartnerMissingKeepsOwnCard", "x,rate", "x,rate+"},
    {"NoMerges", "x,usage", "x,usage"},
};

class ApplyMergesTest : public ::quillmere::testing::TableTest<MergeCase> {};

TABLE_TEST_P(ApplyMergesTest, CombinesVisiblePairs)
{
    QList<PopoverCard> cards;
    for (const QString& id : ids(GetParam().present)) {
        PopoverCard c = card(id.toUtf8().constData());
        if (id == QStringLiteral("rate")) {
            c.merge = PopoverCard::Merge{QStringLiteral("usage"), {}};
        }
        cards.append(c);
    }
    EXPECT_EQ(mergedIDs(PopoverCard::applyMerges(cards)), ids(GetParam().expected));
}

INSTANTIATE_TABLE(Cases, ApplyMergesTest, kMergeCases,
                  [](const auto& c) { return std::string(c.param.name); });

TEST(ApplyMergesTest, MergedCardShowsTheMergeContent)
{
    // Only the merge's builder sets this, so a 1 shows that it replaced the card's own content.
    int built = 0;
    PopoverCard rate = card("rate");
    rate.content = [](QWidget*) -> QWidget* { return nullptr; };
    rate.merge = PopoverCard::Merge{QStringLiteral("usage"), [&built](QWidget*) -> QWidget* {
                                        built = 1;
                                        return nullptr;
                                    }};
    const QList<PopoverCard> merged = PopoverCard::applyMerges({card("usage"), rate});
    ASSERT_EQ(merged.size(), 1);
    merged.first().content(nullptr);
    EXPECT_EQ(built, 1);
}

TEST(LayoutKeysTest, OneKeyPerToolInToolOrder)
{
    const QStringList keys = PopoverCard::layoutKeys();
    // Adding or removing a tool changes this count, and the positions checked below pin the order
    // as well.
    ASSERT_EQ(keys.size(), 26);
    EXPECT_EQ(keys.first(), QStringLiteral("QM.popoverCards.claude"));
    EXPECT_EQ(keys.at(5), QStringLiteral("QM.popoverCards.antigravity"));
    EXPECT_EQ(keys.last(), QStringLiteral("QM.popoverCards.openaiapi"));
}

} // namespace
} // namespace quillmere::core
