#pragma once

#include "base/Instant.h"

#include <QList>
#include <QMap>
#include <QSet>
#include <QString>

class QTimeZone;

namespace quillmere::base {
class Preferences;
}

namespace quillmere::insights {

// Decides when a tool's usage has crossed one of its warning levels. A level is announced once
// and re-arms only after usage has stayed more than `hysteresis` points below it for
// `reArmDwell` seconds; a level is never announced twice within `cooldown` seconds. The state
// lives in `defaults` under `keyPrefix`, so a restart neither repeats nor forgets a warning.
// The notifier posts nothing: the caller loads, evaluates, saves and posts. Main thread.
struct ThresholdNotifier {
    struct State {
        QSet<int> notified;                  // announced and not re-armed since
        QMap<int, base::Instant> lastFired;  // per level, its last announcement
        QMap<int, base::Instant> belowSince; // per level, since when usage is below the band

        bool operator==(const State&) const = default;
    };

    struct Evaluation {
        QList<int> toNotify; // at most one level: the highest newly announced
        State state;
    };

    QString keyPrefix; // "QM.claude", "QM.zai", …: one per tool or tool account
    QList<int> thresholds;
    double hysteresis = 5.0;
    double cooldown = 10800.0;
    double reArmDwell = 360.0;
    base::Preferences* defaults = nullptr; // outlives the notifier

    // The caller's levels, replaced by the user's "QM.notificationLevels" when set (even when
    // that gives nothing) and joined with 10, 20 … 90 when "QM.notifyEvery10Percent" is on.
    // An empty `base` stays empty whatever the settings say.
    static QList<int> effectiveLevels(const QList<int>& base, const base::Preferences& defaults);
    // "90,70,70" → 70, 90. Pieces outside 1…100 or not plain integers are dropped, a piece
    // with a space among them ("70, 90" → 70).
    static QList<int> parseLevels(const QString& text);
    // The pure decision step: which level to announce now and the state after this reading.
    // A NaN percent neither announces nor re-arms anything.
    static Evaluation evaluate(base::Instant now, const QList<int>& thresholds, const State& state,
                               double percent, double hysteresis, double cooldown,
                               double reArmDwell);
    // `date` in `zone` with a fixed Qt date pattern and English names, whatever the locale.
    static QString formatPOSIXDate(base::Instant date, const QString& pattern,
                                   const QTimeZone& zone);

    // Entries of levels not in `thresholds` are neither read nor written, except the notified
    // set, which is stored whole.
    State loadState() const;
    void saveState(const State& state) const;
};

} // namespace quillmere::insights
