#pragma once

#include "base/Calendar.h"
#include "history/DailyUsageEntry.h"

#include <QColor>
#include <QDate>
#include <QList>
#include <QStringList>
#include <QWidget>

#include <array>
#include <optional>

namespace quillmere::ui::kit {

// A heat map of consecutive days: one rounded square per day, one column per week, weekday
// labels on the left and month names on top. Squares are sized to the widget's width and
// coloured by how the day ranks against the others shown. Reports the day under the pointer
// through hoveredIndexChanged(). Main thread.
class DailyActivityGrid : public QWidget {
    Q_OBJECT

public:
    struct Thresholds {
        double t1 = 0.0;
        double t2 = 0.0;
        double t3 = 0.0;

        bool operator==(const Thresholds&) const = default;
    };
    struct CellMetrics {
        double cell = 0.0;
        double spacing = 0.0;

        bool operator==(const CellMetrics&) const = default;
    };
    // Day indices per column, top cell first; nullopt for a filler cell.
    using Columns = QList<QList<std::optional<int>>>;

    explicit DailyActivityGrid(QWidget* parent = nullptr);

    // `days` oldest first, one per consecutive calendar day.
    void setDays(QList<history::DailyUsageEntry> days);
    void setWeekStartsOnMonday(bool mondayFirst);
    void setDark(bool dark);
    void setAccent(std::optional<QColor> accent); // the account's tag colour
    void setHoveredIndex(std::optional<int> index);
    std::optional<int> hoveredIndex() const { return m_hoveredIndex; }

    static constexpr int kRows = 7;
    static constexpr double kGutter = 16.0;
    static constexpr double kMonthStrip = 10.0;

    static Thresholds thresholds(const QList<history::DailyUsageEntry>& days);
    static int level(double value, const Thresholds& thresholds);
    static QColor levelColor(int level, bool dark);
    // Five colours, index = level; an accent tints levels 1 to 4.
    static std::array<QColor, 5> levelPalette(bool dark, const std::optional<QColor>& accent);
    static Columns columns(const QList<history::DailyUsageEntry>& days, int rows,
                           bool weekStartsOnMonday, const base::Calendar& calendar);
    // The same for `count` days from `first`; none when `first` is missing.
    static Columns columns(std::optional<QDate> first, qsizetype count, int rows,
                           bool weekStartsOnMonday);
    static CellMetrics cellMetrics(int columnCount, double width, double gutter);
    // Monday, Wednesday and Friday carry their very short name; other rows are empty.
    static QStringList weekdayLabels(int rows, bool weekStartsOnMonday, const QLocale& locale);
    // A month is named on its first column, unless it spans only that one column.
    static QStringList monthLabels(const QList<history::DailyUsageEntry>& days,
                                   const Columns& columns, const base::Calendar& calendar,
                                   const QLocale& locale);

    QSize sizeHint() const override;
    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override;

Q_SIGNALS:
    void hoveredIndexChanged(std::optional<int> index);

protected:
    void paintEvent(QPaintEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void leaveEvent(QEvent* event) override;

private:
    void updateHover(QPointF position);

    QList<history::DailyUsageEntry> m_days;
    base::Calendar m_calendar;
    bool m_weekStartsOnMonday = false;
    bool m_dark = false;
    std::optional<QColor> m_accent;
    std::optional<int> m_hoveredIndex;
};

} // namespace quillmere::ui::kit
