/*
 * Draws a ranked list of sessions by cost or tokens, with pickers for the period, the way of
 * counting and the length of the list. The choices live in the preferences: a click writes a key,
 * the preferences' change signal calls rebuild(), and that empties the body and lays out header,
 * rows and footer again from the stored values. Ranking and wording sit in functions that take the
 * content, the instant and the calendar as arguments, apart from the widgets. Published content
 * arrives as ready lists and is dressed up as sessions, so the same row code shows both kinds.
 */
#include "ui/popover/TopSessionsCard.h"

#include "base/Clock.h"
#include "base/Preferences.h"
#include "base/Saturating.h"
#include "core/ModelNames.h"
#include "providers/codex/NumberFormats.h"
#include "system/Symbols.h"
#include "ui/kit/CardStyle.h"
#include "ui/kit/ElidedLabel.h"
#include "ui/kit/ProviderAccent.h"
#include "ui/kit/ProviderAccentFollow.h"
#include "ui/kit/TextLabel.h"
#include "ui/kit/UsageDetailRow.h"

#include <QEvent>
#include <QFontMetrics>
#include <QFontMetricsF>
#include <QFrame>
#include <QHBoxLayout>
#include <QIcon>
#include <QLabel>
#include <QLocale>
#include <QPalette>
#include <QSizePolicy>
#include <QSpacerItem>
#include <QToolButton>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>

