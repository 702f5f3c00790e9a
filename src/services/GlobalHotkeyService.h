#pragma once

namespace quillmere::services {

// The global hot key that opens the popover. Only what the launch and the General pane call is
// here yet: the flag lives for the run, and apply() registers nothing. Main thread.
class GlobalHotkeyService {
public:
    static GlobalHotkeyService& shared()
    {
        static GlobalHotkeyService service;
        return service;
    }

    bool isEnabled() const { return m_enabled; }
    void setEnabled(bool enabled) { m_enabled = enabled; }
    // Registers or unregisters the hot key for the flag.
    void apply() {}
    // "register" is a C++ keyword.
    void registerHotKey() {}

private:
    bool m_enabled = false;
};

} // namespace quillmere::services
