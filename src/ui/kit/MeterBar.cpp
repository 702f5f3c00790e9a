/*
 * Paints a usage meter as one widget and works out the height it needs from the same fonts and
 * gaps. Both the height calculation and the painting ask noteWraps() whether the pace note takes a
 * line of its own, so the room reserved and the lines drawn agree for a given width. From top to
 * bottom come the title row, the bar, the reset row and then the optional note and detail lines.
 */
#include "ui/kit/MeterBar.h"

#include "ui/kit/CardStyle.h"

#include <QFontMetrics>
#include <QPainter>
#include <QPainterPath>

#include <algorithm>

namespace quillmere::ui::kit {
namespace {

constexpr int kBarHeight = 6;
constexpr int kGap = 5;

} // namespace

MeterBar::MeterBar(MeterBarContent content, QWidget* parent)
    : QWidget(parent)
    , m_content(std::move(content))
{
    QSizePolicy policy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    policy.setHeightForWidth(true);
    setSizePolicy(policy);
}

QSize MeterBar::sizeHint() const
{
    constexpr int kWidth = 260;
    return {kWidth, heightForWidth(kWidth)};
}

bool MeterBar::noteWraps(int width) const
{
    if (!m_content.noteText) {
        return false;
    }
    // The delta takes its width plus 6 from the right, the reset text its width plus 10 from the
    // left, and the note wraps when it is wider than the rest. At width 260, with a delta of 24
    // and a reset text of 90, 230 - 100 = 130 remain: a note of 130 stays, one of 131 wraps.
    // paintEvent() repeats these sums, so the 6 and the 10 must match there.
    const QFontMetrics metrics(caption2Font());
    int right = width;
    if (m_content.rateDeltaText) {
        right -= metrics.horizontalAdvance(*m_content.rateDeltaText) + 6;
    }
    const int left = metrics.horizontalAdvance(m_content.resetText) + 10;
    return metrics.horizontalAdvance(*m_content.noteText) > right - left;
}

int MeterBar::heightForWidth(int width) const
{
    const int title = QFontMetrics(captionFont(QFont::DemiBold)).height();
    const int small = QFontMetrics(caption2Font()).height();
    // With a title height of 16 and a small height of 13 this is 16 + 5 + 6 + 5 + 13 = 45; a
    // wrapped note and a detail line add 15 each, 75 in all. A change to the painted rows has to
    // be made here too.
    int height = title + kGap + kBarHeight + kGap + small;
    if (noteWraps(width)) {
        height += 2 + small;
    }
    if (m_content.detailText) {
        height += 2 + small;
    }
    return height;
}

void MeterBar::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QPalette& pal = palette();
    const QColor fill = dangerColor(m_content.dangerLevel, m_content.accent);
    const int width = this->width();

    // Title and value.
    const QFont titleFont = captionFont(QFont::DemiBold);
    const int titleHeight = QFontMetrics(titleFont).height();
    painter.setFont(titleFont);
    painter.setPen(pal.color(QPalette::WindowText));
    painter.drawText(QRect(0, 0, width, titleHeight), Qt::AlignLeft | Qt::AlignVCenter,
                     m_content.title);
    painter.setPen(fill);
    painter.drawText(QRect(0, 0, width, titleHeight), Qt::AlignRight | Qt::AlignVCenter,
                     m_content.valueText);

    // The bar and the even-spend marker.
    const QRectF track(0, titleHeight + kGap, width, kBarHeight);
    QPainterPath trackPath;
    trackPath.addRoundedRect(track, kBarHeight / 2.0, kBarHeight / 2.0);
    QColor trackShade = pal.color(QPalette::WindowText);
    trackShade.setAlphaF(0.12f);
    painter.fillPath(trackPath, trackShade);
    // Only the drawing is held to 0...100; the value text is shown as it was given.
    const double used = std::clamp(m_content.usedPercent, 0.0, 100.0);
    if (used > 0) {
        QPainterPath fillPath;
        // At least as long as the bar is high, so that the round ends keep their shape: 1% of a
        // 260 wide track would be 2.6 but is drawn 6 long.
        const double length = std::max(track.width() * used / 100.0, double(kBarHeight));
        fillPath.addRoundedRect(QRectF(track.left(), track.top(), length, track.height()),
                                kBarHeight / 2.0, kBarHeight / 2.0);
        painter.fillPath(fillPath, fill);
    }
    // Drawn after the fill so that the marker stays visible on top of it, reaching 2 past the bar
    // into the gaps above and below.
    if (m_content.elapsedPercent) {
        const double elapsed = std::clamp(*m_content.elapsedPercent, 0.0, 100.0);
        const double x = track.left() + track.width() * elapsed / 100.0;
        painter.setPen(QPen(pal.color(QPalette::WindowText), 1.5));
        painter.drawLine(QPointF(x, track.top() - 2), QPointF(x, track.bottom() + 2));
    }

    // Reset text on the left; pace note and delta on the right, the note shortened to fit.
    const QFont smallFont = caption2Font();
    const QFontMetrics metrics(smallFont);
    const int smallHeight = metrics.height();
    // QRectF::bottom() is top plus height, without the one less that QRect has, so with a title
    // height of 16 this row starts at 27 + 5 = 32, as heightForWidth() counts it.
    const QRect lower(0, int(track.bottom()) + kGap, width, smallHeight);
    painter.setFont(smallFont);
    painter.setPen(secondaryText(pal));
    painter.drawText(lower, Qt::AlignLeft | Qt::AlignVCenter, m_content.resetText);
    int right = width;
    if (m_content.rateDeltaText) {
        painter.setPen(m_content.rateIndicatorColor.value_or(secondaryText(pal)));
        painter.drawText(lower, Qt::AlignRight | Qt::AlignVCenter, *m_content.rateDeltaText);
        right -= metrics.horizontalAdvance(*m_content.rateDeltaText) + 6;
    }
    // The next free line. It moves down only if the note uses it, so the detail line closes up
    // when the note fits beside the reset text.
    QRect next = lower.translated(0, smallHeight + 2);
    if (m_content.noteText) {
        painter.setPen(secondaryText(pal));
        if (noteWraps(width)) {
            // Its own line, right-aligned under the delta; elided only if even that is too short.
            const QString note = metrics.elidedText(*m_content.noteText, Qt::ElideRight, width);
            painter.drawText(next, Qt::AlignRight | Qt::AlignVCenter, note);
            next.translate(0, smallHeight + 2);
        } else {
            // noteWraps() has just found that the note fits between these two edges, so no eliding
            // is needed here.
            const int left = metrics.horizontalAdvance(m_content.resetText) + 10;
            painter.drawText(QRect(left, lower.top(), right - left, smallHeight),
                             Qt::AlignRight | Qt::AlignVCenter, *m_content.noteText);
        }
    }
    if (m_content.detailText) {
        painter.setPen(tertiaryText(pal));
        painter.drawText(next, Qt::AlignLeft | Qt::AlignVCenter, *m_content.detailText);
    }
}

} // namespace quillmere::ui::kit
