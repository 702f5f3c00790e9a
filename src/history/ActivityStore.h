#pragma once

#include "base/Calendar.h"
#include "base/Instant.h"
#include "base/Lifetime.h"
#include "base/SerialExecutor.h"
#include "history/ActivityDay.h"

#include <QCoroTask>
#include <QList>
#include <QString>

#include <functional>
#include <memory>

namespace quillmere::base {
class Clock;
}

namespace quillmere::activity {

class ActivityYearFiles;

// The activity log on disk: one JSON file per year in "<support folder>/activity". Call it
// from the main thread; every file access runs on one worker, in order, so the coroutines
// never block the UI. Only flushNow() waits, for the last write before the process goes.
class ActivityStore {
public:
    // `clock` must outlive the store; the shared store uses the system clock.
    explicit ActivityStore(const QString& folder, base::Clock& clock,
                           base::Calendar calendar = base::Calendar());
    ~ActivityStore(); // finishes queued work first

    static ActivityStore& shared();
    static QString defaultFolder(); // "<support folder>/activity"

    // Combines `days` into the log; the years that changed are written before it completes.
    // Completes with false when a changed year could not be written: it stays in memory and is
    // tried again at the next write.
    QCoro::Task<bool> merge(QList<ActivityDay> days);
    // Runs `read` on the worker and merges what it returns, so reading the sources never
    // blocks the caller either. Completes with false when `read` gave no days.
    QCoro::Task<bool> mergeFrom(std::function<QList<ActivityDay>()> read);
    // One record per calendar day from `from`'s day to `to`'s day; placeholders with no
    // signals where nothing is stored. Empty when `from` lies after `to`.
    QCoro::Task<QList<ActivityDay>> days(base::Instant from, base::Instant to);
    // Every stored day of the recent five years, sorted by key.
    QCoro::Task<QList<ActivityDay>> allDays();
    // Writes every changed year and waits until it is written: for quitting and closing.
    void flushNow();
    // For a view whose load may resume after the store has gone.
    const base::Lifetime& lifetime() const { return m_lifetime; }

private:
    base::Lifetime m_lifetime;
    base::Clock& m_clock;                       // the application's, which outlives the store
    std::unique_ptr<ActivityYearFiles> m_files; // used only on m_worker
    // Declared last so it is destroyed first: queued work finishes before the files go.
    base::SerialExecutor m_worker;
};

} // namespace quillmere::activity
