/*
 * Rates a ranking period as a weighted sum of four fractions and lists the tools that pass a
 * minimum of days and of quality. compute() first fixes the number of effective days, which
 * divides the day counts of the period and of each tool alike. The tools are tested before the sum
 * is made, because the diversity fraction depends on how many pass.
 */
#include "activity/ActivityScore.h"

#include "activity/RankingPeriod.h"

#include <algorithm>
#include <cmath>

namespace quillmere::activity {
namespace {

// The four weights add up to 1, so four full fractions reach 1000.
constexpr double kConsistencyWeight = 0.45;
constexpr double kDepthWeight = 0.30;
constexpr double kSustainWeight = 0.17;
constexpr double kDiversityWeight = 0.08;
constexpr double kScale = 1000.0;
constexpr double kFullShareBp = 10000.0;

double clampUnit(double value)
{
    // Infinity gives 0, not 1; NaN needs the test because std::min would pass it on.
    if (!std::isfinite(value) || value < 0.0) {
        return 0.0;
    }
    return std::min(value, 1.0);
}

// Rounded to the nearest integer, halves away from zero; 0 for a negative or non-finite value.
qint64 scaled(double fraction)
{
    if (!std::isfinite(fraction) || fraction < 0.0) {
        return 0;
    }
    return static_cast<qint64>(std::round(std::min(fraction, 1.0) * kScale));
}

// With 30 effective days, 6 active days and a depth of 1000 give c = 0.2, d = 0.1 and (0.03 +
// 0.09) / 0.75 = 0.16, so 160.
qint64 toolQuality(const ActivityScore::ProviderStats& tool, double effective)
{
    const double c = clampUnit(static_cast<double>(tool.activeDays) / effective);
    const double d = clampUnit(static_cast<double>(tool.depthBp) / kFullShareBp);
    return scaled((kDepthWeight * std::min(c, d) + kConsistencyWeight * c) /
                  (kDepthWeight + kConsistencyWeight));
}

} // namespace

qint64 ActivityScore::effectiveDays(QStringView periodKey, base::Instant now)
{
    if (!RankingPeriod::bounds(periodKey)) {
        return kMinimumEffectiveDays;
    }
    return std::max(RankingPeriod::elapsedDays(periodKey, now), kMinimumEffectiveDays);
}

ActivityScore::Result ActivityScore::compute(qint64 activeDays, qint64 longestStreak,
                                             qint64 depthBp, const QList<ProviderStats>& providers,
                                             QStringView periodKey, base::Instant now)
{
    const double effective = static_cast<double>(effectiveDays(periodKey, now));
    Result result;
    Components& parts = result.components;
    parts.consistency = clampUnit(static_cast<double>(activeDays) / effective);
    parts.depth =
        std::min(parts.consistency, clampUnit(static_cast<double>(depthBp) / kFullShareBp));
    parts.sustain = clampUnit(static_cast<double>(longestStreak) /
                              std::min(effective, static_cast<double>(kSustainDays)));
    for (const ProviderStats& tool : providers) {
        if (tool.activeDays >= kMinimumToolDays &&
            toolQuality(tool, effective) >= kMinimumToolQuality) {
            result.qualifyingProviders.append(tool.toolID);
        }
    }
    // No qualifying tool gives -1/3, clamped to 0; one also gives 0, and four or more give 1.
    parts.diversity = clampUnit(static_cast<double>(result.qualifyingProviders.size() - 1) / 3.0);
    result.score = scaled(kConsistencyWeight * parts.consistency + kDepthWeight * parts.depth +
                          kSustainWeight * parts.sustain + kDiversityWeight * parts.diversity);
    return result;
}

} // namespace quillmere::activity
