#pragma once

#include "widgets/extension/WidgetPaint.h"
#include "widgets/extension/WidgetPlacements.h"

#include <QPoint>
#include <QString>
#include <QWidget>

#include <optional>

namespace quillmere::widgets::extension {

class WidgetTimelineRunner;

// One placed widget on the desktop: a frameless window below the others and off the taskbar,
// drawing its runner's current entry. Dragging moves it; a click opens the link under the
// pointer, and a pointer resting on a figure's note mark is told the note; its context menu
// offers "Edit Widget…" and "Remove Widget". Main thread; the runner
// must outlive the window.
class WidgetWindow : public QWidget {
    Q_OBJECT

public:
    WidgetWindow(const WidgetPlacement& placement, WidgetTimelineRunner& runner,
                 QWidget* parent = nullptr);

    const WidgetPlacement& placement() const { return m_placement; }
    // Where a click at `point` (in the window) leads.
    QUrl linkAt(const QPointF& point) const;
    // What a pointer resting at `point` is told: the note of a figure there, else nothing.
    QString noteAt(const QPointF& point) const;

Q_SIGNALS:
    void moved(const QString& id, const QPoint& position);
    void editRequested(const QString& id);
    void removeRequested(const QString& id);
    void linkActivated(const QUrl& url);

protected:
    bool event(QEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void contextMenuEvent(QContextMenuEvent* event) override;

private:
    WidgetPlacement m_placement;
    WidgetTimelineRunner& m_runner;
    QList<WidgetLink> m_links;
    std::optional<QPoint> m_pressAt; // global, while the button is down
    QPoint m_pressWindowAt;
    bool m_dragging = false;
};

} // namespace quillmere::widgets::extension
