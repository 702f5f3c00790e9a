#pragma once

#include "forecast/MovementGrid.h"
#include "forecast/WeekForecast.h"

#include <array>
#include <optional>
#include <span>
#include <vector>

namespace quillmere::forecast {

// Forecasts the end of a weekly window by replaying the rest of recent past weeks, scaled to
// this week's intensity, blended with a straight-line projection whose weight is tuned by
// re-forecasting past weeks. Stateless; safe on any thread.
namespace WeekForecaster {

// One usable past week of the grid.
struct Week {
    int index = 0;                        // 0 (oldest) to 15
    std::array<double, 169> cumulative{}; // points gained by hour 0, 1, ..., 168
    std::array<double, 168> movement{};   // gain in each hour, never negative
};

struct Replay {
    double end = 0.0;
    double intensity = 1.0;
    std::vector<double> replays; // one per week, in the order given
};

// What the line and the replay would have said for a past week, and where it really ended.
struct BackTest {
    double linear = 0.0;
    double replayed = 0.0;
    double actual = 0.0;
};

// No forecast when `currentPercent` is not finite, `nowHours` is outside [0, 168), or fewer
// than two past weeks are usable. `grid` holds 2688 + ceil(nowHours) slots, `caps` 16 values.
std::optional<WeekForecast> forecast(const MovementGrid& grid, const std::vector<double>& caps,
                                     base::Instant windowStart, std::optional<double> recentRise,
                                     double nowHours, double currentPercent);

// The usable past weeks, oldest first.
std::vector<Week> weeks(const MovementGrid& grid, const std::vector<double>& caps);

// `gains`: this week's hourly gains so far; `pastWeeks`: most recent first.
std::optional<Replay> replay(const std::vector<double>& gains, const std::vector<Week>& pastWeeks,
                             double currentPercent, double nowHours);

double linearWeight(const std::vector<BackTest>& backTests, double nowHours);

// A curve's value at a fractional hour, on a straight line between whole hours.
double curveValue(std::span<const double> values, double hour);
// 0.85^0, 0.85^1, ...: the first element of a weighed list is the most recent week.
std::vector<double> recencyWeights(std::size_t count);
double weightedMean(const std::vector<double>& values, const std::vector<double>& weights);
double weightedQuantile(const std::vector<double>& values, const std::vector<double>& weights,
                        double q);
double meanCurveValue(const std::vector<Week>& pastWeeks, const std::vector<double>& weights,
                      double hour);

} // namespace WeekForecaster

} // namespace quillmere::forecast