namespace quillmere::ui::popover {
namespace {

using providers::codex::formatCompactDollars;
using providers::codex::formatTokenCount;
namespace Ranking = insights::SessionUsageRanking;

// The listener in the constructor names these three keys. A further setting that alters the card
// has to be added there too, or the card won't redraw when it changes.
const QString kPeriodKey = QStringLiteral("QM.topSessions.period");
const QString kScopeKey = QStringLiteral("QM.topSessions.scope");
const QString kExpandedKey = QStringLiteral("QM.topSessions.expanded");
const QString kTopSessionsDot = QStringLiteral(" \u00B7 ");
// This and the multiple below go into the wording of scopeExplanation(). The median and the
// multiples come from medianSessionCost() and costMultiple(), which aren't passed these numbers,
// so a change here changes the words alone.
constexpr int kUsualWindowDays = 30;
constexpr int kFlagMultiple = 2;
constexpr int kFlagPadY = 1;

// How one picker draws its segments.
struct SegmentLook {
    QColor text; // the current segment's text; the others are secondary
    QColor fill; // behind the current segment
    QFont::Weight weight;
    int padding; // on each side of the text
};

// A capsule segment of a picker, 14 high; `current` draws it filled.
QToolButton* segment(const QString& text, const QString& name, bool current,
                     const SegmentLook& look, QWidget* parent)
{
    auto* button = new QToolButton(parent);
    button->setObjectName(name);
    button->setText(text);
    // A click on a checkable button flips it, so clicking the current segment would leave the
    // picker with nothing checked. The click handlers rebuild the card in that case.
    button->setCheckable(true);
    button->setChecked(current);
    button->setAutoRaise(true);
    // The font measured here has to be the one the button draws with. The width is the text
    // rounded up to a whole pixel plus padding on both sides: text 30.2 wide with padding 7 gives
    // 31 + 14 = 45.
    const QFont font = kit::pointFont(9, look.weight);
    button->setFont(font);
    // As wide as its text and padding: the style's own button margins would widen the picker.
    button->setFixedSize(static_cast<int>(std::ceil(QFontMetricsF(font).horizontalAdvance(text))) +
                             2 * look.padding,
                         14);
    const QColor textColor = current ? look.text : kit::secondaryText(parent->palette());
    // HexArgb keeps the alpha in the colour's name; the plain form drops it and would draw the
    // faint fill solid. The radius of 7 is half the height of 14, which rounds the ends fully.
    button->setStyleSheet(
        QStringLiteral("QToolButton { border: none; border-radius: 7px; "
                       "padding: 0 %1px; color: %2; background: %3; }")
            .arg(look.padding)
            .arg(textColor.name(QColor::HexArgb),
                 current ? look.fill.name(QColor::HexArgb) : QStringLiteral("transparent")));
    return button;
}

// Counts cached tokens as well as input and output. The additions saturate, so a huge total stays
// at the limit instead of wrapping to a negative number and losing a comparison it should win.
qint64 modelTokens(const insights::SessionModelUsage& usage)
{
    return base::saturatingAdd(
        base::saturatingAdd(usage.inputTokens, usage.outputTokens),
        base::saturatingAdd(usage.cacheReadTokens, usage.cacheCreationTokens));
}

QColor withAlpha(QColor color, float alpha)
{
    // Replaces the alpha instead of scaling it: a colour that is already half clear takes the new
    // value as it stands. The caller's colour is untouched, since this one is a copy.
    color.setAlphaF(alpha);
    return color;
}

// The capsule a picker's segments sit on, padded on every side; `stroke` outlines it when set,
// its half-point line drawn as one pixel at half the strength.
QFrame* pickerCapsule(const QString& name, const QColor& fill, const std::optional<QColor>& stroke,
                      QWidget* parent)
{
    auto* capsule = new QFrame(parent);
    capsule->setObjectName(name);
    // The style is tied to the object name, so child widgets that are frames too don't inherit the
    // fill and border. The radius of 9 is half of a segment's 14 plus the margins of 2 above and
    // below.
    capsule->setStyleSheet(
        QStringLiteral("QFrame#%1 { background: %2; border: %3; border-radius: 9px; }")
            .arg(name, fill.name(QColor::HexArgb),
                 stroke ? QStringLiteral("1px solid ") +
                              withAlpha(*stroke, float(stroke->alphaF()) / 2).name(QColor::HexArgb)
                        : QStringLiteral("none")));
    auto* row = new QHBoxLayout(capsule);
    row->setContentsMargins(2, 2, 2, 2);
    row->setSpacing(1);
    return capsule;
}

} // namespace

// The preferences are held by reference and have to outlive the card.
TopSessionsCard::TopSessionsCard(Content content, base::Preferences& preferences,
                                 base::Clock& clock, base::Calendar calendar, QWidget* parent)
    : kit::CardPanel(QString(), parent)
    , m_content(std::move(content))
    , m_preferences(preferences)
    , m_clock(clock)
    , m_calendar(std::move(calendar))
{
    setObjectName(QStringLiteral("topSessions"));
    // The rows get a holder of their own, so clear() can empty its layout without touching
    // anything else in the panel's content layout.
    auto* holder = new QWidget(this);
    m_body = new QVBoxLayout(holder);
    m_body->setContentsMargins(0, 0, 0, 0);
    m_body->setSpacing(6);
    contentLayout()->addWidget(holder);
    // The card follows the stored keys whoever writes them, so a change made elsewhere shows here
    // as well. With the card as context, the connection ends when the card is destroyed.
    connect(&m_preferences, &base::Preferences::changed, this, [this](const QString& key) {
        if (key == kPeriodKey || key == kScopeKey || key == kExpandedKey) {
            rebuild();
        }
    });
    // The first fill has to wait until m_body is set, since rebuild() clears it and parents the
    // new widgets to its holder.
    rebuild();
}

// A missing value and one that can't be read as a period both fall back to today, so a stale
// string in the preferences can't leave the card without a period.
TopSessionsCard::Period TopSessionsCard::period() const
{
    return Ranking::periodFromRaw(m_preferences.string(kPeriodKey).value_or(QString()))
        .value_or(Period::Today);
}

// Falls back in the same way, to counting just what was used within the period.
TopSessionsCard::Scope TopSessionsCard::scope() const
{
    return Ranking::scopeFromRaw(m_preferences.string(kScopeKey).value_or(QString()))
        .value_or(Scope::Period);
}

// Collapsed until a choice has been stored.
bool TopSessionsCard::isExpanded() const
{
    return m_preferences.boolValue(kExpandedKey).value_or(false);
}

// Gives the list in display order, which rebuild() relies on when it draws just the first rows.
// Published lists keep their order and length; other sessions are filtered by period, sorted and
// cut to kMaxRows.
QList<insights::SessionUsage> TopSessionsCard::rankedSessions(const Content& content, Period period,
                                                              Scope scope, base::Instant now,
                                                              const base::Calendar& calendar)
{
    // There is a ready list for each pairing of Today or Week with a scope, so no cutoff, sort or
    // row limit is applied. All has a single list, and the scope makes no difference to it.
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
    // All joins the all-time sessions with the current ones and takes what since() keeps, whatever
    // the scope is. This is why footer() shows no scope picker for it.
    if (period == Period::All) {
        for (const insights::SessionUsage& session :
             Ranking::combine(content.allTimeSessions, content.sessions)) {
            if (std::optional<insights::SessionUsage> kept = session.since(cutoff)) {
                entered.append(std::move(*kept));
            }
        }
    } else {
        for (const insights::SessionUsage& session : content.sessions) {
            // since() yields the session's use from the cutoff on, or nothing if it had none. In
            // the whole scope that result is just a test, and the full session goes in: with 5
            // dollars spent before the cutoff and 2 after, it counts as 2 by period and as 7
            // whole.
            std::optional<insights::SessionUsage> inPeriod = session.since(cutoff);
            if (!inPeriod) {
                continue;
            }
            entered.append(scope == Scope::Period ? std::move(*inPeriod) : session);
        }
    }
    // Sessions that tie keep the order they came in, so equal rows don't swap places between
    // rebuilds. The cut has to follow the sort, or sessions would be dropped by arrival and not by
    // rank.
    std::stable_sort(entered.begin(), entered.end(), Ranking::ranksBefore);
    if (entered.size() > kMaxRows) {
        entered.resize(kMaxRows);
    }
    return entered;
}

std::optional<double> TopSessionsCard::usualCost(const Content& content, base::Instant now)
{
    // A usual cost means nothing beside token figures, so a token ranking gets none, even when
    // published content carries one. The footer then leaves its figure out.
    if (content.ranksByTokens) {
        return std::nullopt;
    }
    if (content.published) {
        return content.published->usual;
    }
    // The median is taken over the content's sessions, not over the ranked list, so switching
    // period or scope leaves the usual figure as it is.
    return Ranking::medianSessionCost(content.sessions, now);
}

// Turns a published row into a session, so that sessionRow() and the text functions need no second
// version for published content.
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
    // The row has one merged token figure, so the whole of it goes in as input tokens. Totals come
    // out right, but the split between kinds means nothing, and rowHelp() prints just the sum for
    // published content.
    usage.inputTokens = row.tokens;
    usage.cost = row.cost;
    // Everything is booked under the start and a nameless model, as the row tells neither how the
    // use was spread over days nor which models it went to.
    session.days[row.start][QString()] = usage;
    return session;
}

