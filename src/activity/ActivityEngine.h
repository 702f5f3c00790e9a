#pragma once

#include "base/Instant.h"
#include "history/ActivityDay.h"

#include <QCoroTask>
#include <QList>
#include <QString>

#include <optional>

namespace quillmere::base {
class Clock;
}

namespace quillmere::activity {

class ActivityStore;

// Turns the tools' daily usage histories ("daily-<key>.json") into activity days and merges
// them into the store. Lives on the main thread; the files are read on the store's worker.
class ActivityEngine {
public:
    static constexpr double kImportInterval = 120.0; // seconds between launch-path imports

    // `store` and `clock` must outlive the engine, and the engine its running imports; the
    // shared engine lives as long as the process.
    ActivityEngine(ActivityStore& store, base::Clock& clock, QString historyFolder);

    static ActivityEngine& shared();

    // Starts an import in the background unless one started less than 120 s ago.
    void importIfDue();
    // Imports and merges now, whatever the spacing says; an import that finds nothing leaves
    // lastImport() as it was.
    QCoro::Task<> importNow();
    // When the last import started (launch path) or last found days (other paths).
    std::optional<base::Instant> lastImport() const { return m_lastImport; }

    // The days the history files in `folder` show, sorted by key. A file that cannot be read
    // or decoded, or whose key names no tool, is skipped. Blocking; any thread.
    static QList<ActivityDay> importDailyHistories(const QString& folder);
    // The tool a history key belongs to: the key itself, or the first tool in catalogue order
    // whose identifier followed by "-" starts it ("grokbot-x" is grokbot, not grok).
    static std::optional<QString> toolForHistoryKey(const QString& key);

private:
    ActivityStore& m_store;
    base::Clock& m_clock;
    const QString m_historyFolder;
    std::optional<base::Instant> m_lastImport;
};

} // namespace quillmere::activity
