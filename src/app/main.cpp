#include "agents/ToolServer.h"
#include "app/AntigravityToolContent.h"
#include "app/ApplicationDelegate.h"
#include "app/ClaudeToolContent.h"
#include "app/CodexToolContent.h"
#include "app/CopilotToolContent.h"
#include "app/CursorToolContent.h"
#include "app/GeminiToolContent.h"
#include "app/OpenCodeToolContent.h"
#include "app/QuillmereApp.h"
#include "app/SingleInstance.h"
#include "app/TerminationSignals.h"
#include "app/TrayMenu.h"
#include "base/Clock.h"
#include "base/Files.h"
#include "base/Logging.h"
#include "base/Memory.h"
#include "base/Paths.h"
#include "base/Preferences.h"
#include "base/SerialExecutor.h"
#include "model/AppViewModel.h"
#include "services/AppUpdater.h"
#include "services/CrashReportUploader.h"
#include "services/ProcessSignals.h"
#include "sync/SyncFolderReading.h"
#include "system/ApplicationEntry.h"
#include "system/ApplicationIcon.h"
#include "system/CloudKeyValueStore.h"
#include "system/FreedesktopNotificationCenter.h"
#include "system/InstallLayout.h"
#include "system/WidgetCenter.h"
#include "ui/kit/WindowAppearanceApplier.h"
#include "ui/menubar/NotchController.h"
#include "ui/onboarding/OnboardingPresenter.h"
#include "ui/onboarding/PopoverOpener.h"
#include "ui/popover/PinnedWindowController.h"
#include "ui/popover/PopoverContentView.h"
#include "ui/popover/PopoverWindow.h"
#include "ui/settings/SettingsWindowController.h"

#include <QApplication>
#include <QCoreApplication>
#include <QScopeGuard>
#include <QTimer>
#include <QUrl>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <optional>

using namespace quillmere;

namespace {

constexpr const char* kUsage =
    "Usage: quillmere [quillmere://URL ...]\n"
    "       quillmere --mcp\n"
    "\n"
    "Shows how much of your AI coding tools' allowances you have used, from the desktop's tray.\n"
    "A later start hands its quillmere:// addresses to the running Quillmere and shows it.\n"
    "\n"
    "  --mcp       answer coding agents over the Model Context Protocol on standard input and\n"
    "              output, without any window\n"
    "  --version   print the version and exit\n"
    "  --help      print this text and exit\n";

bool hasArgument(int argc, char** argv, const char* wanted)
{
    return std::any_of(argv + 1, argv + argc,
                       [wanted](const char* arg) { return std::strcmp(arg, wanted) == 0; });
}

// --mcp anywhere in the command line asks for the tool server, the program's own name included.
bool asksForToolServer(int argc, char** argv)
{
    return std::any_of(argv, argv + argc,
                       [](const char* arg) { return std::strcmp(arg, "--mcp") == 0; });
}

// An update started this build to take over: wait (at most a minute) for the old process to
// end, then run as usual. The two arguments are taken out of argv.
void waitForReplacedProcess(int& argc, char** argv)
{
    for (int i = 1; i + 1 < argc; ++i) {
        if (std::strcmp(argv[i], "--wait-for-pid") != 0) {
            continue;
        }
        const long long pid = std::strtoll(argv[i + 1], nullptr, 10);
        services::waitForProcessToEnd(pid, 60);
        std::copy(argv + i + 2, argv + argc + 1, argv + i);
        argc -= 2;
        return;
    }
}

// The first argument that names no option: dashed, and neither --help, --version nor --mcp
// (those are answered before Qt starts; Qt takes its own options out of the list).
std::optional<QString> unknownOption(const QStringList& arguments)
{
    for (const QString& argument : arguments) {
        if (argument.startsWith(QLatin1Char('-'))) {
            return argument;
        }
    }
    return std::nullopt;
}

// Qt ends the process when it finds no display to open windows on; until the application
// stands, that end is told in a sentence instead, and Qt's platform chatter is dropped.
void sayWhenNoDisplay(QtMsgType type, const QMessageLogContext& context, const QString& message)
{
    if (type == QtFatalMsg) {
        std::fputs("Quillmere needs a graphical desktop session, and it found no display to "
                   "show its window on (DISPLAY and WAYLAND_DISPLAY name none it can reach).\n",
                   stderr);
        std::_Exit(1);
    }
    if (context.category && std::strncmp(context.category, "qt.qpa", 6) == 0) {
        return;
    }
    std::fprintf(stderr, "%s\n", qPrintable(message));
}

} // namespace

