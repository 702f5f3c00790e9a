/*
 * Schedules the parse engine on a serial worker and hands its results to listeners on the parser's
 * own thread. start() loads the caches, begins watching and polling, and parses; folder events
 * then pass a spacing test, while polls parse directly. The parser can be destroyed while a
 * coroutine is suspended, so a QPointer is tested after a wait before members are used again.
 * Whoever acquires the ColdParseGate must release it on each way out, also when the parser is
 * gone.
 */
#include "providers/claude/ClaudeLogParser.h"

#include "base/Clock.h"
#include "base/Logging.h"
#include "base/Paths.h"
#include "base/ShortenedWaits.h"
#include "providers/claude/ClaudeParseEngine.h"
#include "providers/claude/ColdParseGate.h"
#include "providers/claude/TranscriptStampDays.h"
#include "system/FileWatcher.h"

#include <QCoroFuture>
#include <QDir>
#include <QFileInfo>

namespace quillmere::providers::claude {
namespace {

// These four are in seconds. The spacing holds back folder events, not polls.
constexpr double kEventSpacing = 5.0;
constexpr double kRecentFor = 600.0;
constexpr double kBusyPoll = 60.0;
constexpr double kIdlePoll = 300.0;
constexpr QStringView kTag = u"ClaudeParser";

// The modification date travels with the result, so the main thread needn't ask the engine for it
// while the worker may be using it.
struct ParseOutcome {
    ParseResult result;
    std::optional<base::Instant> latestSessionFileModDate;
};

} // namespace

ClaudeLogParser::ClaudeLogParser(base::Clock& clock, QObject* parent)
    : ClaudeLogParser(base::paths::home() + QStringLiteral("/.claude"), clock, parent)
{
}

// cleanPath gives one spelling for one folder: "/home/u/.claude/" becomes
// "/home/u/.claude/projects", without the double slash. The engine is built from m_projectsRoot,
// which is declared, and so initialized, before it.
ClaudeLogParser::ClaudeLogParser(const QString& configDir, base::Clock& clock, QObject* parent)
    : QObject(parent)
    , m_clock(clock)
    , m_projectsRoot(QDir::cleanPath(configDir + QStringLiteral("/projects")))
    , m_engine(std::make_unique<ClaudeParseEngine>(m_projectsRoot, base::paths::supportFolder()))
    , m_worker(QStringLiteral("ClaudeLogParser"))
{
}

ClaudeLogParser::~ClaudeLogParser()
{
    m_pollingTask.cancel();
    // The worker drains before it stops: a long parse ends at its next file, so quitting
    // waits for one file at most and no cache file is written from half a parse.
    m_engine->cancel();
}

double ClaudeLogParser::pollingInterval() const
{
    // A transcript changed 599 s ago gives the 60 s poll, one changed 600 s ago the 300 s poll.
    // With no date known yet, the poll is the slow one.
    const bool busy =
        m_latestSessionFileModDate && m_clock.now() - *m_latestSessionFileModDate < kRecentFor;
    return base::shortenedForTests(busy ? kBusyPoll : kIdlePoll);
}

QCoro::Task<> ClaudeLogParser::start()
{
    QPointer<ClaudeLogParser> self(this);
    // The daily-history backfill waits for this parse, which notes the days it reads for it.
    const TranscriptStampDays::FirstParse firstParse(m_projectsRoot);
    m_stopped = false;
    // Jobs capture the engine instead of `this`, so they touch no main-thread member. The pointer
    // stays valid because the worker finishes its jobs before the engine is destroyed.
    ClaudeParseEngine* engine = m_engine.get();
    // Whether the start is cold can be told once the cache has been loaded, so both happen in one
    // job.
    const bool cold = co_await m_worker.run([engine] {
        engine->loadParseCache();
        engine->loadTopSessionsArchive();
        return engine->isCacheEmpty();
    });
    if (!self) {
        co_return;
    }
    startWatching();
    startPolling();
    if (cold) {
        // Watching and polling are already on, so a poll or event may parse while this waits for
        // its turn.
        co_await ColdParseGate::shared().acquire();
        if (!self) {
            ColdParseGate::shared().release();
            co_return;
        }
    }
    // Set before the parse, so the event spacing counts from its start, and events arriving just
    // after are skipped.
    m_lastScanDate = m_clock.now();
    const base::Instant now = *m_lastScanDate;
    const ParseOutcome outcome = co_await m_worker.run([engine, now] {
        ParseResult result = engine->parseAll(now);
        return ParseOutcome{std::move(result), engine->latestSessionFileModDate()};
    });
    // Comes before the test of `self`: a parser deleted during the parse must still give the gate
    // back, or the next cold start would wait for good. `cold` is a local and outlives the parser.
    if (cold) {
        ColdParseGate::shared().release();
    }
    if (!self) {
        co_return;
    }
    m_latestSessionFileModDate = outcome.latestSessionFileModDate;
    publish(outcome.result);
    seedTopSessionsArchive(); // runs on in the background
}

void ClaudeLogParser::stop()
{
    // Tells a seed that is still waiting for the gate to give up.
    m_stopped = true;
    ClaudeParseEngine* engine = m_engine.get();
    const base::Instant now = m_clock.now();
    // The saves are queued, not awaited. They run after work already on the worker, so they
    // include what a running parse finds.
    m_worker.run([engine, now] {
        engine->saveParseCache(true, now);
        engine->saveTopSessionsArchive(true, now);
    });
    if (m_fileWatcherSource) {
        m_fileWatcherSource->deleteLater();
        m_fileWatcherSource = nullptr;
    }
    m_pollingTask.cancel();
    if (m_attached) {
        // Cleared before the signal, so a slot that calls stop() again doesn't finish the stream
        // twice. A parse still under way then finds the parser detached, and its result is
        // dropped.
        m_attached = false;
        Q_EMIT streamFinished();
    }
}

QCoro::Task<> ClaudeLogParser::parseAndPublish()
{
    // With a scan at 100 s, an event at 104.9 s is skipped and one at 105 s parses. A skipped
    // event isn't queued: its change is picked up by the next event or poll.
    if (m_lastScanDate && m_clock.now() - *m_lastScanDate < kEventSpacing) {
        co_return;
    }
    co_await parseAndYield();
}

QCoro::Task<> ClaudeLogParser::parseAndYield()
{
    QPointer<ClaudeLogParser> self(this);
    m_lastScanDate = m_clock.now();
    const base::Instant now = *m_lastScanDate;
    ClaudeParseEngine* engine = m_engine.get();
    const ParseOutcome outcome = co_await m_worker.run([engine, now] {
        ParseResult result = engine->parseAll(now);
        return ParseOutcome{std::move(result), engine->latestSessionFileModDate()};
    });
    if (!self) {
        co_return;
    }
    m_latestSessionFileModDate = outcome.latestSessionFileModDate;
    publish(outcome.result);
}

void ClaudeLogParser::publish(const ParseResult& result)
{
    if (m_attached) {
        Q_EMIT resultPublished(result);
    }
}

void ClaudeLogParser::startWatching()
{
    if (m_fileWatcherSource) {
        return;
    }
    // Without the folder there is nothing to watch, but start() goes on to poll. The watcher stays
    // null, so a later start() tries again.
    if (!QFileInfo::exists(m_projectsRoot)) {
        base::consoleLine(kTag, QStringLiteral("Projects directory not found: ") + m_projectsRoot);
        return;
    }
    auto* watcher = new system::FileWatcher(this);
    if (!watcher->addPath(m_projectsRoot).isOk()) {
        base::consoleLine(kTag, QStringLiteral("Failed to open directory for watching"));
        watcher->deleteLater();
        return;
    }
    // Every event asks for a parse; parseAndPublish's 5 s rule is the only debounce.
    connect(watcher, &system::FileWatcher::changed, this, [this] { parseAndPublish(); });
    m_fileWatcherSource = watcher;
    base::consoleLine(kTag, QStringLiteral("Watching ") + m_projectsRoot);
}

void ClaudeLogParser::startPolling()
{
    m_pollingTask.cancel();
    // A fresh token is needed because the old one stays cancelled. The loop takes its token by
    // value, so an earlier loop still sees its own cancellation and ends.
    m_pollingTask = base::CancellationToken();
    pollLoop(m_pollingTask);
}

QCoro::Task<> ClaudeLogParser::pollLoop(base::CancellationToken cancel)
{
    QPointer<ClaudeLogParser> self(this);
    base::Clock& clock = m_clock;
    while (!cancel.isCancelled()) {
        // Worked out anew each round, so the parse just finished decides how long the next sleep
        // is.
        const double interval = pollingInterval();
        co_await clock.sleep(interval, cancel); // an interrupted sleep is no error
        // `self` is tested first, as members can't be used without it. Testing the token here
        // keeps a stopped parser from parsing once more when its sleep is interrupted.
        if (!self || cancel.isCancelled()) {
            co_return;
        }
        co_await parseAndYield();
        if (!self) {
            co_return;
        }
    }
}

QCoro::Task<> ClaudeLogParser::seedTopSessionsArchive()
{
    QPointer<ClaudeLogParser> self(this);
    ClaudeParseEngine* engine = m_engine.get();
    const bool ready = co_await m_worker.run([engine] { return engine->isArchiveReady(); });
    if (!self || ready || m_archiveSeedStarted || m_stopped) {
        co_return;
    }
    // Set before waiting for the gate, so a second start() in the meantime doesn't launch another
    // seed. It is reset below if stop() came first, which lets a later start() try again.
    m_archiveSeedStarted = true;
    ColdParseGate& gate = ColdParseGate::shared();
    co_await gate.acquire();
    if (!self || m_stopped) {
        if (self) {
            m_archiveSeedStarted = false;
        }
        gate.release();
        co_return;
    }
    // One instant serves the file list and all batches, so files read late are judged by the same
    // time as the first.
    const base::Instant started = m_clock.now();
    const QList<ClaudeParseEngine::SeedFile> files =
        co_await m_worker.run([engine, started] { return engine->seedFiles(started); });
    QList<SessionPair> pairs;
    // The loop has no step of its own: the batch reports where the next one begins, and the loop
    // ends when that reaches the number of files.
    for (qsizetype next = 0; next < files.size();) {
        // Deleted, at quit say: the worker went with us.
        if (!self) {
            gate.release();
            co_return;
        }
        // A batch per job, so event and poll parses can run between them. The job is named:
        // a capturing lambda made inside the co_await expression is destroyed twice by g++ 12.
        auto readSome = [engine, files, next, started] {
            return engine->seedRecords(files, next, started);
        };
        ClaudeParseEngine::SeedBatch batch = co_await m_worker.run(std::move(readSome));
        pairs.append(std::move(batch.records));
        next = batch.next;
    }
    if (!self) {
        gate.release();
        co_return;
    }
    // The order has to be settled while the pairs are whole, since the next loop keeps just the
    // first half of each.
    sortMainSessionsFirst(pairs);
    QList<insights::SessionUsage> seed;
    for (SessionPair& pair : pairs) {
        seed.append(std::move(pair.first));
    }
    auto store = [engine, seed] { engine->setPendingArchiveSeed(seed); };
    co_await m_worker.run(std::move(store));
    // Deleted meanwhile, its worker ran the job on the way out: m_clock is gone with it.
    if (!self) {
        gate.release();
        co_return;
    }
    base::consoleLine(kTag, QStringLiteral("Top Sessions archive: %1 file(s) with days before the "
                                           "window read in %2 s")
                                .arg(files.size())
                                .arg(QString::asprintf("%.1f", m_clock.now() - started)));
    // Released before the last parse, so another parser waiting for the gate isn't held up by it.
    gate.release();
    if (self && m_attached) {
        // Goes round the event spacing, so listeners get a result computed after the seed was
        // handed over without waiting for the next poll.
        co_await parseAndYield();
    }
}

} // namespace quillmere::providers::claude
