#pragma once

#include "base/Instant.h"

#include <QString>
#include <QtGlobal>

#include <optional>
#include <utility>

namespace quillmere::forecast {
struct WeekForecast;
}

namespace quillmere::core {

// The forecast of a window's end taken from the end-of-week forecast.
struct UsagePaceOutlook {
    double end = 0.0;
    double low = 0.0;
    double high = 0.0;
    // Seconds from the forecast moment of reaching 100 % to the window's end; absent when the
    // forecast never reaches the limit.
    std::optional<double> limitBeforeReset;
    qint64 weeksReplayed = 0;
    qint64 weeksHitting = 0;

    bool operator==(const UsagePaceOutlook&) const = default;
};

enum class UsagePaceStatus { TooEarly, LimitReached, ProjectedToHit, High, Moderate, Low };

// The pace of one limit window of any tool: how much is used against how much of the window
// has gone by. A plain value; every derived text is a pure function of it.
struct UsagePace {
    double usedPercent = 0.0;    // 0 or more
    double elapsedPercent = 0.0; // 0 to 100
    std::optional<double> timeUntilReset;
    std::optional<UsagePaceOutlook> outlook;

    bool operator==(const UsagePace&) const = default;

    UsagePaceStatus status() const;
    // "→87%": the projected end-of-window percent, or what it leaves when `remaining`.
    std::optional<QString> projectedPercentText(bool remaining) const;
    // "Projected 36-44% · room for ~2.5x more" and its siblings; nullopt while too early or
    // once the limit is reached.
    std::optional<QString> forecastText(bool remaining) const;
    std::optional<double> secondsUntilLimit() const;
    // The same pace with its outlook taken from `forecast` (none without one).
    UsagePace paceOutlookInput(const std::optional<forecast::WeekForecast>& forecast) const;

    std::optional<double> projection() const;
    std::optional<std::pair<double, double>> projectedRange() const;
    std::optional<double> easeOffShare() const;
    std::optional<double> roomMultiplier() const;
    std::optional<QString> spareText() const;
};

// A pace-delta text read back: "▲12%" is over an even pace, "▼3%" under it, a zero on it.
struct PaceDelta {
    enum class Direction { Over, Under, OnPace };
    Direction direction = Direction::OnPace;
    QString number; // the text between the arrow and "%", as it stood

    bool operator==(const PaceDelta&) const = default;
};

// nullopt unless `text` is "▲" or "▼", a number and "%".
std::optional<PaceDelta> parsePaceDelta(const QString& text);

// "2", "1.5": a room multiplier to one decimal, whole values without one.
QString multiplierText(double multiplier);

// Whether a saved reset is worth using this week, given the week's forecast, the weekly
// window's reset instant and used percent; nullopt when there is nothing to say.
std::optional<QString> savedResetAdviceText(const std::optional<forecast::WeekForecast>& forecast,
                                            std::optional<base::Instant> reset, base::Instant now,
                                            double usedPercent);

} // namespace quillmere::core
