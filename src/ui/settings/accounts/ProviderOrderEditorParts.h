#pragma once

#include "core/ToolID.h"

#include <QPointF>
#include <QString>
#include <QWidget>

#include <functional>
#include <optional>

namespace quillmere::ui::settings {

class ProviderOrderEditor;
class SettingsLabel;

// What the Order & Visibility editor's two source files share: the row builders live apart
// from the list's placing and dragging.
namespace order_editor {

inline const QString kShowHomeTab = QStringLiteral("QM.showHomeTab");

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
// take their own presses). Coordinates go to the editor in the list's space.
class ProviderOrderRow : public QWidget {
public:
    ProviderOrderRow(ProviderOrderEditor& editor, core::ToolID tool, bool dragged, QWidget* parent);

    // The raised look while dragged, set in place: the row keeps the pointer's grab.
    void setDragged(bool dragged);

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;

private:
    ProviderOrderEditor& m_editor;
    const core::ToolID m_tool;
    bool m_dragged;
    std::optional<QPointF> m_start;
};

} // namespace order_editor
} // namespace quillmere::ui::settings
