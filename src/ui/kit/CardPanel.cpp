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
{
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(12, 10, 12, 10);
    layout->setSpacing(6);
    if (!title.isEmpty()) {
        m_title = new QLabel(title, this);
        m_title->setFont(captionFont(QFont::DemiBold));
        m_title->setForegroundRole(QPalette::WindowText);
        layout->addWidget(m_title);
    }
    m_content = new QVBoxLayout();
    m_content->setSpacing(6);
    layout->addLayout(m_content);
}

void CardPanel::setTint(const QColor& tint)
{
    m_tint = tint;
    update();
}

void CardPanel::paintEvent(QPaintEvent* event)
{
    QFrame::paintEvent(event);
    QPainter painter(this);
    if (!m_tint.isValid()) {
        GlassCardBackground{kCardRadius}.paint(painter, QRectF(rect()), palette(),
                                               devicePixelRatioF());
        return;
    }
    painter.setRenderHint(QPainter::Antialiasing);
    QPainterPath path;
    path.addRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), kCardRadius, kCardRadius);
    painter.fillPath(path, m_tint);
    painter.setPen(QPen(cardBorder(palette()), 1.0));
    painter.drawPath(path);
}

} // namespace quillmere::ui::kit
