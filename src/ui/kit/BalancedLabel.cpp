#include "ui/kit/BalancedLabel.h"

#include <QFontMetrics>
#include <QResizeEvent>

#include <algorithm>
#include <limits>

namespace quillmere::ui::kit {

BalancedLabel::BalancedLabel(const QString& text, QWidget* parent)
    : QLabel(text, parent)
{
    setTextFormat(Qt::PlainText);
    setWordWrap(true);
    setAlignment(Qt::AlignCenter);
}

int BalancedLabel::textHeight(int width) const
{
    return QFontMetrics(font())
        .boundingRect(QRect(0, 0, width, std::numeric_limits<int>::max() / 2),
                      Qt::TextWordWrap | Qt::AlignHCenter, text())
        .height();
}

int BalancedLabel::wrapWidth(int width) const
{
    if (width <= 0 || text().isEmpty()) {
        return width;
    }
    // The same height means the same number of lines.
    const int height = textHeight(width);
    // Never narrower than the longest word, which would stick out instead of wrapping.
    const QFontMetrics metrics(font());
    int longestWord = 0;
    for (const QString& word : text().split(u' ', Qt::SkipEmptyParts)) {
        longestWord = std::max(longestWord, metrics.horizontalAdvance(word));
    }
    int narrowest = width;
    int low = std::min(width, longestWord);
    int high = width - 1;
    while (low <= high) {
        const int middle = low + (high - low) / 2;
        if (textHeight(middle) <= height) {
            narrowest = middle;
            high = middle - 1;
        } else {
            low = middle + 1;
        }
    }
    return narrowest;
}

int BalancedLabel::heightForWidth(int width) const
{
    return textHeight(width);
}

QSize BalancedLabel::withoutSlack(QSize size) const
{
    const QMargins margins = contentsMargins();
    size.rwidth() -= margins.left() + margins.right();
    return size;
}

QSize BalancedLabel::sizeHint() const
{
    return withoutSlack(QLabel::sizeHint());
}

QSize BalancedLabel::minimumSizeHint() const
{
    return withoutSlack(QLabel::minimumSizeHint());
}

void BalancedLabel::resizeEvent(QResizeEvent* event)
{
    const int width = event->size().width();
    const int slack = width - wrapWidth(width);
    // Even margins keep the text centred; the label keeps its size.
    setContentsMargins(slack / 2, 0, slack - slack / 2, 0);
    QLabel::resizeEvent(event);
}

} // namespace quillmere::ui::kit
