/*
 * Draws a board of accounts, one row each with up to two usage windows as bars. The entry point
 * decides how many accounts and insights are shown, paints the title line and footers first, and
 * shrinks the body by the space they took before spreading the rows over what remains. Column
 * widths are measured once over the shown accounts and passed to each row, so names, bars and
 * percents line up down the board. Space is reserved by separate height and width functions, which
 * have to match what the painting functions draw.
 */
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

// Set on the painter for a whole row, so the mark, names, bars and figures fade together.
constexpr double kDisconnectedOpacity = 0.45;

// With 30 percent used, this gives 70 when the remaining share is shown and 30 otherwise. A window
// at 120 percent gives 0 remaining instead of -20, while the used share passes through as 120.
double shownShare(const WidgetUsageWindow& window, bool remaining)
{
    return remaining ? std::max(100.0 - window.usedPercent, 0.0) : window.usedPercent;
}

// Empty when the window has no reset time and also when that time is now or past, so a stale
// payload shows a blank instead of a zero or negative duration.
QString resetText(const WidgetUsageWindow& window, base::Instant now)
{
    if (window.resetAt && *window.resetAt - now > 0) {
        return compactDuration(*window.resetAt - now);
    }
    return {};
}

// The mark and the account's name; `stacked` puts the tool's name under the account's.
void accountName(QPainter& painter, const QRectF& frame, const WidgetAccount& account, bool stacked,
                 const WidgetStyle& style)
{
    // The mark size and the gap of 6 are repeated in WindowColumns::make, where they are part of
    // the name column's width. If the two differ, names get more or less room than was measured
    // for them.
    const double mark = stacked ? 13 : 11;
    paint::providerMark(painter, QRectF(frame.left(), frame.center().y() - mark / 2, mark, mark),
                        account.snapshot.toolID, accountColor(account.snapshot, style));
    const QRectF names(frame.left() + mark + 6, frame.top(), frame.width() - mark - 6,
                       frame.height());
    if (!stacked) {
        paint::text(painter, names, account.accountLabel(), style.font(10.5, QFont::DemiBold),
                    style.primary());
        return;
    }
    const QFont nameFont = style.font(11, QFont::DemiBold);
    const QFont toolFont = style.font(8.5, QFont::Medium);
    // The tool's name gets a line of its own only if the display name holds the separator. Without
    // it the height counts one line, and the account's name sits in the middle of the row.
    const bool hasTool = account.snapshot.displayName.contains(QStringLiteral(" \u00B7 "));
    const double height = paint::lineHeight(nameFont) + (hasTool ? paint::lineHeight(toolFont) : 0);
    const double top = names.center().y() - height / 2;
    paint::text(painter, QRectF(names.left(), top, names.width(), paint::lineHeight(nameFont)),
                account.accountLabel(), nameFont, style.primary());
    if (hasTool) {
        paint::text(painter,
                    QRectF(names.left(), top + paint::lineHeight(nameFont), names.width(),
                           paint::lineHeight(toolFont)),
                    account.toolLabel(), toolFont, style.secondary());
    }
}

// The name, label, percent and reset columns of every row of one board: as wide as the layout
// says, wider where this desktop's font needs it, so that "Month", "100%" or "11d 23h" are never
// cut. A name column grows at most with the font.
struct WindowColumns {
    // Includes the mark and the gap after it, not just the text.
    double name = 0;
    double label = 0;
    double percent = 0;
    // Stays 0 on a compact board, where windowLine leaves out both the reset text and the gap
    // beside it.
    double reset = 0;

