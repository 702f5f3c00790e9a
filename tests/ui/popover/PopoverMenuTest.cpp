/*
 * Checks the popover's menus from item list to click. Menus are described by short strings, which
 * become items whose handlers log their titles, so a test can compare both the layout and what
 * ran. The early tests trigger entries directly; the later ones send mouse events or click a
 * button, then look for the active popup. Those need a running QApplication, and they close the
 * popup they open because it is shared by the whole application.
 */
#include "ui/popover/PopoverMenu.h"

#include "support/TableTest.h"

#include <QAction>
#include <QApplication>
#include <QCoreApplication>
#include <QMenu>
#include <QMouseEvent>
#include <QPropertyAnimation>
#include <QPushButton>
#include <QTimer>

#include <gtest/gtest.h>

#include <string>

namespace quillmere::ui::popover {
namespace {

// "A" is an action, "|" a separator.
QList<PopoverMenuItem> items(const char* shape, QStringList* ran = nullptr)
{
    QList<PopoverMenuItem> list;
    // Skipping empty parts makes an empty string give an empty list rather than one action without
    // a title.
    for (const QString& piece : QString::fromUtf8(shape).split(u' ', Qt::SkipEmptyParts)) {
        if (piece == QStringLiteral("|")) {
            list.append(PopoverMenuItem::separator());
        } else {
            // The title is captured by value because `piece` ends with the loop step. `ran` is
            // kept as a bare pointer, so the caller's list must outlive any handler that may still
            // run; null means nothing is logged.
            list.append(PopoverMenuItem::action(piece, [ran, piece] {
                if (ran) {
                    ran->append(piece);
                }
            }));
        }
    }
    return list;
}

// The reverse of items(), so expected results can be written in the same notation. Handlers are
// neither compared nor run.
QString shapeOf(const QList<PopoverMenuItem>& list)
{
    QStringList pieces;
    for (const PopoverMenuItem& item : list) {
        pieces.append(item.kind == PopoverMenuItem::Kind::Separator ? QStringLiteral("|")
                                                                    : item.title);
    }
    return pieces.join(u' ');
}

struct NormalizeCase {
    const char* name;
    const char* input;
    const char* expected;
};

const NormalizeCase kNormalizeCases[] = {
    {"RunsCollapseOuterDropped", "| A | | B |", "A | B"},
    {"OnlySeparators", "| | |", ""},
    {"Nothing", "", ""},
    {"ActionsKept", "A B", "A B"},
};

class NormalizeMenuTest : public ::quillmere::testing::TableTest<NormalizeCase> {};

TABLE_TEST_P(NormalizeMenuTest, KeepsSeparatorsOnlyBetweenActions)
{
    EXPECT_EQ(shapeOf(normalizedMenuItems(items(GetParam().input))),
              QString::fromUtf8(GetParam().expected));
}

INSTANTIATE_TABLE(Cases, NormalizeMenuTest, kNormalizeCases,
                  [](const auto& c) { return std::string(c.param.name); });

TEST(PopoverMenuControllerTest, EntriesRunTheirOwnHandlers)
{
    QStringList ran;
    QMenu* menu = PopoverMenuController::makeMenu(items("| A | | B |", &ran));
    ASSERT_NE(menu, nullptr);
    const QList<QAction*> entries = menu->actions();
    ASSERT_EQ(entries.size(), 3);
    EXPECT_TRUE(entries.at(1)->isSeparator());
    // The data numbers the actions alone, skipping separators: B is the third entry but carries 1.
    // Counting positions instead would pick the wrong handler.
    EXPECT_EQ(entries.at(0)->data().toInt(), 0);
    EXPECT_EQ(entries.at(2)->data().toInt(), 1);
    entries.at(2)->trigger();
    EXPECT_EQ(ran, QStringList{QStringLiteral("B")});
}

TEST(PopoverMenuControllerTest, NoActionsNoMenu)
{
    // With nothing to choose, the result is null instead of an empty menu, so callers must check
    // before showing it.
    EXPECT_EQ(PopoverMenuController::makeMenu(items("| |")), nullptr);
}

TEST(PopoverMenuControllerTest, SecondMenuReplacesTheFirstAndRunsItsOwnHandler)
{
    QStringList ran;
    // The first menu's pointer is dropped on purpose, as the second call replaces that menu. Both
    // log to the same list, so a handler left over from the first would show up as "A".
    PopoverMenuController::makeMenu(items("A", &ran));
    QMenu* second = PopoverMenuController::makeMenu(items("B", &ran));
    ASSERT_NE(second, nullptr);
    second->actions().first()->trigger();
    EXPECT_EQ(ran, QStringList{QStringLiteral("B")});
}

TEST(PopoverMenuControllerTest, TagOutsideTheHandlersIsIgnored)
{
    QStringList ran;
    const PopoverMenuController controller(items("A", &ran));
    // One action means 0 is the sole valid tag; 5 and -1 cover both sides of the range.
    controller.chosen(5);
    controller.chosen(-1);
    EXPECT_TRUE(ran.isEmpty());
}

// The menu on screen now, closed before the next test.
QMenu* openMenu()
{
    auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget());
    if (menu) {
        // Hidden rather than deleted, so the caller can still read and trigger the entries of the
        // returned menu. Null comes back when no popup is active or the popup is not a QMenu.
        menu->hide();
    }
    return menu;
}

// Sends a full left click straight to `target`, without waiting for the event loop. The point (4,
// 4) must lie inside the widget, since a button counts a click just when the release also lands on
// it.
void press(QWidget* target, Qt::KeyboardModifiers modifiers)
{
    const QPointF inside(4, 4);
    const QPointF global = target->mapToGlobal(inside);
    QMouseEvent down(QEvent::MouseButtonPress, inside, global, Qt::LeftButton, Qt::LeftButton,
                     modifiers);
    QApplication::sendEvent(target, &down);
    // The buttons held after a release no longer include the left one, hence NoButton here.
    QMouseEvent up(QEvent::MouseButtonRelease, inside, global, Qt::LeftButton, Qt::NoButton,
                   modifiers);
    QApplication::sendEvent(target, &up);
}

struct ClickCase {
    const char* name;
    Qt::KeyboardModifiers modifiers;
    bool opensMenu;
};

const ClickCase kClickCases[] = {
    {"PlainClickReachesTheCard", Qt::NoModifier, false},
    {"ControlClickOpensTheMenu", Qt::ControlModifier, true},
    {"ShiftClickReachesTheCard", Qt::ShiftModifier, false},
};

class SecondaryClickTest : public ::quillmere::testing::TableTest<ClickCase> {};

TABLE_TEST_P(SecondaryClickTest, ControlClickIsASecondaryClick)
{
    const ClickCase& c = GetParam();
    QWidget card;
    card.resize(120, 60);
    auto* button = new QPushButton(QStringLiteral("inside"), &card);
    button->setGeometry(0, 0, 100, 40);
    int built = 0;
    int clicked = 0;
    QObject::connect(button, &QPushButton::clicked, [&clicked] { ++clicked; });
    attachSecondaryClickMenu(&card, [&built] {
        ++built;
        return items("A");
    });
    card.show();
    // The click goes to the child button, not the card, so the menu has to catch presses meant for
    // the card's children. With Control held, the button must not see a click as well.
    press(button, c.modifiers);
    EXPECT_EQ(built, c.opensMenu ? 1 : 0);
    EXPECT_EQ(clicked, c.opensMenu ? 0 : 1);
    // Also closes the menu, so the next row starts without a popup.
    EXPECT_EQ(openMenu() != nullptr, c.opensMenu);
}

INSTANTIATE_TABLE(Cases, SecondaryClickTest, kClickCases,
                  [](const auto& c) { return std::string(c.param.name); });

TEST(PopoverMoreButtonTest, IsNamedForItsCardAndPassesClicksThroughWhileHidden)
{
    PopoverMoreButton more(false, QStringLiteral("Claude Work"), [] { return items("A"); });
    EXPECT_EQ(more.toolTip(), QStringLiteral("More actions for Claude Work"));
    EXPECT_EQ(more.accessibleName(), QStringLiteral("More actions for Claude Work"));
    EXPECT_EQ(more.size(), QSize(18, 14));
    EXPECT_EQ(more.opacity(), 0.0);
    EXPECT_TRUE(more.testAttribute(Qt::WA_TransparentForMouseEvents));

    more.setShown(true);
    // Clicks are accepted as soon as showing starts, while the opacity is still 0.
    EXPECT_FALSE(more.testAttribute(Qt::WA_TransparentForMouseEvents));
    // It fades in, over 0.12 s with an ease in and out, rather than appearing at once.
    EXPECT_EQ(more.opacity(), 0.0);
    EXPECT_EQ(more.fade().duration(), 120);
    EXPECT_EQ(more.fade().easingCurve().type(), QEasingCurve::InOutQuad);
    // Setting the time by hand avoids waiting for real time. Halfway, the quadratic ease gives 2 *
    // 0.5 * 0.5 = 0.5.
    more.fade().setCurrentTime(60);
    EXPECT_DOUBLE_EQ(more.opacity(), 0.5);
    more.fade().setCurrentTime(120);
    EXPECT_EQ(more.opacity(), 1.0);

    more.setShown(false);
    // Hiding stops clicks at once too, before the fade out has run.
    EXPECT_TRUE(more.testAttribute(Qt::WA_TransparentForMouseEvents));
    more.fade().setCurrentTime(120);
    EXPECT_EQ(more.opacity(), 0.0);
}

TEST(PopoverMoreButtonTest, TakesTheItemsAtOnceAndOpensTheMenuOnTheNextTurn)
{
    QStringList ran;
    int built = 0;
    PopoverMoreButton more(true, QStringLiteral("Codex"), [&built, &ran] {
        ++built;
        return items("A B", &ran);
    });
    more.show();
    more.click();
    // The items are built inside click(), but no popup may exist until the event loop turns.
    EXPECT_EQ(built, 1);
    EXPECT_EQ(QApplication::activePopupWidget(), nullptr);
    // Delivers what click() left pending; the empty zero timer gives processEvents() a timer turn
    // to run as well.
    QCoreApplication::sendPostedEvents();
    QTimer::singleShot(0, [] {});
    QCoreApplication::processEvents();
    QMenu* menu = openMenu();
    ASSERT_NE(menu, nullptr);
    ASSERT_EQ(menu->actions().size(), 2);
    menu->actions().at(1)->trigger();
    EXPECT_EQ(ran, QStringList{QStringLiteral("B")});
}

} // namespace
} // namespace quillmere::ui::popover
