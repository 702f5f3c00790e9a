#pragma once

#include "core/ToolID.h"
#include "ui/onboarding/PopoverOpener.h"

#include <QList>
#include <QWidget>

#include <optional>

class QAbstractAnimation;
class QSequentialAnimationGroup;

namespace quillmere::app {
class AppViewModel;
}
namespace quillmere::ui::settings {
class SettingsSwitch;
}

namespace quillmere::ui::onboarding {

// A drawn panel, 470 × 104, in the look of this desktop's panel, with the tray's icon as the
// tray draws it at its right (the application's icon while no tray icon is known), the time of
// day beside it, and an arrow from the icon saying where Quillmere lives. A panel at the bottom
// of the screen is drawn at the bottom, the arrow pointing down to it. Each time it comes on
// screen the arrow bounces twice towards the icon, kNudgeDelayMilliseconds later, unless the
// desktop asks for reduced motion.
class MenuBarPreview : public QWidget {
    Q_OBJECT

public:
    MenuBarPreview(std::optional<PopoverOpener::TrayIcon> icon, QWidget* parent = nullptr);

    const std::optional<PopoverOpener::TrayIcon>& trayIcon() const { return m_icon; }
    bool isPanelAtBottom() const { return m_panelAtBottom; }
    // Where the icon is drawn, in the preview's coordinates.
    QRectF iconRect() const;

    static constexpr int kWidth = 470;
    static constexpr int kHeight = 104;
    // The side a panel gives its tray icons.
    static constexpr int kIconSide = 22;
    static constexpr int kNudgeDelayMilliseconds = 700;

    // The wait and the two bounces; its value-carrying part drives arrowLift().
    QAbstractAnimation& nudge() const;
    // How far the arrow stands lifted towards the icon now, in points.
    double arrowLift() const { return m_arrowLift; }

protected:
    void paintEvent(QPaintEvent* event) override;
    void showEvent(QShowEvent* event) override;

private:
    bool isDark() const { return !m_icon || m_icon->darkPanel; }

    const std::optional<PopoverOpener::TrayIcon> m_icon;
    const bool m_panelAtBottom;
    QSequentialAnimationGroup* m_nudge; // child
    double m_arrowLift = 0.0;
};

// A switch row: a symbol on an accent tile, a title with a detail under it, and the switch.
class PreferenceRow : public QWidget {
    Q_OBJECT

public:
    PreferenceRow(const QString& symbolName, const QString& title, const QString& detail, bool on,
                  QWidget* parent = nullptr);

    settings::SettingsSwitch* toggle() const { return m_switch; }

Q_SIGNALS:
    void toggled(bool on);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    settings::SettingsSwitch* m_switch = nullptr;
};

// The last page of onboarding: the menu-bar preview, "You're all set" with the tracked tools,
// the "Open at login" switch and a hint for a full panel. Main thread.
class DoneStep : public QWidget {
    Q_OBJECT

public:
    // `icon`: what the tray shows now; none where there is no tray.
    DoneStep(app::AppViewModel& model, bool openAtLogin,
             std::optional<PopoverOpener::TrayIcon> icon, QWidget* parent = nullptr);

    // The sentence under the title, naming the tracked tools.
    static QString doneSummary(const QList<core::ToolID>& tracked);
    MenuBarPreview* preview() const { return m_preview; }
    PreferenceRow* openAtLoginRow() const { return m_row; }

Q_SIGNALS:
    void openAtLoginToggled(bool on);

private:
    MenuBarPreview* m_preview = nullptr;
    PreferenceRow* m_row = nullptr;
};

} // namespace quillmere::ui::onboarding
