#pragma once

#include <QColor>
#include <QWidget>

namespace quillmere::ui::popover {

// The pool card's combined-usage bar: a rounded track, 6 pixels high and as wide as its place,
// with a fill of `fillColor` from the leading edge covering `usedPercent` of it. Main thread.
class UsagePoolBar : public QWidget {
    Q_OBJECT

public:
    UsagePoolBar(double usedPercent, QColor fillColor, QWidget* parent = nullptr);

    QColor fillColor() const { return m_fillColor; }
    // The fill's width at the bar's current width: never more than the track, 0 at 0 %.
    double fillWidth() const;
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    const double m_usedPercent;
    const QColor m_fillColor;
};

} // namespace quillmere::ui::popover
