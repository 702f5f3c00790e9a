/*
 * Converts between moments in time and the period keys of the ranking calendar. A key is split
 * into kind and body by bounds(), which hands the body to one parser per kind; each works out the
 * first day of the period and of the next one, and periodFrom() turns the two dates into UTC
 * instants and a day count. Elapsed days and labels both start from bounds(), so they accept
 * exactly the same keys. Nothing is stored between calls.
 */
#include "activity/RankingPeriod.h"

#include <QDate>
#include <QDateTime>
#include <QList>
#include <QLocale>
#include <QTimeZone>

#include <cmath>

namespace quillmere::activity {
namespace {

QDateTime utcDateTime(base::Instant instant)
{
    return instant.toDateTime().toTimeZone(QTimeZone::utc());
}

// UTC has no clock changes, so a day starts at midnight and two such starts lie a whole number of
// days apart.
base::Instant utcStartOf(QDate date)
{
    return base::Instant::fromDateTime(date.startOfDay(QTimeZone::utc()));
}

// A decimal integer with an optional sign and nothing else: no blanks, no other digits.
std::optional<int> rankingNumber(QStringView text)
{
    QStringView digits = text;
    if (digits.startsWith(u'+') || digits.startsWith(u'-')) {
        digits = digits.mid(1);
    }
    if (digits.isEmpty()) {
        return std::nullopt;
    }
    for (const QChar c : digits) {
        // Compares with the ASCII digits by hand, since QChar's own digit test also accepts those
        // of other scripts.
        if (c < u'0' || c > u'9') {
            return std::nullopt;
        }
    }
    bool ok = false;
    const int value = text.toInt(&ok);
    return ok ? std::optional<int>(value) : std::nullopt;
}

// The end is the first day after the period, so the day count needs no correction: 1 February to 1
// March 2025 gives 28. An invalid date, such as any in year 0, which QDate does not have, gives
// nullopt.
std::optional<RankingPeriod::Bounds> periodFrom(RankingPeriod::Kind kind, QDate start, QDate end)
{
    if (!start.isValid() || !end.isValid()) {
        return std::nullopt;
    }
    const base::Instant from = utcStartOf(start);
    const base::Instant to = utcStartOf(end);
    return RankingPeriod::Bounds{kind, from, to, RankingPeriod::daysBetween(from, to)};
}

std::optional<RankingPeriod::Bounds> weekBounds(QStringView body, QStringView key)
{
    const QList<QStringView> parts = body.split(u'-', Qt::SkipEmptyParts);
    // Both parts have fixed widths, so "2025-W7" is refused and "2025-W07" accepted.
    if (parts.size() != 2 || !parts[1].startsWith(u'W') || parts[0].size() != 4 ||
        parts[1].size() != 3) {
        return std::nullopt;
    }
    const std::optional<int> year = rankingNumber(parts[0]);
    const std::optional<int> week = rankingNumber(parts[1].mid(1));
    if (!year || !week || *week < 1 || *week > 53) {
        return std::nullopt;
    }
    // Week 1 is the week that holds 4 January.
    const QDate january4(*year, 1, 4);
    if (!january4.isValid()) {
        return std::nullopt;
    }
    // Steps back from 4 January to the Monday of its week, then forward by whole weeks. For
    // 2025-W07, 4 January is a Saturday (day 6), so 1 - 6 goes back five days to 30 December 2024,
    // and 7 * 6 days more give 10 February 2025.
    const QDate start = january4.addDays(1 - january4.dayOfWeek() + 7 * (*week - 1));
    std::optional<RankingPeriod::Bounds> bounds =
        periodFrom(RankingPeriod::Kind::Week, start, start.addDays(7));
    // The round trip rejects week 53 of a 52-week year.
    if (!bounds || RankingPeriod::weekKey(bounds->start) != key) {
        return std::nullopt;
    }
    return bounds;
}

std::optional<RankingPeriod::Bounds> monthBounds(QStringView body)
{
    const QList<QStringView> parts = body.split(u'-', Qt::SkipEmptyParts);
    if (parts.size() != 2 || parts[0].size() != 4 || parts[1].size() != 2) {
        return std::nullopt;
    }
    const std::optional<int> year = rankingNumber(parts[0]);
    const std::optional<int> month = rankingNumber(parts[1]);
    if (!year || !month || *month < 1 || *month > 12) {
        return std::nullopt;
    }
    const QDate start(*year, *month, 1);
    // Starting from day 1, addMonths() cannot be cut short by a shorter month, and December runs
    // on to 1 January of the next year.
    return periodFrom(RankingPeriod::Kind::Month, start, start.addMonths(1));
}

std::optional<RankingPeriod::Bounds> yearBounds(QStringView body)
{
    if (body.size() != 4) {
        return std::nullopt;
    }
    const std::optional<int> year = rankingNumber(body);
    if (!year) {
        return std::nullopt;
    }
    const QDate start(*year, 1, 1);
    return periodFrom(RankingPeriod::Kind::Year, start, start.addYears(1));
}

} // namespace

// The year is the one the ISO week belongs to, which can differ from the calendar year: 30
// December 2024 gives "w:2025-W01". An invalid date gives "w:0000-W00", which bounds() rejects.
QString RankingPeriod::weekKey(base::Instant instant)
{
    const QDate date = utcDateTime(instant).date();
    int weekYear = 0;
    const int week = date.isValid() ? date.weekNumber(&weekYear) : 0;
    return QString::asprintf("w:%04d-W%02d", weekYear, week);
}

QString RankingPeriod::monthKey(base::Instant instant)
{
    const QDate date = utcDateTime(instant).date();
    return QString::asprintf("m:%04d-%02d", date.isValid() ? date.year() : 0,
                             date.isValid() ? date.month() : 0);
}

QString RankingPeriod::yearKey(int year)
{
    return QString::asprintf("y:%04d", year);
}

int RankingPeriod::year(base::Instant instant)
{
    const QDate date = utcDateTime(instant).date();
    return date.isValid() ? date.year() : 0;
}

std::optional<RankingPeriod::Bounds> RankingPeriod::bounds(QStringView key)
{
    // Split once at the first ':' that follows a piece: leading colons only make empty pieces,
    // which are dropped.
    qsizetype start = 0;
    while (start < key.size() && key.at(start) == u':') {
        ++start;
    }
    const qsizetype colon = key.indexOf(u':', start);
    // Needs a colon after the kind and at least one character behind it. For "w:2025-W07" the kind
    // is "w" and the body "2025-W07"; "w:" alone is refused.
    if (colon < 0 || colon + 1 >= key.size()) {
        return std::nullopt;
    }
    const QStringView kind = key.mid(start, colon - start);
    const QStringView body = key.mid(colon + 1);
    if (kind == u"w") {
        return weekBounds(body, key);
    }
    if (kind == u"m") {
        return monthBounds(body);
    }
    if (kind == u"y") {
        return yearBounds(body);
    }
    return std::nullopt;
}

qint64 RankingPeriod::elapsedDays(QStringView key, base::Instant now)
{
    const std::optional<Bounds> period = bounds(key);
    if (!period) {
        return 0;
    }
    if (now >= period->end) {
        return period->days;
    }
    // The day in progress counts, hence the + 1: at noon on 10 March, 9 whole days have passed
    // since the start of "m:2025-03" and the result is 10. Before the start the sum can fall below
    // 1, and the maximum lifts it back.
    return std::min(period->days, std::max(daysBetween(period->start, now) + 1, qint64{1}));
}

QString RankingPeriod::label(const QString& key)
{
    const std::optional<Bounds> period = bounds(key);
    if (!period) {
        return key;
    }
    const QDate start = utcDateTime(period->start).date();
    switch (period->kind) {
    case Kind::Week: {
        int weekYear = 0;
        // The start is the Monday of the week, so the week year has to come from weekNumber():
        // "w:2025-W01" starts in December 2024 but reads "Week 1, 2025".
        const int week = start.weekNumber(&weekYear);
        return QStringLiteral("Week %1, %2").arg(week).arg(weekYear);
    }
    case Kind::Month:
        return QLocale(QLocale::English, QLocale::UnitedStates)
            .toString(start, QStringLiteral("MMMM yyyy"));
    case Kind::Year:
        return QString::number(start.year());
    }
    return key;
}

qint64 RankingPeriod::daysBetween(base::Instant from, base::Instant to)
{
    const double seconds = to - from;
    // Converting an infinite or NaN double to an integer is undefined, so those are caught first.
    // Finite values are cut towards zero: 36 hours give 1, and minus 36 hours give -1.
    if (!std::isfinite(seconds)) {
        return 0;
    }
    // The ranking calendar is UTC, where every day lasts exactly 86,400 s.
    return static_cast<qint64>(std::trunc(seconds / 86400.0));
}

QString toRaw(RankingPeriod::Kind kind)
{
    switch (kind) {
    case RankingPeriod::Kind::Week:
        return QStringLiteral("week");
    case RankingPeriod::Kind::Month:
        return QStringLiteral("month");
    case RankingPeriod::Kind::Year:
        return QStringLiteral("year");
    }
    return {};
}

// Searches through toRaw(), so a new kind must be added to this list as well as to the switch
// there. The match is exact and case-sensitive.
std::optional<RankingPeriod::Kind> rankingKindFromRaw(QStringView raw)
{
    for (const RankingPeriod::Kind kind :
         {RankingPeriod::Kind::Week, RankingPeriod::Kind::Month, RankingPeriod::Kind::Year}) {
        if (raw == toRaw(kind)) {
            return kind;
        }
    }
    return std::nullopt;
}

} // namespace quillmere::activity
