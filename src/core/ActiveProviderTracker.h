#pragma once

#include "base/Instant.h"

#include <QHash>
#include <QList>
#include <QSet>
#include <QString>

namespace quillmere::activity {

// Which menu-bar readings rose recently: the last percent per segment key, when it last rose
// by at least half a point, and which keys read on the weekly scale. Memory only. Main thread.
class ActiveProviderTracker {
public:
    static constexpr double kRiseThreshold = 0.5; // percentage points

    struct Reading {
        QString segmentKey; // tool identifier, custom segment, "usage-pool" or Claude account
        double percent = 0.0;
        bool isWeeklyScale = false;
    };

    static ActiveProviderTracker& shared();

    // Readings in segment order, published at `now`. The first reading of a key never counts
    // as a rise; creeping rises below half a point per reading never do either.
    void record(const QList<Reading>& readings, base::Instant now);

    const QHash<QString, double>& lastPercent() const { return m_lastPercent; }
    const QHash<QString, base::Instant>& lastIncreaseAt() const { return m_lastIncreaseAt; }
    const QSet<QString>& weeklyScaleKeys() const { return m_weeklyScaleKeys; }

private:
    QHash<QString, double> m_lastPercent;
    QHash<QString, base::Instant> m_lastIncreaseAt;
    QSet<QString> m_weeklyScaleKeys;
};

} // namespace quillmere::activity
