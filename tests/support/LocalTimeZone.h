#pragma once

#include <QByteArray>

#include <optional>

namespace quillmere::testing {

// Puts the process in the time zone `ianaId` ("America/New_York") for the object's lifetime, as
// TZ does for a program started there: the C library and Qt read TZ at every conversion to local
// time, so code that takes the computer's zone sees this one. Restores the previous TZ (or its
// absence) afterwards. Not thread-safe: environment variables are global.
class LocalTimeZone {
public:
    explicit LocalTimeZone(const char* ianaId);
    ~LocalTimeZone();
    LocalTimeZone(const LocalTimeZone&) = delete;
    LocalTimeZone& operator=(const LocalTimeZone&) = delete;

private:
    std::optional<QByteArray> m_saved;
};

// Two zones on each side of UTC, for rules that read the calendar: west of UTC one with summer
// time and one without, and east of UTC the same, one of them a half-hour offset.
inline constexpr const char* kZonesAroundUtc[] = {"America/New_York", "Pacific/Honolulu",
                                                  "Asia/Kolkata", "Pacific/Auckland"};

} // namespace quillmere::testing
