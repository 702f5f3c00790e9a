#pragma once

#include <QFrame>
#include <QString>

class QLabel;
class QVBoxLayout;

namespace quillmere::ui::kit {

// The rounded panel every popover card sits on: a title row, then the card's own content.
// Add content with contentLayout(). Main thread.
class CardPanel : public QFrame {
    Q_OBJECT

public:
    explicit CardPanel(const QString& title, QWidget* parent = nullptr);

    QVBoxLayout* contentLayout() const { return m_content; }
    // A tinted panel (the attention banner) instead of the neutral surface.
    void setTint(const QColor& tint);
    // The outline, one point wide, inside the panel's shape, in place of the cards' border
    // (transparent: none).
    void setOutline(const QColor& outline);
    // Corners other than the cards' 14 points.
    void setCornerRadius(double radius);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QLabel* m_title = nullptr;
    QVBoxLayout* m_content = nullptr;
    QColor m_tint;
    QColor m_outline;
    double m_radius;
};

// `panel` in a strip of its own, set `inset` points in from either side, as a note that stands
// inside the cards' edges. The strip becomes `panel`'s parent and a child of `parent`.
QWidget* insetHorizontally(QWidget* panel, int inset, QWidget* parent);

} // namespace quillmere::ui::kit
