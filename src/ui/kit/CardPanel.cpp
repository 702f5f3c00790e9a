/*
 * A frame that stacks an optional title above an inner content layout and paints its own rounded
 * background. The setters only store a value and ask for a repaint; paintEvent() then chooses
 * between the glass background and a flat fill by whether the tint is a valid colour. The strip
 * helper at the end is independent of the panel class and takes any widget.
 */
#include "ui/kit/CardPanel.h"

#include "ui/kit/CardStyle.h"
#include "ui/kit/GlassCardBackground.h"

#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QVBoxLayout>

namespace quillmere::ui::kit {

CardPanel::CardPanel(const QString& title, QWidget* parent)
    : QFrame(parent)
    , m_radius(kCardRadius)
{
    auto* layout = new QVBoxLayout(this);
    const int padding = static_cast<int>(GlassCardBackground::kPadding);
    layout->setContentsMargins(padding, padding, padding, padding);
    layout->setSpacing(6);
    // Without a title no label is made, m_title stays null and the content starts right at the
    // padding.
    if (!title.isEmpty()) {
        m_title = new QLabel(title, this);
        m_title->setFont(captionFont(QFont::DemiBold));
        m_title->setForegroundRole(QPalette::WindowText);
        layout->addWidget(m_title);
    }
    m_content = new QVBoxLayout();
    m_content->setSpacing(6);
    // The content layout was made without a parent; adding it here hands it to the outer layout.
    layout->addLayout(m_content);
}

void CardPanel::setTint(const QColor& tint)
{
    m_tint = tint;
    update();
}

void CardPanel::setOutline(const QColor& outline)
{
    m_outline = outline;
    update();
}

void CardPanel::setCornerRadius(double radius)
{
    m_radius = radius;
    update();
}

void CardPanel::paintEvent(QPaintEvent* event)
{
    QFrame::paintEvent(event);
    QPainter painter(this);
    QPainterPath path;
    // Half a point in, so that the one-point pen centred on the path stays inside the widget: at
    // width 100 the path runs from 0.5 to 99.5 and the stroke covers 0 to 100.
    path.addRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), m_radius, m_radius);
    // A default QColor is invalid, so the glass background shows until setTint() gets a valid
    // colour.
    if (!m_tint.isValid()) {
        GlassCardBackground{m_radius}.paint(painter, QRectF(rect()), palette(),
                                            devicePixelRatioF());
        if (m_outline.isValid()) {
            painter.setRenderHint(QPainter::Antialiasing);
            painter.setPen(QPen(m_outline, 1.0));
            painter.drawPath(path);
        }
        return;
    }
    painter.setRenderHint(QPainter::Antialiasing);
    painter.fillPath(path, m_tint);
    // Transparent is a valid colour and so hides the border; only an invalid outline falls back to
    // the cards' border.
    painter.setPen(QPen(m_outline.isValid() ? m_outline : cardBorder(palette()), 1.0));
    painter.drawPath(path);
}

QWidget* insetHorizontally(QWidget* panel, int inset, QWidget* parent)
{
    auto* strip = new QWidget(parent);
    auto* layout = new QVBoxLayout(strip);
    layout->setContentsMargins(inset, 0, inset, 0);
    panel->setParent(strip);
    layout->addWidget(panel);
    return strip;
}

} // namespace quillmere::ui::kit
