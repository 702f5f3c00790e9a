/*
 * Builds the activity page: a heat map, figures, tools, achievements and past years. The first
 * show and each change of range start load(), which runs an import, reads days from the store into
 * the members and then calls rebuild() to replace the sections with new ones made from those
 * members. The days of the chosen range feed the map, figures and tools, while the whole log feeds
 * the achievements and the year buttons.
 */
#include "activity/ActivityView.h"

#include "activity/AchievementCatalog.h"
#include "activity/ActivityEngine.h"
#include "activity/ActivityHeatmap.h"
#include "activity/ActivityShareSheet.h"
#include "activity/ActivityStats.h"
#include "activity/ActivityViewParts.h"
#include "activity/YearInReviewView.h"
#include "base/Clock.h"
#include "base/Detached.h"
#include "base/Lifetime.h"
#include "history/ActivityStore.h"
#include "system/Symbols.h"
#include "ui/kit/CardStyle.h"
#include "ui/kit/TextLabel.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPushButton>
#include <QSet>
#include <QVBoxLayout>

#include <algorithm>

namespace quillmere::activity {
namespace {

const QString kActivityCaption = QStringLiteral(
    "Darker squares are days with more sessions across more tools. Never tokens or spend.");
// On a dark background the busier days are the brighter squares.
const QString kDarkActivityCaption = QStringLiteral(
    "Brighter squares are days with more sessions across more tools. Never tokens or spend.");
// Shared by toolsSection() and toolEntries(), so that the entries reported match the ones drawn.
constexpr int kShownTools = 6;

// A dot in the tool's colour, the secondary text colour for an unknown tool.
class ToolDot : public QWidget {
public:
    ToolDot(std::optional<QColor> color, QWidget* parent)
        : QWidget(parent)
        , m_color(std::move(color))
    {
        setFixedSize(7, 7);
    }

protected:
    void paintEvent(QPaintEvent* /*event*/) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setPen(Qt::NoPen);
        // The fallback is looked up at each paint, so the dot of an unknown tool follows a palette
        // change.
        painter.setBrush(m_color.value_or(ui::kit::secondaryText(palette())));
        painter.drawEllipse(QRectF(rect()));
    }

private:
    const std::optional<QColor> m_color;
};

} // namespace

// Lays out the header once and leaves everything below it to rebuild(). The call at the end runs
// before any day is loaded, so the page opens in its empty state instead of blank.
ActivityView::ActivityView(Services services, QWidget* parent, base::Calendar calendar)
    : QWidget(parent)
    , m_services(services)
    , m_calendar(std::move(calendar))
{
    const auto [page, column] = scrollPage(this, 24);
    auto* header = new QHBoxLayout();
    m_subtitle = addPageTitles(header, QStringLiteral("Activity"), 26, QString(), page);
    // The picker's index is cast to and from Range, so these labels must stand in the order of the
    // enum's values.
    m_picker = new SegmentedPicker(
        {rangeLabel(Range::Quarter), rangeLabel(Range::HalfYear), rangeLabel(Range::Year)}, 260,
        page);
    m_picker->setSelectedIndex(static_cast<int>(m_range));
    connect(m_picker, &SegmentedPicker::chosen, this,
            [this](int index) { setRange(static_cast<Range>(index)); });
    header->addWidget(m_picker);
    m_shareButton = pageShareButton(page);
    connect(m_shareButton, &QPushButton::clicked, this, &ActivityView::openShareSheet);
    header->addWidget(m_shareButton);
    column->addLayout(header);

    m_body = sectionHolder(24, m_sections, page);
    column->addWidget(m_body);
    column->addStretch();
    rebuild();
}

QString ActivityView::rangeLabel(Range range)
{
    switch (range) {
    case Range::Quarter:
        return QStringLiteral("3 months");
    case Range::HalfYear:
        return QStringLiteral("6 months");
    case Range::Year:
        break;
    }
    return QStringLiteral("Year");
}

int ActivityView::rangeDays(Range range)
{
    switch (range) {
    case Range::Quarter:
        return 90;
    case Range::HalfYear:
        return 181;
    case Range::Year:
        break;
    }
    return 370;
}

