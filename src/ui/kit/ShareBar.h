#pragma once

#include <QColor>
#include <QWidget>

namespace quillmere::ui::kit {

// A rounded track across the width with a fill from the leading edge: `fraction` of the width,
// never less than `minimumFill` points and never more than the whole. Main thread.
class ShareBar : public QWidget {
    Q_OBJECT

public:
    ShareBar(double fraction, double minimumFill, int barHeight, double radius, QColor fill,
             QWidget* parent = nullptr);

    double fillWidth() const;
    const QColor& fillColor() const { return m_fill; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    const double m_fraction;
    const double m_minimumFill;
    const double m_radius;
    const QColor m_fill;
};

} // namespace quillmere::ui::kit
