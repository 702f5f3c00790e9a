#include "agents/ToolServer.h"
#include "app/AppViewModel.h"
#include "app/ClaudeToolContent.h"
#include "app/QuillmereApp.h"
#include "app/SingleInstance.h"
#include "app/TerminationSignals.h"
#include "app/TrayMenu.h"
#include "base/Clock.h"
#include "base/Logging.h"
#include "base/Preferences.h"
#include "services/AppUpdater.h"
#include "system/ApplicationEntry.h"
#include "system/FreedesktopNotificationCenter.h"
#include "ui/menubar/NotchController.h"
#include "ui/popover/PopoverContentView.h"
#include "ui/popover/PopoverWindow.h"

#include <QApplication>
#include <QTimer>
#include <QUrl>

#include <algorithm>
#include <cstring>

using namespace quillmere;

int main(int argc, char** argv)
{
    // The tool server must not start a GUI or any service: decide before QApplication exists.
    if (std::any_of(argv, argv + argc,
                    [](const char* arg) { return std::strcmp(arg, "--mcp") == 0; })) {
        return agents::runToolServer();
    }

    QApplication application(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Quillmere"));
    QApplication::setApplicationVersion(QStringLiteral(QUILLMERE_VERSION));
    QApplication::setDesktopFileName(QStringLiteral("quillmere"));
    QApplication::setQuitOnLastWindowClosed(false);
    base::installConsoleMessageHandler();

    // First, so that a termination signal from here on ends the run through the event loop.
    app::TerminationSignals terminationSignals;
    terminationSignals.install();
    QObject::connect(&terminationSignals, &app::TerminationSignals::terminationRequested,
                     &application, &QApplication::quit);

    app::SingleInstance instance;
    if (!instance.listen()) {
        const QStringList arguments = QApplication::arguments().mid(1);
        if (app::SingleInstance::forward(arguments)) {
            return 0;
        }
    }

    // Keeps the desktop's entry (and so the "quillmere:" link handler) pointing at this program.
    if (const base::Status registered =
            system::ApplicationEntry().install(QCoreApplication::applicationFilePath());
        !registered) {
        qWarning("%s", qPrintable(registered.message()));
    }

    system::FreedesktopNotificationCenter notices(base::Clock::system());
    app::QuillmereApp quillmere(base::Preferences::shared(), notices);
    app::ApplicationDelegate& delegate = quillmere.delegate();
    QObject::connect(&instance, &app::SingleInstance::argumentsReceived, &delegate,
                     &app::ApplicationDelegate::handleReopen);
    delegate.handleReopen(QApplication::arguments().mid(1));

    app::TrayMenu tray(quillmere.appViewModel(), base::Preferences::shared(),
                       base::Clock::system());
    QObject::connect(&tray, &app::TrayMenu::quitRequested, &application, &QApplication::quit);
    tray.show();

    // Claude's tab shows its own view over the chosen account.
    app::installClaudeToolContent();

    // A click on the tray icon, a "quillmere:" link and "Open Quillmere" all open the popover.
    ui::popover::PopoverWindow popover(quillmere.appViewModel(), services::AppUpdater::shared(),
                                       base::Preferences::shared(), base::Clock::system());
    popover.content().onOpenChanged = [&tray](bool open) { tray.setPopoverOpen(open); };
    // While the island stands in for the tray icon, it opens into the popover's content.
    ui::menubar::NotchController& notch = ui::menubar::NotchController::shared();
    QObject::connect(&tray, &app::TrayMenu::popoverRequested, &popover, [&popover, &tray, &notch] {
        if (notch.isActive()) {
            notch.toggle();
        } else {
            popover.toggle(tray.iconGeometry());
        }
    });
    QObject::connect(&quillmere.appViewModel(), &app::AppViewModel::popoverRequested, &popover,
                     [&popover, &tray, &notch] {
                         if (notch.isActive()) {
                             notch.open();
                         } else {
                             popover.showAt(tray.iconGeometry());
                         }
                     });
    QObject::connect(&popover, &ui::popover::PopoverWindow::quitRequested, &application,
                     &QApplication::quit);

    // The launch task runs once the event loop turns, as the tray label first shows.
    QTimer::singleShot(0, &quillmere, [&quillmere] { quillmere.performLaunch(); });
    // Termination writes what must not be lost, whether by "Quit" or by a signal.
    QObject::connect(&application, &QCoreApplication::aboutToQuit, &delegate,
                     &app::ApplicationDelegate::applicationWillTerminate);

    return QApplication::exec();
}
