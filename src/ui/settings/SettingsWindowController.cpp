/*
 * Creates the settings window on demand and brings the same one forward on later requests. show()
 * is the central path: makeWindow() builds the window around a SettingsView if there is none, then
 * its look and stacking are refreshed before it is shown and raised. The model and updater have to
 * be set before the first show(), because the view takes them by reference. The window is deleted
 * at aboutToQuit, while the application object still exists.
 */
#include "ui/settings/SettingsWindowController.h"

#include "base/Preferences.h"
#include "model/AppViewModel.h"
#include "model/AppearanceMode.h"
#include "model/SettingsKeys.h"
#include "services/AppUpdater.h"
#include "system/LinuxDesktopServices.h"
#include "ui/kit/WindowAppearanceApplier.h"
#include "ui/settings/SettingsView.h"

#include <QApplication>
#include <QCoreApplication>
#include <QGuiApplication>
#include <QLoggingCategory>
#include <QScreen>
#include <QVBoxLayout>

#include <algorithm>

Q_LOGGING_CATEGORY(lcSettings, "quillmere.settings")
Q_LOGGING_CATEGORY(lcRelaunch, "quillmere.Relaunch")

namespace quillmere::ui::settings {

SettingsWindowController::SettingsWindowController(base::Preferences& preferences,
                                                   system::DesktopServices& desktop)
    : m_preferences(preferences)
    , m_desktop(desktop)
{
}

SettingsWindowController::~SettingsWindowController()
{
    // The shared controller outlives the application object: a window left then is left alone.
    if (QCoreApplication::instance()) {
        // Once the aboutToQuit handler has run, the pointer is null and this does nothing. The
        // view is a child of the window and goes with it.
        delete m_window;
    }
}

SettingsWindowController& SettingsWindowController::shared()
{
    // Allocated and never deleted, so the reference the controller keeps stays valid through its
    // own destruction at process exit.
    static system::LinuxDesktopServices* const desktop = new system::LinuxDesktopServices();
    static SettingsWindowController controller(base::Preferences::shared(), *desktop);
    return controller;
}

void SettingsWindowController::setAppViewModel(app::AppViewModel* model)
{
    m_appViewModel = model;
}

void SettingsWindowController::setUpdater(services::AppUpdater* updater)
{
    m_updater = updater;
}

app::AppViewModel* SettingsWindowController::appViewModel() const
{
    return m_appViewModel;
}

services::AppUpdater* SettingsWindowController::updater() const
{
    return m_updater;
}

SettingsView* SettingsWindowController::view() const
{
    return m_view;
}

void SettingsWindowController::applyAppearance(QWidget& window,
                                               const base::Preferences& preferences)
{
    app::WindowAppearanceApplier::apply(window, app::storedAppearanceMode(preferences));
}

bool SettingsWindowController::keptAboveWindowShown(const QWidget* except)
{
    const QWidgetList windows = QApplication::topLevelWidgets();
    // windowType() gives the type without the hint flags, so a Qt::Tool or Qt::Popup window kept
    // on top is passed over while a plain window with the same hint counts.
    return std::any_of(windows.cbegin(), windows.cend(), [except](const QWidget* window) {
        // Popovers and panels are tool windows that close on their own; they don't count.
        return window != except && window->isVisible() && window->windowType() == Qt::Window &&
               window->windowFlags().testFlag(Qt::WindowStaysOnTopHint);
    });
}

void SettingsWindowController::show(bool activate)
{
    if (!m_window) {
        if (!m_appViewModel || !m_updater) {
            return;
        }
        makeWindow();
    }
    applyAppearance(*m_window, m_preferences);
    // raise() cannot lift a window over one kept above the others (the floating window): while
    // such a window is shown, Settings is kept above too, or it would open underneath.
    const bool above = keptAboveWindowShown(m_window);
    // Changing a window flag hides a window that is already shown, so the flag is touched only
    // when it differs, and show() has to come after it.
    if (m_window->windowFlags().testFlag(Qt::WindowStaysOnTopHint) != above) {
        m_window->setWindowFlag(Qt::WindowStaysOnTopHint, above);
    }
    m_window->show();
    m_window->raise();
    // A minimized window is restored and activated even when `activate` is false. Only the
    // minimized bit is cleared, so a maximized window comes back maximized.
    if (activate || m_window->isMinimized()) {
        m_window->setWindowState(m_window->windowState() & ~Qt::WindowMinimized);
        m_window->activateWindow();
    }
}

bool SettingsWindowController::handleRelaunch()
{
    const bool enabled = SettingsKeys::openSettingsOnRelaunch.read(m_preferences);
    const auto text = [](bool value) {
        return value ? QStringLiteral("true") : QStringLiteral("false");
    };
    qCInfo(lcRelaunch).noquote() << QStringLiteral("reopen: hasVisibleWindows=%1 enabled=%2")
                                        .arg(text(m_window && m_window->isVisible()),
                                             text(enabled));
    if (!enabled) {
        return false;
    }
    show(true);
    // show() makes no window while the model or updater is missing; the pointer is then still null
    // and the caller learns that nothing opened.
    return m_window != nullptr;
}

void SettingsWindowController::makeWindow()
{
    auto* window = new QWidget(nullptr, Qt::Window);
    window->setWindowTitle(QStringLiteral("Quillmere"));
    window->resize(kWidth, kHeight);
    // Resizable: on a short screen or at a larger font scale a fixed window would cut panes off.
    window->setMinimumSize(kWidth, kMinimumHeight);
    auto* layout = new QVBoxLayout(window);
    layout->setContentsMargins(0, 0, 0, 0);
    m_view = new SettingsView(*this, *m_appViewModel, *m_updater, m_preferences, m_desktop, window);
    layout->addWidget(m_view);
    if (const QScreen* screen = QGuiApplication::primaryScreen()) {
        // On an available area of 1920x1080 at the origin the two centers are (959, 539) and (309,
        // 343), which puts the window at (650, 196).
        window->move(screen->availableGeometry().center() - window->rect().center());
    }
    // The controller is no QObject, so the application serves as the connection's context. The
    // lambda reads m_window when it runs, which is why connecting before the assignment below
    // works.
    QCoreApplication* application = QCoreApplication::instance();
    QObject::connect(application, &QCoreApplication::aboutToQuit, application,
                     [this] { delete m_window; });
    m_window = window;
}

} // namespace quillmere::ui::settings
