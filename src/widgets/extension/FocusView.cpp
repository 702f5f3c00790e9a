/*
 * Paints one usage record into a given frame, in one of three layouts: a plain reading, a ring
 * with a centred percentage, or a card with up to two window rings and their text lines. The entry
 * point at the end picks the layout from the entry's style and the record, and draws nothing
 * without a record. Each layout measures its fonts first, shrinking text in 5 % steps until it
 * fits, then stacks and centres what it measured, so the measuring and drawing code must use the
 * same fonts and gaps. Percentages pass through one helper that turns usage into what is left when
 * the payload asks for it.
 */
#include "base/Clock.h"
#include "widgets/contract/WidgetPayload.h"
#include "widgets/extension/WidgetAccount.h"
#include "widgets/extension/WidgetInsight.h"
#include "widgets/extension/WidgetTexts.h"
#include "widgets/extension/WidgetViews.h"

#include <QFontMetricsF>
#include <QPainter>

#include <algorithm>
#include <cmath>

namespace quillmere::widgets::extension {

namespace {

// Usage above 100 leaves 0, never a negative rest: 130 used gives 0 remaining. In used mode the
// value passes through uncapped, so 130 stays 130 and callers clamp where they need to.
double shownPercent(double used, bool remaining)
{
    return remaining ? std::max(100.0 - used, 0.0) : used;
}

QString upper(const QString& text)
{
    return text.toUpper();
}

// The first factor, in steps of 5 % from 1 down to `smallest`, at which `fits` holds; else
// `smallest`.
template <typename Fits>
double shrinkFactor(double smallest, Fits fits)
{
    // Rounded because the division may land just beside a whole number; a plain cast could then
    // lose a step. For 0.6 this gives 8 steps: the loop tries 1.00 down to 0.65.
    const int steps = static_cast<int>(std::lround((1.0 - smallest) / 0.05));
    for (int step = 0; step < steps; ++step) {
        const double factor = 1.0 - 0.05 * step;
        if (fits(factor)) {
            return factor;
        }
    }
    // The smallest factor is returned without calling `fits`, so a caller can't take the result as
    // proof that the text fits.
    return 1.0 - 0.05 * steps;
}

// The big figure: shrinks down to `smallest` of its size before it is elided; with
// `digitCells`, measured with its digits in cells (paint::figure).
QFont fittedFont(const WidgetStyle& style, double size, const QString& text, double width,
                 double smallest = 0.6, bool digitCells = false)
{
    // The measure has to match the way the text is drawn later: a figure drawn in digit cells but
    // measured as plain text could come out wider than its box.
    const auto measure = digitCells ? paint::figureWidth : paint::textWidth;
    const double factor = shrinkFactor(smallest, [&](double f) {
        return measure(style.font(size * f, QFont::Bold), text) <= width;
    });
    return style.font(size * factor, QFont::Bold);
}

// Lines stacked from `top`, each centred in `width`.
struct CentredColumn {
    QPainter& painter;
    double left;
    double width;
    // Top of the next line. It moves down with each call to line(), and a caller that draws a row
    // by itself has to advance it by hand.
    double y;

    void line(const QString& text, const QFont& font, const QColor& color, double spacing,
              bool digitCells = false)
    {
        const double height = paint::lineHeight(font);
        (digitCells ? paint::figure : paint::text)(painter, QRectF(left, y, width, height), text,
                                                   font, color, Qt::AlignCenter);
        // The spacing goes below the line just drawn, so the last line of a column passes 0 to
        // keep the stack equal to the height the caller centred.
        y += height + spacing;
    }
};

// The ring's centre number with its "%" at 0.55 of the number's size, on one baseline; both
// shrink together to 60 % before the number is cut.
struct CentreFigure {
    QString number;
    QFont numberFont;
    QFont percentFont;

