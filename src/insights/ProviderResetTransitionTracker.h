#pragma once

#include "base/Instant.h"

#include <QList>
#include <QMap>
#include <QString>

#include <optional>

namespace quillmere::insights {

// One window of a reading: "session", "long" or "spend" for Codex.
struct ProviderResetWindowObservation {
    QString id;
    double usedPercent = 0.0; // not clamped
    std::optional<base::Instant> resetsAt;

    bool operator==(const ProviderResetWindowObservation&) const = default;
};

// One reading of a scope's windows. Window ids are unique within a reading.
struct ProviderResetObservation {
    base::Instant observedAt;
    QList<ProviderResetWindowObservation> windows;

    bool operator==(const ProviderResetObservation&) const = default;
};

// Remembers the windows of a scope that were seen full and confirms their reset only from the
// reset instants: the remembered reset time has passed, or the window now ends more than two
// minutes later. A plain value; main thread.
class ProviderResetTransitionTracker {
public:
    // True when this reading confirms the last pending window of `scope`: once per episode,
    // only when every window of the reading is below 99 %.
    bool record(const QString& scope, const ProviderResetObservation& observation);
    bool hasPending(const QString& scope) const { return m_pendingByScope.contains(scope); }

private:
    struct PendingWindow {
        std::optional<base::Instant> resetsAt; // as reported when last seen full
    };

    static bool isConfirmed(const PendingWindow& pending,
                            const ProviderResetWindowObservation* current,
                            base::Instant observedAt);

    // A scope present here always holds at least one pending window.
    QMap<QString, QMap<QString, PendingWindow>> m_pendingByScope;
};

} // namespace quillmere::insights
