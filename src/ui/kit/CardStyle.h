#pragma once

#include "core/MenuBarDangerLevel.h"

#include <QColor>
#include <QFont>
#include <QPalette>

namespace quillmere::ui::kit {

// The popover's look, shared by every card.
inline constexpr double kCardRadius = 14.0;

// Whether the palette is the dark look.
bool isDark(const QPalette& palette);
// The dark look of our windows.
QPalette darkPalette();
// Set to true on a window that keeps its own look whatever "QM.appearanceMode" says.
inline constexpr const char* kOwnLookProperty = "quillmereOwnLook";
QColor cardSurface(const QPalette& palette);
QColor cardBorder(const QPalette& palette);
QColor secondaryText(const QPalette& palette);
QColor tertiaryText(const QPalette& palette);
// Our stand-ins for the system's standard green, orange, red, yellow and grey, the same in the
// light and the dark look: the colours the cards and the desktop widgets name by colour.
QColor standardGreen();
QColor standardOrange();
QColor standardRed();
QColor standardYellow();
QColor standardGray();
// Green when on pace, orange when ahead.
QColor paceColor(bool onPace);
// The accent for normal levels, orange for caution, red for alert, grey for idle.
QColor dangerColor(core::MenuBarDangerLevel level, const QColor& accent);
// The application font at `points`, in `weight`: how a size given in points is drawn, so it
// follows the desktop's font scale. The text styles below are this at fixed sizes.
QFont pointFont(double points, QFont::Weight weight = QFont::Normal);
// The caption fonts of the cards, relative to the application font.
QFont captionFont(QFont::Weight weight = QFont::Normal);
QFont caption2Font(QFont::Weight weight = QFont::Normal);
// Between the caption and the callout: the tabs' names.
QFont subheadlineFont(QFont::Weight weight = QFont::Normal);
// A step above the caption: names in rows that stand out.
QFont calloutFont(QFont::Weight weight = QFont::Normal);
// A title row's text.
QFont headlineFont();

} // namespace quillmere::ui::kit
