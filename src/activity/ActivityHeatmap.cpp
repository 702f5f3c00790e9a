/*
 * Lays out and paints a calendar of activity squares with month and weekday labels and an optional
 * legend, and answers hovering over it. columns() maps each column and row to an index into the
 * day list, and labels, size, painting and hit testing all start from that map. Painting and hit
 * testing also share cellOrigin() and legendSwatch(), so a change to the geometry there reaches
 * both. The widget itself keeps just the days, the style and the hovered day; new days or a
 * changed week start go through relayout().
 */
#include "activity/ActivityHeatmap.h"

#include "activity/ActivityStats.h"
#include "activity/ActivityViewParts.h"
#include "base/DateFormats.h"
#include "base/Preferences.h"
#include "core/ToolID.h"
#include "ui/kit/CardStyle.h"
#include "ui/kit/DailyActivityGrid.h"
#include "ui/kit/PaintedToolTip.h"

#include <QApplication>
#include <QDate>
#include <QFontMetricsF>
#include <QHelpEvent>
#include <QLocale>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>

#include <algorithm>
#include <array>
#include <cmath>

namespace quillmere::activity {
namespace {

const QString kWeekStartsOnMondayKey = QStringLiteral("QM.weekStartsOnMonday");
constexpr double kGutterSpacing = 4.0;
constexpr double kStripSpacing = 2.0;
constexpr double kLegendSpacing = 6.0;
constexpr double kSwatch = 9.0;

// The desktop's own font at a fixed point size. Its pixel size differs between desktops, which is
// why the helpers below measure text instead of assuming a height or width.
QFont heatmapFont(double points)
{
    QFont font = QApplication::font();
    font.setPointSizeF(points);
    return font;
}

double legendHeight()
{
    return std::max(kSwatch, QFontMetricsF(heatmapFont(9)).height());
}

double gridHeight(const ActivityHeatmap::Style& style)
{
    // There is one gap fewer than there are rows, since nothing follows the last one.
    return ActivityHeatmap::kMonthStrip + kStripSpacing + ActivityHeatmap::kRows * style.cell +
           (ActivityHeatmap::kRows - 1) * style.gap;
}

// The weekday column: kGutter, or wider where the desktop's font draws a day's name wider.
double gutter()
{
    const QFontMetricsF metrics(heatmapFont(8));
    double widest = 0.0;
    // The two week starts label different days: rows 1, 3 and 5 are Mon, Wed, Fri or Tue, Thu,
    // Sat. Measuring both keeps the grid from shifting sideways when the preference changes.
    for (const bool mondayFirst : {false, true}) {
        for (const QString& label : ActivityHeatmap::weekdayLabels(mondayFirst, QLocale())) {
            widest = std::max(widest, std::ceil(metrics.horizontalAdvance(label)));
        }
    }
    return std::max(ActivityHeatmap::kGutter, widest);
}

// The legend's swatch of `level` (0…4): after "Less" in the legend row under the grid.
QRectF legendSwatch(const ActivityHeatmap::Style& style, int level)
{
    const double top = gridHeight(style) + kLegendSpacing;
    const double height = legendHeight();
    // Each swatch starts 13 after the one before, 9 for itself and 4 of space, so level 2 stands
    // 26 to the right of level 0.
    const double x = QFontMetricsF(heatmapFont(9)).horizontalAdvance(QStringLiteral("Less")) + 4 +
                     level * (kSwatch + 4);
    // Centred in the row: in one 15 high the swatch starts (15 - 9) / 2 = 3 below its top.
    return {x, top + (height - kSwatch) / 2, kSwatch, kSwatch};
}

// From "Less" to the end of "More".
double legendWidth(const ActivityHeatmap::Style& style)
{
    // The spacing of 4 and the extra 1 repeat what draw() uses for "More"; change them together or
    // the label may not fit the ideal width.
    return legendSwatch(style, 4).right() + 4 +
           QFontMetricsF(heatmapFont(9)).horizontalAdvance(QStringLiteral("More")) + 1;
}

// `left` is gutter(), measured once by the caller.
QPointF cellOrigin(const ActivityHeatmap::Style& style, double left, qsizetype column, int row)
{
    // From the start of one cell to the start of the next: cells of 10 with gaps of 2 put column 3
    // at 36 from the grid's left edge.
    const double pitch = style.cell + style.gap;
    return {left + kGutterSpacing + static_cast<double>(column) * pitch,
            ActivityHeatmap::kMonthStrip + kStripSpacing + row * pitch};
}

} // namespace

ActivityHeatmap::ActivityHeatmap(Style style, base::Preferences& preferences, QWidget* parent,
                                 base::Calendar calendar)
    : QWidget(parent)
    , m_style(style)
    , m_preferences(preferences)
    , m_calendar(std::move(calendar))
{
    // Without tracking Qt sends move events only while a button is held, and hovering would go
    // unnoticed.
    setMouseTracking(m_style.hovers);
    // With `this` as context the connection ends with the widget. Other preference keys are
    // ignored, as the layout depends on none of them.
    connect(&m_preferences, &base::Preferences::changed, this, [this](const QString& key) {
        if (key == kWeekStartsOnMondayKey) {
            relayout();
        }
    });
}

void ActivityHeatmap::setDays(QList<ActivityDay> days)
{
    m_days = std::move(days);
    relayout();
}

void ActivityHeatmap::setHoveredDay(std::optional<ActivityDay> day)
{
    // The pointer sends many moves inside one square; an unchanged day returns here and causes
    // neither a repaint nor a signal.
    if (!m_style.hovers || m_hoveredDay == day) {
        return;
    }
    // Stored before the signal goes out, so a listener that asks for the hovered day gets the new
    // one.
    m_hoveredDay = std::move(day);
    update();
    Q_EMIT hoveredDayChanged();
}

bool ActivityHeatmap::weekStartsOnMonday() const
{
    // The week starts on Sunday until the preference is set.
    return m_preferences.boolValue(kWeekStartsOnMondayKey).value_or(false);
}

void ActivityHeatmap::relayout()
{
    const int active = static_cast<int>(ActivityStats::activeDays(m_days));
    setAccessibleName(QStringLiteral("Activity graph, ") + activeDayCount(active));
    // The legend is drawn, not a child of its own: its label describes the graph.
    const bool legend =
        m_style.showsLegend && !columns(m_days, weekStartsOnMonday(), m_calendar).isEmpty();
    setAccessibleDescription(legend ? QStringLiteral("Scale: less to more activity, five levels")
                                    : QString());
    // The number of columns may have changed, and with it sizeHint(); the layout has to be told,
    // as update() only repaints.
    updateGeometry();
    update();
}

ActivityHeatmap::Columns ActivityHeatmap::columns(const QList<ActivityDay>& days,
                                                  bool weekStartsOnMonday,
                                                  const base::Calendar& calendar)
{
    // front() below needs at least one day.
    if (days.isEmpty()) {
        return {};
    }
    // Only the first date and the number of days are passed on. The list must therefore hold one
    // entry for every day in sequence, inactive ones included, or squares would stand under the
    // wrong date.
    return ui::kit::DailyActivityGrid::columns(calendar.dateFromDayKey(days.front().day),
                                               days.size(), kRows, weekStartsOnMonday);
}

int ActivityHeatmap::level(double intensity)
{
    // Written as a negation so that NaN gives level 0 too, like zero and negative values.
    if (!(intensity > 0.0)) {
        return 0;
    }
    // Upper bounds belong to the lower level: 25 is level 1, 25.1 is level 2, 75 is level 3 and
    // anything above it level 4.
    if (intensity <= 25.0) {
        return 1;
    }
    if (intensity <= 50.0) {
        return 2;
    }
    return intensity <= 75.0 ? 3 : 4;
}

QString ActivityHeatmap::levelName(int level)
{
    static const std::array<const char*, 5> kNames{"no activity", "light", "steady", "busy",
                                                   "very busy"};
    // The clamp keeps the index inside the array: -1 reads as "no activity", 9 as "very busy".
    return QString::fromLatin1(kNames[static_cast<size_t>(std::clamp(level, 0, 4))]);
}

QStringList ActivityHeatmap::weekdayLabels(bool weekStartsOnMonday, const QLocale& locale)
{
    QStringList labels;
    for (int row = 0; row < kRows; ++row) {
        // Every other row stays blank for room, yet still gets an entry, because draw() looks
        // labels up by row.
        if (row % 2 == 0) {
            labels.append(QString());
            continue;
        }
        // Counts from 0 = Sunday: row 5 is Friday, or 5 + 1 = 6, Saturday, when the week starts on
        // Monday.
        const int sundayBased = (row + (weekStartsOnMonday ? 1 : 0)) % 7;
        // Qt numbers weekdays 1 = Monday … 7 = Sunday.
        const int qtDay = sundayBased == 0 ? 7 : sundayBased;
        // Some locales have longer short names; three characters keep the column narrow.
        labels.append(locale.dayName(qtDay, QLocale::ShortFormat).left(3));
    }
    return labels;
}

QStringList ActivityHeatmap::monthLabels(const QList<ActivityDay>& days, const Columns& columns,
                                         const base::Calendar& calendar, const QLocale& locale)
{
    QList<std::optional<QDate>> topDays;
    for (const QList<std::optional<int>>& column : columns) {
        // The first filled cell, not row 0: a range that starts in midweek leaves the top of its
        // first column empty.
        const auto top = std::find_if(column.cbegin(), column.cend(),
                                      [](const std::optional<int>& cell) { return cell; });
        topDays.append(top == column.cend() ? std::nullopt
                                            : calendar.dateFromDayKey(days[**top].day));
    }
    QStringList labels;
    for (qsizetype c = 0; c < topDays.size(); ++c) {
        const std::optional<QDate>& date = topDays[c];
        bool named = date.has_value();
        if (named && c > 0) {
            const std::optional<QDate>& previous = topDays[c - 1];
            // Compared with the neighbouring column alone, so a month gets its name where it
            // begins or not at all. With top days of 30 January, 6 February and 13 February,
            // February starts in column 1 and stays unnamed.
            const bool sameMonth = previous && previous->month() == date->month();
            // A new month in the second or third column would crowd the first label.
            named = !sameMonth && c > 2;
        }
        labels.append(named ? locale.toString(*date, QStringLiteral("MMM")) : QString());
    }
    return labels;
}

QString ActivityHeatmap::dayDescription(const ActivityDay& day, const base::Calendar& calendar,
                                        const QLocale& locale)
{
    const std::optional<QDate> date = calendar.dateFromDayKey(day.day);
    // A key that is no date is shown as it stands.
    if (!date) {
        return day.day;
    }
    const QString dateText = locale.toString(*date, base::abbreviatedDateFormat(locale));
    if (!day.isActive()) {
        return dateText + QStringLiteral(": no activity");
    }
    QStringList tools;
    for (auto it = day.providers.cbegin(); it != day.providers.cend(); ++it) {
        // A tool can be recorded for the day with no weight; it is left out of the list.
        if (it.value().weight() > 0.0) {
            const std::optional<core::ToolID> known = core::toolIDFromRaw(it.key());
            tools.append(known ? core::displayName(*known) : it.key());
        }
    }
    // An intensity of 40 is level 2, so the text reads as the date, ": steady, " and the tools.
    return dateText + QStringLiteral(": ") + levelName(level(day.intensity())) +
           QStringLiteral(", ") + tools.join(QStringLiteral(", "));
}

QSizeF ActivityHeatmap::idealSize(const QList<ActivityDay>& days, const Style& style,
                                  bool weekStartsOnMonday, const base::Calendar& calendar)
{
    const qsizetype count = columns(days, weekStartsOnMonday, calendar).size();
    // An empty QSizeF is -1 by -1, not 0 by 0; sizeHint() builds on that.
    if (count == 0) {
        return {};
    }
    // Three columns of 10 with gaps of 2 take 3 * 10 + 2 * 2 = 34 besides the weekday column and
    // its spacing.
    double width = gutter() + kGutterSpacing + static_cast<double>(count) * style.cell +
                   static_cast<double>(count - 1) * style.gap;
    if (style.showsLegend) {
        // A short run of days is narrower than its legend.
        width = std::max(width, legendWidth(style));
    }
    const double height =
        gridHeight(style) + (style.showsLegend ? kLegendSpacing + legendHeight() : 0.0);
    return {width, height};
}

void ActivityHeatmap::draw(QPainter& painter, const QList<ActivityDay>& days, const Style& style,
                           bool weekStartsOnMonday, bool dark, const QPalette& palette,
                           const std::optional<QString>& hoveredKey, const base::Calendar& calendar)
{
    const Columns cols = columns(days, weekStartsOnMonday, calendar);
    // Returns before save(), so the painter's saved states stay balanced.
    if (cols.isEmpty()) {
        return;
    }
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    const QColor labelColor = ui::kit::tertiaryText(palette);
    const QLocale locale;
    painter.setFont(heatmapFont(8));
    painter.setPen(labelColor);
    const double left = gutter();
    const QStringList months = monthLabels(days, cols, calendar, locale);
    // A second saved state just for the clip, which must be gone before the weekdays and squares
    // are drawn below the strip.
    painter.save();
    // Limits the names to the strip's height; the huge width leaves them free to run to the right.
    painter.setClipRect(QRectF(0, 0, 1e6, kMonthStrip));
    for (qsizetype c = 0; c < months.size(); ++c) {
        // A name runs on over the following columns, never truncated.
        painter.drawText(QPointF(cellOrigin(style, left, c, 0).x(), kMonthStrip - 2), months[c]);
    }
    painter.restore();
    const QStringList weekdays = weekdayLabels(weekStartsOnMonday, locale);
    for (int row = 0; row < kRows; ++row) {
        const QRectF box(0, cellOrigin(style, left, 0, row).y(), left, style.cell);
        painter.drawText(box, Qt::AlignLeft | Qt::AlignVCenter, weekdays[row]);
    }
    // A cell of 10 gets corners of 2.2; one of 8 would get 1.76 and is raised to 2.
    const double radius = std::max(style.cell * 0.22, 2.0);
    QColor outline = palette.color(QPalette::WindowText);
    outline.setAlphaF(0.55F);
    for (qsizetype c = 0; c < cols.size(); ++c) {
        for (int row = 0; row < kRows; ++row) {
            const std::optional<int> index = cols[c][row];
            // A place before the first or after the last day stays blank, whereas a day without
            // activity is painted in the level 0 colour.
            if (!index) {
                continue;
            }
            const ActivityDay& day = days[*index];
            const QRectF square(cellOrigin(style, left, c, row), QSizeF(style.cell, style.cell));
            painter.setPen(Qt::NoPen);
            painter.setBrush(ui::kit::DailyActivityGrid::levelColor(level(day.intensity()), dark));
            painter.drawRoundedRect(square, radius, radius);
            if (hoveredKey && *hoveredKey == day.day) {
                painter.setPen(QPen(outline, 1));
                painter.setBrush(Qt::NoBrush);
                // Drawn half a pixel inside, so the line, 1 wide, lies within the square instead
                // of spilling into the gap.
                painter.drawRoundedRect(square.adjusted(0.5, 0.5, -0.5, -0.5), radius, radius);
            }
        }
    }
    if (style.showsLegend) {
        const QFont font = heatmapFont(9);
        const QFontMetricsF metrics(font);
        painter.setFont(font);
        const double top = gridHeight(style) + kLegendSpacing;
        const double height = legendHeight();
        painter.setPen(labelColor);
        const QString less = QStringLiteral("Less");
        painter.drawText(QRectF(0, top, metrics.horizontalAdvance(less), height), Qt::AlignVCenter,
                         less);
        painter.setPen(Qt::NoPen);
        // The same five levels and rectangles that toolTipAt() tests, so each swatch explains
        // itself where it is drawn.
        for (int level = 0; level <= 4; ++level) {
            painter.setBrush(ui::kit::DailyActivityGrid::levelColor(level, dark));
            painter.drawRoundedRect(legendSwatch(style, level), 2, 2);
        }
        painter.setPen(labelColor);
        const QString more = QStringLiteral("More");
        const double x = legendSwatch(style, 4).right() + 4;
        painter.drawText(QRectF(x, top, metrics.horizontalAdvance(more) + 1, height),
                         Qt::AlignVCenter, more);
    }
    painter.restore();
}

QSize ActivityHeatmap::sizeHint() const
{
    // toSize() rounds to the nearest whole number, and 100.4 would lose its fraction; the extra
    // pixel to the right and below makes up for it. With no days -1 by -1 grows to 0 by 0, and the
    // widget asks for no room.
    return idealSize(m_days, m_style, weekStartsOnMonday(), m_calendar)
        .toSize()
        .grownBy(QMargins(0, 0, 1, 1));
}

void ActivityHeatmap::paintEvent(QPaintEvent* /*event*/)
{
    QPainter painter(this);
    const std::optional<QString> hovered =
        m_hoveredDay ? std::optional<QString>(m_hoveredDay->day) : std::nullopt;
    draw(painter, m_days, m_style, weekStartsOnMonday(), ui::kit::isDark(palette()), palette(),
         hovered, m_calendar);
}

// The index into m_days of the square under the position; the gaps between squares, the labels and
// the blank places give nothing.
std::optional<int> ActivityHeatmap::dayAt(QPointF position) const
{
    // Worked out afresh from the same days, week start and calendar that paintEvent() uses, so the
    // answer fits what is on screen.
    const Columns cols = columns(m_days, weekStartsOnMonday(), m_calendar);
    const double left = gutter();
    for (qsizetype c = 0; c < cols.size(); ++c) {
        for (int row = 0; row < kRows; ++row) {
            const QRectF square(cellOrigin(m_style, left, c, row),
                                QSizeF(m_style.cell, m_style.cell));
            if (cols[c][row] && square.contains(position)) {
                return cols[c][row];
            }
        }
    }
    return std::nullopt;
}

QString ActivityHeatmap::toolTipAt(QPointF position) const
{
    // Nothing is painted then, the legend included, so its swatches must not answer either.
    if (m_days.isEmpty() || columns(m_days, weekStartsOnMonday(), m_calendar).isEmpty()) {
        return {};
    }
    if (m_style.hovers) {
        if (const std::optional<int> index = dayAt(position)) {
            return dayDescription(m_days[*index], m_calendar);
        }
    }
    if (m_style.showsLegend) {
        for (int level = 0; level <= 4; ++level) {
            if (legendSwatch(m_style, level).contains(position)) {
                return levelName(level);
            }
        }
    }
    return {};
}

bool ActivityHeatmap::event(QEvent* event)
{
    if (event->type() == QEvent::ToolTip) {
        auto* help = static_cast<QHelpEvent*>(event);
        return ui::kit::answerToolTip(*this, *help, toolTipAt(help->pos()));
    }
    // The other events have to go on to QWidget, which passes them to paintEvent(),
    // mouseMoveEvent() and leaveEvent().
    return QWidget::event(event);
}

void ActivityHeatmap::mouseMoveEvent(QMouseEvent* event)
{
    if (const std::optional<int> index = dayAt(event->position())) {
        setHoveredDay(m_days[*index]);
    } else if (m_hoveredDay) {
        // Moving into a gap or onto a label takes the outline away at once.
        setHoveredDay(std::nullopt);
    }
}

void ActivityHeatmap::leaveEvent(QEvent* /*event*/)
{
    // No move event reports that the pointer has gone, so the last square would otherwise stay
    // outlined.
    setHoveredDay(std::nullopt);
}

} // namespace quillmere::activity
