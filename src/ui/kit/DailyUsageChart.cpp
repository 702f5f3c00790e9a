/*
 * Shows a usage history either as a trend curve over 7, 30 or 90 days or as a grid of active days,
 * with a header that reads out a day. rebuild() is the centre: setters, preference changes, sync
 * changes and hover changes lead there, and it works out the visible days and hands them to the
 * child widgets. Hover runs in a loop, from the plot or grid to setHoveredIndex(), through
 * rebuild() and back to the grid, and ends when the index no longer changes. The mode lives in the
 * preferences, so charts that share them switch together.
 */
#include "ui/kit/DailyUsageChart.h"

#include "base/Clock.h"
#include "base/Preferences.h"
#include "history/DailyUsageHistorySyncService.h"
#include "providers/claude/credentials/ClaudeTokenSync.h"
#include "system/ReducedMotionWatcher.h"
#include "system/Symbols.h"
#include "ui/kit/AnimatedChange.h"
#include "ui/kit/CardPanel.h"
#include "ui/kit/CardStyle.h"
#include "ui/kit/CrossFade.h"
#include "ui/kit/DailyActivityGrid.h"
#include "ui/kit/DailyUsageChartParts.h"
#include "ui/kit/ElidedLabel.h"
#include "ui/kit/ProviderAccent.h"
#include "ui/kit/ProviderAccentFollow.h"
#include "ui/kit/Spring.h"

#include <QCoreApplication>
#include <QDBusConnection>
#include <QHBoxLayout>
#include <QLabel>
#include <QLinearGradient>
#include <QLocale>
#include <QMouseEvent>
#include <QPainter>
#include <QToolButton>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>
#include <memory>

namespace quillmere::ui::kit {
namespace {

using history::DailyUsageEntry;
using history::DailyUsageHistory;
using history::DailyUsageMeasurement;

const QString kModeKey = QStringLiteral("QM.dailyUsage.mode");
const QString kWeekStartsOnMondayKey = QStringLiteral("QM.weekStartsOnMonday");
// 26 weeks of 7 days. They fill 26 columns if the first day starts a week, otherwise 27 with the
// fillers.
constexpr int kGridDays = 182;
// A new range: critically damped, so the curve settles without overshooting.
constexpr Spring kRangeSpring{0.45, 1.0};
// A new mode: every chart blends from the old look to the new.
constexpr Spring kModeSpring{0.3, 1.0};
// Opening or closing the early-reset list.
constexpr int kResetListMilliseconds = 200;

QFont systemFont(double points, QFont::Weight weight = QFont::Normal)
{
    QFont font;
    font.setPointSizeF(points);
    font.setWeight(weight);
    return font;
}

QColor withAlpha(QColor color, double alpha)
{
    color.setAlphaF(static_cast<float>(alpha));
    return color;
}

const system::ReducedMotionWatcher& sharedMotionWatcher()
{
    // One for every chart: each would otherwise ask the portal again.
    static QPointer<system::ReducedMotionWatcher> shared;
    // The application object owns the watcher and deletes it; the QPointer then turns null, so a
    // later call makes a new one instead of using a dangling pointer.
    if (!shared) {
        shared = new system::ReducedMotionWatcher(QDBusConnection::sessionBus(),
                                                  QCoreApplication::instance());
    }
    return *shared;
}

} // namespace

// The trend curve with its marker and day labels; follows the pointer.
class DailyUsageChart::TrendPlot : public QWidget {
public:
    explicit TrendPlot(DailyUsageChart& chart)
        : QWidget(&chart)
        , m_chart(chart)
        , m_motion(new SpringAnimation(kRangeSpring, this))
    {
        setMouseTracking(true);
        m_motion->setObjectName(QStringLiteral("curveMotion"));
        m_motion->setStartValue(0.0);
        m_motion->setEndValue(1.0);
        connect(m_motion, &QVariantAnimation::valueChanged, this, [this](const QVariant& value) {
            m_share = value.toDouble();
            update();
        });
        connect(m_motion, &QVariantAnimation::finished, this, [this] {
            m_share = 1.0;
            update();
        });
    }

    // The days behind the labels and markers. rebuild() sets them just before setHeights(), with
    // heights computed from the same list, so curve and labels describe the same days.
    QList<DailyUsageEntry> days;