// A streak below 2 is left out: 12 active days with a streak of 1 show only the day count, while a
// streak of 5 adds the second part after the dot.
QString ActivityView::subtitle(qint64 activeDays, qint64 currentStreak)
{
    if (activeDays == 0) {
        return QStringLiteral("No activity recorded yet");
    }
    const QString days = activeDayCount(activeDays);
    if (currentStreak < 2) {
        return days;
    }
    return days + QStringLiteral(" \u00B7 ") + QString::number(currentStreak) +
           QStringLiteral(" day streak");
}

QString ActivityView::dayCount(qint64 days)
{
    return QString::number(days) + (days == 1 ? QStringLiteral(" day") : QStringLiteral(" days"));
}

// Takes the year from the first four characters of each active day's key, drops repeats and keeps
// the newest three: active days in 2021, 2022, 2024 and 2025 give 2025, 2024 and 2022. A key whose
// start is not a number is ignored.
QList<int> ActivityView::reviewYears(const QList<ActivityDay>& allDays)
{
    QSet<int> years;
    for (const ActivityDay& day : allDays) {
        bool ok = false;
        const int year = day.day.left(4).toInt(&ok);
        if (day.isActive() && ok) {
            years.insert(year);
        }
    }
    QList<int> newestFirst(years.cbegin(), years.cend());
    std::sort(newestFirst.begin(), newestFirst.end(), std::greater<>());
    return newestFirst.mid(0, 3);
}

// Sets the picker too, so that a call from code moves it just as a click does. The page keeps
// showing the old days until load() has finished, and choosing the current range again loads
// nothing.
void ActivityView::setRange(Range range)
{
    if (m_range == range) {
        return;
    }
    m_range = range;
    m_picker->setSelectedIndex(static_cast<int>(range));
    base::startDetached([self = QPointer<ActivityView>(this)]() -> QCoro::Task<> {
        if (self) {
            co_await self->load();
        }
    });
}

// The view can be deleted while one of the three waits is pending, so self and the store are
// tested after each, before a member or the store is touched again. A load that stops early leaves
// the page as it was.
QCoro::Task<> ActivityView::load()
{
    QPointer<ActivityView> self(this);
    ActivityStore& store = m_services.store;
    // A closed window's view lives until its deferred deletion and may resume after the store,
    // and with it the services it was handed, have gone.
    const base::Lifetime::Watch storeAlive = store.lifetime().watch();
    co_await m_services.engine.importNow();
    if (!self || !storeAlive) {
        co_return;
    }
    const base::Instant now = m_services.clock.now();
    // The range is read only after the import, so one chosen while it ran is already used here.
    const base::Instant start = m_calendar.addDays(now, -rangeDays(m_range));
    QList<ActivityDay> days = co_await store.days(start.isFinite() ? start : now, now);
    if (!self || !storeAlive) {
        co_return;
    }
    QList<ActivityDay> all = co_await store.allDays();
    if (!self || !storeAlive) {
        co_return;
    }
    // Members change only once both reads are done, with no wait in between, so rebuild() sees
    // days, log and achievements from the same load.
    m_days = std::move(days);
    m_allDays = std::move(all);
    m_achievements = AchievementCatalog::earnedIDs(m_allDays, now, m_calendar);
    rebuild();
}

QString ActivityView::subtitleText() const
{
    return m_subtitle->text();
}

QStringList ActivityView::figureValues() const
{
    // The qualifier reaches the free function of the same name; without it the name would find
    // this method, which takes no argument.
    return activity::figureValues(*m_body);
}

QStringList ActivityView::toolEntries() const
{
    QStringList entries;
    for (const ActivityStats::ToolCount& tool :
         ActivityStats::toolRanking(m_days).mid(0, kShownTools)) {
        entries.append(toolName(tool.first) + QLatin1Char(' ') + QString::number(tool.second));
    }
    return entries;
}

QString ActivityView::captionText() const
{
    return m_caption ? m_caption->text() : QString();
}

