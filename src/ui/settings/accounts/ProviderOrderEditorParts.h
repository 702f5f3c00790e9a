#pragma once

#include "core/ToolID.h"
#include "ui/kit/Spring.h"

#include <QPointF>
#include <QString>
#include <QWidget>

#include <functional>
#include <optional>

class QGraphicsDropShadowEffect;

namespace quillmere::ui::kit {
class SpringGlide;
}

namespace quillmere::ui::settings {

class ProviderOrderEditor;
class SettingsLabel;

// What the Order & Visibility editor's two source files share: the row builders live apart
// from the list's placing and dragging.
namespace order_editor {

inline const QString kShowHomeTab = QStringLiteral("QM.showHomeTab");

// Rows, provider and account alike, glide to new places on this spring when the order changes
// (the dragged row follows the pointer instead); a switched-on or -off provider's neighbours too.
inline constexpr kit::Spring kRowSpring{0.18, 0.85};
// The move buttons' rows, and a dropped row settling into its slot.
inline constexpr kit::Spring kSettleSpring{0.16, 0.85};
// The dragged row's shadow: black at 12 %, 8 points of blur, 4 points down.
inline constexpr double kDragShadowOpacity = 0.12;
inline constexpr double kDragShadowRadius = 8;
inline constexpr double kDragShadowOffsetY = 4;
// How far that shadow falls below the row. The list keeps this much room under its last row, so
// a row dragged to the bottom keeps its shadow: the 8 points between the editor's parts and the
// hidden heading's 4 above it lie inside that room.
inline constexpr double kDragShadowReach = kDragShadowOffsetY + kDragShadowRadius;
static_assert(kDragShadowReach == 8 + 4);

int points(double value);
int showColumnWidth();
int menuBarColumnWidth();
SettingsLabel* columnTitle(const QString& text, int width, QWidget* parent);

// A widget whose children are placed by hand: `place` runs whenever its size changes.
class PlacedList : public QWidget {
public:
    using QWidget::QWidget;

    std::function<void()> place;

protected:
    void resizeEvent(QResizeEvent* event) override;
};

// One provider's row: its ground, and the drag that starts on its top band (the controls in it
// take their own presses). Coordinates go to the editor in the list's space. Placed by its top
// and its lift (1 while dragged, 0 at rest: the shadow goes with it), both along a spring when
// asked to; `height` points tall and as wide as the list.
class ProviderOrderRow : public QWidget {
public:
    ProviderOrderRow(ProviderOrderEditor& editor, core::ToolID tool, double height, bool dragged,
                     QWidget* parent);

    // The raised look while dragged, set in place: the row keeps the pointer's grab.
    void setDragged(bool dragged);
    void moveTo(double top, double lift, std::optional<kit::Spring> spring);
    const kit::SpringGlide& glide() const { return *m_glide; }

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;

private:
    void place(QPointF topAndLift);

    ProviderOrderEditor& m_editor;
    const core::ToolID m_tool;
    const double m_height;
    bool m_dragged;
    std::optional<QPointF> m_start;
    kit::SpringGlide* m_glide = nullptr;           // child
    QGraphicsDropShadowEffect* m_shadow = nullptr; // owned through setGraphicsEffect
};

} // namespace order_editor
} // namespace quillmere::ui::settings