    static WindowColumns make(const QList<WidgetAccount>& accounts, bool compact, base::Instant now,
                              const WidgetStyle& style)
    {
        QStringList names;
        QStringList tools;
        QStringList labels;
        QStringList resets;
        // Takes the first two windows, the same cut as in accountRow, so that a third window that
        // is never drawn cannot widen a column.
        for (const WidgetAccount& account : accounts) {
            names.append(account.accountLabel());
            tools.append(account.toolLabel());
            for (const WidgetUsageWindow& window : account.windows().mid(0, 2)) {
                labels.append(window.label);
                resets.append(resetText(window, now));
            }
        }
        const double layoutName = compact ? 84 : 86;
        const double mark = (compact ? 11 : 13) + 6;
        // The limit of 1e6 is far beyond any real column, so this is in effect the full width of
        // the longest name. The actual limit is applied below, after the mark has been added.
        const double nameText = std::max(
            paint::fittedColumn(0, style.font(compact ? 10.5 : 11, QFont::DemiBold), names, 1e6),
            compact ? 0 : paint::fittedColumn(0, style.font(8.5, QFont::Medium), tools, 1e6));
        // The values fill the fields in the order of their declaration, and as all are doubles, a
        // swapped pair would still compile. For the name column on a compact board, text of 90 and
        // a font scale of 1.25 give min(17 + 90, 84 * 1.25) = 105. At a scale of 1 the column
        // stays at exactly 84 or 86, and longer names have to fit into that.
        return WindowColumns{
            std::max(layoutName, std::min(mark + nameText, layoutName * style.fontScale)),
            paint::fittedColumn(compact ? 24 : 28, style.font(8.5, QFont::DemiBold), labels, 44),
            paint::fittedColumn(compact ? 35 : 32, style.font(10.5, QFont::Bold),
                                {QStringLiteral("100%")}, 60, true),
            compact ? 0
                    : paint::fittedColumn(40, style.font(8.5, QFont::Medium), resets, 70, true)};
    }
};

// One window's label, bar, percent and (for the full row) reset time, laid along `frame`.
void windowLine(QPainter& painter, const QRectF& frame, const WidgetUsageWindow& window,
                const QColor& brand, const WidgetEntry& entry, bool compact,
                const WindowColumns& columns, const WidgetStyle& style)
{
    const bool remaining = entry.payload->showRemaining;
    const double labelWidth = columns.label;
    const double percentWidth = columns.percent;
    const double resetWidth = columns.reset;
    const double spacing = compact ? 4 : 5;
    paint::text(painter, QRectF(frame.left(), frame.top(), labelWidth, frame.height()),
                window.label, style.font(8.5, QFont::DemiBold), style.secondary());
    const double barLeft = frame.left() + labelWidth + spacing;
    const double barRight =
        frame.right() - resetWidth - (compact ? 0 : spacing) - percentWidth - spacing;
    const double barHeight = compact ? 4 : 5;
    // The rectangle is 5 points taller than the bar itself, whose height is passed separately, and
    // is centred on the line. On a very narrow frame the right edge can fall left of the left
    // edge, and the width is then held at 0.
    paint::paceBar(painter,
                   QRectF(barLeft, frame.center().y() - (barHeight + 5) / 2,
                          std::max(barRight - barLeft, 0.0), barHeight + 5),
                   window, brand, entry.date, remaining, barHeight, style);
    // The percent and the reset set their digits in cells, so they line up down the rows.
    paint::figure(painter, QRectF(barRight + spacing, frame.top(), percentWidth, frame.height()),
                  clampedPercentText(shownShare(window, remaining)), style.font(10.5, QFont::Bold),
                  style.toneColor(usageTone(window, entry.date), style.primary()),
                  Qt::AlignRight | Qt::AlignVCenter);
    // The red is decided by the used percent, not by the shown share, so it means the same whether
    // the board shows used or remaining. A window without a coming reset keeps its empty cell,
    // which leaves its bar as long as the others.
    if (!compact) {
        paint::figure(painter,
                      QRectF(frame.right() - resetWidth, frame.top(), resetWidth, frame.height()),
                      resetText(window, entry.date), style.font(8.5, QFont::Medium),
                      window.usedPercent >= 100 ? WidgetStyle::red() : style.tertiary(),
                      Qt::AlignRight | Qt::AlignVCenter);
    }
}

// The bold percent is the tallest text of a line. The floor of 10 is the height of the rectangle a
// full-size bar gets, 5 for the bar and 5 around it.
double windowLineHeight(const WidgetStyle& style)
{
    return std::max(paint::lineHeight(style.font(10.5, QFont::Bold)), 10.0);
}

