#pragma once

namespace quillmere::core {

// Colour class of a menu-bar segment, in rising severity (so `<` compares severity).
enum class MenuBarDangerLevel {
    Idle,
    Normal,
    Caution,
    Alert,
};

} // namespace quillmere::core
