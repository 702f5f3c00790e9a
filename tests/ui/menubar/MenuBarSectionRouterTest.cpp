#include "ui/menubar/MenuBarSectionRouter.h"

#include <gtest/gtest.h>

namespace quillmere::ui::menubar {
namespace {

using core::ToolID;

TEST(MenuBarSectionRouterTest, NoSectionsRouteNowhere)
{
    MenuBarSectionRouter router;
    EXPECT_EQ(router.sectionAt(3), std::nullopt);
    router.setSections({MenuBarSection{ToolID::Claude, {}, false, 0, 10}}, 0);
    EXPECT_EQ(router.sectionAt(3), std::nullopt); // no image width
}

TEST(MenuBarSectionRouterTest, HalfwayBetweenTwoSectionsPicksTheLeftOne)
{
    MenuBarSectionRouter router;
    router.setSections({MenuBarSection{ToolID::Claude, {}, false, 0, 10},
                        MenuBarSection{ToolID::Codex, {}, false, 20, 30}},
                       30);
    EXPECT_EQ(router.sectionAt(15)->toolID, ToolID::Claude);
    EXPECT_EQ(router.sectionAt(15.5)->toolID, ToolID::Codex);
}

TEST(MenuBarSectionRouterTest, DescribesTargetAndAccount)
{
    EXPECT_EQ(MenuBarSectionRouter::describe({ToolID::Codex, {}, false, 0, 1}),
              QStringLiteral("codex acct=primary"));
    EXPECT_EQ(
        MenuBarSectionRouter::describe({ToolID::Codex, QStringLiteral("remote:x"), false, 0, 1}),
        QStringLiteral("codex acct=remote"));
    EXPECT_EQ(MenuBarSectionRouter::describe({ToolID::Claude, QStringLiteral("a7"), true, 0, 1}),
              QStringLiteral("home acct=a7"));
}

} // namespace
} // namespace quillmere::ui::menubar
