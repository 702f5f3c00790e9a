/*
 * Draws a run of days as a calendar of coloured squares and reports which day the pointer is over.
 * Painting, the height for a width and hit testing each derive their layout from the same two
 * static functions, columns() and cellMetrics(), so squares and pointer positions agree without a
 * stored layout. Colours come from ranking: thresholds() finds the quartiles of the days with
 * usage, level() places a day among them, and levelPalette() gives the colour. Pointer events end
 * in setHoveredIndex(), which repaints and signals when the day really changes.
 */
#include "ui/kit/DailyActivityGrid.h"

#include "ui/kit/CardStyle.h"

#include <QDate>
#include <QLocale>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>

#include <algorithm>
#include <cmath>

namespace quillmere::ui::kit {
namespace {

const QColor kLight[5] = {QColor(0xEB, 0xED, 0xF0), QColor(0x9B, 0xE9, 0xA8),
                          QColor(0x40, 0xC4, 0x63), QColor(0x30, 0xA1, 0x4E),
                          QColor(0x21, 0x6E, 0x39)};
const QColor kDark[5] = {QColor(0x16, 0x1B, 0x22), QColor(0x0E, 0x44, 0x29),
                         QColor(0x00, 0x6D, 0x32), QColor(0x26, 0xA6, 0x41),
                         QColor(0x39, 0xD3, 0x53)};

QColor mix(const QColor& from, const QColor& to, double t)
{
    return QColor::fromRgbF(static_cast<float>(from.redF() + (to.redF() - from.redF()) * t),
                            static_cast<float>(from.greenF() + (to.greenF() - from.greenF()) * t),
                            static_cast<float>(from.blueF() + (to.blueF() - from.blueF()) * t));
}

double quantile(const std::vector<double>& sorted, double fraction)
{
    // Takes an element of the list without interpolating: for eight values, fraction 0.25 gives
    // index 2, the third smallest. The list must be sorted and not empty, since the clamp needs
    // count - 1 to be at least 0.
    const auto count = static_cast<qsizetype>(sorted.size());
    const auto index = std::clamp<qsizetype>(
        static_cast<qsizetype>(std::floor(static_cast<double>(count) * fraction)), 0, count - 1);
    return sorted[static_cast<size_t>(index)];
}

// Half a point steps, halves away from zero.
double spacingFor(double cell)
{
    // About a quarter of the cell, at least 1: a cell of 9 gives 4.5, rounded to 5, so a gap of
    // 2.5.
    return std::max(1.0, std::round(cell / 2.0) / 2.0);
}

QFont labelFont()
{
    QFont font;
    font.setPointSizeF(7);
    return font;
}

} // namespace

DailyActivityGrid::DailyActivityGrid(QWidget* parent)
    : QWidget(parent)
{
    setMouseTracking(true);
    QSizePolicy policy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    policy.setHeightForWidth(true);
    setSizePolicy(policy);
}

void DailyActivityGrid::setDays(QList<history::DailyUsageEntry> days)
{
    m_days = std::move(days);
    // The number of days decides the number of columns and so the cell size, which changes the
    // height this widget asks for.
    updateGeometry();
    update();
}

void DailyActivityGrid::setWeekStartsOnMonday(bool mondayFirst)
{
    m_weekStartsOnMonday = mondayFirst;
    update();
}

void DailyActivityGrid::setDark(bool dark)
{
    m_dark = dark;
    update();
}

void DailyActivityGrid::setAccent(std::optional<QColor> accent)
{
    m_accent = std::move(accent);
    update();
}

void DailyActivityGrid::setHoveredIndex(std::optional<int> index)
{
    // Stops the signal from going round in circles when a listener hands the same index back to
    // this widget. The new index is stored before the signal, so listeners already read it through
    // hoveredIndex().
    if (m_hoveredIndex == index) {
        return;
    }
    m_hoveredIndex = index;
    update();
    Q_EMIT hoveredIndexChanged(index);
}

DailyActivityGrid::Thresholds
DailyActivityGrid::thresholds(const QList<history::DailyUsageEntry>& days)
{
    std::vector<double> values;
    for (const history::DailyUsageEntry& day : days) {
        // Days without usage are left out, or a history of mostly idle days would pull the
        // quartiles down to zero. With no usage at all, the three limits stay 0.
        if (day.dayTotal() > 0) {
            values.push_back(day.dayTotal());
        }
    }
    if (values.empty()) {
        return {};
    }
    std::sort(values.begin(), values.end());
    return {quantile(values, 0.25), quantile(values, 0.5), quantile(values, 0.75)};
}

int DailyActivityGrid::level(double value, const Thresholds& t)
{
    // Written as a negation so that NaN also ends at level 0. A value equal to a limit takes the
    // lower level, so if all used days have the same total, they are all level 1.
    if (!(value > 0)) {
        return 0;
    }
    if (value <= t.t1) {
        return 1;
    }
    if (value <= t.t2) {
        return 2;
    }
    return value <= t.t3 ? 3 : 4;
}

QColor DailyActivityGrid::levelColor(int level, bool dark)
{
    const int index = std::clamp(level, 0, 4);
    return dark ? kDark[index] : kLight[index];
}

std::array<QColor, 5> DailyActivityGrid::levelPalette(bool dark,
                                                      const std::optional<QColor>& accent)
{
    std::array<QColor, 5> colors;
    for (int i = 0; i < 5; ++i) {
        colors[static_cast<size_t>(i)] = levelColor(i, dark);
    }
    if (!accent) {
        return colors;
    }
    // Level 0 keeps its neutral colour. On dark, levels 1 to 4 go from the empty square's colour
    // to the full accent; on light, levels 1 and 2 are the accent mixed into white, level 3 is the
    // accent itself, and level 4 darkens it to 68% of each channel.
    const QColor a = accent->toRgb();
    if (dark) {
        const double steps[4] = {0.32, 0.55, 0.8, 1.0};
        for (int i = 0; i < 4; ++i) {
            colors[static_cast<size_t>(i + 1)] = mix(kDark[0], a, steps[i]);
        }
    } else {
        colors[1] = mix(Qt::white, a, 0.4);
        colors[2] = mix(Qt::white, a, 0.72);
        colors[3] = a;
        colors[4] = mix(Qt::black, a, 0.68);
    }
    return colors;
}

DailyActivityGrid::Columns DailyActivityGrid::columns(const QList<history::DailyUsageEntry>& days,
                                                      int rows, bool weekStartsOnMonday,
                                                      const base::Calendar& calendar)
{
    if (days.isEmpty()) {
        return {};
    }
    return columns(calendar.dateFromDayKey(days.front().date), days.size(), rows,
                   weekStartsOnMonday);
}

DailyActivityGrid::Columns DailyActivityGrid::columns(std::optional<QDate> first, qsizetype count,
                                                      int rows, bool weekStartsOnMonday)
{
    Q_ASSERT(rows > 0);
    if (count <= 0 || !first) {
        return {};
    }
    const int weekday = first->dayOfWeek() % 7 + 1; // 1 = Sunday … 7 = Saturday
    const int start = weekStartsOnMonday ? 2 : 1;
    // Filler cells before the first day, so that it lands in its weekday's row. With Monday first,
    // a Wednesday (4) gives 4 - 2 = 2 fillers; a Sunday (1) gives -1, which the added 7 turns into
    // 6.
    const int leading = ((weekday - start) % 7 + 7) % 7;
    QList<std::optional<int>> cells(leading, std::nullopt);
    for (int i = 0; i < count; ++i) {
        cells.append(i);
    }
    // Fills up the last column, so that callers can index any row of any column. For example, 2
    // fillers and 182 days make 184 cells, padded to 189, or 27 columns of 7.
    while (cells.size() % rows != 0) {
        cells.append(std::nullopt);
    }
    Columns result;
    for (qsizetype i = 0; i < cells.size(); i += rows) {
        result.append(cells.mid(i, rows));
    }
    return result;
}

DailyActivityGrid::CellMetrics DailyActivityGrid::cellMetrics(int columnCount, double width,
                                                              double gutter)
{
    if (columnCount == 0 || width <= gutter) {
        return {};
    }
    const double n = columnCount;
    // A first guess taking the gap as a quarter of the cell, rounded down to half points; the loop
    // then shrinks it until the real, rounded gap fits too. For 27 columns in 320 with a gutter of
    // 16, the guess is 9 with a gap of 2.5, needing 326.5; 8.5 with a gap of 2 needs 299.5 and is
    // kept. At 2 the loop stops, whether or not the columns fit.
    double cell = std::max(2.0, std::floor(2.0 * (width - gutter) / (1.25 * n)) / 2.0);
    double spacing = spacingFor(cell);
    while (cell > 2 && (cell + spacing) * n + gutter > width) {
        cell -= 0.5;
        spacing = spacingFor(cell);
    }
    return {cell, spacing};
}

QStringList DailyActivityGrid::weekdayLabels(int rows, bool weekStartsOnMonday,
                                             const QLocale& locale)
{
    QStringList labels;
    for (int i = 0; i < rows; ++i) {
        // The two numberings differ only for Sunday, 0 here and 7 in Qt. Sunday is not named, so k
        // can go to QLocale as it is.
        const int k = weekStartsOnMonday ? (i + 1) % 7 : i % 7; // 0 = Sunday
        const bool named = k == 1 || k == 3 || k == 5;
        // Qt numbers weekdays 1 = Monday … 7 = Sunday.
        labels.append(named ? locale.standaloneDayName(k, QLocale::NarrowFormat) : QString());
    }
    return labels;
}

QStringList DailyActivityGrid::monthLabels(const QList<history::DailyUsageEntry>& days,
                                           const Columns& columns, const base::Calendar& calendar,
                                           const QLocale& locale)
{
    QList<std::optional<QDate>> firstDays;
    for (const QList<std::optional<int>>& column : columns) {
        std::optional<QDate> date;
        const auto firstDay = std::find_if(column.begin(), column.end(),
                                           [](const std::optional<int>& cell) { return cell; });
        if (firstDay != column.end()) {
            date = calendar.dateFromDayKey(days[**firstDay].date);
        }
        firstDays.append(date);
    }
    auto month = [&firstDays](qsizetype j) -> std::optional<int> {
        return firstDays[j] ? std::optional<int>(firstDays[j]->month()) : std::nullopt;
    };
    QStringList labels;
    for (qsizetype j = 0; j < firstDays.size(); ++j) {
        const std::optional<int> m = month(j);
        // A column counts for the month of its first day. If the columns begin on 29 January, 2
        // February and 9 February, January gets no label, as the next column is already February,
        // and February is named on the second. A last column is named if it starts a month.
        const bool startsMonth = m && (j == 0 || month(j - 1) != m);
        const bool continues = j + 1 >= firstDays.size() || !month(j + 1) || month(j + 1) == m;
        labels.append(startsMonth && continues
                          ? locale.standaloneMonthName(firstDays[j]->month(), QLocale::ShortFormat)
                          : QString());
    }
    return labels;
}

QSize DailyActivityGrid::sizeHint() const
{
    return QSize(320, heightForWidth(320));
}

int DailyActivityGrid::heightForWidth(int width) const
{
    const Columns cols = columns(m_days, kRows, m_weekStartsOnMonday, m_calendar);
    const CellMetrics metrics = cellMetrics(static_cast<int>(cols.size()), width, kGutter);
    if (metrics.cell <= 0) {
        return 0;
    }
    // Seven cells but six gaps, below the month strip and 2 points of space: cells of 8.5 with
    // gaps of 2 give 12 + 59.5 + 12 = 83.5, rounded up to 84.
    return static_cast<int>(
        std::ceil(kMonthStrip + 2 + kRows * metrics.cell + (kRows - 1) * metrics.spacing));
}

void DailyActivityGrid::paintEvent(QPaintEvent* /*event*/)
{
    const Columns cols = columns(m_days, kRows, m_weekStartsOnMonday, m_calendar);
    const CellMetrics metrics = cellMetrics(static_cast<int>(cols.size()), width(), kGutter);
    if (metrics.cell <= 0) {
        return;
    }
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setFont(labelFont());
    const QColor labelColor = tertiaryText(palette());
    const double pitch = metrics.cell + metrics.spacing;
    const double gridTop = kMonthStrip + 2;
    const double gridLeft = kGutter + metrics.spacing;
    const QLocale locale;

    painter.setPen(labelColor);
    const QStringList months = monthLabels(m_days, cols, m_calendar, locale);
    for (qsizetype j = 0; j < months.size(); ++j) {
        // A label may run on over the following columns.
        painter.drawText(QPointF(gridLeft + static_cast<double>(j) * pitch, kMonthStrip - 2),
                         months[j]);
    }
    const QStringList weekdays = weekdayLabels(kRows, m_weekStartsOnMonday, locale);
    for (int i = 0; i < kRows; ++i) {
        const QRectF box(0, gridTop + i * pitch, kGutter, metrics.cell);
        painter.drawText(box, Qt::AlignLeft | Qt::AlignVCenter, weekdays[i]);
    }

    const std::array<QColor, 5> colors = levelPalette(m_dark, m_accent);
    const Thresholds limits = thresholds(m_days);
    const double radius = std::max(1.0, 0.2 * metrics.cell);
    painter.setPen(Qt::NoPen);
    for (qsizetype j = 0; j < cols.size(); ++j) {
        for (int i = 0; i < kRows; ++i) {
            const std::optional<int> day = cols[j][i];
            if (!day) {
                continue;
            }
            const QRectF square(gridLeft + static_cast<double>(j) * pitch, gridTop + i * pitch,
                                metrics.cell, metrics.cell);
            painter.setBrush(colors[static_cast<size_t>(level(m_days[*day].dayTotal(), limits))]);
            painter.drawRoundedRect(square, radius, radius);
            if (m_hoveredIndex == day) {
                QColor border = palette().color(QPalette::WindowText);
                border.setAlphaF(0.55F);
                painter.setPen(QPen(border, 1));
                painter.setBrush(Qt::NoBrush);
                // Moved in by half the pen's width, so the one-point border stays inside the
                // square. The pen is then cleared again, or the following squares would be
                // outlined too.
                painter.drawRoundedRect(square.adjusted(0.5, 0.5, -0.5, -0.5), radius, radius);
                painter.setPen(Qt::NoPen);
            }
        }
    }
}

void DailyActivityGrid::updateHover(QPointF position)
{
    const Columns cols = columns(m_days, kRows, m_weekStartsOnMonday, m_calendar);
    const CellMetrics metrics = cellMetrics(static_cast<int>(cols.size()), width(), kGutter);
    const double pitch = metrics.cell + metrics.spacing;
    const double dx = position.x() - (kGutter + metrics.spacing);
    const double dy = position.y() - (kMonthStrip + 2);
    std::optional<int> hovered;
    // Subtracting the grid's origin first makes the division by the pitch give column and row. The
    // gap after a square counts as part of it, which keeps the hover from flickering between
    // neighbours. Filler cells hold no index and clear the hover, as does a zero pitch, when
    // nothing is drawn.
    if (pitch > 0 && dx >= 0 && dy >= 0) {
        const auto column = static_cast<qsizetype>(std::floor(dx / pitch));
        const auto row = static_cast<qsizetype>(std::floor(dy / pitch));
        if (column < cols.size() && row < kRows) {
            hovered = cols[column][row];
        }
    }
    setHoveredIndex(hovered);
}

void DailyActivityGrid::mouseMoveEvent(QMouseEvent* event)
{
    updateHover(event->position());
}

void DailyActivityGrid::leaveEvent(QEvent* /*event*/)
{
    setHoveredIndex(std::nullopt);
}

} // namespace quillmere::ui::kit
