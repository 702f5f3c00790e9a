/*
 * Draws the model's menu bar segments as a tray icon, a tooltip and a label for the notch, and
 * turns clicks on them into a selection in the model and a popoverRequested signal. Changes of
 * settings, accounts, readings or colours lead to redraw(), which refreshes the cached settings,
 * segments, label and icon content; the tooltip, the click handling and the island work from those
 * caches. Tray clicks are matched against the icon's content, notch clicks against the router's
 * sections. The expiry of reset mutes is scheduled apart from the drawing.
 */
#include "app/TrayMenu.h"

#include "accounts/AccountPreferences.h"
#include "base/Clock.h"
#include "base/Preferences.h"
#include "model/AppViewModel.h"
#include "platform/NetworkReachability.h"
#include "system/WidgetCenter.h"
#include "ui/menubar/NotchController.h"

#include <QCursor>
#include <QGuiApplication>
#include <QIcon>
#include <QLoggingCategory>
#include <QPalette>
#include <QScreen>

#include <algorithm>

namespace quillmere::app {

// Defined in SingleInstance.cpp; a second definition in this namespace would clash at link time.
Q_DECLARE_LOGGING_CATEGORY(lcApp)

using core::MenuBarSegment;
using core::ToolID;
namespace menubar = ui::menubar;

namespace {

Q_LOGGING_CATEGORY(lcMenuBarRouter, "quillmere.MenuBarRouter")

// How often texts are drawn again for their countdowns.
constexpr int kRedrawIntervalMs = 30'000;

QString boolText(bool value)
{
    return value ? QStringLiteral("true") : QStringLiteral("false");
}

// Without a primary screen the scale is 2, so a label can still be drawn.
double screenScale()
{
    const QScreen* screen = QGuiApplication::primaryScreen();
    return screen ? screen->devicePixelRatio() : 2.0;
}

} // namespace

// Connects everything first, then reads the state once; the icon stays hidden until show().
TrayMenu::TrayMenu(AppViewModel& model, base::Preferences& preferences, base::Clock& clock,
                   QObject* parent)
    : QObject(parent)
    , m_model(model)
    , m_preferences(preferences)
    , m_clock(clock)
    , m_muteExpiry(clock)
{
    m_icon.setContextMenu(&m_menu);
    // Only a plain click opens the popover here; the context menu is left to the tray through
    // setContextMenu().
    connect(&m_icon, &QSystemTrayIcon::activated, this,
            [this](QSystemTrayIcon::ActivationReason reason) {
                if (reason == QSystemTrayIcon::Trigger) {
                    activate();
                }
            });
    buildMenu();
    connect(&m_preferences, &base::Preferences::changed, this, [this](const QString& key) {
        if (menubar::MenuBarSettings::keys().contains(key)) {
            redraw();
        }
    });
    // The braced list needs one element type, so a signal with other parameters cannot join it and
    // needs a connect of its own.
    for (const auto signal :
         {&AppViewModel::enabledToolIDsChanged, &AppViewModel::menuBarEnabledToolIDsChanged,
          &AppViewModel::mutedToolIDsChanged, &AppViewModel::toolOrderChanged,
          &AppViewModel::secondaryAccountsChanged, &AppViewModel::startedChanged,
          &AppViewModel::agentActivityChanged, &AppViewModel::readingsChanged}) {
        connect(&m_model, signal, this, &TrayMenu::redraw);
    }
    // Labels, tints and the pool's "ALL" segment follow the account choices.
    connect(&m_model.accountPreferences(), &accounts::AccountPreferences::changed, this,
            &TrayMenu::redraw);
    // The next expiry depends on both the end times and the set of muted tools, so a change of
    // either reschedules it.
    connect(&m_model, &AppViewModel::mutedUntilChanged, this, &TrayMenu::scheduleMuteExpiry);
    connect(&m_model, &AppViewModel::mutedToolIDsChanged, this, &TrayMenu::scheduleMuteExpiry);
    connect(&m_muteExpiry, &menubar::MenuBarMuteExpiry::due, this,
            [this](base::Instant now) { m_model.expireResetMutes(now); });
    connect(&m_redrawTimer, &QTimer::timeout, this, &TrayMenu::redraw);
    m_redrawTimer.start(kRedrawIntervalMs);
    menubar::NotchController& notch = menubar::NotchController::shared();
    connect(&notch, &menubar::NotchController::labelClicked, this, &TrayMenu::clickAt);
    connect(&notch, &menubar::NotchController::contextMenuRequested, this,
            [this](const QPoint& at) { m_menu.popup(at); });
    connect(&notch.model(), &menubar::NotchModel::changed, this, [this, &notch] {
        // Acts only on a difference, and only where a tray exists; on a desktop without one the
        // icon stays as it is.
        if (m_icon.isVisible() != notch.model().menuBarItemInserted() &&
            QSystemTrayIcon::isSystemTrayAvailable()) {
            m_icon.setVisible(notch.model().menuBarItemInserted());
        }
    });
    connect(&m_colorScheme, &system::ColorSchemeWatcher::appearanceChanged, this,
            &TrayMenu::redraw);
    // The cached label and segments still hold when the island comes or goes, so a full redraw is
    // not needed.
    connect(&notch, &menubar::NotchController::activeChanged, this, &TrayMenu::updateIsland);
    // Picks up mutes that were in the model before the connections above were made.
    scheduleMuteExpiry();
    redraw();
    // Must follow redraw(), which is what reads m_settings from the preferences.
    qCInfo(lcMenuBarRouter).noquote()
        << QStringLiteral("router started (enabled=%1)").arg(boolText(m_settings.sectionClicks));
}

TrayMenu::~TrayMenu() = default;

// The appearance reported by the watcher wins; the palette's window colour decides only when it
// reports none.
bool TrayMenu::isDarkPanel() const
{
    const system::Appearance fallback =
        system::appearanceFromWindowColor(QGuiApplication::palette().color(QPalette::Window));
    return m_colorScheme.appearance().value_or(fallback) == system::Appearance::dark;
}

// The callbacks read the state at the time of each call, not a snapshot. They capture `this`, so
// they must not be called once the menu is gone.
ui::onboarding::PopoverOpener::StatusItem TrayMenu::statusItem()
{
    return {this,
            [this] { activate(); },
            [this] { return iconGeometry(); },
            [this] { return trayImage(); },
            [this] { return isDarkPanel(); },
            [this] { return showsReadings(); }};
}

bool TrayMenu::show()
{
    if (!QSystemTrayIcon::isSystemTrayAvailable()) {
        qCInfo(lcApp) << "This desktop shows no tray; Quillmere keeps running without an icon.";
        return false;
    }
    m_icon.show();
    return true;
}

// The order matters: m_settings and m_segments come first because the label, ultraCompactInputs()
// and toolTip() read them, and updateIsland() comes last because it hands on m_label.
void TrayMenu::redraw()
{
    m_settings = menubar::MenuBarSettings::read(m_preferences);
    m_segments = m_model.visibleMenuBarSegments();
    const menubar::MenuBarLabel label(m_settings, isDarkPanel(), screenScale());
    const menubar::UltraCompactInputs inputs = ultraCompactInputs();
    m_label = m_settings.ultraCompact
                  ? label.ultraCompactContent(inputs)
                  : label.normalContent(m_segments, m_model.menuBarEmptyStatusText());
    m_router.setSections(m_label.sections, m_label.sections.isEmpty() ? 0.0 : m_label.width);
    const menubar::TrayIconContent content = label.trayContent(m_segments, inputs);
    // A tray asked for a new icon draws it again: only a change is worth the flicker.
    if (m_iconUpdates == 0 || content != m_trayContent) {
        // The zero count lets the first drawing through even if its content equals the initial
        // m_trayContent; otherwise the icon would never be set.
        m_trayContent = content;
        // QIcon takes ownership of the engine, so nothing here deletes it.
        m_icon.setIcon(QIcon(new menubar::TrayIconEngine(m_trayContent)));
        ++m_iconUpdates;
    }
    // Compared apart from the icon, since a text can change while the icon's content does not. It
    // needs the new m_trayContent to tell what was left out.
    const QString tip = toolTip();
    if (tip != m_icon.toolTip()) {
        m_icon.setToolTip(tip);
    }
    updateIsland();
}

QImage TrayMenu::trayImage(double side) const
{
    return menubar::drawTrayIcon(m_trayContent, side, 2.0);
}

bool TrayMenu::showsReadings() const
{
    return !m_trayContent.glyph && !m_trayContent.readings.isEmpty();
}

// The shorter edge counts: a 24 by 32 area gives 24. Where the tray reports no valid geometry,
// kDefaultSide stands in.
double TrayMenu::iconSide() const
{
    const QRect geometry = m_icon.geometry();
    return geometry.isValid() ? std::min(geometry.width(), geometry.height()) : kDefaultSide;
}

// One `now` serves every part and is captured by value, so rings, combo readings and names agree
// on the instant even when a callback runs later. The callbacks also hold `this`.
menubar::UltraCompactInputs TrayMenu::ultraCompactInputs() const
{
    const base::Instant now = m_clock.now();
    const MenuBarStatus pertinent = m_model.pertinentMenuBarStatus();
    menubar::UltraCompactInputs inputs;
    inputs.ringGroups = m_model.menuBarRingGroups(now);
    inputs.visibleSegments = m_segments;
    // An empty status has a toolID field too; dropping it keeps that from passing for a chosen
    // tool.
    inputs.pertinentTool = pertinent.isEmpty ? std::nullopt : pertinent.toolID;
    inputs.pertinentLevel = pertinent.level;
    inputs.pertinentText = pertinent.text;
    inputs.comboReading = [this, now](ToolID tool, const std::optional<QString>& account,
                                      core::MenuBarDangerLevel level) {
        return m_model.comboReading(tool, account, level, now);
    };
    inputs.segmentDisplayName = [this, now](const MenuBarSegment& segment) {
        return m_model.ringGroupName(segment, now);
    };
    inputs.emptyText = m_model.menuBarEmptyStatusText();
    return inputs;
}

// Gives each segment a line with its name, text, secondary text, note and state, then adds the
// offline line and the readings the icon had no room for. Ultra-compact mode uses the label's own
// help text instead of the lines.
QString TrayMenu::toolTip() const
{
    if (m_segments.isEmpty()) {
        return m_model.menuBarEmptyStatusText();
    }
    // Depends on the icon's size as well as its content, so the same readings can give another
    // tooltip in a smaller tray.
    const QStringList leftOut = menubar::trayLeftOut(m_trayContent, iconSide());
    const QString leftOutLine = leftOut.isEmpty() ? QString()
                                                  : QStringLiteral("\nNot in the icon: ") +
                                                        leftOut.join(QStringLiteral(", "));
    if (m_settings.ultraCompact) {
        return m_label.helpText + leftOutLine;
    }
    // Serves only displayText(); nothing is drawn with it, so the light panel and the scale of 1
    // are placeholders.
    const menubar::MenuBarLabel label(m_settings, false, 1.0);
    const base::Instant now = m_clock.now();
    QStringList lines;
    bool offline = false;
    bool cached = false;
    for (const MenuBarSegment& segment : m_segments) {
        // One unreachable segment makes the tooltip offline, and `cached` needs an unreachable one
        // that still has a reading. With one reachable segment with a reading and one unreachable
        // without, offline is true and cached stays false.
        offline = offline || segment.isUnreachable;
        cached = cached || (segment.isUnreachable && segment.carriesReading());
        QString line = m_model.ringGroupName(segment, now) + QStringLiteral(": ") +
                       label.displayText(segment.text);
        if (!segment.secondaryText.isEmpty()) {
            line += QStringLiteral(" \u00B7 ") + label.displayText(segment.secondaryText);
        }
        if (segment.note) {
            line += QStringLiteral(" \u00B7 ") + *segment.note;
        }
        // Signing in again comes first: a segment with both flags shows only that hint.
        if (segment.needsReconnect) {
            line += QStringLiteral(" (sign in again)");
        } else if (segment.isRateLimited) {
            line += QStringLiteral(" (rate limited)");
        }
        lines.append(line);
    }
    // The figures above are the last ones fetched; say so in the popover's words.
    if (offline) {
        lines.append(platform::offlineText(cached));
    }
    return lines.join(u'\n') + leftOutLine;
}

// QSystemTrayIcon's activated signal carries no position, so the cursor's stands in for the place
// of the click.
void TrayMenu::activate()
{
    activateAt(QCursor::pos(), m_icon.geometry());
}

// Selects before emitting, so the popover opens on the clicked tool. While it is already open, a
// tray click leaves the selection alone and only emits, unlike a notch click, which may switch
// tools.
void TrayMenu::activateAt(const QPoint& at, const QRect& icon)
{
    if (!m_popoverOpen) {
        openClick(menubar::traySectionAt(m_trayContent, at, icon), icon.isValid());
    }
    Q_EMIT popoverRequested();
}

void TrayMenu::clickAt(double x, double viewWidth)
{
    if (m_popoverOpen) {
        switchOrClose(m_router.sectionAt(x, viewWidth));
        return;
    }
    openClick(m_router.sectionAt(x, viewWidth), true);
    Q_EMIT popoverRequested();
}

// Changes only the selection; the callers emit popoverRequested, so the popover is still asked for
// when section clicks are off or no section was hit. `hasButton` is used just for the log line.
void TrayMenu::openClick(const std::optional<menubar::MenuBarSection>& section, bool hasButton)
{
    if (!m_settings.sectionClicks) {
        return;
    }
    if (!section) {
        qCInfo(lcMenuBarRouter).noquote()
            << QStringLiteral("openClick: no section under cursor (sections=%1, imgW=%2, btn=%3)")
                   .arg(m_router.sections().size())
                   .arg(m_router.imageWidth(), 0, 'f', 1)
                   .arg(boolText(hasButton));
        return;
    }
    qCInfo(lcMenuBarRouter).noquote()
        << QStringLiteral("openClick \u2192 ") + menubar::MenuBarSectionRouter::describe(*section);
    select(*section);
}

// With the popover open, a section the router accepts is selected and nothing is emitted. No
// section, section clicks turned off or a refusal by the router all end in popoverRequested, the
// same signal that asks for opening.
void TrayMenu::switchOrClose(const std::optional<menubar::MenuBarSection>& section)
{
    if (m_settings.sectionClicks && section) {
        menubar::MenuBarShown shown;
        shown.isHomeSelected = m_model.isHomeSelected();
        shown.selectedToolID = m_model.selectedToolID();
        // A tool without an entry leaves the account in `shown` at its default.
        if (m_model.selectedAccountID().contains(shown.selectedToolID)) {
            shown.selectedAccountID = m_model.selectedAccountID().value(shown.selectedToolID);
        }
        if (menubar::MenuBarSectionRouter::switchesWhileOpen(*section, shown)) {
            qCDebug(lcMenuBarRouter).noquote()
                << QStringLiteral("switchWhileOpen \u2192 ") +
                       menubar::MenuBarSectionRouter::describe(*section);
            select(*section);
            return; // the popover stays open on the new tool
        }
    }
    Q_EMIT popoverRequested();
}

// Home needs no tool and returns early. A section whose tool is not enabled changes nothing, not
// even the home selection.
void TrayMenu::select(const menubar::MenuBarSection& section)
{
    if (section.routesToHome) {
        m_model.setHomeSelected(true);
        return;
    }
    if (!m_model.enabledToolIDs().contains(section.toolID)) {
        return;
    }
    m_model.setHomeSelected(false);
    m_model.setSelectedToolID(section.toolID);
    m_model.setSelectedAccountID(section.toolID, section.accountSelectionID);
}

void TrayMenu::buildMenu()
{
    // Clicks send the same signal while the popover is open, so this entry stays silent then and
    // cannot be taken for a request to close it.
    m_menu.addAction(QStringLiteral("Open Quillmere"), this, [this] {
        if (!m_popoverOpen) {
            Q_EMIT popoverRequested();
        }
    });
    // The widget host has no gallery of its own to open from the desktop.
    m_menu.addAction(QStringLiteral("Add Widget\u2026"), this,
                     [] { static_cast<void>(system::openWidgetGallery()); });
    m_menu.addSeparator();
    m_menu.addAction(QStringLiteral("Settings\u2026"), this, &TrayMenu::settingsRequested);
    m_menu.addSeparator();
    m_menu.addAction(QStringLiteral("Quit"), this, &TrayMenu::quitRequested);
}

// One timer covers all mutes by waiting for the earliest end: with mutes until 10:00 and 9:30 it
// is set for 9:30. Muted tools without an end time are passed over, and if no end time is found
// the schedule gets an empty value.
void TrayMenu::scheduleMuteExpiry()
{
    std::optional<base::Instant> earliest;
    for (const ToolID tool : m_model.mutedToolIDs()) {
        const auto until = m_model.mutedUntil().constFind(tool);
        if (until != m_model.mutedUntil().constEnd() && (!earliest || *until < *earliest)) {
            earliest = *until;
        }
    }
    m_muteExpiry.schedule(earliest);
}

void TrayMenu::updateIsland()
{
    menubar::NotchController& notch = menubar::NotchController::shared();
    // The island is black whatever the panel: its label is drawn for a dark one. Same layout,
    // other colours, so the router's sections hold for it as well.
    if (isDarkPanel() || !notch.isActive()) {
        // On a dark panel m_label already has the right colours, and an inactive island is not
        // worth a second drawing.
        notch.setLabel(m_label.image);
        return;
    }
    const menubar::MenuBarLabel dark(m_settings, true, screenScale());
    notch.setLabel(m_settings.ultraCompact
                       ? dark.ultraCompactContent(ultraCompactInputs()).image
                       : dark.normalContent(m_segments, m_model.menuBarEmptyStatusText()).image);
}

} // namespace quillmere::app
