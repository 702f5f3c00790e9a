#include "support/Looks.h"

#include "ui/kit/CardStyle.h"

#include <QColor>
#include <QGuiApplication>
#include <QPalette>
#include <QScreen>
#include <QWidget>

#include <cmath>

namespace quillmere::testing {

void setLook(QWidget& host, bool dark)
{
    QPalette look = dark ? ui::kit::darkPalette() : host.palette();
    if (!dark) {
        look.setColor(QPalette::Window, QColor(246, 246, 246));
        look.setColor(QPalette::WindowText, Qt::black);
    }
    host.setPalette(look);
    host.setAutoFillBackground(true);
}

int screenPixels(double points)
{
    const double dpi = QGuiApplication::primaryScreen()->logicalDotsPerInchY();
    return static_cast<int>(std::lround(points * dpi / 72.0));
}

} // namespace quillmere::testing