void ActivityView::rebuild()
{
    const qint64 active = ActivityStats::activeDays(m_days);
    const qint64 streak =
        ActivityStats::currentStreak(m_days, m_calendar.dayKey(m_services.clock.now()), m_calendar);
    m_subtitle->setText(subtitle(active, streak));
    m_shareButton->setEnabled(active > 0);
    // The old sections go first and the two pointers into them are cleared, because heatmapCard()
    // sets them again only when there is an active day. Otherwise updateCaption() could work on
    // widgets of the old page.
    clearSections(m_sections);
    m_heatmap = nullptr;
    m_caption = nullptr;
    m_sections->addWidget(heatmapCard(m_body));
    m_sections->addWidget(figuresRow(m_body));
    if (!ActivityStats::toolRanking(m_days).isEmpty()) {
        m_sections->addWidget(toolsSection(m_body));
    }
    if (!m_achievements.isEmpty()) {
        auto* section = new QWidget(m_body);
        auto* column = new QVBoxLayout(section);
        column->setContentsMargins(0, 0, 0, 0);
        column->setSpacing(8);
        column->addWidget(activityLabel(QStringLiteral("ACHIEVEMENTS"), activityFont(10),
                                        TextTone::Secondary, section));
        column->addWidget(achievementChips(m_achievements, 10, 5, true, section));
        m_sections->addWidget(section);
    }
    // Tested on the whole log, so the years can show even when the chosen range has no activity.
    if (!reviewYears(m_allDays).isEmpty()) {
        m_sections->addWidget(yearsRow(m_body));
    }
}

QWidget* ActivityView::heatmapCard(QWidget* parent)
{
    auto* card = new ActivityPanel(16, 0.25, parent);
    auto* column = new QVBoxLayout(card);
    column->setContentsMargins(18, 18, 18, 18);
    column->setSpacing(10);
    if (ActivityStats::activeDays(m_days) > 0) {
        m_heatmap =
            new ActivityHeatmap({11.0, 3.0, true, true}, m_services.preferences, card, m_calendar);
        m_heatmap->setDays(m_days);
        connect(m_heatmap, &ActivityHeatmap::hoveredDayChanged, this, &ActivityView::updateCaption);
        column->addWidget(m_heatmap);
        m_caption = activityLabel(QString(), activityFont(11), TextTone::Tertiary, card);
        // A fixed height keeps the card from changing size as the text switches between the legend
        // and a hovered day.
        m_caption->setFixedHeight(14);
        column->addWidget(m_caption);
        updateCaption();
        return card;
    }
    auto* empty = new QWidget(card);
    auto* text = new QVBoxLayout(empty);
    text->setContentsMargins(0, 22, 0, 22);
    text->setSpacing(6);
    text->addWidget(activityLabel(QStringLiteral("Nothing here yet"),
                                  activityFont(13, QFont::DemiBold), TextTone::Primary, empty));
    QLabel* explanation = activityLabel(
        QStringLiteral("Quillmere records a day the first time it sees you use one of your AI "
                       "tools. Come back tomorrow and there will be a square."),
        activityFont(12), TextTone::Secondary, empty);
    explanation->setWordWrap(true);
    // At a fixed width the label's wrapped height is known: reserve it, so no line is cut.
    explanation->setFixedWidth(460);
    explanation->setMinimumHeight(explanation->heightForWidth(460));
    text->addWidget(explanation);
    column->addWidget(empty);
    return card;
}

// Shows the hovered day, or the legend that suits the background when there is none. Does nothing
// without a map, as a palette change can arrive while the page is empty.
void ActivityView::updateCaption()
{
    if (!m_caption || !m_heatmap) {
        return;
    }
    const std::optional<ActivityDay> hovered = m_heatmap->hoveredDay();
    ui::kit::setTextTint(*m_caption,
                         hovered ? system::SymbolTint::Secondary : system::SymbolTint::Tertiary);
    const QString& legend = ui::kit::isDark(palette()) ? kDarkActivityCaption : kActivityCaption;
    m_caption->setText(hovered ? ActivityHeatmap::dayDescription(*hovered, m_calendar) : legend);
}

