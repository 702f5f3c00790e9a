/*
 * Pins how the achievement chips wrap, first through ModelShareFlow::arrange, which computes
 * frames from plain sizes without a widget, and then through the layout of a real chip row.
 */
#include "activity/ActivityViewParts.h"
#include "ui/kit/ModelShareFlow.h"

#include <QLayout>
#include <QWidget>

#include <gtest/gtest.h>

#include <memory>

namespace quillmere::activity {
namespace {

using Flow = ui::kit::ModelShareFlow;

// The achievement chips' row: one spacing of 6 for neighbours and rows, wide chips overflow.
Flow::Arrangement chipRow(const QList<QSize>& sizes, std::optional<int> width)
{
    return Flow::arrange(sizes, width, 6, 6, Flow::WideItems::Overflow,
                         Flow::UnboundedWidth::WalkEnd);
}

// The first two chips take 50 + 6 + 60 = 116 of 120; the third would need 192, so it starts a row
// at y = 20 + 6 = 26.
TEST(FlowRowTest, ThirdChipWrapsInAWidthOf120)
{
    const Flow::Arrangement row = chipRow({{50, 20}, {60, 20}, {70, 20}}, 120);
    EXPECT_EQ(row.frames, (QList<QRect>{{0, 0, 50, 20}, {56, 0, 60, 20}, {0, 26, 70, 20}}));
    EXPECT_EQ(row.size, QSize(120, 46));
}

// The last chip starts at 50 + 6 + 60 + 6 = 122.
TEST(FlowRowTest, WithoutAWidthAllChipsShareOneRow)
{
    const Flow::Arrangement row = chipRow({{50, 20}, {60, 20}, {70, 20}}, std::nullopt);
    EXPECT_EQ(row.frames.back(), QRect(122, 0, 70, 20));
    EXPECT_EQ(row.size, QSize(198, 20)); // 50 + 60 + 70 + 3 × 6
}

// The 200 wide chip is neither shrunk nor joined by its neighbours, so the next row starts at 26 +
// 20 + 6 = 52.
TEST(FlowRowTest, AWideChipSitsAloneAndKeepsItsWidth)
{
    const Flow::Arrangement row = chipRow({{30, 20}, {200, 20}, {30, 20}}, 120);
    EXPECT_EQ(row.frames, (QList<QRect>{{0, 0, 30, 20}, {0, 26, 200, 20}, {0, 52, 30, 20}}));
}

// A given width is kept even when empty; without one it is 0.
TEST(FlowRowTest, NoChipsTakeNoHeight)
{
    EXPECT_EQ(chipRow({}, 120).size, QSize(120, 0));
    EXPECT_EQ(chipRow({}, std::nullopt).size, QSize(0, 0));
}

TEST(FlowRowTest, AchievementChipsAreLaidOutInTheFlow)
{
    const std::unique_ptr<QWidget> chips(
        achievementChips({"streak_7", "power_user:claude"}, 10, 5, true, nullptr));
    // The cast gives null if the chips use another layout.
    auto* flow = dynamic_cast<Flow*>(chips->layout());
    ASSERT_NE(flow, nullptr);
    EXPECT_EQ(flow->count(), 2);
    EXPECT_EQ(flow->wideItems(), Flow::WideItems::Overflow);
    EXPECT_EQ(chips->findChild<QWidget*>(QStringLiteral("power_user:claude"))->toolTip(),
              QStringLiteral("Ninety active days with Claude."));
    // On one line the row takes its chips and a spacing of 6 after each, the last included.
    const int first = chips->findChild<QWidget*>(QStringLiteral("streak_7"))->sizeHint().width();
    const int second =
        chips->findChild<QWidget*>(QStringLiteral("power_user:claude"))->sizeHint().width();
    EXPECT_EQ(flow->sizeHint().width(), first + 6 + second + 6);
}

} // namespace
} // namespace quillmere::activity
