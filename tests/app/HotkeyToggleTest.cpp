#include "app/HotkeyToggle.h"

#include "ui/menubar/NotchController.h"
#include "ui/onboarding/PopoverOpener.h"

#include <QObject>

#include <gtest/gtest.h>

namespace quillmere::app {
namespace {

TEST(HotkeyToggleTest, WithoutTheIslandTheShortcutOpensThePopoverOnce)
{
    ASSERT_FALSE(ui::menubar::NotchController::shared().isActive());
    QObject tray;
    int clicks = 0;
    ui::onboarding::PopoverOpener::shared().capture(
        {&tray, [&clicks] { ++clicks; }, {}, {}, {}, {}});

    toggleFromHotkey();

    EXPECT_EQ(clicks, 1);
}

} // namespace
} // namespace quillmere::app
