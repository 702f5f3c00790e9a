/*
 * Converts between a double of seconds since 1970 and other clocks, QDateTime and ISO 8601 text.
 * Parsing picks fields from fixed positions and turns the date into seconds through Julian day
 * numbers; writing runs the same arithmetic backwards. The conversions to QDateTime and text test
 * isWritable() first, so that the rounding and integer casts after it stay in range, and answer
 * with an empty result otherwise.
 */
#include "base/Instant.h"

#include "base/Digits.h"

#include <QDate>
#include <QDateTime>

#include <cmath>
#include <cstdint>
#include <ctime>

namespace quillmere::base {

namespace {

constexpr qint64 kJulianDay1970 = 2440588; // QDate(1970, 1, 1).toJulianDay()
constexpr qint64 kSecondsPerDay = 86400;
constexpr qint64 kMillisecondsPerDay = kSecondsPerDay * 1000;

// Reads exactly `count` ASCII digits at `position`; -1 when any of them is not a digit.
bool hasCharacter(QStringView text, qsizetype position, char16_t expected)
{
    return position < text.size() && text[position].unicode() == expected;
}

// Reads the zone at `position` to the end of the text: "Z", "+hh:mm", "-hh:mm", "+hhmm" or
// "-hhmm". Returns the offset east of UTC in seconds.
std::optional<int> zoneOffset(QStringView text, qsizetype position)
{
    const QStringView zone = text.mid(position);
    if (zone == u"Z") {
        return 0;
    }
    // Must precede the read of zone[0]: a text without a zone leaves an empty view, refused here
    // by its size, as is "Z" followed by anything.
    if (zone.size() != 5 && zone.size() != 6) {
        return std::nullopt;
    }
    const char16_t sign = zone[0].unicode();
    if (sign != u'+' && sign != u'-') {
        return std::nullopt;
    }
    const bool withColon = zone.size() == 6;
    if (withColon && zone[3].unicode() != u':') {
        return std::nullopt;
    }
    const int hours = digitsAt(zone, 1, 2);
    const int minutes = digitsAt(zone, withColon ? 4 : 3, 2);
    if (hours < 0 || hours > 23 || minutes < 0 || minutes > 59) {
        return std::nullopt;
    }
    // "-03:30" gives 3 * 3600 + 30 * 60 = 12600, returned as -12600. fromIso8601() subtracts it,
    // so midnight in that zone becomes 03:30 UTC.
    const int offset = hours * 3600 + minutes * 60;
    return sign == u'-' ? -offset : offset;
}

// Splits whole milliseconds since 1970 into a UTC date and the milliseconds into that day.
QString format(qint64 totalMilliseconds, bool withFraction)
{
    // C++ remainders take the sign of the dividend, so one day is added to bring them into range.
    // For -1 ms the remainder is -1, this becomes 86399999 and `days` -1: 1969-12-31T23:59:59.999.
    const qint64 dayMilliseconds =
        ((totalMilliseconds % kMillisecondsPerDay) + kMillisecondsPerDay) % kMillisecondsPerDay;
    const qint64 days = (totalMilliseconds - dayMilliseconds) / kMillisecondsPerDay;
    const QDate date = QDate::fromJulianDay(days + kJulianDay1970);
    // Rounding can carry an instant that passed isWritable() over the end: 253402300799.9996 s
    // becomes 10000-01-01, whose year has five digits.
    if (!date.isValid() || date.year() < 1 || date.year() > 9999) {
        return {};
    }
    const qint64 seconds = dayMilliseconds / 1000;
    QString text = QStringLiteral("%1-%2-%3T%4:%5:%6")
                       .arg(date.year(), 4, 10, QLatin1Char('0'))
                       .arg(date.month(), 2, 10, QLatin1Char('0'))
                       .arg(date.day(), 2, 10, QLatin1Char('0'))
                       .arg(seconds / 3600, 2, 10, QLatin1Char('0'))
                       .arg(seconds / 60 % 60, 2, 10, QLatin1Char('0'))
                       .arg(seconds % 60, 2, 10, QLatin1Char('0'));
    // Padded to three digits, so that 5 ms prints ".005" and not ".5".
    if (withFraction) {
        text += QStringLiteral(".%1").arg(dayMilliseconds % 1000, 3, 10, QLatin1Char('0'));
    }
    text += QLatin1Char('Z');
    return text;
}

// Years 1 to 9999 only: the text form has four year digits, and the bound keeps the
// millisecond count far from overflow.
bool isWritable(Instant instant)
{
    constexpr double kYear10000 = 253402300800.0; // 10000-01-01T00:00:00Z
    return instant.isFinite() && instant >= Instant::distantPast() &&
           instant.secondsSince1970 < kYear10000;
}

} // namespace

Instant Instant::fromSecondsSince1970(double seconds)
{
    return Instant{seconds};
}

// tv_nsec counts forward from tv_sec before 1970 too, so the sum holds for both signs: -1 s and
// 500000000 ns give -0.5.
Instant Instant::fromTimespec(const struct timespec& time)
{
    return fromSecondsSince1970(static_cast<double>(time.tv_sec) +
                                static_cast<double>(time.tv_nsec) / 1e9);
}

Instant Instant::fromSecondsSince2001(double seconds)
{
    return Instant{seconds + kSeconds1970To2001};
}

Instant Instant::fromMilliseconds(double milliseconds)
{
    return Instant{milliseconds / 1000.0};
}

Instant Instant::distantPast()
{
    constexpr qint64 kJulianDayYearOne = 1721426; // QDate(1, 1, 1).toJulianDay()
    // -719162 days, or -62135596800 seconds, which a double holds exactly.
    return Instant{static_cast<double>((kJulianDayYearOne - kJulianDay1970) * kSecondsPerDay)};
}

Instant Instant::fromDateTime(const QDateTime& dateTime)
{
    // NaN rather than 0, which would read as a real date in 1970.
    if (!dateTime.isValid()) {
        return Instant{std::nan("")};
    }
    return fromMilliseconds(static_cast<double>(dateTime.toMSecsSinceEpoch()));
}

std::optional<Instant> Instant::fromIso8601(QStringView text)
{
    // Fixed layout: YYYY-MM-DDTHH:MM:SS, then an optional fraction, then the zone.
    const int year = digitsAt(text, 0, 4);
    const int month = digitsAt(text, 5, 2);
    const int day = digitsAt(text, 8, 2);
    const int hour = digitsAt(text, 11, 2);
    const int minute = digitsAt(text, 14, 2);
    const int second = digitsAt(text, 17, 2);
    // `year < 1` refuses year 0000 along with a failed read; the other fields may be 0 at this
    // point.
    if (year < 1 || month < 0 || day < 0 || hour < 0 || minute < 0 || second < 0 ||
        !hasCharacter(text, 4, u'-') || !hasCharacter(text, 7, u'-') ||
        !hasCharacter(text, 10, u'T') || !hasCharacter(text, 13, u':') ||
        !hasCharacter(text, 16, u':')) {
        return std::nullopt;
    }
    // QDate knows the month lengths and leap years, so 30 February fails below. A leap second
    // written as 60 is refused as well.
    const QDate date(year, month, day);
    if (!date.isValid() || hour > 23 || minute > 59 || second > 59) {
        return std::nullopt;
    }

    // The length of "YYYY-MM-DDTHH:MM:SS"; what follows is a fraction or the zone.
    qsizetype position = 19;
    double fraction = 0.0;
    if (hasCharacter(text, position, u'.')) {
        ++position;
        double scale = 0.1;
        const qsizetype first = position;
        for (int digit = digitsAt(text, position, 1); digit >= 0;
             digit = digitsAt(text, position, 1)) {
            // ".25" adds 2 * 0.1 and then 5 * 0.01. The first character that is not a digit ends
            // the loop and starts the zone.
            fraction += digit * scale;
            scale /= 10.0;
            ++position;
        }
        if (position == first) {
            return std::nullopt;
        }
    }
    const std::optional<int> offset = zoneOffset(text, position);
    if (!offset) {
        return std::nullopt;
    }

    // "1970-01-02T01:00:00+01:00" gives 86400 + 3600 - 3600 = 86400.
    const qint64 wholeSeconds = (date.toJulianDay() - kJulianDay1970) * kSecondsPerDay +
                                hour * 3600 + minute * 60 + second - *offset;
    // The fraction counts forward before 1970 too: "1969-12-31T23:59:59.5Z" is -1 + 0.5 = -0.5.
    return Instant{static_cast<double>(wholeSeconds) + fraction};
}

double Instant::secondsSince2001() const
{
    return secondsSince1970 - kSeconds1970To2001;
}

double Instant::milliseconds() const
{
    return secondsSince1970 * 1000.0;
}

QDateTime Instant::toDateTime() const
{
    // Comes before the rounding because llround() gives no usable result for NaN or a value beyond
    // its integer type.
    if (!isWritable(*this)) {
        return {};
    }
    return QDateTime::fromMSecsSinceEpoch(std::llround(milliseconds()), Qt::UTC);
}

QString Instant::toIso8601() const
{
    if (!isWritable(*this)) {
        return {};
    }
    // floor() and not a plain cast, which would round towards zero: -0.5 must print
    // 1969-12-31T23:59:59Z, not the first second of 1970.
    return format(static_cast<qint64>(std::floor(secondsSince1970)) * 1000, false);
}

QString Instant::toIso8601WithFraction() const
{
    if (!isWritable(*this)) {
        return {};
    }
    // Rounding, not truncation: 0.123 s is stored as 0.12299999... and must print ".123".
    return format(std::llround(milliseconds()), true);
}

bool Instant::isFinite() const
{
    return std::isfinite(secondsSince1970);
}

} // namespace quillmere::base
