#pragma once

#include "app/AppViewModel.h"
#include "core/ToolID.h"
#include "services/AppUpdater.h"

#include <QPointer>

#include <optional>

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
    // The provider pane the next show() should open.
    void setRequestedProvider(std::optional<core::ToolID> tool) { m_requestedProvider = tool; }
    std::optional<core::ToolID> requestedProvider() const { return m_requestedProvider; }

private:
    QPointer<app::AppViewModel> m_appViewModel;
    QPointer<services::AppUpdater> m_updater;
    std::optional<core::ToolID> m_requestedProvider;
};

} // namespace quillmere::ui::settings
