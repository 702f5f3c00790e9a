#pragma once

#include "base/Calendar.h"
#include "history/DailyUsageHistory.h"

#include <QColor>
#include <QFrame>
#include <QPainterPath>
#include <QPointer>
#include <QStringList>

#include <optional>

class QLabel;
class QToolButton;

namespace quillmere::base {
class Clock;
class Preferences;
} // namespace quillmere::base
namespace quillmere::history {
class DailyUsageHistorySyncService;
}
namespace quillmere::system {
class ReducedMotionWatcher;
}

namespace quillmere::ui::kit {

class DailyActivityGrid;
class DailyUsageModeSwitch;
class ElidedLabel;
class ProviderResetSection;
class RangePill;
class ReadoutArea;

// The card that shows one account's history day by day: a smoothed trend over 7, 30 or 90
// days, or the 182-day activity grid ("QM.dailyUsage.mode", shared by every chart), with a
// read-out of today or the hovered day and, when allowed, the early provider resets. A cloud
// mark names the other computers whose days the history holds, as the daily-history sync
// reports them. A new range springs the curve to its new shape point by point while the range
// pill counts to it, a new mode blends in on a spring, and the reset list slides open and shut,
// unless the desktop asks for reduced motion. Draws nothing while
// the history has no usage. Main thread; `preferences` and `clock` outlive it.
class DailyUsageChart : public QFrame {
    Q_OBJECT

public:
    enum class Range { SevenDays, ThirtyDays, NinetyDays };
    enum class Mode { Trend, Grid };

    static constexpr int kSamples = 60;
    static constexpr double kLabelInset = 12.0;

    DailyUsageChart(base::Preferences& preferences, base::Clock& clock, QWidget* parent = nullptr);

    void setHistory(history::DailyUsageHistory history);
    void setTitle(const QString& title);
    // Drawn in unless the enclosing view hands down its account's tag colour (providerAccent).
    void setAccentColor(const QColor& accent);
    void setShowsProviderResetHistory(bool shows);
    void setChartHeight(int height);
    // Where the other computers that supplied days come from: the shared daily-history sync
    // unless a test hands another, which must outlive the chart.
    void setSyncService(const history::DailyUsageHistorySyncService& sync);
    // Whether the desktop asks for reduced motion: one watcher shared by every chart unless a
    // test hands another, which must outlive the chart.
    void setMotionWatcher(const system::ReducedMotionWatcher& motion);

    Mode mode() const;
    Range range() const { return m_range; }
    std::optional<int> hoveredIndex() const { return m_hoveredIndex; }
    void setHoveredIndex(std::optional<int> index);
    void nextRange();
    void setMode(Mode mode);
    bool showsAdditionalResets() const { return m_showsAdditionalResets; }
    void toggleAdditionalResets();
    QString readoutText() const;
    QString readoutToolTip() const;
    // The read-out as a user sees it: the label and the room around it in the header.
    const ElidedLabel& readout() const { return *m_readout; }
    const ReadoutArea& readoutArea() const { return *m_readoutArea; }
    // The cloud mark's text; empty while it is hidden.
    QString cloudText() const;
    // The trend's heights as drawn now: part way from the old range's while a new one springs.
    QList<double> shownHeights() const;
    DailyUsageModeSwitch& modeSwitch() const { return *m_modeSwitch; }
    ProviderResetSection& resetSection() const { return *m_resetSection; }
    RangePill& rangePill() const { return *m_rangePill; }

    static int dayCount(Range range);
    static QString rangeLabel(Range range);
    // The days the plot, hover and read-out index into; reconstructed days are zero in the trend.
    static QList<history::DailyUsageEntry> visibleDays(const history::DailyUsageHistory& history,
                                                       Mode mode, Range range, base::Instant now);
    // 1.06 × the largest day total, or 100 when every day is 0.
    static double scaleTop(const QList<history::DailyUsageEntry>& days);
    static QList<double> heights(const QList<history::DailyUsageEntry>& days, double top);
    // Green below 50, yellow below 100, orange below 150, red above.
    static QColor usageColor(double value);
    static QPainterPath curvePath(const QList<double>& heights, double width, double height,
                                  double bottomInset, bool closed);
    // The day under a pointer at `x` of a plot `width` wide; nullopt when there is none.
    static std::optional<int> hoverIndex(double x, double width, int dayCount);
    // Whether the day holds anything read: a sample, a total above 0 or recovered activity.
    // A day the history merely fills in holds none.
    static bool hasSample(const history::DailyUsageEntry& entry);
    static QString dayText(const history::DailyUsageEntry& entry, bool withSessions,
                           base::Instant now, const base::Calendar& calendar);
    static QString activeDaysText(const QList<history::DailyUsageEntry>& days);
    // Empty without contributors.
    static QString contributorText(const QStringList& labels);

Q_SIGNALS:
    void hoveredIndexChanged();

protected:
    bool event(QEvent* event) override;

private:
    class TrendPlot;

    void rebuild();
    void refreshResets();
    QStringList contributorLabels() const;
    QColor accent() const;
    base::Instant now() const;
    bool reducesMotion() const;

    base::Preferences& m_preferences;
    base::Clock& m_clock;
    history::DailyUsageHistory m_history;
    QColor m_accentColor;
    std::optional<QColor> m_providerAccent; // the tag colour handed down at the last build
    bool m_showsProviderResetHistory = false;
    int m_chartHeight = 52;
    // The shared service lives for the whole run; a test's outlives its chart.
    const history::DailyUsageHistorySyncService* m_sync = nullptr;
    QMetaObject::Connection m_syncConnection;
    QPointer<const system::ReducedMotionWatcher> m_motion;
    std::optional<int> m_hoveredIndex;
    Range m_range = Range::SevenDays;
    std::optional<Range> m_plottedRange; // the range the curve shows or springs towards
    bool m_showsAdditionalResets = false;

    DailyUsageModeSwitch* m_modeSwitch = nullptr;
    QLabel* m_title = nullptr;
    QLabel* m_cloudMark = nullptr;
    ReadoutArea* m_readoutArea = nullptr;
    ElidedLabel* m_readout = nullptr;
    RangePill* m_rangePill = nullptr;
    TrendPlot* m_plot = nullptr;
    DailyActivityGrid* m_grid = nullptr;
    ProviderResetSection* m_resetSection = nullptr;
};

// A provider's daily card: a panel holding its chart of `history`, titled `title`, in
// `accent`, with the provider's early resets, 52 points high.
QWidget* dailyUsagePanel(base::Preferences& preferences, base::Clock& clock,
                         history::DailyUsageHistory history, const QColor& accent,
                         const QString& title, QWidget* parent);

} // namespace quillmere::ui::kit
