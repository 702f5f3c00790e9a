/*
 * Runs scan passes over rollout logs on a worker and brings each result back to the main thread,
 * to be returned or emitted. Everything meets in pass(): start(), folder events, the delayed pass
 * and the archive seed reach it through passAndPublish(), while refresh() and
 * updateAdditionalDirectories() return its result. The coroutines share the watcher, the time of
 * the last pass and the stop and seed flags. As the parser can be destroyed during a co_await, a
 * coroutine that goes on to use members tests a QPointer first.
 */
#include "providers/codex/SessionLogParser.h"

#include "base/Calendar.h"
#include "base/Clock.h"
#include "base/Logging.h"
#include "providers/codex/SessionScanEngine.h"
#include "system/FileWatcher.h"

#include <QCoroFuture>
#include <QDir>
#include <QFileInfo>

namespace quillmere::providers::codex {
namespace {

// In seconds, counted from the start of the last pass, whatever asked for that pass.
constexpr double kCodexEventSpacing = 5.0;
constexpr QStringView kCodexParserTag = u"CodexParser";

struct CodexPassOutcome {
    SessionParseResult result;
    QStringList dayFolders;
};

} // namespace

// The initialisers build on each other: the cleaned home path goes into the roots, and both go
// into the engine. They run in the order the class declares the members, so that order has to
// stay.
SessionLogParser::SessionLogParser(const QString& codexHome, const QStringList& extraFolders,
                                   base::Clock& clock, std::optional<QString> cacheFolder,
                                   SessionCacheOwner owner, QObject* parent)
    : QObject(parent)
    , m_clock(clock)
    , m_codexHome(QDir::cleanPath(codexHome))
    , m_sessionRoots(SessionFiles::makeSessionRoots(m_codexHome, extraFolders))
    , m_engine(std::make_unique<SessionScanEngine>(m_codexHome, m_sessionRoots,
                                                   std::move(cacheFolder), std::nullopt, owner))
    , m_worker(QStringLiteral("SessionLogParser"))
{
}

SessionLogParser::~SessionLogParser()
{
    m_trailingPass.cancel();
    // The worker drains before it stops: a running pass ends at its next file.
    m_engine->cancel();
}

QStringList SessionLogParser::watchedFolders() const
{
    return m_fileWatcherSource ? m_fileWatcherSource->paths() : QStringList();
}

QCoro::Task<> SessionLogParser::start()
{
    QPointer<SessionLogParser> self(this);
    m_isStarted = true;
    m_stopped = false;
    // Jobs capture this raw pointer and not `this`: the worker is destroyed before the engine, so
    // a queued job still finds its engine while the parser is going away.
    SessionScanEngine* engine = m_engine.get();
    co_await m_worker.run([engine] { engine->loadCaches(); });
    if (!self) {
        co_return;
    }
    // Watching begins before the first pass because pass() adds the day folders just when a
    // watcher exists.
    startWatching();
    co_await passAndPublish();
    if (!self) {
        co_return;
    }
    seedArchive(); // runs on in the background
}

void SessionLogParser::stop()
{
    m_stopped = true;
    SessionScanEngine* engine = m_engine.get();
    const base::Instant now = m_clock.now();
    m_worker.run([engine, now] {
        engine->persistCache(true, now);
        engine->persistArchive(true, now);
    });
    m_isStarted = false;
    stopWatching();
    m_trailingPass.cancel();
    // Cleared here because the cancelled wait returns without doing so; left set, it would keep
    // later events from scheduling a pass.
    m_trailingPassPending = false;
    if (m_attached) {
        m_attached = false;
        Q_EMIT streamFinished();
    }
}

QCoro::Task<SessionParseResult> SessionLogParser::refresh()
{
    co_return co_await pass();
}

QCoro::Task<SessionParseResult> SessionLogParser::updateAdditionalDirectories(QStringList folders)
{
    QPointer<SessionLogParser> self(this);
    const QList<SessionRoot> roots = SessionFiles::makeSessionRoots(m_codexHome, folders);
    if (roots != m_sessionRoots) {
        stopWatching();
        m_sessionRoots = roots;
        SessionScanEngine* engine = m_engine.get();
        auto replace = [engine, roots] { engine->setSessionRoots(roots); };
        co_await m_worker.run(std::move(replace));
        if (!self) {
            co_return SessionParseResult{};
        }
        // Tested after the co_await, since stop() can run while the worker swaps the roots.
        if (m_isStarted) {
            startWatching();
        }
    }
    co_return co_await pass();
}

QCoro::Task<> SessionLogParser::handleFileSystemEvent()
{
    if (m_lastScanDate) {
        const double since = m_clock.now() - *m_lastScanDate;
        // With the last pass at 100 s and an event at 102 s, 2 is below 5 and a wait of 3 s
        // starts, so the pass comes at 105 s. Another event at 104 s finds the wait pending and
        // adds nothing.
        if (since < kCodexEventSpacing) {
            // Deferred, not dropped: the change that raised it must show without another event.
            if (!m_trailingPassPending) {
                m_trailingPassPending = true;
                m_trailingPass = base::CancellationToken();
                trailingPass(kCodexEventSpacing - since, m_trailingPass);
            }
            co_return;
        }
    }
    co_await passAndPublish();
}

QCoro::Task<> SessionLogParser::trailingPass(double delay, base::CancellationToken cancel)
{
    QPointer<SessionLogParser> self(this);
    const bool slept = co_await m_clock.sleep(delay, cancel);
    if (!self || !slept || cancel.isCancelled()) {
        co_return;
    }
    // Cleared before the pass, so an event that comes while the pass runs can schedule the next
    // one.
    m_trailingPassPending = false;
    co_await passAndPublish();
}

QCoro::Task<SessionParseResult> SessionLogParser::pass()
{
    QPointer<SessionLogParser> self(this);
    m_lastScanDate = m_clock.now();
    const base::Instant now = *m_lastScanDate;
    SessionScanEngine* engine = m_engine.get();
    auto job = [engine, now] {
        // refresh() can be called without start(), so each pass asks for the caches itself.
        engine->loadCaches();
        CodexPassOutcome outcome{engine->scan(now), {}};
        outcome.dayFolders =
            SessionFiles::dayFoldersToWatch(engine->sessionRoots(), now, base::Calendar());
        return outcome;
    };
    CodexPassOutcome outcome = co_await m_worker.run(std::move(job));
    if (self && m_fileWatcherSource) {
        watchDayFolders(outcome.dayFolders);
    }
    // The result is a member of a local, which co_return would copy without the explicit move.
    co_return std::move(outcome.result);
}

QCoro::Task<> SessionLogParser::passAndPublish()
{
    QPointer<SessionLogParser> self(this);
    const SessionParseResult result = co_await pass();
    if (self) {
        publish(result);
    }
}

void SessionLogParser::publish(const SessionParseResult& result)
{
    if (m_attached) {
        Q_EMIT resultPublished(result);
    }
}

void SessionLogParser::startWatching()
{
    if (m_fileWatcherSource) {
        return;
    }
    auto* watcher = new system::FileWatcher(this);
    for (const SessionRoot& root : m_sessionRoots) {
        // A missing root is still listed by every pass; it is only not watched.
        if (QFileInfo(root.url).isDir()) {
            (void)watcher->addPath(root.url);
        }
    }
    connect(watcher, &system::FileWatcher::changed, this, [this] { handleFileSystemEvent(); });
    m_fileWatcherSource = watcher;
    m_watchedDayFolders.clear();
}

void SessionLogParser::stopWatching()
{
    if (m_fileWatcherSource) {
        // Deletion waits for the event loop, so the pointer is cleared at once; startWatching()
        // would otherwise find the old watcher and return.
        m_fileWatcherSource->deleteLater();
        m_fileWatcherSource = nullptr;
    }
    m_watchedDayFolders.clear();
}

// Needs a live watcher, which pass() checks. Just the folders recorded by the last call are
// removed, so the roots' own watches stay. When the list moves from Sunday and Monday to Monday
// and Tuesday, Sunday is dropped and Tuesday added.
void SessionLogParser::watchDayFolders(const QStringList& folders)
{
    // Rollouts grow inside day folders, where a root's own watch sees nothing: today's and
    // yesterday's are watched too, moved on as the days turn.
    for (const QString& folder : m_watchedDayFolders) {
        if (!folders.contains(folder)) {
            m_fileWatcherSource->removePath(folder);
        }
    }
    for (const QString& folder : folders) {
        (void)m_fileWatcherSource->addPath(folder);
    }
    m_watchedDayFolders = folders;
}

QCoro::Task<> SessionLogParser::seedArchive()
{
    QPointer<SessionLogParser> self(this);
    SessionScanEngine* engine = m_engine.get();
    const bool ready = co_await m_worker.run([engine] {
        engine->loadCaches();
        return engine->isArchiveReady();
    });
    // The seed flag is tested and set with no co_await between, so two overlapping calls cannot
    // both seed. It is not reset, so a parser seeds at most once, even after stop() and another
    // start().
    if (!self || ready || m_archiveSeedStarted || m_stopped) {
        co_return;
    }
    m_archiveSeedStarted = true;
    const base::Instant started = m_clock.now();
    const QList<SessionFile> files =
        co_await m_worker.run([engine, started] { return engine->seedFiles(started); });
    QList<insights::SessionUsage> seed;
    for (qsizetype next = 0; next < files.size();) {
        if (!self) {
            co_return;
        }
        // A batch per job, so passes and calls run between them. The job is named: a
        // capturing lambda made inside the co_await expression is destroyed twice by g++ 12.
        auto readSome = [engine, files, next, started] {
            return engine->seedSessions(files, next, started);
        };
        SessionScanEngine::SeedBatch batch = co_await m_worker.run(std::move(readSome));
        seed.append(std::move(batch.sessions));
        next = batch.next;
    }
    if (!self) {
        co_return;
    }
    // With no files to read the loop is skipped, and an empty seed is still stored and followed by
    // a pass.
    auto store = [engine, seed] { engine->setPendingArchiveSeed(seed); };
    co_await m_worker.run(std::move(store));
    if (!self) {
        co_return;
    }
    base::consoleLine(kCodexParserTag,
                      QStringLiteral("Top Sessions archive: %1 older rollout(s) read in %2 s")
                          .arg(files.size())
                          .arg(QString::asprintf("%.1f", m_clock.now() - started)));
    co_await passAndPublish();
}

} // namespace quillmere::providers::codex
