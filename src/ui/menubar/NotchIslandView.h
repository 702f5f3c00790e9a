#pragma once

#include "ui/menubar/NotchMode.h"

#include <QPainterPath>
#include <QPointer>
#include <QRectF>
#include <QWidget>

#include <functional>

namespace quillmere::app {
class AppViewModel;
}
namespace quillmere::base {
class Preferences;
}
namespace quillmere::ui::popover {
class PopoverContentView;
}

namespace quillmere::ui::menubar {

class NotchController;

// The island's readings as the application model gives them now: the ears' lead reading and
// the peek row. Segments are read with "QM.menuBarHideInactive".
NotchReading notchLeadReading(const app::AppViewModel& model, const base::Preferences& preferences);
QList<NotchReading> notchPeekReadings(const app::AppViewModel& model,
                                      const base::Preferences& preferences);

// The island's outline in `rect`: a top edge over the full width that flares into the screen's
// edge over `shoulder` points, and a body that much narrower on each side with rounded lower
// corners.
QPainterPath notchShape(const QRectF& rect, double shoulder, double bottomRadius);

// What the island window shows: the black island around the housing with the lead reading in
// its ears (or, floating, the full-width label), the peek row on hover and, expanded, the
// popover's content. A click on the head toggles the island; on the floating label it is
// routed to the label's sections first. Main thread; a child of the panel.
class NotchIslandView : public QWidget {
    Q_OBJECT

public:
    NotchIslandView(NotchController& controller, QWidget* parent);
    ~NotchIslandView() override;

    // The island body and its head (the housing's band), in this view's coordinates.
    QRectF islandRect() const;
    QRectF headRect() const;
    // The island's outline as drawn, in this view's coordinates; empty without a geometry.
    QPainterPath islandShape() const;
    popover::PopoverContentView* content() const;
    // Cuts the panel to the island's shape from now on, following every change.
    void setMasksPanel(bool masks);

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    void modelChanged();
    void updatePanelMask();
    void mountContent();
    void unmountContent();
    void paintEars(QPainter& painter, const QRectF& head);
    void paintPeekRow(QPainter& painter, const QRectF& row);

    NotchController& m_controller; // owns the panel that owns this view
    QPointer<popover::PopoverContentView> m_content;
    double m_reportedEarText = -1.0;
    bool m_masksPanel = false;
};

// The island's window: frameless, always on top, never in the task bar, transparent around the
// island. It reports the pointer entering and leaving. Main thread; owned by the controller.
class NotchPanel : public QWidget {
    Q_OBJECT

public:
    // Without translucency the panel is cut to the island's shape: its transparent corners
    // would show black.
    NotchPanel(NotchController& controller, bool translucent);

    NotchIslandView& view() const { return *m_view; }
    std::function<void(bool)> onHoverChange;

protected:
    void enterEvent(QEnterEvent* event) override;
    void leaveEvent(QEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    NotchIslandView* m_view = nullptr; // child
};

} // namespace quillmere::ui::menubar
