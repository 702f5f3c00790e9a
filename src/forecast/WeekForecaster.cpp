/*
 * Forecasts where a weekly window will end by replaying how earlier weeks went on from the same
 * hour. forecast turns the grid into usable weeks, scales their remaining gains to this week's
 * pace, and blends that with a straight-line projection. Back-tests on the past weeks choose the
 * blend and, when there are enough of them, the low-to-high range. A short-term burst is then
 * added, and the path and limit times are worked out from the result. Lists of weeks and
 * back-tests are passed newest first wherever recencyWeights is applied, since its first weight is
 * the largest.
 */
#include "forecast/WeekForecaster.h"

#include <algorithm>
#include <cmath>
#include <numeric>

namespace quillmere::forecast::WeekForecaster {

namespace {

constexpr std::size_t kReplayedWeeks = 8;
constexpr std::size_t kMaxBackTests = 8;
constexpr std::size_t kMinBackTests = 4;
// A week needs readings in at least 72 of its 168 hours to be replayed.
constexpr int kMinFilledHours = 72;
// Added to a week's cap, so with the default cap of 100 a week may total up to 115 before it is
// rejected.
constexpr double kCapMargin = 15.0;
constexpr double kBurstCap = 10.0;
// Six halvings shrink a one-hour step to 1/64 hour, a little under a minute.
constexpr int kHalvings = 6;

double weekEnd(const Week& week)
{
    return week.cumulative[kHoursPerWeek];
}

// Narrows [below, above], where `reaches` turns true between the two, and returns the upper end.
template <typename Reaches>
double narrowCrossing(double below, double above, const Reaches& reaches)
{
    // The condition must already hold at the upper bound. That stays true after each halving, so
    // the returned hour itself meets it.
    for (int i = 0; i < kHalvings; ++i) {
        const double middle = (below + above) / 2.0;
        if (reaches(middle)) {
            above = middle;
        } else {
            below = middle;
        }
    }
    return above;
}

// The first hour after `h` at which `reaches` is true, narrowed; absent when none up to 168.
template <typename Reaches>
std::optional<double> firstCrossing(double h, const Reaches& reaches)
{
    // Tests whole hours only, so the first step may be shorter: from 10.3 it checks 11, then 12.
    // The start is not tested; callers begin with a percent below 100, where the condition is
    // still false.
    double previous = h;
    for (int t = static_cast<int>(std::floor(h)) + 1; t <= kHoursPerWeek; ++t) {
        if (reaches(t)) {
            return narrowCrossing(previous, t, reaches);
        }
        previous = t;
    }
    return std::nullopt;
}

std::vector<double> pathHours(double h)
{
    std::vector<double> hours{h};
    const int whole = static_cast<int>(std::floor(h));
    for (int t = 2 * (whole / 2) + 2; t < kHoursPerWeek; t += 2) {
        hours.push_back(t);
    }
    hours.push_back(kHoursPerWeek);
    return hours;
}

// Replays each past week as if it stood at hour h, using only weeks before it, and keeps the two
// projections beside the real end. The newest week comes first. The two oldest usable weeks have
// too few predecessors, so n usable weeks give n - 2 tests, up to eight.
std::vector<BackTest> backTests(const std::vector<Week>& usable, double h)
{
    std::vector<BackTest> tests;
    const double fraction = h > 0 ? h / kHoursPerWeek : 1.0;
    const auto wholeHours = static_cast<std::size_t>(std::min(168.0, std::floor(h)));
    for (std::size_t k = usable.size(); k-- > 0 && tests.size() < kMaxBackTests;) {
        std::vector<Week> prior;
        for (std::size_t j = k; j-- > 0 && prior.size() < kReplayedWeeks;) {
            prior.push_back(usable[j]);
        }
        if (prior.size() < 2) {
            continue;
        }
        const Week& week = usable[k];
        const double reached = std::min(curveValue(week.cumulative, h), 100.0);
        const std::vector<double> gains(week.movement.begin(), week.movement.begin() + wholeHours);
        // replay is absent only for an empty list of weeks, and at least two are present here, so
        // the dereference below holds.
        const std::optional<Replay> replayed = replay(gains, prior, reached, h);
        tests.push_back(
            BackTest{reached / fraction, replayed->end, std::min(weekEnd(week), 100.0)});
    }
    return tests;
}

} // namespace

// Reads a curve between its whole-hour points. Hours outside the curve take the nearest end value,
// and an empty curve gives 0.
double curveValue(std::span<const double> values, double hour)
{
    if (values.empty()) {
        return 0.0;
    }
    const double last = static_cast<double>(values.size() - 1);
    const double x = std::clamp(hour, 0.0, last);
    const auto i = static_cast<std::size_t>(x);
    if (i >= values.size() - 1) {
        return values.back();
    }
    return values[i] + (x - static_cast<double>(i)) * (values[i + 1] - values[i]);
}

// The weights are 1, 0.85, 0.7225 and so on, which is why index 0 has to be the newest item.
std::vector<double> recencyWeights(std::size_t count)
{
    std::vector<double> weights(count);
    for (std::size_t i = 0; i < count; ++i) {
        weights[i] = std::pow(0.85, static_cast<double>(i));
    }
    return weights;
}

// Values without a matching weight are ignored. No pairs, or weights that sum to 0 or less, give
// 0.
double weightedMean(const std::vector<double>& values, const std::vector<double>& weights)
{
    const std::size_t n = std::min(values.size(), weights.size());
    double sum = 0.0;
    double weightSum = 0.0;
    for (std::size_t i = 0; i < n; ++i) {
        sum += values[i] * weights[i];
        weightSum += weights[i];
    }
    return n == 0 || weightSum <= 0 ? 0.0 : sum / weightSum;
}

// Places each sorted value at the middle of its share of the total weight and interpolates between
// those positions. Values 10 and 20 with weights 1 and 0.85 sit at about 0.27 and 0.77, so the
// median is about 14.6. A q outside the positions gives the smallest or largest value, with no
// extrapolation.
double weightedQuantile(const std::vector<double>& values, const std::vector<double>& weights,
                        double q)
{
    const std::size_t n = std::min(values.size(), weights.size());
    if (n == 0) {
        return 0.0;
    }
    std::vector<std::pair<double, double>> pairs;
    for (std::size_t i = 0; i < n; ++i) {
        pairs.emplace_back(values[i], weights[i]);
    }
    if (n == 1) {
        return pairs[0].first;
    }
    std::stable_sort(pairs.begin(), pairs.end(),
                     [](const auto& a, const auto& b) { return a.first < b.first; });
    const double total = std::accumulate(pairs.begin(), pairs.end(), 0.0,
                                         [](double sum, const auto& p) { return sum + p.second; });
    std::vector<double> positions(n);
    double before = 0.0;
    for (std::size_t k = 0; k < n; ++k) {
        positions[k] = (before + pairs[k].second / 2.0) / total;
        before += pairs[k].second;
    }
    if (positions[0] >= q) {
        return pairs[0].first;
    }
    for (std::size_t k = 0; k + 1 < n; ++k) {
        if (positions[k + 1] >= q) {
            return pairs[k].first + (pairs[k + 1].first - pairs[k].first) * (q - positions[k]) /
                                        (positions[k + 1] - positions[k]);
        }
    }
    return pairs.back().first;
}

double meanCurveValue(const std::vector<Week>& pastWeeks, const std::vector<double>& weights,
                      double hour)
{
    std::vector<double> values;
    values.reserve(pastWeeks.size());
    for (const Week& week : pastWeeks) {
        values.push_back(curveValue(week.cumulative, hour));
    }
    return weightedMean(values, weights);
}

// Returns the usable weeks in grid order, which forecast and backTests treat as oldest first.
// Rejected weeks leave no gap in the list; index keeps the original position.
std::vector<Week> weeks(const MovementGrid& grid, const std::vector<double>& caps)
{
    std::vector<Week> usable;
    for (int w = 0; w < kPastWeeks; ++w) {
        const std::size_t first = static_cast<std::size_t>(w) * kHoursPerWeek;
        if (grid.size() < first + kHoursPerWeek) {
            continue;
        }
        Week week;
        week.index = w;
        int filled = 0;
        for (int i = 0; i < kHoursPerWeek; ++i) {
            const std::optional<double>& slot = grid[first + static_cast<std::size_t>(i)];
            filled += slot.has_value() ? 1 : 0;
            // An empty slot adds nothing to the curve but is not counted as filled, and a negative
            // movement counts as 0, so the cumulative curve never falls.
            week.movement[i] = std::max(0.0, slot.value_or(0.0));
            week.cumulative[i + 1] = week.cumulative[i] + week.movement[i];
        }
        const double cap =
            (static_cast<std::size_t>(w) < caps.size() ? caps[w] : 100.0) + kCapMargin;
        // Leaves out weeks with sparse readings, weeks with almost no use, and weeks whose total
        // goes beyond the cap and its margin.
        if (filled >= kMinFilledHours && weekEnd(week) >= 1.0 && weekEnd(week) <= cap) {
            usable.push_back(week);
        }
    }
    return usable;
}

// Adds each past week's remaining gain, scaled by this week's intensity, to the current percent.
// pastWeeks must be newest first, while gains runs from the first hour of the week. Without gains
// the intensity stays 1.
std::optional<Replay> replay(const std::vector<double>& gains, const std::vector<Week>& pastWeeks,
                             double currentPercent, double nowHours)
{
    if (pastWeeks.empty()) {
        return std::nullopt;
    }
    const std::vector<double> r = recencyWeights(pastWeeks.size());
    const std::size_t hours = std::min<std::size_t>(gains.size(), kHoursPerWeek);
    double d = 1.0;
    if (hours > 0) {
        double mine = 0.0;
        double usual = 0.0;
        std::vector<double> hourGains(pastWeeks.size());
        for (std::size_t i = 0; i < hours; ++i) {
            // The latest hour weighs 1; the weight halves about every 50 hours before it.
            const double e = std::exp(-static_cast<double>(hours - 1 - i) / 72.0);
            for (std::size_t k = 0; k < pastWeeks.size(); ++k) {
                hourGains[k] = pastWeeks[k].movement[i];
            }
            mine += gains[i] * e;
            usual += weightedMean(hourGains, r) * e;
        }
        // The 5 points on both sides keep small amounts early in the week from giving extreme
        // ratios. With mine at 25 and usual at 10 the ratio is 30 / 15 = 2, and the square root
        // below softens it to about 1.41. The clamp keeps the intensity between about 0.55 and
        // 1.73.
        d = (mine + 5.0) / (usual + 5.0);
    }
    Replay result;
    result.intensity = std::sqrt(std::clamp(d, 0.3, 3.0));
    std::vector<double> ends;
    for (const Week& week : pastWeeks) {
        const double rest = weekEnd(week) - curveValue(week.cumulative, nowHours);
        // Replays are not capped at 100, so they can show by how much the limit would be passed.
        result.replays.push_back(rest * result.intensity + currentPercent);
        ends.push_back(std::min(weekEnd(week), 100.0));
    }
    const double f = weightedMean(result.replays, r);
    const double median = weightedQuantile(ends, r, 0.5);
    // Early in the week the end leans half-way towards where past weeks usually ended.
    const double end = f + (1.0 - nowHours / kHoursPerWeek) * 0.5 * (median - f);
    // With a mean of 80 and a median of 60, the end is 70 at hour 0 and 75 at hour 84. The pull
    // must not take it below what is already used.
    result.end = std::max(end, currentPercent);
    return result;
}

double linearWeight(const std::vector<BackTest>& backTests, double nowHours)
{
    const double share = nowHours / kHoursPerWeek;
    const double a = std::clamp((share - 0.05) / 0.1, 0.0, 1.0);
    const double fallback = (1.0 - share) * a;
    if (a <= 0 || backTests.size() < kMinBackTests) {
        return fallback;
    }
    const std::vector<double> r = recencyWeights(backTests.size());
    // The mean absolute miss for a weight t. The blend is capped at 100 because the actual ends in
    // the back-tests are capped too.
    const auto error = [&](double t) {
        std::vector<double> misses;
        for (const BackTest& test : backTests) {
            const double blended = std::min(test.linear * t + test.replayed * (1.0 - t), 100.0);
            misses.push_back(std::abs(test.actual - blended));
        }
        return weightedMean(misses, r);
    };
    // Starting from the fallback and asking for a clear gain keeps the weight steady when
    // candidates score almost the same.
    double best = fallback;
    for (const double t : {0.0, 0.25, 0.5, 0.75, 1.0}) {
        // A candidate must beat the current best by more than a quarter of a point.
        if (error(best) - 0.25 > error(t)) {
            best = t;
        }
    }
    return best;
}

// Absent for a percent that is not finite, an hour outside 0 to just under 168, or fewer than two
// usable weeks.
std::optional<WeekForecast> forecast(const MovementGrid& grid, const std::vector<double>& caps,
                                     base::Instant windowStart, std::optional<double> recentRise,
                                     double nowHours, double currentPercent)
{
    const double h = nowHours;
    const double c = currentPercent;
    if (!std::isfinite(c) || !(h >= 0) || !(h < kHoursPerWeek)) {
        return std::nullopt;
    }
    const std::vector<Week> usable = weeks(grid, caps);
    const std::size_t replayed = std::min(usable.size(), kReplayedWeeks);
    // Reversed so that the newest week comes first, as recencyWeights and replay need.
    const std::vector<Week> recent(usable.rbegin(), usable.rbegin() + replayed);
    if (recent.size() < 2) {
        return std::nullopt;
    }
    const std::vector<double> r = recencyWeights(recent.size());

    // Only completed hours count. Slots that are missing or beyond the grid count as no gain.
    std::vector<double> gains(static_cast<std::size_t>(std::floor(h)), 0.0);
    for (std::size_t j = 0; j < gains.size(); ++j) {
        const std::size_t slot = kCurrentWeekSlot + j;
        gains[j] = slot < grid.size() ? grid[slot].value_or(0.0) : 0.0;
    }
    const Replay played = *replay(gains, recent, c, h);

    const std::vector<BackTest> tests = backTests(usable, h);
    const double weight = linearWeight(tests, h);
    const double fraction = h > 0 ? h / kHoursPerWeek : 1.0;
    const double end0 = std::max(played.end * (1.0 - weight) + (c / fraction) * weight, c);

    double burst = 0.0;
    if (recentRise && h >= 2) {
        std::vector<double> lastTwoHours;
        for (const Week& week : recent) {
            lastTwoHours.push_back(curveValue(week.cumulative, h) -
                                   curveValue(week.cumulative, std::max(h - 2.0, 0.0)));
        }
        const double usual2h = weightedMean(lastTwoHours, r) * played.intensity;
        // Half of the difference from the usual two-hour rise is carried forward: a rise of 12
        // where 4 is usual adds 4, and no rise takes off 2. The loss is limited to the usual rise
        // and the gain to 10 points.
        burst = std::max((*recentRise - usual2h) / 2.0, -usual2h);
        if (burst >= kBurstCap) {
            burst = kBurstCap;
        }
    }
    const double end1 = std::max(end0 + burst, c);

    double low = 0.0;
    double high = 0.0;
    // Four tests need at least six usable weeks.
    const bool measured = tests.size() >= kMinBackTests;
    if (measured) {
        std::vector<double> misses;
        for (const BackTest& test : tests) {
            // Misses keep their sign, so if past blends came out too low, both ends of the range
            // move up.
            misses.push_back(test.actual - (test.linear * weight + test.replayed * (1.0 - weight)));
        }
        const std::vector<double> weights = recencyWeights(misses.size());
        low = end1 + weightedQuantile(misses, weights, 0.1);
        high = end1 + weightedQuantile(misses, weights, 0.9);
    } else {
        // Without enough back-tests, the spread between the lowest and highest replayed week
        // serves as the range.
        low = *std::min_element(played.replays.begin(), played.replays.end());
        high = *std::max_element(played.replays.begin(), played.replays.end());
    }
    // Keeps the order c <= low <= end1 <= high, which the path below relies on.
    low = std::min(std::max(low, c), end1);
    high = std::max(high, end1);

    // The rest of the week follows the usual rhythm of days and nights where there is one.
    const double usualNow = meanCurveValue(recent, r, h);
    const double usualEnd = meanCurveValue(recent, r, kHoursPerWeek);
    const auto shape = [&](double t) {
        // Runs from 0 at the current hour to 1 at the reset. If past weeks gained half a point or
        // less in the remaining time, dividing by that gain would magnify noise, so a straight
        // line is used.
        if (usualEnd - usualNow > 0.5) {
            return std::clamp((meanCurveValue(recent, r, t) - usualNow) / (usualEnd - usualNow),
                              0.0, 1.0);
        }
        if (kHoursPerWeek - h <= 0) {
            return 1.0;
        }
        return std::clamp((t - h) / (kHoursPerWeek - h), 0.0, 1.0);
    };
    // The burst arrives within about an hour.
    const auto base = [&](double t) { return c + (1.0 - std::exp(-(t - h))) * burst; };

    WeekForecast result;
    for (const double t : pathHours(h)) {
        const double s = shape(t);
        // Starts exactly at c, where both base and shape add nothing. The burst comes in through
        // base, so it is taken out of the shaped part to avoid counting it twice.
        const double mid = base(t) + s * (end1 - c - burst);
        result.path.append(WeekForecast::Point{t, mid,
                                               std::min(mid, base(t) + s * (low - c - burst)),
                                               std::max(base(t) + s * (high - c - burst), mid)});
    }
    if (c < 100 && end1 >= 100) {
        const auto central = [&](double t) {
            // This is the formula for mid in the path above; the two must change together, or
            // limitAt would no longer match the drawn path.
            return base(t) + shape(t) * (end1 - c - burst) >= 100.0;
        };
        if (const std::optional<double> crossing = firstCrossing(h, central)) {
            result.limitAt = windowStart + *crossing * kHourSeconds;
        }
    }
    // Counts the recent weeks that would reach 100 from here at this week's intensity. The burst
    // and the straight-line blend play no part, so weeksHitting can be above 0 while limitAt is
    // absent.
    if (c < 100) {
        std::vector<double> crossings;
        for (const Week& week : recent) {
            const double t0 = curveValue(week.cumulative, h);
            const auto reaches = [&](double t) {
                return (curveValue(week.cumulative, t) - t0) * played.intensity + c >= 100.0;
            };
            if (const std::optional<double> crossing = firstCrossing(h, reaches)) {
                crossings.push_back(*crossing);
            }
        }
        std::sort(crossings.begin(), crossings.end());
        result.weeksHitting = static_cast<int>(crossings.size());
        if (!crossings.empty()) {
            // Takes the middle crossing, and the later of the two middle ones for an even count:
            // with four crossings it is the third.
            result.typicalLimitAt = windowStart + crossings[crossings.size() / 2] * kHourSeconds;
        }
    }
    result.windowStart = windowStart;
    result.nowHours = h;
    result.currentPercent = c;
    result.end = end1;
    result.low = low;
    result.high = high;
    result.weeksReplayed = static_cast<int>(recent.size());
    result.intensity = played.intensity;
    result.rangeIsMeasured = measured;
    return result;
}

} // namespace quillmere::forecast::WeekForecaster