    // `heights` from now on; with `spring`, the curve moves there from where it is drawn.
    // Without, a spring under way carries on towards the new heights.
    void setHeights(QList<double> heights, bool spring)
    {
        if (spring) {
            // The drawn heights must be read before the share and m_to change. A point halfway
            // from 0.2 to 0.6 is drawn at 0.4, and the new motion then starts from 0.4, so a
            // change during a running spring does not jump.
            m_from = shownHeights();
            m_share = 0.0;
            m_motion->stop();
            m_motion->start();
        }
        m_to = std::move(heights);
        update();
    }

    // Point by point from the old heights to the new; a shorter list counts as zeros.
    QList<double> shownHeights() const
    {
        if (m_share >= 1.0) {
            return m_to;
        }
        const qsizetype n = std::max(m_from.size(), m_to.size());
        QList<double> shown;
        shown.reserve(n);
        for (qsizetype i = 0; i < n; ++i) {
            const double from = m_from.value(i, 0.0);
            shown.append(from + (m_to.value(i, 0.0) - from) * m_share);
        }
        return shown;
    }

protected:
    void paintEvent(QPaintEvent* /*event*/) override;
    void mouseMoveEvent(QMouseEvent* event) override
    {
        if (days.isEmpty() || width() <= 0) {
            return;
        }
        // The plot keeps no hover of its own. The chart stores the index and the next paint reads
        // it back from there.
        m_chart.setHoveredIndex(
            hoverIndex(event->position().x(), width(), static_cast<int>(days.size())));
    }
    void leaveEvent(QEvent* /*event*/) override { m_chart.setHoveredIndex(std::nullopt); }

private:
    DailyUsageChart& m_chart;  // the parent, which outlives the plot
    SpringAnimation* m_motion; // child
    QList<double> m_from;
    QList<double> m_to;
    double m_share = 1.0; // of the way from m_from to m_to
};

void DailyUsageChart::TrendPlot::paintEvent(QPaintEvent* /*event*/)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const double w = width();
    const double h = height();
    // The strip below `plot` is kept for the day labels. scaleTop() returns a positive number even
    // without usage, so the divisions by `top` are sound.
    const double plot = h - kLabelInset;
    const double top = scaleTop(days);
    const QList<double> samples = shownHeights();
    const QColor tint = usageColor(top);
    const qsizetype n = days.size();
    auto yOf = [&](double value) { return plot - std::min(1.0, value / top) * plot; };

    QLinearGradient fill(0, 0, 0, plot);
    fill.setColorAt(0, withAlpha(tint, 0.28));
    fill.setColorAt(1, withAlpha(tint, 0));
    painter.fillPath(curvePath(samples, w, h, kLabelInset, true), fill);

    // The line's colour follows its height in the plot, not the day.
    QLinearGradient stroke(0, 0, 0, plot);
    // Offset 0 is the top of the plot, so a stop at `at` has the colour of the value (1 - at) *
    // top. With a top of 106, the stops stand for 106, 84.8, 63.6, 42.4, 21.2 and 0, and a high
    // day runs through the lower colours on its way up.
    for (const double at : {0.0, 0.2, 0.4, 0.6, 0.8, 1.0}) {
        stroke.setColorAt(at, usageColor((1 - at) * top));
    }
    painter.strokePath(curvePath(samples, w, h, kLabelInset, false),
                       QPen(QBrush(stroke), 1.75, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));

