/*
 * Tests the popover's card stack and the editor that takes its place in edit mode. CardStackTest
 * builds stacks over a preference file in a temporary home: a test writes a layout string under
 * kKey and checks which widgets come out, or acts on the stack and checks the string.
 * CardEditorTest drives a bare PopoverCardEditor and collects the layout strings it emits.
 * Replaced widgets are deleted late, so stack tests flush deferred deletions before they look at
 * children. The expected positions follow from rows 36 points high with gaps of 6.
 */
#include "ui/popover/PopoverCardStack.h"

#include "accounts/AccountTagColor.h"
#include "base/Preferences.h"
#include "support/TableTest.h"
#include "support/TempHome.h"
#include "system/Symbols.h"
#include "ui/kit/CardStyle.h"
#include "ui/kit/ProviderAccent.h"
#include "ui/popover/PopoverCardEditing.h"
#include "ui/popover/PopoverCardEditor.h"

#include <QAbstractButton>
#include <QAction>
#include <QCheckBox>
#include <QCoreApplication>
#include <QGraphicsDropShadowEffect>
#include <QImage>
#include <QKeySequence>
#include <QLabel>
#include <QMouseEvent>
#include <QPushButton>
#include <QVBoxLayout>
#include <QVariantAnimation>

#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <string>

namespace quillmere::ui::popover {
namespace {

// The layout stored under this key is one comma-separated string: ids in display order, with a
// leading minus for a hidden card. "-usage,rate" keeps "usage" in first place but hides it.
const QString kKey = QStringLiteral("QM.popoverCards.kimi");

core::PopoverCard labelCard(const QString& id)
{
    core::PopoverCard card;
    card.id = id;
    card.title = id.toUpper();
    // The label gets no object name here. shown() and the findChild calls go by object name, so
    // they rely on the stack naming each built widget after its card.
    card.content = [id](QWidget* parent) -> QWidget* { return new QLabel(id, parent); };
    return card;
}

class CardStackTest : public ::testing::Test {
protected:
    std::unique_ptr<PopoverCardStack> stack(QList<core::PopoverCard> cards, bool editable = true)
    {
        CardStackPlace place;
        // Without an editing object the stack acts as in the pinned window and shows a hint
        // instead of the "Show cards" button. The object is a fixture member, so it outlives the
        // stack a test holds locally.
        if (editable) {
            place.editing = &m_editing;
        }
        return std::make_unique<PopoverCardStack>(core::ToolID::Kimi, std::move(cards),
                                                  m_preferences, place);
    }

    // The ids of the cards the stack shows now, in order.
    static QStringList shown(const PopoverCardStack& stack)
    {
        // Widgets dropped with deleteLater() stay children until that event is delivered, so
        // without this flush old cards would be listed beside the new ones. Other posted events
        // are not delivered here.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        QStringList ids;
        // Direct children only, so that labels nested in the empty state are not taken for cards.
        // The list comes in child order, which the tests read as the display order.
        for (const QLabel* label :
             stack.findChildren<QLabel*>(QString(), Qt::FindDirectChildrenOnly)) {
            ids.append(label->objectName());
        }
        return ids;
    }

