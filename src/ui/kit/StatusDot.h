#pragma once

#include <QColor>
#include <QWidget>

namespace quillmere::ui::kit {

// A filled circle `diameter` points wide in the middle of a square `side` points wide: a
// provider's state at a glance. Main thread.
class StatusDot : public QWidget {
    Q_OBJECT

public:
    StatusDot(QColor color, double diameter, int side, QWidget* parent = nullptr);

    const QColor& color() const { return m_color; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    const QColor m_color;
    const double m_diameter;
};

} // namespace quillmere::ui::kit
