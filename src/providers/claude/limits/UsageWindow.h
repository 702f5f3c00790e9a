#pragma once

#include "base/Instant.h"

#include <QJsonObject>
#include <QString>

#include <optional>

namespace quillmere::core {
struct UsagePace;
}

namespace quillmere::providers::claude {

// One limit window of a Claude usage reply ("five_hour", "seven_day", ...). An immutable value:
// the reset instant is parsed once, when the window is made, so it always agrees with the text.
// Every derived value takes the current instant as `now`. Safe to copy between threads.
class UsageWindow {
public:
    static constexpr double kSessionLength = 18000.0; // five hours
    static constexpr double kWeekLength = 604800.0;   // seven days

    UsageWindow(double rawUtilization, std::optional<double> rawPrecise,
                std::optional<QString> resets_at);

    double rawUtilization() const { return m_rawUtilization; }
    const std::optional<double>& rawPrecise() const { return m_rawPrecise; }
    const std::optional<QString>& resets_at() const { return m_resets_at; }
    const std::optional<base::Instant>& parsedResetsAtDate() const { return m_parsedResetsAtDate; }

    bool operator==(const UsageWindow&) const = default;

    // "utilization" always, "utilization_precise" and "resets_at" when present.
    QJsonObject toJson() const;
    // nullopt when "utilization" is missing or not a number, or "resets_at" is not a string; a
    // "utilization_precise" of the wrong type reads as absent.
    static std::optional<UsageWindow> fromJson(const QJsonObject& json);

    // The used percent to show: the precise value when it agrees with the reported one, and 0
    // once the reset has passed.
    double usedPercent(base::Instant now) const;
    std::optional<double> precisePercent(base::Instant now) const;
    bool hasData() const;

    core::UsagePace sessionPace(base::Instant now) const;
    // Elapsed share of the week, counted in working time when work-hours pacing is on (read
    // from the standard preferences, with the system calendar).
    core::UsagePace weeklyPace(base::Instant now) const;
    bool isWithinSessionPace(base::Instant now) const;
    double sessionPaceDelta(base::Instant now) const;
    double weeklyPaceDelta(base::Instant now) const;
    std::optional<double> sessionSecondsToLimit(base::Instant now) const;
    std::optional<double> weeklySecondsToLimit(base::Instant now) const;

    // "2h 5m at 3:40 PM", "3d 4h on Thu 3:40 PM", or "—" when the reset is not ahead.
    QString resetCountdownText(base::Instant now) const;
    // "42.3%" from the precise value when `decimals` is on; `showRemaining` is the user's
    // "QM.showRemainingPercentage".
    std::optional<QString> menuBarPercent(bool decimals, bool showRemaining,
                                          base::Instant now) const;
    // Keeps a shown figure from stepping back by less than a point between two readings.
    double usedPercent(std::optional<double> previous, base::Instant now) const;

    // Seconds until 100 % at the current rate over a window of `length` seconds.
    std::optional<double> secondsToLimit(double length, base::Instant now) const;
    // "On track" or "~1h 20m until limit" for a window of `length` seconds.
    std::optional<QString> onTrackText(double length, base::Instant now) const;

    // Seconds from `now` to the reset; nullopt without a reset instant.
    std::optional<double> secondsToReset(base::Instant now) const;

private:
    bool isPreciseConsistent() const;
    bool hasResetPassed(base::Instant now) const;
    double sessionElapsed(base::Instant now) const;
    std::optional<double> secondsToLimit(double length, double minimumElapsed,
                                         base::Instant now) const;

    double m_rawUtilization = 0.0;
    std::optional<double> m_rawPrecise;
    std::optional<QString> m_resets_at;
    std::optional<base::Instant> m_parsedResetsAtDate;
};

} // namespace quillmere::providers::claude