// Picks the model with the most tokens from the session's totals, or nullopt when there are no
// models. The first one is taken even at 0 tokens. A tie goes to the lower name, so the result
// doesn't hang on the order of the map: with b at 500, a at 500 and c at 200 it is a.
std::optional<std::pair<QString, insights::SessionModelUsage>>
TopSessionsCard::dominantModel(const insights::SessionUsage& session)
{
    std::optional<std::pair<QString, insights::SessionModelUsage>> best;
    qint64 bestTokens = 0;
    const insights::SessionModelMap totals = session.modelTotals();
    for (auto it = totals.cbegin(); it != totals.cend(); ++it) {
        const qint64 tokens = modelTokens(it.value());
        // Unicode scalar order: UTF-8 bytes compare the same way.
        if (!best || tokens > bestTokens ||
            (tokens == bestTokens && it.key().toUtf8() < best->first.toUtf8())) {
            best = std::pair(it.key(), it.value());
            bestTokens = tokens;
        }
    }
    return best;
}

QString TopSessionsCard::valueText(const insights::SessionUsage& session, bool ranksByTokens)
{
    return ranksByTokens ? formatTokenCount(session.totalTokens())
                         : formatCompactDollars(session.totalCost());
}

// The trailing text complements valueText(). Beside a cost it gives the tokens; where the value is
// the token count already, it names the dominant model, or gives nullopt when there is no such
// model or no name to show for it.
std::optional<QString> TopSessionsCard::trailingDetail(const insights::SessionUsage& session,
                                                       bool ranksByTokens)
{
    if (!ranksByTokens) {
        return formatTokenCount(session.totalTokens()) + QStringLiteral(" tokens");
    }
    const auto dominant = dominantModel(session);
    return dominant ? core::prettyModelName(dominant->first) : std::nullopt;
}

// Joins project and device with a dot, leaving out an absent one, so a session with both reads
// "atlas · laptop". The nullopt for neither tells sessionRow() to drop the name label along with
// the dot before the date.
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

// Cuts to whole minutes without rounding up: 59 seconds give nullopt, 3599 give "59 min", 5430
// give "1 h 30 min" and 7200 give "2 h". Zero and negative lengths give nullopt too.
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

