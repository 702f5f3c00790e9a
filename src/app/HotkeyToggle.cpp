/*
 * Sends the shortcut to the popover while the notch is inactive; otherwise the Expanded phase
 * closes the island and every other phase opens it.
 */
#include "app/HotkeyToggle.h"

#include "ui/menubar/NotchController.h"
#include "ui/onboarding/PopoverOpener.h"

namespace quillmere::app {

void toggleFromHotkey()
{
    ui::menubar::NotchController& notch = ui::menubar::NotchController::shared();
    if (!notch.isActive()) {
        ui::onboarding::PopoverOpener::shared().open(0);
    } else if (notch.model().phase() == ui::menubar::NotchPhase::Expanded) {
        notch.close();
    } else {
        notch.open();
    }
}

} // namespace quillmere::app
