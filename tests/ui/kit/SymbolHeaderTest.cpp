/*
 * Builds a header row and a headed panel and reads them back through their layouts, item by item,
 * because the positions are part of the promise: symbol first, title second. The row comes back as
 * a bare layout that the caller deletes, while the panel keeps its row as the first item of its
 * content and also passes it out through a reference.
 */
#include "ui/kit/SymbolHeader.h"

#include "system/Symbols.h"
#include "ui/kit/CardPanel.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QVBoxLayout>
#include <QWidget>

#include <gtest/gtest.h>

namespace quillmere::ui::kit {
namespace {

TEST(SymbolHeaderTest, ARowIsTheSymbolTheTitleAndRoomForMore)
{
    QWidget host;
    QHBoxLayout* row = symbolHeaderRow(QStringLiteral("cpu"), 12, Qt::green,
                                       QStringLiteral("Models Used"), QFont::Medium, &host);
    ASSERT_EQ(row->count(), 3); // the symbol, the title, the stretch
    const auto* symbol = qobject_cast<QLabel*>(row->itemAt(0)->widget());
    ASSERT_NE(symbol, nullptr);
    // Compared in device-independent units, so a screen with a scale factor gives 12 by 12 too.
    EXPECT_EQ(symbol->pixmap().deviceIndependentSize(), QSizeF(12, 12));
    const auto* title = qobject_cast<QLabel*>(row->itemAt(1)->widget());
    ASSERT_NE(title, nullptr);
    EXPECT_EQ(title->text(), QStringLiteral("Models Used"));
    EXPECT_EQ(title->font().weight(), QFont::Medium);
    EXPECT_NE(row->itemAt(2)->spacerItem(), nullptr);
    // A QLayout does not delete the widgets it arranges, so this ends the row but not its labels.
    delete row;
}

TEST(SymbolHeaderTest, AHeadedPanelHandsOverItsHeader)
{
    QWidget host;
    // Starts as null so that the check below proves the call filled it in.
    QHBoxLayout* header = nullptr;
    CardPanel* panel =
        symbolHeadedPanel(QStringLiteral("clock"), Qt::green, QStringLiteral("Today"),
                          QStringLiteral("today"), header, &host);
    EXPECT_EQ(panel->objectName(), QStringLiteral("today"));
    ASSERT_NE(header, nullptr);
    EXPECT_EQ(panel->contentLayout()->itemAt(0)->layout(), header);
    const auto* symbol = qobject_cast<system::SymbolView*>(header->itemAt(0)->widget());
    ASSERT_NE(symbol, nullptr);
    EXPECT_EQ(symbol->name(), QStringLiteral("clock"));
    const auto* title = qobject_cast<QLabel*>(header->itemAt(1)->widget());
    ASSERT_NE(title, nullptr);
    EXPECT_EQ(title->text(), QStringLiteral("Today"));
    EXPECT_EQ(title->font().weight(), QFont::DemiBold);
}

} // namespace
} // namespace quillmere::ui::kit
