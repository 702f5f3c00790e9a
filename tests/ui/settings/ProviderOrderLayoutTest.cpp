#include "ui/settings/accounts/ProviderOrderLayout.h"

#include "support/TableTest.h"

#include <gtest/gtest.h>

#include <string>

namespace quillmere::ui::settings {
namespace {

namespace Layout = ProviderOrderLayout;
using core::ToolID;

struct TargetCase {
    const char* name;
    QList<double> others; // heights of the other rows, in order
    double newTop;
    int target;
};

// Plain rows are 42 tall with 6 between them: with the dragged row lifted out the slots' tops lie
// at 0, 48, 96 and 144, and half-way between them at 24, 72 and 120.
const TargetCase kTargetCases[] = {
    {"NoOthers", {}, 120, 0},
    {"AboveTheList", {42, 42, 42}, -0.5, 0},
    {"FirstRowPressedInPlace", {42, 42, 42}, 0, 0},
    {"ShortOfHalfway", {42, 42, 42}, 23.5, 0},
    {"HalfwayCountsAsTheNextSlot", {42, 42, 42}, 24, 1},
    {"SecondRowPressedInPlace", {42, 42}, 48, 1},
    {"PastTwoHalfways", {42, 42, 42}, 73, 2},
    {"BelowEveryone", {42, 42, 42}, 200, 3},
    // A tall row above: the next slot's top is 166, half-way 83.
    {"ShortOfHalfwayPastATallRow", {160, 42}, 82, 0},
    {"PastHalfwayPastATallRow", {160, 42}, 84, 1},
    // A 160-point row (Claude with three accounts) pressed in its own slot stays there.
    {"TallRowPressedInPlace", {42, 42}, 0, 0},
    {"TallRowPressedInTheLastSlot", {42, 42}, 96, 2},
    {"TallRowHalfwayToTheSecondSlot", {42, 42}, 24, 1},
};

class DragTargetTest : public ::quillmere::testing::TableTest<TargetCase> {};

TABLE_TEST_P(DragTargetTest, FindsTheNearestSlot)
{
    const TargetCase& c = GetParam();
    EXPECT_EQ(Layout::targetIndex(c.others, c.newTop), c.target);
}

INSTANTIATE_TABLE(Cases, DragTargetTest, kTargetCases,
                  [](const auto& testCase) { return std::string(testCase.param.name); });

TEST(ProviderOrderLayoutTest, RowHeightsFollowTheAccountCount)
{
    EXPECT_EQ(Layout::rowHeight(0), 42.0);
    EXPECT_EQ(Layout::rowHeight(1), 42.0);
    EXPECT_EQ(Layout::rowHeight(2), 42.0 + 82.0);
    EXPECT_EQ(Layout::rowHeight(3), 160.0);
    EXPECT_EQ(Layout::slotTop({42, 160, 42}, 0), 0.0);
    EXPECT_EQ(Layout::slotTop({42, 160, 42}, 2), 42.0 + 6 + 160 + 6);
    EXPECT_EQ(Layout::listHeight({42, 160, 42}), 42.0 + 160 + 42 + 12);
    EXPECT_EQ(Layout::listHeight({}), 0.0);
}

TEST(ProviderOrderLayoutTest, TheDraggedRowStaysInsideTheList)
{
    // A list of three plain rows is 138 tall; the last slot's top is 96.
    EXPECT_EQ(Layout::draggedTop(-300, 10, 138, 42), 0.0);
    EXPECT_EQ(Layout::draggedTop(500, 10, 138, 42), 96.0);
    EXPECT_EQ(Layout::draggedTop(60, 10, 138, 42), 50.0);
    EXPECT_EQ(Layout::draggedTop(60, 10, 30, 42), 0.0); // a list shorter than the row
}

TEST(ProviderOrderLayoutTest, HiddenToolsKeepTheirPlacesAfterADrag)
{
    const QList<ToolID> resolved{ToolID::Claude, ToolID::Kimi, ToolID::Codex, ToolID::Cursor};
    const QSet<ToolID> enabled{ToolID::Claude, ToolID::Codex, ToolID::Cursor};
    EXPECT_EQ(
        Layout::orderAfterDrag(resolved, enabled, {ToolID::Cursor, ToolID::Claude, ToolID::Codex}),
        (QList<ToolID>{ToolID::Cursor, ToolID::Kimi, ToolID::Claude, ToolID::Codex}));
    EXPECT_EQ(Layout::orderAfterDrag(resolved, enabled, {ToolID::Codex}),
              (QList<ToolID>{ToolID::Codex, ToolID::Kimi, ToolID::Codex, ToolID::Cursor}));
}

struct AccountStepCase {
    const char* name;
    int index;
    int count;
    double pointerY;
    double offset;
    double top;
    std::optional<int> newIndex;
};

// Account rows sit 36 apart; the primary account's slot at 0 is never entered.
const AccountStepCase kAccountStepCases[] = {
    {"StaysOutOfThePrimarySlot", 1, 3, 5, 10, 36, std::nullopt},
    {"ClampedAtTheBottom", 1, 3, 500, 10, 72, 2},
    {"PassesTheNextMidpoint", 1, 3, 66, 10, 56, 2},                     // 56 + 34 > 17 + 72
    {"NotYetPastTheNextMidpoint", 1, 3, 65 - 10, 10, 45, std::nullopt}, // 45 + 34 = 79 < 89
    {"MovesUpPastThePreviousMidpoint", 2, 3, 60, 10, 50, 1},            // 50 < 17 + 36
    {"NeverUpIntoThePrimarySlot", 1, 3, 40, 10, 36, std::nullopt},
};

class AccountDragStepTest : public ::quillmere::testing::TableTest<AccountStepCase> {};

TABLE_TEST_P(AccountDragStepTest, MovesOnePlaceAtMost)
{
    const AccountStepCase& c = GetParam();
    const Layout::AccountDragStep step =
        Layout::accountDragStep(c.index, c.count, c.pointerY, c.offset);
    EXPECT_EQ(step.top, c.top);
    EXPECT_EQ(step.newIndex, c.newIndex);
}

INSTANTIATE_TABLE(Cases, AccountDragStepTest, kAccountStepCases,
                  [](const auto& testCase) { return std::string(testCase.param.name); });

} // namespace
} // namespace quillmere::ui::settings
