#pragma once

namespace quillmere::app {
class AppViewModel;
}

namespace quillmere::ui::menubar {

// Routes clicks on sections of the tray label to the tools. Only what the launch calls is
// here yet: start() installs nothing. Main thread.
class MenuBarSectionRouter {
public:
    static MenuBarSectionRouter& shared()
    {
        static MenuBarSectionRouter router;
        return router;
    }

    void start(app::AppViewModel& /*model*/) {}
};

} // namespace quillmere::ui::menubar
