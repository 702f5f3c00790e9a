#pragma once

#include <QColor>
#include <QWidget>

class QVariantAnimation;

namespace quillmere::ui::kit {

// A "chevron.right" symbol that points right while closed and turns a quarter turn down while
// open, easing in and out over kTurnMilliseconds for the whole quarter. Main thread.
class TurningChevron : public QWidget {
    Q_OBJECT

public:
    static constexpr int kTurnMilliseconds = 140;
    static constexpr double kOpenAngle = 90.0;

    // `side` points square, drawn in `color`, standing `angle` degrees turned (0 to 90) and at
    // rest: a view rebuilt in the middle of a turn passes the angle its old chevron reached.
    TurningChevron(int side, const QColor& color, double angle, QWidget* parent = nullptr);

    // Turns towards the open or closed position from where it stands, in the part of
    // kTurnMilliseconds that the remaining distance takes; in place already, nothing happens.
    void setOpen(bool open);
    // Stands `angle` degrees turned (0 to 90) at once, stopping a turn under way: for a view
    // that drives the chevron from its own motion.
    void setAngle(double angle);
    void setColor(const QColor& color);
    // The degrees it stands turned now: 0 closed, 90 open.
    double angle() const { return m_angle; }
    const QVariantAnimation& turn() const { return *m_turn; }

Q_SIGNALS:
    void angleChanged(double angle);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    const int m_side;
    QColor m_color;
    double m_angle;
    QVariantAnimation* m_turn; // our child
};

} // namespace quillmere::ui::kit