    static CentreFigure fitted(const WidgetStyle& style, double size, const QString& number,
                               double width)
    {
        // Builds a whole candidate for one factor, so that width() measures exactly the pair of
        // fonts that would be painted. Both fonts take the same factor, which keeps their ratio at
        // 0.55.
        const auto at = [&](double factor) {
            return CentreFigure{number, style.font(size * factor, QFont::Bold),
                                style.font(size * factor * 0.55, QFont::Bold)};
        };
        return at(shrinkFactor(0.6, [&](double factor) { return at(factor).width() <= width; }));
    }

    // The number sets its digits in cells, so the ring's figure holds still as it changes.
    double width() const
    {
        return paint::figureWidth(numberFont, number) +
               paint::textWidth(percentFont, QStringLiteral("%"));
    }

    // Centred on `top`'s x, its line starting at `top`'s y.
    void paint(QPainter& painter, QPointF top, const QColor& color) const
    {
        // Each box gets one extra unit so that rounding doesn't cut its text. The percent box
        // starts one unit inside the number's box, so the pair spans the sum less 1: text widths
        // 20 and 9 give boxes of 21 and 10, a span of 30, and a left edge 15 before the centre.
        const double numberWidth = paint::figureWidth(numberFont, number) + 1;
        const double percentWidth = paint::textWidth(percentFont, QStringLiteral("%")) + 1;
        const double left = top.x() - (numberWidth + percentWidth - 1) / 2;
        paint::figure(painter, QRectF(left, top.y(), numberWidth, paint::lineHeight(numberFont)),
                      number, numberFont, color, Qt::AlignLeft | Qt::AlignTop);
        // Both boxes are top aligned, so the smaller font is lowered by the difference of the two
        // ascents to stand on the number's baseline.
        const double baseline = top.y() + QFontMetricsF(numberFont).ascent();
        paint::text(painter,
                    QRectF(left + numberWidth - 1, baseline - QFontMetricsF(percentFont).ascent(),
                           percentWidth, paint::lineHeight(percentFont)),
                    QStringLiteral("%"), percentFont, color, Qt::AlignLeft | Qt::AlignTop);
    }
};

void readingTile(QPainter& painter, const QRectF& frame, const WidgetToolSnapshot& record,
                 const WidgetEntry& entry, const WidgetStyle& style, QList<WidgetLink>* links)
{
    const QFont labelFont = style.capsFont(10);
    const std::optional<QString> note = record.menuBarNote();
    // The room for the note mark is taken off at the full size of 28, since the figure's own
    // factor isn't known yet. 0.6 is spelled out only to reach the digit cell argument behind it.
    const QFont figureFont = fittedFont(
        style, 28, record.menuBarText,
        frame.width() - paint::noteMarkWidth(style.font(28, QFont::Bold), note), 0.6, true);
    const QFont ageFont = style.font(8);
    // The 12 is the two gaps of 6 used below, under the label and under the figure. Changing one
    // without the other moves the stack off centre.
    const double height = paint::lineHeight(labelFont) + paint::lineHeight(figureFont) +
                          paint::lineHeight(ageFont) + 12;
    CentredColumn column{painter, frame.left(), frame.width(), frame.center().y() - height / 2};
    column.line(upper(record.compactLabel), labelFont, style.secondary(), 6);
    paint::notedFigure(
        painter, QRectF(frame.left(), column.y, frame.width(), paint::lineHeight(figureFont)),
        record.menuBarText, figureFont, style.primary(), Qt::AlignCenter, note, style, links);
    // The figure is painted outside the column, because it may carry a note mark, so its height
    // and gap are added here in place of line().
    column.y += paint::lineHeight(figureFont) + 6;
    column.line(relativeAgeText(entry.date, entry.payload->updatedAt), ageFont, style.tertiary(),
                0);
}

void ringGauge(QPainter& painter, const QRectF& frame, const WidgetToolSnapshot& record,
               const WidgetEntry& entry, const WidgetStyle& style)
{
    const bool remaining = entry.payload->showRemaining;
    // Only the drawn value flips to what is left; the danger level comes from the record and is
    // handed on unchanged.
    const double p = shownPercent(record.usagePercent, remaining);
    const QColor brand = hexColor(record.brandHex).value_or(style.accent());
    // Leaves 6 units around the ring on the shorter side: a frame of 120 by 100 gives a ring of
    // 88.
    const double side = std::min(frame.width(), frame.height()) - 12;
    const QRectF ringFrame(frame.center().x() - side / 2, frame.center().y() - side / 2, side,
                           side);
    paint::usageRing(painter, ringFrame, p, brand, record.dangerLevel, 9, style);
    const QRectF inner = frame.adjusted(24, 0, -24, 0);
    const QFont labelFont = style.capsFont(9);
    const QString figure =
        clampedPercentText(p) + (remaining ? QStringLiteral(" left") : QString());
    // Measured as plain text, since the column below draws this figure without digit cells.
    const QFont figureFont = fittedFont(style, 28, figure, inner.width());
    const QFont resetFont = style.font(9, QFont::Medium);
    const QFont ageFont = style.font(8);
    // The reset line counts down against the wall clock, the age from the entry's date.
    const base::Instant wallNow = base::Clock::system().now();
    // The reset line needs a raised danger level and a reset still ahead. The clock was read once,
    // so this test and the countdown below use the same instant.
    const bool showsReset = record.dangerLevel > 0 && record.resetAt && *record.resetAt > wallNow;
    // The 4 is the two gaps of 2 after label and figure; the reset line brings its own gap of 2.
    // The same flag must guard both this sum and the drawing.
    double height = paint::lineHeight(labelFont) + paint::lineHeight(figureFont) +
                    paint::lineHeight(ageFont) + 4;
    if (showsReset) {
        height += paint::lineHeight(resetFont) + 2;
    }
    CentredColumn column{painter, inner.left(), inner.width(), inner.center().y() - height / 2};
    column.line(upper(record.compactLabel), labelFont, style.secondary(), 2);
    column.line(figure, figureFont, style.primary(), 2);
    if (showsReset) {
        // The ring's own form, "1:39" ("now" under a minute), where the boards write "1h 40m".
        const double seconds = *record.resetAt - wallNow;
        column.line(QStringLiteral("resets ") +
                        (seconds > 0 ? hoursMinutesText(seconds) : QStringLiteral("now")),
                    resetFont, style.tertiary(), 2);
    }
    column.line(relativeAgeText(entry.date, entry.payload->updatedAt), ageFont, style.tertiary(),
                0);
}

// Draws one window as an arc, with a tick for the share of its time that has passed. The tone is
// judged at the entry's date, and `brand` is the colour handed to toneColor beside it.
void paceRing(QPainter& painter, const QRectF& frame, const WidgetUsageWindow& window,
              double lineWidth, const QColor& brand, const WidgetEntry& entry,
              const WidgetStyle& style)
{
    const bool remaining = entry.payload->showRemaining;
    const QColor color = style.toneColor(usageTone(window, entry.date), brand);
    paint::ring(painter, frame, lineWidth, shownPercent(window.usedPercent, remaining) / 100.0,
                color, style.primary(0.09));
    // The tick flips together with the arc, so the two stay comparable: with 40 % of the time gone
    // it stands at 0.4 in used mode and at 0.6 in remaining mode. Without an elapsed value there
    // is no tick.
    if (const std::optional<double> elapsed = elapsedPercent(window, entry.date)) {
        paint::ringTick(painter, frame, lineWidth, shownPercent(*elapsed, remaining) / 100.0,
                        style.primary(0.6));
    }
}

// Draws label and percentage on one line and, while the reset is still ahead, a countdown below
// it. The height used must agree with windowLinesHeight, which the caller uses to place the rows.
void windowLines(QPainter& painter, const QRectF& frame, const WidgetUsageWindow& window,
                 const WidgetEntry& entry, const WidgetStyle& style)
{
    const bool remaining = entry.payload->showRemaining;
    const QString percent = clampedPercentText(shownPercent(window.usedPercent, remaining));
    // The line shrinks to 75 % of its size before anything is cut; its digits stand in cells.
    QFont labelFont = style.font(9, QFont::DemiBold);
    QFont percentFont = style.font(13, QFont::Bold);
    double labelWidth = 0;
    // Tries 1.00 down to 0.75. If none fits, the fonts and label width of the last step stay in
    // place, and the boxes below are cut to the frame.
    for (int step = 0; step <= 5; ++step) {
        const double factor = 1.0 - 0.05 * step;
        labelFont = style.font(9 * factor, QFont::DemiBold);
        percentFont = style.font(13 * factor, QFont::Bold);
        // The trailing space is measured but not drawn: it is the gap between label and
        // percentage, and shrinks with the font.
        labelWidth = paint::figureWidth(labelFont, window.label + QLatin1Char(' ')) + 1;
        if (labelWidth + paint::figureWidth(percentFont, percent) + 1 <= frame.width()) {
            break;
        }
    }
    // Taken from the unshrunk font, so the row keeps its height whatever factor was chosen and
    // matches windowLinesHeight.
    const double line = paint::lineHeight(style.font(13, QFont::Bold));
    paint::figure(painter,
                  QRectF(frame.left(), frame.top(), std::min(labelWidth, frame.width()), line),
                  window.label, labelFont, style.secondary());
    paint::figure(painter,
                  QRectF(frame.left() + labelWidth, frame.top(),
                         std::max(frame.width() - labelWidth, 0.0), line),
                  percent, percentFont,
                  style.toneColor(usageTone(window, entry.date), style.primary()));
    if (window.resetAt && *window.resetAt > entry.date) {
        const QFont resetFont = style.font(9, QFont::Medium);
        const double resetLine = paint::lineHeight(resetFont);
        const QRectF reset(frame.left(), frame.top() + line + 1, frame.width(), resetLine);
        // Tests the real usage, not the shown value, so a spent window turns red in remaining mode
        // too, where it reads 0.
        const QColor color = window.usedPercent >= 100 ? WidgetStyle::red() : style.tertiary();
        const double side = 9 * style.fontScale;
        paint::symbol(painter, QRectF(reset.left(), reset.center().y() - side / 2, side, side),
                      QStringLiteral("arrow.clockwise"), color);
        paint::figure(painter, reset.adjusted(side + 3, 0, 0, 0),
                      compactDuration(*window.resetAt - entry.date), resetFont, color);
    }
}

// Mirrors windowLines: same fonts, same reset condition and same gap of 1. If the two drift apart,
// rows overlap or sit off centre.
double windowLinesHeight(const WidgetUsageWindow& window, const WidgetEntry& entry,
                         const WidgetStyle& style)
{
    double height = paint::lineHeight(style.font(13, QFont::Bold));
    if (window.resetAt && *window.resetAt > entry.date) {
        height += 1 + paint::lineHeight(style.font(9, QFont::Medium));
    }
    return height;
}

void focusCard(QPainter& painter, const QRectF& frame, const WidgetAccount& account,
               const WidgetEntry& entry, const WidgetStyle& style, QList<WidgetLink>* links)
{
    const QColor accent = accountColor(account.snapshot, style);
    const QFont nameFont = style.font(11, QFont::DemiBold);
    const QRectF header(frame.left(), frame.top(), frame.width(), paint::lineHeight(nameFont));
    paint::providerMark(painter, QRectF(header.left(), header.center().y() - 6, 12, 12),
                        account.snapshot.toolID, accent);
    // Painted before the name because its returned width decides how much room the name gets. The
    // 17 is the 12 wide provider mark and a gap of 5.
    const double markWidth = FreshnessMark::paint(
        painter, header, FreshnessMark::make(entry.date, entry.payload->updatedAt, false, style),
        style);
    paint::text(painter,
                QRectF(header.left() + 17, header.top(),
                       std::max(header.width() - 17 - markWidth - 2, 0.0), header.height()),
                account.accountLabel(), nameFont, style.primary());
    const QList<WidgetUsageWindow> windows = account.windows();
    // Without a window there is nothing to put in a ring, so the record's own text is shown
    // instead. The early return also guards the call to first() below, which needs a list that
    // isn't empty.
    if (windows.isEmpty()) {
        const std::optional<QString> note = account.snapshot.menuBarNote();
        const QFont figureFont = fittedFont(
            style, 26, account.snapshot.menuBarText,
            frame.width() - paint::noteMarkWidth(style.font(26, QFont::Bold), note), 0.7, true);
        const QFont captionFont = style.font(9);
        const double y = header.bottom() + 6;
        paint::notedFigure(painter,
                           QRectF(frame.left(), y, frame.width(), paint::lineHeight(figureFont)),
                           account.snapshot.menuBarText, figureFont, style.primary(),
                           Qt::AlignLeft | Qt::AlignVCenter, note, style, links);
        paint::text(painter,
                    QRectF(frame.left(), y + paint::lineHeight(figureFont) + 2, frame.width(),
                           paint::lineHeight(captionFont)),
                    QStringLiteral("No quota window"), captionFont, style.tertiary());
        return;
    }
    const WidgetUsageWindow& first = windows.first();
    const std::optional<WidgetUsageWindow> second = account.secondWindow();
    const std::optional<QString> pace = paceText(first, entry.date);
    const QFont paceFont = style.font(9, QFont::DemiBold);
    const double paceHeight = pace ? paint::lineHeight(paceFont) : 0;
    // The gauge row sits between the header and the pace line.
    const double gaugeTop = header.bottom() + 6;
    // The pace line takes its height plus a gap of 6 from the gauge row only when there is a pace
    // text.
    const double gaugeBottom = frame.bottom() - (pace ? paceHeight + 6 : 0);
    QList<WidgetUsageWindow> listed{first};
    if (second) {
        listed.append(*second);
    }
    // The rings give way before a window's line would be cut.
    double listNeeds = 0;
    for (const WidgetUsageWindow& window : listed) {
        const QString percent =
            clampedPercentText(shownPercent(window.usedPercent, entry.payload->showRemaining));
        // Uses the smallest size windowLines can reach, 0.75, and its two units of slack, so this
        // is the least width at which that line still fits. The widest of the listed windows
        // counts.
        listNeeds = std::max(
            listNeeds, paint::figureWidth(style.font(9 * 0.75, QFont::DemiBold),
                                          window.label + QLatin1Char(' ')) +
                           paint::figureWidth(style.font(13 * 0.75, QFont::Bold), percent) + 2);
    }
    // At most 76, less where height or text needs it, but at least 40 even if the text then gets
    // too little. With a frame 150 wide, 80 needed for text and enough height, the side is 150 - 8
    // - 80 = 62.
    const double side =
        std::max(std::min({76.0, gaugeBottom - gaugeTop, frame.width() - 8 - listNeeds}), 40.0);
    const QRectF rings(frame.left(), gaugeTop + (gaugeBottom - gaugeTop - side) / 2, side, side);
    paceRing(painter, rings, first, 8, accent, entry, style);
    if (second) {
        // Saved and restored so that the lower opacity reaches only the inner ring and not the
        // centre text drawn next.
        painter.save();
        painter.setOpacity(0.9);
        paceRing(painter, rings.adjusted(11, 11, -11, -11), *second, 4.5, accent, entry, style);
        painter.restore();
    }
    const bool remaining = entry.payload->showRemaining;
    const double centreSize = second ? 15 : 19;
    // The room inside the ring is given for a side of 76 and scales with it: with two rings at
    // side 62 it is 35 * 62 / 76, about 28.6.
    const double centreSide = (second ? 35 : 50) * side / 76;
    // The cast drops the fraction, so 99.9 reads 99 and 100 appears only once it is reached. The
    // upper clamp holds the number to three digits.
    const QString number = QString::number(
        static_cast<int>(std::clamp(shownPercent(first.usedPercent, remaining), 0.0, 999.0)));
    const CentreFigure figure = CentreFigure::fitted(style, centreSize, number, centreSide);
    const QFont captionFont = style.font(8, QFont::DemiBold);
    const double figureHeight = paint::lineHeight(figure.numberFont);
    // The caption is pulled up by 1 under the number; the same 1 is taken off here so the pair
    // stays centred in the ring.
    const double centreTop =
        rings.center().y() - (figureHeight + paint::lineHeight(captionFont) - 1) / 2;
    figure.paint(painter, QPointF(rings.center().x(), centreTop), style.primary());
    CentredColumn centre{painter, rings.center().x() - centreSide / 2, centreSide,
                         centreTop + figureHeight - 1};
    centre.line(remaining ? QStringLiteral("left") : first.label, captionFont, style.secondary(),
                0);

    // Begins 8 right of the rings, the same 8 that was taken off when the ring's side was chosen.
    const QRectF list(rings.right() + 8, gaugeTop, frame.right() - rings.right() - 8,
                      gaugeBottom - gaugeTop);
    double listHeight = 0;
    for (const WidgetUsageWindow& window : listed) {
        listHeight += windowLinesHeight(window, entry, style);
    }
    // The list holds at least the first window, so this counts the gaps between rows and is 0 for
    // a single one.
    listHeight += (listed.size() - 1) * 8;
    double y = list.center().y() - listHeight / 2;
    for (const WidgetUsageWindow& window : listed) {
        const double height = windowLinesHeight(window, entry, style);
        windowLines(painter, QRectF(list.left(), y, list.width(), height), window, entry, style);
        y += height + 8;
    }
    if (pace) {
        const QColor color = style.toneColor(paceTone(first, entry.date), style.secondary());
        const QRectF line(frame.left(), frame.bottom() - paceHeight, frame.width(), paceHeight);
        paint::capsule(painter, QRectF(line.left(), line.center().y() - 2.5, 5, 5), color);
        const double width = paint::textWidth(paceFont, *pace) + 1;
        paint::text(painter, QRectF(line.left() + 9, line.top(), width, line.height()), *pace,
                    paceFont, color);
        const QString trailing = QStringLiteral("\u00B7 ") + first.label;
        // The name starts at 9 + width + 4, after the dot and the pace text, and gets what is
        // left: a line of 150 with a pace text of 60 leaves 77. If the pace text fills the line,
        // this is too small and the name is dropped.
        const double room = line.width() - 13 - width;
        // The window's name follows only where it fits whole.
        if (first.usedPercent < 100 && paint::textWidth(style.font(9), trailing) + 1 <= room) {
            paint::text(painter,
                        QRectF(line.left() + 9 + width + 4, line.top(), room, line.height()),
                        trailing, style.font(9), style.tertiary());
        }
    }
}

} // namespace

namespace views {

// Entry point of this view. `links` goes only to the layouts that can show a note beside the
// figure; the ring gauge takes none.
void focus(QPainter& painter, const QRectF& frame, const WidgetEntry& entry,
           const WidgetStyle& style, QList<WidgetLink>* links)
{
    const std::optional<WidgetToolSnapshot> record = entry.snapshot();
    if (!record) {
        return;
    }
    // The entry's style is checked first, so the card is used whether or not the record has a
    // quota headline; the card handles a missing window itself.
    if (entry.style == WidgetDetailStyle::Enhanced) {
        focusCard(painter, frame, WidgetAccount{*record}, entry, style, links);
    } else if (record->hasQuotaHeadline == false) {
        readingTile(painter, frame, *record, entry, style, links);
    } else {
        ringGauge(painter, frame, *record, entry, style);
    }
}

} // namespace views

} // namespace quillmere::widgets::extension