// Keeps one decimal below 10, where it still tells values apart, and rounds to a whole number from
// there on: 2.34 gives "2.3x" and 12.6 gives "13x".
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
    // Day and month in the order of the locale's own dates: "Mar 3" or "3 Mar".
    const QString dateFormat = locale.dateFormat(QLocale::ShortFormat);
    // Compares where the first day and month letters stand in the locale's pattern. In "M/d/yy"
    // the d is at 2 and the M at 0, so the month leads; in "dd/MM/yyyy" the d is at 0 and the M at
    // 3, so the day leads.
    const bool dayFirst = dateFormat.indexOf(u'd') < dateFormat.indexOf(u'M');
    // The year appears just when it differs from the current one. Seen in 2024, a date in 2023
    // reads "Mar 3, 2023" or "3 Mar 2023", while one in 2024 stays at day and month.
    const bool otherYear = date.year() != calendar.date(now).year();
    QString format = dayFirst ? QStringLiteral("d MMM") : QStringLiteral("MMM d");
    if (otherYear) {
        format += dayFirst ? QStringLiteral(" yyyy") : QStringLiteral(", yyyy");
    }
    return locale.toString(date, format);
}

// Says less about the time of day the further back the moment lies: today the time alone, then
// "Yesterday" or a weekday with the time, and beyond the week the date without a time. The nearer
// days would pass the week test as well, so they have to be tested first.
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
    // Compares calendar days, not a span of 24 hours: at 00:10 a session from 23:50 is already
    // yesterday's.
    if (day == today.addDays(-1)) {
        return QStringLiteral("Yesterday ") + time;
    }
    // Uses the same cutoff as the 7 Days list. Further back, a weekday alone could stand for
    // several dates.
    if (instant >= Ranking::periodStart(Period::Week, calendar, now)) {
        return locale.dayName(day.dayOfWeek(), QLocale::ShortFormat) + QLatin1Char(' ') + time;
    }
    return dayMonthText(instant, now, calendar);
}

// A session within one calendar day shows its start and length, as in "09:00 · 1 h 30 min". One
// that crosses midnight shows a range of dates if it ended before the week's cutoff, and otherwise
// "since" with its start.
QString TopSessionsCard::dateText(const insights::SessionUsage& session, base::Instant now,
                                  const base::Calendar& calendar)
{
    if (calendar.date(session.start) == calendar.date(session.end)) {
        const QString when = whenText(session.start, now, calendar);
        // An end before the start counts as a length of 0, which durationText() turns into
        // nullopt, so the time stands alone.
        const std::optional<QString> duration =
            durationText(std::max(0.0, session.end - session.start));
        return duration ? when + kTopSessionsDot + *duration : when;
    }
    // The end decides, not the start: a session begun two weeks ago and used yesterday is still
    // recent, so it reads "since" and the date it began.
    if (session.end < Ranking::periodStart(Period::Week, calendar, now)) {
        return dayMonthText(session.start, now, calendar) + QStringLiteral(" to ") +
               dayMonthText(session.end, now, calendar);
    }
    return QStringLiteral("since ") + whenText(session.start, now, calendar);
}

