/*
 * Keeps, per scope, the windows last seen at 100 % or more and reports once they have all started
 * over. A reading with a full window only stores or refreshes entries. A later one with every
 * window below 99 % is held against them by isConfirmed(), and record() returns true when none is
 * left.
 */
#include "insights/ProviderResetTransitionTracker.h"

#include <QHash>

#include <cmath>

namespace quillmere::insights {
namespace {

constexpr double kFull = 100.0;
constexpr double kJudgeBelow = 99.0;
// A window that now ends this much later than it did when full has started over.
constexpr double kMovedReset = 120.0;

} // namespace

bool ProviderResetTransitionTracker::record(const QString& scope,
                                            const ProviderResetObservation& observation)
{
    // Points into `observation.windows`, so it must not outlive this call.
    QHash<QString, const ProviderResetWindowObservation*> byID;
    bool anyFull = false;
    for (const ProviderResetWindowObservation& window : observation.windows) {
        byID.insert(window.id, &window);
        anyFull = anyFull || window.usedPercent >= kFull;
    }
    if (anyFull) {
        // Creates the scope's entry if absent; `anyFull` ensures the loop fills it, so no scope
        // stays empty.
        QMap<QString, PendingWindow>& pending = m_pendingByScope[scope];
        for (const ProviderResetWindowObservation& window : observation.windows) {
            if (window.usedPercent >= kFull) {
                pending[window.id] = PendingWindow{window.resetsAt};
            }
        }
        return false;
    }
    const auto scopeIt = m_pendingByScope.find(scope);
    if (scopeIt == m_pendingByScope.end()) {
        return false;
    }
    // NaN fails every comparison, so it needs its own test. Pending windows stay untouched.
    for (const ProviderResetWindowObservation& window : observation.windows) {
        // Near the limit, or unreadable: too early to judge any reset.
        if (window.usedPercent >= kJudgeBelow || std::isnan(window.usedPercent)) {
            return false;
        }
    }
    // With two pending and one confirmed, the other is kept and the result is false until it is
    // confirmed too.
    QMap<QString, PendingWindow> kept;
    for (auto it = scopeIt->cbegin(); it != scopeIt->cend(); ++it) {
        if (!isConfirmed(it.value(), byID.value(it.key(), nullptr), observation.observedAt)) {
            kept.insert(it.key(), it.value());
        }
    }
    if (kept.isEmpty()) {
        m_pendingByScope.erase(scopeIt);
        return true;
    }
    *scopeIt = kept;
    return false;
}

bool ProviderResetTransitionTracker::isConfirmed(const PendingWindow& pending,
                                                 const ProviderResetWindowObservation* current,
                                                 base::Instant observedAt)
{
    if (!current || !pending.resetsAt) {
        return false;
    }
    if (observedAt >= *pending.resetsAt) {
        return true;
    }
    // A reset moved from 1000 s to 1120 s is not enough; 1121 s is.
    return current->resetsAt && (*current->resetsAt - *pending.resetsAt) > kMovedReset;
}

} // namespace quillmere::insights
