/*
 * Lays out menu-bar segments and paints them into one LabelImage with clickable sections.
 * normalContent() and previewContent() choose between the lone-segment rendering, the row drawn by
 * renderSegments() and the empty mark. For a row, measures() fixes fonts and sizes,
 * layoutSegment() works out each segment's widths, and drawFront() and drawTextPart() paint from
 * those stored layouts. Layout and painting repeat the same gaps, so a spacing changed in one has
 * to change in the other. Two scales run through the code: m_m is the full size factor, and
 * m_lines.scale is the part of it that fits two lines into the bar.
 */
#include "ui/menubar/MenuBarLabel.h"

#include "accounts/AccountTagColor.h"
#include "ui/menubar/LabelCanvas.h"
#include "ui/menubar/SegmentText.h"

#include <QGuiApplication>
#include <QIcon>
#include <QPainter>
#include <QPixmap>
#include <QRectF>

#include <algorithm>
#include <cmath>

namespace quillmere::ui::menubar {

using accounts::AccountTagColor;
using core::MenuBarSegment;

namespace {

// Passed as an indicator, this character tells stackedLayout() to reserve room for a painted
// circle instead of a piece of text.
const QString kDot = QStringLiteral("\u25CF");
const QString kDown = QStringLiteral("\u25BC");
const QString kMinus = QStringLiteral("\u2212");

// Says which account a segment belongs to; neighbours with equal keys are drawn as one group with
// one front part. Pool segments share a key whatever their tool, and a missing label counts the
// same as an empty one.
QString segmentKey(const MenuBarSegment& segment)
{
    return (segment.isUsagePool ? QStringLiteral("usage-pool") : core::toRaw(segment.toolID)) +
           u'|' + segment.accountLabel.value_or(QString());
}

// Tags light enough that a dark glyph reads better on them.
bool labelIsLightTag(AccountTagColor tag)
{
    switch (tag) {
    case AccountTagColor::Yellow:
    case AccountTagColor::Lime:
    case AccountTagColor::Mint:
    case AccountTagColor::Teal:
    case AccountTagColor::Cyan:
    case AccountTagColor::Sand:
        return true;
    default:
        return false;
    }
}

// Picks the mark in front of the lower line. For a delta of "▼12%" the full label gives "▼" and
// the compact one gives a minus sign; any other first character gives no mark in compact. An
// inactive segment gets the dot in both.
std::optional<QString> bottomIndicator(const MenuBarSegment& segment, bool compact)
{
    if (segment.isInactive) {
        return kDot;
    }
    if (compact) {
        return segment.delta.startsWith(kDown) ? std::optional<QString>(kMinus) : std::nullopt;
    }
    return segment.delta.left(1);
}

// A run is a stretch of in-use segments of one account. With inUse {1, 1, 0} and continues {0, 1,
// 1}, it starts at 0 and ends at 1. A change of account splits a run even when both neighbours are
// in use. The test for i == 0 comes first to keep i - 1 in range.
bool startsInUseRun(const QList<bool>& inUse, const QList<bool>& continues, qsizetype i)
{
    return inUse[i] && (i == 0 || !continues[i] || !inUse[i - 1]);
}

// Mirrors startsInUseRun(): the flag that joins two segments belongs to the later one, hence
// continues[i + 1]. The test for the last index guards both reads past the end.
bool endsInUseRun(const QList<bool>& inUse, const QList<bool>& continues, qsizetype i)
{
    const qsizetype last = inUse.size() - 1;
    return inUse[i] && (i == last || !continues[i + 1] || !inUse[i + 1]);
}

// The application's mark, compiled into the program.
const QString kFaviconResource = QStringLiteral(":/icons/quillmere.svg");

} // namespace

// Fonts and sizes shared by all segments of one rendering, worked out once by measures() so that
// layout and painting use the same numbers.
struct MenuBarLabel::Measures {
    bool compact = false;
    QFont textFont;
    QFont valueFont;
    QFont letterFont;
    QFont badgeFont;
    // Zero in a compact label, which makes the icon column empty and keeps the status dot from
    // being drawn.
    double dotDiameter = 0.0;
    double hourglassWidth = 0.0;
    double band = 22.0; // 22 × m
};

// What layoutSegment() decided about one segment, kept for the painting pass. Either `stacked` or
// `single` is set: a two-part reading or one piece of text.
struct MenuBarLabel::SegmentLayout {
    MenuBarSegment segment;
    QColor dotColor;
    QList<TextRun> letters;
    std::optional<QImage> icon;
    std::optional<QString> badge;
    double badgeWidth = 0.0;
    double prefixWidth = 0.0;
    double frontGap = 0.0;
    std::optional<TextRun> single;
    double dotSlot = 0.0; // 0 when unused
    std::optional<StackedLineLayout> stacked;
    double contentWidth = 0.0;
    double totalWidth = 0.0;
    bool continuesPrevious = false;
    // Includes the 3 points of space after the glyph; zero means no warning.
    double warnWidth = 0.0;
    std::optional<AccountTagColor> tint;
    // The tint fills a rounded square behind the whole icon. With a badge the tint goes behind the
    // digits instead.
    bool iconOnChip = false;
};

MenuBarLabel::MenuBarLabel(const MenuBarSettings& settings, bool dark, double scale)
    : m_settings(settings)
    , m_palette(dark, settings.monochrome)
    , m_scale(scale > 0 ? scale : 2.0)
    , m_m(settings.sizeFactor())
    , m_lines(lineMetrics(m_m))
{
}

QString MenuBarLabel::displayText(const QString& text) const
{
    return segmentDisplayText(text, m_settings.showMetricLabels, m_settings.shortCountdowns);
}

LabelImage MenuBarLabel::normalContent(const QList<MenuBarSegment>& segments,
                                       const QString& emptyText) const
{
    if (segments.isEmpty()) {
        LabelImage empty = emptyImage();
        empty.helpText = emptyText;
        return empty;
    }
    // A tinted segment in a coloured label goes through renderSegments() even when alone, as does
    // one that routes to home. Monochrome ignores the tint, so it does not count there.
    if (segments.size() == 1 && !segments.first().routesToHome &&
        (m_settings.monochrome || !segments.first().accountTint)) {
        return renderSingleSegment(segments.first());
    }
    return renderSegments(segments, m_settings.compact);
}

// Differs from normalContent() in three ways: no segments give a blank LabelImage instead of the
// application's mark, a lone segment takes the single rendering when it stands for the whole bar,
// and routing to home plays no part in the choice.
LabelImage MenuBarLabel::previewContent(const QList<MenuBarSegment>& segments, bool wholeBar) const
{
    if (segments.isEmpty()) {
        return {};
    }
    if (segments.size() == 1 && wholeBar &&
        (m_settings.monochrome || !segments.first().accountTint)) {
        return renderSingleSegment(segments.first());
    }
    LabelImage image = renderSegments(segments, m_settings.compact);
    image.sections.clear(); // a preview is never clicked through to a tool
    return image;
}

MenuBarLabel::Measures MenuBarLabel::measures(bool compact) const
{
    Measures x;
    x.compact = compact;
    x.band = 22.0 * m_m;
    // At a size factor of 1.2 in the default bar, d is 1 and m is 1.2: the letters stay at 7
    // points while the value font grows to 13.2, the badge font to 8.4 and the band to 26.4.
    const double d = m_lines.scale;
    x.textFont = readingFont();
    x.valueFont = labelFont(11.0 * m_m, QFont::Medium);
    x.letterFont = labelFont(7.0 * d, QFont::Light);
    x.badgeFont = labelFont(7.0 * m_m, QFont::Light);
    x.dotDiameter = compact ? 0.0 : dotSize(x.textFont);
    // At a factor of 1 this is 0.62 × 11 = 6.82 points, the width of the hourglass that
    // drawTextPart() paints in the slot.
    x.hourglassWidth = std::max(5.0 * m_m, kHourglassAspect * x.valueFont.pointSizeF());
    return x;
}

// Decides what stands in front of a segment, then measures it. The steps build on each other: the
// badge needs to know whether there is an icon, the chip whether there is a badge, the letters
// whether there is an icon, and the prefix width needs all of them. A segment that continues the
// previous account gets no front part at all.
MenuBarLabel::SegmentLayout MenuBarLabel::layoutSegment(const Measures& x,
                                                        const MenuBarSegment& segment,
                                                        bool continuesPrevious,
                                                        bool soleAccount) const
{
    const double m = m_m;
    SegmentLayout layout;
    layout.segment = segment;
    layout.dotColor = m_palette.dotColor(segment);
    layout.continuesPrevious = continuesPrevious;
    const QString letterText = segment.accountLabel.value_or(core::shortCode(segment.toolID));

    if (m_settings.providerIcons && !continuesPrevious && !segment.routesToHome) {
        // A pool segment among others carries its tool's icon; only a lone one shows the pool's.
        layout.icon = providerIcon(segment.toolID, m_palette.base(), 13 * m, m_scale);
    }
    layout.badge = accountBadgeDigits(layout.icon.has_value(), segment);
    QColor letterColor = m_palette.base();
    if (!continuesPrevious && !m_settings.monochrome && segment.accountTint) {
        layout.tint = segment.accountTint;
        layout.iconOnChip = layout.icon.has_value() && !layout.badge;
        // Letters are drawn on the tint, so their colour has to come from the tint and not from
        // the palette.
        letterColor = accounts::textColor(*layout.tint);
        if (layout.iconOnChip) {
            const QColor onChip = labelIsLightTag(*layout.tint) ? QColor::fromRgbF(0.1F, 0.1F, 0.1F)
                                                                : QColor(Qt::white);
            // The icon is rendered again in a colour that shows on the chip. Should that fail, the
            // icon already loaded in the base colour stays.
            if (std::optional<QImage> tinted =
                    providerIcon(segment.toolID, onChip, 13 * m, m_scale)) {
                layout.icon = tinted;
            }
        }
    }
    // Letters stand in for a missing icon. When all segments belong to one account they would tell
    // the user nothing apart, so they are left out.
    if (!continuesPrevious && !layout.icon && !soleAccount) {
        for (const QChar c : letterText) {
            layout.letters.append(TextRun{QString(c), x.letterFont, letterColor});
        }
    }
    // A minimum width, so that a narrow letter such as "I" does not pull the reading closer than a
    // wider one would.
    double letterColumn = 6.0;
    for (const TextRun& letter : layout.letters) {
        letterColumn = std::max(letterColumn, letter.width());
    }
    const double tintPadding = layout.tint ? 3 * m : 0.0;
    layout.badgeWidth = badgeWidth(layout.badge, layout.tint.has_value(), x.badgeFont);
    const double chipPadding = layout.iconOnChip ? 4 * m : 0.0;
    if (continuesPrevious || (!layout.icon && soleAccount)) {
        layout.prefixWidth = 0;
        layout.frontGap = 0;
    } else {
        // A chip excludes a badge, so at m = 1 its prefix is 4 + 13 = 17 points, which matches the
        // 17-point height drawFront() gives it. A flat, untinted badge widens the 13-point icon by
        // its own width.
        layout.prefixWidth =
            layout.icon ? layout.badgeWidth + chipPadding + 13 * m : tintPadding + letterColumn;
        layout.frontGap = 2 * m;
    }
    // The warning belongs to the account, so it is shown once, before the first segment of the
    // group.
    if (!continuesPrevious && segment.needsReconnect) {
        layout.warnWidth = warningGlyphWidth() + 3;
    }

    // No value here means the segment has neither a delta nor a secondary text, and it is set as
    // one line in the larger value font.
    layout.stacked = readingLayout(segment, x.textFont, x.dotDiameter, x.compact, false);
    if (layout.stacked) {
        layout.contentWidth = layout.stacked->contentWidth;
    } else {
        layout.single = TextRun{.text = displayText(segment.text),
                                .font = x.valueFont,
                                .color = m_palette.textColor(segment),
                                .tabularDigits = true};
        // A countdown keeps its hourglass in a compact label, while the plain status dot is
        // dropped there and its gap with it.
        const bool slotUsed = segment.isResetCountdown || !x.compact;
        layout.dotSlot = slotUsed ? (segment.isResetCountdown ? x.hourglassWidth : 5 * m) : 0.0;
        layout.contentWidth = (slotUsed ? layout.dotSlot + 2 * m : 0.0) + layout.single->width();
    }
    // These parts have to add up to the steps renderSegments() takes while painting, or text would
    // run into the next segment.
    layout.totalWidth =
        layout.warnWidth + layout.prefixWidth + layout.frontGap + layout.contentWidth;
    return layout;
}

QFont MenuBarLabel::readingFont() const
{
    // One line can use the full size factor, two lines have to fit the bar. At a factor of 1.2 in
    // the default bar the font is 13.2 points; at 1 it is 10.
    return labelFont(m_lines.flat ? 11.0 * m_m : 10.0 * m_lines.scale, QFont::Medium);
}

double MenuBarLabel::columnGap(bool hasIndicator, bool compact, bool sole) const
{
    // Alone in the bar, a compact reading without an indicator starts right at its text.
    return sole && compact && !hasIndicator ? 0.0 : 2 * m_m;
}

// Splits a segment into an upper line, a lower line and a mark beside the lower one. A delta takes
// precedence over the secondary text; with neither there is no two-part reading, and the caller
// falls back to a single line.
std::optional<StackedLineLayout> MenuBarLabel::readingLayout(const MenuBarSegment& segment,
                                                             const QFont& font, double dotDiameter,
                                                             bool compact, bool sole) const
{
    const bool quiet = MenuBarPalette::isQuiet(segment);
    const QColor idle = m_palette.gray();
    const QColor base = m_palette.base();
    QString lower;
    std::optional<QString> indicator;
    QString prefix;
    QColor indicatorColor = base;
    if (!segment.delta.isEmpty()) {
        // The first character of the delta is its direction mark and is shown as the indicator, so
        // "▼12%" leaves "12%" for the line itself.
        lower = segment.delta.mid(1);
        indicator = bottomIndicator(segment, compact);
        // The danger colour is kept for the full label. A quiet segment is grey in both forms.
        indicatorColor = quiet ? idle : (compact ? base : m_palette.dangerColor(segment));
    } else if (!segment.secondaryText.isEmpty()) {
        // The full label puts the metric letter in the indicator column. A compact one has no such
        // column for it, so the letter goes in front of the text as a prefix.
        const MetricSplit split = splitMetricPrefix(displayText(segment.secondaryText));
        lower = split.rest;
        const QString letter = split.letter ? QString(*split.letter) : QString();
        if (!compact) {
            if (!letter.isEmpty()) {
                indicator = letter;
            }
        } else if (!sole || !lower.isEmpty()) {
            // A lone segment drops a metric letter with nothing after it.
            prefix = letter;
        }
    } else {
        return std::nullopt;
    }
    // The column gap depends on the indicator found above, so it can be worked out only at this
    // point.
    return stackedLayout(
        displayText(segment.text), lower, indicator, prefix, m_palette.textColor(segment),
        quiet ? idle : base, indicatorColor, base, m_palette.dotColor(segment), font, dotDiameter,
        columnGap(indicator.has_value(), compact, sole), segment.activeAgentCount, m_lines.flat);
}

// Draws a row of segments in separate passes: lay out, place, collect the click sections, then
// paint. The canvas needs the final width, so nothing can be painted before the placing is done.
// Highlights are painted before the contents, which would otherwise be covered.
LabelImage MenuBarLabel::renderSegments(const QList<MenuBarSegment>& segments, bool compact) const
{
    const double m = m_m;
    const Measures x = measures(compact);
    const qsizetype n = segments.size();

    // True when two segments or more all belong to one account and no tint has to be shown; the
    // row then has no front parts. A single segment keeps its front, as nothing else would name
    // it.
    bool soleAccount = n >= 2;
    for (const MenuBarSegment& segment : segments) {
        soleAccount = soleAccount && segmentKey(segment) == segmentKey(segments.first()) &&
                      (!segment.accountTint || m_settings.monochrome);
    }
    QList<SegmentLayout> layouts;
    QList<bool> continues;
    QList<bool> inUse;
    for (qsizetype i = 0; i < n; ++i) {
        const bool continuing = i > 0 && segmentKey(segments[i]) == segmentKey(segments[i - 1]);
        continues.append(continuing);
        inUse.append(segments[i].isInUse);
        layouts.append(layoutSegment(x, segments[i], continuing, soleAccount));
    }

    // An outline needs room around its run, so the padding is set aside when that marker is chosen
    // and some segment is in use. The filled marker uses the existing gaps and adds no width.
    const bool outline = m_settings.inUseMarker == MenuBarInUseMarker::Outline &&
                         std::any_of(inUse.cbegin(), inUse.cend(), [](bool b) { return b; });
    const double runPad = outline ? 3.5 * m : 0.0;
    const double vPad = outline ? 1.5 * m : 0.0;

    QList<double> positions;
    // With m = 1 and no padding, widths of 30 and 20 are placed at 0 and 34 for one account, 54 in
    // all, or at 0 and 38 for two accounts, 58 in all.
    double cursor = (n > 0 && inUse[0]) ? runPad : 0.0;
    for (qsizetype i = 0; i < n; ++i) {
        if (i > 0) {
            cursor += continues[i] ? 4 * m : 8 * m;
            if (startsInUseRun(inUse, continues, i)) {
                cursor += runPad;
            }
        }
        positions.append(cursor);
        cursor += layouts[i].totalWidth;
        // Added after the position was stored, so it pushes the next segment or the image's right
        // edge, not this segment.
        if (endsInUseRun(inUse, continues, i)) {
            cursor += runPad;
        }
    }
    const double width = cursor;
    const double height = x.band + 2 * vPad;

    QList<MenuBarSection> sections;
    for (qsizetype i = 0; i < n; ++i) {
        // A section covers the outline's padding too, so a click on the outline counts. The gaps
        // between accounts belong to no section.
        const double start = positions[i] - (startsInUseRun(inUse, continues, i) ? runPad : 0.0);
        const double end = positions[i] + layouts[i].totalWidth +
                           (endsInUseRun(inUse, continues, i) ? runPad : 0.0);
        // A continuing segment stretches the previous section over the small gap between them, so
        // one account answers clicks as a single area. Pool segments can share a key across tools,
        // hence the extra test on the tool.
        if (continues[i] && !sections.isEmpty() && sections.last().toolID == segments[i].toolID) {
            sections.last().end = end;
        } else {
            sections.append(MenuBarSection{segments[i].toolID, segments[i].accountSelectionID,
                                           segments[i].routesToHome, start, end});
        }
    }

    // Without a canvas the result is a one-point transparent image with no sections, so a click on
    // it cannot be matched to a tool.
    LabelCanvas canvas(width, height, m_scale);
    if (canvas.isNull()) {
        LabelImage failed = finish(makeCanvas(1, 1, m_scale), 1, 1);
        return failed;
    }
    {
        QPainter& painter = canvas.painter();
        for (qsizetype i = 0; i < n; ++i) {
            if (!startsInUseRun(inUse, continues, i)) {
                continue;
            }
            // Finds the last segment of the run that starts at i, so one highlight spans all its
            // segments and the gaps between them.
            qsizetype j = i;
            while (j < n - 1 && !endsInUseRun(inUse, continues, j)) {
                ++j;
            }
            const double left = positions[i];
            const double right = positions[j] + layouts[j].totalWidth;
            QColor color = m_palette.base();
            if (outline) {
                color.setAlphaF(0.55F);
                painter.setPen(QPen(color, m));
                painter.setBrush(Qt::NoBrush);
                // The pen is m wide and centred on the rectangle's edge, so the rectangle is moved
                // in by half of that on each side to keep the whole stroke inside the padding and
                // the canvas.
                painter.drawRoundedRect(QRectF(left - runPad + 0.5 * m, 0.5 * m,
                                               right - left + 2 * runPad - m, height - m),
                                        5 * m, 5 * m);
            } else {
                color.setAlphaF(0.16F);
                painter.setPen(Qt::NoPen);
                painter.setBrush(color);
                // The fill reaches 2.5 m beyond the run into the neighbouring gaps. At the ends of
                // the row there is no gap, so it is cut off at the image's edges.
                const double from = std::max(left - 2.5 * m, 0.0);
                const double to = std::min(right + 2.5 * m, width);
                painter.drawRoundedRect(QRectF(from, m + vPad, to - from, 20 * m), 4 * m, 4 * m);
            }
        }
        // From here on, y = 0 is the top of the text band. The highlights above used canvas
        // coordinates, so the shift has to come after them.
        painter.translate(0, vPad);
        for (qsizetype i = 0; i < n; ++i) {
            const SegmentLayout& layout = layouts[i];
            double at = positions[i];
            if (layout.warnWidth > 0) {
                // The 3 points taken off are the space after the glyph that warnWidth contains.
                drawWarningGlyph(painter, QRectF(at, (x.band - 12) / 2, layout.warnWidth - 3, 12),
                                 m_palette.orange());
                at += layout.warnWidth;
            }
            if (!layout.continuesPrevious) {
                drawFront(painter, x, layout, at);
                // The same 2 m as frontGap in layoutSegment(), left out when there is no front
                // part.
                at += layout.prefixWidth + (layout.prefixWidth > 0 ? 2 * m : 0.0);
            }
            drawTextPart(painter, x, layout, at);
        }
    }
    // take() ends the painter and moves the image out, so nothing may be drawn through the canvas
    // after this.
    LabelImage result = finish(canvas.take(), width, height);
    result.sections = sections;
    return result;
}

// Paints the icon or letters that name the account, in the first form that applies: icon with
// digits beside it on a flat line, icon with digits below it, icon alone or on a chip, or a column
// of letters. With none of these it draws nothing.
void MenuBarLabel::drawFront(QPainter& painter, const Measures& x, const SegmentLayout& layout,
                             double at) const
{
    const double m = m_m;
    const double band = x.band;
    const double iconTop = (band - 13 * m) / 2;
    const QColor tintColor =
        layout.tint ? accounts::color(*layout.tint, m_palette.isDark()) : QColor();
    const QColor badgeColor = layout.tint ? accounts::textColor(*layout.tint) : m_palette.base();
    painter.setPen(Qt::NoPen);
    if (layout.icon && layout.badge) {
        if (m_lines.flat) {
            painter.drawImage(QRectF(at, iconTop, 13 * m, 13 * m), *layout.icon);
            const double badgeHeight = fontHeight(x.badgeFont);
            // badgeWidth starts with a gap of m between icon and digits, so the text begins after
            // that gap and the tinted box is m narrower than badgeWidth.
            double textX = at + 13 * m + m;
            if (layout.tint) {
                painter.setBrush(tintColor);
                painter.drawRoundedRect(QRectF(textX, iconTop, layout.badgeWidth - m, badgeHeight),
                                        2.5 * m, 2.5 * m);
                // Half of the 3 m that badgeWidth() adds for a tint, so the digits sit in the
                // middle of the box.
                textX += 1.5 * m;
            }
            drawLine(painter, {TextRun{*layout.badge, x.badgeFont, badgeColor}}, textX, iconTop);
        } else {
            const TextRun badge{*layout.badge, x.letterFont, badgeColor};
            // The icon shrinks from 13 to 11 points here to make room for the digits under it. The
            // two are centred in the band as one block.
            const double iconSide = 11 * m_lines.scale;
            const double badgeHeight = fontHeight(x.letterFont);
            const double blockTop = (band - iconSide - badgeHeight) / 2;
            const double centre = at + layout.prefixWidth / 2;
            painter.drawImage(QRectF(centre - iconSide / 2, blockTop, iconSide, iconSide),
                              *layout.icon);
            const double badgeTop = blockTop + iconSide;
            if (layout.tint) {
                // The box may not grow wider than the front part, or many digits would push the
                // tint into the reading.
                const double w = std::min(badge.width() + 3 * m, layout.prefixWidth);
                painter.setBrush(tintColor);
                painter.drawRoundedRect(QRectF(centre - w / 2, badgeTop, w, badgeHeight), 2.5 * m,
                                        2.5 * m);
            }
            drawLine(painter, {badge}, centre - badge.width() / 2, badgeTop);
        }
    } else if (layout.icon) {
        if (layout.iconOnChip) {
            painter.setBrush(tintColor);
            painter.drawRoundedRect(QRectF(at, iconTop - 2 * m, layout.prefixWidth, 17 * m),
                                    2.5 * m, 2.5 * m);
        }
        // Centres the icon in its prefix: an offset of 0 without a chip, and 2 m on each side with
        // one.
        painter.drawImage(QRectF(at + (layout.prefixWidth - 13 * m) / 2, iconTop, 13 * m, 13 * m),
                          *layout.icon);
    } else if (!layout.letters.isEmpty()) {
        const qsizetype n = layout.letters.size();
        double h = 0;
        for (const TextRun& letter : layout.letters) {
            h = std::max(h, fontHeight(letter.font));
        }
        const double d = m_lines.scale;
        // Up to three letters step down by 7.5 d. More are squeezed to fit the band: five letters
        // 9 points tall in a band of 22 step by (22 - 9) / 4 = 3.25. Letters taller than the band
        // would give a negative step and reverse the order, so it stops at 0.
        double step = 7.5 * d;
        if (n > 3) {
            const double quotient = (band - h) / static_cast<double>(n - 1);
            step = quotient < 0 ? 0.0 : std::min(quotient, 7.5 * d);
        }
        const double stackHeight = h + static_cast<double>(n - 1) * step;
        const double stackTop = (band - stackHeight) / 2;
        if (layout.tint) {
            // Measured from the bottom, as the band is symmetric only without the clamp.
            const double bottomUp = std::max((band - stackHeight) / 2 - 1.5 * m, 0.0);
            // For a stack of 20 in a band of 22 at m = 1, the bottom margin would be -0.5 and
            // becomes 0, and the height of 23 is cut to 22, so the tint stays within the band.
            const double rectHeight = std::min(stackHeight + 3 * m, band - bottomUp);
            painter.setBrush(tintColor);
            painter.drawRoundedRect(
                QRectF(at, band - bottomUp - rectHeight, layout.prefixWidth, rectHeight), 2.5 * m,
                2.5 * m);
        }
        for (qsizetype k = 0; k < n; ++k) {
            const TextRun& letter = layout.letters[k];
            const double top =
                stackTop + static_cast<double>(k) * step + (h - fontHeight(letter.font));
            drawLine(painter, {letter}, at + (layout.prefixWidth - letter.width()) / 2, top);
        }
    }
}

// Paints the reading after the front part, from the layout layoutSegment() chose. `at` is the left
// edge of the content, past any warning and prefix.
void MenuBarLabel::drawTextPart(QPainter& painter, const Measures& x, const SegmentLayout& layout,
                                double at) const
{
    const double m = m_m;
    if (layout.stacked) {
        // The gap of 2 m has to equal what columnGap() returned during layout, which it does
        // because layoutSegment() asks for a reading that is not alone.
        drawStackedLine(painter, *layout.stacked, at, x.band, x.dotDiameter, 2 * m, 0.0);
        return;
    }
    const TextRun& text = *layout.single;
    const double top = (x.band - fontHeight(text.font)) / 2;
    if (layout.dotSlot > 0) {
        if (layout.segment.isResetCountdown) {
            const double h = std::min(x.valueFont.pointSizeF(), x.band);
            const double w = kHourglassAspect * h;
            // Centred in the slot reserved for it. At m = 1 the height is 11 and the width 6.82,
            // which fills the slot.
            drawHourglass(painter, QRectF(at + (layout.dotSlot - w) / 2, (x.band - h) / 2, w, h),
                          m_palette.base());
        } else {
            painter.setPen(Qt::NoPen);
            painter.setBrush(layout.dotColor);
            painter.drawEllipse(QRectF(at, (x.band - 5 * m) / 2, 5 * m, 5 * m));
        }
        at += layout.dotSlot + 2 * m;
    }
    drawLine(painter, {text}, at, top);
}

// Builds the runs of both lines and the widths drawStackedLine() needs, without painting. One font
// serves the upper line, the lower line and the indicator, and the drawing relies on that when it
// takes its baseline from the upper line.
StackedLineLayout MenuBarLabel::stackedLayout(
    const QString& upper, const QString& lower, const std::optional<QString>& indicator,
    const QString& prefix, const QColor& upperColor, const QColor& lowerColor,
    const QColor& indicatorColor, const QColor& prefixColor, const QColor& dotColor,
    const QFont& font, double dotDiameter, double columnGap, int agentCount, bool flat) const
{
    StackedLineLayout layout;
    layout.top = {TextRun{.text = upper, .font = font, .color = upperColor, .tabularDigits = true}};
    if (!prefix.isEmpty()) {
        layout.bottom.append(TextRun{.text = prefix,
                                     .font = font,
                                     .color = prefixColor,
                                     .letterSpacing = font.pointSizeF() * 2.0 / 10.0,
                                     .tabularDigits = true});
    }
    layout.bottom.append(
        TextRun{.text = lower, .font = font, .color = lowerColor, .tabularDigits = true});
    double indicatorWidth = 0;
    // An absent indicator compares unequal to kDot, so this test is valid without checking for a
    // value first.
    if (indicator == kDot) {
        layout.bottomIndicatorIsDot = true;
        indicatorWidth = dotDiameter;
    } else if (indicator) {
        layout.bottomIndicator = TextLine{TextRun{
            .text = *indicator, .font = font, .color = indicatorColor, .tabularDigits = true}};
        indicatorWidth = lineWidth(*layout.bottomIndicator);
    }
    // The wider column goes by the setting and not by the current count, so the label keeps its
    // width as agents start and stop.
    const double iconWidth = dotDiameter * (m_settings.agentIndicator ? 1.41 : 1.0);
    const double upperWidth = lineWidth(layout.top);
    const double lowerWidth = lineWidth(layout.bottom);
    const bool hasIndicator = layout.bottomIndicator || layout.bottomIndicatorIsDot;
    if (!flat) {
        // The status dot sits above the indicator, so the two share a column as wide as the wider
        // one, and likewise the two lines of text.
        layout.iconColumnWidth = std::max(iconWidth, indicatorWidth);
        layout.textColumnWidth = std::max(upperWidth, lowerWidth);
    } else {
        // On one line the indicator moves out of the dot's column and in between the two texts.
        // With a 13.2-point font the gaps are 6 and 2.4: an upper text of 20, an indicator of 8
        // and a lower text of 18 take 20 + 8 + 2.4 + 6 + 18 = 54.4. With no indicator and no lower
        // text the gaps are dropped.
        layout.flatGap = font.pointSizeF() * 5.0 / 11.0;
        layout.flatIndicatorGap = font.pointSizeF() * 2.0 / 11.0;
        layout.iconColumnWidth = iconWidth;
        layout.textColumnWidth =
            (hasIndicator || lowerWidth > 0)
                ? upperWidth + (hasIndicator ? indicatorWidth + layout.flatIndicatorGap : 0.0) +
                      layout.flatGap + lowerWidth
                : upperWidth;
    }
    layout.contentWidth = layout.iconColumnWidth + columnGap + layout.textColumnWidth;
    layout.dotColor = dotColor;
    layout.agentCount = agentCount;
    layout.flat = flat;
    return layout;
}

// Paints a layout from stackedLayout() with its left edge at x, centred in `height`. `dotDiameter`
// and `gap` have to be the values the layout was made with, since the layout stores the sum of the
// widths but not these two.
void MenuBarLabel::drawStackedLine(QPainter& painter, const StackedLineLayout& layout, double x,
                                   double height, double dotDiameter, double gap,
                                   double lineGap) const
{
    const QFont font = layout.top.isEmpty() ? QFont() : layout.top.first().font;
    const double cap = fontCapHeight(font);
    const double ascent = fontAscent(font);
    const double topHeight = lineHeight(layout.top);
    const double u = dotDiameter * (layout.agentCount > 0 ? 1.41 : 1.0);
    const bool right = m_settings.textAlignment == MenuBarTextAlignment::Right;
    // Centres the status dot on the middle of the capitals, half a cap height above the baseline,
    // because the middle of the line box would look too low or too high beside digits. A zero
    // diameter draws nothing.
    const auto drawTopDot = [&](double baseline) {
        if (u > 0) {
            drawDot(painter,
                    QRectF(x + (layout.iconColumnWidth - u) / 2, baseline - cap / 2 - u / 2, u, u),
                    layout.dotColor, layout.agentCount, m_settings.monochrome);
        }
    };
    // Draws the inactive mark as a plain circle without an agent count, at its left edge and
    // vertical centre.
    const auto fillDot = [&](double left, double centreY) {
        painter.setPen(Qt::NoPen);
        painter.setBrush(layout.dotColor);
        painter.drawEllipse(QRectF(left, centreY - dotDiameter / 2, dotDiameter, dotDiameter));
    };
    if (layout.flat) {
        const double top = (height - topHeight) / 2;
        const double baseline = top + ascent;
        drawTopDot(baseline);
        double cursor = x + layout.iconColumnWidth + gap;
        drawLine(painter, layout.top, cursor, top);
        // The cursor moves in the same order and by the same gaps that make up textColumnWidth for
        // a flat line in stackedLayout().
        cursor += lineWidth(layout.top) + layout.flatGap;
        if (layout.bottomIndicator) {
            drawLine(painter, *layout.bottomIndicator, cursor,
                     top + (topHeight - lineHeight(*layout.bottomIndicator)) / 2);
            cursor += lineWidth(*layout.bottomIndicator) + layout.flatIndicatorGap;
        } else if (layout.bottomIndicatorIsDot) {
            fillDot(cursor, baseline - cap / 2);
            cursor += dotDiameter + layout.flatIndicatorGap;
        }
        drawLine(painter, layout.bottom, cursor, top + (topHeight - lineHeight(layout.bottom)) / 2);
        return;
    }
    const double indicatorHeight = layout.bottomIndicatorIsDot ? dotDiameter
                                   : layout.bottomIndicator    ? lineHeight(*layout.bottomIndicator)
                                                               : 0.0;
    const double bottomHeight = std::max(indicatorHeight, lineHeight(layout.bottom));
    // The two lines are centred as a block. Boxes of 12 and 12 in a height of 22 start at -1, so
    // the overhang is shared evenly between top and bottom.
    const double blockTop = (height - (topHeight + lineGap + bottomHeight)) / 2;
    const double bottomTop = blockTop + topHeight + lineGap;
    const double textX = x + layout.iconColumnWidth + gap;
    if (layout.bottomIndicator) {
        drawLine(painter, *layout.bottomIndicator,
                 x + (layout.iconColumnWidth - lineWidth(*layout.bottomIndicator)) / 2, bottomTop);
    } else if (layout.bottomIndicatorIsDot) {
        fillDot(x + (layout.iconColumnWidth - dotDiameter) / 2, bottomTop + ascent - cap / 2);
    }
    drawLine(painter, layout.bottom,
             textX + (right ? layout.textColumnWidth - lineWidth(layout.bottom) : 0.0), bottomTop);
    drawTopDot(blockTop + ascent);
    drawLine(painter, layout.top,
             textX + (right ? layout.textColumnWidth - lineWidth(layout.top) : 0.0), blockTop);
}

// Keeps the digits of the account's label, so "Work 2" becomes "2" and "a1b2" becomes "12".
// Without an icon, a label or a digit there is no badge.
std::optional<QString> MenuBarLabel::accountBadgeDigits(bool hasIcon, const MenuBarSegment& segment)
{
    if (!hasIcon || !segment.accountLabel) {
        return std::nullopt;
    }
    QString digits;
    for (const QChar c : *segment.accountLabel) {
        if (c.isNumber()) {
            digits.append(c);
        }
    }
    return digits.isEmpty() ? std::nullopt : std::optional<QString>(digits);
}

double MenuBarLabel::badgeWidth(const std::optional<QString>& badge, bool tinted,
                                const QFont& badgeFont) const
{
    // Only a flat line has room for the digits beside the icon; stacked, they go under it.
    if (!m_lines.flat || !badge) {
        return 0.0;
    }
    // A gap of m, the digits, and 1.5 m of tint on both sides. At m = 1.2, digits 6 points wide
    // take 7.2, or 10.8 with a tint. drawFront() takes these same parts off again.
    return m_m + textWidth(badgeFont, *badge) + (tinted ? 3 * m_m : 0.0);
}

std::optional<WarningGlyph> MenuBarLabel::warningGlyph() const
{
    const double width = warningGlyphWidth();
    QImage image = makeCanvas(width, 12, m_scale);
    if (image.isNull()) {
        return std::nullopt;
    }
    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing);
    drawWarningGlyph(painter, QRectF(0, 0, width, 12), m_palette.orange());
    // Ended by hand so that the painter is finished with the image before it is copied into the
    // result.
    painter.end();
    return WarningGlyph{image, width};
}

