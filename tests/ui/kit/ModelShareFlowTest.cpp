/*
 * Checks how chips and badges break into lines, first as plain arithmetic and then on real
 * widgets. The table feeds sizes to the static arrange() and compares the frames and total size it
 * returns. The later tests put boxes with a set size hint into a layout on a host that is never
 * shown, which brings margins, hidden items and item ownership into the same sums.
 */
#include "ui/kit/ModelShareFlow.h"

#include "support/TableTest.h"

#include <QWidget>

#include <gtest/gtest.h>

#include <string>

namespace quillmere::ui::kit {
namespace {

using UnboundedWidth = ModelShareFlow::UnboundedWidth;
using WideItems = ModelShareFlow::WideItems;

// One call of arrange() and its expected result. A width of std::nullopt means the line has no
// bound; frames are relative to (0, 0), one per item in the order of sizes.
struct FlowCase {
    const char* name;
    QList<QSize> sizes;
    std::optional<int> width;
    int spacing;
    int lineSpacing;
    WideItems wideItems;
    QList<QRect> frames;
    QSize size;
    UnboundedWidth unboundedWidth = UnboundedWidth::LastEdge;
};

// An item joins the line while the line with it stays within the width: 50 + 6 + 60 = 116 fits in
// 120, but another 6 + 70 makes 192 and wraps. The next line starts below the tallest item of the
// one before: with heights 14 and 18 and a line spacing of 10, at y = 28.
const FlowCase kFlowCases[] = {
    // A given width is the width reported, whatever the items take.
    {"NoItems", {}, 120, 4, 4, WideItems::Clamp, {}, QSize(120, 0)},
    {"NoItemsWithoutAWidth", {}, std::nullopt, 4, 4, WideItems::Clamp, {}, QSize(0, 0)},
    {"NoChipsWithoutAWidth",
     {},
     std::nullopt,
     6,
     6,
     WideItems::Overflow,
     {},
     QSize(0, 0),
     UnboundedWidth::WalkEnd},
    {"ChipsWrapAfterTwo",
     {QSize(50, 20), QSize(60, 20), QSize(70, 20)},
     120,
     6,
     6,
     WideItems::Overflow,
     {QRect(0, 0, 50, 20), QRect(56, 0, 60, 20), QRect(0, 26, 70, 20)},
     QSize(120, 46)},
    {"ExactFitStaysOnTheLine",
     {QSize(50, 20), QSize(60, 20)},
     116,
     6,
     6,
     WideItems::Overflow,
     {QRect(0, 0, 50, 20), QRect(56, 0, 60, 20)},
     QSize(116, 20)},
    {"NoWidthKeepsOneLine",
     {QSize(50, 20), QSize(60, 20), QSize(70, 20)},
     std::nullopt,
     6,
     6,
     WideItems::Overflow,
     {QRect(0, 0, 50, 20), QRect(56, 0, 60, 20), QRect(122, 0, 70, 20)},
     QSize(192, 20)},
    // The chips' row ends one spacing after its last chip: 50 + 60 + 70 + 3 × 6.
    {"ChipsWithoutAWidthEndAfterASpacing",
     {QSize(50, 20), QSize(60, 20), QSize(70, 20)},
     std::nullopt,
     6,
     6,
     WideItems::Overflow,
     {QRect(0, 0, 50, 20), QRect(56, 0, 60, 20), QRect(122, 0, 70, 20)},
     QSize(198, 20),
     UnboundedWidth::WalkEnd},
    {"LineSpacingApartFromSpacing",
     {QSize(30, 14), QSize(30, 18), QSize(30, 14)},
     70,
     4,
     10,
     WideItems::Clamp,
     {QRect(0, 0, 30, 14), QRect(34, 0, 30, 18), QRect(0, 28, 30, 14)},
     QSize(70, 42)},
    {"WideBadgeClampedOnItsOwnLine",
     {QSize(20, 14), QSize(200, 14), QSize(20, 14)},
     100,
     4,
     4,
     WideItems::Clamp,
     {QRect(0, 0, 20, 14), QRect(0, 18, 100, 14), QRect(0, 36, 20, 14)},
     QSize(100, 50)},
    {"WideChipOverflowsOnItsOwnLine",
     {QSize(200, 14), QSize(20, 14)},
     100,
     4,
     4,
     WideItems::Overflow,
     {QRect(0, 0, 200, 14), QRect(0, 18, 20, 14)},
     QSize(100, 32)},
};

class ModelShareFlowArrangeTest : public ::quillmere::testing::TableTest<FlowCase> {};

TABLE_TEST_P(ModelShareFlowArrangeTest, PlacesItemsLineByLine)
{
    const FlowCase& c = GetParam();
    const ModelShareFlow::Arrangement arrangement = ModelShareFlow::arrange(
        c.sizes, c.width, c.spacing, c.lineSpacing, c.wideItems, c.unboundedWidth);
    EXPECT_EQ(arrangement.frames, c.frames);
    EXPECT_EQ(arrangement.size, c.size);
}

INSTANTIATE_TABLE(Cases, ModelShareFlowArrangeTest, kFlowCases,
                  [](const auto& testCase) { return std::string(testCase.param.name); });

// A widget that prefers `size`.
class FlowTestBox : public QWidget {
public:
    FlowTestBox(QSize size, QWidget* parent)
        : QWidget(parent)
        , m_size(size)
    {
    }
    QSize sizeHint() const override { return m_size; }

private:
    QSize m_size;
};

TEST(ModelShareFlowTest, LaysOutWidgetsAndSkipsHiddenOnes)
{
    QWidget host;
    auto* flow = new ModelShareFlow(6, 6, &host);
    flow->setContentsMargins(2, 3, 2, 3);
    auto* first = new FlowTestBox(QSize(50, 20), &host);
    auto* hidden = new FlowTestBox(QSize(500, 20), &host);
    auto* second = new FlowTestBox(QSize(60, 20), &host);
    auto* third = new FlowTestBox(QSize(70, 20), &host);
    for (QWidget* box : {static_cast<QWidget*>(first), static_cast<QWidget*>(hidden),
                         static_cast<QWidget*>(second), static_cast<QWidget*>(third)}) {
        flow->addWidget(box);
    }
    // The host is never shown, so isVisible() is false for all four boxes; it is the explicit
    // hide() that must take this one out of the flow.
    hidden->hide();

    EXPECT_EQ(flow->count(), 4);
    EXPECT_TRUE(flow->hasHeightForWidth());
    // 124 less 2 + 2 of margins leaves 120, which gives two lines: 20 + 6 + 20 = 46. The hidden
    // box, 500 wide, would add lines if it were counted.
    EXPECT_EQ(flow->heightForWidth(124), 3 + 46 + 3);
    EXPECT_EQ(flow->heightForWidth(500), 3 + 20 + 3);
    EXPECT_EQ(flow->sizeHint(), QSize(2 + 192 + 2, 3 + 20 + 3));

    flow->setGeometry(QRect(10, 10, 124, 52));
    // Frames are offset by the rectangle's corner and the margins: x = 10 + 2, y = 10 + 3. The
    // third box is one line and one spacing lower, 13 + 20 + 6 = 39.
    EXPECT_EQ(first->geometry(), QRect(12, 13, 50, 20));
    EXPECT_EQ(second->geometry(), QRect(68, 13, 60, 20));
    EXPECT_EQ(third->geometry(), QRect(12, 39, 70, 20));
}

TEST(ModelShareFlowTest, MinimumWidthHoldsTheWidestItemOnlyWhenItemsOverflow)
{
    QWidget host;
    auto* flow = new ModelShareFlow(4, 4, &host);
    flow->addWidget(new FlowTestBox(QSize(30, 10), &host));
    flow->addWidget(new FlowTestBox(QSize(80, 10), &host));
    EXPECT_EQ(flow->minimumSize().width(), 0);
    flow->setWideItems(WideItems::Overflow);
    // At 80 wide the two boxes cannot share a line, as 30 + 4 + 80 = 114, so the height is 10 + 4
    // + 10.
    EXPECT_EQ(flow->minimumSize(), QSize(80, 24));
}

TEST(ModelShareFlowTest, TakesItemsBackOut)
{
    QWidget host;
    auto* flow = new ModelShareFlow(4, 4, &host);
    auto* box = new FlowTestBox(QSize(30, 10), &host);
    flow->addWidget(box);
    EXPECT_EQ(flow->takeAt(3), nullptr);
    QLayoutItem* item = flow->takeAt(0);
    ASSERT_NE(item, nullptr);
    EXPECT_EQ(item->widget(), box);
    // takeAt() hands the item to the caller, who must delete it; the box is not deleted with it
    // and remains the host's child.
    delete item;
    EXPECT_EQ(flow->count(), 0);
    EXPECT_EQ(flow->itemAt(0), nullptr);
}

} // namespace
} // namespace quillmere::ui::kit
