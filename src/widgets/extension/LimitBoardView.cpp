/*
 * Paints the limit board: a header line, then a row per account with its name, a usage bar, a
 * percent and the time to reset. limitBoard has LimitBoard::make build and order the rows for the
 * chosen limit, cuts the list to what the widget family holds, and lets fitColumns measure one set
 * of column widths for the rows that remain. Those widths travel in a LimitRowLook, which is
 * copied per row and handed to limitRowView. Measuring must come before painting, or the columns
 * would not line up between rows.
 */
#include "widgets/contract/WidgetPayload.h"
#include "widgets/extension/WidgetAccount.h"
#include "widgets/extension/WidgetInsight.h"
#include "widgets/extension/WidgetTexts.h"
#include "widgets/extension/WidgetViews.h"

#include <QPainter>

#include <algorithm>

namespace quillmere::widgets::extension {

namespace {

// Small leaves the switch and shares the final return, so a value outside the listed families also
// gets one row.
int limitRowCapacity(WidgetFamily family)
{
    switch (family) {
    case WidgetFamily::Medium:
        return 6;
    case WidgetFamily::Large:
        return 12;
    case WidgetFamily::ExtraLarge:
        return 24;
    case WidgetFamily::Small:
        break;
    }
    return 1;
}

QString limitName(WidgetLimitChoice limit)
{
    return limit == WidgetLimitChoice::FiveHour ? QStringLiteral("5-hour")
                                                : QStringLiteral("Weekly");
}

// WidgetAccount::windows() turns a connected account's headline figure into a single window, so
// such an account gets "No weekly limit", while a disconnected one without windows gets "No data
// yet".
QString missingLimitText(const LimitRow& row, WidgetLimitChoice limit)
{
    // A connected account with a headline figure has a reading, only not of this window (a
    // monthly spend, a model quota): "No data yet" beside it would be wrong.
    if (row.account.windows().isEmpty()) {
        return QStringLiteral("No data yet");
    }
    return limit == WidgetLimitChoice::FiveHour ? QStringLiteral("No 5-hour limit")
                                                : QStringLiteral("No weekly limit");
}

// What a row needs besides its own data. Apart from isBest, the values are the same for the whole
// board. limitBoard fills the struct by position, so the order of the fields matters.
struct LimitRowLook {
    bool isBest = false;
    bool showsProvider = false;
    WidgetLimitChoice limit = WidgetLimitChoice::Weekly;
    bool remaining = false;
    // The entry's date, not the clock at paint time, so the reset texts agree with the windows
    // that LimitBoard::make judged at the same instant.
    base::Instant now;
    double nameWidth = 0; // the name block, tag included
    double resetWidth = 0;
};

// Empty when the row has no window, the window has no reset time, or the reset is not after `now`.
// fitColumns measures the same text that limitRowView paints, so both must keep calling this.
QString limitResetText(const LimitRow& row, base::Instant now)
{
    if (row.window && row.window->resetAt && *row.window->resetAt - now > 0) {
        return compactDuration(*row.window->resetAt - now);
    }
    return {};
}

// The widest tag a row carries: the check mark or "5h full".
double tagWidth(const LimitRow& row, bool isBest, const WidgetStyle& style)
{
    // The same size as tagSymbol in limitRowView; if only one of them changed, the label would be
    // cut for a mark of another width.
    if (isBest) {
        return 9.5 * style.fontScale;
    }
    if (row.blockedBy) {
        return paint::textWidth(style.font(8, QFont::DemiBold),
                                row.blockedBy->label + QStringLiteral(" full")) +
               1;
    }
    return 0;
}

// The name block and reset column of one board: the layout's widths, wider where this
// desktop's font needs it (the name block grows at most with the font).
void fitColumns(LimitRowLook& look, const QList<LimitRow>& rows,
                const std::optional<QString>& bestID, const WidgetStyle& style)
{
    // The block is narrower when a provider mark stands before it, since the mark and its gap take
    // 17 points of the row.
    const double layoutName = look.showsProvider ? 86 : 96;
    double name = 0;
    QStringList resets;
    for (const LimitRow& row : rows) {
        const double tag = tagWidth(row, bestID == row.id(), style);
        // The label with 1 point to spare, plus the tag and the 4 point gap before it when there
        // is a tag. limitRowView takes the same tag and gap off again to find the room for the
        // label.
        name = std::max(
            name, paint::textWidth(style.font(10.5, QFont::DemiBold), row.account.accountLabel()) +
                      1 + (tag > 0 ? tag + 4 : 0));
        resets.append(limitResetText(row, look.now));
    }
    // With a layout width of 86 and a font scale of 1.25 the cap is 107.5: a needed 120 becomes
    // 107.5 and a needed 70 becomes 86. A scale below 1 still gives 86, because the outer max
    // wins.
    look.nameWidth = std::max(layoutName, std::min(name, layoutName * style.fontScale));
    look.resetWidth = paint::fittedColumn(42, style.font(8.5, QFont::Medium), resets, 70, true);
}

// Lays the row out from both ends: mark and name block from the left, reset and percent columns
// from the right, and the bar in what remains between them. Both exits must restore the painter,
// or the opacity set here would carry over to the next row.
void limitRowView(QPainter& painter, const QRectF& frame, const LimitRow& row,
                  const LimitRowLook& look, const WidgetStyle& style)
{
    painter.save();
    // Dims the whole row of a disconnected account, as its last known figures may still be shown.
    painter.setOpacity(row.account.snapshot.isConnected ? 1.0 : 0.45);
    const QColor brand = accountColor(row.account.snapshot, style);
    double x = frame.left();
    if (look.showsProvider) {
        paint::providerMark(painter, QRectF(x, frame.center().y() - 5.5, 11, 11),
                            row.account.snapshot.toolID, brand);
        x += 11 + 6;
    }
    const double nameWidth = look.nameWidth;
    // The tag keeps its full size; the account label gives way.
    const QFont tagFont = style.font(8, QFont::DemiBold);
    const double tagSymbol = 9.5 * style.fontScale;
    const double tag = tagWidth(row, look.isBest, style);
    // With a name block of 96 and a check mark at font scale 1, the label may use 96 - 13.5 = 82.5
    // points.
    const double labelWidth = std::max(nameWidth - (tag > 0 ? tag + 4 : 0), 0.0);
    const QFont labelFont = style.font(10.5, QFont::DemiBold);
    const QString label = row.account.accountLabel();
    // The tag follows the label's text rather than the end of the block: a label measuring 40 puts
    // the tag 45 points after the label's start.
    const double shownLabel = std::min(paint::textWidth(labelFont, label) + 1, labelWidth);
    paint::text(painter, QRectF(x, frame.top(), labelWidth, frame.height()), label, labelFont,
                style.primary());
    const QRectF tagFrame(x + shownLabel + 4, frame.top(), tag, frame.height());
    // The two tags never compete, since LimitBoard::make does not choose a row with a blockedBy as
    // best.
    if (look.isBest) {
        paint::symbol(
            painter,
            QRectF(tagFrame.left(), frame.center().y() - tagSymbol / 2, tagSymbol, tagSymbol),
            QStringLiteral("checkmark.circle.fill"), WidgetStyle::green());
    } else if (row.blockedBy) {
        paint::text(painter, tagFrame, row.blockedBy->label + QStringLiteral(" full"), tagFont,
                    WidgetStyle::red());
    }
    x += nameWidth + 6;
    const QRectF rest(x, frame.top(), frame.right() - x, frame.height());
    // Without the chosen window there is no bar or figure to paint, so the message takes their
    // whole space. Past this branch row.window holds a value.
    if (!row.window) {
        paint::text(painter, rest, missingLimitText(row, look.limit),
                    style.font(8.5, QFont::Medium), style.tertiary(),
                    Qt::AlignRight | Qt::AlignVCenter);
        painter.restore();
        return;
    }
    const WidgetUsageWindow& window = *row.window;
    const QFont percentFont = style.font(10.5, QFont::Bold);
    // Wider than the layout's 32 points where this desktop's font needs it for "100%".
    const double percentWidth =
        std::max(32.0, paint::figureWidth(percentFont, QStringLiteral("100%")) + 1);
    // Counted from the right edge: in a rest 200 wide with a reset column of 42 and a percent
    // column of 32, the reset starts at 158, the percent at 120, and the bar ends at 114.
    const double resetLeft = rest.right() - look.resetWidth;
    const double percentLeft = resetLeft - 6 - percentWidth;
    paint::paceBar(painter,
                   QRectF(rest.left(), rest.center().y() - 4.5,
                          std::max(percentLeft - 6 - rest.left(), 0.0), 9),
                   window, brand, look.now, look.remaining, 4, style);
    // Usage above 100 would make the remainder negative, so 130 used shows as 0 left.
    const double shown =
        look.remaining ? std::max(100.0 - window.usedPercent, 0.0) : window.usedPercent;
    // The percent and the reset set their digits in cells, so they line up down the rows.
    paint::figure(painter, QRectF(percentLeft, rest.top(), percentWidth, rest.height()),
                  clampedPercentText(shown), percentFont,
                  style.toneColor(usageTone(window, look.now), style.primary()),
                  Qt::AlignRight | Qt::AlignVCenter);
    paint::figure(painter, QRectF(resetLeft, rest.top(), look.resetWidth, rest.height()),
                  limitResetText(row, look.now), style.font(8.5, QFont::Medium),
                  window.usedPercent >= 100 ? WidgetStyle::red() : style.tertiary(),
                  Qt::AlignRight | Qt::AlignVCenter);
    painter.restore();
}

} // namespace

namespace views {

// entry.payload must be set, as it is dereferenced unchecked. `links` may be null; otherwise it
// gains one entry per painted row, carrying that row's frame.
void limitBoard(QPainter& painter, const QRectF& frame, const WidgetEntry& entry,
                WidgetFamily family, const WidgetStyle& style, QList<WidgetLink>* links)
{
    const bool all = entry.provider.id == WidgetProviderChoice::all().id;
    const std::optional<QString> toolID = all ? std::nullopt : std::optional(entry.provider.id);
    const LimitBoard board =
        LimitBoard::make(*entry.payload, toolID, entry.limit, entry.order, entry.date);
    const bool remaining = entry.percent == WidgetPercentChoice::Left;
    const bool medium = family == WidgetFamily::Medium;
    // The board picked its best row before this cut, so in app order that row may lie beyond the
    // capacity. bestVisible therefore looks for it again among the visible rows before the header
    // explains the check mark.
    const QList<LimitRow> visible = board.rows.mid(0, limitRowCapacity(family));
    const qsizetype hidden = board.rows.size() - visible.size();
    const int columns = family == WidgetFamily::ExtraLarge && board.rows.size() >= 13 ? 2 : 1;
    // Rounds up, so the first column takes the odd row: 15 visible rows in two columns give (15 +
    // 1) / 2 = 8, then 7.
    const qsizetype perColumn = std::max<qsizetype>((visible.size() + columns - 1) / columns, 1);
    const bool bestVisible =
        board.bestID && std::any_of(visible.cbegin(), visible.cend(), [&board](const LimitRow& r) {
            return r.id() == *board.bestID;
        });

    // Header: mark, title, "Weekly · % left", then from the right: freshness, count, best tag.
    const QFont titleFont = style.font(medium ? 11 : 12, QFont::Bold);
    const QRectF header(frame.left(), frame.top(), frame.width(), paint::lineHeight(titleFont));
    // The right end of the free header space. Each item painted from the right moves it left by
    // its width and gap, so their order here is their order on screen, and the title must come
    // after them.
    double right = header.right();
    right -= FreshnessMark::paint(
        painter, QRectF(header.left(), header.top(), right - header.left(), header.height()),
        FreshnessMark::make(entry.date, entry.payload->updatedAt, !medium, style), style);
    const QFont smallFont = style.font(8.5, QFont::DemiBold);
    if (hidden > 0) {
        const QString more = QStringLiteral("+%1 more").arg(hidden);
        const double width = paint::textWidth(smallFont, more) + 1;
        right -= 6 + width;
        paint::text(painter, QRectF(right, header.top(), width, header.height()), more, smallFont,
                    style.tertiary());
    }
    if (bestVisible) {
        const QFont tagFont = style.font(8.5, QFont::Medium);
        const QString most = QStringLiteral("most room");
        const double symbolSide = 8.5 * style.fontScale;
        const double width = symbolSide + 3 + paint::textWidth(tagFont, most) + 1;
        right -= 6 + width;
        paint::symbol(painter,
                      QRectF(right, header.center().y() - symbolSide / 2, symbolSide, symbolSide),
                      QStringLiteral("checkmark.circle.fill"), WidgetStyle::green());
        paint::text(
            painter,
            QRectF(right + symbolSide + 3, header.top(), width - symbolSide - 3, header.height()),
            most, tagFont, style.tertiary());
    }
    double x = header.left();
    if (toolID) {
        // The first row's account decides the mark's color; an empty board has no account to ask
        // and uses the tool's color.
        const QColor markColor = board.rows.isEmpty()
                                     ? toolColor(*toolID, style)
                                     : accountColor(board.rows.first().account.snapshot, style);
        paint::providerMark(painter, QRectF(x, header.center().y() - 6, 12, 12), *toolID,
                            markColor);
        x += 12 + 6;
    }
    const QString title = all ? QStringLiteral("Accounts") : entry.provider.label;
    // A long title gives way to the items on the right and stays 10 points clear of them.
    const double titleWidth = std::min(paint::textWidth(titleFont, title) + 1, right - 10 - x);
    paint::text(painter, QRectF(x, header.top(), titleWidth, header.height()), title, titleFont,
                style.primary());
    x += titleWidth + 6;
    paint::text(painter, QRectF(x, header.top(), std::max(right - 4 - x, 0.0), header.height()),
                limitName(entry.limit) + QStringLiteral(" \u00B7 ") +
                    (remaining ? QStringLiteral("% left") : QStringLiteral("% used")),
                style.font(8.5, QFont::Medium), style.secondary());

    const QRectF body(frame.left(), header.bottom() + (medium ? 7 : 10), frame.width(),
                      frame.bottom() - header.bottom() - (medium ? 7 : 10));
    // At least 9, the height of the bar in limitRowView, so that a small font cannot make rows
    // lower than their bar.
    const double rowHeight = std::max(paint::lineHeight(style.font(10.5, QFont::Bold)), 9.0);
    // The 22 point gutter counts only between columns: a body 700 wide gives (700 - 22) / 2 = 339
    // for two, and the full 700 for one.
    const double columnWidth = (body.width() - (columns - 1) * 22) / columns;
    LimitRowLook look{false, all, entry.limit, remaining, entry.date, 0, 0};
    // Fitted over all visible rows at once, so that both columns of a wide board share the same
    // widths.
    fitColumns(look, visible, board.bestID, style);
    for (int column = 0; column < columns; ++column) {
        const qsizetype start = column * perColumn;
        const qsizetype end = std::min(start + perColumn, visible.size());
        if (start >= end) {
            continue;
        }
        const QList<QRectF> rows =
            paint::spreadRows(QRectF(body.left() + column * (columnWidth + 22), body.top(),
                                     columnWidth, body.height()),
                              end - start, rowHeight, medium ? 4 : 6, medium ? 10 : 26);
        for (qsizetype i = start; i < end; ++i) {
            const QRectF& rowFrame = rows.at(i - start);
            if (rowFrame.bottom() > body.bottom() + 0.5) {
                break; // a larger desktop font leaves room for fewer rows
            }
            LimitRowLook rowLook = look;
            // When the board has no best row, bestID is empty and equals no row's ID, so no check
            // mark appears.
            rowLook.isBest = board.bestID == visible.at(i).id();
            limitRowView(painter, rowFrame, visible.at(i), rowLook, style);
            // Appended only after the height check above, so a row that was not painted gets no
            // link.
            if (links) {
                links->append({rowFrame, toolURL(visible.at(i).id()), QString()});
            }
        }
    }
}

} // namespace views

} // namespace quillmere::widgets::extension
