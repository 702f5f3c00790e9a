/*
 * Gives asynchronous access to the yearly activity files by moving each operation onto one worker.
 * The methods take the time on the calling thread, pack their arguments into a job and await its
 * future. As the jobs run one after another, the file object and its cache need no lock.
 */
#include "history/ActivityStore.h"

#include "base/Clock.h"
#include "base/Paths.h"
#include "history/ActivityYearFiles.h"

#include <QCoroFuture>
#include <QFuture>

namespace quillmere::activity {

ActivityStore::ActivityStore(const QString& folder, base::Clock& clock, base::Calendar calendar)
    : m_clock(clock)
    , m_files(std::make_unique<ActivityYearFiles>(folder, std::move(calendar)))
    , m_worker(QStringLiteral("ActivityStore"))
{
}

ActivityStore::~ActivityStore() = default;

ActivityStore& ActivityStore::shared()
{
    // Created at the first call and kept until the program ends; the language makes this
    // initialization thread-safe.
    static ActivityStore store(defaultFolder(), base::Clock::system());
    return store;
}

QString ActivityStore::defaultFolder()
{
    return base::paths::supportFolder() + QStringLiteral("/activity");
}

QCoro::Task<bool> ActivityStore::merge(QList<ActivityDay> days)
{
    ActivityYearFiles* files = m_files.get();
    // The job owns its copy of the days and the time of the call, so a delay in the queue does not
    // shift `now`.
    auto work = [files, days = std::move(days), now = m_clock.now()] {
        files->merge(days, now);
        return files->isWritten();
    };
    // Nothing after the await touches `this`.
    QFuture<bool> written = m_worker.run(std::move(work));
    co_return co_await written;
}

QCoro::Task<bool> ActivityStore::mergeFrom(std::function<QList<ActivityDay>()> read)
{
    ActivityYearFiles* files = m_files.get();
    auto work = [files, read = std::move(read), now = m_clock.now()] {
        // `read` runs on the worker, so whatever it captures must be usable from that thread.
        const QList<ActivityDay> days = read();
        if (days.isEmpty()) {
            return false;
        }
        files->merge(days, now);
        return true;
    };
    QFuture<bool> merged = m_worker.run(std::move(work));
    co_return co_await merged;
}

QCoro::Task<QList<ActivityDay>> ActivityStore::days(base::Instant from, base::Instant to)
{
    ActivityYearFiles* files = m_files.get();
    auto work = [files, from, to, now = m_clock.now()] { return files->days(from, to, now); };
    QFuture<QList<ActivityDay>> range = m_worker.run(std::move(work));
    co_return co_await range;
}

QCoro::Task<QList<ActivityDay>> ActivityStore::allDays()
{
    ActivityYearFiles* files = m_files.get();
    auto work = [files, now = m_clock.now()] { return files->allDays(now); };
    QFuture<QList<ActivityDay>> all = m_worker.run(std::move(work));
    co_return co_await all;
}

void ActivityStore::flushNow()
{
    ActivityYearFiles* files = m_files.get();
    // Jobs run in order, so waiting for this one also waits for every merge queued before it.
    m_worker.run([files, now = m_clock.now()] { files->flush(now); }).waitForFinished();
}

} // namespace quillmere::activity
