#pragma once

#include <QString>
#include <QStringList>

namespace quillmere::base {
class Preferences;
}

namespace quillmere::ui::menubar {

enum class MenuBarTextAlignment { Left, Right };
enum class MenuBarInUseMarker { Highlight, Outline };
enum class MenuBarUltraCompactScope { All, Pertinent };
enum class UltraCompactStyle { ProviderIcon, Dot, AppMark, Rings, ComboLogo, ComboNumber };

QString toRaw(MenuBarTextAlignment alignment);
QString toRaw(MenuBarInUseMarker marker);
QString toRaw(MenuBarUltraCompactScope scope);
QString toRaw(UltraCompactStyle style);
// Unknown stored texts fall back the way the label reads them: alignment "right", marker
// highlight, scope pertinent, style providerIcon.
MenuBarTextAlignment textAlignmentFromRaw(const QString& raw);
MenuBarInUseMarker inUseMarkerFromRaw(const QString& raw);
MenuBarUltraCompactScope ultraCompactScopeFromRaw(const QString& raw);
UltraCompactStyle ultraCompactStyleFromRaw(const QString& raw);

// The menu-bar appearance preferences the label draws with, read in one go. Defaults apply to
// keys never written (or holding another type).
struct MenuBarSettings {
    bool monochrome = false;
    bool providerIcons = true;
    bool countdownWhenMaxed = true;
    bool showRemainingPercentage = false;
    bool compact = false;
    bool hideInactive = false;
    bool ultraCompact = false;
    UltraCompactStyle ultraCompactStyle = UltraCompactStyle::ProviderIcon;
    MenuBarUltraCompactScope ultraCompactScope = MenuBarUltraCompactScope::Pertinent;
    double fontSizeMultiplier = 1.0; // as stored; sizeFactor() clamps it
    MenuBarTextAlignment textAlignment = MenuBarTextAlignment::Right;
    bool showMetricLabels = true;
    bool shortCountdowns = false;
    MenuBarInUseMarker inUseMarker = MenuBarInUseMarker::Highlight;
    bool agentIndicator = true;
    bool sectionClicks = true;

    static MenuBarSettings read(const base::Preferences& preferences);
    // Every key above; a change to any of them redraws the label. Includes the keys that only
    // change the segment texts the application core builds.
    static const QStringList& keys();

    // The size factor m: the multiplier clamped to 1...2 (not a number counts as 1).
    double sizeFactor() const;

    bool operator==(const MenuBarSettings&) const = default;
};

} // namespace quillmere::ui::menubar
