/*
 * Swaps the application font for one with digits of unequal width, and measures digits. The
 * constructor changes the font only after finding the family and seeing that its digits differ;
 * m_available records this, so the destructor undoes only a change that was made.
 */
#include "support/UnevenDigitsFont.h"

#include <QApplication>
#include <QFontDatabase>
#include <QFontMetricsF>

#include <algorithm>

namespace quillmere::testing {

namespace {

const QString kFamily = QStringLiteral("D050000L");

bool digitsDiffer(const QFont& font)
{
    const QFontMetricsF metrics(font);
    return metrics.horizontalAdvance(QStringLiteral("1")) !=
           metrics.horizontalAdvance(QStringLiteral("8"));
}

} // namespace

double widestDigit(const QFont& font)
{
    const QFontMetricsF metrics(font);
    double widest = 0;
    for (const QChar digit : QStringLiteral("0123456789")) {
        widest = std::max(widest, metrics.horizontalAdvance(digit));
    }
    return widest;
}

UnevenDigitsFont::UnevenDigitsFont()
    : m_saved(QApplication::font())
{
    if (!QFontDatabase::hasFamily(kFamily)) {
        return;
    }
    QFont font = m_saved;
    // Size, weight and style stay those of the saved font; just the list of families is replaced.
    font.setFamilies({kFamily});
    if (!digitsDiffer(font)) {
        return;
    }
    QApplication::setFont(font);
    m_available = true;
}

UnevenDigitsFont::~UnevenDigitsFont()
{
    if (m_available) {
        QApplication::setFont(m_saved);
    }
}

} // namespace quillmere::testing
