#pragma once

#include "core/ToolID.h"

#include <QList>
#include <QWidget>

namespace quillmere::app {
class AppViewModel;
}
namespace quillmere::ui::settings {
class SettingsSwitch;
}

namespace quillmere::ui::onboarding {

// A drawn menu bar, 470 × 104, with up to three tools' live readouts (or the application's icon
// when none is tracked) at the right, and an arrow under them saying where Quillmere lives.
class MenuBarPreview : public QWidget {
    Q_OBJECT

public:
    MenuBarPreview(app::AppViewModel& model, QList<core::ToolID> tools, QWidget* parent = nullptr);

    const QList<core::ToolID>& tools() const { return m_tools; }
    // The tool's reading, or an en dash when it has none yet.
    QString readout(core::ToolID tool) const;

    static constexpr int kWidth = 470;
    static constexpr int kHeight = 104;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    app::AppViewModel& m_model;
    const QList<core::ToolID> m_tools;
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
    DoneStep(app::AppViewModel& model, bool openAtLogin, QWidget* parent = nullptr);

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
