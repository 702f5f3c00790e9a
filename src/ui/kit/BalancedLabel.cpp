/*
 * Finds a balanced wrap width by measuring the text at trial widths, then paints the lines in a
 * centred box of that width. Layout asks heightForWidth and painting asks wrapWidth; both go
 * through textHeight, and each result is remembered for one text, font and width.
 */
#include "ui/kit/BalancedLabel.h"

#include <QFontMetrics>
#include <QPainter>
#include <QStyle>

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

bool BalancedLabel::Memo::answers(const QLabel& label, int asked) const
{
    // The width starts at -1 and text and font are compared too, so a changed label is measured
    // again without any explicit reset.
    return asked == width && label.text() == text && label.font() == font;
}

int BalancedLabel::Memo::keep(const QLabel& label, int asked, int answer)
{
    text = label.text();
    font = label.font();
    width = asked;
    value = answer;
    return answer;
}

int BalancedLabel::textHeight(int width) const
{
    if (m_height.answers(*this, width)) {
        return m_height.value;
    }
    return m_height.keep(*this, width, measuredHeight(width));
}

int BalancedLabel::measuredHeight(int width) const
{
    // The height is practically unlimited, and halving the maximum leaves room for sums on the
    // rectangle without overflow.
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
    if (m_wrap.answers(*this, width)) {
        return m_wrap.value;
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
    // When the longest word is as wide as the label or wider, low starts above high, the loop is
    // skipped and the full width stands.
    int low = std::min(width, longestWord);
    int high = width - 1;
    // Binary search for the smallest width that keeps the height; narrowest holds the best one
    // found so far. Trial widths use measuredHeight directly, so they do not push the full-width
    // answer out of m_height.
    while (low <= high) {
        const int middle = low + (high - low) / 2;
        if (measuredHeight(middle) <= height) {
            narrowest = middle;
            high = middle - 1;
        } else {
            low = middle + 1;
        }
    }
    return m_wrap.keep(*this, width, narrowest);
}

int BalancedLabel::heightForWidth(int width) const
{
    const QMargins margins = contentsMargins();
    // The text wraps inside the margins, so they come off the width first and go back onto the
    // height.
    return textHeight(width - margins.left() - margins.right()) + margins.top() + margins.bottom();
}

void BalancedLabel::paintEvent(QPaintEvent* /*event*/)
{
    // Balanced at paint time, so a new text or width never draws within an old one's wrap.
    QPainter painter(this);
    drawFrame(&painter);
    const QRect area = contentsRect();
    const int wrap = wrapWidth(area.width());
    const QRect lines(area.left() + (area.width() - wrap) / 2, area.top(), wrap, area.height());
    style()->drawItemText(&painter, lines, static_cast<int>(alignment()) | Qt::TextWordWrap,
                          palette(), isEnabled(), text(), foregroundRole());
}

} // namespace quillmere::ui::kit
