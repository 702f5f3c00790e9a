#pragma once

#include "core/MenuBarDangerLevel.h"

#include <QColor>

namespace quillmere::core {
struct MenuBarSegment;
}

namespace quillmere::ui::menubar {

// The colours of the menu-bar drawings: grey, green, orange and red by danger level, or black
// at rising alphas when the label is monochrome; white or black as the base colour by the
// colour scheme. A value; any thread.
class MenuBarPalette {
public:
    MenuBarPalette(bool dark, bool monochrome)
        : m_dark(dark)
        , m_monochrome(monochrome)
    {
    }

    bool isDark() const { return m_dark; }
    bool isMonochrome() const { return m_monochrome; }

    QColor base() const;
    QColor gray() const;
    QColor green() const;
    QColor orange() const;
    QColor red() const;
    QColor byLevel(core::MenuBarDangerLevel level) const;

    // The text is "—" or the segment is inactive.
    static bool isPlaceholder(const core::MenuBarSegment& segment);
    // A placeholder that is neither a countdown nor running agents: drawn grey.
    static bool isQuiet(const core::MenuBarSegment& segment);

    QColor dangerColor(const core::MenuBarSegment& segment) const;
    QColor dotColor(const core::MenuBarSegment& segment) const;
    QColor textColor(const core::MenuBarSegment& segment) const;

private:
    bool m_dark;
    bool m_monochrome;
};

} // namespace quillmere::ui::menubar
