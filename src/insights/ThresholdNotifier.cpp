/*
 * Works out which usage levels a percent has newly reached and keeps what it remembers of each
 * level in the preferences. evaluate takes a State and returns a changed copy, touching no
 * preferences. loadState and saveState carry that state to and from keys under keyPrefix, so a
 * result counts for later runs only once it is saved.
 */
#include "insights/ThresholdNotifier.h"

#include "base/Preferences.h"

#include <algorithm>

namespace quillmere::insights {
namespace {

// Drops parts that are not whole numbers: "80, x,95" gives 80 and 95. Order, duplicates and
// out-of-range numbers stay, so callers pass the result through sortedUnique.
QList<int> parseLevels(const QString& text)
{
    QList<int> levels;
    for (const QString& part : text.split(QLatin1Char(','), Qt::SkipEmptyParts)) {
        bool ok = false;
        const int level = part.trimmed().toInt(&ok);
        if (ok) {
            levels.append(level);
        }
    }
    return levels;
}

QList<int> sortedUnique(QList<int> levels)
{
    // std::unique removes equal neighbours only, so the sort has to come first.
    std::sort(levels.begin(), levels.end());
    levels.erase(std::unique(levels.begin(), levels.end()), levels.end());
    return levels;
}

} // namespace

QList<int> ThresholdNotifier::effectiveLevels(const QList<int>& levels,
                                              const base::Preferences& defaults)
{
    if (levels.isEmpty()) {
        return {};
    }
    QList<int> result = levels;
    if (const std::optional<QString> custom =
            defaults.string(QStringLiteral("QM.notificationLevels"))) {
        result = parseLevels(*custom);
    }
    // The steps join whatever list stands by now: 75 and 90 become 10, 20 … 70, 75, 80, 90, with
    // the second 90 removed by sortedUnique.
    if (defaults.boolValue(QStringLiteral("QM.notifyEvery10Percent")).value_or(false)) {
        for (int level = 10; level <= 90; level += 10) {
            result.append(level);
        }
    }
    return sortedUnique(result);
}

ThresholdNotifier::Evaluation ThresholdNotifier::evaluate(base::Instant now, bool suppress,
                                                          const QList<int>& levels,
                                                          const State& state, double percent,
                                                          double hysteresis, double cooldown,
                                                          double reArmDwell)
{
    Evaluation result{{}, state};
    State& next = result.state;
    for (const int level : sortedUnique(levels)) {
        const bool notified = next.notified.contains(level);
        if (percent >= level) {
            next.belowSince.remove(level);
            if (notified) {
                continue;
            }
            // A level held back by the cool-down is not marked notified, so later calls try it
            // again. With a cool-down of 10800 s, a level fired at 0 s and reached anew at 5000 s
            // fires at the first call from 10800 s on, if usage is still there.
            const auto fired = next.lastFired.constFind(level);
            if (fired != next.lastFired.cend() && now - *fired < cooldown) {
                continue;
            }
            // Recorded even when suppressed, so the level is not reported late once suppression
            // ends.
            next.notified.append(level);
            next.lastFired.insert(level, now);
            if (!suppress) {
                result.reached.append(level);
            }
        } else if (notified && percent < level - hysteresis) {
            // The first reading below the margin starts the dwell, and a later one ends it. For
            // level 80 with hysteresis 5 that means under 75.
            const auto below = next.belowSince.constFind(level);
            if (below == next.belowSince.cend()) {
                next.belowSince.insert(level, now);
            } else if (now - *below >= reArmDwell) {
                next.notified.removeAll(level);
                next.belowSince.remove(level);
            }
        } else {
            // Between the margin and the level (75 up to 80 in that case) the dwell is dropped, so
            // the time below must be unbroken.
            next.belowSince.remove(level);
        }
    }
    // Newly notified levels were appended at the end; this restores the ascending order State
    // promises.
    next.notified = sortedUnique(next.notified);
    return result;
}

ThresholdNotifier::State ThresholdNotifier::loadState() const
{
    State state;
    state.notified = sortedUnique(parseLevels(
        defaults->string(keyPrefix + QStringLiteral(".notifiedThresholds")).value_or(QString())));
    for (const int level : thresholds) {
        const QString suffix = QString::number(level);
        if (const std::optional<double> fired =
                defaults->doubleValue(keyPrefix + QStringLiteral(".lastFired.") + suffix)) {
            state.lastFired.insert(level, base::Instant::fromSecondsSince1970(*fired));
        }
        if (const std::optional<double> below =
                defaults->doubleValue(keyPrefix + QStringLiteral(".belowSince.") + suffix)) {
            state.belowSince.insert(level, base::Instant::fromSecondsSince1970(*below));
        }
    }
    return state;
}

void ThresholdNotifier::saveState(const State& state) const
{
    QStringList notified;
    for (const int level : state.notified) {
        notified.append(QString::number(level));
    }
    defaults->setString(keyPrefix + QStringLiteral(".notifiedThresholds"),
                        notified.join(QLatin1Char(',')));
    // Times are written and read for the levels in `thresholds` only, while the notified list is
    // stored whole.
    for (const int level : thresholds) {
        const QString suffix = QString::number(level);
        const QString firedKey = keyPrefix + QStringLiteral(".lastFired.") + suffix;
        const QString belowKey = keyPrefix + QStringLiteral(".belowSince.") + suffix;
        if (state.lastFired.contains(level)) {
            defaults->setDouble(firedKey, state.lastFired.value(level).secondsSince1970);
        } else {
            // Removed rather than left, or the next loadState would bring back a time the state no
            // longer holds.
            defaults->remove(firedKey);
        }
        if (state.belowSince.contains(level)) {
            defaults->setDouble(belowKey, state.belowSince.value(level).secondsSince1970);
        } else {
            defaults->remove(belowKey);
        }
    }
}

} // namespace quillmere::insights
