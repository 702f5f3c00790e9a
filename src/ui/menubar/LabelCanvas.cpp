/*
 * Opens a painter on the canvas from makeCanvas() and hands the image over in take(), which ends
 * the painter first; on a null canvas the painter stays closed throughout.
 */
#include "ui/menubar/LabelCanvas.h"

#include "ui/menubar/MenuBarDrawing.h"

namespace quillmere::ui::menubar {

LabelCanvas::LabelCanvas(double width, double height, double scale)
    : m_image(makeCanvas(width, height, scale))
{
    if (m_image.isNull()) {
        return;
    }
    m_painter.begin(&m_image);
    m_painter.setRenderHint(QPainter::Antialiasing);
    m_painter.setRenderHint(QPainter::TextAntialiasing);
}

QImage LabelCanvas::take()
{
    if (m_painter.isActive()) {
        m_painter.end();
    }
    return std::move(m_image);
}

} // namespace quillmere::ui::menubar
