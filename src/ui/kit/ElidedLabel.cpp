#include "ui/kit/ElidedLabel.h"

#include "ui/kit/TabularDigits.h"
#include "ui/kit/TextLabel.h"

#include <QFontMetrics>
#include <QFontMetricsF>
#include <QPainter>
#include <QPalette>
#include <QSizePolicy>

#include <algorithm>
#include <cmath>

namespace quillmere::ui::kit {

ElidedLabel::ElidedLabel(const QString& text, Qt::TextElideMode mode, QWidget* parent)
    : QLabel(text, parent)
    , m_mode(mode)
{
    setToolTip(text);
    setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
}

QSize ElidedLabel::sizeHint() const
{
    if (!m_monospacedDigits) {
        return QLabel::sizeHint();
    }
    const QMargins margins = contentsMargins();
    return {static_cast<int>(std::ceil(textWidth(font()))) + margins.left() + margins.right(),
            QLabel::sizeHint().height()};
}

QSize ElidedLabel::minimumSizeHint() const
{
    // Room for a letter and the ellipsis, so a squeezed label still shows something.
    return {fontMetrics().horizontalAdvance(QStringLiteral("W\u2026")),
            QLabel::minimumSizeHint().height()};
}

void ElidedLabel::setMinimumScale(double scale)
{
    m_minimumScale = std::clamp(scale, 0.1, 1.0);
    update();
}

void ElidedLabel::setMonospacedDigits(bool monospaced)
{
    m_monospacedDigits = monospaced;
    updateGeometry();
    update();
}

double ElidedLabel::textWidth(const QFont& font) const
{
    return m_monospacedDigits ? tabularWidth(font, text())
                              : QFontMetricsF(font).horizontalAdvance(text());
}

QFont ElidedLabel::shownFont() const
{
    QFont shown = font();
    const double whole = textWidth(shown);
    const double room = contentsRect().width();
    if (m_minimumScale >= 1.0 || whole <= room || whole <= 0.0) {
        return shown;
    }
    // Glyph widths do not scale exactly with the size: step down until the text fits. Fits as
    // the eliding measures it, to the fraction of a point: a width rounded to whole points says
    // "fits" of a text that is then cut.
    const double size = shown.pointSizeF();
    for (double scale = std::max(room / whole, m_minimumScale);; scale -= 0.01) {
        shown.setPointSizeF(size * std::max(scale, m_minimumScale));
        if (scale <= m_minimumScale || textWidth(shown) <= room) {
            return shown;
        }
    }
}

QString ElidedLabel::shownText() const
{
    const QFont shown = shownFont();
    if (m_monospacedDigits) {
        return tabularElided(shown, text(), contentsRect().width());
    }
    return QFontMetrics(shown).elidedText(text(), m_mode, contentsRect().width());
}

void ElidedLabel::paintEvent(QPaintEvent* /*event*/)
{
    QPainter painter(this);
    painter.setPen(palette().color(QPalette::WindowText));
    painter.setFont(shownFont());
    if (m_monospacedDigits) {
        drawTabular(painter, contentsRect(), alignment() | Qt::AlignVCenter, shownText());
        return;
    }
    painter.drawText(contentsRect(), static_cast<int>(alignment() | Qt::AlignVCenter), shownText());
}

ElidedLabel* elidedTextLabel(const QString& text, const QFont& font, const QColor& color,
                             QWidget* parent)
{
    auto* label = new ElidedLabel(text, Qt::ElideRight, parent);
    setTextStyle(*label, font, color);
    return label;
}

ElidedLabel* tabularTextLabel(const QString& text, const QFont& font, const QColor& color,
                              QWidget* parent)
{
    ElidedLabel* label = tabularTextLabel(text, font, parent);
    setTextStyle(*label, font, color);
    return label;
}

ElidedLabel* tabularTextLabel(const QString& text, const QFont& font, QWidget* parent)
{
    auto* label = new ElidedLabel(text, Qt::ElideRight, parent);
    label->setFont(font);
    label->setMonospacedDigits(true);
    label->setToolTip(QString());
    label->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Preferred);
    return label;
}

} // namespace quillmere::ui::kit
