#pragma once

#include "base/Instant.h"

#include <QList>
#include <QMap>
#include <QString>

namespace quillmere::base {
class Preferences;
}

namespace quillmere::insights {

// Decides which usage levels have newly been reached, with a cool-down per level and re-arming
// once usage has stayed below a level (by `hysteresis` points) for `reArmDwell` seconds. Its
// state lives in the preferences under `keyPrefix`. Main thread.
struct ThresholdNotifier {
    struct State {
        QList<int> notified;                 // ascending
        QMap<int, base::Instant> lastFired;  // per level
        QMap<int, base::Instant> belowSince; // per notified level, while below it

        bool operator==(const State&) const = default;
    };

    struct Evaluation {
        QList<int> reached; // newly reached levels, ascending
        State state;
    };

    QString keyPrefix;
    QList<int> thresholds;
    double hysteresis = 5.0;
    double cooldown = 10800.0;
    double reArmDwell = 360.0;
    base::Preferences* defaults = nullptr; // outlives the notifier

    // The caller's levels, replaced by the user's "QM.notificationLevels" when set and joined
    // with 10, 20 … 90 when "QM.notifyEvery10Percent" is on; empty stays empty.
    static QList<int> effectiveLevels(const QList<int>& levels, const base::Preferences& defaults);
    static Evaluation evaluate(base::Instant now, bool suppress, const QList<int>& levels,
                               const State& state, double percent, double hysteresis,
                               double cooldown, double reArmDwell);
    State loadState() const;
    void saveState(const State& state) const;
};

} // namespace quillmere::insights
