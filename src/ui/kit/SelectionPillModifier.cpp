#include "ui/kit/SelectionPillModifier.h"

#include "ui/kit/CardStyle.h"
#include "ui/kit/LookFollow.h"

#include <QEvent>
#include <QPainter>
#include <QPainterPath>
#include <QPalette>
#include <QWidget>

namespace quillmere::ui::kit {

SelectionPillModifier::SelectionPillModifier(QWidget& item, bool isSelected, double cornerRadius)
    : QObject(&item)
    , m_isSelected(isSelected)
    , m_cornerRadius(cornerRadius)
{
}

SelectionPillModifier* SelectionPillModifier::apply(QWidget& item, bool isSelected,
                                                    double cornerRadius)
{
    // The item draws no background of its own; the pill is painted just before it draws.
    item.setStyleSheet(QStringLiteral("QPushButton { border: none; background: transparent; }"));
    auto* modifier = new SelectionPillModifier(item, isSelected, cornerRadius);
    item.installEventFilter(modifier);
    return modifier;
}

QColor SelectionPillModifier::fill(bool isSelected, const QPalette& palette)
{
    if (!isSelected) {
        return Qt::transparent;
    }
    QColor color = palette.color(QPalette::WindowText);
    color.setAlphaF(isDark(palette) ? 0.12f : 0.07f);
    return color;
}

bool SelectionPillModifier::eventFilter(QObject* watched, QEvent* event)
{
    if (event->type() == QEvent::Paint && m_isSelected) {
        auto* item = static_cast<QWidget*>(watched);
        QPainter painter(item);
        painter.setRenderHint(QPainter::Antialiasing);
        QPainterPath path;
        path.addRoundedRect(QRectF(item->rect()), m_cornerRadius, m_cornerRadius);
        // The item's own palette carries the style sheet's clear background, and a row styled by
        // a sheet keeps the application's: the look is that of the window around them.
        painter.fillPath(path, fill(true, surroundingPalette(*item)));
    }
    return false;
}

} // namespace quillmere::ui::kit
