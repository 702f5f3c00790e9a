#include "AppViewModelFixture.h"
#include "ui/menubar/MenuBarRing.h"

#include <gtest/gtest.h>

namespace quillmere::app::testing {
namespace {

using core::MenuBarDangerLevel;
using core::ToolID;

const base::Instant kNow = base::Instant::fromSecondsSince1970(1'800'000'000);

class MenuBarRingGroupsTest : public AppViewModelFixture {
protected:
    void reading(ToolID tool, const QString& text, MenuBarDangerLevel danger, double percent)
    {
        fake(tool).configured = true;
        fake(tool).text = text;
        fake(tool).danger = danger;
        fake(tool).percent = percent;
    }
};

TEST_F(MenuBarRingGroupsTest, OneUsageRingPerToolInSegmentOrder)
{
    reading(ToolID::Kimi, QStringLiteral("42%"), MenuBarDangerLevel::Normal, 42);
    reading(ToolID::Qwen, QStringLiteral("91%"), MenuBarDangerLevel::Alert, 91);
    model().setEnabledToolIDs({ToolID::Kimi, ToolID::Qwen});
    model().setMenuBarEnabledToolIDs({ToolID::Kimi, ToolID::Qwen});
    model().setToolOrder({ToolID::Kimi, ToolID::Qwen});

    const QList<ui::menubar::MenuBarRingGroup> groups = model().menuBarRingGroups(false, kNow);
    ASSERT_EQ(groups.size(), 2);
    EXPECT_EQ(groups[0].key, QStringLiteral("kimi"));
    EXPECT_EQ(groups[0].name, QStringLiteral("Kimi"));
    ASSERT_EQ(groups[0].rings.size(), 1);
    EXPECT_EQ(groups[0].rings[0], (ui::menubar::MenuBarRing{QStringLiteral("Usage"), 42.0,
                                                            MenuBarDangerLevel::Normal, true}));
    EXPECT_EQ(groups[1].key, QStringLiteral("qwen"));
    EXPECT_EQ(groups[1].rings[0].danger, MenuBarDangerLevel::Alert);
}

} // namespace
} // namespace quillmere::app::testing
