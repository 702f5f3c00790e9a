/*
 * Shows the hint for the current sign-in step as small wrapped text, on an orange tint when the
 * step is a warning. showStep() stores the step and updates the label, and paintEvent() reads the
 * stored step to decide on the tint.
 */
#include "providers/typesafe/TypeSafeHintBar.h"

#include <QFont>
#include <QLabel>
#include <QPainter>
#include <QVBoxLayout>

namespace quillmere::providers::typesafe {

namespace {

// The desktop's small print: two points under the 13 of body text.
constexpr double kSmallSystemFontSize = 11.0;

} // namespace

TypeSafeHintBar::TypeSafeHintBar(QWidget* parent)
    : QWidget(parent)
    , m_label(new QLabel(this))
{
    m_label->setWordWrap(true);
    m_label->setTextInteractionFlags(Qt::NoTextInteraction);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(16, 8, 16, 8);
    layout->addWidget(m_label);
    // Gives the label its general hint and font before any page has been read.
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
    // Starts from the bar's own font, so a bold warning leaves no trace in the next step.
    QFont font = this->font();
    font.setPointSizeF(kSmallSystemFontSize);
    font.setWeight(step.isWarning() ? QFont::Bold : QFont::Normal);
    m_label->setFont(font);
    // The tint depends on m_step, so the bar itself must be repainted too.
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
