/*
 * Paints a short label on a fully rounded capsule whose colours come from the tag when there is
 * one, and otherwise from the account kind. The label, kind and tag are fixed at construction;
 * only the padding can change, and it feeds the size hint that the fixed size policy holds the
 * chip to.
 */
#include "ui/kit/AccountLabelChip.h"

#include "core/ToolID.h"
#include "ui/kit/CardStyle.h"

#include <QFontDatabase>
#include <QPainter>
#include <QPainterPath>

#include <cmath>

namespace quillmere::ui::kit {

namespace {

QColor kindAccent(accounts::AccountKind kind)
{
    // A kind whose raw value matches no tool falls back to gray.
    const std::optional<core::ToolID> tool = core::toolIDFromRaw(accounts::toRaw(kind));
    return tool ? core::accentColor(*tool) : QColor(Qt::gray);
}

} // namespace

AccountLabelChip::AccountLabelChip(QString label, accounts::AccountKind kind,
                                   std::optional<accounts::AccountTagColor> tag, QWidget* parent)
    : QWidget(parent)
    , m_label(std::move(label))
    , m_kind(kind)
    , m_tag(tag)
{
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
}

void AccountLabelChip::setPadding(double horizontal, double vertical)
{
    m_horizontalPadding = horizontal;
    m_verticalPadding = vertical;
    // The padding is part of sizeHint(), so the layout must ask again; update() alone would
    // repaint at the old size.
    updateGeometry();
    update();
}

QColor AccountLabelChip::textColor() const
{
    return m_tag ? accounts::textColor(*m_tag) : kindAccent(m_kind);
}

QColor AccountLabelChip::fillColor() const
{
    if (m_tag) {
        return accounts::color(*m_tag, isDark(palette()));
    }
    QColor faint = kindAccent(m_kind);
    // Without a tag, fill and text share one accent, and the 12 % alpha keeps the text readable on
    // it.
    faint.setAlphaF(0.12f);
    return faint;
}

QFont AccountLabelChip::labelFont() const
{
    QFont font = QFontDatabase::systemFont(QFontDatabase::FixedFont);
    font.setPointSizeF(11.0);
    font.setBold(true);
    return font;
}

QSize AccountLabelChip::sizeHint() const
{
    const QFontMetricsF metrics(labelFont());
    // Rounded up so the text is not cut: an advance of 30.4 with a padding of 6 gives 42.4, hence
    // 43.
    return QSize(
        static_cast<int>(std::ceil(metrics.horizontalAdvance(m_label) + 2 * m_horizontalPadding)),
        static_cast<int>(std::ceil(metrics.height() + 2 * m_verticalPadding)));
}

void AccountLabelChip::paintEvent(QPaintEvent* /*event*/)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QRectF bounds = QRectF(rect());
    const double radius = bounds.height() / 2.0;
    painter.setPen(Qt::NoPen);
    painter.setBrush(fillColor());
    painter.drawRoundedRect(bounds, radius, radius);
    painter.setFont(labelFont());
    painter.setPen(textColor());
    painter.drawText(bounds, Qt::AlignCenter, m_label);
}

} // namespace quillmere::ui::kit
