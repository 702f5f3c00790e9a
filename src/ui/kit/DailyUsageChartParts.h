#pragma once

#include "history/DailyUsageEntry.h"

#include <QAbstractButton>
#include <QColor>
#include <QList>
#include <QTimeZone>
#include <QWidget>

class QFrame;
class QLabel;
class QToolButton;
class QVBoxLayout;

namespace quillmere::system {
class SymbolView;
}

namespace quillmere::ui::kit {

// The chart's switch between the trend and the grid: two symbol segments on a faint capsule.
// The shown mode's symbol is drawn in the accent over an accent capsule, the other in the
// secondary style. Clicking a segment emits `chosen`. Main thread.
class DailyUsageModeSwitch : public QWidget {
    Q_OBJECT

public:
    explicit DailyUsageModeSwitch(QWidget* parent = nullptr);

    void setShown(bool grid, const QColor& accent);
    bool showsGrid() const { return m_grid; }
    // The segment's button (for its tooltip, accessible name and click), and its symbol colour.
    QToolButton* segment(bool grid) const { return grid ? m_gridButton : m_trendButton; }
    QColor symbolColor(bool grid) const;

Q_SIGNALS:
    void chosen(bool grid);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QToolButton* m_trendButton; // child
    QToolButton* m_gridButton;  // child
    bool m_grid = false;
    QColor m_accent;
};

// The early provider resets under the chart: a toggle row with their count and, while open,
// the five newest as rows and a note. Main thread.
class ProviderResetSection : public QWidget {
    Q_OBJECT

public:
    explicit ProviderResetSection(QWidget* parent = nullptr);

    // `resets` newest first; times are shown in `zone`.
    void setResets(const QList<history::AdditionalUsageReset>& resets, bool open,
                   const QTimeZone& zone);
    QAbstractButton* toggle() const { return m_toggle; }
    QString countText() const;
    // The open list's rows: time, "12% → 3%" and "Previous peak 12%".
    QList<QStringList> rowTexts() const;

Q_SIGNALS:
    void toggled();

protected:
    void changeEvent(QEvent* event) override;

private:
    // The toggle row's colours from the current palette, so a new look repaints it.
    void recolor();

    QFrame* m_divider;         // child
    QAbstractButton* m_toggle; // child
    QLabel* m_title;           // child of m_toggle
    QLabel* m_count;           // child of m_toggle
    // The chevron points right while the list is closed and down while it is open.
    system::SymbolView* m_closedChevron; // child of m_toggle
    system::SymbolView* m_openChevron;   // child of m_toggle
    QWidget* m_list;                     // child
    QVBoxLayout* m_rows;                 // m_list's layout
    QList<QStringList> m_rowTexts;
};

} // namespace quillmere::ui::kit
