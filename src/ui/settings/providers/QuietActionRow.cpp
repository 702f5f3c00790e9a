#include "ui/settings/providers/QuietActionRow.h"

#include "ui/kit/CardStyle.h"

#include <QEvent>
#include <QLabel>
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
    m_label->setCursor(Qt::PointingHandCursor);
    connect(m_label, &QLabel::linkActivated, this, [this] {
        if (perform) {
            perform();
        }
    });
    layout->addWidget(m_label);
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

void QuietActionRow::redraw()
{
    const QPalette& pal = palette();
    m_label->setText(m_text.isEmpty()
                         ? QString()
                         : QStringLiteral("<span style=\"color:%1\">%2</span> "
                                          "<a href=\"act\" style=\"color:%3\">%4</a>")
                               .arg(kit::tertiaryText(pal).name(), m_text.toHtmlEscaped(),
                                    kit::secondaryText(pal).name(), m_action.toHtmlEscaped()));
}

} // namespace quillmere::ui::settings
