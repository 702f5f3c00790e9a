/*
 * Measures, shortens and draws text whose digits sit in cells of equal width. One walk over the
 * text, setTabular(), yields both the width and the place of the pieces, so what is measured is
 * what is drawn. Shortening tries ever shorter texts against that same width.
 */
#include "ui/kit/TabularDigits.h"

#include <QFont>
#include <QFontMetricsF>
#include <QPainter>
#include <QPointF>
#include <QRectF>

#include <algorithm>

namespace quillmere::ui::kit {

namespace {

// ASCII digits only: QChar::isDigit() also accepts other scripts' digits, which digitCell() does
// not measure.
bool isDigit(QChar c)
{
    return c >= u'0' && c <= u'9';
}

double digitCell(const QFontMetricsF& metrics)
{
    double cell = 0.0;
    for (char16_t digit = u'0'; digit <= u'9'; ++digit) {
        cell = std::max(cell, metrics.horizontalAdvance(QChar(digit)));
    }
    return cell;
}

// Walks `text` piece by piece, a run of other characters or one digit at a time, calling
// `place(piece, x)` with where the piece's drawing starts; returns the whole width.
template <typename Place>
double setTabular(const QFontMetricsF& metrics, QStringView text, Place place)
{
    const double cell = digitCell(metrics);
    double x = 0.0;
    qsizetype runStart = 0;
    // Goes one step past the end so that a run reaching the end of the text is placed too. For
    // "5h" the digit is placed at i = 0 and the run "h" at i = 2.
    for (qsizetype i = 0; i <= text.size(); ++i) {
        if (i < text.size() && !isDigit(text[i])) {
            continue;
        }
        if (i > runStart) {
            const QString run = text.sliced(runStart, i - runStart).toString();
            place(run, x);
            x += metrics.horizontalAdvance(run);
        }
        if (i < text.size()) {
            const QString digit(text[i]);
            // Half the spare width goes before the digit: one 5 wide in a cell of 7 starts 1 in.
            place(digit, x + (cell - metrics.horizontalAdvance(text[i])) / 2.0);
            x += cell;
        }
        runStart = i + 1;
    }
    return x;
}

} // namespace

double tabularWidth(const QFont& font, QStringView text)
{
    // Places nothing; only the returned width is wanted.
    return setTabular(QFontMetricsF(font), text, [](const QString&, double) {});
}

QString tabularElided(const QFont& font, const QString& text, double width, Qt::TextElideMode mode)
{
    if (mode == Qt::ElideNone || tabularWidth(font, text) <= width) {
        return text;
    }
    const QString ellipsis(QChar(0x2026));
    // The most characters kept around the ellipsis that fit, never split inside a character.
    for (qsizetype kept = text.size() - 1; kept > 0; --kept) {
        // With "abcdef" cut in the middle and kept = 5, head is 3 and tail is 6 - 2 = 4, giving
        // "abc…ef".
        const qsizetype head = mode == Qt::ElideLeft     ? 0
                               : mode == Qt::ElideMiddle ? (kept + 1) / 2
                                                         : kept;
        const qsizetype tail = text.size() - (kept - head);
        // A low surrogate right after a cut means the cut falls inside a pair, so this length is
        // skipped.
        if ((head > 0 && text[head].isLowSurrogate()) ||
            (tail < text.size() && text[tail].isLowSurrogate())) {
            continue;
        }
        const QString shown = text.left(head) + ellipsis + text.mid(tail);
        if (tabularWidth(font, shown) <= width) {
            return shown;
        }
    }
    // The last resort, returned even where the ellipsis itself is wider than `width`.
    return ellipsis;
}

void drawTabular(QPainter& painter, const QRectF& rect, Qt::Alignment alignment, QStringView text)
{
    const QFontMetricsF metrics(painter.font());
    const double width = tabularWidth(painter.font(), text);
    double left = rect.left();
    if (alignment & Qt::AlignRight) {
        left = rect.right() - width;
    } else if (alignment & Qt::AlignHCenter) {
        left = rect.center().x() - width / 2.0;
    }
    // drawText() at a point takes the baseline, not the top of the text. Without a vertical flag
    // the text stands at the top of `rect`, and without a horizontal one at its left.
    double baseline = rect.top() + metrics.ascent();
    if (alignment & Qt::AlignBottom) {
        baseline = rect.bottom() - metrics.descent();
    } else if (alignment & Qt::AlignVCenter) {
        baseline = rect.center().y() - metrics.height() / 2.0 + metrics.ascent();
    }
    setTabular(metrics, text, [&painter, left, baseline](const QString& piece, double x) {
        painter.drawText(QPointF(left + x, baseline), piece);
    });
}

} // namespace quillmere::ui::kit
