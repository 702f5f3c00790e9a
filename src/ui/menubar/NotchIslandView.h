#pragma once

#include "ui/menubar/NotchMode.h"

#include <QPainterPath>
#include <QPixmap>
#include <QPointer>
#include <QRectF>
#include <QString>
#include <QVariantAnimation>
#include <QWidget>

#include <functional>

class QAbstractButton;

namespace quillmere::app {
class AppViewModel;
}
namespace quillmere::ui::popover {
class PopoverContentView;
}

namespace quillmere::ui::menubar {

class NotchController;

// The island's readings as the application model gives them now, from its visible segments:
// the ears' lead reading and the peek row.
NotchReading notchLeadReading(const app::AppViewModel& model);
QList<NotchReading> notchPeekReadings(const app::AppViewModel& model);

// The island's outline in `rect`: a top edge over the full width that flares into the screen's
// edge over `shoulder` points, and a body that much narrower on each side with rounded lower
// corners.
QPainterPath notchShape(const QRectF& rect, double shoulder, double bottomRadius);

// What the island window shows: the black island around the housing with the lead reading in
// its ears (or, floating, the full-width label), the peek row on hover and, expanded, the
// popover's content. Every change of phase or size moves the island with its own spring (an
// ease-out where the desktop asks for reduced motion); the content scales and fades in with
// it, and the open island casts a shadow. A click on the head toggles the island; on the
// floating label it is routed to the label's sections first. Main thread; a child of the panel.
class NotchIslandView : public QWidget {
    Q_OBJECT

public:
    NotchIslandView(NotchController& controller, QWidget* parent);
    ~NotchIslandView() override;

    // The island body and its head (the housing's band) the island settles in, in this view's
    // coordinates.
    QRectF islandRect() const;
    QRectF headRect() const;
    // The island's outline as it settles; empty without a geometry.
    QPainterPath islandShape() const;
    // Where the island is drawn now, in the housing's coordinates (see NotchFrame), and its
    // outline in this view's.
    NotchFrame drawnFrame() const;
    QPainterPath drawnShape() const;
    // The running motion towards the settled frame, if any (tests step it).
    QVariantAnimation* motion() const { return m_motion; }
    // The text of the ears as it reads now, and the one it is changing from (fading out).
    const QString& earText() const { return m_earText; }
    popover::PopoverContentView* content() const;
    // The content's opacity as drawn now, and whether it is drawn as a picture of itself (on
    // the way open or closed) rather than as itself (open and at rest).
    double contentOpacity() const { return m_contentOpacity; }
    bool drawsContentPicture() const { return !m_contentPicture.isNull(); }
    // The head as accessibility tools see it: a button named like the ears, with a hint.
    QAbstractButton* head() const { return m_head; }
    // Takes the lead reading as it is now: the ears roll to its text and the head is named
    // after it. Called on every change of the readings or of what they show.
    void followReading();
    // Cuts the panel to the island's shape from now on, following every change.
    void setMasksPanel(bool masks);
    // Lets the island cast its shadow (a panel that can be translucent).
    void setCastsShadow(bool casts);

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    void modelChanged();
    void moveTo(const NotchFrame& target, NotchChange change);
    void frameMoved();
    void placeContent();
    void showContentOrPicture();
    QSize contentSize() const;
    void updatePanelMask();
    void mountContent();
    void unmountContent();
    void fadeContent(bool visible);
    void followEarText(const QString& text);
    double housingCentre() const;
    QRectF inView(const QRectF& body) const;
    void paintEars(QPainter& painter, const QRectF& head);
    void paintPeekRow(QPainter& painter, const QRectF& row, double shown);

    NotchController& m_controller; // owns the panel that owns this view
    QPointer<popover::PopoverContentView> m_content;
    QAbstractButton* m_head = nullptr; // child
    double m_reportedEarText = -1.0;
    bool m_masksPanel = false;
    bool m_castsShadow = false;
    // The motion: from m_from to m_to, m_share of the way.
    NotchFrame m_from;
    NotchFrame m_to;
    double m_share = 1.0;
    bool m_placed = false;
    NotchPhase m_lastPhase = NotchPhase::Collapsed;
    NotchSizing m_lastSizing;
    QPointer<QVariantAnimation> m_motion;
    double m_contentOpacity = 0.0;
    QPixmap m_contentPicture;
    QPointer<QVariantAnimation> m_contentFade;
    NotchReading m_lead;
    QString m_earText;
    QString m_previousEarText;
    double m_earShare = 1.0;
    QPointer<QVariantAnimation> m_earMotion;
};

// The island's window, "Quillmere Island": frameless, always on top, never in the task bar,
// transparent around the island, dark whatever the desktop's look. It reports the pointer
// entering and leaving. Main thread; owned by the controller.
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
