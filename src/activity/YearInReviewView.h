#pragma once

#include "activity/ActivityView.h"
#include "base/Calendar.h"
#include "history/ActivityDay.h"

#include <QCoroTask>
#include <QDialog>
#include <QList>
#include <QString>
#include <QStringList>

#include <optional>

class QPushButton;
class QVBoxLayout;

namespace quillmere::activity {

// The sheet that looks back on one calendar year: its active days, heat map, longest streak,
// busiest month and weekday, tools and the achievements the year earned. Reads the store once,
// when asked to load. A window-modal dialog; main thread.
class YearInReviewView : public QDialog {
    Q_OBJECT

public:
    YearInReviewView(int year, ActivityView::Services services, QWidget* parent,
                     base::Calendar calendar = base::Calendar());

    int year() const { return m_year; }
    const QList<ActivityDay>& days() const { return m_days; }
    // From 1 January to today, or to 31 December of a past year, on the view's calendar;
    // nothing for a year the calendar has no 1 January of.
    QCoro::Task<> load();

    // The full month name of a "yyyy-MM" key, "—" when missing or unreadable.
    static QString monthName(const std::optional<QString>& yearMonth,
                             const base::Calendar& calendar = base::Calendar());
    QStringList tileValues() const;
    QStringList achievementIDs() const;
    bool showsEmptyMessage() const;
    QPushButton* shareButton() const { return m_shareButton; }

private:
    void rebuild();
    QWidget* toolBars(QWidget* parent);

    const int m_year;
    ActivityView::Services m_services;
    const base::Calendar m_calendar;
    QList<ActivityDay> m_days;
    QPushButton* m_shareButton = nullptr;
    QVBoxLayout* m_sections = nullptr;
    QWidget* m_body = nullptr;
};

} // namespace quillmere::activity
