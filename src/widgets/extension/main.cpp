#include <QApplication>

// The desktop widget host. It reads the widget payload and draws the widgets once they exist;
// until then it starts and waits.
int main(int argc, char** argv)
{
    QApplication application(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Quillmere Widgets"));
    QApplication::setQuitOnLastWindowClosed(false);
    return QApplication::exec();
}
