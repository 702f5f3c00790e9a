#pragma once

namespace quillmere::services {

// The global hot key that opens the popover. Only what the launch calls is here yet: it is
// never switched on, so nothing is registered. Main thread.
class GlobalHotkeyService {
public:
    static GlobalHotkeyService& shared()
    {
        static GlobalHotkeyService service;
        return service;
    }

    bool isEnabled() const { return false; }
    // "register" is a C++ keyword.
    void registerHotKey() {}
};

} // namespace quillmere::services