    const QColor primary = palette().color(QPalette::WindowText);
    QPen dashed(withAlpha(primary, 0.12), 0.5, Qt::CustomDashLine, Qt::FlatCap, Qt::MiterJoin);
    dashed.setDashPattern({6, 6}); // 3 points on, 3 off, in units of the 0.5-point width
    // Marks 100 when the scale reaches beyond it. As the scale has 6% of headroom, a highest day
    // of 95 (top 100.7) already shows the line.
    if (top > 100) {
        painter.setPen(dashed);
        painter.drawLine(QPointF(0, yOf(100)), QPointF(w, yOf(100)));
    }
    // Positions are divided by n - 1, so a single day gets the flat curve without a marker or
    // label.
    if (n >= 2) {
        const std::optional<int> hovered = m_chart.hoveredIndex();
        painter.setPen(Qt::NoPen);
        if (hovered && *hovered >= 0 && *hovered < n) {
            // The same even spacing that hoverIndex() inverts, so the marker stands on the day
            // nearest to the pointer. Its height comes from the day's own total and not from the
            // moving samples.
            const double x = static_cast<double>(*hovered) / static_cast<double>(n - 1) * w;
            dashed.setColor(withAlpha(primary, 0.18));
            painter.setPen(dashed);
            painter.drawLine(QPointF(x, 0), QPointF(x, plot));
            const double total = days[*hovered].dayTotal();
            painter.setPen(Qt::NoPen);
            painter.setBrush(usageColor(total));
            painter.drawEllipse(QPointF(x, yOf(total)), 3, 3);
        } else {
            // The curve's last point is the last day's height: the marker rides it while
            // the curve springs to a new range.
            const double last = samples.isEmpty() ? 0.0 : std::clamp(samples.back(), 0.0, 1.0);
            painter.setBrush(usageColor(days.back().dayTotal()));
            painter.drawEllipse(QPointF(w, plot - last * plot), 2.5, 2.5);
        }
        painter.setFont(systemFont(7));
        painter.setPen(tertiaryText(palette()));
        // Up to seven days are all labelled; longer ranges get the first, middle and last, which
        // for 30 days are 0, 15 and 29.
        const QList<qsizetype> labelled =
            n <= 7 ? [n] {
                QList<qsizetype> all;
                for (qsizetype i = 0; i < n; ++i) {
                    all.append(i);
                }
                return all;
            }()
                   : QList<qsizetype>{0, n / 2, n - 1};
        const base::Instant today = m_chart.now();
        const base::Calendar calendar = m_chart.m_history.calendar;
        for (const qsizetype i : labelled) {
            const QString label =
                n < 8 ? DailyUsageHistory::shortDayLabel(days[i].date, today, calendar)
                      : DailyUsageHistory::dayLabel(days[i].date, today, calendar);
            // Keeps the centre of a label at least 12 points from either edge, where the first and
            // last days would otherwise put it right on the border.
            const double x = std::min(
                w - 12, std::max(12.0, static_cast<double>(i) / static_cast<double>(n - 1) * w));
            const QRectF box(x - 40, h - 4 - 6, 80, 12);
            painter.drawText(box, Qt::AlignCenter, label);
        }
    }
}

DailyUsageChart::DailyUsageChart(base::Preferences& preferences, base::Clock& clock,
                                 QWidget* parent)
    : QFrame(parent)
    , m_preferences(preferences)
    , m_clock(clock)
    , m_accentColor(palette().color(QPalette::Highlight))
{
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(10, 8, 10, 8);
    layout->setSpacing(6);

    auto* header = new QHBoxLayout();
    header->setSpacing(5);
    m_modeSwitch = new DailyUsageModeSwitch(this);
    connect(m_modeSwitch, &DailyUsageModeSwitch::chosen, this,
            [this](bool grid) { setMode(grid ? Mode::Grid : Mode::Trend); });
    header->addWidget(m_modeSwitch);
    m_title = new QLabel(this);
    m_title->setFont(caption2Font(QFont::Medium));
    header->addWidget(m_title);
    m_cloudMark = new QLabel(this);
    m_cloudMark->setPixmap(system::symbolPixmap(QStringLiteral("icloud"), 11,
                                                secondaryText(palette()), devicePixelRatioF()));
    header->addWidget(m_cloudMark);
    header->addStretch(1);
    m_readoutArea = new ReadoutArea(this);
    m_readoutArea->setFont(systemFont(9, QFont::DemiBold));
    auto* readoutRow = new QHBoxLayout(m_readoutArea);
    readoutRow->setContentsMargins(0, 0, 0, 0);
    readoutRow->setSpacing(6);
    readoutRow->addStretch(1);
    m_readout = new ElidedLabel(QString(), Qt::ElideRight, m_readoutArea);
    m_readout->setFont(systemFont(9, QFont::DemiBold));
    m_readout->setMonospacedDigits(true);
    readoutRow->addWidget(m_readout);
    m_rangePill = new RangePill(kRangeSpring, m_readoutArea);
    m_rangePill->setAutoRaise(true);
    m_rangePill->setFont(systemFont(9, QFont::DemiBold));
    m_rangePill->setToolTip(QStringLiteral("Tap to switch range (7d → 30d → 90d)"));
    connect(m_rangePill, &QToolButton::clicked, this, &DailyUsageChart::nextRange);
    readoutRow->addWidget(m_rangePill);
    header->addWidget(m_readoutArea);
    layout->addLayout(header);

    m_plot = new TrendPlot(*this);
    layout->addWidget(m_plot);
    m_grid = new DailyActivityGrid(this);
    connect(m_grid, &DailyActivityGrid::hoveredIndexChanged, this,
            [this](std::optional<int> index) { setHoveredIndex(index); });
    layout->addWidget(m_grid);

    m_resetSection = new ProviderResetSection(this);
    connect(m_resetSection, &ProviderResetSection::toggled, this,
            &DailyUsageChart::toggleAdditionalResets);
    layout->addWidget(m_resetSection);

    connect(&m_preferences, &base::Preferences::changed, this, [this](const QString& key) {
        if (key == kModeKey && !reducesMotion()) {
            // Switching one chart switches them all, each blending into its new look.
            crossFade(*this, kModeSpring);
        }
        if (key == kModeKey || key == kWeekStartsOnMondayKey) {
            rebuild();
        }
    });
    // This calls rebuild(), which touches the header, plot, grid and reset section, so it must
    // come after they have all been created.
    setSyncService(history::DailyUsageHistorySyncService::shared());
    m_motion = &sharedMotionWatcher();
}

