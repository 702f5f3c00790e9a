#pragma once

#include "base/Instant.h"

#include <QHash>
#include <QList>
#include <QSet>
#include <QString>

#include <mutex>

namespace quillmere::base {
class Clock;
}

namespace quillmere::platform {

// Counts, per named source and hourly window, how often the program starts a child process
// ("spawns") or polls an endpoint ("requests"). A source over its hourly budget is reported
// once per window in the log; nothing is ever throttled. Thread-safe: every member may be
// called from any thread at once.
class PowerBudget {
public:
    enum class Kind { Spawns, Requests };
    using Counts = QHash<QString, qint64>;
    struct SpawnTotals {
        Counts counts;
        base::Instant since; // start of the oldest window counted
    };

    // `clock` must outlive the budget.
    explicit PowerBudget(const base::Clock& clock);
    static PowerBudget& shared(); // the program's budget, on the system clock

    // Charges one unit to `name`. Never fails and never blocks on more than one table update.
    void record(Kind kind, const QString& name);
    // Spawns per source over the open window and the 12 closed ones before it.
    SpawnTotals spawnTotals() const;

    static qint64 budget(const QString& name); // units per hour
    // "security=42 which=3", highest count first; "none" when empty.
    static QString countsSummary(const Counts& counts);
    static QString toRaw(Kind kind);

private:
    struct Window {
        base::Instant startedAt;
        Counts spawns;
    };
    void closeWindowIfDue(); // REQUIRES: m_mutex held

    const base::Clock& m_clock;
    mutable std::mutex m_mutex;
    Counts m_spawns;                 // guarded by m_mutex
    Counts m_requests;               // guarded by m_mutex
    base::Instant m_windowStartedAt; // guarded by m_mutex
    QSet<QString> m_reported;        // guarded by m_mutex; "kind:name"
    QList<Window> m_history;         // guarded by m_mutex; oldest first, at most 12
};

} // namespace quillmere::platform
