#include "base/Clock.h"
#include "base/Memory.h"
#include "base/Paths.h"
#include "system/ApplicationEntry.h"
#include "system/ApplicationIcon.h"
#include "system/AutostartEntry.h"
#include "widgets/contract/WidgetPayload.h"
#include "widgets/extension/WidgetHost.h"
#include "widgets/extension/WidgetHostService.h"
#include "widgets/extension/WidgetRender.h"

#include <QApplication>
#include <QDBusConnection>
#include <QLoggingCategory>

#include <cstdio>
#include <cstring>

namespace {

namespace extension = quillmere::widgets::extension;
namespace system = quillmere::system;

system::DesktopEntryName hostEntryName()
{
    return system::widgetHostEntryName();
}

// After logind's wake every timeline runs again. The system bus names its slot by text.
void followWake(extension::WidgetHost& host)
{
    QDBusConnection::systemBus().connect(
        QStringLiteral("org.freedesktop.login1"), QStringLiteral("/org/freedesktop/login1"),
        QStringLiteral("org.freedesktop.login1.Manager"), QStringLiteral("PrepareForSleep"), &host,
        SLOT(reloadAfterSleep(bool)));
}

constexpr const char* kUsage =
    "Usage: quillmere-widgets [--gallery]\n"
    "       quillmere-widgets --render KIND FAMILY IMAGE.png\n"
    "\n"
    "Shows Quillmere's widgets on the desktop. A later start hands its options to the running\n"
    "host.\n"
    "\n"
    "  --gallery   open the gallery of widgets to place\n"
    "  --render    draw one widget into a PNG image and exit\n"
    "  --help      print this text and exit\n";

bool isKnownOption(const QString& argument)
{
    return argument == QLatin1String("--gallery");
}

} // namespace

// The desktop widget host: draws Quillmere's widgets on the desktop, or with `--render` one
// widget into an image.
int main(int argc, char** argv)
{
    // The host reads every tool's figures and keeps the payload in memory, as the tray program
    // does: no core file may hold them.
    quillmere::base::turnOffCoreDumps();
    // Answered before a display is needed.
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--help") == 0 || std::strcmp(argv[i], "-h") == 0) {
            std::fputs(kUsage, stdout);
            std::fputs(qPrintable(extension::renderChoicesText()), stdout);
            return 0;
        }
    }
    // A picture written to a file needs no screen: without a display it is drawn offscreen.
    const bool rendering = argc > 1 && std::strcmp(argv[1], "--render") == 0;
    if (rendering && qEnvironmentVariableIsEmpty("DISPLAY") &&
        qEnvironmentVariableIsEmpty("WAYLAND_DISPLAY")) {
        qputenv("QT_QPA_PLATFORM", "offscreen");
    }
    QApplication application(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Quillmere Widgets"));
    QApplication::setDesktopFileName(hostEntryName().file);
    QApplication::setWindowIcon(system::applicationIcon());
    const QStringList arguments = QApplication::arguments().mid(1);
    if (arguments.value(0) == QLatin1String("--render")) {
        return extension::renderToFile(arguments.mid(1));
    }
    for (const QString& argument : arguments) {
        if (!isKnownOption(argument)) {
            std::fprintf(stderr,
                         "Quillmere Widgets has no option “%s”; run quillmere-widgets --help to "
                         "see the options.\n",
                         qPrintable(argument));
            return 2;
        }
    }
    QApplication::setQuitOnLastWindowClosed(false);
    const QString executable = QApplication::applicationFilePath();
    extension::WidgetHost host(
        quillmere::base::Clock::system(),
        extension::WidgetHost::Environment{
            extension::WidgetPlacementStore(),
            system::AutostartEntry(quillmere::base::paths::xdgConfigHome(), hostEntryName()),
            executable, [] { return quillmere::widgets::WidgetPayload::read(); },
            extension::WidgetTimelineRunner::selfReportWriter()});
    extension::WidgetHostService service(host);
    if (!service.registerOn(QDBusConnection::sessionBus()) &&
        extension::WidgetHostService::handOver(QDBusConnection::sessionBus(), arguments)) {
        return 0; // the running host took our arguments
    }
    static_cast<void>(system::ApplicationEntry(hostEntryName()).install(executable));
    QObject::connect(&host, &extension::WidgetHost::quitRequested, &application,
                     &QApplication::quit, Qt::QueuedConnection);
    followWake(host);
    host.start(arguments);
    return QApplication::exec();
}