void DailyUsageChart::setHistory(history::DailyUsageHistory history)
{
    m_history = std::move(history);
    rebuild();
}

void DailyUsageChart::setTitle(const QString& title)
{
    m_title->setText(title);
}

void DailyUsageChart::setAccentColor(const QColor& accent)
{
    m_accentColor = accent;
    rebuild();
}

bool DailyUsageChart::event(QEvent* event)
{
    // The base class handles the event first, so the accent is compared after the widget has taken
    // in the change. rebuild() then stores the new provider accent in m_providerAccent, against
    // which the next event is compared.
    const bool handled = QFrame::event(event);
    if (providerAccentMoved(*this, *event, m_providerAccent,
                            [this] { return providerAccentColor(*this); })) {
        rebuild();
    }
    return handled;
}

void DailyUsageChart::setShowsProviderResetHistory(bool shows)
{
    m_showsProviderResetHistory = shows;
    rebuild();
}

void DailyUsageChart::setChartHeight(int height)
{
    m_chartHeight = height;
    rebuild();
}

void DailyUsageChart::setSyncService(const history::DailyUsageHistorySyncService& sync)
{
    // Without this, a service set earlier would go on triggering rebuilds. The service is kept as
    // a plain pointer and not owned, so it has to stay alive for as long as the chart uses it.
    disconnect(m_syncConnection);
    m_sync = &sync;
    m_syncConnection =
        connect(&sync, &history::DailyUsageHistorySyncService::contributorsByKeyChanged, this,
                &DailyUsageChart::rebuild);
    rebuild();
}

void DailyUsageChart::setMotionWatcher(const system::ReducedMotionWatcher& motion)
{
    // No rebuild is needed: the watcher is asked at the moment a change could be animated.
    m_motion = &motion;
}

bool DailyUsageChart::reducesMotion() const
{
    return m_motion && m_motion->reducesMotion();
}

QStringList DailyUsageChart::contributorLabels() const
{
    QStringList labels;
    if (m_sync) {
        for (const auto& contributor :
             m_sync->contributorsByKey().value(m_history.persistenceKey)) {
            labels.append(contributor.label);
        }
    }
    return labels;
}

DailyUsageChart::Mode DailyUsageChart::mode() const
{
    // Any other stored text shows the trend.
    return m_preferences.string(kModeKey) == QStringLiteral("grid") ? Mode::Grid : Mode::Trend;
}

void DailyUsageChart::setMode(Mode mode)
{
    if (mode == this->mode()) {
        rebuild(); // keeps the switch showing the current mode
        return;
    }
    m_preferences.setString(kModeKey,
                            mode == Mode::Grid ? QStringLiteral("grid") : QStringLiteral("trend"));
    // An index belongs to the list of one mode and range: day 100 of the grid's 182 does not exist
    // in a 7-day trend, and a small index would mean another date.
    setHoveredIndex(std::nullopt);
    rebuild();
}

