/*
 * Checks how a position on the menu bar image finds its section, how a section is written as text,
 * and whether a click on a section switches what an open popover shows. The first part needs a
 * router that was given its sections and the image width; describe and switchesWhileOpen are
 * static and work from their arguments alone.
 */
#include "ui/menubar/MenuBarSectionRouter.h"

#include "support/TableTest.h"

#include <gtest/gtest.h>

#include <string>

namespace quillmere::ui::menubar {
namespace {

using core::ToolID;

TEST(MenuBarSectionRouterTest, NoSectionsRouteNowhere)
{
    MenuBarSectionRouter router;
    EXPECT_EQ(router.sectionAt(3), std::nullopt);
    // The section covers 0 to 10 and would hold position 3, but with an image width of 0 there
    // must be no hit.
    router.setSections({MenuBarSection{ToolID::Claude, {}, false, 0, 10}}, 0);
    EXPECT_EQ(router.sectionAt(3), std::nullopt); // no image width
}

TEST(MenuBarSectionRouterTest, HalfwayBetweenTwoSectionsPicksTheLeftOne)
{
    MenuBarSectionRouter router;
    router.setSections({MenuBarSection{ToolID::Claude, {}, false, 0, 10},
                        MenuBarSection{ToolID::Codex, {}, false, 20, 30}},
                       30);
    // The gap runs from 10 to 20. Position 15 is 5 away from both sections and the tie goes left;
    // 15.5 is 5.5 from the first and 4.5 from the second, so the second wins.
    EXPECT_EQ(router.sectionAt(15)->toolID, ToolID::Claude);
    EXPECT_EQ(router.sectionAt(15.5)->toolID, ToolID::Codex);
}

TEST(MenuBarSectionRouterTest, DescribesTargetAndAccount)
{
    // A section without an account is written as primary, and "remote:x" is cut to its part before
    // the colon. A section that routes to home is written as home in place of its tool, while its
    // account stays.
    EXPECT_EQ(MenuBarSectionRouter::describe({ToolID::Codex, {}, false, 0, 1}),
              QStringLiteral("codex acct=primary"));
    EXPECT_EQ(
        MenuBarSectionRouter::describe({ToolID::Codex, QStringLiteral("remote:x"), false, 0, 1}),
        QStringLiteral("codex acct=remote"));
    EXPECT_EQ(MenuBarSectionRouter::describe({ToolID::Claude, QStringLiteral("a7"), true, 0, 1}),
              QStringLiteral("home acct=a7"));
}

struct SwitchCase {
    const char* name;
    MenuBarSection section;
    MenuBarShown shown;
    bool switches;
};

MenuBarSection toolSection(core::ToolID tool, std::optional<QString> account = std::nullopt)
{
    MenuBarSection section;
    section.toolID = tool;
    section.accountSelectionID = std::move(account);
    return section;
}

// The tool keeps its default value, since a section that routes to home is compared by that flag
// and not by its tool.
MenuBarSection homeSection()
{
    MenuBarSection section;
    section.routesToHome = true;
    return section;
}

MenuBarShown showing(bool home, core::ToolID tool, std::optional<QString> account = std::nullopt)
{
    return MenuBarShown{home, tool, std::move(account)};
}

// A click passes on only if tool and account both match, or if both sides are home.
// ToolBehindHomeSwitches is the subtle row: Claude is still the selected tool, but home covers it,
// so clicking Claude has to switch.
const SwitchCase kSwitchCases[] = {
    {"SameToolPrimaryPassesOn", toolSection(core::ToolID::Claude),
     showing(false, core::ToolID::Claude), false},
    {"SameAccountPassesOn", toolSection(core::ToolID::Claude, QStringLiteral("a1")),
     showing(false, core::ToolID::Claude, QStringLiteral("a1")), false},
    {"OtherToolSwitches", toolSection(core::ToolID::Codex), showing(false, core::ToolID::Claude),
     true},
    {"OtherAccountSwitches", toolSection(core::ToolID::Claude, QStringLiteral("a2")),
     showing(false, core::ToolID::Claude, QStringLiteral("a1")), true},
    {"PrimaryFromExtraSwitches", toolSection(core::ToolID::Claude),
     showing(false, core::ToolID::Claude, QStringLiteral("a1")), true},
    {"ToolBehindHomeSwitches", toolSection(core::ToolID::Claude),
     showing(true, core::ToolID::Claude), true},
    {"HomeWhileHomePassesOn", homeSection(), showing(true, core::ToolID::Claude), false},
    {"HomeFromToolSwitches", homeSection(), showing(false, core::ToolID::Codex), true},
};

class MenuBarSwitchWhileOpenTest : public ::quillmere::testing::TableTest<SwitchCase> {};

TABLE_TEST_P(MenuBarSwitchWhileOpenTest, SwitchesOnlyToWhatIsNotShown)
{
    const SwitchCase& c = GetParam();
    EXPECT_EQ(MenuBarSectionRouter::switchesWhileOpen(c.section, c.shown), c.switches);
}

INSTANTIATE_TABLE(Cases, MenuBarSwitchWhileOpenTest, kSwitchCases,
                  [](const auto& testCase) { return std::string(testCase.param.name); });

} // namespace
} // namespace quillmere::ui::menubar