void ActivityView::changeEvent(QEvent* event)
{
    QWidget::changeEvent(event);
    // The legend's wording depends on whether the background is dark, so it is chosen again here.
    if (event->type() == QEvent::PaletteChange) {
        updateCaption();
    }
}

// All four figures come from m_days and so cover the chosen range only: a streak that began before
// the range is counted from its first day.
QWidget* ActivityView::figuresRow(QWidget* parent)
{
    const QString today = m_calendar.dayKey(m_services.clock.now());
    const QList<QPair<QString, QString>> figures{
        {dayCount(ActivityStats::currentStreak(m_days, today, m_calendar)),
         QStringLiteral("Current streak")},
        {dayCount(ActivityStats::longestStreak(m_days, m_calendar)),
         QStringLiteral("Longest streak")},
        {QString::number(ActivityStats::activeDays(m_days)), QStringLiteral("Active days")},
        {weekdayName(ActivityStats::busiestWeekday(m_days, m_calendar)),
         QStringLiteral("Busiest day")},
    };
    return figureRow(figures, 22, parent);
}

QWidget* ActivityView::toolsSection(QWidget* parent)
{
    auto* section = new QWidget(parent);
    auto* column = new QVBoxLayout(section);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(8);
    column->addWidget(
        activityLabel(QStringLiteral("TOOLS"), activityFont(10), TextTone::Secondary, section));
    auto* row = new QHBoxLayout();
    row->setSpacing(14);
    for (const ActivityStats::ToolCount& tool :
         ActivityStats::toolRanking(m_days).mid(0, kShownTools)) {
        auto* entry = new QHBoxLayout();
        entry->setSpacing(6);
        entry->addWidget(new ToolDot(toolColor(tool.first), section));
        entry->addWidget(
            activityLabel(toolName(tool.first), activityFont(12), TextTone::Primary, section));
        entry->addWidget(activityFigure(QString::number(tool.second), activityFont(12),
                                        TextTone::Secondary, section));
        row->addLayout(entry);
    }
    row->addStretch();
    column->addLayout(row);
    return section;
}

QWidget* ActivityView::yearsRow(QWidget* parent)
{
    auto* panel = new ActivityPanel(14, 0.2, parent);
    auto* row = new QHBoxLayout(panel);
    row->setContentsMargins(14, 14, 14, 14);
    row->setSpacing(10);
    row->addWidget(activityLabel(QStringLiteral("Your year with AI"), activityFont(12),
                                 TextTone::Primary, panel));
    row->addStretch();
    for (const int year : reviewYears(m_allDays)) {
        auto* button = new QPushButton(QString::number(year), panel);
        button->setObjectName(QStringLiteral("year"));
        // Captures the year by value, because the loop variable is gone by the time the button is
        // clicked.
        connect(button, &QPushButton::clicked, this, [this, year] { openYearInReview(year); });
        row->addWidget(button);
    }
    return panel;
}

// The sheet gets its own list of the days now on the page, so a load that ends while it is open
// does not change its card. open() returns at once, and the delete-on-close attribute later
// disposes of the sheet.
void ActivityView::openShareSheet()
{
    auto* sheet = new ActivityShareSheet(m_days, m_services.desktop, m_services.clock,
                                         m_services.preferences, this, m_calendar);
    sheet->setAttribute(Qt::WA_DeleteOnClose);
    sheet->open();
}

// Opens the window first and loads it afterwards, so it appears without waiting for the data.
// Closing it deletes it, which the guarded pointer shows as null if the task has yet to run.
void ActivityView::openYearInReview(int year)
{
    auto* review = new YearInReviewView(year, m_services, this, m_calendar);
    review->setAttribute(Qt::WA_DeleteOnClose);
    review->open();
    base::startDetached([review = QPointer<YearInReviewView>(review)]() -> QCoro::Task<> {
        if (review) {
            co_await review->load();
        }
    });
}

void ActivityView::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    // Only the first show loads; without the flag each return to the page would start another
    // import.
    if (m_shownOnce) {
        return;
    }
    m_shownOnce = true;
    base::startDetached([self = QPointer<ActivityView>(this)]() -> QCoro::Task<> {
        if (self) {
            co_await self->load();
        }
    });
}

} // namespace quillmere::activity