// Gives one height for all rows of a board, so a full row has room for two name lines and two
// windows even if its account has fewer. The 3 is the gap that accountRow puts between two window
// lines.
double rowHeight(bool compact, const WidgetStyle& style)
{
    if (compact) {
        return windowLineHeight(style);
    }
    const double names = paint::lineHeight(style.font(11, QFont::DemiBold)) +
                         paint::lineHeight(style.font(8.5, QFont::Medium));
    return std::max(names, 2 * windowLineHeight(style) + 3);
}

void accountRow(QPainter& painter, const QRectF& frame, const WidgetAccount& account,
                const WidgetEntry& entry, bool compact, const WindowColumns& columns,
                const WidgetStyle& style, QList<WidgetLink>* links)
{
    painter.save();
    painter.setOpacity(account.snapshot.isConnected ? 1.0 : kDisconnectedOpacity);
    const double nameWidth = columns.name;
    accountName(painter, QRectF(frame.left(), frame.top(), nameWidth, frame.height()), account,
                !compact, style);
    const QRectF right(frame.left() + nameWidth + 8, frame.top(), frame.width() - nameWidth - 8,
                       frame.height());
    const QList<WidgetUsageWindow> windows = account.windows().mid(0, 2);
    const QColor brand = accountColor(account.snapshot, style);
    // An account without windows still gets a row, with its menu bar text set at the right edge in
    // place of the bars.
    if (windows.isEmpty()) {
        paint::notedFigure(painter, right, account.snapshot.menuBarText,
                           style.font(compact ? 11 : 12, QFont::DemiBold), style.primary(),
                           Qt::AlignRight | Qt::AlignVCenter, account.snapshot.menuBarNote(), style,
                           links);
    } else if (compact) {
        // Two cells share the room; a single window keeps the left half.
        const double cell = (right.width() - 8) / 2;
        // With 208 points of room, each cell is 100 wide, and they start at 0 and 108.
        for (qsizetype i = 0; i < windows.size(); ++i) {
            windowLine(painter,
                       QRectF(right.left() + i * (cell + 8), right.top(), cell, right.height()),
                       windows.at(i), brand, entry, true, columns, style);
        }
    } else {
        const double line = windowLineHeight(style);
        // The block of lines is centred as a whole. Two lines of 14 make 31 with the gap, and in a
        // row 40 high they start 4.5 from the top; a single line starts at 13.
        const double height = windows.size() * line + (windows.size() - 1) * 3;
        double y = right.center().y() - height / 2;
        for (const WidgetUsageWindow& window : windows) {
            windowLine(painter, QRectF(right.left(), y, right.width(), line), window, brand, entry,
                       false, columns, style);
            y += line + 3;
        }
    }
    // Ends the row's opacity here; otherwise a disconnected account would also fade the rows after
    // it.
    painter.restore();
}

void paceLegend(QPainter& painter, const QRectF& frame, const WidgetStyle& style)
{
    paint::capsule(painter, QRectF(frame.left(), frame.center().y() - 4, 1.5, 8),
                   style.primary(0.55));
    paint::text(painter, frame.adjusted(4.5, 0, 0, 0), QStringLiteral("even pace"),
                style.font(8.5, QFont::Medium), style.tertiary());
}

// Repeats the 4.5 by which paceLegend shifts its text past the stroke, plus one spare point. The
// header reserves exactly this width for the legend.
double paceLegendWidth(const WidgetStyle& style)
{
    return 4.5 + paint::textWidth(style.font(8.5, QFont::Medium), QStringLiteral("even pace")) + 1;
}

// The switch has no default, so a compiler can warn about a new kind that lacks a case. The return
// after it is reached only by a value outside the enumerators.
QString insightSymbol(WidgetInsight::Kind kind)
{
    switch (kind) {
    case WidgetInsight::Kind::RunsOut:
        return QStringLiteral("exclamationmark.triangle.fill");
    case WidgetInsight::Kind::NextReset:
        return QStringLiteral("arrow.clockwise");
    case WidgetInsight::Kind::Headroom:
        return QStringLiteral("arrow.up.right.circle.fill");
    }
    return {};
}