int main(int argc, char** argv)
{
    // Both the tray program and the tool server hold other tools' tokens and keys in memory.
    base::turnOffCoreDumps();
    // The tool server must not start a GUI or any service: decide before QApplication exists.
    if (asksForToolServer(argc, argv)) {
        return agents::runToolServer();
    }
    // Answered before anything starts, so they reach no running instance and touch no file.
    if (hasArgument(argc, argv, "--help") || hasArgument(argc, argv, "-h")) {
        std::fputs(kUsage, stdout);
        return 0;
    }
    if (hasArgument(argc, argv, "--version")) {
        std::printf("Quillmere %s\n", QUILLMERE_VERSION);
        return 0;
    }

    waitForReplacedProcess(argc, argv);
    // Before any thread starts: the parse workers' heaps give back what a large parse left.
    base::keepThreadHeapsTrimmed();

    // The web sign-in windows' engine shares its GL context with the application's.
    QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
    qInstallMessageHandler(sayWhenNoDisplay);
    QApplication application(argc, argv);
    // Runs just before the application goes, after every later local: a process-wide service's
    // work still running finishes while the event loop it reports to exists.
    const auto finishServiceWork = qScopeGuard([] { base::SerialExecutor::waitForAllIdle(); });
    qInstallMessageHandler(nullptr);
    if (const std::optional<QString> unknown = unknownOption(QApplication::arguments().mid(1))) {
        std::fprintf(stderr,
                     "Quillmere has no option “%s”; run quillmere --help to see the options.\n",
                     qPrintable(*unknown));
        return 2;
    }
    QApplication::setApplicationName(QStringLiteral("Quillmere"));
    QApplication::setApplicationVersion(QStringLiteral(QUILLMERE_VERSION));
    QApplication::setDesktopFileName(QStringLiteral("quillmere"));
    QApplication::setWindowIcon(system::applicationIcon());
    QApplication::setQuitOnLastWindowClosed(false);
    base::installConsoleMessageHandler();

    // First, so that a termination signal from here on ends the run through the event loop.
    app::TerminationSignals terminationSignals;
    terminationSignals.install();
    const QMetaObject::Connection earlyQuit =
        QObject::connect(&terminationSignals, &app::TerminationSignals::terminationRequested,
                         &application, &QApplication::quit);

    app::SingleInstance instance(base::Clock::system());
    if (const std::optional<QString> untrusted = app::SingleInstance::untrustedPlace()) {
        std::fprintf(stderr, "%s\n", qPrintable(*untrusted));
    } else if (!instance.listen()) {
        const QStringList arguments = QApplication::arguments().mid(1);
        switch (app::SingleInstance::forward(arguments)) {
        case app::SingleInstance::Forwarded::Delivered:
            return 0;
        case app::SingleInstance::Forwarded::Refused:
            std::fprintf(stderr, "%s\n", qPrintable(app::SingleInstance::refusedText()));
            return 1;
        case app::SingleInstance::Forwarded::NoInstance:
            break;
        }
    }

    // Keeps the desktop's entry (and so the "quillmere:" link handler) pointing at this program,
    // or at the installed one where a package put its entry.
    if (const base::Status registered = system::ApplicationEntry().install(
            system::launcherPath(QCoreApplication::applicationFilePath()));
        !registered) {
        qWarning("%s", qPrintable(registered.message()));
    }

    // Crash records and reports, from here on; after the single-instance check so that a start
    // that only hands over its arguments records nothing.
    services::startCrashReporting(base::Preferences::shared(), base::Clock::system());
    // Writes cut short by a crash or a kill leave their temporaries behind; only the running
    // instance sweeps, so no write of a live process is taken.
    base::removeStaleTemporaries(base::paths::supportFolder());
    base::removeStaleTemporaries(base::paths::configFolder());

    // From here on the program's store keeps what other computers put in the sync folder only
    // as far as something here reads it.
    system::CloudKeyValueStore::shared().setReadingRules(sync::syncFolderReadingRules());

    system::FreedesktopNotificationCenter notices(base::Clock::system());
    // While one of Quillmere's windows has the keyboard focus the user sees the figures there.
    app::ApplicationDelegate::installPresentationRule(notices);
    app::QuillmereApp quillmere(base::Preferences::shared(), notices);
    app::ApplicationDelegate& delegate = quillmere.delegate();
    QObject::connect(&instance, &app::SingleInstance::argumentsReceived, &delegate,
                     &app::ApplicationDelegate::handleLaterStart);
    delegate.handleReopen(QApplication::arguments().mid(1));

    // Every window takes the look "QM.appearanceMode" asks for, from its first showing on.
    app::WindowAppearanceBinding appearance(base::Preferences::shared());

    // Quitting closes every window; the pinned window stays recorded open for the next start.
    ui::popover::PinnedWindowController& pinned = ui::popover::PinnedWindowController::shared();
    const auto quit = [&pinned] {
        pinned.prepareForQuit();
        QApplication::quit();
    };
    QObject::disconnect(earlyQuit);
    QObject::connect(&terminationSignals, &app::TerminationSignals::terminationRequested,
                     &application, quit);

    app::TrayMenu tray(quillmere.appViewModel(), base::Preferences::shared(),
                       base::Clock::system());
    QObject::connect(&tray, &app::TrayMenu::quitRequested, &application, quit);
    const bool trayAvailable = tray.show();
    quillmere.setTrayAvailable(trayAvailable);
    if (!trayAvailable) {
        pinned.setWithoutTray(quit);
    }

    // Claude's, Codex's and Cursor's tabs show their own views over the chosen account;
    // Copilot's, OpenCode's, Antigravity's and Gemini's their own cards.
    app::installClaudeToolContent();
    app::installCodexToolContent();
    app::installCopilotToolContent();
    app::installCursorToolContent();
    app::installOpenCodeToolContent();
    app::installAntigravityToolContent();
    app::installGeminiToolContent();

    // A click on the tray icon, a "quillmere:" link and "Open Quillmere" all open the popover.
    ui::popover::PopoverWindow popover(quillmere.appViewModel(), services::AppUpdater::shared(),
                                       base::Preferences::shared(), base::Clock::system());
    services::AppUpdater& updater = services::AppUpdater::shared();
    popover.content().onOpenChanged = [&tray, &updater](bool open) {
        tray.setPopoverOpen(open);
        ui::onboarding::PopoverOpener::shared().setPopoverOpen(open);
        updater.setPopoverOpen(open);
    };
    // Code elsewhere (the hot key, the tour) opens the popover as a click on the icon would,
    // and onboarding shows the icon as the tray draws it.
    if (trayAvailable) {
        ui::onboarding::PopoverOpener::shared().capture(tray.statusItem());
    }
    // An installed update has started the new build, which waits for this process to end.
    QObject::connect(&updater, &services::AppUpdater::terminationRequested, &application, quit);
    updater.start();
    // Placed widgets come back with Quillmere, also when their host did not start at login.
    static_cast<void>(system::startWidgetHostIfPlaced());
    // While the island stands in for the tray icon, it opens into the popover's content.
    ui::menubar::NotchController& notch = ui::menubar::NotchController::shared();
    QObject::connect(&tray, &app::TrayMenu::popoverRequested, &popover, [&popover, &tray, &notch] {
        if (notch.isActive()) {
            notch.toggle();
        } else {
            popover.toggle(tray.iconGeometry());
        }
    });
    // A "quillmere:" link and a later start show the popover; without a tray, the pinned window.
    const auto showRunningInstance = [&popover, &tray, &notch, &pinned, &quillmere, trayAvailable] {
        if (notch.isActive()) {
            notch.open();
        } else if (trayAvailable) {
            popover.showAt(tray.iconGeometry());
        } else {
            pinned.show(quillmere.appViewModel());
        }
    };
    QObject::connect(&quillmere.appViewModel(), &app::AppViewModel::popoverRequested, &popover,
                     showRunningInstance);
    // A later start opens the settings while the user wants that, else shows Quillmere.
    ui::settings::SettingsWindowController& settings =
        ui::settings::SettingsWindowController::shared();
    QObject::connect(&delegate, &app::ApplicationDelegate::showRequested, &popover,
                     [&settings, showRunningInstance, trayAvailable] {
                         // Onboarding still due takes the reopen for itself.
                         if (ui::onboarding::OnboardingPresenter::shared().presentIfNeeded()) {
                             return;
                         }
                         // Without a tray the window is all there is to bring back.
                         if (!trayAvailable || !settings.handleRelaunch()) {
                             showRunningInstance();
                         }
                     });
    QObject::connect(&tray, &app::TrayMenu::settingsRequested, &popover, [&settings] {
        ui::onboarding::PopoverOpener::shared().close();
        settings.show(false);
    });
    QObject::connect(&popover, &ui::popover::PopoverWindow::quitRequested, &application, quit);

    // The launch task runs once the event loop turns, as the tray label first shows.
    QTimer::singleShot(0, &quillmere, [&quillmere] { quillmere.performLaunch(); });
    // Termination writes what must not be lost, whether by "Quit" or by a signal.
    QObject::connect(&application, &QCoreApplication::aboutToQuit, &delegate,
                     &app::ApplicationDelegate::applicationWillTerminate);

    const int status = QApplication::exec();
    notch.stop();
    services::stopCrashReporting();
    return status;
}
