/*
 * Shows a finished label image in a dark capsule at the top centre of the primary screen.
 * setLabel() stores the image, fixes the window's size around it and then places the window;
 * paintEvent() centres the image in whatever size resulted. Presses are turned into signals, and
 * the window keeps no state besides the image.
 */
#include "ui/menubar/MenuBarIslandWindow.h"

#include <QGuiApplication>
#include <QMouseEvent>
#include <QPainter>
#include <QScreen>

#include <algorithm>
#include <cmath>

namespace quillmere::ui::menubar {

namespace {

constexpr double kPadding = 10.0;
constexpr double kMinimumHeight = 28.0;

} // namespace

MenuBarIslandWindow::MenuBarIslandWindow(QWidget* parent)
    : QWidget(parent, Qt::Tool | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint |
                          Qt::WindowDoesNotAcceptFocus)
{
    // Without a translucent background the corners outside the capsule would be painted as a solid
    // rectangle.
    setAttribute(Qt::WA_TranslucentBackground);
    setAttribute(Qt::WA_ShowWithoutActivating);
    setWindowTitle(QStringLiteral("Quillmere"));
}

void MenuBarIslandWindow::setLabel(const QImage& label)
{
    m_label = label;
    const QSizeF size = m_label.deviceIndependentSize();
    // A label of 100 by 22 points gives a window of 120 by 28. The size has to be set before
    // placeAtTop(), which centres by the current width.
    setFixedSize(static_cast<int>(std::ceil(size.width() + 2 * kPadding)),
                 static_cast<int>(std::ceil(std::max(size.height() + 6, kMinimumHeight))));
    placeAtTop();
    update();
}

void MenuBarIslandWindow::placeAtTop()
{
    const QScreen* screen = QGuiApplication::primaryScreen();
    if (!screen) {
        return;
    }
    const QRect area = screen->availableGeometry();
    move(area.center().x() - width() / 2, area.top());
}

void MenuBarIslandWindow::paintEvent(QPaintEvent* /*event*/)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    painter.setBrush(QColor(20, 20, 20, 235));
    const double radius = height() / 2.0;
    painter.drawRoundedRect(QRectF(rect()), radius, radius);
    const QSizeF size = m_label.deviceIndependentSize();
    painter.drawImage(QPointF((width() - size.width()) / 2, (height() - size.height()) / 2),
                      m_label);
}

void MenuBarIslandWindow::mousePressEvent(QMouseEvent* event)
{
    // Control with a left click counts as a right click, so it has to be tested before the plain
    // left click. Other buttons raise no signal.
    if (event->button() == Qt::RightButton ||
        (event->button() == Qt::LeftButton && event->modifiers().testFlag(Qt::ControlModifier))) {
        Q_EMIT contextMenuRequested(event->globalPosition().toPoint());
    } else if (event->button() == Qt::LeftButton) {
        // Both values are in window coordinates and include the padding, so a receiver has to take
        // off the centring margin before it looks up a section.
        Q_EMIT clicked(event->position().x(), width());
    }
    event->accept();
}

} // namespace quillmere::ui::menubar
