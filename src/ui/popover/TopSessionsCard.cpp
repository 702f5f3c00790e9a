#include "ui/popover/TopSessionsCard.h"

#include "base/Clock.h"
#include "base/Preferences.h"
#include "core/ModelNames.h"
#include "providers/codex/NumberFormats.h"
#include "system/Symbols.h"
#include "ui/kit/CardStyle.h"
#include "ui/kit/ElidedLabel.h"
#include "ui/kit/TextLabel.h"

#include <QFrame>
#include <QHBoxLayout>
#include <QIcon>
#include <QLabel>
#include <QLocale>
#include <QToolButton>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>

namespace quillmere::ui::popover {
namespace {

using providers::codex::formatCompactDollars;
using providers::codex::formatTokenCount;
namespace Ranking = insights::SessionUsageRanking;

const QString kPeriodKey = QStringLiteral("QM.topSessions.period");
const QString kScopeKey = QStringLiteral("QM.topSessions.scope");
const QString kExpandedKey = QStringLiteral("QM.topSessions.expanded");
const QString kTopSessionsDot = QStringLiteral(" \u00B7 ");
constexpr int kUsualWindowDays = 30;
constexpr int kFlagMultiple = 2;

// A capsule segment of a picker; `current` draws it filled with `tint`.
QToolButton* segment(const QString& text, const QString& name, bool current, const QColor& tint,
                     QWidget* parent)
{
    auto* button = new QToolButton(parent);
    button->setObjectName(name);
    button->setText(text);
    button->setCheckable(true);
    button->setChecked(current);
    button->setAutoRaise(true);
    QFont font = button->font();
    font.setPixelSize(9);
    font.setWeight(QFont::DemiBold);
    button->setFont(font);
    button->setFixedHeight(14);
    QColor fill = tint;
    fill.setAlphaF(0.16f);
    const QColor textColor = current ? tint : kit::secondaryText(parent->palette());
    button->setStyleSheet(
        QStringLiteral("QToolButton { border: none; border-radius: 7px; "
                       "padding: 0 7px; color: %1; background: %2; }")
            .arg(textColor.name(QColor::HexArgb),
                 current ? fill.name(QColor::HexArgb) : QStringLiteral("transparent")));
    return button;
}

} // namespace

TopSessionsCard::TopSessionsCard(Content content, base::Preferences& preferences,
                                 base::Clock& clock, base::Calendar calendar, QWidget* parent)
    : kit::CardPanel(QString(), parent)
    , m_content(std::move(content))
    , m_preferences(preferences)
    , m_clock(clock)
    , m_calendar(std::move(calendar))
{
    setObjectName(QStringLiteral("topSessions"));
    auto* holder = new QWidget(this);
    m_body = new QVBoxLayout(holder);
    m_body->setContentsMargins(0, 0, 0, 0);
    m_body->setSpacing(6);
    contentLayout()->addWidget(holder);
    connect(&m_preferences, &base::Preferences::changed, this, [this](const QString& key) {
        if (key == kPeriodKey || key == kScopeKey || key == kExpandedKey) {
            rebuild();
        }
    });
    rebuild();
}

TopSessionsCard::Period TopSessionsCard::period() const
{
    return Ranking::periodFromRaw(m_preferences.string(kPeriodKey).value_or(QString()))
        .value_or(Period::Today);
}

TopSessionsCard::Scope TopSessionsCard::scope() const
{
    return Ranking::scopeFromRaw(m_preferences.string(kScopeKey).value_or(QString()))
        .value_or(Scope::Period);
}

bool TopSessionsCard::isExpanded() const
{
    return m_preferences.boolValue(kExpandedKey).value_or(false);
}

QList<insights::SessionUsage> TopSessionsCard::rankedSessions(const Content& content, Period period,
                                                              Scope scope, base::Instant now,
                                                              const base::Calendar& calendar)
{
    if (content.published) {
        const widgets::WidgetTopSessions& lists = *content.published;
        const bool whole = scope == Scope::Whole;
        const QList<widgets::WidgetSessionRow>& rows =
            period == Period::Today  ? (whole ? lists.todayWhole : lists.today)
            : period == Period::Week ? (whole ? lists.weekWhole : lists.week)
                                     : lists.all;
        QList<insights::SessionUsage> sessions;
        for (qsizetype i = 0; i < rows.size(); ++i) {
            sessions.append(publishedSession(i, rows.at(i)));
        }
        return sessions;
    }
    const base::Instant cutoff = Ranking::periodStart(period, calendar, now);
    QList<insights::SessionUsage> entered;
    if (period == Period::All) {
        for (const insights::SessionUsage& session :
             Ranking::combine(content.allTimeSessions, content.sessions)) {
            if (std::optional<insights::SessionUsage> kept = session.since(cutoff)) {
                entered.append(std::move(*kept));
            }
        }
    } else {
        for (const insights::SessionUsage& session : content.sessions) {
            std::optional<insights::SessionUsage> inPeriod = session.since(cutoff);
            if (!inPeriod) {
                continue;
            }
            entered.append(scope == Scope::Period ? std::move(*inPeriod) : session);
        }
    }
    std::stable_sort(entered.begin(), entered.end(), Ranking::ranksBefore);
    if (entered.size() > kMaxRows) {
        entered.resize(kMaxRows);
    }
    return entered;
}

std::optional<double> TopSessionsCard::usualCost(const Content& content, base::Instant now)
{
    if (content.published) {
        return content.published->usual;
    }
    return Ranking::medianSessionCost(content.sessions, now);
}

insights::SessionUsage TopSessionsCard::publishedSession(qsizetype index,
                                                         const widgets::WidgetSessionRow& row)
{
    insights::SessionUsage session;
    // Index and start keep ids apart when two rows share a start.
    session.id = QStringLiteral("published-%1-%2")
                     .arg(index)
                     .arg(static_cast<qint64>(std::trunc(row.start.secondsSince1970)));
    session.title = row.title;
    session.project = row.project;
    session.device = row.device;
    session.start = row.start;
    session.end = row.end;
    insights::SessionModelUsage usage;
    usage.inputTokens = row.tokens;
    usage.cost = row.cost;
    session.days[row.start][QString()] = usage;
    return session;
}

std::optional<QString> TopSessionsCard::subtitle(const insights::SessionUsage& session)
{
    QStringList parts;
    if (session.project && !session.project->isEmpty()) {
        parts.append(*session.project);
    }
    if (session.device) {
        parts.append(*session.device);
    }
    if (parts.isEmpty()) {
        return std::nullopt;
    }
    return parts.join(kTopSessionsDot);
}

std::optional<QString> TopSessionsCard::durationText(double seconds)
{
    const auto minutes = static_cast<qint64>(seconds / 60.0);
    if (minutes < 1) {
        return std::nullopt;
    }
    if (minutes > 59) {
        const qint64 hours = minutes / 60;
        const qint64 rest = minutes % 60;
        return rest == 0 ? QString::number(hours) + QStringLiteral(" h")
                         : QString::number(hours) + QStringLiteral(" h ") + QString::number(rest) +
                               QStringLiteral(" min");
    }
    return QString::number(minutes) + QStringLiteral(" min");
}

QString TopSessionsCard::multipleText(double multiple)
{
    if (multiple < 10.0) {
        return QString::number(multiple, 'f', 1) + QLatin1Char('x');
    }
    return QString::number(static_cast<qint64>(std::round(multiple))) + QLatin1Char('x');
}

QString TopSessionsCard::dayMonthText(base::Instant instant, base::Instant now,
                                      const base::Calendar& calendar)
{
    const QDate date = calendar.date(instant);
    const QLocale locale;
    QString text = locale.toString(date, QStringLiteral("d MMM"));
    if (date.year() != calendar.date(now).year()) {
        text += QLatin1Char(' ') + QString::number(date.year());
    }
    return text;
}

QString TopSessionsCard::whenText(base::Instant instant, base::Instant now,
                                  const base::Calendar& calendar)
{
    const QLocale locale;
    // Hours and minutes only: some locales' short form carries seconds.
    QString format = locale.timeFormat(QLocale::ShortFormat);
    format.remove(QStringLiteral(":ss"));
    const QString time = locale.toString(calendar.local(instant).time(), format);
    const QDate day = calendar.date(instant);
    const QDate today = calendar.date(now);
    if (day == today) {
        return time;
    }
    if (day == today.addDays(-1)) {
        return QStringLiteral("Yesterday ") + time;
    }
    if (instant >= Ranking::periodStart(Period::Week, calendar, now)) {
        return locale.dayName(day.dayOfWeek(), QLocale::ShortFormat) + QLatin1Char(' ') + time;
    }
    return dayMonthText(instant, now, calendar);
}

QString TopSessionsCard::dateText(const insights::SessionUsage& session, base::Instant now,
                                  const base::Calendar& calendar)
{
    if (calendar.date(session.start) == calendar.date(session.end)) {
        const QString when = whenText(session.start, now, calendar);
        const std::optional<QString> duration =
            durationText(std::max(0.0, session.end - session.start));
        return duration ? when + kTopSessionsDot + *duration : when;
    }
    if (session.end < Ranking::periodStart(Period::Week, calendar, now)) {
        return dayMonthText(session.start, now, calendar) + QStringLiteral(" to ") +
               dayMonthText(session.end, now, calendar);
    }
    return QStringLiteral("since ") + whenText(session.start, now, calendar);
}

QString TopSessionsCard::rowHelp(const insights::SessionUsage& session,
                                 std::optional<double> multiple,
                                 const std::optional<QString>& resumeCommand)
{
    QStringList lines;
    if (session.title) {
        lines.append(*session.title);
    }
    if (session.project) {
        lines.append(QStringLiteral("Project: ") + *session.project);
    }
    if (session.device) {
        lines.append(QStringLiteral("Ran on ") + *session.device);
    }
    insights::SessionModelUsage sum;
    for (const insights::SessionModelUsage& usage : session.allModelUsages()) {
        sum += usage;
    }
    lines.append(QStringLiteral("Input ") + formatTokenCount(sum.inputTokens) +
                 QStringLiteral(" \u00B7 Output ") + formatTokenCount(sum.outputTokens) +
                 QStringLiteral(" \u00B7 Cache ") +
                 formatTokenCount(sum.cacheReadTokens + sum.cacheCreationTokens));
    const insights::SessionModelMap totals = session.modelTotals();
    QList<QPair<QString, double>> byCost;
    for (auto it = totals.cbegin(); it != totals.cend(); ++it) {
        byCost.append({it.key(), it.value().cost});
    }
    std::sort(byCost.begin(), byCost.end(),
              [](const auto& a, const auto& b) { return a.second > b.second; });
    QStringList names;
    for (const auto& [model, cost] : byCost) {
        Q_UNUSED(cost);
        if (const std::optional<QString> name = core::prettyModelName(model)) {
            names.append(*name);
        }
    }
    if (!names.isEmpty()) {
        lines.append(QStringLiteral("Models: ") + names.join(QStringLiteral(", ")));
    }
    if (multiple) {
        lines.append(multipleText(*multiple) + QStringLiteral(" a usual session"));
    }
    // Another machine's session cannot be resumed here.
    if (!session.device && resumeCommand) {
        lines.append(QStringLiteral("Resume: ") + *resumeCommand + QLatin1Char(' ') + session.id);
    }
    return lines.join(QLatin1Char('\n'));
}

QString TopSessionsCard::scopeTitle(Scope scope, Period period)
{
    if (scope == Scope::Whole) {
        return QStringLiteral("Whole session");
    }
    return period == Period::Week ? QStringLiteral("7-day use") : QStringLiteral("Today's use");
}

QString TopSessionsCard::scopeExplanation(Period period, Scope scope)
{
    const QString when =
        period == Period::Week ? QStringLiteral("in the last 7 days") : QStringLiteral("today");
    const QString lead = scope == Scope::Whole
                             ? QStringLiteral("Costs count each session in full, for sessions "
                                              "active ")
                             : QStringLiteral("Costs count only what each session used ");
    return lead + when + QStringLiteral(". Usual is the median whole session over ") +
           QString::number(kUsualWindowDays) + QStringLiteral(" days; ") +
           QString::number(kFlagMultiple) + QStringLiteral("x or more is flagged.");
}

QString TopSessionsCard::emptyText(Period period)
{
    switch (period) {
    case Period::Today:
        return QStringLiteral("No sessions yet today.");
    case Period::Week:
        return QStringLiteral("No sessions in the last 7 days.");
    case Period::All:
        break;
    }
    return QStringLiteral("No sessions yet.");
}

void TopSessionsCard::clear()
{
    while (QLayoutItem* item = m_body->takeAt(0)) {
        if (QWidget* widget = item->widget()) {
            // A picker button of the old rows may be the sender being handled right now.
            widget->hide();
            widget->deleteLater();
        }
        delete item;
    }
}

void TopSessionsCard::rebuild()
{
    clear();
    const base::Instant now = m_clock.now();
    const QList<insights::SessionUsage> ranked =
        rankedSessions(m_content, period(), scope(), now, m_calendar);
    const std::optional<double> usual = usualCost(m_content, now);
    m_body->addWidget(header());
    QWidget* parent = m_body->parentWidget();
    if (ranked.isEmpty()) {
        QLabel* empty = kit::textLabel(emptyText(period()), kit::captionFont(),
                                       kit::tertiaryText(palette()), parent);
        empty->setObjectName(QStringLiteral("emptyText"));
        m_body->addWidget(empty);
    }
    const qsizetype shown = isExpanded() ? ranked.size() : std::min(ranked.size(), kCollapsedRows);
    for (qsizetype i = 0; i < shown; ++i) {
        m_body->addWidget(sessionRow(ranked.at(i), usual));
    }
    auto* divider = new QFrame(parent);
    divider->setFrameShape(QFrame::HLine);
    divider->setEnabled(false);
    m_body->addWidget(divider);
    m_body->addWidget(footer(ranked.size(), usual));
}

QWidget* TopSessionsCard::header()
{
    auto* row = new QWidget(m_body->parentWidget());
    auto* layout = new QHBoxLayout(row);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(5);
    layout->addWidget(kit::textLabel(QStringLiteral("Top Sessions"),
                                     kit::caption2Font(QFont::Medium),
                                     palette().color(QPalette::WindowText), row));
    layout->addStretch(1);
    const Period current = period();
    const struct {
        Period period;
        QString label;
        QString tip;
    } segments[] = {
        {Period::Today, QStringLiteral("Today"), QStringLiteral("Sessions used today.")},
        {Period::Week, QStringLiteral("7 Days"),
         QStringLiteral("Sessions used in the last 7 days.")},
        {Period::All, QStringLiteral("All"),
         QStringLiteral("The costliest sessions Quillmere has seen, kept even after their logs "
                        "are deleted.")},
    };
    for (const auto& each : segments) {
        QToolButton* button =
            segment(each.label, QStringLiteral("period.") + Ranking::toRaw(each.period),
                    each.period == current, m_content.accentColor, row);
        button->setToolTip(each.tip);
        button->setAccessibleName(each.label);
        const Period chosen = each.period;
        connect(button, &QToolButton::clicked, this, [this, chosen] {
            if (chosen != period()) {
                m_preferences.setString(kPeriodKey, Ranking::toRaw(chosen));
            } else {
                rebuild(); // keeps the segment checked
            }
        });
        layout->addWidget(button);
    }
    return row;
}

QWidget* TopSessionsCard::sessionRow(const insights::SessionUsage& session,
                                     std::optional<double> usual)
{
    const base::Instant now = m_clock.now();
    const std::optional<double> multiple = session.costMultiple(usual);
    auto* row = new QWidget(m_body->parentWidget());
    row->setObjectName(QStringLiteral("sessionRow"));
    row->setToolTip(rowHelp(session, multiple, m_content.resumeCommand));
    auto* lines = new QVBoxLayout(row);
    lines->setContentsMargins(0, 0, 0, 0);
    lines->setSpacing(1);
    const QPalette& pal = palette();

    auto* titleLine = new QHBoxLayout();
    titleLine->setSpacing(6);
    // Titles are whole first prompts: they give way to the figures beside them.
    QLabel* title = kit::elidedTextLabel(
        session.title.value_or(session.project.value_or(QStringLiteral("Untitled session"))),
        kit::captionFont(), pal.color(QPalette::WindowText), row);
    title->setObjectName(QStringLiteral("sessionTitle"));
    titleLine->addWidget(title, 1);
    if (multiple) {
        QFont flagFont = kit::caption2Font(QFont::Bold);
        flagFont.setPixelSize(9);
        QLabel* flag = kit::textLabel(multipleText(*multiple), flagFont, QColor(255, 149, 0), row);
        flag->setObjectName(QStringLiteral("flag"));
        flag->setStyleSheet(QStringLiteral("QLabel { background: rgba(255,149,0,36); "
                                           "border-radius: 6px; padding: 1px 5px; }"));
        titleLine->addWidget(flag);
    }
    QLabel* value = kit::textLabel(formatCompactDollars(session.totalCost()), kit::captionFont(),
                                   pal.color(QPalette::WindowText), row);
    value->setObjectName(QStringLiteral("sessionValue"));
    titleLine->addWidget(value);
    lines->addLayout(titleLine);

    auto* detailLine = new QHBoxLayout();
    detailLine->setSpacing(6);
    const QString date = dateText(session, now, m_calendar);
    const std::optional<QString> prefix = subtitle(session);
    QLabel* detail = kit::elidedTextLabel(prefix ? *prefix + kTopSessionsDot + date : date,
                                          kit::caption2Font(), kit::tertiaryText(pal), row);
    detail->setObjectName(QStringLiteral("sessionDetail"));
    detailLine->addWidget(detail, 1);
    detailLine->addWidget(
        kit::textLabel(formatTokenCount(session.totalTokens()) + QStringLiteral(" tokens"),
                       kit::caption2Font(), kit::tertiaryText(pal), row));
    lines->addLayout(detailLine);
    return row;
}

QWidget* TopSessionsCard::footer(qsizetype count, std::optional<double> usual)
{
    auto* row = new QWidget(m_body->parentWidget());
    auto* layout = new QHBoxLayout(row);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(4);
    const Period currentPeriod = period();
    if (currentPeriod != Period::All) {
        const Scope current = scope();
        for (const Scope each : {Scope::Period, Scope::Whole}) {
            const QString title = scopeTitle(each, currentPeriod);
            QToolButton* button =
                segment(title, QStringLiteral("scope.") + Ranking::toRaw(each), each == current,
                        palette().color(QPalette::WindowText), row);
            button->setAccessibleName(title);
            button->setToolTip(scopeExplanation(currentPeriod, current));
            connect(button, &QToolButton::clicked, this, [this, each] {
                if (each != scope()) {
                    m_preferences.setString(kScopeKey, Ranking::toRaw(each));
                } else {
                    rebuild();
                }
            });
            layout->addWidget(button);
        }
    }
    layout->addStretch(1);
    if (count > kCollapsedRows) {
        const bool expanded = isExpanded();
        auto* expand = new QToolButton(row);
        expand->setObjectName(QStringLiteral("expand"));
        expand->setAutoRaise(true);
        expand->setText(expanded ? QString()
                                 : QStringLiteral("+") + QString::number(count - kCollapsedRows));
        expand->setToolButtonStyle(expanded ? Qt::ToolButtonIconOnly
                                            : Qt::ToolButtonTextBesideIcon);
        expand->setLayoutDirection(Qt::RightToLeft); // the chevron after the count
        expand->setIcon(QIcon(system::symbolPixmap(expanded ? QStringLiteral("chevron.up")
                                                            : QStringLiteral("chevron.down"),
                                                   10, kit::secondaryText(palette()), 2.0)));
        expand->setToolTip(QStringLiteral("Show the top ") +
                           QString::number(expanded ? kCollapsedRows : kMaxRows) +
                           QStringLiteral(" sessions"));
        expand->setAccessibleName(expanded ? QStringLiteral("Show fewer sessions")
                                           : QStringLiteral("Show ") +
                                                 QString::number(count - kCollapsedRows) +
                                                 QStringLiteral(" more sessions"));
        connect(expand, &QToolButton::clicked, this,
                [this] { m_preferences.setBool(kExpandedKey, !isExpanded()); });
        layout->addWidget(expand);
    }
    if (usual) {
        const QPalette& pal = palette();
        layout->addWidget(kit::textLabel(QStringLiteral("Usual"), kit::caption2Font(),
                                         kit::tertiaryText(pal), row));
        QLabel* amount = kit::textLabel(formatCompactDollars(*usual), kit::caption2Font(),
                                        kit::secondaryText(pal), row);
        amount->setObjectName(QStringLiteral("usual"));
        layout->addWidget(amount);
    }
    return row;
}

} // namespace quillmere::ui::popover
