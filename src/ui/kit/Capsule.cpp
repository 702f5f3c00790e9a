/*
 * Two widgets that measure their own text and paint themselves on a capsule. Their size policies
 * are fixed, so a layout gives them the size from sizeHint(), which has to add up the same lengths
 * that paintEvent() lays out. The badge's values are constant from construction on; the button
 * keeps its text and font in QPushButton and only its symbol and tint here.
 */
#include "ui/kit/Capsule.h"

#include "system/Symbols.h"
#include "ui/kit/CapsulePaint.h"
#include "ui/kit/CardStyle.h"

#include <QFontMetricsF>
#include <QPainter>

#include <cmath>

namespace quillmere::ui::kit {

namespace {

constexpr double kButtonSymbol = 9.0;
constexpr double kButtonGap = 4.0;
constexpr double kButtonHorizontal = 10.0;
constexpr double kButtonVertical = 5.0;

} // namespace

CapsuleBadge::CapsuleBadge(QString text, QFont font, QColor textColor, QColor fill,
                           double horizontal, double vertical, QWidget* parent)
    : QWidget(parent)
    , m_text(std::move(text))
    , m_font(std::move(font))
    , m_textColor(std::move(textColor))
    , m_fill(std::move(fill))
    , m_horizontal(horizontal)
    , m_vertical(vertical)
{
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
}

QSize CapsuleBadge::sizeHint() const
{
    const QFontMetricsF metrics(m_font);
    // Rounded up so that a fraction of a point isn't cut from the text: 41.2 wide with 6 on either
    // side is 53.2, which becomes 54.
    return QSize(static_cast<int>(std::ceil(metrics.horizontalAdvance(m_text) + 2 * m_horizontal)),
                 static_cast<int>(std::ceil(metrics.height() + 2 * m_vertical)));
}

void CapsuleBadge::paintEvent(QPaintEvent* /*event*/)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    paintTextCapsule(painter, QRectF(rect()), m_text, m_font, m_textColor, m_fill);
}

SymbolCapsuleButton::SymbolCapsuleButton(const QString& symbolName, const QString& text,
                                         QColor tint, QWidget* parent)
    : QPushButton(text, parent)
    , m_symbol(symbolName)
    , m_tint(std::move(tint))
{
    // Set on the widget itself because sizeHint() and paintEvent() both measure with font().
    setFont(caption2Font(QFont::Medium));
    setFlat(true);
    setCursor(Qt::PointingHandCursor);
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
}

QColor SymbolCapsuleButton::fillColor() const
{
    QColor fill = m_tint;
    // This replaces the tint's own alpha and doesn't multiply it, so a translucent tint also ends
    // at 12 %.
    fill.setAlphaF(0.12f);
    return fill;
}

QSize SymbolCapsuleButton::sizeHint() const
{
    const QFontMetricsF metrics(font());
    // Text 40 wide gives 9 + 4 + 40 + 20 = 73.
    const double width =
        kButtonSymbol + kButtonGap + metrics.horizontalAdvance(text()) + 2 * kButtonHorizontal;
    const double height = std::max(kButtonSymbol, metrics.height()) + 2 * kButtonVertical;
    return QSize(static_cast<int>(std::ceil(width)), static_cast<int>(std::ceil(height)));
}

void SymbolCapsuleButton::paintEvent(QPaintEvent* /*event*/)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QRectF bounds(rect());
    // Pressed, the capsule darkens a little, as a plain button's label does.
    QColor fill = fillColor();
    if (isDown()) {
        fill.setAlphaF(0.24f);
    }
    paintCapsule(painter, bounds, fill);
    const QFontMetricsF metrics(font());
    const double content = kButtonSymbol + kButtonGap + metrics.horizontalAdvance(text());
    // Symbol, gap and text are centred as one group. At width 73 with 53 of content this is 10,
    // the horizontal room; a wider button shares the surplus between both sides.
    const double left = (bounds.width() - content) / 2.0;
    system::paintSymbol(
        painter,
        QRectF(left, (bounds.height() - kButtonSymbol) / 2.0, kButtonSymbol, kButtonSymbol),
        m_symbol, m_tint);
    painter.setFont(font());
    painter.setPen(m_tint);
    // The rectangle is as wide as the whole button and runs past its right edge. With left
    // alignment only its start matters, and the text isn't squeezed by rounding.
    painter.drawText(QRectF(left + kButtonSymbol + kButtonGap, 0, bounds.width(), bounds.height()),
                     Qt::AlignLeft | Qt::AlignVCenter, text());
}

} // namespace quillmere::ui::kit
