/*
 * Builds each colour afresh on every call, from constants or from the palette handed in, and keeps
 * no state. The accents are the same in both looks. The greys and amber fills go through two
 * helpers that ask kit::isDark and take one of two levels or alphas, so a widget that calls them
 * while painting follows a switch of look by itself.
 */
#include "ui/settings/SettingsPalette.h"

#include "ui/kit/CardStyle.h"

#include <QPalette>

namespace quillmere::ui::settings::SettingsPalette {
namespace {

QColor adaptiveGrey(const QPalette& palette, double darkLevel, double lightLevel)
{
    const double level = kit::isDark(palette) ? darkLevel : lightLevel;
    return QColor::fromRgbF(static_cast<float>(level), static_cast<float>(level),
                            static_cast<float>(level));
}

// The hue stays the same in both looks and only the alpha changes, so the fill tints whatever lies
// beneath it.
QColor amber(const QPalette& palette, double darkAlpha, double lightAlpha)
{
    QColor color = QColor::fromRgbF(1.0f, 0.84f, 0.04f);
    color.setAlphaF(static_cast<float>(kit::isDark(palette) ? darkAlpha : lightAlpha));
    return color;
}

} // namespace

QColor indigo()
{
    return QColor(99, 102, 241);
}
QColor teal()
{
    return QColor(20, 184, 166);
}
QColor orange()
{
    return QColor(251, 146, 60);
}
QColor rose()
{
    return QColor(244, 63, 94);
}
QColor clay()
{
    return QColor(224, 156, 108);
}
QColor stone()
{
    return QColor(120, 113, 108);
}
QColor green()
{
    return QColor(34, 197, 94);
}
QColor sky()
{
    return QColor(14, 165, 233);
}
QColor fuchsia()
{
    return QColor(217, 70, 239);
}
QColor violet()
{
    return QColor(139, 92, 246);
}

QColor cardFill(const QPalette& palette)
{
    // About 42 of 255 in the dark look, 246 in the light one.
    return adaptiveGrey(palette, 0.165, 246.0 / 255.0);
}

QColor hairline(const QPalette& palette)
{
    return adaptiveGrey(palette, 0.27, 228.0 / 255.0);
}

QColor cardBorder(const QPalette& palette)
{
    return adaptiveGrey(palette, 0.32, 207.0 / 255.0);
}

QColor searchFlashFill(const QPalette& palette)
{
    return amber(palette, 0.10, 0.14);
}

QColor searchHighlightFill(const QPalette& palette)
{
    return amber(palette, 0.16, 0.26);
}

QColor searchHighlightBorder(const QPalette& palette)
{
    if (kit::isDark(palette)) {
        return amber(palette, 0.9, 0.9);
    }
    // The light look takes a darker amber than amber() gives, as bright yellow contrasts little
    // with a light ground.
    QColor color = QColor::fromRgbF(0.85f, 0.62f, 0.0f);
    color.setAlphaF(0.95f);
    return color;
}

QColor blue()
{
    return QColor(0, 122, 255);
}

QColor primary(const QPalette& palette, double opacity)
{
    QColor color = palette.color(QPalette::WindowText);
    // Replaces the alpha of the palette's colour; it does not scale it.
    color.setAlphaF(static_cast<float>(opacity));
    return color;
}

} // namespace quillmere::ui::settings::SettingsPalette