QImage MenuBarLabel::faviconImage(double scale)
{
    const QSize pixels(static_cast<int>(std::ceil(16 * scale)),
                       static_cast<int>(std::ceil(16 * scale)));
    // Tries the window's icon first and the built-in mark second. An icon that yields no pixels is
    // passed over like a null one, and if both fail the result is a transparent square of 16
    // points.
    for (const QIcon& icon : {QGuiApplication::windowIcon(), QIcon(kFaviconResource)}) {
        if (!icon.isNull()) {
            QImage image = icon.pixmap(pixels).toImage();
            if (!image.isNull()) {
                // The pixmap is asked for in pixels, 24 by 24 at a scale of 1.5; the ratio turns
                // it back into 16 points for drawing.
                image.setDevicePixelRatio(scale);
                return image;
            }
        }
    }
    return makeCanvas(16, 16, scale);
}

LabelImage MenuBarLabel::emptyImage() const
{
    // The mark takes up 0 to 14 and the dot 18 to 24, which leaves 4 points between them and 1 at
    // the right edge.
    QImage image = makeCanvas(25, 16, m_scale);
    if (image.isNull()) {
        return finish(image, 25, 16);
    }
    {
        QPainter painter(&image);
        painter.setRenderHint(QPainter::Antialiasing);
        drawAppMark(painter, 0, 16, 14, m_palette.base());
        painter.setPen(Qt::NoPen);
        // A palette made with monochrome off, so the dot keeps the coloured label's grey even when
        // the setting is on.
        painter.setBrush(MenuBarPalette(m_palette.isDark(), false).gray());
        painter.drawEllipse(QRectF(18, 5, 6, 6));
    }
    return finish(image, 25, 16);
}

// Wraps an image with its size in points, which callers need because the image itself counts in
// device pixels. Sections and help text stay empty here, and the callers that have them set them
// afterwards.
LabelImage MenuBarLabel::finish(QImage image, double width, double height) const
{
    LabelImage result;
    result.image = std::move(image);
    result.width = width;
    result.height = height;
    return result;
}

} // namespace quillmere::ui::menubar
