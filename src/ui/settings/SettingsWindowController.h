#pragma once

#include "core/ToolID.h"

#include <QPointer>
#include <QWidget>

#include <memory>
#include <optional>

namespace quillmere::app {
class AppViewModel;
}
namespace quillmere::base {
class Preferences;
}
namespace quillmere::services {
class AppUpdater;
}
namespace quillmere::system {
class DesktopServices;
}

namespace quillmere::ui::settings {

class SettingsView;

// The settings window's owner: one window per process, made at the first show() around a
// SettingsView and kept for the rest of the run. Closing the window hides it, so the selected
// pane, the search and the panes' state are there again at the next show(). Also carries the
// request to open one tool's pane that the popover and onboarding hand to the view. Main
// thread; the preferences and desktop outlive the controller.
class SettingsWindowController {
public:
    SettingsWindowController(base::Preferences& preferences, system::DesktopServices& desktop);
    ~SettingsWindowController();
    SettingsWindowController(const SettingsWindowController&) = delete;
    SettingsWindowController& operator=(const SettingsWindowController&) = delete;

    // The program's controller, over the shared preferences and the desktop.
    static SettingsWindowController& shared();

    // Set by the launch before anything can open the window.
    void setAppViewModel(app::AppViewModel* model);
    void setUpdater(services::AppUpdater* updater);
    app::AppViewModel* appViewModel() const;
    services::AppUpdater* updater() const;

    // Shows the window, making it the first time, or brings it forward. `activate` also gives
    // it the keyboard focus. Does nothing while the model or the updater is missing and no
    // window exists yet.
    void show(bool activate);

    // The application was started again while running: shows the window, activated, while
    // "QM.openSettingsOnRelaunch" is on (absent counts as on). Returns whether it did.
    bool handleRelaunch();

    // The tool whose pane the view selects next; the view consumes (clears) it. Callers store
    // it, post "QM.settings.providerRequested", then show(true).
    void setRequestedProvider(std::optional<core::ToolID> tool) { m_requestedProvider = tool; }
    std::optional<core::ToolID> requestedProvider() const { return m_requestedProvider; }

    // The window once made; it is never released while the application runs.
    QWidget* window() const { return m_window; }
    SettingsView* view() const;

    // Gives `window` the look "QM.appearanceMode" asks for now: 1 light, 2 dark, anything
    // else the desktop's.
    static void applyAppearance(QWidget& window, const base::Preferences& preferences);

    // Whether a normal window other than `except` is shown and kept above the others.
    static bool keptAboveWindowShown(const QWidget* except);

    // The size the window opens at. It can be made larger, and shorter down to kMinimumHeight;
    // the panes are laid out for kWidth, so that is also the narrowest it gets.
    static constexpr int kWidth = 620;
    static constexpr int kHeight = 687;
    static constexpr int kMinimumHeight = 480;

private:
    void makeWindow();

    base::Preferences& m_preferences;
    system::DesktopServices& m_desktop;
    QPointer<app::AppViewModel> m_appViewModel;
    QPointer<services::AppUpdater> m_updater;
    std::optional<core::ToolID> m_requestedProvider;
    QPointer<QWidget> m_window; // top-level; deleted as the application quits
    QPointer<SettingsView> m_view;
};

} // namespace quillmere::ui::settings
