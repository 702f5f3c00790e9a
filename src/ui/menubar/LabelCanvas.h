#pragma once

#include <QImage>
#include <QPainter>

namespace quillmere::ui::menubar {

// A label image being drawn: a transparent canvas of `width` × `height` points at `scale` device
// pixels per point (makeCanvas()) with a painter open on it that smooths shapes and text. Main
// thread.
class LabelCanvas {
public:
    LabelCanvas(double width, double height, double scale);

    // No canvas could be made (an empty size): there is nothing to paint on.
    bool isNull() const { return m_image.isNull(); }
    // REQUIRES: !isNull(), and take() not called yet.
    QPainter& painter() { return m_painter; }
    // Ends the painting and hands over the image.
    QImage take();

private:
    QImage m_image;
    QPainter m_painter;
};

} // namespace quillmere::ui::menubar
