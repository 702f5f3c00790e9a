#pragma once

#include <QString>
#include <QStringView>

#include <compare>
#include <optional>

class QDateTime;
struct timespec;

namespace quillmere::base {

// A point in time: seconds since 1970-01-01T00:00:00Z as a double, like the dates other tools
// write. A plain value, safe to copy and hand to any thread. Calendar questions (days, weeks,
// months, time zones) go through Calendar, never through arithmetic on this number.
struct Instant {
    double secondsSince1970 = 0.0;

    // Seconds from 1970-01-01 to the 2001-01-01 reference date some tools count from.
    static constexpr double kSeconds1970To2001 = 978307200.0;

    static Instant fromSecondsSince1970(double seconds);
    static Instant fromSecondsSince2001(double seconds);
    static Instant fromMilliseconds(double milliseconds);
    // A file time as stat() gives it (st_mtim, st_ctim), to the nanosecond a double holds.
    static Instant fromTimespec(const struct timespec& time);
    static Instant distantPast(); // 0001-01-01T00:00:00Z
    // An invalid QDateTime gives a non-finite instant (isFinite() false).
    static Instant fromDateTime(const QDateTime& dateTime);
    // Accepts "YYYY-MM-DDTHH:MM:SS", an optional fraction (".5", ".123456") and a zone of "Z",
    // "+hh:mm", "-hh:mm", "+hhmm" or "-hhmm". A text without a zone, a date alone, an
    // impossible date or time, or trailing characters give std::nullopt: nothing is guessed.
    static std::optional<Instant> fromIso8601(QStringView text);

    double secondsSince2001() const;
    double milliseconds() const;
    QDateTime toDateTime() const; // in UTC; invalid outside years 1-9999
    // "2026-12-16T03:22:54Z", seconds truncated. Empty when not finite or outside years 1-9999.
    QString toIso8601() const;
    // "2026-12-16T03:22:54.123Z", rounded to the millisecond. Empty as toIso8601().
    QString toIso8601WithFraction() const;
    bool isFinite() const;

    Instant operator+(double seconds) const { return Instant{secondsSince1970 + seconds}; }
    Instant operator-(double seconds) const { return Instant{secondsSince1970 - seconds}; }
    double operator-(Instant other) const { return secondsSince1970 - other.secondsSince1970; }
    auto operator<=>(const Instant&) const = default;
    bool operator==(const Instant&) const = default;
};

} // namespace quillmere::base