// Builds the tooltip with a line for each fact the session has and skips the rest. The row may
// shorten title, project and device to fit, and this is where they can be read whole.
QString TopSessionsCard::rowHelp(const insights::SessionUsage& session,
                                 std::optional<double> multiple, const Content& content)
{
    const bool byTokens = content.ranksByTokens;
    QStringList lines;
    if (session.title) {
        lines.append(*session.title);
    }
    if (session.project) {
        lines.append((byTokens ? QStringLiteral("Source: ") : QStringLiteral("Project: ")) +
                     *session.project);
    }
    if (session.device) {
        lines.append(QStringLiteral("Ran on ") + *session.device);
    }
    // Sums over the session as it was ranked. When just the use within the period counts, the
    // figures here cover that part too and agree with the row's value.
    insights::SessionModelUsage sum;
    for (const insights::SessionModelUsage& usage : session.allModelUsages()) {
        sum += usage;
    }
    // Published content is tested before the kind of ranking, because its merged token figure has
    // no split to show in either case.
    if (content.published) {
        lines.append(formatTokenCount(session.totalTokens()) + QStringLiteral(" tokens"));
    } else if (byTokens) {
        lines.append(
            QStringLiteral("About ") + formatTokenCount(sum.inputTokens) +
            QStringLiteral(" input \u00B7 ") + formatTokenCount(sum.outputTokens) +
            QStringLiteral(" output and thinking, estimated from the conversation's text"));
    } else {
        lines.append(
            QStringLiteral("Input ") + formatTokenCount(sum.inputTokens) +
            QStringLiteral(" \u00B7 Output ") + formatTokenCount(sum.outputTokens) +
            QStringLiteral(" \u00B7 Cache ") +
            formatTokenCount(base::saturatingAdd(sum.cacheReadTokens, sum.cacheCreationTokens)));
    }
    // Costliest model first; by tokens when ranking by tokens.
    const insights::SessionModelMap totals = session.modelTotals();
    // Tokens are turned into doubles so that one list and one comparison serve both rankings.
    QList<QPair<QString, double>> ranked;
    for (auto it = totals.cbegin(); it != totals.cend(); ++it) {
        ranked.append({it.key(), byTokens ? double(modelTokens(it.value())) : it.value().cost});
    }
    std::sort(ranked.begin(), ranked.end(),
              [](const auto& a, const auto& b) { return a.second > b.second; });
    QStringList names;
    for (const auto& entry : ranked) {
        // A model without a name to show is left out, and if none is left the whole line is
        // dropped.
        if (const std::optional<QString> name = core::prettyModelName(entry.first)) {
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
    if (!session.device && content.resumeCommand) {
        lines.append(QStringLiteral("Resume: ") + *content.resumeCommand + QLatin1Char(' ') +
                     session.id);
    }
    return lines.join(QLatin1Char('\n'));
}

QString TopSessionsCard::periodTip(Period period, bool ranksByTokens)
{
    switch (period) {
    case Period::Today:
        return QStringLiteral("Sessions used today.");
    case Period::Week:
        return QStringLiteral("Sessions used in the last 7 days.");
    // All leaves the switch because its sentence depends on the kind of ranking. Without a default
    // label, the compiler can warn when a new period isn't handled.
    case Period::All:
        break;
    }
    return ranksByTokens ? QStringLiteral("The largest sessions in the logs on this computer.")
                         : QStringLiteral("The costliest sessions Quillmere has seen, kept even "
                                          "after their logs are deleted.");
}

// The whole-session title is the same for both periods, while the other one names the period. A
// period other than Week reads as today, which suits footer(), as it asks for titles just for
// Today and Week.
QString TopSessionsCard::scopeTitle(Scope scope, Period period)
{
    if (scope == Scope::Whole) {
        return QStringLiteral("Whole session");
    }
    return period == Period::Week ? QStringLiteral("7-day use") : QStringLiteral("Today's use");
}

QString TopSessionsCard::scopeExplanation(Period period, Scope scope, bool ranksByTokens)
{
    const QString when =
        period == Period::Week ? QStringLiteral("in the last 7 days") : QStringLiteral("today");
    // The token text leaves out the sentence on the usual session, since usualCost() gives no
    // figure for a token ranking.
    if (ranksByTokens) {
        return (scope == Scope::Whole
                    ? QStringLiteral("Estimated tokens, counting each session in full, for "
                                     "sessions active ")
                    : QStringLiteral("Estimated tokens, counting only what each session used ")) +
               when + QLatin1Char('.');
    }
    const QString lead = scope == Scope::Whole
                             ? QStringLiteral("Costs count each session in full, for sessions "
                                              "active ")
                             : QStringLiteral("Costs count only what each session used ");
    // With the two constants filled in, the ending reads "over 30 days; 2x or more is flagged."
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
    // takeAt() hands the item to the caller, which has to delete it. Deleting a layout item
    // doesn't delete the widget it holds, so the widget is dealt with first.
    while (QLayoutItem* item = m_body->takeAt(0)) {
        if (QWidget* widget = item->widget()) {
            // A picker button of the old rows may be the sender being handled right now.
            widget->hide();
            // Deletion waits for the event loop, because destroying a button inside its own click
            // handler would crash. Until then the widget is still a child of the holder, and
            // hiding it keeps it from being painted over the new rows.
            widget->deleteLater();
        }
        delete item;
    }
}

bool TopSessionsCard::event(QEvent* event)
{
    // The base class goes first, so the accent is looked up after it has handled the event. Its
    // answer is returned whether or not the card is rebuilt.
    const bool handled = kit::CardPanel::event(event);
    // The host sets the account's tag colour once the card is placed.
    if (kit::providerAccentMoved(*this, *event, m_drawnAccent,
                                 [this] { return kit::providerAccentColor(*this); })) {
        // This also renews m_drawnAccent, so the next event is compared with the colour now on
        // screen.
        rebuild();
    }
    return handled;
}

// Replaces the whole body instead of updating it in place. Choices and time are read afresh, so a
// caller has nothing to pass and can call it at any moment after construction.
void TopSessionsCard::rebuild()
{
    clear();
    // Has to come before header(), which takes the tint of the period picker from this member.
    m_drawnAccent = kit::providerAccentColor(*this);
    // The ranking and the usual cost share one instant, so midnight can't fall between them.
    const base::Instant now = m_clock.now();
    const QList<insights::SessionUsage> ranked =
        rankedSessions(m_content, period(), scope(), now, m_calendar);
    const std::optional<double> usual = usualCost(m_content, now);
    m_body->addWidget(header());
    QWidget* parent = m_body->parentWidget();
    // An empty list still gets its divider and footer, which keeps the scope picker within reach.
    if (ranked.isEmpty()) {
        QLabel* empty = kit::textLabel(emptyText(period()), kit::captionFont(),
                                       kit::tertiaryText(palette()), parent);
        empty->setObjectName(QStringLiteral("emptyText"));
        m_body->addWidget(empty);
    }
    // The limit applies to drawing alone. The footer gets the full count, so that it can offer the
    // rest: with 5 ranked sessions and a limit of 3, three rows are drawn and the button says
    // "+2".
    const qsizetype shown = isExpanded() ? ranked.size() : std::min(ranked.size(), kCollapsedRows);
    for (qsizetype i = 0; i < shown; ++i) {
        m_body->addWidget(sessionRow(ranked.at(i), usual));
    }
    m_body->addWidget(kit::detailDivider(parent));
    m_body->addWidget(footer(ranked.size(), usual));
}

QWidget* TopSessionsCard::header()
{
    auto* row = new QWidget(m_body->parentWidget());
    auto* layout = new QHBoxLayout(row);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(5);
    const QColor primary = palette().color(QPalette::WindowText);
    auto* symbol =
        new system::SymbolView(QStringLiteral("list.number"), 10, system::SymbolTint::Primary, row);
    symbol->setObjectName(QStringLiteral("topSessionsSymbol"));
    layout->addWidget(symbol);
    layout->addWidget(kit::textLabel(QStringLiteral("Top Sessions"),
                                     kit::caption2Font(QFont::Medium), primary, row));
    layout->addStretch(1);
    // The stretch before it can shrink to nothing; this fixed gap keeps the title and the picker
    // apart even then.
    layout->addSpacing(4);
    QFrame* picker = pickerCapsule(QStringLiteral("periodPicker"), withAlpha(primary, 0.06f),
                                   withAlpha(primary, 0.07f), row);
    const Period current = period();
    // The accent found on the card wins, and the content's own colour serves when there is none.
    const QColor tint = m_drawnAccent.value_or(m_content.accentColor);
    const SegmentLook look{tint, withAlpha(tint, 0.16f), QFont::DemiBold, 7};
    for (const Period each : {Period::Today, Period::Week, Period::All}) {
        const QString label = each == Period::Today  ? QStringLiteral("Today")
                              : each == Period::Week ? QStringLiteral("7 Days")
                                                     : QStringLiteral("All");
        QToolButton* button = segment(label, QStringLiteral("period.") + Ranking::toRaw(each),
                                      each == current, look, picker);
        button->setToolTip(periodTip(each, m_content.ranksByTokens));
        button->setAccessibleName(label);
        // Compares with the period stored at the time of the click, not the one the button was
        // built with. A new choice is just written down; the change signal then does the
        // redrawing.
        connect(button, &QToolButton::clicked, this, [this, each] {
            if (each != period()) {
                m_preferences.setString(kPeriodKey, Ranking::toRaw(each));
            } else {
                rebuild(); // keeps the segment checked
            }
        });
        picker->layout()->addWidget(button);
    }
    layout->addWidget(picker);
    return row;
}

// Lays out two lines: title, flag and value above, place, date and trailing detail below. The size
// policies settle what happens in a narrow popover: fixed labels stay whole, while the title, the
// place and a model name give way.
QWidget* TopSessionsCard::sessionRow(const insights::SessionUsage& session,
                                     std::optional<double> usual)
{
    const base::Instant now = m_clock.now();
    // The tooltip and the flag use this one result, so they can't disagree.
    const std::optional<double> multiple = session.costMultiple(usual);
    auto* row = new QWidget(m_body->parentWidget());
    row->setObjectName(QStringLiteral("sessionRow"));
    row->setToolTip(rowHelp(session, multiple, m_content));
    auto* lines = new QVBoxLayout(row);
    lines->setContentsMargins(0, 0, 0, 0);
    lines->setSpacing(1);
    const QPalette& pal = palette();

    // The heading falls back from the title to the project and then to a fixed text. In the second
    // case the project shows again in the line below, through subtitle().
    auto* titleLine = new QHBoxLayout();
    titleLine->setSpacing(6);
    // Titles are whole first prompts: they give way to the figures beside them.
    QLabel* title = kit::elidedTextLabel(
        session.title.value_or(session.project.value_or(QStringLiteral("Untitled session"))),
        kit::captionFont(), pal.color(QPalette::WindowText), row);
    title->setObjectName(QStringLiteral("sessionTitle"));
    title->setToolTip(QString()); // the row's tool tip begins with it, whole
    // The stretch gives the title the spare width, which pushes the flag and the value to the
    // right edge.
    titleLine->addWidget(title, 1);
    if (multiple) {
        const QFont flagFont = kit::pointFont(9, QFont::Bold);
        QLabel* flag =
            kit::tabularTextLabel(multipleText(*multiple), flagFont, QColor(255, 149, 0), row);
        flag->setObjectName(QStringLiteral("flag"));
        // A capsule: the ends round over the whole height of the padded text.
        const int height = QFontMetrics(flagFont).height() + 2 * kFlagPadY;
        // Half of the padded height in whole pixels: a font height of 13 gives 13 + 2 = 15 and a
        // radius of 7.
        flag->setStyleSheet(QStringLiteral("QLabel { background: rgba(255,149,0,36); "
                                           "border-radius: %1px; padding: %2px 5px; }")
                                .arg(height / 2)
                                .arg(kFlagPadY));
        // Fixed in both directions, because a label stretched to the height of the line would
        // outgrow its radius and no longer be a capsule.
        flag->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
        titleLine->addWidget(flag);
    }
    // The figures of a row set their digits in cells, so they line up from row to row.
    QLabel* value = kit::tabularTextLabel(valueText(session, m_content.ranksByTokens),
                                          kit::captionFont(), pal.color(QPalette::WindowText), row);
    value->setObjectName(QStringLiteral("sessionValue"));
    titleLine->addWidget(value);
    lines->addLayout(titleLine);

    auto* detailLine = new QHBoxLayout();
    detailLine->setSpacing(6);
    const QFont detailFont = kit::caption2Font();
    const QColor detailColor = kit::tertiaryText(pal);
    // Place and date share a layout without spacing, so the dot between them brings the whole gap.
    auto* where = new QHBoxLayout();
    where->setSpacing(0);
    QString date = dateText(session, now, m_calendar);
    if (const std::optional<QString> prefix = subtitle(session)) {
        // A long project or computer name gives way in its middle, where two names of one
        // family differ least; the date after it stays whole.
        auto* name = new kit::ElidedLabel(*prefix, Qt::ElideMiddle, row);
        kit::setTextStyle(*name, detailFont, detailColor);
        name->setMonospacedDigits(true);
        name->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Preferred);
        name->setObjectName(QStringLiteral("sessionPlace"));
        name->setToolTip(QString()); // the row's tool tip names it whole
        where->addWidget(name);
        // The dot belongs to the date's label, which has a fixed width, so shortening the name
        // can't swallow it. Without a place the date stands alone and needs no dot.
        date.prepend(kTopSessionsDot);
    }
    QLabel* when = kit::tabularTextLabel(date, detailFont, detailColor, row);
    when->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Preferred);
    when->setObjectName(QStringLiteral("sessionDetail"));
    where->addWidget(when);
    detailLine->addLayout(where);
    // Takes up the free width between the date and the trailing text, and holds them 4 apart when
    // there is none.
    detailLine->addSpacerItem(
        new QSpacerItem(4, 0, QSizePolicy::MinimumExpanding, QSizePolicy::Minimum));
    if (const std::optional<QString> trailing = trailingDetail(session, m_content.ranksByTokens)) {
        kit::ElidedLabel* label =
            m_content.ranksByTokens
                ? kit::elidedTextLabel(*trailing, detailFont, detailColor, row)
                : kit::tabularTextLabel(*trailing, detailFont, detailColor, row);
        label->setMonospacedDigits(true);
        if (m_content.ranksByTokens) {
            // A model name gives way at its tail; a token count keeps its whole figure.
            label->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Preferred);
        } else {
            label->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Preferred);
        }
        label->setObjectName(QStringLiteral("sessionTrailing"));
        detailLine->addWidget(label);
    }
    lines->addLayout(detailLine);
    return row;
}

