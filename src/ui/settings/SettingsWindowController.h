#pragma once

#include "app/AppViewModel.h"
#include "services/AppUpdater.h"

#include <QPointer>

namespace quillmere::ui::settings {

// The settings window's owner. Only what the application core calls is here yet: it keeps
// the model (weakly) and the updater, and show() opens nothing. Main thread.
class SettingsWindowController {
public:
    static SettingsWindowController& shared()
    {
        static SettingsWindowController controller;
        return controller;
    }

    void setAppViewModel(app::AppViewModel* model) { m_appViewModel = model; }
    void setUpdater(services::AppUpdater* updater) { m_updater = updater; }
    app::AppViewModel* appViewModel() const { return m_appViewModel; }

    // `bringToFront`: show as a regular application window, in front.
    void show(bool /*bringToFront*/) {}

private:
    QPointer<app::AppViewModel> m_appViewModel;
    QPointer<services::AppUpdater> m_updater;
};

} // namespace quillmere::ui::settings
