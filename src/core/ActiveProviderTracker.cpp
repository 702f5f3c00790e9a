/*
 * Compares each reading with the one before it for the same key and notes the time of a big enough
 * rise.
 */
#include "core/ActiveProviderTracker.h"

namespace quillmere::activity {

ActiveProviderTracker& ActiveProviderTracker::shared()
{
    static ActiveProviderTracker tracker;
    return tracker;
}

void ActiveProviderTracker::record(const QList<Reading>& readings, base::Instant now)
{
    for (const Reading& reading : readings) {
        const auto last = m_lastPercent.constFind(reading.segmentKey);
        // Compared before the insert below replaces the old value: 10.0 to 10.5 counts, while
        // 10.0, 10.3, 10.6 never does.
        if (last != m_lastPercent.cend() && reading.percent - *last >= kRiseThreshold) {
            m_lastIncreaseAt.insert(reading.segmentKey, now);
        }
        m_lastPercent.insert(reading.segmentKey, reading.percent);
        if (reading.isWeeklyScale) {
            m_weeklyScaleKeys.insert(reading.segmentKey);
        } else {
            m_weeklyScaleKeys.remove(reading.segmentKey);
        }
    }
}

} // namespace quillmere::activity
