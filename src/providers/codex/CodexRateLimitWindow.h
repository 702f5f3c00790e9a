#pragma once

#include "base/Instant.h"

#include <QJsonObject>
#include <QString>
#include <QtGlobal>

#include <optional>

namespace quillmere::core {
struct PacingWorkHours;
struct UsagePace;
} // namespace quillmere::core

namespace quillmere::base {
class Calendar;
}
namespace quillmere::providers::codex {

// One rate-limit window of a Codex account as a source reported it. The window (0, 0, none)
// is the empty window. A plain value; every reading takes the current instant as `now`, keeps
// nothing, and may run on any thread.
struct CodexRateLimitWindow {
    double rawUsedPercent = 0.0; // as reported, never clamped
    qint64 windowMinutes = 0;    // 0 or less: unknown
    std::optional<base::Instant> resetsAt;

    bool operator==(const CodexRateLimitWindow&) const = default;

    bool isEmpty() const { return *this == CodexRateLimitWindow{}; }

    // "rawUsedPercent" and "windowMinutes" always, "resetsAt" (seconds since 2001) when present.
    QJsonObject toJson() const;
    // nullopt when a required key is missing or holds the wrong type.
    static std::optional<CodexRateLimitWindow> fromJson(const QJsonObject& json);

    // `rawUsedPercent`, or 0 once the reset is at or before `now`.
    double currentUsedPercent(base::Instant now) const;
    // Seconds from `now` to the reset; nullopt unless the reset lies ahead.
    std::optional<double> timeToReset(base::Instant now) const;
    // The window's length in seconds, guessed from the time to reset when unknown; 0 when
    // neither tells.
    double assumedLength(base::Instant now) const;

    bool hasData() const;
    // Worth a card: the reset lies ahead, or without a reset something is used.
    bool isLive(base::Instant now) const;
    double elapsedPercent(base::Instant now) const;
    bool isUnderRate(base::Instant now) const;
    std::optional<double> secondsToLimit(base::Instant now) const;
    // Reads the work-hours setting from the standard preferences and uses the system calendar.
    core::UsagePace pace(base::Instant now) const;
    core::UsagePace pace(base::Instant now, const core::PacingWorkHours& hours,
                         const base::Calendar& calendar) const;

    // "2h 5m", "Reset", or "Unknown" without a reset instant.
    QString timeUntilResetText(base::Instant now) const;
    // "2h 5m at 3:40 PM", "3d 4h on Thu 9:00 AM", "Reset" or "Unknown", in `calendar`'s zone.
    QString resetDescription(base::Instant now, const base::Calendar& calendar) const;
    // "3:40 PM", also once passed; "Unknown" without a reset instant.
    QString resetClockText(const base::Calendar& calendar) const;
    // "On track" or "~1h 20m until limit"; nullopt while nothing can be said.
    std::optional<QString> limitETAText(base::Instant now) const;

    // The window as it reads right after a banked reset was used at `now`; unchanged when it
    // has started afresh already or shows nothing used.
    CodexRateLimitWindow clearedByReset(base::Instant now) const;
};

} // namespace quillmere::providers::codex
