#include "base/Clock.h"
#include "base/Paths.h"
#include "system/ApplicationEntry.h"
#include "system/AutostartEntry.h"
#include "widgets/contract/WidgetPayload.h"
#include "widgets/extension/WidgetHost.h"
#include "widgets/extension/WidgetHostService.h"
#include "widgets/extension/WidgetRender.h"

#include <QApplication>
#include <QDBusConnection>
#include <QLoggingCategory>

namespace {

namespace extension = quillmere::widgets::extension;
namespace system = quillmere::system;

system::DesktopEntryName hostEntryName()
{
    return system::DesktopEntryName{QStringLiteral("quillmere-widgets"),
                                    QStringLiteral("Quillmere Widgets"),
                                    QStringLiteral("--gallery"), false};
}

// After logind's wake every timeline runs again. The system bus names its slot by text.
void followWake(extension::WidgetHost& host)
{
    QDBusConnection::systemBus().connect(
        QStringLiteral("org.freedesktop.login1"), QStringLiteral("/org/freedesktop/login1"),
        QStringLiteral("org.freedesktop.login1.Manager"), QStringLiteral("PrepareForSleep"), &host,
        SLOT(reloadAfterSleep(bool)));
}

} // namespace

// The desktop widget host: draws Quillmere's widgets on the desktop, or with `--render` one
// widget into an image.
int main(int argc, char** argv)
{
    QApplication application(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Quillmere Widgets"));
    const QStringList arguments = QApplication::arguments().mid(1);
    if (arguments.value(0) == QLatin1String("--render")) {
        return extension::renderToFile(arguments.mid(1));
    }
    QApplication::setQuitOnLastWindowClosed(false);
    const QString executable = QApplication::applicationFilePath();
    extension::WidgetHost host(
        quillmere::base::Clock::system(),
        extension::WidgetHost::Environment{
            extension::WidgetPlacementStore(),
            system::AutostartEntry(quillmere::base::paths::xdgConfigHome(), hostEntryName()),
            executable, &quillmere::widgets::WidgetPayload::read,
            extension::WidgetTimelineRunner::selfReportWriter()});
    extension::WidgetHostService service(host);
    if (!service.registerOn(QDBusConnection::sessionBus()) &&
        extension::WidgetHostService::handOver(QDBusConnection::sessionBus(), arguments)) {
        return 0; // the running host took our arguments
    }
    static_cast<void>(
        system::ApplicationEntry(quillmere::base::paths::xdgDataHome(), hostEntryName())
            .install(executable));
    QObject::connect(&host, &extension::WidgetHost::quitRequested, &application,
                     &QApplication::quit, Qt::QueuedConnection);
    followWake(host);
    host.start(arguments);
    return QApplication::exec();
}