QColor insightColor(WidgetInsight::Kind kind, const WidgetStyle& style)
{
    switch (kind) {
    case WidgetInsight::Kind::RunsOut:
        return WidgetStyle::orange();
    case WidgetInsight::Kind::NextReset:
        return style.secondary();
    case WidgetInsight::Kind::Headroom:
        return WidgetStyle::green();
    }
    return style.secondary();
}

// One point for the divider, then a gap of 4 and a text line for each insight, so three lines of
// 12 take 49. insightsFooter walks down in the same steps, and its last line ends exactly at this
// height.
double insightsHeight(qsizetype count, const WidgetStyle& style)
{
    return 1 + count * (4 + paint::lineHeight(style.font(9.5, QFont::Medium)));
}

void insightsFooter(QPainter& painter, const QRectF& frame, const QList<WidgetInsight>& insights,
                    const WidgetStyle& style)
{
    painter.fillRect(QRectF(frame.left(), frame.top(), frame.width(), 1), style.divider(0.5));
    const QFont font = style.font(9.5, QFont::Medium);
    const double line = paint::lineHeight(font);
    // The symbol is set at 9 points, as a text is, in a column 12 points wide.
    const double side = 9 * style.fontScale;
    // The column grows with the symbol once that is wider than 12. At a font scale of 1 the symbol
    // of 9 is centred in 12 points; at 1.5 both are 13.5 wide.
    const double column = std::max(12.0, side);
    double y = frame.top() + 1 + 4;
    for (const WidgetInsight& insight : insights) {
        paint::symbol(painter,
                      QRectF(frame.left() + (column - side) / 2, y + (line - side) / 2, side, side),
                      insightSymbol(insight.kind), insightColor(insight.kind, style));
        paint::text(painter, QRectF(frame.left() + column + 6, y, frame.width() - column - 6, line),
                    insight.text, font, style.secondary());
        y += line + 4;
    }
}

QString moreText(qsizetype hidden)
{
    return QStringLiteral("+%1 more").arg(hidden);
}

// Counts accounts over all columns, so the 12 of the extra large size are two columns of six. The
// small size has no figure of its own and falls through to the final 5.
int accountsCapacity(WidgetFamily family)
{
    switch (family) {
    case WidgetFamily::Medium:
        return 5;
    case WidgetFamily::Large:
        return 7;
    case WidgetFamily::ExtraLarge:
        return 12;
    case WidgetFamily::Small:
        break;
    }
    return 5;
}

} // namespace

