/*
 * Gives widgets a light or dark palette and compares two images of a widget tree pixel by pixel.
 * One list of differing points serves both the report and the marked image. The report traces each
 * point down to the widget drawn there and gathers the descriptions in a set, so many pixels of
 * one widget make one entry.
 */
#include "support/Looks.h"

#include "ui/kit/CardStyle.h"

#include <QApplication>
#include <QColor>
#include <QGuiApplication>
#include <QLabel>
#include <QList>
#include <QPalette>
#include <QPoint>
#include <QRect>
#include <QScreen>
#include <QStyle>
#include <QWidget>

#include <algorithm>
#include <cmath>
#include <cstdlib>

namespace quillmere::testing {
namespace {

// A channel off by more than this is a colour, not anti-aliasing.
constexpr int kColourTolerance = 24;

bool differs(QRgb a, QRgb b)
{
    // The largest gap in a single channel decides, not the sum: 100 against 124 still matches, 125
    // differs. Alpha is not compared.
    return std::max({std::abs(qRed(a) - qRed(b)), std::abs(qGreen(a) - qGreen(b)),
                     std::abs(qBlue(a) - qBlue(b))}) > kColourTolerance;
}

// The pixels where the two images differ, over the part both cover.
QList<QPoint> differingPixels(const QImage& drawn, const QImage& expected)
{
    // Both images become 32-bit so that a scan line can be read as QRgb values, whatever format
    // came in.
    const QImage a = drawn.convertToFormat(QImage::Format_ARGB32);
    const QImage b = expected.convertToFormat(QImage::Format_ARGB32);
    const QRect both = a.rect() & b.rect();
    QList<QPoint> found;
    for (int y = both.top(); y <= both.bottom(); ++y) {
        const auto* lineA = reinterpret_cast<const QRgb*>(a.constScanLine(y));
        const auto* lineB = reinterpret_cast<const QRgb*>(b.constScanLine(y));
        for (int x = both.left(); x <= both.right(); ++x) {
            if (differs(lineA[x], lineB[x])) {
                found.append(QPoint(x, y));
            }
        }
    }
    return found;
}

// The topmost visible widget drawn at `point` of `root`, those that let clicks through included.
const QWidget& drawnAt(const QWidget& root, const QPoint& point)
{
    const QObjectList& children = root.children();
    // Later siblings are stacked above earlier ones, so the walk runs backwards and the first hit
    // is the one on top.
    for (auto child = children.rbegin(); child != children.rend(); ++child) {
        const auto* widget = qobject_cast<const QWidget*>(*child);
        if (widget && !widget->isWindow() && widget->isVisible() &&
            widget->geometry().contains(point)) {
            // The point moves into the child's coordinates before the descent: (30, 20) becomes
            // (10, 15) in a child at (20, 5).
            return drawnAt(*widget, widget->mapFromParent(point));
        }
    }
    return root;
}

std::string describe(const QWidget& widget)
{
    QString text = QString::fromLatin1(widget.metaObject()->className());
    if (!widget.objectName().isEmpty()) {
        text += QStringLiteral(" #") + widget.objectName();
    }
    if (const auto* label = qobject_cast<const QLabel*>(&widget)) {
        text += QStringLiteral(" \"") + label->text().left(40) + QStringLiteral("\"");
    }
    if (const QWidget* parent = widget.parentWidget()) {
        text += QStringLiteral(" in ") + QString::fromLatin1(parent->metaObject()->className());
    }
    return text.toStdString();
}

} // namespace

void setLook(QWidget& host, bool dark)
{
    // Light keeps the host's own palette apart from the two roles set below, while dark replaces
    // it whole.
    QPalette look = dark ? ui::kit::darkPalette() : host.palette();
    if (!dark) {
        look.setColor(QPalette::Window, QColor(246, 246, 246));
        look.setColor(QPalette::WindowText, Qt::black);
    }
    host.setPalette(look);
    host.setAutoFillBackground(true);
}

QPalette lookPalette(bool dark)
{
    return dark ? ui::kit::darkPalette() : QApplication::style()->standardPalette();
}

std::set<std::string> differingWidgets(const QWidget& root, const QImage& drawn,
                                       const QImage& expected)
{
    std::set<std::string> found;
    for (const QPoint& point : differingPixels(drawn, expected)) {
        // Image pixels are used as coordinates of root, which fits grabs with one pixel per widget
        // unit.
        found.insert(describe(drawnAt(root, point)));
    }
    return found;
}

QImage markDifferences(const QImage& drawn, const QImage& expected)
{
    // In an indexed format setPixel() would take a colour table index instead of a colour.
    QImage marked = drawn.convertToFormat(QImage::Format_ARGB32);
    for (const QPoint& point : differingPixels(drawn, expected)) {
        marked.setPixel(point, qRgb(255, 0, 255));
    }
    return marked;
}

int screenPixels(double points)
{
    const double dpi = QGuiApplication::primaryScreen()->logicalDotsPerInchY();
    // A point is 1/72 inch: 10 points at 96 dots an inch give 13.33, rounded to 13.
    return static_cast<int>(std::lround(points * dpi / 72.0));
}

} // namespace quillmere::testing
