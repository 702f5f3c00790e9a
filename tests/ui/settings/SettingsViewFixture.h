#pragma once

#include "model/AppViewModelFixture.h"
#include "services/AppUpdater.h"
#include "system/RecordingDesktopServices.h"
#include "ui/settings/SettingsControls.h"
#include "ui/settings/SettingsView.h"
#include "ui/settings/SettingsWindowController.h"

#include <QApplication>

#include <memory>

namespace quillmere::ui::settings::testing {

// A settings window controller and its view over a model of fake tools, with a temporary home
// and its own preferences. The view is made on first use.
class SettingsViewFixture : public app::testing::AppViewModelFixture {
protected:
    SettingsViewFixture()
        : m_controller(m_preferences, m_desktop)
    {
    }

    SettingsWindowController& controller()
    {
        model();
        m_controller.setAppViewModel(&model());
        m_controller.setUpdater(m_shownUpdater);
        return m_controller;
    }

    SettingsView& view()
    {
        if (!m_view) {
            m_view = std::make_unique<SettingsView>(controller(), model(), *m_shownUpdater,
                                                    m_preferences, m_desktop);
            m_view->setReduceMotion(true);
            m_view->resize(SettingsWindowController::kWidth, SettingsWindowController::kHeight);
        }
        return *m_view;
    }

    // The home's account folders: ~/.claude, ~/.claude-work (labelled WRK) and ~/.codex, and
    // ~/.claude-empty, a folder without Claude Code's files. Call before the model is made.
    void writeAccountFolders()
    {
        m_home.write(QStringLiteral(".claude/settings.json"), "{}");
        m_home.write(QStringLiteral(".claude-work/settings.json"), "{}");
        m_home.write(QStringLiteral(".codex/auth.json"), "{}");
        m_home.write(QStringLiteral(".claude-empty/notes.txt"), "x");
        m_accountPreferences.setCustomLabel(QStringLiteral("WRK"),
                                            m_home.file(QStringLiteral(".claude-work")));
    }

    // Lets queued work (reveals, deferred deletions) run.
    static void settle()
    {
        for (int i = 0; i < 3; ++i) {
            QApplication::processEvents();
            QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        }
    }

    // The first widget under `root` that search reveals by `anchor`; null when none is.
    static QWidget* anchoredIn(QWidget& root, const QString& anchor)
    {
        for (QWidget* widget : root.findChildren<QWidget*>()) {
            if (settingsAnchor(*widget) == anchor) {
                return widget;
            }
        }
        return nullptr;
    }

    services::AppUpdater m_updater;
    // The updater the view shows; a test points it at its own before the view is made.
    services::AppUpdater* m_shownUpdater = &m_updater;
    system::RecordingDesktopServices m_desktop;
    SettingsWindowController m_controller;
    std::unique_ptr<SettingsView> m_view;
};

} // namespace quillmere::ui::settings::testing
