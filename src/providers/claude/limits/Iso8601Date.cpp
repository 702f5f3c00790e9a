/*
 * Turns a strict date-time text into an instant in three steps: a pattern fixes the shape, QDate
 * and QTime check the ranges, and the offset and fraction are then applied to the whole seconds.
 */
#include "providers/claude/limits/Iso8601Date.h"

#include <QDate>
#include <QDateTime>
#include <QRegularExpression>
#include <QTime>

namespace quillmere::providers::claude {

namespace {

// The pattern lets only two or four ASCII digits into the groups read here, so the conversion
// cannot overflow.
int number(const QRegularExpressionMatch& match, int group)
{
    return match.capturedView(group).toInt();
}

} // namespace

std::optional<base::Instant> parseISO8601Date(const std::optional<QString>& text)
{
    if (!text) {
        return std::nullopt;
    }
    // QRegularExpression is reentrant: one shared, never-changed instance serves every thread.
    static const QRegularExpression form(QStringLiteral(
        "^([0-9]{4})-([0-9]{2})-([0-9]{2})T([0-9]{2}):([0-9]{2}):([0-9]{2})(\\.[0-9]+)?"
        "(?:(Z)|([+-])([0-9]{2}):([0-9]{2}))$"));
    const QRegularExpressionMatch match = form.match(*text);
    if (!match.hasMatch()) {
        return std::nullopt;
    }
    const QDate date(number(match, 1), number(match, 2), number(match, 3));
    const QTime time(number(match, 4), number(match, 5), number(match, 6));
    // Group 8 is the "Z"; without it, groups 10 and 11 hold the hours and minutes of the offset.
    const int offsetHours = match.hasCaptured(8) ? 0 : number(match, 10);
    const int offsetMinutes = match.hasCaptured(8) ? 0 : number(match, 11);
    // The pattern checks digits only, so February 30, hour 25 and second 60 are refused here.
    if (!date.isValid() || !time.isValid() || offsetHours > 23 || offsetMinutes > 59) {
        return std::nullopt;
    }
    int offset = offsetHours * 3600 + offsetMinutes * 60;
    if (match.capturedView(9) == u"-") {
        offset = -offset;
    }
    // The offset is subtracted to reach UTC: 14:00:00+01:00 becomes 13:00:00.
    const double whole =
        static_cast<double>(QDateTime(date, time, Qt::UTC).toSecsSinceEpoch() - offset);
    // The group includes its dot, so ".250" reads as 0.25. Adding it separately keeps digits finer
    // than the milliseconds QTime can hold.
    const double fraction = match.hasCaptured(7) ? match.capturedView(7).toDouble() : 0.0;
    return base::Instant::fromSecondsSince1970(whole + fraction);
}

} // namespace quillmere::providers::claude
