#pragma once

#include "base/Calendar.h"
#include "history/ActivityDay.h"

#include <QList>
#include <QLocale>
#include <QSizeF>
#include <QStringList>
#include <QWidget>

#include <optional>

class QPainter;

namespace quillmere::base {
class Preferences;
}

namespace quillmere::activity {

// A run of activity days as a calendar grid: a column per week, a row per weekday, a rounded
// square per day coloured on a five-step scale, month names on top, three weekday names on the
// left and an optional legend below. Hovering a square reports its day (when hover is on).
// The week start follows "QM.weekStartsOnMonday" live. Main thread.
class ActivityHeatmap : public QWidget {
    Q_OBJECT

public:
    struct Style {
        double cell = 11.0;
        double gap = 3.0;
        bool showsLegend = true;
        bool hovers = true; // false: a constant empty hover, never outlined
    };
    static constexpr int kRows = 7;
    static constexpr double kGutter = 18.0; // at least; wider where the day names need it
    static constexpr double kMonthStrip = 12.0;
    // Day indices per column, top first; nullopt for an empty cell.
    using Columns = QList<QList<std::optional<int>>>;

    // `preferences` must outlive the heat map (the program's own do).
    ActivityHeatmap(Style style, base::Preferences& preferences, QWidget* parent = nullptr,
                    base::Calendar calendar = base::Calendar());

    // One record per consecutive calendar day, oldest first.
    void setDays(QList<ActivityDay> days);
    const QList<ActivityDay>& days() const { return m_days; }
    std::optional<ActivityDay> hoveredDay() const { return m_hoveredDay; }
    void setHoveredDay(std::optional<ActivityDay> day);
    bool weekStartsOnMonday() const;

    static Columns columns(const QList<ActivityDay>& days, bool weekStartsOnMonday,
                           const base::Calendar& calendar);
    // 0 for no activity, then 1…4 at 25, 50 and 75 (each boundary in the lower level).
    static int level(double intensity);
    static QString levelName(int level);
    // The first three letters of the short weekday name on odd rows, empty on even rows.
    static QStringList weekdayLabels(bool weekStartsOnMonday, const QLocale& locale);
    static QStringList monthLabels(const QList<ActivityDay>& days, const Columns& columns,
                                   const base::Calendar& calendar, const QLocale& locale);
    // "Mar 9, 2026: busy, Claude, Codex", "…: no activity", or the bare key when unreadable.
    static QString dayDescription(const ActivityDay& day,
                                  const base::Calendar& calendar = base::Calendar(),
                                  const QLocale& locale = QLocale());
    // The size the grid and legend need; empty when there is nothing to draw.
    static QSizeF idealSize(const QList<ActivityDay>& days, const Style& style,
                            bool weekStartsOnMonday, const base::Calendar& calendar);
    // Draws the heat map with its top-left corner at the painter's origin.
    static void draw(QPainter& painter, const QList<ActivityDay>& days, const Style& style,
                     bool weekStartsOnMonday, bool dark, const QPalette& palette,
                     const std::optional<QString>& hoveredKey, const base::Calendar& calendar);

    // The tooltip where the pointer rests: a day's description (when hover is on) or a legend
    // swatch's level name; empty elsewhere.
    QString toolTipAt(QPointF position) const;

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return sizeHint(); }

Q_SIGNALS:
    void hoveredDayChanged();

protected:
    bool event(QEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void leaveEvent(QEvent* event) override;

private:
    std::optional<int> dayAt(QPointF position) const;
    void relayout();

    const Style m_style;
    base::Preferences& m_preferences;
    const base::Calendar m_calendar;
    QList<ActivityDay> m_days;
    std::optional<ActivityDay> m_hoveredDay;
};

} // namespace quillmere::activity