void DailyUsageChart::nextRange()
{
    m_range = m_range == Range::SevenDays    ? Range::ThirtyDays
              : m_range == Range::ThirtyDays ? Range::NinetyDays
                                             : Range::SevenDays;
    setHoveredIndex(std::nullopt);
    rebuild();
}

void DailyUsageChart::setHoveredIndex(std::optional<int> index)
{
    // Ends the loop through the grid: rebuild() passes the index to the grid, whose signal comes
    // back here with the value already stored. The index is stored before rebuild(), which reads
    // it for the readout and the marker.
    if (m_hoveredIndex == index) {
        return;
    }
    m_hoveredIndex = index;
    rebuild();
    Q_EMIT hoveredIndexChanged();
}

void DailyUsageChart::toggleAdditionalResets()
{
    m_showsAdditionalResets = !m_showsAdditionalResets;
    if (reducesMotion()) {
        rebuild();
        return;
    }
    // Lives until the function returns, so the rebuild() below, which shows or hides the list,
    // happens within its scope. With reduced motion the same rebuild() runs without it.
    const AnimatedChange animated({kResetListMilliseconds, easeInOut()});
    rebuild();
}

QColor DailyUsageChart::accent() const
{
    // A provider accent, when there is one, wins over the colour given to setAccentColor().
    return m_providerAccent.value_or(m_accentColor);
}

base::Instant DailyUsageChart::now() const
{
    return m_clock.now();
}

QString DailyUsageChart::readoutText() const
{
    return m_readout->text();
}

QString DailyUsageChart::readoutToolTip() const
{
    return m_readout->toolTip();
}

QList<double> DailyUsageChart::shownHeights() const
{
    return m_plot->shownHeights();
}

QString DailyUsageChart::cloudText() const
{
    // isHidden() tells whether the mark itself was hidden. isVisible() would also be false while a
    // parent is not on screen, and the text would then be lost.
    return m_cloudMark->isHidden() ? QString() : m_cloudMark->toolTip();
}

