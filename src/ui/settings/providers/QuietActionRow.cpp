#include "ui/settings/providers/QuietActionRow.h"

#include "ui/kit/CardStyle.h"

#include <QColor>
#include <QEvent>
#include <QLabel>
#include <QMouseEvent>
#include <QVBoxLayout>

namespace quillmere::ui::settings {

QuietActionRow::QuietActionRow(QWidget* parent)
    : QWidget(parent)
    , m_label(new QLabel(this))
{
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    m_label->setObjectName(QStringLiteral("quietAction"));
    m_label->setAlignment(Qt::AlignCenter);
    m_label->setWordWrap(true);
    m_label->setFont(kit::caption2Font());
    m_label->setTextFormat(Qt::RichText);
    // The row takes the clicks, wherever on its width they land.
    m_label->setAttribute(Qt::WA_TransparentForMouseEvents);
    layout->addWidget(m_label);
    setCursor(Qt::PointingHandCursor);
    setVisible(false);
}

void QuietActionRow::setOffer(const QString& text, const QString& action, const QString& help)
{
    m_text = text;
    m_action = action;
    setToolTip(help);
    redraw();
    setVisible(!m_text.isEmpty());
}

void QuietActionRow::changeEvent(QEvent* event)
{
    QWidget::changeEvent(event);
    if (event->type() == QEvent::PaletteChange) {
        redraw();
    }
}

void QuietActionRow::mousePressEvent(QMouseEvent* event)
{
    if (event->button() != Qt::LeftButton) {
        QWidget::mousePressEvent(event);
        return;
    }
    event->accept();
}

void QuietActionRow::mouseReleaseEvent(QMouseEvent* event)
{
    // As a button: the click counts when it is let go over the row.
    if (event->button() != Qt::LeftButton || !rect().contains(event->position().toPoint())) {
        QWidget::mouseReleaseEvent(event);
        return;
    }
    if (perform) {
        perform();
    }
}

void QuietActionRow::redraw()
{
    // With their alpha: the tertiary and secondary colours are the text colour made fainter.
    const QPalette& pal = palette();
    m_label->setText(
        m_text.isEmpty()
            ? QString()
            : QStringLiteral("<span style=\"color:%1\">%2</span> "
                             "<span style=\"color:%3; text-decoration:underline\">%4</span>")
                  .arg(kit::tertiaryText(pal).name(QColor::HexArgb), m_text.toHtmlEscaped(),
                       kit::secondaryText(pal).name(QColor::HexArgb), m_action.toHtmlEscaped()));
}

} // namespace quillmere::ui::settings