    // Declared before the preferences, whose file path comes from it: members are built top down
    // and destroyed bottom up, so the home is there as long as the preferences are.
    quillmere::testing::TempHome m_home;
    base::Preferences m_preferences{m_home.file(QStringLiteral("prefs.json"))};
    PopoverCardEditing m_editing;
};

TEST_F(CardStackTest, ShowsCardsInStoredOrderWithoutHiddenOnes)
{
    // Blanks around an id are ignored, and "c", which the string does not mention, comes after
    // those it does.
    m_preferences.setString(kKey, QStringLiteral(" b , -a"));
    const auto s = stack({labelCard("a"), labelCard("b"), labelCard("c")});
    EXPECT_EQ(shown(*s), (QStringList{"b", "c"}));
}

// The stack's cards sit apart as the host's other pieces do; alone, they touch.
struct SpacingCase {
    const char* name;
    std::optional<int> hostSpacing; // nullopt: no host
    bool reparented;                // moved into the host after it was made
    int expected;
};

const SpacingCase kSpacingCases[] = {
    {"NoHost", std::nullopt, false, 0},
    {"HostWithoutSpacing", 0, false, 0},
    {"WideHost", 12, false, 12},
    {"MovedIntoAHost", 5, true, 5},
};

class CardStackSpacingTest : public CardStackTest,
                             public ::quillmere::testing::TableRow<SpacingCase> {};

TABLE_TEST_P(CardStackSpacingTest, TakesTheHostsSpacing)
{
    const SpacingCase& c = GetParam();
    QWidget host;
    auto* hostLayout = new QVBoxLayout(&host);
    hostLayout->setContentsMargins(0, 0, 0, 0);
    hostLayout->setSpacing(c.hostSpacing.value_or(0));
    const QList<core::PopoverCard> cards = {labelCard("a"), labelCard("b")};
    std::unique_ptr<PopoverCardStack> alone;
    PopoverCardStack* s = nullptr;
    // With a host, the host owns the stack from addWidget() on; without one, `alone` does. The
    // reparented row makes the stack with no parent first, so the spacing has to be taken up when
    // the parent changes and not just in the constructor.
    if (c.hostSpacing) {
        s = new PopoverCardStack(core::ToolID::Kimi, cards, m_preferences, {},
                                 c.reparented ? nullptr : &host);
        hostLayout->addWidget(s);
        host.resize(200, 300);
        hostLayout->activate();
    } else {
        alone = std::make_unique<PopoverCardStack>(core::ToolID::Kimi, cards, m_preferences,
                                                   CardStackPlace{});
        s = alone.get();
        s->resize(200, 300);
    }
    // Nothing is shown, so the layouts are activated by hand, outer one first: the host's pass
    // gives the stack its size, then this one places the cards.
    s->layout()->activate();
    const QLabel* first = s->findChild<QLabel*>(QStringLiteral("a"));
    const QLabel* second = s->findChild<QLabel*>(QStringLiteral("b"));
    ASSERT_NE(first, nullptr);
    ASSERT_NE(second, nullptr);
    // QRect::bottom() is the last row inside the rectangle, hence the extra 1: a first card with
    // bottom 99 and a second with top 112 are 12 apart.
    EXPECT_EQ(second->geometry().top() - first->geometry().bottom() - 1, c.expected);
}

INSTANTIATE_TABLE(Cases, CardStackSpacingTest, kSpacingCases,
                  [](const auto& testCase) { return std::string(testCase.param.name); });

TEST_F(CardStackTest, RedrawsWhenTheStoredLayoutChanges)
{
    const auto s = stack({labelCard("a"), labelCard("b")});
    // Written straight into the preferences, so the stack has to notice by itself. As shown()
    // delivers nothing but deferred deletions, the redraw must be done by the time setString()
    // returns.
    m_preferences.setString(kKey, QStringLiteral("b,a"));
    EXPECT_EQ(shown(*s), (QStringList{"b", "a"}));
}

TEST_F(CardStackTest, UnavailableCardIsNeverShown)
{
    core::PopoverCard b = labelCard("b");
    b.hiddenBy = QStringLiteral("Hidden on this account in Multi-Account");
    const auto s = stack({labelCard("a"), b});
    EXPECT_EQ(shown(*s), (QStringList{"a"}));
}

struct EmptyCase {
    const char* name;
    bool editable;
    bool withReason;
    const char* hint; // nullptr: the "Show cards" button instead
};

const EmptyCase kEmptyCases[] = {
    {"EditableOffersShowCards", true, false, nullptr},
    {"PinnedShowsTheEditHint", false, false,
     "Turn them back on with the Edit button in the tray popover."},
    {"PinnedShowsTheFirstReason", false, true, "Not on this account"},
};

class CardStackEmptyTest : public CardStackTest,
                           public ::quillmere::testing::TableRow<EmptyCase> {};

TABLE_TEST_P(CardStackEmptyTest, ExplainsWhyNothingShows)
{
    const EmptyCase& c = GetParam();
    m_preferences.setString(kKey, QStringLiteral("-a,-b"));
    core::PopoverCard b = labelCard("b");
    if (c.withReason) {
        // Just the second card has a reason, so the hint has to be looked for over all the cards
        // and not read from the first. It goes before the general hint about the Edit button.
        b.hiddenBy = QStringLiteral("Not on this account");
    }
    const auto s = stack({labelCard("a"), b}, c.editable);
    ASSERT_NE(s->findChild<QWidget*>(QStringLiteral("emptyState")), nullptr);
    auto* showCards = s->findChild<QPushButton*>(QStringLiteral("showCards"));
    if (!c.hint) {
        ASSERT_NE(showCards, nullptr);
        showCards->click();
        EXPECT_TRUE(m_editing.isEditing());
    } else {
        EXPECT_EQ(showCards, nullptr);
        EXPECT_EQ(s->findChild<QLabel*>(QStringLiteral("emptyHint"))->text(),
                  QString::fromUtf8(c.hint));
    }
}

INSTANTIATE_TABLE(Cases, CardStackEmptyTest, kEmptyCases,
                  [](const auto& c) { return std::string(c.param.name); });

TEST_F(CardStackTest, NoCardsShowsNothingAndIsNotEditable)
{
    // Having no cards differs from having them all hidden: there is nothing to turn back on, so no
    // empty state is built.
    const auto s = stack({});
    EXPECT_FALSE(s->hasEditableCards());
    EXPECT_EQ(s->findChild<QWidget*>(QStringLiteral("emptyState")), nullptr);
}

TEST_F(CardStackTest, CardMenuHidesBothCardsOfAMergeAndStartsEditing)
{
    core::PopoverCard rate = labelCard("rate");
    rate.title = QStringLiteral("Week vs Usual");
    // The merge names its partner by id. "usage" has no merge of its own, yet the menu opened on
    // "rate" offers to hide either.
    rate.merge = core::PopoverCard::Merge{QStringLiteral("usage"), rate.content};
    const auto s = stack({labelCard("usage"), rate});
    const QList<PopoverMenuItem> items = s->cardMenuItems(QStringLiteral("rate"));
    ASSERT_GE(items.size(), 3);
    EXPECT_EQ(items.at(0).title, QStringLiteral("Hide \u201CWeek vs Usual\u201D"));
    EXPECT_EQ(items.at(1).title, QStringLiteral("Hide \u201CUSAGE\u201D"));
    EXPECT_EQ(items.at(2).title, QStringLiteral("Edit cards\u2026"));
    items.at(1).handler();
    // Hiding one card writes out the whole layout: "usage" keeps its place behind a minus and
    // "rate" is spelled out. The items were fetched before this write, and the edit item must
    // still work after it.
    EXPECT_EQ(m_preferences.string(kKey), QStringLiteral("-usage,rate"));
    items.at(2).handler();
    EXPECT_TRUE(m_editing.isEditing());
}

TEST_F(CardStackTest, EditModeShowsTheEditorWithEveryCard)
{
    m_preferences.setString(kKey, QStringLiteral("-a"));
    const auto s = stack({labelCard("a"), labelCard("b")});
    m_editing.setEditing(true);
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    const auto* editor = s->findChild<PopoverCardEditor*>();
    ASSERT_NE(editor, nullptr);
    // The editor lists hidden cards too, in their stored place, so shownOrder() is the order of
    // the rows and not of the visible cards.
    EXPECT_EQ(editor->shownOrder(), (QStringList{"a", "b"}));
    EXPECT_TRUE(editor->isCustomized());
}

// The row of card `id` in the editor, and its motion toward where it is going (none at rest).
QWidget* editorRow(const PopoverCardEditor& e, const char* id)
{
    // A row carries its card's id as object name. The helpers below use the result directly, so
    // they need an id that has a row.
    return e.findChild<QWidget*>(QString::fromLatin1(id));
}

// Runs the row's motion to its end, as the screen would show it once it has settled.
void settle(const PopoverCardEditor& e, const char* id)
{
    // Jumps to the last frame, so the test waits for no timer. A row at rest has no "motion" child
    // and is left alone.
    if (auto* motion = editorRow(e, id)->findChild<QVariantAnimation*>(QStringLiteral("motion"))) {
        motion->setCurrentTime(motion->totalDuration());
    }
}

QColor shadowColor(const PopoverCardEditor& e, const char* id)
{
    const auto* shadow =
        dynamic_cast<const QGraphicsDropShadowEffect*>(editorRow(e, id)->graphicsEffect());
    // An invalid colour stands for "no shadow", whether the effect is missing or switched off.
    return shadow && shadow->isEnabled() ? shadow->color() : QColor();
}

TEST_F(CardStackTest, DraggedRowIsLiftedOthersSlideAndItSettlesIntoItsSlot)
{
    const auto s = stack({labelCard("a"), labelCard("b"), labelCard("c")});
    m_editing.setEditing(true);
    s->resize(300, 400);
    s->show();
    auto* e = s->findChild<PopoverCardEditor*>();
    ASSERT_NE(e, nullptr);
    // A row of 36 and a gap of 6 put the second row at 42.
    ASSERT_EQ(editorRow(*e, "b")->geometry(), QRect(0, 42, 300, 36));

    // Grabbed 10 points below its top and dragged to 50: its middle (68) is in the second slot.
    e->dragChanged(QStringLiteral("a"), 10, 60);
    // 1.02 times 300 by 36 about the middle (150, 68): 306 by 36.72 from (−3, 49.64).
    EXPECT_EQ(editorRow(*e, "a")->geometry(), QRect(-3, 50, 306, 37));
    // 0.18 of 255 is 45.9, rounded to 46.
    EXPECT_EQ(shadowColor(*e, "a"), QColor(0, 0, 0, 46)); // black at 0.18
    const auto* shadow =
        dynamic_cast<const QGraphicsDropShadowEffect*>(editorRow(*e, "a")->graphicsEffect());
    EXPECT_EQ(shadow->blurRadius(), 8);
    EXPECT_EQ(shadow->offset(), QPointF(0, 3));
    // "b" slides up into the first slot instead of jumping there.
    EXPECT_EQ(editorRow(*e, "b")->geometry(), QRect(0, 42, 300, 36));
    settle(*e, "b");
    EXPECT_EQ(editorRow(*e, "b")->geometry(), QRect(0, 0, 300, 36));
    EXPECT_EQ(shadowColor(*e, "b"), QColor());

    // Let go: the order is stored, the same editor stays, and "a" comes down into slot 1.
    e->dragEnded(QStringLiteral("a"));
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_EQ(m_preferences.string(kKey), QStringLiteral("b,a,c"));
    // The write went into the preferences the stack watches. If the stack rebuilt the editor for
    // the editor's own write, this pointer would differ and the settling motion would be lost.
    ASSERT_EQ(s->findChild<PopoverCardEditor*>(), e);
    EXPECT_EQ(editorRow(*e, "a")->geometry(), QRect(-3, 50, 306, 37));
    settle(*e, "a");
    EXPECT_EQ(editorRow(*e, "a")->geometry(), QRect(0, 42, 300, 36));
    EXPECT_EQ(shadowColor(*e, "a"), QColor());
    EXPECT_EQ(e->shownOrder(), (QStringList{"b", "a", "c"}));
}

// --- the editor ---

class CardEditorTest : public ::testing::Test {
protected:
    // A second call replaces the editor, which ends references and actions taken from the first,
    // while m_written keeps the earlier texts.
    PopoverCardEditor& editor(QList<core::PopoverCard> cards, const QString& raw)
    {
        // Gathered before the cards are moved away; the given order serves as the default order.
        QStringList ids;
        for (const core::PopoverCard& card : cards) {
            ids.append(card.id);
        }
        m_editor = std::make_unique<PopoverCardEditor>(std::move(cards), ids);
        m_editor->setRaw(raw);
        // Connected after setRaw(), so m_written holds what the test causes and not the starting
        // layout.
        QObject::connect(m_editor.get(), &PopoverCardEditor::rawEdited,
                         [this](const QString& text) { m_written.append(text); });
        return *m_editor;
    }