void DailyUsageChart::rebuild()
{
    const bool hasUsage =
        DailyUsageHistory::hasUsage(m_history.entries, m_history.displayedMeasurement);
    // A history without usage hides the whole chart and leaves the children as they were. The
    // chart comes back by itself on a later rebuild() that finds usage, so callers need not show
    // it.
    setVisible(hasUsage);
    if (!hasUsage) {
        return;
    }
    const Mode current = mode();
    const base::Instant today = now();
    const QList<DailyUsageEntry> days = visibleDays(m_history, current, m_range, today);
    // Refreshed before accent() is called, since accent() returns it in preference to the set
    // colour.
    m_providerAccent = providerAccentColor(*this);
    const QColor accentColor = accent();
    const bool dark = isDark(palette());

    m_modeSwitch->setShown(current == Mode::Grid, accentColor);
    m_title->setToolTip(m_history.displayedMeasurement == DailyUsageMeasurement::QuotaContribution
                            ? QStringLiteral("Percentage points observed live. Older green "
                                             "squares can be reconstructed from local Claude "
                                             "activity.")
                            : QStringLiteral("Usage recorded each day"));
    const QString cloud = contributorText(contributorLabels());
    m_cloudMark->setVisible(!cloud.isEmpty());
    m_cloudMark->setToolTip(cloud);
    m_cloudMark->setAccessibleName(cloud);

    // The stored index may be older than the list: the history can be replaced, or the mode
    // changed through the preferences, before the hover is cleared. An index out of range counts
    // as no hover.
    const bool hovered = m_hoveredIndex && *m_hoveredIndex >= 0 && *m_hoveredIndex < days.size();
    QColor readoutColor = secondaryText(palette());
    QString readout;
    QString readoutTip;
    if (hovered) {
        const DailyUsageEntry& day = days[*m_hoveredIndex];
        readout = dayText(day, true, today, m_history.calendar);
        readoutColor = usageColor(day.dayTotal());
        if (current == Mode::Grid) {
            // In the grid the text takes a palette colour instead of the usage colour. A day above
            // all three quartile limits gets level 4's colour; the others get level 3's, even if
            // their own square is paler.
            const DailyActivityGrid::Thresholds t = DailyActivityGrid::thresholds(days);
            const double v = day.dayTotal();
            const bool top = v > 0 && v > t.t1 && v > t.t2 && v > t.t3;
            readoutColor = DailyActivityGrid::levelPalette(dark, m_providerAccent)[top ? 4 : 3];
        }
    } else if (current == Mode::Grid) {
        readout = activeDaysText(days);
    } else if (!days.isEmpty() && !hasSample(days.back())) {
        // Nothing was read today (offline since midnight, say): a green "0%" would claim a
        // reading of nothing used.
        readout = DailyUsageHistory::dayLabel(days.back().date, today, m_history.calendar) +
                  QStringLiteral(": \u2014");
    } else if (!days.isEmpty()) {
        readout = dayText(days.back(), false, today, m_history.calendar);
        readoutColor = usageColor(days.back().dayTotal());
        readoutTip = QStringLiteral("Today so far. Hover the chart to read another day.");
    }
    m_readout->setText(readout);
    m_readout->setToolTip(readoutTip);
    // A hovered day or the active days give way in a tight header, shrinking a little before
    // they are cut; today's text keeps its natural size.
    const bool todays = !hovered && current == Mode::Trend;
    m_readout->setMinimumScale(hovered ? 0.9 : todays ? 1.0 : 0.8);
    m_readout->setSizePolicy(todays ? QSizePolicy::Minimum : QSizePolicy::Preferred,
                             QSizePolicy::Preferred);
    QPalette readoutPalette = m_readout->palette();
    readoutPalette.setColor(QPalette::WindowText, readoutColor);
    m_readout->setPalette(readoutPalette);
    // While a day is hovered the pill is hidden, which leaves the readout its room in the header.
    m_rangePill->setVisible(current == Mode::Trend && !hovered);
    // Only a change of range counts; the first label and any under reduced motion show at once.
    m_rangePill->setLabel(rangeLabel(m_range), accentColor,
                          m_plottedRange && *m_plottedRange != m_range && !reducesMotion());
    m_rangePill->setStyleSheet(
        QStringLiteral("QToolButton { color: %1; background: rgba(%2, %3, %4, 0.12); "
                       "border-radius: 7px; padding: 2px 6px; }")
            .arg(accentColor.name())
            .arg(accentColor.red())
            .arg(accentColor.green())
            .arg(accentColor.blue()));

    m_plot->setVisible(current == Mode::Trend);
    m_plot->setFixedHeight(m_chartHeight);
    m_plot->days = current == Mode::Trend ? days : QList<DailyUsageEntry>();
    // Only a change of range springs; new samples and a new mode take their shape at once.
    const bool springs =
        current == Mode::Trend && m_plottedRange && *m_plottedRange != m_range && !reducesMotion();
    // Updated after both comparisons above, the pill's and the plot's; done earlier, they would
    // see no change of range and nothing would move. It has no value before the first pass, so a
    // new chart does not spring into place.
    m_plottedRange = m_range;
    // The curve has kSamples points for any number of days. That is what lets a 7-day curve move
    // point by point into a 30-day one.
    m_plot->setHeights(heights(m_plot->days, scaleTop(m_plot->days)), springs);
    m_grid->setVisible(current == Mode::Grid);
    m_grid->setDark(dark);
    m_grid->setAccent(m_providerAccent);
    m_grid->setWeekStartsOnMonday(m_preferences.boolValue(kWeekStartsOnMondayKey).value_or(false));
    // The view that is not on show gets an empty list, so it holds no days from the other mode.
    m_grid->setDays(current == Mode::Grid ? days : QList<DailyUsageEntry>());
    m_grid->setHoveredIndex(current == Mode::Grid ? m_hoveredIndex : std::nullopt);
    refreshResets();
}

void DailyUsageChart::refreshResets()
{
    const QList<history::AdditionalUsageReset> resets =
        DailyUsageHistory::additionalResets(m_history.entries);
    // The whole history counts, not only the days on show.
    m_resetSection->setVisible(m_showsProviderResetHistory && !resets.isEmpty());
    m_resetSection->setResets(resets, m_showsAdditionalResets, m_history.calendar.timeZone());
}

