/*
 * Shows one year from a single list of days, m_days, which load() fills and rebuild() turns into
 * widgets. The constructor builds the frame and calls rebuild() on the empty list, so the sheet
 * shows its empty message until the caller has run load(). Some accessors read back the widgets of
 * the last rebuild, while the achievements are worked out from m_days on each call. The same
 * calendar sets the range that is read and is passed on to the streak, month, weekday and heat
 * map, so they agree on where a day begins.
 */
#include "activity/YearInReviewView.h"

#include "activity/AchievementCatalog.h"
#include "activity/ActivityHeatmap.h"
#include "activity/ActivityShareSheet.h"
#include "activity/ActivityStats.h"
#include "activity/ActivityViewParts.h"
#include "base/Clock.h"
#include "base/Instant.h"
#include "history/ActivityStore.h"
#include "ui/kit/CardStyle.h"

#include <QDate>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLocale>
#include <QPainter>
#include <QPointer>
#include <QPushButton>
#include <QVBoxLayout>

#include <algorithm>

namespace quillmere::activity {
namespace {

// Limits the bars only; the "Tools used" tile counts the whole ranking.
constexpr int kReviewTools = 6;

// A capsule as long as the tool's share of the leader's days, at least 3 points.
class ToolBar : public QWidget {
public:
    // `fraction` is expected between 0 and 1. A tool without a colour of its own is painted in the
    // secondary text colour, looked up at each paint so that it follows a palette change.
    ToolBar(double fraction, std::optional<QColor> color, QWidget* parent)
        : QWidget(parent)
        , m_fraction(fraction)
        , m_color(std::move(color))
    {
        setFixedHeight(12);
        setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    }

protected:
    void paintEvent(QPaintEvent* /*event*/) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setPen(Qt::NoPen);
        painter.setBrush(m_color.value_or(ui::kit::secondaryText(palette())));
        // In a bar 200 wide, a fraction of 0.25 gives 50, while 0.005 gives 1 and is raised to 3
        // so that the tool stays visible.
        const double length = std::max(3.0, width() * m_fraction);
        // Six high and three from the top centres the capsule in the fixed height of 12; a radius
        // of half its height rounds the ends.
        painter.drawRoundedRect(QRectF(0, 3, length, 6), 3, 3);
    }

private:
    const double m_fraction;
    const std::optional<QColor> m_color;
};

} // namespace

YearInReviewView::YearInReviewView(int year, ActivityView::Services services, QWidget* parent,
                                   base::Calendar calendar)
    : QDialog(parent)
    , m_year(year)
    , m_services(services)
    , m_calendar(std::move(calendar))
{
    setWindowModality(Qt::WindowModal);
    setWindowTitle(QStringLiteral("Your year with AI"));
    // At least 720 wide, wider where the heat map and the header need it (scrollPage).
    setMinimumSize(720, 640);
    // Equal to the minimum height, so the sheet's height is fixed while its width may still grow.
    setMaximumHeight(640);
    resize(720, 640);
    const auto [page, column] = scrollPage(this, 26);
    auto* header = new QHBoxLayout();
    addPageTitles(header, QStringLiteral("Your year with AI"), 24, QString::number(year), page);
    m_shareButton = pageShareButton(page);
    // Each click makes a new sheet from the days held at that moment. open() returns at once, so
    // the sheet has to live on the heap.
    connect(m_shareButton, &QPushButton::clicked, this, [this] {
        auto* sheet = new ActivityShareSheet(m_days, m_services.desktop, m_services.clock,
                                             m_services.preferences, this, m_calendar);
        // The review is the sheet's parent and would otherwise keep each closed sheet until it is
        // destroyed itself.
        sheet->setAttribute(Qt::WA_DeleteOnClose);
        sheet->open();
    });
    header->addWidget(m_shareButton);
    auto* done = new QPushButton(QStringLiteral("Done"), page);
    done->setDefault(true);
    connect(done, &QPushButton::clicked, this, &QDialog::accept);
    header->addWidget(done);
    column->addLayout(header);

    m_body = sectionHolder(26, m_sections, page);
    column->addWidget(m_body);
    column->addStretch();
    // m_days is still empty here, so this shows the empty message and disables sharing.
    rebuild();
}

