#include "ui/kit/TextLabel.h"

#include <QLabel>
#include <QLayout>
#include <QPalette>

namespace quillmere::ui::kit {

QLabel* textLabel(const QString& text, const QFont& font, const QColor& color, QWidget* parent)
{
    auto* label = new QLabel(text, parent);
    setTextStyle(*label, font, color);
    return label;
}

void setTextStyle(QLabel& label, const QFont& font, const QColor& color)
{
    label.setFont(font);
    QPalette palette = label.palette();
    palette.setColor(QPalette::WindowText, color);
    label.setPalette(palette);
}

void discardLayoutWidgets(QLayout& layout)
{
    while (QLayoutItem* item = layout.takeAt(0)) {
        if (QWidget* widget = item->widget()) {
            widget->hide();
            widget->setParent(nullptr);
            widget->deleteLater();
        }
        delete item;
    }
}

} // namespace quillmere::ui::kit