int DailyUsageChart::dayCount(Range range)
{
    switch (range) {
    case Range::SevenDays:
        return 7;
    case Range::ThirtyDays:
        return 30;
    case Range::NinetyDays:
        return 90;
    }
    return 7;
}

QString DailyUsageChart::rangeLabel(Range range)
{
    return QString::number(dayCount(range)) + u'd';
}

QList<DailyUsageEntry> DailyUsageChart::visibleDays(const history::DailyUsageHistory& history,
                                                    Mode mode, Range range, base::Instant now)
{
    const int count = mode == Mode::Grid ? kGridDays : dayCount(range);
    QList<DailyUsageEntry> days = DailyUsageHistory::lastDays(
        count, history.entries, history.displayedMeasurement, now, history.calendar);
    if (mode == Mode::Trend) {
        // A reconstructed day says only that there was activity: no amount to plot.
        for (DailyUsageEntry& day : days) {
            if (day.isReconstructedActivity) {
                // The day is emptied rather than removed, so it keeps its date and its place on
                // the axis. The grid still gets the reconstructed day, because there it counts as
                // activity.
                DailyUsageEntry empty;
                empty.date = day.date;
                empty.measurement = day.measurement;
                day = empty;
            }
        }
    }
    return days;
}

double DailyUsageChart::scaleTop(const QList<DailyUsageEntry>& days)
{
    double top = 0;
    for (const DailyUsageEntry& day : days) {
        top = std::max(top, day.dayTotal());
    }
    // 6% of headroom keeps the highest day off the upper edge: a maximum of 50 gives a top of 53,
    // so the peak reaches about 94% of the plot. Without usage the scale is 0 to 100, which also
    // avoids a division by zero later.
    return top > 0 ? top * 1.06 : 100.0;
}

QList<double> DailyUsageChart::heights(const QList<DailyUsageEntry>& days, double top)
{
    const qsizetype n = days.size();
    if (n == 0 || top <= 0) {
        return QList<double>(kSamples, 0.0);
    }
    if (n == 1) {
        // One day has no neighbour to interpolate with, so its height fills the whole width.
        return QList<double>(kSamples, std::min(1.0, days[0].dayTotal() / top));
    }
    QList<double> result;
    result.reserve(kSamples);
    for (int i = 0; i < kSamples; ++i) {
        // Maps the sample to a place between two days. With 7 days, c runs from 0 to 6, and c =
        // 2.25 mixes three quarters of day 2 with one quarter of day 3. The first and last samples
        // fall exactly on the first and last days, which the marker at the right end of the plot
        // relies on.
        const double c = static_cast<double>(i) / (kSamples - 1) * static_cast<double>(n - 1);
        const auto e = static_cast<qsizetype>(std::floor(c));
        const double f = c - static_cast<double>(e);
        // The last sample has e = n - 1 and no day after it; the limit makes it use that day
        // twice.
        const qsizetype j = std::min(n - 1, e + 1);
        result.append(std::min(1.0, ((1 - f) * days[e].dayTotal() + f * days[j].dayTotal()) / top));
    }
    return result;
}

QColor DailyUsageChart::usageColor(double value)
{
    // The limits belong to the upper band: exactly 50 takes the second colour, 100 the third and
    // 150 the last.
    if (value < 50) {
        return QColor(0x34, 0xC7, 0x59);
    }
    if (value < 100) {
        return QColor(0xFF, 0xCC, 0x00);
    }
    if (value < 150) {
        return QColor(0xFF, 0x95, 0x00);
    }
    return QColor(0xFF, 0x3B, 0x30);
}

