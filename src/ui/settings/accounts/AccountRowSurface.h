#pragma once

#include "ui/kit/Spring.h"

#include <QPointF>
#include <QWidget>

#include <optional>

class QGraphicsDropShadowEffect;

namespace quillmere::ui::kit {
class SpringGlide;
}

namespace quillmere::ui::settings {

// The rounded ground of an account row: the secondary colour at 6 %, or, while the row is
// dragged, the window colour with an accent outline, over a shadow that falls below it. A row
// placed by hand goes by its top and its lift (1 while dragged, 0 at rest: the shadow goes with
// it), both along a spring when asked to, as wide as its parent. Main thread.
class AccountRowSurface : public QWidget {
    Q_OBJECT

public:
    // The dragged row's shadow: black at 10 %, 6 points of blur, 3 points down.
    static constexpr double kShadowOpacity = 0.10;
    static constexpr double kShadowRadius = 6;
    static constexpr double kShadowOffsetY = 3;

    explicit AccountRowSurface(QWidget* parent = nullptr);

    bool isDragged() const { return m_dragged; }
    void setDragged(bool dragged);
    void moveTo(double top, double lift, std::optional<kit::Spring> spring);
    const kit::SpringGlide& glide() const { return *m_glide; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    void place(QPointF topAndLift);

    bool m_dragged = false;
    kit::SpringGlide* m_glide = nullptr;           // child
    QGraphicsDropShadowEffect* m_shadow = nullptr; // owned through setGraphicsEffect
};

} // namespace quillmere::ui::settings
