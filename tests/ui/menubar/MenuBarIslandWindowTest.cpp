/*
 * Checks on Linux that no notched screen is reported, that the island grows to hold its label, and
 * that mouse clicks come out as the right signals.
 */
#include "ui/menubar/MenuBarIslandWindow.h"

#include "ui/menubar/MenuBarDrawing.h"

#include <QSignalSpy>
#include <QTest>

#include <gtest/gtest.h>

namespace quillmere::ui::menubar {
namespace {

TEST(MenuBarIslandWindowTest, LinuxHasNoNotchedScreen)
{
    EXPECT_EQ(MenuBarIslandWindow::notchedScreen(), std::nullopt);
}

TEST(MenuBarIslandWindowTest, FitsTheLabelAndReportsClicksAndContextClicks)
{
    MenuBarIslandWindow island;
    island.setLabel(makeCanvas(120, 22, 2.0));
    EXPECT_GE(island.width(), 120);
    EXPECT_GE(island.height(), 22);
    QSignalSpy clicked(&island, &MenuBarIslandWindow::clicked);
    QSignalSpy context(&island, &MenuBarIslandWindow::contextMenuRequested);
    QTest::mouseClick(&island, Qt::LeftButton, {}, QPoint(30, 5));
    QTest::mouseClick(&island, Qt::RightButton, {}, QPoint(30, 5));
    // A left click with Control held counts as a context click: three clicks give one clicked
    // signal and two context requests.
    QTest::mouseClick(&island, Qt::LeftButton, Qt::ControlModifier, QPoint(30, 5));
    ASSERT_EQ(clicked.size(), 1);
    EXPECT_DOUBLE_EQ(clicked.first().at(0).toDouble(), 30.0);
    // The second argument is the island's width, which lets a receiver place the click.
    EXPECT_DOUBLE_EQ(clicked.first().at(1).toDouble(), island.width());
    EXPECT_EQ(context.size(), 2);
}

} // namespace
} // namespace quillmere::ui::menubar
