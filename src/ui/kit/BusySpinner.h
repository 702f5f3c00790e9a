#pragma once

#include <QWidget>

class QColor;
class QPainter;
class QPixmap;
class QRectF;
class QVariantAnimation;

namespace quillmere::ui::kit {

// A small turning arc that says work is under way without a known end, drawn in the text
// colour `side` points square. It turns only while shown. Main thread.
class BusySpinner : public QWidget {
    Q_OBJECT

public:
    explicit BusySpinner(int side, QWidget* parent = nullptr);

    bool isTurning() const;

    // One picture of the arc at `degrees` of its turn, for an icon that turns.
    static QPixmap frame(int side, const QColor& color, double degrees, double devicePixelRatio);

protected:
    void paintEvent(QPaintEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;

private:
    static void paintArc(QPainter& painter, const QRectF& box, const QColor& color, double degrees);

    QVariantAnimation* m_turn = nullptr; // child
};

} // namespace quillmere::ui::kit
