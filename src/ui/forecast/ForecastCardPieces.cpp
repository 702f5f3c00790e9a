/*
 * Supplies the small labels, fonts and colours that the cards build on, each computed afresh from
 * its arguments and the application font, with no shared state.
 */
#include "ui/forecast/ForecastCardPieces.h"

#include "system/Symbols.h"
#include "ui/kit/CardStyle.h"

#include <QApplication>
#include <QFontMetrics>
#include <QLabel>
#include <QWidget>

namespace quillmere::ui::forecast {

QLabel* symbolLabel(const QString& symbolName, const QColor& color, QWidget* parent)
{
    auto* label = new QLabel(parent);
    // The side follows the height of the header's font, so symbol and text stay matched when that
    // font changes.
    const int side = QFontMetrics(kit::caption2Font(QFont::Medium)).height();
    label->setPixmap(system::symbolPixmap(symbolName, side, color, 2.0));
    label->setProperty("symbol", symbolName);
    return label;
}

QFont systemFont(double points, QFont::Weight weight)
{
    QFont font = QApplication::font();
    font.setPointSizeF(points);
    font.setWeight(weight);
    return font;
}

QColor withAlpha(QColor color, double alpha)
{
    // Replaces the alpha instead of multiplying it: a colour at 0.8 given 0.3 ends at 0.3, not
    // 0.24.
    color.setAlphaF(static_cast<float>(alpha));
    return color;
}

QColor systemRed()
{
    return QColor(255, 59, 48);
}

QColor systemGreen()
{
    return QColor(52, 199, 89);
}

QColor systemIndigo()
{
    return QColor(88, 86, 214);
}

QColor quaternaryText(const QColor& primary)
{
    return withAlpha(primary, 0.3);
}

} // namespace quillmere::ui::forecast
