#pragma once

#include "base/Calendar.h"
#include "forecast/WeeklyEndsHistory.h"

#include <QLocale>
#include <QString>
#include <QWidget>

namespace quillmere::ui::forecast {

// The tooltip of one past week's cell: how sure its figure is.
QString pastWeekHelp(const quillmere::forecast::PastWeek& week, const base::Calendar& calendar,
                     const QLocale& locale);
// The cell's figure: "≥87%" for a lower bound, "100%" for 99.5.
QString pastWeekPercentText(const quillmere::forecast::PastWeek& week);

// How the last few weekly windows ended: one cell per week, oldest first, and their average.
// Main thread; holds no state.
class PastWeeksRow : public QWidget {
public:
    PastWeeksRow(const quillmere::forecast::PastWeeksSummary& summary, bool showsLabel,
                 QWidget* parent = nullptr);
};

} // namespace quillmere::ui::forecast
