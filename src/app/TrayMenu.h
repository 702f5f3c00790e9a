#pragma once

#include "system/ColorSchemeWatcher.h"
#include "ui/menubar/MenuBarLabel.h"
#include "ui/menubar/MenuBarMute.h"
#include "ui/menubar/MenuBarSectionRouter.h"
#include "ui/menubar/MenuBarSettings.h"
#include "ui/menubar/TrayIcon.h"
#include "ui/onboarding/PopoverOpener.h"

#include <QMenu>
#include <QObject>
#include <QRect>
#include <QStringList>
#include <QSystemTrayIcon>
#include <QTimer>

#include <memory>
#include <optional>

namespace quillmere::base {
class Clock;
class Preferences;
} // namespace quillmere::base

namespace quillmere::app {

class AppViewModel;

// The status item on Linux: a tray icon showing the label's square form (a figure per tool with a
// reading, in order, drawn afresh at the size the panel asks for, or the ultra-compact glyphs),
// every segment's text in its tool tip, a left click that asks for the popover on the tool the
// section router picks, and a right-click menu with "Open Quillmere", "Add Widget…" (the widget
// host's gallery), "Settings…" and "Quit". Where the user turns it on, the full-width label
// floats in the notch controller's island, whose clicks the router maps to tools; the icon hides
// while the island stands in for it. Icon, tool tip and island follow every new reading at once.
// Mutes are dropped when their limits reset. Main thread; owned by the application object.
class TrayMenu : public QObject {
    Q_OBJECT

public:
    // `model`, `preferences` and `clock` must outlive the tray.
    TrayMenu(AppViewModel& model, base::Preferences& preferences, base::Clock& clock,
             QObject* parent = nullptr);
    ~TrayMenu() override;

    // Shows the icon when the desktop has a tray; false (and logged) when it has none.
    bool show();

    // Draws the label again from the current segments and settings.
    void redraw();
    // The tool tip: one line per segment, "Claude: 42%", or the empty status text; then the
    // tools the icon has no room for at its size.
    QString toolTip() const;
    const ui::menubar::TrayIconContent& trayContent() const { return m_trayContent; }
    // The icon as the tray draws it `side` points square.
    QImage trayImage(double side = kDefaultSide) const;
    // Whether the icon shows readings, rather than the application's mark alone.
    bool showsReadings() const;
    // The side the icon is drawn at: the tray's, where the desktop tells it, else the usual one.
    double iconSide() const;
    // How many times the icon was given to the tray: only a changed content is given again.
    int iconUpdates() const { return m_iconUpdates; }
    static constexpr double kDefaultSide = 22.0;
    const ui::menubar::LabelImage& label() const { return m_label; }
    const ui::menubar::MenuBarSectionRouter& router() const { return m_router; }
    QMenu& contextMenu() { return m_menu; }
    // Whether the popover is showing; the popover's open and close hooks set it.
    void setPopoverOpen(bool open) { m_popoverOpen = open; }
    // Where the icon sits on screen; empty where the desktop does not say.
    QRect iconGeometry() const { return m_icon.geometry(); }
    // Whether the icon is drawn for a dark panel: the desktop's colour scheme when its portal
    // tells, else the desktop's palette (never the look forced on our own windows).
    bool isDarkPanel() const;
    system::ColorSchemeWatcher& colorScheme() { return m_colorScheme; }
    // The icon as code elsewhere reaches it: its click, its place and what it shows now.
    ui::onboarding::PopoverOpener::StatusItem statusItem();

    // A left click on the tray icon: selects the tool of the figure under the pointer and asks
    // for the popover; where the desktop does not say where the icon is, the popover opens on
    // what was shown last. With section clicks off, only asks for the popover.
    void activate();
    // The same for a click at `at` (global) on an icon placed at `icon`.
    void activateAt(const QPoint& at, const QRect& icon);
    // A click at `x` points into the full-width label (the island window). While the popover
    // is open, a click on another tool or account switches the popover to it instead of
    // closing it.
    void clickAt(double x, double viewWidth);

Q_SIGNALS:
    // Open the popover on whatever the model now selects.
    void popoverRequested();
    void settingsRequested();
    void quitRequested();

private:
    void buildMenu();
    void scheduleMuteExpiry();
    // A click that opens the popover: selects the section's tool (with section clicks on) and
    // logs where it led; `hasButton` says whether the clicked icon's place is known.
    void openClick(const std::optional<ui::menubar::MenuBarSection>& section, bool hasButton);
    void select(const ui::menubar::MenuBarSection& section);
    void switchOrClose(const std::optional<ui::menubar::MenuBarSection>& section);
    ui::menubar::UltraCompactInputs ultraCompactInputs() const;
    void updateIsland();

    AppViewModel& m_model;
    base::Preferences& m_preferences;
    base::Clock& m_clock;
    ui::menubar::MenuBarSettings m_settings;
    ui::menubar::MenuBarSectionRouter m_router;
    ui::menubar::LabelImage m_label;
    QList<core::MenuBarSegment> m_segments;
    ui::menubar::TrayIconContent m_trayContent;
    int m_iconUpdates = 0;
    bool m_popoverOpen = false;
    QMenu m_menu;
    QSystemTrayIcon m_icon;
    ui::menubar::MenuBarMuteExpiry m_muteExpiry;
    // Countdowns in the texts move with the clock, which no view model announces.
    QTimer m_redrawTimer;
    system::ColorSchemeWatcher m_colorScheme;
};

} // namespace quillmere::app