namespace views {

void accountsBoard(QPainter& painter, const QRectF& frame, const WidgetEntry& entry,
                   WidgetFamily family, const WidgetStyle& style, QList<WidgetLink>* links)
{
    const QList<WidgetAccount> accounts = WidgetAccount::accounts(*entry.payload);
    const qsizetype capacity = accountsCapacity(family);
    // When the accounts do not fit, one more place is given up than necessary. Six accounts on a
    // medium board show 4 rows and "+2 more", so the hidden count is never 1.
    const qsizetype shown = accounts.size() <= capacity ? accounts.size() : capacity - 1;
    const qsizetype hidden = accounts.size() - shown;
    const bool medium = family == WidgetFamily::Medium;
    const int columns = family == WidgetFamily::ExtraLarge ? 2 : 1;
    // Rounds up so that the first column takes the odd account: 7 shown in two columns become 4
    // and 3. The floor of 1 covers an empty board, where the column loop then finds nothing to
    // draw.
    const qsizetype perColumn = std::max<qsizetype>((shown + columns - 1) / columns, 1);
    QList<WidgetInsight> insights;
    if (!medium) {
        insights = WidgetInsight::make(accounts, entry.date);
        // On the large board each row costs the room of two insights: up to 5 rows leave all 3, 6
        // rows leave 2 and 7 leave none. The lower bound keeps the count from turning negative.
        const qsizetype room =
            family == WidgetFamily::ExtraLarge ? 3 : std::clamp<qsizetype>(14 - 2 * shown, 0, 3);
        insights = insights.mid(0, room);
    }
    const base::Instant updatedAt = entry.payload->updatedAt;
    QRectF body = frame;
    const QFont smallFont = style.font(8.5, QFont::DemiBold);
    if (!medium) {
        const QFont titleFont = style.font(12, QFont::Bold);
        const QRectF header(frame.left(), frame.top(), frame.width(), paint::lineHeight(titleFont));
        const double titleWidth = paint::textWidth(titleFont, QStringLiteral("Usage")) + 1;
        paint::text(painter, QRectF(header.left(), header.top(), titleWidth, header.height()),
                    QStringLiteral("Usage"), titleFont, style.primary());
        paceLegend(painter,
                   QRectF(header.left() + titleWidth + 7, header.top(), paceLegendWidth(style),
                          header.height()),
                   style);
        // The freshness mark is painted before the hidden count because its returned width tells
        // where the count has to end.
        const double markWidth = FreshnessMark::paint(
            painter, header, FreshnessMark::make(entry.date, updatedAt, true, style), style);
        if (hidden > 0) {
            const double width = paint::textWidth(smallFont, moreText(hidden)) + 1;
            paint::text(painter,
                        QRectF(header.right() - markWidth - 7 - width, header.top(), width,
                               header.height()),
                        moreText(hidden), smallFont, style.tertiary());
        }
        body.setTop(header.bottom() + 9);
    }
    if (!insights.isEmpty()) {
        const double height = insightsHeight(insights.size(), style);
        insightsFooter(painter,
                       QRectF(frame.left(), frame.bottom() - height, frame.width(), height),
                       insights, style);
        // The body gives up the footer's height and a gap of 9 before the rows are spread, so the
        // rows cannot run into the insights.
        body.setBottom(frame.bottom() - height - 9);
    }
    // The medium board has no title line, so its freshness mark moves to a footer. That footer
    // takes height from the rows only if there is a mark or a hidden count to show.
    const std::optional<FreshnessMark> footerMark =
        medium ? FreshnessMark::make(entry.date, updatedAt, false, style) : std::nullopt;
    if (medium && (hidden > 0 || footerMark)) {
        const QRectF footer(frame.left(), frame.bottom() - paint::lineHeight(smallFont),
                            frame.width(), paint::lineHeight(smallFont));
        if (hidden > 0) {
            paint::text(painter, footer, moreText(hidden), smallFont, style.tertiary());
        }
        FreshnessMark::paint(painter, footer, footerMark, style);
        body.setBottom(footer.top() - 4);
    }
    // Two columns are separated by 22 points, so a body 642 wide gives two of 310. With a single
    // column the gap drops out.
    const double columnWidth = (body.width() - (columns - 1) * 22) / columns;
    const double height = rowHeight(medium, style);
    // Measured over the shown accounts of both columns together, so a long name among the hidden
    // ones has no effect and both columns use the same widths.
    const WindowColumns windowColumns =
        WindowColumns::make(accounts.mid(0, shown), medium, entry.date, style);
    for (int column = 0; column < columns; ++column) {
        const qsizetype start = column * perColumn;
        const qsizetype end = std::min(start + perColumn, shown);
        // Happens when there are too few accounts for a second column: with one account, column 1
        // starts at 1 and also ends at 1.
        if (start >= end) {
            continue;
        }
        const QRectF columnFrame(body.left() + column * (columnWidth + 22), body.top(), columnWidth,
                                 body.height());
        const QList<QRectF> rows =
            paint::spreadRows(columnFrame, end - start, height, medium ? 7 : 10,
                              medium ? 16 : (family == WidgetFamily::Large ? 26 : 46));
        for (qsizetype i = start; i < end; ++i) {
            const QRectF& row = rows.at(i - start);
            if (row.bottom() > body.bottom() + 0.5) {
                break; // a larger desktop font leaves room for fewer rows
            }
            accountRow(painter, row, accounts.at(i), entry, medium, windowColumns, style, links);
            // Runs after the check for room, so a row that was not drawn gets no link. accountRow
            // receives the same list first, and anything it appends stands ahead of the link for
            // the whole row.
            if (links) {
                links->append({row, toolURL(accounts.at(i).id()), QString()});
            }
        }
    }
}

} // namespace views

} // namespace quillmere::widgets::extension
