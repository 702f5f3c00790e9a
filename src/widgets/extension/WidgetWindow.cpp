/*
 * Shows one placed widget and turns mouse input into links, moves and menu requests. Each paint
 * refills the list of link frames, and clicks and tooltips search that same list, so they answer
 * for what was last drawn. A left press, the moves after it and the release share the press
 * position and a drag flag, which decide whether the release reports a new position or a link.
 * Nothing is stored or opened here: the results leave as signals.
 */
#include "widgets/extension/WidgetWindow.h"

#include "widgets/extension/WidgetTimelineRunner.h"
#include "widgets/extension/WidgetViews.h"

#include <QApplication>
#include <QContextMenuEvent>
#include <QHelpEvent>
#include <QMenu>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QToolTip>

namespace quillmere::widgets::extension {

namespace {

constexpr double kCornerRadius = 20.0;

} // namespace

WidgetWindow::WidgetWindow(const WidgetPlacement& placement, WidgetTimelineRunner& runner,
                           QWidget* parent)
    : QWidget(parent, Qt::Tool | Qt::FramelessWindowHint | Qt::WindowStaysOnBottomHint)
    , m_placement(placement)
    , m_runner(runner)
{
    setAttribute(Qt::WA_TranslucentBackground);
    setAttribute(Qt::WA_ShowWithoutActivating);
    setWindowTitle(describe(placement.kind).displayName);
    setFixedSize(familySize(placement.family));
    move(placement.position);
    // `this` as the context object ends the connection with the window, since the runner lives
    // longer.
    connect(&m_runner, &WidgetTimelineRunner::entryChanged, this, [this] { update(); });
}

QUrl WidgetWindow::linkAt(const QPointF& point) const
{
    // The first matching frame wins where frames overlap. Frames without a URL are passed over,
    // and a point in no frame gets the entry's own link.
    for (const WidgetLink& link : m_links) {
        if (!link.url.isEmpty() && link.frame.contains(point)) {
            return link.url;
        }
    }
    return m_runner.currentEntry().link();
}

QString WidgetWindow::noteAt(const QPointF& point) const
{
    for (const WidgetLink& link : m_links) {
        if (!link.note.isEmpty() && link.frame.contains(point)) {
            return link.note;
        }
    }
    return {};
}

bool WidgetWindow::event(QEvent* event)
{
    if (event->type() != QEvent::ToolTip) {
        return QWidget::event(event);
    }
    const auto* help = static_cast<QHelpEvent*>(event);
    const QString note = noteAt(help->pos());
    if (note.isEmpty()) {
        // Takes away a note still showing from a figure the pointer has left.
        QToolTip::hideText();
        event->ignore();
        return true;
    }
    QToolTip::showText(help->globalPos(), note, this);
    return true;
}

void WidgetWindow::paintEvent(QPaintEvent* /*event*/)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    QPainterPath shape;
    shape.addRoundedRect(QRectF(rect()), kCornerRadius, kCornerRadius);
    painter.setClipPath(shape);
    // Must come before painting, or frames of an earlier entry could still answer clicks.
    m_links.clear();
    paintWidget(painter, QRectF(rect()), m_runner.currentEntry(), m_placement.family,
                WidgetStyle::desktop(), &m_links);
}

void WidgetWindow::mousePressEvent(QMouseEvent* event)
{
    if (event->button() != Qt::LeftButton) {
        QWidget::mousePressEvent(event);
        return;
    }
    // Global coordinates, because the window moves under the pointer during a drag and local ones
    // would shift with it.
    m_pressAt = event->globalPosition().toPoint();
    m_pressWindowAt = pos();
    m_dragging = false;
}

void WidgetWindow::mouseMoveEvent(QMouseEvent* event)
{
    if (!m_pressAt) {
        return;
    }
    const QPoint delta = event->globalPosition().toPoint() - *m_pressAt;
    // With a start distance of 10, a move by (6, 3) adds up to 9 and still counts as a click. Once
    // a drag has begun the distance no longer matters, so the window can be dragged back to its
    // start.
    if (!m_dragging && delta.manhattanLength() < QApplication::startDragDistance()) {
        return;
    }
    m_dragging = true;
    move(m_pressWindowAt + delta);
}

void WidgetWindow::mouseReleaseEvent(QMouseEvent* event)
{
    if (event->button() != Qt::LeftButton || !m_pressAt) {
        QWidget::mouseReleaseEvent(event);
        return;
    }
    m_pressAt.reset();
    if (m_dragging) {
        m_dragging = false;
        // Updated before the signal, so a slot that reads placement() sees the new position.
        m_placement.position = pos();
        Q_EMIT moved(m_placement.id, pos());
        return;
    }
    Q_EMIT linkActivated(linkAt(event->position()));
}

void WidgetWindow::contextMenuEvent(QContextMenuEvent* event)
{
    QMenu menu(this);
    QAction* edit = menu.addAction(QStringLiteral("Edit Widget\u2026"), this,
                                   [this] { Q_EMIT editRequested(m_placement.id); });
    // The All Accounts widget has nothing to choose.
    edit->setEnabled(m_placement.kind != WidgetKind::Accounts);
    menu.addAction(QStringLiteral("Remove Widget"), this,
                   [this] { Q_EMIT removeRequested(m_placement.id); });
    menu.exec(event->globalPos());
}

} // namespace quillmere::widgets::extension