    std::unique_ptr<PopoverCardEditor> m_editor;
    QStringList m_written;
};

TEST_F(CardEditorTest, RowsAreaFitsTheCards)
{
    EXPECT_DOUBLE_EQ(PopoverCardEditor::rowsHeight(1), 36);
    // Each row takes 42 with its gap and the last has no gap, so four rows need 162. No rows need
    // 0, not -6.
    EXPECT_DOUBLE_EQ(PopoverCardEditor::rowsHeight(4), 4 * 42 - 6);
    EXPECT_DOUBLE_EQ(PopoverCardEditor::rowsHeight(0), 0);
}

// `pointer` is a height in the rows area and `grab` how far below its top the row was pressed. The
// row's top is their difference, held between 0 and (count - 1) * 42.
struct DragCase {
    const char* name;
    double pointer;
    double grab;
    qsizetype count;
    double top;
    qsizetype slot;
};

// The slot goes by the row's middle. Pointer 30 gives top 20 and middle 38, short of the second
// slot at 42; pointer 35 gives top 25 and middle 43, which is in it. With three rows the top stops
// at 84.
const DragCase kDragCases[] = {
    {"AboveTheFirstSlotStaysOnTop", -200, 10, 3, 0, 0},
    {"BeyondTheLastSlotStaysAtTheBottom", 900, 10, 3, 84, 2},
    {"MiddleNotYetAcross", 30, 10, 3, 20, 0},
    {"MiddleAcrossIntoTheNextSlot", 35, 10, 3, 25, 1},
    {"OneCardNeverMoves", 300, 10, 1, 0, 0},
};

class EditorDragTest : public ::quillmere::testing::TableTest<DragCase> {};

TABLE_TEST_P(EditorDragTest, RowFollowsThePointerWithinTheRows)
{
    const DragCase& c = GetParam();
    const double top = PopoverCardEditor::dragTop(c.pointer, c.grab, c.count);
    EXPECT_DOUBLE_EQ(top, c.top);
    EXPECT_EQ(PopoverCardEditor::dragSlot(top, c.count), c.slot);
}

INSTANTIATE_TABLE(Cases, EditorDragTest, kDragCases,
                  [](const auto& c) { return std::string(c.param.name); });

TEST_F(CardEditorTest, RowsMoveUpAndDownThroughTheirActions)
{
    editor({labelCard("a"), labelCard("b"), labelCard("c")}, QString());
    const auto action = [this](const char* id, const QString& text) -> QAction* {
        for (QAction* candidate :
             m_editor->findChild<QWidget*>(QString::fromLatin1(id))->actions()) {
            if (candidate->text() == text) {
                return candidate;
            }
        }
        return nullptr;
    };
    QAction* up = action("b", QStringLiteral("Move up"));
    ASSERT_NE(up, nullptr);
    EXPECT_EQ(up->shortcut(), QKeySequence(Qt::ALT | Qt::Key_Up));
    up->trigger();
    ASSERT_EQ(m_written.size(), 1);
    EXPECT_EQ(core::PopoverCard::parseLayout(m_written.last()).order,
              (QStringList{QStringLiteral("b"), QStringLiteral("a"), QStringLiteral("c")}));
    // A fresh editor puts the rows back to a, b, c. `up` went with the old one and must not be
    // used from here on; the lambda reads m_editor at each call, so it finds the new rows.
    editor({labelCard("a"), labelCard("b"), labelCard("c")}, QString());
    QAction* down = action("b", QStringLiteral("Move down"));
    ASSERT_NE(down, nullptr);
    down->trigger();
    EXPECT_EQ(core::PopoverCard::parseLayout(m_written.last()).order,
              (QStringList{QStringLiteral("a"), QStringLiteral("c"), QStringLiteral("b")}));
}

TEST_F(CardEditorTest, DraggingARowDownWritesTheNewOrderOnce)
{
    PopoverCardEditor& e = editor({labelCard("a"), labelCard("b"), labelCard("c")}, QString());
    e.dragChanged(QStringLiteral("a"), 10, 60);
    // Pointer 60 gives top 50, the second slot; 100 gives 90, held at 84, the third. Rows change
    // places during the drag, but the text is emitted on release, so one drag makes one write.
    e.dragChanged(QStringLiteral("a"), 10, 100);
    EXPECT_TRUE(m_written.isEmpty());
    EXPECT_EQ(e.shownOrder(), (QStringList{"b", "c", "a"}));
    e.dragEnded(QStringLiteral("a"));
    EXPECT_EQ(m_written, QStringList{QStringLiteral("b,c,a")});
}

// The colour the switch of row `id` fills its track with while on.
QColor switchTrack(const PopoverCardEditor& e, const char* id)
{
    auto* toggle = e.findChild<QWidget*>(QString::fromLatin1(id))
                       ->findChild<QAbstractButton*>(QStringLiteral("shown"));
    // grab() draws the switch without it being shown. The sample point is a fraction of the image,
    // so it holds at other pixel ratios too.
    const QImage image = toggle->grab().toImage();
    // Left of the knob, half way down: the track.
    return image.pixelColor(image.width() / 4, image.height() / 2);
}

QColor handleColor(const PopoverCardEditor& e, const char* id)
{
    return e.findChild<QWidget*>(QString::fromLatin1(id))
        ->findChild<system::SymbolView*>(QStringLiteral("handle"))
        ->color()
        .value_or(QColor());
}

TEST_F(CardEditorTest, TheAccentTintsTheSwitchesAndTheDraggedRowsHandle)
{
    PopoverCardEditor& e = editor({labelCard("a"), labelCard("b")}, QString());
    // With no account colour on a parent, the accent falls back to the palette's highlight.
    const QColor accent = e.palette().color(QPalette::Highlight);
    EXPECT_EQ(e.accentColor(), accent);
    EXPECT_EQ(switchTrack(e, "a"), accent);
    EXPECT_NE(handleColor(e, "a"), accent);

    // Top 20 and middle 38 leave "a" in the first slot: the handle lights up for the drag itself,
    // not for a change of order.
    e.dragChanged(QStringLiteral("a"), 10, 30);
    EXPECT_EQ(handleColor(e, "a"), accent);
    EXPECT_NE(handleColor(e, "b"), accent);

    e.dragEnded(QStringLiteral("a"));
    EXPECT_NE(handleColor(e, "a"), accent);
}

TEST_F(CardEditorTest, TheShownAccountsTagColourIsTheAccent)
{
    QWidget tab;
    kit::setProviderAccent(tab, accounts::AccountTagColor::Teal);
    QStringList ids{QStringLiteral("a"), QStringLiteral("b")};
    // The editor takes its accent from `tab`, its parent, which also deletes it.
    auto* e = new PopoverCardEditor({labelCard("a"), labelCard("b")}, ids, &tab);
    e->setRaw(QString());
    const QColor teal = accounts::color(accounts::AccountTagColor::Teal, kit::isDark(e->palette()));
    EXPECT_EQ(e->accentColor(), teal);
    EXPECT_EQ(switchTrack(*e, "a"), teal);
    // This drag is left open, so the handle is still lit when the colour changes below.
    e->dragChanged(QStringLiteral("b"), 50, 52);
    EXPECT_EQ(handleColor(*e, "b"), teal);

    // A new account shown in the tab tints the open editor at once.
    kit::setProviderAccent(tab, accounts::AccountTagColor::Ruby);
    const QColor ruby = accounts::color(accounts::AccountTagColor::Ruby, kit::isDark(e->palette()));
    EXPECT_EQ(switchTrack(*e, "a"), ruby);
    EXPECT_EQ(handleColor(*e, "b"), ruby);
}

TEST_F(CardEditorTest, ReleasingWithTheOrderUnchangedWritesNothing)
{
    PopoverCardEditor& e = editor({labelCard("a"), labelCard("b")}, QString());
    // The second argument is the pressed height in the rows area: "b" starts at 42, so it is
    // grabbed 8 below its top. At 48 its top is 40 and its middle 58, still the second slot.
    e.dragChanged(QStringLiteral("b"), 50, 48);
    e.dragEnded(QStringLiteral("b"));
    EXPECT_TRUE(m_written.isEmpty());
}

// A drag starts once the pointer has gone 2 points from where it was pressed, in any direction.
struct PointerMoveCase {
    const char* name;
    double dx;
    double dy;
    bool lifted;
};

// The distance is the straight line: 1.5 by 1.5 is about 2.12 and lifts the row, 1 by 1 is about
// 1.41 and does not. Exactly 2 is enough.
const PointerMoveCase kPointerMoveCases[] = {
    {"Down", 0, 2, true},
    {"Across", 5, 0, true},
    {"Aslant", 1.5, 1.5, true},
    {"TooShort", 1, 1, false},
};

class EditorPointerTest : public CardEditorTest,
                          public ::quillmere::testing::TableRow<PointerMoveCase> {};

TABLE_TEST_P(EditorPointerTest, StartsTheDragAtTwoPointsInAnyDirection)
{
    const PointerMoveCase& c = GetParam();
    PopoverCardEditor& e = editor({labelCard("a"), labelCard("b")}, QString());
    QWidget* row = editorRow(e, "a");
    const QPointF pressed(20, 10);
    const QPointF moved = pressed + QPointF(c.dx, c.dy);
    QMouseEvent press(QEvent::MouseButtonPress, pressed, row->mapToGlobal(pressed), Qt::LeftButton,
                      Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(row, &press);
    QMouseEvent move(QEvent::MouseMove, moved, row->mapToGlobal(moved), Qt::NoButton,
                     Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(row, &move);
    EXPECT_EQ(shadowColor(e, "a"), c.lifted ? QColor(0, 0, 0, 46) : QColor());
}

INSTANTIATE_TABLE(Cases, EditorPointerTest, kPointerMoveCases,
                  [](const auto& testCase) { return std::string(testCase.param.name); });

// Left to right: 10 points of padding, the 14-point handle, 8, the 16-point icon, 8, the texts;
// at least 6 of flexible space ends the grab area, 8 more part it from the switch, and 10 of
// padding close the row.
TEST_F(CardEditorTest, ARowsPiecesKeepTheirSpacingUnderALongTitle)
{
    core::PopoverCard card = labelCard("a");
    // Far wider than the 300 points of the editor, so the title has to give way while the pieces
    // around it keep their places.
    card.title = QString(200, u'W');
    PopoverCardEditor& e = editor({card}, QString());
    e.resize(300, 100);
    e.show();
    QCoreApplication::processEvents();
    QWidget* row = editorRow(e, "a");
    const auto* title = row->findChild<QLabel*>(QStringLiteral("title"));
    const auto* toggle = row->findChild<QAbstractButton*>(QStringLiteral("shown"));
    const int titleLeft = title->mapTo(row, QPoint(0, 0)).x();
    const int titleEnd = titleLeft + title->width();
    const int switchLeft = toggle->mapTo(row, QPoint(0, 0)).x();
    EXPECT_EQ(titleLeft, 10 + 14 + 8 + 16 + 8);
    EXPECT_EQ(switchLeft - titleEnd, 6 + 8);
    EXPECT_EQ(row->width() - (switchLeft + toggle->width()), 10);
}

TEST_F(CardEditorTest, DragOfAnotherRowIsIgnored)
{
    PopoverCardEditor& e = editor({labelCard("a"), labelCard("b")}, QString());
    // Top 70 is held at 42, so the order becomes b, a. While this drag is open, calls for "b" move
    // nothing and do not end it, so nothing is written.
    e.dragChanged(QStringLiteral("a"), 10, 80);
    e.dragChanged(QStringLiteral("b"), 50, 0);
    e.dragEnded(QStringLiteral("b"));
    EXPECT_TRUE(m_written.isEmpty());
    EXPECT_EQ(e.shownOrder(), (QStringList{"b", "a"}));
}

TEST_F(CardEditorTest, MovingTheFirstRowUpWritesTheReconciledForm)
{
    PopoverCardEditor& e = editor({labelCard("a"), labelCard("b")}, QStringLiteral("x"));
    // "a" cannot go higher, yet the move still writes, unlike a drag that ends where it began. The
    // cards missing from the text are put in, and the unknown "x" is kept behind them.
    e.moveBy(QStringLiteral("a"), -1);
    EXPECT_EQ(m_written, QStringList{QStringLiteral("a,b,x")});
}

TEST_F(CardEditorTest, ResetClearsTheLayoutAndSwitchesEveryCardOn)
{
    bool details = false;
    core::PopoverCard b = labelCard("b");
    b.detailsSwitch =
        core::CardSwitch{[&details] { return details; }, [&details](bool on) { details = on; }};
    PopoverCardEditor& e = editor({labelCard("a"), b}, QStringLiteral("b,-a"));
    EXPECT_TRUE(e.isCustomized());
    e.resetToDefault();
    // One empty text stands for the default layout. The details switch lies outside that text and
    // is turned on separately. isCustomized() is false at once, without the text being fed back
    // through setRaw().
    EXPECT_EQ(m_written, QStringList{QString()});
    EXPECT_TRUE(details);
    EXPECT_FALSE(e.isCustomized());
}

TEST_F(CardEditorTest, UnofferedIDsDoNotCountAsCustomized)
{
    // Without "old" and the hidden "gone", a and b are left in their default order with neither
    // hidden.
    PopoverCardEditor& e =
        editor({labelCard("a"), labelCard("b")}, QStringLiteral("old,a,-gone,b"));
    EXPECT_FALSE(e.isCustomized());
}

TEST_F(CardEditorTest, MergeNoteNamesAVisiblePartner)
{
    core::PopoverCard rate = labelCard("rate");
    rate.merge = core::PopoverCard::Merge{QStringLiteral("usage"), {}};
    PopoverCardEditor& e = editor({labelCard("usage"), rate}, QString());
    // "usage" names no partner itself; the note is found through "rate", which names it. The
    // argument is a fresh card, so it is matched by id. Once "rate" is hidden there is no note.
    EXPECT_EQ(e.mergeNote(labelCard("usage")), QStringLiteral("One card with RATE"));
    e.setRaw(QStringLiteral("-rate"));
    EXPECT_EQ(e.mergeNote(labelCard("usage")), std::nullopt);
}

} // namespace
} // namespace quillmere::ui::popover