QPainterPath DailyUsageChart::curvePath(const QList<double>& heights, double width, double height,
                                        double bottomInset, bool closed)
{
    QPainterPath path;
    const qsizetype n = heights.size();
    const double plot = height - bottomInset;
    if (n < 2 || width <= 0 || plot <= 0) {
        return path;
    }
    auto point = [&](qsizetype i) {
        return QPointF(static_cast<double>(i) / static_cast<double>(n - 1) * width,
                       plot - std::clamp(heights[i], 0.0, 1.0) * plot);
    };
    path.moveTo(point(0));
    // Each piece ends halfway between two samples and uses the earlier sample as its control
    // point. For A, B and C the path runs straight from A to the middle of AB, bends towards B on
    // its way to the middle of BC, and then goes straight to C. The joins are smooth, and the
    // curve does not rise above or fall below the samples around it.
    for (qsizetype i = 1; i < n; ++i) {
        const QPointF previous = point(i - 1);
        path.quadTo(previous, (previous + point(i)) / 2);
    }
    path.lineTo(point(n - 1));
    // The closed form adds the two bottom corners, which makes it an area to fill; the open one is
    // for the line.
    if (closed) {
        path.lineTo(width, plot);
        path.lineTo(0, plot);
        path.closeSubpath();
    }
    return path;
}

std::optional<int> DailyUsageChart::hoverIndex(double x, double width, int dayCount)
{
    if (dayCount == 0 || width <= 0) {
        return std::nullopt;
    }
    const double f = std::clamp(x / width, 0.0, 1.0);
    // Picks the nearest day. With 7 days in a width of 300, x = 120 gives 2.4 and so day 2, while
    // x = 130 gives 2.6 and so day 3. Positions outside the plot are clamped to the first or last
    // day.
    return static_cast<int>(std::round((dayCount - 1) * f));
}

QString DailyUsageChart::dayText(const DailyUsageEntry& entry, bool withSessions, base::Instant now,
                                 const base::Calendar& calendar)
{
    const QString label = DailyUsageHistory::dayLabel(entry.date, now, calendar);
    // A recovered day is known only to have been active, so the text gives no amount for it.
    if (entry.isReconstructedActivity) {
        return label + QStringLiteral(": Active · recovered");
    }
    QString text = label + QStringLiteral(": ") + entry.usageLabel();
    // The count is added for session windows from two sessions up. rebuild() asks for it on a
    // hovered day, while today's text goes without.
    if (withSessions && entry.measurement == DailyUsageMeasurement::SessionWindows &&
        entry.sessionCount > 1) {
        text += QStringLiteral(" · ") + QString::number(entry.sessionCount) +
                QStringLiteral(" sessions");
    }
    return text;
}

bool DailyUsageChart::hasSample(const DailyUsageEntry& entry)
{
    // Both recorders leave the last percent; only quota readings carry a sample time.
    return entry.lastPercent.has_value() || entry.lastSampleAt.has_value() ||
           entry.dayTotal() > 0 || entry.isReconstructedActivity;
}

QString DailyUsageChart::activeDaysText(const QList<DailyUsageEntry>& days)
{
    const auto active = std::count_if(
        days.begin(), days.end(), [](const DailyUsageEntry& day) { return day.dayTotal() > 0; });
    // The same test as the grid's level 0, so the number agrees with the count of coloured
    // squares.
    return active == 1 ? QStringLiteral("1 active day")
                       : QString::number(active) + QStringLiteral(" active days");
}

QString DailyUsageChart::contributorText(const QStringList& labels)
{
    // The empty text is a signal to rebuild(), which hides the cloud mark when it gets one.
    if (labels.isEmpty()) {
        return {};
    }
    QStringList names;
    for (const QString& label : labels) {
        names.append(providers::claude::ClaudeTokenSync::shortDeviceLabel(label));
    }
    return QStringLiteral("Includes ") + QLocale().createSeparatedList(names) +
           QStringLiteral(" through the sync folder. Hours two computers watched at the same "
                          "time count once.");
}

QWidget* dailyUsagePanel(base::Preferences& preferences, base::Clock& clock,
                         history::DailyUsageHistory history, const QColor& accent,
                         const QString& title, QWidget* parent)
{
    auto* panel = new CardPanel(QString(), parent);
    // The chart is a child of the panel and is deleted with it. The setters below each run
    // rebuild(), so the chart is filled when the function returns; without usage in the history,
    // the chart is hidden but the panel is still returned.
    auto* chart = new DailyUsageChart(preferences, clock, panel);
    chart->setHistory(std::move(history));
    chart->setAccentColor(accent);
    chart->setShowsProviderResetHistory(true);
    chart->setTitle(title);
    chart->setChartHeight(52);
    panel->contentLayout()->addWidget(chart);
    return panel;
}

} // namespace quillmere::ui::kit
