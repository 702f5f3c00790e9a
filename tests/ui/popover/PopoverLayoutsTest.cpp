/*
 * Checks the popover's sizing arithmetic on plain numbers. Except for the single overflow check,
 * each group pairs a table of inputs and expected results with one parameterised test that passes
 * a row to the function and compares. Rows share no state, so a new case needs just another row.
 */
#include "ui/popover/PopoverLayouts.h"

#include "support/TableTest.h"

#include <gtest/gtest.h>

#include <limits>
#include <string>

namespace quillmere::ui::popover {
namespace {

struct MaxHeightCase {
    const char* name;
    std::optional<double> host;
    std::optional<double> screen;
    double multiplier;
    double expected;
};

// The height loses 24 before the division by the clamped scale and 16 after it: a host of 300 at
// scale 1 gives 300 - 24 - 16 = 260. A host of 200 would give 160, so the floor of 240 applies.
const MaxHeightCase kMaxHeightCases[] = {
    {"LargeScaleClampedTo18", std::nullopt, 900.0, 2.0, (900.0 - 24.0) / 1.8 - 16.0},
    {"HostHeightWins", 300.0, 900.0, 1.0, 260.0},
    {"NeverUnder240", 200.0, 900.0, 1.0, 240.0},
    {"NoScreenUses800", std::nullopt, std::nullopt, 1.0, 760.0},
    {"SmallScaleClampedTo07", std::nullopt, 524.0, 0.5, 500.0 / 0.7 - 16.0},
};

class PopoverMaxHeightTest : public ::quillmere::testing::TableTest<MaxHeightCase> {};

TABLE_TEST_P(PopoverMaxHeightTest, FollowsHostScreenAndScale)
{
    const MaxHeightCase& c = GetParam();
    EXPECT_NEAR(popoverMaxHeight(c.host, c.screen, c.multiplier), c.expected, 1e-9);
}

// The row's name becomes part of the test's name, so it must be unique in its table and hold just
// letters, digits and underscores.
INSTANTIATE_TABLE(Cases, PopoverMaxHeightTest, kMaxHeightCases,
                  [](const auto& c) { return std::string(c.param.name); });

struct LayoutsColumnCase {
    const char* name;
    QList<double> heights;
    double maxHeight;
    QList<double> expected;
    double total;
};

// With spacing 8, {40, 600, 30} stacks to 686; the 186 beyond 500 comes off the middle, leaving
// 414. {40, 300, 30} would need a middle of 50 but stops at 120, so its total of 206 stays above
// the limit of 136.
const LayoutsColumnCase kColumnCases[] = {
    {"MiddleGivesUpTheExcess", {40, 600, 30}, 500, {40, 414, 30}, 500},
    {"MiddleUnderFloorKeepsItsHeight", {40, 100, 30}, 136, {40, 100, 30}, 186},
    {"MiddleStopsAt120", {40, 300, 30}, 136, {40, 120, 30}, 206},
    {"FitsUnchanged", {40, 100, 30}, 500, {40, 100, 30}, 186},
    {"TwoChildrenNeverShrink", {400, 600}, 100, {400, 600}, 1008},
    {"FourChildrenNeverShrink", {10, 400, 600, 10}, 100, {10, 400, 600, 10}, 1044},
    {"ZeroHeightTakesNoSpacing", {0, 100, 30}, 500, {0, 100, 30}, 138},
};

class ColumnHeightsTest : public ::quillmere::testing::TableTest<LayoutsColumnCase> {};

TABLE_TEST_P(ColumnHeightsTest, ShrinksOnlyTheMiddleOfThree)
{
    const LayoutsColumnCase& c = GetParam();
    const QList<double> heights = columnHeights(c.heights, c.maxHeight, 8);
    EXPECT_EQ(heights, c.expected);
    // The total is taken from the returned heights. A zero height brings no gap: {0, 100, 30}
    // gives 100 + 8 + 30 = 138.
    EXPECT_DOUBLE_EQ(stackedHeight(heights, 8), c.total);
}

INSTANTIATE_TABLE(Cases, ColumnHeightsTest, kColumnCases,
                  [](const auto& c) { return std::string(c.param.name); });

struct FooterCase {
    const char* name;
    double leftWidth;
    double rightWidth;
    double middleWidth;
    double x;
    double available;
};

// Across 284 with gaps of 4, a middle of 80 centres at 102. A right piece of 100 makes it end by
// 180, so it moves to 100; a left piece of 60 leaves 180 - 64 = 116 available.
const FooterCase kFooterCases[] = {
    {"PushedLeftToClearRight", 60, 100, 80, 100, 116},
    {"CentredWhenItFits", 60, 60, 80, 102, 156},
    {"EmptyLeftReservesNoSpacing", 0, 100, 80, 100, 180},
    {"PushedRightToClearLeft", 130, 20, 40, 134, 126},
};

class FooterPlacementTest : public ::quillmere::testing::TableTest<FooterCase> {};

TABLE_TEST_P(FooterPlacementTest, PlacesTheMiddlePiece)
{
    const FooterCase& c = GetParam();
    const FooterPlacement placement =
        footerPlacement(0, 284, c.leftWidth, c.rightWidth, c.middleWidth, 4);
    EXPECT_DOUBLE_EQ(placement.middleX, c.x);
    EXPECT_DOUBLE_EQ(placement.available, c.available);
}

INSTANTIATE_TABLE(Cases, FooterPlacementTest, kFooterCases,
                  [](const auto& c) { return std::string(c.param.name); });

struct LayoutsScaleCase {
    const char* name;
    double multiplier;
    double scale;
    bool unit;
};

const LayoutsScaleCase kLayoutsScaleCases[] = {
    {"NearlyOne", 1.0005, 1.0005, true},
    {"TooLarge", 2.5, 1.8, false},
    {"TooSmall", 0.5, 0.7, false},
    {"NotANumber", std::numeric_limits<double>::quiet_NaN(), 1.0, true},
};

class ContentScaleTest : public ::quillmere::testing::TableTest<LayoutsScaleCase> {};

TABLE_TEST_P(ContentScaleTest, ClampsTheMultiplier)
{
    const double scale = clampedContentScale(GetParam().multiplier);
    EXPECT_DOUBLE_EQ(scale, GetParam().scale);
    // Takes the clamped value, so NaN, which becomes 1.0, counts as unit scale.
    EXPECT_EQ(isUnitScale(scale), GetParam().unit);
}

INSTANTIATE_TABLE(Cases, ContentScaleTest, kLayoutsScaleCases,
                  [](const auto& c) { return std::string(c.param.name); });

struct WidthCase {
    const char* name;
    int needed;
    int widest;
    int width;
};

// The base is 300 and the cap 600. `widest` acts as a floor: 311 after 411 stays at 411.
const WidthCase kWidthCases[] = {
    {"NarrowContentTakesTheBase", 250, 0, 300},
    {"WiderContentGrowsThePopover", 411, 0, 411},
    {"NeverBeyondTwiceTheBase", 700, 0, 600},
    {"ANarrowerTabKeepsTheWidthOfAWiderOne", 311, 411, 411},
    {"AWiderTabStillGrows", 450, 411, 450},
};

class PopoverWidthTest : public ::quillmere::testing::TableTest<WidthCase> {};

TABLE_TEST_P(PopoverWidthTest, GrowsToTheContentAndNeverNarrowsBack)
{
    EXPECT_EQ(popoverWidth(GetParam().needed, 300, GetParam().widest), GetParam().width);
}

INSTANTIATE_TABLE(Cases, PopoverWidthTest, kWidthCases,
                  [](const auto& c) { return std::string(c.param.name); });

TEST(OverflowTest, ScrollsOnlyWhenMoreThanOnePointTaller)
{
    // A difference of exactly one point still counts as fitting.
    EXPECT_FALSE(isOverflowing(301.0, 300.0));
    EXPECT_TRUE(isOverflowing(301.5, 300.0));
}

} // namespace
} // namespace quillmere::ui::popover
