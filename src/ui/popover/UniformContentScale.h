#pragma once

#include <QObject>
#include <QPointer>

class QWidget;

namespace quillmere::ui::popover {

// Scales the text of a whole widget tree by the user's text-size multiplier (clamped to
// 0.7 … 1.8; within 0.001 of 1 nothing is scaled). The root's font and every font a descendant
// sets itself are multiplied from their unscaled size, so changing the multiplier never
// compounds; widgets added later are scaled as they are polished. Fonts a widget sets again
// after it was first shown are not seen. Main thread; a child of `root`, which it must not
// outlive.
class UniformContentScale : public QObject {
    Q_OBJECT

public:
    explicit UniformContentScale(QWidget& root);

    // The multiplier as stored (any number; a non-finite one reads as 1).
    void setMultiplier(double multiplier);
    // The scale in force after clamping.
    double scale() const { return m_scale; }

    // `size` times the scale, rounded: fixed sizes that must grow with the text.
    int scaled(int size) const;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void watch(QWidget* widget);
    void apply(QWidget* widget);
    double baseSize(const QWidget* widget) const;

    QPointer<QWidget> m_root;
    double m_scale = 1.0;
};

} // namespace quillmere::ui::popover
