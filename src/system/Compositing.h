#pragma once

namespace quillmere::system {

// Whether the desktop composites windows, so a window's transparent pixels show what lies
// below. X11 without a compositing manager draws them black; Wayland always composites.
bool windowsCanBeTranslucent();

} // namespace quillmere::system
