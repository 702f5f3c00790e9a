/*
 * Draws the label's ultra-compact forms and picks what the tray icon gets. ultraCompactContent()
 * branches on style first and scope second: rings ignore the scope, the All scope gives a row with
 * one entry per segment or per group, and otherwise one pertinent tool is shown as a combined
 * reading or a glyph. The drawing methods measure their width before they make a canvas, then
 * paint from left to right with the same steps, so a changed size or gap must be changed in both
 * passes. When there is nothing to draw or no canvas can be made, they fall back to
 * placeholderDot().
 */
#include "accounts/AccountTagColor.h"
#include "ui/kit/TabularDigits.h"
#include "ui/menubar/ComboGlyph.h"
#include "ui/menubar/LabelCanvas.h"
#include "ui/menubar/MenuBarLabel.h"

#include <QHash>
#include <QPainter>
#include <QRectF>
#include <QSet>
#include <QStringList>

#include <algorithm>
#include <cmath>

// The ultra-compact forms of the label: rings, glyph rows and the combined readings.

namespace quillmere::ui::menubar {

using core::MenuBarSegment;

namespace {

// Groups segments for counting in iconRowImage(): all usage pools share one key, and the others
// are keyed by tool, so two accounts of one tool count as 2.
QString glyphKey(const MenuBarSegment& segment)
{
    return segment.isUsagePool ? QStringLiteral("usage-pool") : core::toRaw(segment.toolID);
}

// Tags listed here get a near-black digit on their badge, the others a white one. A new pale tag
// must be added here or its digit will be white.
bool isLightTag(accounts::AccountTagColor tag)
{
    using accounts::AccountTagColor;
    return tag == AccountTagColor::Yellow || tag == AccountTagColor::Lime ||
           tag == AccountTagColor::Mint || tag == AccountTagColor::Teal ||
           tag == AccountTagColor::Cyan || tag == AccountTagColor::Sand;
}

// True the first time `key` comes by.
bool firstSight(QSet<QString>& seen, const QString& key)
{
    if (seen.contains(key)) {
        return false;
    }
    seen.insert(key);
    return true;
}

bool isComboStyle(UltraCompactStyle style)
{
    return style == UltraCompactStyle::ComboLogo || style == UltraCompactStyle::ComboNumber;
}

} // namespace

// An empty list in a combo style goes on to iconRowImage(), which turns it into the placeholder
// dot. In the pertinent scope a combo style needs a tool, a reading callback and a reading from
// it; if one is missing, pertinentGlyph() draws instead. Each path sets the help text that belongs
// to its picture.
LabelImage MenuBarLabel::ultraCompactContent(const UltraCompactInputs& inputs) const
{
    const UltraCompactStyle style = m_settings.ultraCompactStyle;
    const bool numberInCenter = style == UltraCompactStyle::ComboNumber;
    if (style == UltraCompactStyle::Rings) {
        return ringsImage(inputs.ringGroups, inputs.emptyText);
    }
    if (m_settings.ultraCompactScope == MenuBarUltraCompactScope::All) {
        const QList<MenuBarSegment>& segments = inputs.visibleSegments;
        if (isComboStyle(style) && !segments.isEmpty()) {
            return comboRow(segments, numberInCenter, inputs);
        }
        LabelImage row = iconRowImage(segments, style);
        row.helpText = iconRowHelpText(segments, inputs);
        return row;
    }
    const QColor colour = pertinentColor(inputs.pertinentLevel, !inputs.pertinentTool);
    if (isComboStyle(style) && inputs.pertinentTool && inputs.comboReading) {
        // No account is named here, unlike in comboRow(), which passes the segment's own
        // selection.
        if (const std::optional<DescribedComboReading> combo =
                inputs.comboReading(*inputs.pertinentTool, std::nullopt, inputs.pertinentLevel)) {
            // A spent reading is red whatever the danger level says, and the red comes from the
            // coloured palette even when the label is monochrome.
            const bool spent = combo->reading.tone == ComboReading::Tone::Spent;
            LabelImage image = comboImage(
                {ComboItem{combo->reading,
                           spent ? MenuBarPalette(m_palette.isDark(), false).red() : colour,
                           *inputs.pertinentTool, false}},
                numberInCenter);
            image.helpText = combo->description;
            return image;
        }
    }
    LabelImage glyph = pertinentGlyph(style, colour, inputs.pertinentTool);
    glyph.helpText = inputs.pertinentText;
    return glyph;
}

// Builds one item for each ringGroupKey(), with the first segment of a key standing for the later
// ones. Items and help lines are appended together, so the lines of the help text follow the order
// of the glyphs.
LabelImage MenuBarLabel::comboRow(const QList<MenuBarSegment>& segments, bool numberInCenter,
                                  const UltraCompactInputs& inputs) const
{
    const QColor red = MenuBarPalette(m_palette.isDark(), false).red();
    QSet<QString> seen;
    QList<ComboItem> items;
    QStringList help;
    for (const MenuBarSegment& segment : segments) {
        if (!firstSight(seen, ringGroupKey(segment))) {
            continue;
        }
        // Starts without a reading, which makes comboImage() draw a plain logo. Usage pools stay
        // that way because the callback is not asked about them.
        ComboItem item{std::nullopt, m_palette.dotColor(segment), segment.toolID,
                       segment.isUsagePool};
        std::optional<DescribedComboReading> combo;
        if (!segment.isUsagePool && inputs.comboReading) {
            // A rate-limited segment is passed as Caution in place of its own level.
            combo = inputs.comboReading(segment.toolID, segment.accountSelectionID,
                                        segment.isRateLimited ? core::MenuBarDangerLevel::Caution
                                                              : segment.dangerLevel);
        }
        if (combo) {
            item.reading = combo->reading;
            if (combo->reading.tone == ComboReading::Tone::Spent) {
                item.color = red;
            }
            help.append(combo->description);
        } else {
            help.append(segment.isUsagePool ? QStringLiteral("Usage Pool")
                                            : core::displayName(segment.toolID));
        }
        items.append(item);
    }
    LabelImage image = comboImage(items, numberInCenter);
    image.helpText = help.join(u'\n');
    return image;
}

// Names each ringGroupKey() once, while iconRowImage() draws every segment, so the list can be
// shorter than the row. With no segments it falls back to the application's name.
QString MenuBarLabel::iconRowHelpText(const QList<MenuBarSegment>& segments,
                                      const UltraCompactInputs& inputs)
{
    QSet<QString> seen;
    QStringList names;
    for (const MenuBarSegment& segment : segments) {
        if (firstSight(seen, ringGroupKey(segment))) {
            names.append(inputs.segmentDisplayName ? inputs.segmentDisplayName(segment)
                                                   : core::displayName(segment.toolID));
        }
    }
    return names.isEmpty() ? QStringLiteral("Quillmere") : names.join(QStringLiteral(", "));
}

// A disc of 12 points in a 14-point square. If even that canvas fails, a 1 by 1 canvas is handed
// to finish().
LabelImage MenuBarLabel::placeholderDot(const QColor& color) const
{
    QImage image = makeCanvas(14, 14, m_scale);
    if (image.isNull()) {
        return finish(makeCanvas(1, 1, m_scale), 1, 1);
    }
    {
        // The inner block destroys the painter before finish() is given the image; a painter must
        // not still be active on an image that is passed on.
        QPainter painter(&image);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setPen(Qt::NoPen);
        painter.setBrush(color);
        painter.drawEllipse(QRectF(1, 1, 12, 12));
    }
    return finish(image, 14, 14);
}

// Sums up the rings and gaps first, then paints them along x. The help text is built before either
// fallback, so a placeholder dot still carries the group descriptions, or the empty text when
// there are no groups.
LabelImage MenuBarLabel::ringsImage(const QList<MenuBarRingGroup>& groups,
                                    const QString& emptyText) const
{
    const double m = m_m;
    const bool remaining = m_settings.showRemainingPercentage;
    QStringList help;
    for (const MenuBarRingGroup& group : groups) {
        help.append(ringGroupDescription(group, remaining));
    }
    const QString helpText = groups.isEmpty() ? emptyText : help.join(u'\n');

    qsizetype ringCount = 0;
    double innerGaps = 0;
    for (const MenuBarRingGroup& group : groups) {
        ringCount += group.rings.size();
        // The lower bound of 0 keeps a group without rings from taking 3 * m off the width.
        innerGaps += static_cast<double>(std::max<qsizetype>(group.rings.size() - 1, 0)) * 3 * m;
    }
    const QColor grey = MenuBarPalette(m_palette.isDark(), false).gray();
    // Catches both an empty list and groups that hold no rings. Without it, an empty list would
    // count -1 gaps between groups below.
    if (ringCount == 0) {
        LabelImage dot = placeholderDot(grey);
        dot.helpText = helpText;
        return dot;
    }
    const double diameter = 18 * m;
    // With m = 1, a group of two rings and a group of one give 3 * 18 + 3 + 8 = 65. The painting
    // agrees: the rings start at 0, 21 and 47, and the last ends at 65.
    const double width = std::ceil(static_cast<double>(ringCount) * diameter + innerGaps +
                                   static_cast<double>(groups.size() - 1) * 8 * m);
    const double height = std::ceil(diameter + 2);
    QImage image = makeCanvas(width, height, m_scale);
    if (image.isNull()) {
        LabelImage dot = placeholderDot(grey);
        dot.helpText = helpText;
        return dot;
    }
    {
        QPainter painter(&image);
        painter.setRenderHint(QPainter::Antialiasing);
        double x = 0;
        bool firstGroup = true;
        for (const MenuBarRingGroup& group : groups) {
            if (!firstGroup) {
                // The gap is added for a group without rings too, as the width counts
                // groups.size() - 1 gaps whether or not they hold any.
                x += 8 * m;
            }
            firstGroup = false;
            bool firstRing = true;
            for (const MenuBarRing& ring : group.rings) {
                if (!firstRing) {
                    x += 3 * m;
                }
                firstRing = false;
                // The square is inset by m because the stroke is 2 * m wide and centred on its
                // outline. Half of it falls outside the square, so the ring fills its diameter
                // without being clipped.
                paintRing(
                    painter,
                    QRectF(x, (height - diameter) / 2, diameter, diameter).adjusted(m, m, -m, -m),
                    ring, group.isRateLimited);
                x += diameter;
            }
        }
    }
    LabelImage result = finish(image, width, height);
    result.helpText = helpText;
    return result;
}

// Paints a faint full track, the arc over it and the number in the middle. Arc and number use the
// same p, so both switch together between used and remaining percentage.
void MenuBarLabel::paintRing(QPainter& painter, const QRectF& square, const MenuBarRing& ring,
                             bool rateLimited) const
{
    const double m = m_m;
    QColor track = m_palette.base();
    track.setAlphaF(m_settings.monochrome ? 0.3F : 0.22F);
    painter.setBrush(Qt::NoBrush);
    painter.setPen(QPen(track, 2 * m));
    painter.drawEllipse(square);
    const int p = displayPercent(ring.usedPercent, m_settings.showRemainingPercentage);
    // At 0, or for an inactive ring, only the track shows; the inactive ring's number is also
    // grey.
    if (p > 0 && ring.isActive) {
        const QColor color = rateLimited ? m_palette.orange() : m_palette.byLevel(ring.danger);
        // Rate limiting overrides the danger colour. A full circle gets flat caps, since it has no
        // open ends to round. Qt counts arcs in sixteenths of a degree with negative spans running
        // clockwise: 25 percent gives 3.6 * 25 * 16 = 1440, a quarter turn.
        painter.setPen(QPen(color, 2 * m, Qt::SolidLine, p < 100 ? Qt::RoundCap : Qt::FlatCap));
        // From twelve o'clock, clockwise.
        painter.drawArc(square, 90 * 16, -static_cast<int>(std::lround(3.6 * p * 16)));
    }
    const QString number = QString::number(p);
    painter.setPen(ring.isActive ? m_palette.base() : m_palette.gray());
    // Values from 0 to 99 take this branch. The three characters of 100 need the smaller,
    // condensed font below to fit inside the ring.
    if (number.size() <= 2) {
        // Its digits in cells, so a ring keeps its figure's width from one reading to the next.
        painter.setFont(labelFont(8.5 * m, QFont::DemiBold));
        kit::drawTabular(painter, square, Qt::AlignCenter, number);
        return;
    }
    QFont font = labelFont(7.5 * m, QFont::DemiBold);
    font.setStretch(QFont::Condensed);
    painter.setFont(font);
    painter.drawText(square, Qt::AlignCenter, number);
}

// Fills either readings or glyph, not both. The full label and the rings style hand over readings;
// the other ultra-compact styles hand over the picture from ultraCompactContent(), without its
// help text. The foreground is set first so that every return carries it.
TrayIconContent MenuBarLabel::trayContent(const QList<MenuBarSegment>& segments,
                                          const UltraCompactInputs& inputs) const
{
    TrayIconContent content;
    content.foreground = m_palette.base();
    const bool remaining = m_settings.showRemainingPercentage;
    if (!m_settings.ultraCompact) {
        const auto name = [&inputs](const MenuBarSegment& segment) {
            return inputs.segmentDisplayName ? inputs.segmentDisplayName(segment)
                                             : core::displayName(segment.toolID);
        };
        content.readings = trayReadings(segments, m_palette, remaining, inputs.pertinentTool, name);
        return content;
    }
    const UltraCompactStyle style = m_settings.ultraCompactStyle;
    if (style == UltraCompactStyle::Rings) {
        content.readings =
            trayReadings(readingRingGroups(inputs.visibleSegments, inputs.ringGroups, false),
                         m_palette, remaining, inputs.pertinentTool);
        return content;
    }
    if (m_settings.ultraCompactScope != MenuBarUltraCompactScope::All) {
        content.glyph = ultraCompactContent(inputs).image;
        return content;
    }
    // Works on a copy, so the caller's inputs keep their segments while those without a reading,
    // or still waiting for one, are taken out.
    UltraCompactInputs readings = inputs;
    readings.visibleSegments.removeIf([](const MenuBarSegment& segment) {
        return !segment.carriesReading() || segment.isAwaitingReading();
    });
    // If the filter leaves nothing, the unfiltered inputs are drawn, so that segments still
    // awaiting a reading show their icons and not the bare dot.
    content.glyph =
        ultraCompactContent(readings.visibleSegments.isEmpty() ? inputs : readings).image;
    return content;
}

// Draws one glyph per segment, with an optional badge row below holding an account digit, a tint
// or both. A first pass collects the badges because a single one changes the glyph size and height
// of the whole row.
LabelImage MenuBarLabel::iconRowImage(const QList<MenuBarSegment>& segments,
                                      UltraCompactStyle style) const
{
    const QColor grey = MenuBarPalette(m_palette.isDark(), false).gray();
    if (segments.isEmpty()) {
        return placeholderDot(grey);
    }
    QHash<QString, int> counts;
    for (const MenuBarSegment& segment : segments) {
        ++counts[glyphKey(segment)];
    }
    // The segment pointer refers into the caller's list, so an Item must not outlive this call.
    struct Item {
        std::optional<QString> digit;
        QColor color;
        std::optional<accounts::AccountTagColor> tint;
        const MenuBarSegment* segment;
    };
    QList<Item> items;
    bool badges = false;
    for (const MenuBarSegment& segment : segments) {
        Item item{std::nullopt, m_palette.dotColor(segment),
                  m_settings.monochrome ? std::nullopt : segment.accountTint, &segment};
        // A digit is needed only to tell several segments of one key apart. With two accounts, the
        // label "Team 2" gives 2; a label without a number gives no digit. The loop runs to the
        // end, so a later number replaces an earlier one.
        if (counts.value(glyphKey(segment)) > 1 && segment.accountLabel) {
            for (const QChar c : *segment.accountLabel) {
                if (c.isNumber()) {
                    item.digit = QString(c);
                }
            }
        }
        badges = badges || item.digit || item.tint;
        items.append(item);
    }
    // Both layouts put the glyph 1 point below the top: 20 - 8 - 11 with badges, 15 - 1 - 13
    // without. Badges then fill the points from 12 to 20.
    const double glyph = badges ? 11 : 13;
    const double cellHeight = badges ? 20 : 15;
    // The badge row lies under the glyphs: glyphs end 8 points above the bottom with badges.
    const double glyphTop = cellHeight - (badges ? 8 : 1) - glyph;
    const double badgeTop = cellHeight - 8;
    const auto n = static_cast<double>(items.size());
    // Three glyphs with badges take 3 * 11 + 2 * 5 = 43 points. The drawing loop steps by the same
    // glyph + 5.
    const double width = n * glyph + (n - 1) * 5;
    QImage image = makeCanvas(width, cellHeight, m_scale);
    if (image.isNull()) {
        return placeholderDot(grey);
    }
    {
        QPainter painter(&image);
        painter.setRenderHint(QPainter::Antialiasing);
        for (qsizetype k = 0; k < items.size(); ++k) {
            const Item& item = items[k];
            const double x = static_cast<double>(k) * (glyph + 5);
            std::optional<QImage> icon;
            // In the Dot style the icon stays empty, as it does when providerIcon() has none; both
            // cases end in the disc below.
            if (style != UltraCompactStyle::Dot) {
                icon = item.segment->isUsagePool
                           ? std::optional<QImage>(poolIcon(item.color, glyph, m_scale))
                           : providerIcon(item.segment->toolID, item.color, glyph, m_scale);
            }
            if (icon) {
                painter.drawImage(QRectF(x, glyphTop, glyph, glyph), *icon);
            } else {
                // The disc is smaller than an icon and centred in its cell: for a 13-point glyph
                // it is 9.36 across with 1.82 on each side.
                const double d = 0.72 * glyph;
                painter.setPen(Qt::NoPen);
                painter.setBrush(item.color);
                painter.drawEllipse(QRectF(x + (glyph - d) / 2, glyphTop + (glyph - d) / 2, d, d));
            }
            if (item.digit) {
                const QFont font = labelFont(8, QFont::Bold);
                QColor textColor = item.color;
                if (item.tint) {
                    // The pill is 3 points wider than the digit but no wider than the glyph, which
                    // keeps it out of the next cell.
                    const double w = std::min(textWidth(font, *item.digit) + 3, glyph);
                    painter.setPen(Qt::NoPen);
                    painter.setBrush(accounts::color(*item.tint, m_palette.isDark()));
                    painter.drawRoundedRect(QRectF(x + (glyph - w) / 2, badgeTop, w, 8), 2, 2);
                    textColor = isLightTag(*item.tint) ? QColor::fromRgbF(0.1F, 0.1F, 0.1F)
                                                       : QColor(Qt::white);
                }
                painter.setFont(font);
                painter.setPen(textColor);
                painter.drawText(QRectF(x, badgeTop, glyph, 8), Qt::AlignCenter, *item.digit);
            } else if (item.tint) {
                // A tint without a digit becomes a thin bar, 70 percent of the glyph's width and
                // centred in the badge row. For an 11-point glyph it is 7.7 wide and starts 1.65
                // in.
                painter.setPen(Qt::NoPen);
                painter.setBrush(accounts::color(*item.tint, m_palette.isDark()));
                painter.drawRoundedRect(
                    QRectF(x + glyph * 0.15, badgeTop + (8 - 2.5) / 2, 0.7 * glyph, 2.5), 1.25,
                    1.25);
            }
        }
    }
    return finish(image, width, cellHeight);
}

// Items with a reading take 20 points and bare logos 15, so positions cannot be computed from an
// index and x is carried along instead.
LabelImage MenuBarLabel::comboImage(const QList<ComboItem>& items, bool numberInCenter) const
{
    const QColor grey = MenuBarPalette(m_palette.isDark(), false).gray();
    if (items.isEmpty()) {
        return placeholderDot(grey);
    }
    constexpr double kGlyph = 20;
    constexpr double kLogo = 15;
    constexpr double kSpacing = 4;
    double width = 0;
    for (const ComboItem& item : items) {
        width += item.reading ? kGlyph : kLogo;
    }
    // Two readings and one logo need 20 + 20 + 15 + 2 * 4 = 63 points.
    width += static_cast<double>(items.size() - 1) * kSpacing;
    LabelCanvas canvas(width, kGlyph, m_scale);
    if (canvas.isNull()) {
        return placeholderDot(grey);
    }
    {
        QPainter& painter = canvas.painter();
        const QColor primary = m_palette.isDark() ? QColor(Qt::white) : QColor(Qt::black);
        double x = 0;
        for (const ComboItem& item : items) {
            if (item.reading) {
                // Inside a combined glyph the logo is 8 points and in the primary colour; the
                // item's colour is passed on separately. A tool without an icon passes a null
                // logo.
                const std::optional<QImage> logo =
                    providerIcon(item.toolID, primary, kGlyph * 0.4, m_scale);
                paintComboGlyph(painter, QPointF(x, 0), kGlyph, *item.reading,
                                numberInCenter ? ComboCenter::Number : ComboCenter::Logo,
                                logo ? &*logo : nullptr, item.color, primary);
                x += kGlyph;
            } else {
                // Without a reading, the logo itself carries the item's colour.
                const std::optional<QImage> logo =
                    item.isUsagePool ? std::optional<QImage>(poolIcon(item.color, kLogo, m_scale))
                                     : providerIcon(item.toolID, item.color, kLogo, m_scale);
                if (logo) {
                    painter.drawImage(QRectF(x, (kGlyph - kLogo) / 2, kLogo, kLogo), *logo);
                } else {
                    painter.setPen(Qt::NoPen);
                    painter.setBrush(item.color);
                    // Stands in for a missing icon: 12 points across, centred in the 15 by 20
                    // cell.
                    painter.drawEllipse(QRectF(x + (kLogo - 12) / 2, (kGlyph - 12) / 2, 12, 12));
                }
                x += kLogo;
            }
            // Also added after the last item, where it has no effect because nothing more is
            // drawn.
            x += kSpacing;
        }
    }
    return finish(canvas.take(), width, kGlyph);
}

// Without a tool the level is ignored and grey is used. The palette is built as non-monochrome, so
// this colour keeps its hue in a monochrome label.
QColor MenuBarLabel::pertinentColor(core::MenuBarDangerLevel danger, bool noTool) const
{
    const MenuBarPalette colours(m_palette.isDark(), false);
    return noTool ? colours.gray() : colours.byLevel(danger);
}

// The Dot style, a missing tool, a tool without an icon and a failed canvas all end in the dot, in
// the same colour the glyph would have had.
LabelImage MenuBarLabel::pertinentGlyph(UltraCompactStyle style, const QColor& color,
                                        std::optional<core::ToolID> tool) const
{
    if (style == UltraCompactStyle::AppMark) {
        QImage image = makeCanvas(15, 15, m_scale);
        if (!image.isNull()) {
            QPainter painter(&image);
            drawAppMark(painter, 1, 15, 13, color);
            // Ended by hand because finish() takes the image while the painter is still in scope.
            painter.end();
            return finish(image, 15, 15);
        }
    } else if (style != UltraCompactStyle::Dot && tool) {
        if (std::optional<QImage> icon = providerIcon(*tool, color, 15, m_scale)) {
            return finish(*icon, 15, 15);
        }
    }
    return placeholderDot(color);
}

} // namespace quillmere::ui::menubar