// Reads the year's days and redraws once they arrive. The view may be closed and destroyed while
// the store is working, so no member is touched after the wait until that has been ruled out.
QCoro::Task<> YearInReviewView::load()
{
    // The year on the user's own calendar, as the day keys are: the ranking calendar's UTC year
    // would open on 31 December west of UTC and close on 1 January east of it.
    const QDate first(m_year, 1, 1);
    // QDate has no year 0, for example; such a year returns before the store is asked and leaves
    // the view as it was.
    if (!first.isValid()) {
        co_return;
    }
    // Becomes null when the view is destroyed, which `this` could not tell after the co_await.
    QPointer<YearInReviewView> self(this);
    const base::Instant start = m_calendar.startOfDay(first);
    const base::Instant end = m_calendar.startOfDay(first.addYears(1));
    // One second before the next 1 January still lies on 31 December, so the following year's
    // first day stays out of the range. In the current year the present moment is earlier and
    // wins.
    const base::Instant last = std::min(m_services.clock.now(), end - 1.0);
    QList<ActivityDay> days = co_await m_services.store.days(start, last);
    if (!self) {
        co_return;
    }
    m_days = std::move(days);
    rebuild();
}

// Adds "-01" because the calendar parses whole day keys: a key ending in "-03" becomes the first
// of that month and reads "March" in an English locale. The name follows the application's default
// locale; the calendar serves only for parsing.
QString YearInReviewView::monthName(const std::optional<QString>& yearMonth,
                                    const base::Calendar& calendar)
{
    const std::optional<QDate> date =
        yearMonth ? calendar.dateFromDayKey(*yearMonth + QStringLiteral("-01")) : std::nullopt;
    if (!date) {
        return QStringLiteral("\u2014");
    }
    return QLocale().toString(*date, QStringLiteral("MMMM"));
}

QStringList YearInReviewView::tileValues() const
{
    // Reads the figures from the widgets on display, so the result is that of the last rebuild.
    return figureValues(*m_body);
}

QStringList YearInReviewView::achievementIDs() const
{
    // Depends on the clock as well as the days, and is worked out anew on each call. rebuild()
    // uses it for the highlights, so both follow the same rule.
    return AchievementCatalog::earnedIDs(m_days, m_services.clock.now(), m_calendar);
}

bool YearInReviewView::showsEmptyMessage() const
{
    // Relies on the object name that rebuild() gives the empty headline; the two strings must stay
    // equal.
    return m_body->findChild<QLabel*>(QStringLiteral("empty")) != nullptr;
}