// The count is that of the ranked sessions, not of the rows drawn.
QWidget* TopSessionsCard::footer(qsizetype count, std::optional<double> usual)
{
    auto* row = new QWidget(m_body->parentWidget());
    auto* layout = new QHBoxLayout(row);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(4);
    const Period currentPeriod = period();
    // For All the scope would change nothing in rankedSessions(), so the picker is left out. The
    // stored scope isn't touched and applies again once another period is picked.
    if (currentPeriod != Period::All) {
        const QColor primary = palette().color(QPalette::WindowText);
        const Scope current = scope();
        QFrame* picker =
            pickerCapsule(QStringLiteral("scopePicker"), withAlpha(primary, 0.05f), {}, row);
        // Explains the current choice for the picker as a whole. The segments set no tooltip of
        // their own, so pointing at one of them shows this text.
        picker->setToolTip(scopeExplanation(currentPeriod, current, m_content.ranksByTokens));
        const SegmentLook look{primary, withAlpha(primary, 0.09f), QFont::Medium, 6};
        for (const Scope each : {Scope::Period, Scope::Whole}) {
            const QString title = scopeTitle(each, currentPeriod);
            QToolButton* button = segment(title, QStringLiteral("scope.") + Ranking::toRaw(each),
                                          each == current, look, picker);
            button->setAccessibleName(title);
            // Works like the period picker: a new scope is written to the preferences, and a click
            // on the current one rebuilds the card to restore its check mark.
            connect(button, &QToolButton::clicked, this, [this, each] {
                if (each != scope()) {
                    m_preferences.setString(kScopeKey, Ranking::toRaw(each));
                } else {
                    rebuild();
                }
            });
            picker->layout()->addWidget(button);
        }
        layout->addWidget(picker);
    }
    layout->addStretch(1);
    // With no more sessions than the collapsed list shows, both states would look alike, so there
    // is no button.
    if (count > kCollapsedRows) {
        const bool expanded = isExpanded();
        auto* expand = new QToolButton(row);
        expand->setObjectName(QStringLiteral("expand"));
        expand->setAutoRaise(true);
        expand->setFont(kit::pointFont(8, QFont::DemiBold));
        QPalette secondary = expand->palette();
        secondary.setColor(QPalette::ButtonText, kit::secondaryText(palette()));
        expand->setPalette(secondary);
        // The button draws its own text: one digit ("+1" or "+2") with nothing to line up with.
        expand->setText(expanded ? QString()
                                 : QStringLiteral("+") + QString::number(count - kCollapsedRows));
        expand->setToolButtonStyle(expanded ? Qt::ToolButtonIconOnly
                                            : Qt::ToolButtonTextBesideIcon);
        expand->setLayoutDirection(Qt::RightToLeft); // the chevron after the count
        expand->setIcon(QIcon(system::symbolPixmap(expanded ? QStringLiteral("chevron.up")
                                                            : QStringLiteral("chevron.down"),
                                                   10, kit::secondaryText(palette()), 2.0)));
        // The tooltip and the accessible name tell what a click leads to, so they take their
        // wording from the opposite of the current state.
        expand->setToolTip(QStringLiteral("Show the top ") +
                           QString::number(expanded ? kCollapsedRows : kMaxRows) +
                           QStringLiteral(" sessions"));
        expand->setAccessibleName(expanded ? QStringLiteral("Show fewer sessions")
                                           : QStringLiteral("Show ") +
                                                 QString::number(count - kCollapsedRows) +
                                                 QStringLiteral(" more sessions"));
        // Flips the value stored at the time of the click. Each click changes it, so the change
        // signal does the redrawing, and no rebuild() is needed here as it is in the pickers.
        connect(expand, &QToolButton::clicked, this,
                [this] { m_preferences.setBool(kExpandedKey, !isExpanded()); });
        layout->addWidget(expand);
    }
    if (usual) {
        const QPalette& pal = palette();
        // Two runs in one label let the figure stand out from the fainter word before it while
        // both share a line.
        auto* amount = new kit::RunsLabel(
            {{QStringLiteral("Usual "), QFont::Normal, kit::tertiaryText(pal)},
             {formatCompactDollars(*usual), QFont::Normal, kit::secondaryText(pal)}},
            kit::caption2Font(), row);
        amount->setMonospacedDigits(true);
        amount->setMinimumScale(0.8);
        amount->setNeverCut(true); // the popover widens rather than hide the figure
        amount->setObjectName(QStringLiteral("usual"));
        layout->addWidget(amount);
    }
    return row;
}

} // namespace quillmere::ui::popover
