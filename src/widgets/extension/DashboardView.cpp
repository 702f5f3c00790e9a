/*
 * Draws the dashboard of a single tool: usage cards with pace, daily and token panels if the entry
 * has cards, otherwise a centred ring or figure with a note. The card path paints the header and
 * footer first and then fills the body between them. Optional panels are placed by comparing their
 * computed height with the room left, so each height function has to add up the same paddings,
 * gaps and lines as the function that paints the panel. Colours come from an explicit danger level
 * where a card has one and from its percentages where it does not.
 */
#include "base/NumberTexts.h"
#include "ui/kit/CardStyle.h"
#include "widgets/contract/WidgetPayload.h"
#include "widgets/extension/WidgetTexts.h"
#include "widgets/extension/WidgetViews.h"

#include <QPainter>

#include <algorithm>
#include <cmath>

namespace quillmere::widgets::extension {

namespace {

constexpr double kPanelRadius = 12.0;

// The cards, the daily bars, the panels' symbols and the rate-limited line take the standard
// palette's colours, as the tray's cards do, not the level colours of the account views.
using ui::kit::standardGray;
using ui::kit::standardGreen;
using ui::kit::standardOrange;
using ui::kit::standardRed;
using ui::kit::standardYellow;

// Level 2 is orange, and 3 or higher is red. Zero and negative levels are both gray, so callers
// for whom a negative level means "not given" have to test for that first.
QColor levelColor(qint64 level)
{
    if (level <= 0) {
        return standardGray();
    }
    if (level == 1) {
        return standardGreen();
    }
    return level == 2 ? standardOrange() : standardRed();
}

// Idle wins over everything, then a danger level of 0 or more, and only a negative level lets the
// percentage decide. Each limit belongs to the higher band: 50 is yellow, 75 orange and 90 red.
QColor cardLevelColor(const WidgetUsageCard& card)
{
    if (card.isIdle) {
        return standardGray();
    }
    if (card.dangerLevel >= 0) {
        return levelColor(card.dangerLevel);
    }
    if (card.usedPercent < 50) {
        return standardGreen();
    }
    if (card.usedPercent < 75) {
        return standardYellow();
    }
    return card.usedPercent < 90 ? standardOrange() : standardRed();
}

// Follows the same order as cardLevelColor, but its last step looks at the rate instead of the
// amount. A card at 80 percent that is not over its rate is green here and orange there.
QColor cardRateColor(const WidgetUsageCard& card)
{
    if (card.isIdle) {
        return standardGray();
    }
    if (card.dangerLevel >= 0) {
        return levelColor(card.dangerLevel);
    }
    if (card.usedPercent >= 100) {
        return standardRed();
    }
    return card.overRate ? standardOrange() : standardGreen();
}

// Without a danger level the wording decides: exactly "On track" or a text starting with "Safe" is
// green, and anything else, including a missing text, is orange. Rewording those payload texts
// would therefore change the colour.
QColor cardPaceColor(const WidgetUsageCard& card)
{
    if (!card.isIdle && card.dangerLevel >= 0) {
        return levelColor(card.dangerLevel);
    }
    const QString eta = card.burnRateETA.value_or(QString());
    return eta == QLatin1String("On track") || eta.startsWith(QLatin1String("Safe"))
               ? standardGreen()
               : standardOrange();
}

// Adds up what cardView lays out: padding, title line, gap, bar, gap, text line, padding. With
// lines of 14 and 12, a full card is 10 + 14 + 5 + 6 + 5 + 12 + 10 = 62 high.
double cardHeight(bool compact, const WidgetStyle& style)
{
    const double padding = compact ? 7 : 10;
    const double spacing = compact ? 3 : 5;
    return 2 * padding + paint::lineHeight(style.font(11, QFont::Medium)) + spacing +
           (compact ? 5 : 6) + spacing + paint::lineHeight(style.font(compact ? 9.5 : 10));
}

// The first line is filled from the right: rate, then percent, and the title gets what is left, so
// the figures keep their width and a long title has to give way.
void cardView(QPainter& painter, const QRectF& frame, const WidgetUsageCard& card, bool compact,
              bool remaining, const WidgetStyle& style)
{
    paint::roundedRect(painter, frame, kPanelRadius, style.primary(0.05));
    const double padding = compact ? 7 : 10;
    const double spacing = compact ? 3 : 5;
    const QRectF inner = frame.adjusted(padding, padding, -padding, -padding);
    const QColor level = cardLevelColor(card);
    const bool hasRate = card.rateDeltaText && !card.rateDeltaText->isEmpty();
    const QFont titleFont = style.font(11, QFont::Medium);
    const double line = paint::lineHeight(titleFont);
    const QRectF row1(inner.left(), inner.top(), inner.width(), line);
    const double iconSide = 11 * style.fontScale;
    paint::symbol(painter,
                  QRectF(row1.left(), row1.center().y() - iconSide / 2, iconSide, iconSide),
                  card.icon, level);
    // The right edge still free on the first line; each figure moves it left by its own width and
    // a gap of 5.
    double right = row1.right();
    if (hasRate) {
        const QFont rateFont = style.font(11, QFont::Medium);
        const double width = paint::figureWidth(rateFont, *card.rateDeltaText) + 1;
        paint::figure(painter, QRectF(right - width, row1.top(), width, line), *card.rateDeltaText,
                      rateFont, cardRateColor(card), Qt::AlignRight | Qt::AlignVCenter);
        right -= width + 5;
    }
    // An idle card counts as 0 used, whatever percentage it carries. The bar below follows the
    // same rule and is full when the remaining share is shown and empty otherwise.
    const double p = card.isIdle ? 0.0 : card.usedPercent;
    const QString percent =
        formatPercentText(remaining, p) + (remaining ? QStringLiteral(" left") : QString());
    const QFont percentFont = style.font(11, QFont::DemiBold);
    const double percentWidth = paint::figureWidth(percentFont, percent) + 1;
    // Beside a rate the percent takes the rate's colour, so the two figures match. At 60 percent
    // without a danger level, it is yellow when it stands alone and green next to a rate that is
    // not over.
    paint::figure(painter, QRectF(right - percentWidth, row1.top(), percentWidth, line), percent,
                  percentFont, hasRate ? cardRateColor(card) : level,
                  Qt::AlignRight | Qt::AlignVCenter);
    right -= percentWidth + 5;
    const double titleLeft = row1.left() + iconSide + 5;
    // The two figures can use up the whole line on a narrow card, so the title's width is held at
    // 0 or above.
    paint::text(painter, QRectF(titleLeft, row1.top(), std::max(right - titleLeft, 0.0), line),
                card.title, titleFont, style.primary());

    const double barHeight = compact ? 5 : 6;
    const QRectF bar(inner.left(), row1.bottom() + spacing, inner.width(), barHeight);
    paint::roundedRect(painter, bar, 3, style.quaternary());
    double fill = 0;
    if (card.isIdle) {
        fill = remaining ? 100 : 0;
    } else {
        // Remaining is floored at 0, so a card at 130 percent used shows an empty bar in that mode
        // and a full one in the other, where the next line caps it at 100.
        fill = remaining ? std::max(100.0 - card.usedPercent, 0.0) : card.usedPercent;
        // A NaN percentage survives the std::max above, because comparisons with NaN are false and
        // its first argument is returned. It is replaced by 0 here so that it cannot reach the
        // bar's width.
        fill = std::min(std::isnan(fill) ? 0.0 : fill, 100.0);
    }
    paint::roundedRect(
        painter, QRectF(bar.left(), bar.top(), std::max(bar.width() * fill / 100, 0.0), barHeight),
        3, level);

    const double size = compact ? 9.5 : 10;
    const QFont labelFont = style.font(size);
    const QFont valueFont = style.font(size, QFont::Medium);
    const QRectF row3(inner.left(), bar.bottom() + spacing, inner.width(),
                      paint::lineHeight(labelFont));
    // An idle card has no pace text. Danger level 1 shows "On track" in place of the payload's own
    // estimate, in keeping with the green that this level gets; other levels show the estimate if
    // there is one.
    const std::optional<QString> pace =
        card.isIdle ? std::nullopt
                    : (card.dangerLevel == 1 ? std::optional(QStringLiteral("On track"))
                                             : card.burnRateETA);
    double paceWidth = 0;
    if (pace) {
        // Limited to half the line, so that a long estimate cannot push out the reset text on the
        // left.
        paceWidth = std::min(paint::textWidth(labelFont, *pace) + 1, row3.width() / 2);
        paint::text(painter, QRectF(row3.right() - paceWidth, row3.top(), paceWidth, row3.height()),
                    *pace, labelFont, cardPaceColor(card), Qt::AlignRight | Qt::AlignVCenter);
    }
    // The payload's ready-made text in the application's form ("1h 39m at 3:40 PM"), as given.
    const QString resetsIn = QStringLiteral("Resets in: ");
    const double resetsWidth = paint::textWidth(labelFont, resetsIn);
    // In a line of 200, a pace text of 60 and its gap of 4 leave 136; a label of 50 then leaves 86
    // for the reset value. The label is cut to the available room, and the value can shrink to 0.
    const double available = row3.width() - (pace ? paceWidth + 4 : 0);
    paint::text(
        painter,
        QRectF(row3.left(), row3.top(), std::min(resetsWidth + 1, available), row3.height()),
        resetsIn, labelFont, style.tertiary());
    paint::text(painter,
                QRectF(row3.left() + resetsWidth, row3.top(),
                       std::max(available - resetsWidth, 0.0), row3.height()),
                card.isIdle ? QStringLiteral("Unknown") : card.resetText, valueFont,
                style.secondary());
}

// The panel header: a symbol and a title; returns its height.
double panelHeader(QPainter& painter, const QRectF& frame, const QString& symbolName,
                   const QColor& symbolColor, const QString& title, const WidgetStyle& style)
{
    // The caller places its content below the returned height. The panel height functions count a
    // header as one line of this same font, so a change of size here has to be made there too.
    const QFont font = style.font(10, QFont::Medium);
    const double line = paint::lineHeight(font);
    const double side = 10 * style.fontScale;
    paint::symbol(painter, QRectF(frame.left(), frame.top() + (line - side) / 2, side, side),
                  symbolName, symbolColor);
    paint::text(painter,
                QRectF(frame.left() + side + 5, frame.top(), frame.width() - side - 5, line), title,
                font, style.primary());
    return line;
}

// Padding on both sides, the header line, a gap of 4, and 40 or 54 points for the curve. rateChart
// does not repeat the 40 and 54 but gives the curve whatever its frame has left.
double rateChartHeight(bool compact, const WidgetStyle& style)
{
    return 2 * (compact ? 8 : 10) + paint::lineHeight(style.font(10, QFont::Medium)) + 4 +
           (compact ? 40 : 54);
}

void rateChart(QPainter& painter, const QRectF& frame, const QList<SparklinePoint>& points,
               const QColor& brand, bool compact, const WidgetStyle& style)
{
    paint::roundedRect(painter, frame, kPanelRadius, style.primary(0.05));
    const QRectF inner =
        frame.adjusted(compact ? 8 : 10, compact ? 8 : 10, compact ? -8 : -10, compact ? -8 : -10);
    const double header = panelHeader(painter, inner, QStringLiteral("waveform.path.ecg"), brand,
                                      QStringLiteral("Pace"), style);
    paint::sparkline(
        painter,
        QRectF(inner.left(), inner.top() + header + 4, inner.width(), inner.height() - header - 4),
        chartPoints(points), brand, style);
}

// The 32 and 42 have to equal the bar area in dailyChart, which is measured up from the bottom of
// the panel. A larger area there would run into the header.
double dailyChartHeight(bool compact, const WidgetStyle& style)
{
    return 2 * (compact ? 8 : 10) + paint::lineHeight(style.font(10, QFont::Medium)) +
           (compact ? 4 : 6) + (compact ? 32 : 42);
}

QColor dailyBarColor(double usage, const WidgetStyle& style)
{
    // Written as a negated comparison so that NaN ends up here together with zero and negative
    // usage. Above that, 50, 100 and 150 each begin the next colour.
    if (!(usage > 0)) {
        return style.quaternary();
    }
    if (usage < 50) {
        return standardGreen();
    }
    if (usage < 100) {
        return standardYellow();
    }
    return usage < 150 ? standardOrange() : standardRed();
}

void dailyChart(QPainter& painter, const QRectF& frame, const QList<WidgetDailyEntry>& days,
                bool compact, const WidgetStyle& style)
{
    paint::roundedRect(painter, frame, kPanelRadius, style.primary(0.05));
    const QRectF inner =
        frame.adjusted(compact ? 8 : 10, compact ? 8 : 10, compact ? -8 : -10, compact ? -8 : -10);
    const double header = panelHeader(painter, inner, QStringLiteral("chart.bar.fill"),
                                      standardGreen(), QStringLiteral("Daily Usage"), style);
    const QFont badgeFont = style.font(9, QFont::DemiBold);
    const QString badge = QString::number(days.size()) + QLatin1Char('d');
    // One spare point for the text and 6 points of padding on either side. Seven days read "7d".
    const double badgeWidth = paint::textWidth(badgeFont, badge) + 1 + 12;
    const double badgeHeight = paint::lineHeight(badgeFont) + 4;
    const QRectF capsule(inner.right() - badgeWidth, inner.top() + (header - badgeHeight) / 2,
                         badgeWidth, badgeHeight);
    paint::capsule(painter, capsule, style.secondary(0.1));
    paint::text(painter, capsule, badge, badgeFont, style.secondary(), Qt::AlignCenter);
    double most = 0;
    for (const WidgetDailyEntry& day : days) {
        most = std::max(most, day.totalUsage);
    }
    // The factor keeps the highest bar a little below the full reach: with a peak of 80 the scale
    // is 84.8, and that bar is 80 / 84.8 * 40, about 37.7 high. Without any usage the 100 merely
    // prevents a division by zero.
    const double scale = most > 0 ? most * 1.06 : 100.0;
    const double barsHeight = compact ? 32 : 42;
    const double reach = compact ? 30 : 40;
    const QRectF bars(inner.left(), inner.bottom() - barsHeight, inner.width(), barsHeight);
    // Has to come before the width is computed, which divides by the number of days. The header
    // and the "0d" badge are already painted by then.
    if (days.isEmpty()) {
        return;
    }
    // The bars share what the gaps of 2 leave: 7 days in 222 points are 30 wide each.
    const double width = (bars.width() - 2 * (days.size() - 1)) / days.size();
    for (qsizetype i = 0; i < days.size(); ++i) {
        const double usage = days.at(i).totalUsage;
        // Every day leaves a visible stub: 1.5 high without usage, and at least 2 with some, so
        // that a tiny amount still differs from none.
        const double height = std::max(usage / scale * reach, usage > 0 ? 2.0 : 1.5);
        // With very many days the gaps alone can exceed the panel and the computed width turns
        // negative; a bar is then still drawn 0.5 wide.
        paint::roundedRect(painter,
                           QRectF(bars.left() + i * (width + 2), bars.bottom() - height,
                                  std::max(width, 0.5), std::min(height, barsHeight)),
                           1.5, dailyBarColor(usage, style));
    }
}

// A model named by the payload wins over the breakdown; otherwise the entry with the highest count
// is taken. The first entry is accepted whatever its count, and a tie keeps the earlier one:
// counts of 10, 30 and 30 give the second.
std::optional<QString> modelName(const WidgetTokenSummary& tokens)
{
    if (tokens.model) {
        return tokens.model;
    }
    std::optional<QString> best;
    qint64 count = 0;
    for (auto it = tokens.modelBreakdown.cbegin(); it != tokens.modelBreakdown.cend(); ++it) {
        if (!best || it.value() > count) {
            best = it.key();
            count = it.value();
        }
    }
    return best;
}

// Matches the steps of tokenTable exactly: the 16 is its padding of 8 at top and bottom, and the
// last 4 of the first sum is the gap between the two rows.
double tokenTableHeight(const WidgetTokenSummary& tokens, const WidgetStyle& style)
{
    const double row = paint::lineHeight(style.font(10));
    double height = 16 + paint::lineHeight(style.font(10, QFont::Medium)) + 4 +
                    paint::lineHeight(style.font(9, QFont::Medium)) + 4 + 2 * row + 4;
    // Asks the same function as the painter, so room for the divider and the model line is
    // reserved exactly when they are drawn.
    if (modelName(tokens)) {
        height += 1 + 4 + row + 4;
    }
    return height;
}

void tokenTable(QPainter& painter, const QRectF& frame, const WidgetTokenSummary& tokens,
                const WidgetStyle& style)
{
    paint::roundedRect(painter, frame, kPanelRadius, style.primary(0.05));
    const QRectF inner = frame.adjusted(8, 8, -8, -8);
    double y = inner.top() +
               panelHeader(painter, inner, QStringLiteral("number"), standardGreen(),
                           QStringLiteral("Token Usage"), style) +
               4;
    // The label column takes 58 and the cost column 48; the three token columns split the rest,
    // which is 60 each for an inner width of 286.
    const double share = (inner.width() - 58 - 48) / 3;
    // The rows set their figures' digits in cells, so the columns line up from row to row.
    const auto cells = [&](double top, double height, const QFont& font,
                           const QList<std::pair<QString, QColor>>& texts, bool figures) {
        // The cells are matched to these five columns by index, so a row may hold at most five
        // texts.
        const QList<std::pair<double, double>> columns{{inner.left(), 58},
                                                       {inner.left() + 58, share},
                                                       {inner.left() + 58 + share, share},
                                                       {inner.left() + 58 + 2 * share, share},
                                                       {inner.right() - 48, 48}};
        for (qsizetype i = 0; i < texts.size(); ++i) {
            // Both painters are called through one function pointer. Default arguments do not
            // apply to such a call, so the alignment has to be passed explicitly.
            const auto draw = figures ? paint::figure : paint::text;
            draw(painter, QRectF(columns.at(i).first, top, columns.at(i).second, height),
                 texts.at(i).first, font, texts.at(i).second,
                 (i == 0 ? Qt::AlignLeft : Qt::AlignRight) | Qt::AlignVCenter);
        }
    };
    const QFont headFont = style.font(9, QFont::Medium);
    cells(y, paint::lineHeight(headFont), headFont,
          {{QString(), style.tertiary()},
           {QStringLiteral("In"), style.tertiary()},
           {QStringLiteral("Out"), style.tertiary()},
           {QStringLiteral("Cache"), style.tertiary()},
           {QStringLiteral("Cost"), style.tertiary()}},
          false);
    y += paint::lineHeight(headFont) + 4;
    const QFont rowFont = style.font(10);
    const double row = paint::lineHeight(rowFont);
    // Moves y down past the row it has drawn, so the order of the calls is the order of the rows.
    const auto tokenRow = [&](const QString& label, qint64 in, qint64 out, qint64 cache,
                              double cost) {
        cells(y, row, rowFont,
              {{label, style.tertiary()},
               {tokenCountText(in), style.primary()},
               {tokenCountText(out), style.primary()},
               {tokenCountText(cache), cache <= 0 ? style.quaternary() : style.primary()},
               {costText(cost), style.primary()}},
              true);
        y += row + 4;
    };
    tokenRow(QStringLiteral("Today"), tokens.todayInput, tokens.todayOutput, tokens.todayCache,
             tokens.todayCost);
    tokenRow(QStringLiteral("Month"), tokens.monthInput, tokens.monthOutput, tokens.monthCache,
             tokens.monthCost);
    // At this point y already includes the gap after the last row, so the divider can be drawn at
    // y directly.
    if (const std::optional<QString> model = modelName(tokens)) {
        painter.fillRect(QRectF(inner.left(), y, inner.width(), 1), style.divider(0.3));
        y += 1 + 4;
        const double labelWidth = paint::textWidth(rowFont, QStringLiteral("Model")) + 1;
        paint::text(painter, QRectF(inner.left(), y, labelWidth, row), QStringLiteral("Model"),
                    rowFont, style.tertiary());
        paint::figure(
            painter, QRectF(inner.left() + labelWidth + 8, y, inner.width() - labelWidth - 8, row),
            shortModelName(*model), rowFont, style.primary(), Qt::AlignRight | Qt::AlignVCenter);
    }
}

bool showsRateChart(const QList<SparklinePoint>& points)
{
    if (points.size() < 2) {
        return false;
    }
    double largest = 0;
    for (const SparklinePoint& point : points) {
        largest = std::max(largest, std::abs(point.v));
    }
    return largest >= 0.5;
}

// The freshness line of the footer.
QString freshnessText(const WidgetDashboard& dashboard, base::Instant now)
{
    // Checked before the missing update time, so a rate-limited tool that has never been updated
    // still reports the limit.
    if (dashboard.isRateLimited) {
        return QStringLiteral("Rate limited \u00B7 Updated ") +
               updatedAgoText(now, dashboard.lastUpdated);
    }
    if (!dashboard.lastUpdated) {
        return QStringLiteral("Awaiting first update");
    }
    // An update time slightly ahead of the entry's date gives a negative difference and also reads
    // as just now.
    if (now - *dashboard.lastUpdated < 60) {
        return QStringLiteral("Updated just now");
    }
    return QStringLiteral("Updated ") + updatedAgoText(now, dashboard.lastUpdated);
}

// Header and footer fix the body, and the body limits the panels. The extra large size sets
// compact cards and panels in two columns; the other sizes stack up to two full cards and at most
// one chart.
void dashboardContent(QPainter& painter, const QRectF& frame, const WidgetEntry& entry,
                      const WidgetDashboard& dashboard, WidgetFamily family,
                      const WidgetStyle& style)
{
    const bool xl = family == WidgetFamily::ExtraLarge;
    const QRectF inner = xl ? frame.adjusted(11, 11, -11, -11) : frame.adjusted(14, 14, -14, -14);
    const double spacing = xl ? 6 : 8;
    const std::optional<WidgetToolSnapshot> record = entry.snapshot();
    const std::optional<QString> key = entry.resolvedToolID();
    // The snapshot's tool decides the colour, then the resolved tool of the entry, and the accent
    // colour stands in when neither is known.
    const QColor brand =
        record || key ? toolColor(record ? record->toolID : *key, style) : style.accent();
    const bool remaining = entry.payload->showRemaining;

    // Header.
    const QFont titleFont = style.font(xl ? 14 : 15, QFont::DemiBold);
    const QRectF header(inner.left(), inner.top(), inner.width(), paint::lineHeight(titleFont));
    paint::capsule(painter, QRectF(header.left(), header.center().y() - 5, 10, 10), brand);
    const QString title = entry.toolName() + QStringLiteral(" Usage");
    double x = header.left() + 18;
    double titleRoom = header.right() - x;
    double badgeWidth = 0;
    const QFont badgeFont = style.font(10, QFont::Medium);
    if (!dashboard.subscriptionType.isEmpty()) {
        // The badge gets its text and 7 points of padding on either side, but at most half the
        // room. With 200 points and a text of 60, it takes 75 and leaves the title 200 - 75 - 8 =
        // 117.
        badgeWidth = std::min(paint::textWidth(badgeFont, dashboard.subscriptionType) + 1 + 14,
                              titleRoom / 2);
        titleRoom -= badgeWidth + 8;
    }
    const double titleWidth = std::min(paint::textWidth(titleFont, title) + 1, titleRoom);
    paint::text(painter, QRectF(x, header.top(), titleWidth, header.height()), title, titleFont,
                style.primary());
    // The badge follows the end of the title instead of sitting at the right edge, which is why
    // the title's width has to be settled first.
    if (badgeWidth > 0) {
        const double height = paint::lineHeight(badgeFont) + 4;
        const QRectF badge(x + titleWidth + 8, header.center().y() - height / 2, badgeWidth,
                           height);
        // Works on a copy, since the badge's text still needs the brand colour at its own opacity.
        QColor fill = brand;
        fill.setAlphaF(0.15f);
        paint::capsule(painter, badge, fill);
        paint::text(painter, badge.adjusted(7, 0, -7, 0), dashboard.subscriptionType, badgeFont,
                    brand, Qt::AlignCenter);
    }

    // Footer.
    const QFont footFont = style.font(10);
    const QRectF footer(inner.left(), inner.bottom() - paint::lineHeight(footFont), inner.width(),
                        paint::lineHeight(footFont));
    // The room that the brand mark takes at the right of the footer, worked out from its symbol,
    // gap and name. The freshness text stops 4 points before it.
    const double markWidth =
        13 + 5 + paint::textWidth(style.font(10, QFont::Medium), QStringLiteral("Quillmere")) + 1;
    paint::brandMark(painter, footer, style);
    QColor freshColor = style.secondary();
    // Multiplies the present alpha instead of replacing it, so a secondary colour that is already
    // translucent becomes fainter and not stronger.
    freshColor.setAlphaF(freshColor.alphaF() * 0.75f);
    paint::text(
        painter,
        QRectF(footer.left(), footer.top(), footer.width() - markWidth - 4, footer.height()),
        freshnessText(dashboard, entry.date), footFont,
        dashboard.isRateLimited ? standardOrange() : freshColor);

    // Body.
    const QRectF body(inner.left(), header.bottom() + spacing, inner.width(),
                      footer.top() - spacing - header.bottom() - spacing);
    const QList<SparklinePoint> points = entry.sparklinePoints();
    const bool rate = showsRateChart(points);
    if (xl) {
        const double column = (body.width() - 12) / 2;
        const double cardSide = cardHeight(true, style);
        double y = body.top();
        for (const WidgetUsageCard& card : dashboard.cards) {
            // Half a point of tolerance keeps a rounding difference from dropping a card that does
            // fit.
            if (y + cardSide > body.bottom() + 0.5) {
                break; // no room left at this font size
            }
            cardView(painter, QRectF(body.left(), y, column, cardSide), card, true, remaining,
                     style);
            y += cardSide + 5;
        }
        const double right = body.left() + column + 12;
        // The right column starts again at the top and reuses the same y, which the lambda below
        // captures by reference.
        y = body.top();
        // Reserves room for a panel and moves y down only if the panel fits. One that is too tall
        // leaves y unchanged, so a shorter one after it can still be placed. With 100 points left,
        // a panel of 80 leaves 15 after the gap of 5.
        const auto place = [&](double height) {
            const bool fits = y + height <= body.bottom() + 0.5;
            const QRectF panel(right, y, column, height);
            if (fits) {
                y += height + 5;
            }
            return fits ? std::optional(panel) : std::nullopt;
        };
        // Pace, daily usage and tokens are tried in this order, so when room is short, the earlier
        // ones take it first.
        if (rate) {
            if (const std::optional<QRectF> panel = place(rateChartHeight(true, style))) {
                rateChart(painter, *panel, points, brand, true, style);
            }
        }
        if (!dashboard.daily.isEmpty()) {
            if (const std::optional<QRectF> panel = place(dailyChartHeight(true, style))) {
                dailyChart(painter, *panel, dashboard.daily, true, style);
            }
        }
        if (dashboard.tokens) {
            if (const std::optional<QRectF> panel =
                    place(tokenTableHeight(*dashboard.tokens, style))) {
                tokenTable(painter, *panel, *dashboard.tokens, style);
            }
        }
        return;
    }
    const double cardSide = cardHeight(false, style);
    double y = body.top();
    for (const WidgetUsageCard& card : dashboard.cards.mid(0, 2)) {
        cardView(painter, QRectF(body.left(), y, body.width(), cardSide), card, false, remaining,
                 style);
        y += cardSide + 6;
    }
    // The daily chart takes this place only when there is no pace curve worth showing. If there is
    // one and it does not fit, the space stays empty, even though the daily chart is lower.
    if (rate && y + rateChartHeight(false, style) <= body.bottom() + 0.5) {
        rateChart(painter, QRectF(body.left(), y, body.width(), rateChartHeight(false, style)),
                  points, brand, false, style);
    } else if (!rate && !dashboard.daily.isEmpty() &&
               y + dailyChartHeight(false, style) <= body.bottom() + 0.5) {
        dailyChart(painter, QRectF(body.left(), y, body.width(), dailyChartHeight(false, style)),
                   dashboard.daily, false, style);
    }
}

void dashboardFallback(QPainter& painter, const QRectF& frame, const WidgetEntry& entry,
                       const WidgetToolSnapshot& record, const WidgetStyle& style,
                       QList<WidgetLink>* links)
{
    const QRectF inner = frame.adjusted(16, 16, -16, -16);
    const bool remaining = entry.payload->showRemaining;
    const QColor brand = toolColor(record.toolID, style);
    const QFont noteFont = style.font(11);
    const QString note = QStringLiteral("Open Quillmere for the full ") + record.compactLabel +
                         QStringLiteral(" breakdown.");
    // Leaves 24 points on either side. The note has to be measured at this width because its
    // wrapped height goes into the centring below.
    const double noteWidth = inner.width() - 48;
    const double noteHeight = paint::wrappedHeight(noteWidth, note, noteFont);
    const QFont labelFont = style.capsFont(10);
    const double ringSide = record.hasQuotaHeadline == false ? 0 : 120;
    // A tool without a quota headline gets no ring, so the height is that of the label, a gap of 2
    // and the figure at its full size.
    const double headline = ringSide > 0 ? ringSide
                                         : paint::lineHeight(labelFont) + 2 +
                                               paint::lineHeight(style.font(30, QFont::Bold));
    // Centres the head, the gap of 14 and the note as one block. A ring of 120 with a note of 28
    // makes 162, so it starts 81 above the middle.
    const double top = inner.center().y() - (headline + 14 + noteHeight) / 2;
    const QRectF head(inner.left(), top, inner.width(), headline);
    const double p = remaining ? std::max(100.0 - record.usagePercent, 0.0) : record.usagePercent;
    QString figure = record.menuBarText;
    std::optional<QString> figureNote = record.menuBarNote();
    double textWidth = inner.width();
    // Inside a ring the figure is the ring's own percentage, in the same used or remaining sense
    // as its arc, and the text room shrinks to 120 - 28 = 92.
    if (ringSide > 0) {
        const QRectF ring(head.center().x() - 60, head.top(), 120, 120);
        paint::usageRing(painter, ring, p, brand, record.dangerLevel, 9, style);
        figure = clampedPercentText(p) + (remaining ? QStringLiteral(" left") : QString());
        figureNote.reset(); // the ring's percent, not the tool's own figure
        textWidth = 120 - 2 * 14;
    }
    // The tool's own figure sets its digits in cells; the ring's percent is the font's.
    const bool digitCells = ringSide == 0;
    // Measures with the counterpart of the function that paints the figure below; otherwise the
    // size chosen in the loop would not suit the drawn text.
    const auto figureWidth = digitCells ? paint::figureWidth : paint::textWidth;
    QFont figureFont = style.font(30, QFont::Bold);
    const double figureRoom = textWidth - paint::noteMarkWidth(figureFont, figureNote);
    // Shrinks the figure by 5 percent of the full size per step until it fits: 28.5, 27 and so on.
    // After eight steps it stays at 18, even if it is still too wide.
    for (int step = 1; step <= 8 && figureWidth(figureFont, figure) > figureRoom; ++step) {
        figureFont = style.font(30 * (1.0 - 0.05 * step), QFont::Bold);
    }
    const double columnHeight = paint::lineHeight(labelFont) + 2 + paint::lineHeight(figureFont);
    // Centred anew inside the head, because a shrunken figure makes the column lower than the
    // height reserved for it.
    double y = head.center().y() - columnHeight / 2;
    const QRectF column(head.center().x() - textWidth / 2, y, textWidth, columnHeight);
    paint::text(painter, QRectF(column.left(), y, column.width(), paint::lineHeight(labelFont)),
                record.compactLabel.toUpper(), labelFont, style.secondary(), Qt::AlignCenter);
    y += paint::lineHeight(labelFont) + 2;
    const QRectF figureLine(column.left(), y, column.width(), paint::lineHeight(figureFont));
    if (digitCells) {
        paint::notedFigure(painter, figureLine, figure, figureFont, style.primary(),
                           Qt::AlignCenter, figureNote, style, links);
    } else {
        paint::text(painter, figureLine, figure, figureFont, style.primary(), Qt::AlignCenter);
    }
    paint::wrapped(painter,
                   QRectF(inner.left() + 24, head.bottom() + 14, noteWidth, noteHeight + 1), note,
                   noteFont, style.secondary());
}

} // namespace

namespace views {

// An entry with neither cards nor a snapshot paints nothing here. The link list goes to the
// fallback alone, so the card layout adds no links.
void dashboard(QPainter& painter, const QRectF& frame, const WidgetEntry& entry,
               WidgetFamily family, const WidgetStyle& style, QList<WidgetLink>* links)
{
    const std::optional<WidgetDashboard> board = entry.dashboard();
    if (board && !board->cards.isEmpty()) {
        dashboardContent(painter, frame, entry, *board, family, style);
        return;
    }
    if (const std::optional<WidgetToolSnapshot> record = entry.snapshot()) {
        dashboardFallback(painter, frame, entry, *record, style, links);
    }
}

} // namespace views

} // namespace quillmere::widgets::extension
