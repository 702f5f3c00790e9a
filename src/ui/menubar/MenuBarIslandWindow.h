#pragma once

#include <QImage>
#include <QPoint>
#include <QRect>
#include <QWidget>

#include <optional>

namespace quillmere::ui::menubar {

// The floating window that shows the full-width label where the menu bar has no room for it:
// small, frameless and always on top, at the top centre of the primary screen. It stands in for
// the notch island; Linux screens have no notch. A left click reports its position in the
// label; a right click asks for the context menu. Main thread; a top-level window.
class MenuBarIslandWindow : public QWidget {
    Q_OBJECT

public:
    explicit MenuBarIslandWindow(QWidget* parent = nullptr);

    // The notched screen's area; there is none on Linux.
    static std::optional<QRect> notchedScreen() { return std::nullopt; }

    // Shows `label` (drawn at its own device-pixel ratio) and resizes to fit it.
    void setLabel(const QImage& label);
    const QImage& labelImage() const { return m_label; }

Q_SIGNALS:
    // `x` in points from the window's left edge; the label is centred in the window.
    void clicked(double x, double width);
    void contextMenuRequested(const QPoint& globalPosition);

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;

private:
    void placeAtTop();

    QImage m_label;
};

} // namespace quillmere::ui::menubar
