#pragma once

#include "history/DailyUsageEntry.h"
#include "ui/kit/Spring.h"

#include <QAbstractButton>
#include <QColor>
#include <QList>
#include <QTimeZone>
#include <QToolButton>
#include <QWidget>

class QFrame;
class QLabel;
class QToolButton;
class QVariantAnimation;
class QVBoxLayout;

namespace quillmere::ui::kit {

class SlidingList;
class TurningChevron;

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

// One place of a text that counts from one value to the next, the two texts lined up from
// their last characters: what the place showed and what it shows, either empty where its text
// is shorter. A place whose character stays does not move.
struct CountingPlace {
    QString from;
    QString to;

    bool operator==(const CountingPlace&) const = default;
};

QList<CountingPlace> countingPlaces(const QString& from, const QString& to);

// The chart's range pill. A new label counts in along the pill's spring: each place whose
// character changes rolls up, the old character leaving upwards as it fades and the new one
// rising from below; or the label changes at once. Its capsule and padding come from its style
// sheet. Main thread.
class RangePill : public QToolButton {
    Q_OBJECT

public:
    RangePill(const Spring& spring, QWidget* parent = nullptr);

    // `counts`: roll from the label shown to `text`; otherwise show it at once.
    void setLabel(const QString& text, const QColor& color, bool counts);
    // The label it rolls from, and how far it has rolled: 0 at the start, 1 once there.
    const QString& previousLabel() const { return m_previous; }
    double rolled() const { return m_rolled; }
    const SpringAnimation& roll() const { return *m_roll; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    SpringAnimation* m_roll; // child
    QString m_previous;
    QColor m_color;
    double m_rolled = 1.0;
};

// The read-out's place in the chart's header, its contents kept to its trailing edge: never
// narrower than the widest range pill ("90d" in its own font, padded 6 points each side), so
// the header holds still as the pill comes and goes and a cut read-out keeps that much room.
// Main thread.
class ReadoutArea : public QWidget {
public:
    explicit ReadoutArea(QWidget* parent = nullptr);

    // The width of the widest range pill in this area's font.
    int placeholderWidth() const;
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;
};

// The early provider resets under the chart: a toggle row with their count and, while open,
// the five newest as rows and a note. Opened or closed inside an AnimatedChange, the list
// slides down from its top edge while fading in (and back while fading out) and the chevron
// turns along with it; otherwise both change at once. Main thread.
class ProviderResetSection : public QWidget {
    Q_OBJECT

public:
    explicit ProviderResetSection(QWidget* parent = nullptr);

    // `resets` newest first; times are shown in `zone`.
    void setResets(const QList<history::AdditionalUsageReset>& resets, bool open,
                   const QTimeZone& zone);
    QAbstractButton* toggle() const { return m_toggle; }
    QString countText() const;
    // The open list's rows: time, "12% → 3%" and "Previous peak 12%". A closing list keeps
    // its rows until it has gone.
    QList<QStringList> rowTexts() const;
    // How far the list is open, 0 to 1; part way while it moves.
    double openness() const { return m_openness; }
    // The chevron's turn in degrees: 0 points right (closed), 90 down (open).
    double chevronAngle() const;
    // The height the list takes under the toggle: part of its full height while it moves, 0
    // once shut. Its content sits at listContent() in that room, partly above its top edge
    // while it slides.
    int listHeight() const;
    QRect listContent() const;

Q_SIGNALS:
    void toggled();

protected:
    void changeEvent(QEvent* event) override;

private:
    // The toggle row's colours from the current palette, so a new look repaints it.
    void recolor();
    void fillRows(const QList<history::AdditionalUsageReset>& resets, const QTimeZone& zone);
    void setOpenness(double openness);

    QFrame* m_divider;           // child
    QAbstractButton* m_toggle;   // child
    QLabel* m_title;             // child of m_toggle
    QLabel* m_count;             // child of m_toggle
    TurningChevron* m_chevron;   // child of m_toggle
    SlidingList* m_list;         // child
    QVBoxLayout* m_rows;         // layout of m_list's content
    QVariantAnimation* m_motion; // child; drives m_openness
    bool m_open = false;
    double m_openness = 0.0;
    QList<QStringList> m_rowTexts;
};

} // namespace quillmere::ui::kit
