#pragma once

namespace quillmere::app {

// What the global shortcut does: opens the popover, or the island when it is on, and closes an
// open island. Main thread.
void toggleFromHotkey();

} // namespace quillmere::app