void YearInReviewView::rebuild()
{
    // Comes before the branch below, so that neither the message nor the sections pile up under
    // those of an earlier build.
    clearSections(m_sections);
    const qint64 active = ActivityStats::activeDays(m_days);
    m_shareButton->setEnabled(active > 0);
    // Tests active days and not the length of the list: days may have been loaded without one of
    // them counting as active.
    if (active == 0) {
        auto* empty = new QWidget(m_body);
        auto* column = new QVBoxLayout(empty);
        column->setContentsMargins(0, 30, 0, 30);
        column->setSpacing(6);
        QLabel* headline =
            activityLabel(QStringLiteral("Nothing recorded in ") + QString::number(m_year),
                          activityFont(13, QFont::DemiBold), TextTone::Primary, empty);
        headline->setObjectName(QStringLiteral("empty"));
        column->addWidget(headline);
        QLabel* text = activityLabel(QStringLiteral("Quillmere keeps five years of Activity. A "
                                                    "year you were not using it is simply empty."),
                                     activityFont(12), TextTone::Secondary, empty);
        text->setWordWrap(true);
        column->addWidget(text);
        m_sections->addWidget(empty);
        // Everything further down can count on at least one active day.
        return;
    }
    auto* count = new QWidget(m_body);
    auto* countColumn = new QVBoxLayout(count);
    countColumn->setContentsMargins(0, 0, 0, 0);
    countColumn->setSpacing(3);
    QLabel* days = activityFigure(QString::number(active), activityFont(64, QFont::Bold),
                                  TextTone::Primary, count);
    days->setObjectName(QStringLiteral("activeDays"));
    countColumn->addWidget(days);
    // One day reads "day", as the Activity window's streaks do.
    countColumn->addWidget(activityLabel(active == 1 ? QStringLiteral("day building with AI")
                                                     : QStringLiteral("days building with AI"),
                                         activityFont(15), TextTone::Secondary, count));
    m_sections->addWidget(count);

    auto* mapCard = new ActivityPanel(14, 0.25, m_body);
    auto* mapColumn = new QVBoxLayout(mapCard);
    mapColumn->setContentsMargins(16, 16, 16, 16);
    auto* heatmap =
        new ActivityHeatmap({10.0, 2.5, true, false}, m_services.preferences, mapCard, m_calendar);
    heatmap->setDays(m_days);
    mapColumn->addWidget(heatmap);
    m_sections->addWidget(mapCard);

    const QList<ActivityStats::ToolCount> tools = ActivityStats::toolRanking(m_days);
    // Each pair is the value and then its caption. Month and weekday go through helpers that turn
    // a key or number into a name.
    const QList<QPair<QString, QString>> figures{
        // "1 day", not "1 days": the Activity window's streak tiles read the same.
        {ActivityView::dayCount(ActivityStats::longestStreak(m_days, m_calendar)),
         QStringLiteral("Longest streak")},
        {monthName(ActivityDay::busiestMonth(m_days), m_calendar), QStringLiteral("Busiest month")},
        {weekdayName(ActivityStats::busiestWeekday(m_days, m_calendar)),
         QStringLiteral("Busiest day")},
        {QString::number(tools.size()), QStringLiteral("Tools used")},
    };
    m_sections->addWidget(figureRow(figures, 19, m_body));

    // toolBars() takes the first entry of this ranking, which an empty list does not have.
    if (!tools.isEmpty()) {
        m_sections->addWidget(toolBars(m_body));
    }
    const QStringList earned = achievementIDs();
    if (!earned.isEmpty()) {
        auto* highlights = new QWidget(m_body);
        auto* column = new QVBoxLayout(highlights);
        column->setContentsMargins(0, 0, 0, 0);
        column->setSpacing(9);
        column->addWidget(activityLabel(QStringLiteral("HIGHLIGHTS"), activityFont(10),
                                        TextTone::Secondary, highlights));
        column->addWidget(achievementChips(earned, 9, 4, false, highlights));
        m_sections->addWidget(highlights);
    }
}

// Needs at least one tool in m_days, which the caller checks. Bars are measured against the first
// tool, not against the year: with 200 days for the leader, a tool with 50 gets a quarter of the
// width.
QWidget* YearInReviewView::toolBars(QWidget* parent)
{
    const QList<ActivityStats::ToolCount> tools = ActivityStats::toolRanking(m_days);
    auto* section = new QWidget(parent);
    auto* column = new QVBoxLayout(section);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(9);
    column->addWidget(activityLabel(QStringLiteral("WHERE THE YEAR WENT"), activityFont(10),
                                    TextTone::Secondary, section));
    // Relies on toolRanking() putting the largest count first; with another order a bar could be
    // longer than its widget.
    const double leader = static_cast<double>(tools.front().second);
    for (const ActivityStats::ToolCount& tool : tools.mid(0, kReviewTools)) {
        auto* row = new QHBoxLayout();
        row->setSpacing(10);
        QLabel* name =
            activityLabel(toolName(tool.first), activityFont(13), TextTone::Primary, section);
        // Each row is a layout of its own, so nothing lines up between rows by itself. Fixed
        // widths for the name and the count make all bars start and end at the same place.
        name->setFixedWidth(96);
        row->addWidget(name);
        // The check avoids dividing by zero. The stretch of 1 gives the bar the width left over by
        // its fixed neighbours.
        row->addWidget(new ToolBar(leader > 0 ? static_cast<double>(tool.second) / leader : 0.0,
                                   toolColor(tool.first), section),
                       1);
        QLabel* count = activityFigure(QString::number(tool.second), activityFont(12),
                                       TextTone::Secondary, section);
        count->setObjectName(QStringLiteral("toolDays"));
        count->setFixedWidth(34);
        count->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
        row->addWidget(count);
        column->addLayout(row);
    }
    return section;
}

} // namespace quillmere::activity
