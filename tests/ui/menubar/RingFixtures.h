#pragma once

#include "model/MenuBarRing.h"

#include <QString>

// Small builders of ring records for the menu-bar tests.

namespace quillmere::ui::menubar {

inline MenuBarRing fixtureRing(const char* name, double used, bool active = true)
{
    return MenuBarRing{QString::fromUtf8(name), used, core::MenuBarDangerLevel::Normal, active};
}

// A group named after its key, neither rate limited nor waiting for a sign-in.
inline MenuBarRingGroup fixtureGroup(const char* key, QList<MenuBarRing> rings)
{
    return MenuBarRingGroup{QString::fromUtf8(key), QString::fromUtf8(key), std::move(rings), false,
                            false};
}

} // namespace quillmere::ui::menubar
