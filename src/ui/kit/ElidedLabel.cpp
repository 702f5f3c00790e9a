#include "ui/kit/ElidedLabel.h"

#include "ui/kit/TextLabel.h"

#include <QFontMetrics>
#include <QPainter>
#include <QPalette>

namespace quillmere::ui::kit {

ElidedLabel::ElidedLabel(const QString& text, Qt::TextElideMode mode, QWidget* parent)
    : QLabel(text, parent)
    , m_mode(mode)
{
    setToolTip(text);
    setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
}

QSize ElidedLabel::minimumSizeHint() const
{
    // Room for a letter and the ellipsis, so a squeezed label still shows something.
    return {fontMetrics().horizontalAdvance(QStringLiteral("W\u2026")),
            QLabel::minimumSizeHint().height()};
}

QString ElidedLabel::shownText() const
{
    return fontMetrics().elidedText(text(), m_mode, contentsRect().width());
}

void ElidedLabel::paintEvent(QPaintEvent* /*event*/)
{
    QPainter painter(this);
    painter.setPen(palette().color(QPalette::WindowText));
    painter.setFont(font());
    painter.drawText(contentsRect(), static_cast<int>(alignment() | Qt::AlignVCenter), shownText());
}

ElidedLabel* elidedTextLabel(const QString& text, const QFont& font, const QColor& color,
                             QWidget* parent)
{
    auto* label = new ElidedLabel(text, Qt::ElideRight, parent);
    setTextStyle(*label, font, color);
    return label;
}

} // namespace quillmere::ui::kit
