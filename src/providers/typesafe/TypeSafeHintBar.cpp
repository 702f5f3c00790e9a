#include "providers/typesafe/TypeSafeHintBar.h"

#include <QLabel>
#include <QPainter>
#include <QVBoxLayout>

namespace quillmere::providers::typesafe {

TypeSafeHintBar::TypeSafeHintBar(QWidget* parent)
    : QWidget(parent)
    , m_label(new QLabel(this))
{
    m_label->setWordWrap(true);
    m_label->setTextInteractionFlags(Qt::NoTextInteraction);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(16, 8, 16, 8);
    layout->addWidget(m_label);
    showStep(TypeSafeConsoleStep{});
}

QString TypeSafeHintBar::text() const
{
    return m_label->text();
}

void TypeSafeHintBar::showStep(const TypeSafeConsoleStep& step)
{
    m_step = step;
    m_label->setText(step.hint());
    QFont font = m_label->font();
    font.setBold(step.isWarning());
    m_label->setFont(font);
    update();
}

void TypeSafeHintBar::paintEvent(QPaintEvent* event)
{
    if (m_step.isWarning()) {
        QPainter painter(this);
        QColor orange(255, 149, 0);
        orange.setAlphaF(0.18f);
        painter.fillRect(rect(), orange);
    }
    QWidget::paintEvent(event);
}

} // namespace quillmere::providers::typesafe
