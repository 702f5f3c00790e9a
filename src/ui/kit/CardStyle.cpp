/*
 * Derives the cards' colours from a palette and their text styles from the application font.
 * Nothing is cached: each call works from its arguments and the current application font, so
 * callers that keep a result must ask again after the look or font changes. isDark() decides
 * surface and border, pointFont() builds every named font, and the standard colours are fixed.
 */
#include "ui/kit/CardStyle.h"

#include "system/Symbols.h"

#include <QApplication>

namespace quillmere::ui::kit {

QFont pointFont(double points, QFont::Weight weight)
{
    // Starting from the application font keeps its family and other traits; only size and weight
    // are replaced.
    QFont font = QApplication::font();
    font.setPointSizeF(points);
    font.setWeight(weight);
    return font;
}

bool isDark(const QPalette& palette)
{
    // Lightness runs from 0 to 255. The window colour of darkPalette(), 0x1e, gives 30 and counts
    // as dark; 128 itself already counts as light.
    return palette.color(QPalette::Window).lightness() < 128;
}

QPalette darkPalette()
{
    QPalette palette;
    // setColor() without a colour group sets active, inactive and disabled alike. Roles not named
    // here keep what the default palette gives them.
    palette.setColor(QPalette::Window, QColor(0x1e, 0x1e, 0x1e));
    palette.setColor(QPalette::WindowText, QColor(0xf2, 0xf2, 0xf2));
    palette.setColor(QPalette::Base, QColor(0x28, 0x28, 0x28));
    palette.setColor(QPalette::AlternateBase, QColor(0x32, 0x32, 0x32));
    palette.setColor(QPalette::Text, QColor(0xf2, 0xf2, 0xf2));
    palette.setColor(QPalette::Button, QColor(0x32, 0x32, 0x32));
    palette.setColor(QPalette::ButtonText, QColor(0xf2, 0xf2, 0xf2));
    palette.setColor(QPalette::ToolTipBase, QColor(0x32, 0x32, 0x32));
    palette.setColor(QPalette::ToolTipText, QColor(0xf2, 0xf2, 0xf2));
    palette.setColor(QPalette::PlaceholderText, QColor(0x8e, 0x8e, 0x93));
    palette.setColor(QPalette::Highlight, QColor(0x0a, 0x84, 0xff));
    palette.setColor(QPalette::HighlightedText, Qt::white);
    palette.setColor(QPalette::Link, QColor(0x0a, 0x84, 0xff));
    return palette;
}

QColor cardSurface(const QPalette& palette)
{
    // White at 5.5 % over the dark window, 76 % over the light one (14 and 194 of 255).
    return QColor(255, 255, 255, isDark(palette) ? 14 : 194);
}

QColor cardBorder(const QPalette& palette)
{
    // The border has to stand out from the window, so it is white at about 11 % on dark and black
    // at about 9 % on light.
    return isDark(palette) ? QColor(255, 255, 255, 28) : QColor(0, 0, 0, 22);
}

QColor secondaryText(const QPalette& palette)
{
    // Taken from the symbols' tints, so text and symbols of the same rank share one colour.
    return system::tintColor(palette, system::SymbolTint::Secondary);
}

QColor tertiaryText(const QPalette& palette)
{
    return system::tintColor(palette, system::SymbolTint::Tertiary);
}

QColor standardGreen()
{
    return QColor(52, 199, 89);
}

QColor standardOrange()
{
    return QColor(255, 149, 0);
}

QColor standardRed()
{
    return QColor(255, 59, 48);
}

QColor standardYellow()
{
    return QColor(255, 204, 0);
}

QColor standardGray()
{
    return QColor(142, 142, 147);
}

QColor paceColor(bool onPace)
{
    return onPace ? standardGreen() : standardOrange();
}

QColor dangerColor(core::MenuBarDangerLevel level, const QColor& accent)
{
    // There is no default case, so a compiler can warn when the enum gains a level.
    switch (level) {
    case core::MenuBarDangerLevel::Idle:
        return standardGray();
    case core::MenuBarDangerLevel::Normal:
        return accent;
    case core::MenuBarDangerLevel::Caution:
        return standardOrange();
    case core::MenuBarDangerLevel::Alert:
        return standardRed();
    }
    // Reached only by a value outside the cases above, which is then coloured as normal.
    return accent;
}

QFont captionFont(QFont::Weight weight)
{
    return pointFont(10.0, weight);
}

QFont caption2Font(QFont::Weight weight)
{
    return pointFont(9.0, weight);
}

QFont subheadlineFont(QFont::Weight weight)
{
    return pointFont(11.0, weight);
}

QFont calloutFont(QFont::Weight weight)
{
    return pointFont(12.0, weight);
}

QFont headlineFont()
{
    // One point above the callout and, unlike the other styles, with a fixed weight.
    return pointFont(13.0, QFont::DemiBold);
}

} // namespace quillmere::ui::kit
