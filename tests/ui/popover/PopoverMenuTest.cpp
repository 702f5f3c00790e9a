#include "ui/popover/PopoverMenu.h"

#include "support/TableTest.h"

#include <QAction>
#include <QMenu>

#include <gtest/gtest.h>

#include <string>

namespace quillmere::ui::popover {
namespace {

// "A" is an action, "|" a separator.
QList<PopoverMenuItem> items(const char* shape, QStringList* ran = nullptr)
{
    QList<PopoverMenuItem> list;
    for (const QString& piece : QString::fromUtf8(shape).split(u' ', Qt::SkipEmptyParts)) {
        if (piece == QStringLiteral("|")) {
            list.append(PopoverMenuItem::separator());
        } else {
            list.append(PopoverMenuItem::action(piece, [ran, piece] {
                if (ran) {
                    ran->append(piece);
                }
            }));
        }
    }
    return list;
}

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
    EXPECT_EQ(entries.at(0)->data().toInt(), 0);
    EXPECT_EQ(entries.at(2)->data().toInt(), 1);
    entries.at(2)->trigger();
    EXPECT_EQ(ran, QStringList{QStringLiteral("B")});
}

TEST(PopoverMenuControllerTest, NoActionsNoMenu)
{
    EXPECT_EQ(PopoverMenuController::makeMenu(items("| |")), nullptr);
}

TEST(PopoverMenuControllerTest, SecondMenuReplacesTheFirstAndRunsItsOwnHandler)
{
    QStringList ran;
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
    controller.chosen(5);
    controller.chosen(-1);
    EXPECT_TRUE(ran.isEmpty());
}

} // namespace
} // namespace quillmere::ui::popover
