#include "widgets/extension/WidgetRender.h"

#include <QApplication>

// The desktop widget host: draws Quillmere's widgets on the desktop, or with `--render` one
// widget into an image.
int main(int argc, char** argv)
{
    QApplication application(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Quillmere Widgets"));
    const QStringList arguments = QApplication::arguments().mid(1);
    if (arguments.value(0) == QLatin1String("--render")) {
        return quillmere::widgets::extension::renderToFile(arguments.mid(1));
    }
    QApplication::setQuitOnLastWindowClosed(false);
    return QApplication::exec();
}
