#include "agents/ToolServer.h"
#include "app/SingleInstance.h"
#include "app/TrayMenu.h"

#include <QApplication>

#include <algorithm>
#include <cstring>

using namespace quillmere;

int main(int argc, char** argv)
{
    // The tool server must not start a GUI or any service: decide before QApplication exists.
    if (std::any_of(argv + 1, argv + argc,
                    [](const char* arg) { return std::strcmp(arg, "--mcp") == 0; })) {
        return agents::runToolServer();
    }

    QApplication application(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Quillmere"));
    QApplication::setApplicationVersion(QStringLiteral(QUILLMERE_VERSION));
    QApplication::setDesktopFileName(QStringLiteral("quillmere"));
    QApplication::setQuitOnLastWindowClosed(false);

    app::SingleInstance instance;
    if (!instance.listen()) {
        const QStringList arguments = QApplication::arguments().mid(1);
        if (app::SingleInstance::forward(arguments)) {
            return 0;
        }
    }

    app::TrayMenu tray;
    QObject::connect(&tray, &app::TrayMenu::quitRequested, &application, &QApplication::quit);
    tray.show();

    return QApplication::exec();
}
