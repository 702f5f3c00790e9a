/*
 * Pins down when `keptAboveWindowShown` answers true: another window must be shown, normal and
 * kept above, so a tool panel or the window passed in never counts.
 */
#include "ui/settings/SettingsWindowController.h"

#include <QWidget>

#include <gtest/gtest.h>

namespace quillmere::ui::settings {
namespace {

TEST(SettingsWindowControllerTest, OnlyAShownNormalWindowKeptAboveCounts)
{
    QWidget settings;
    EXPECT_FALSE(SettingsWindowController::keptAboveWindowShown(&settings));

    QWidget panel(nullptr, Qt::Tool | Qt::WindowStaysOnTopHint);
    panel.show();
    EXPECT_FALSE(SettingsWindowController::keptAboveWindowShown(&settings));

    QWidget floating;
    floating.setWindowFlag(Qt::WindowStaysOnTopHint, true);
    EXPECT_FALSE(SettingsWindowController::keptAboveWindowShown(&settings)); // not shown yet
    floating.show();
    EXPECT_TRUE(SettingsWindowController::keptAboveWindowShown(&settings));
    // The other shown window kept above is a tool panel, so nothing counts here.
    EXPECT_FALSE(SettingsWindowController::keptAboveWindowShown(&floating));
}

} // namespace
} // namespace quillmere::ui::settings
