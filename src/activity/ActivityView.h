#pragma once

#include "base/Calendar.h"
#include "history/ActivityDay.h"

#include <QCoroTask>
#include <QList>
#include <QPointer>
#include <QString>
#include <QStringList>
#include <QWidget>

#include <optional>

class QLabel;
class QPushButton;
class QVBoxLayout;

namespace quillmere::base {
class Clock;
class Preferences;
} // namespace quillmere::base
namespace quillmere::system {
class DesktopServices;
}

namespace quillmere::activity {

class ActivityEngine;
class ActivityHeatmap;
class ActivityStore;
class SegmentedPicker;

// What the activity window shows: the heat map of three months, six months or a year, four
// headline figures, the tools, the achievements earned so far and the recent years to review,
// with a button that opens the share sheet. Counts days and tools only, never tokens or spend.
// Main thread; everything passed in outlives the view.
class ActivityView : public QWidget {
    Q_OBJECT

public:
    enum class Range { Quarter, HalfYear, Year };

    struct Services {
        ActivityStore& store;
        ActivityEngine& engine;
        base::Preferences& preferences;
        system::DesktopServices& desktop;
        base::Clock& clock;
    };

    explicit ActivityView(Services services, QWidget* parent = nullptr,
                          base::Calendar calendar = base::Calendar());

    static QString rangeLabel(Range range);
    static int rangeDays(Range range); // days loaded before now: 90, 181, 370
    // "No activity recorded yet", "12 active days" or "40 active days · 5 day streak".
    static QString subtitle(qint64 activeDays, qint64 currentStreak);
    // "1 day", "0 days", "12 days".
    static QString dayCount(qint64 days);
    // Years with an active day, newest first, at most three.
    static QList<int> reviewYears(const QList<ActivityDay>& allDays);

    Range range() const { return m_range; }
    void setRange(Range range);
    const QList<ActivityDay>& days() const { return m_days; }
    // Imports the latest histories, then loads the range and the stored years.
    QCoro::Task<> load();

    // What the page shows, for tests and the window.
    QString subtitleText() const;
    QStringList figureValues() const;
    QStringList toolEntries() const; // "Claude 12"
    QStringList achievementIDs() const { return m_achievements; }
    QList<int> shownReviewYears() const { return reviewYears(m_allDays); }
    QString captionText() const;
    QPushButton* shareButton() const { return m_shareButton; }
    ActivityHeatmap* heatmap() const { return m_heatmap; }

    void openShareSheet();
    void openYearInReview(int year);

protected:
    void showEvent(QShowEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    void rebuild();
    void updateCaption();
    QWidget* heatmapCard(QWidget* parent);
    QWidget* figuresRow(QWidget* parent);
    QWidget* toolsSection(QWidget* parent);
    QWidget* yearsRow(QWidget* parent);

    Services m_services;
    const base::Calendar m_calendar;
    Range m_range = Range::Year;
    QList<ActivityDay> m_days;
    QList<ActivityDay> m_allDays;
    QStringList m_achievements;
    bool m_shownOnce = false;
    QLabel* m_subtitle = nullptr;
    SegmentedPicker* m_picker = nullptr;
    QPushButton* m_shareButton = nullptr;
    QVBoxLayout* m_sections = nullptr;
    QWidget* m_body = nullptr;
    ActivityHeatmap* m_heatmap = nullptr;
    QLabel* m_caption = nullptr;
};

} // namespace quillmere::activity
