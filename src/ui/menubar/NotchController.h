#pragma once

namespace quillmere::app {
class AppViewModel;
}

namespace quillmere::ui::menubar {

// Chooses between the notch island and the tray label. Only what the launch calls is here
// yet: there is no notch, so start() keeps the tray label. Main thread.
class NotchController {
public:
    static NotchController& shared()
    {
        static NotchController controller;
        return controller;
    }

    void start(app::AppViewModel& /*model*/) {}
};

} // namespace quillmere::ui::menubar
