#pragma once

namespace quillmere::base {
class Preferences;
}
namespace quillmere::app {
class AppViewModel;
}

namespace quillmere::ui::popover {

// The floating usage window. Only what the launch calls is here yet: the font seed is real,
// show() opens no window. Main thread.
class PinnedWindowController {
public:
    static PinnedWindowController& shared()
    {
        static PinnedWindowController controller;
        return controller;
    }

    // When "QM.pinnedWindowFontSizeMultiplier" holds no value, stores the larger of 1.0 and
    // "QM.popoverFontSizeMultiplier" (1.0 when that is unset or not a number).
    static void seedFontSizeMultiplier(base::Preferences& preferences);

    void show(app::AppViewModel& /*model*/) {}
};

} // namespace quillmere::ui::popover
