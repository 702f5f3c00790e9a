#pragma once

#include "base/CancellationToken.h"
#include "base/Instant.h"
#include "base/SerialExecutor.h"
#include "providers/claude/ParseResult.h"

#include <QCoroTask>
#include <QObject>
#include <QPointer>
#include <QString>

#include <memory>
#include <optional>

namespace quillmere::base {
class Clock;
}
namespace quillmere::system {
class FileWatcher;
}

namespace quillmere::providers::claude {

class ClaudeParseEngine;

// Turns the transcripts Claude Code writes under one configuration folder into a stream of
// ParseResult: once at start, when the projects folder changes (at most every 5 s) and on an
// adaptive poll (60 s while a transcript changed in the last 10 minutes, else 300 s). Each
// owner (the Claude view model, each secondary Claude account) creates one, attaches to the
// stream, calls start() and stop().
//
// Lives on the main thread; every read, walk and cache write runs on its own worker, one at a
// time, so parses never overlap. A cold start (no parse cache) and the archive seed hold the
// process-wide ColdParseGate. `clock` must outlive the parser.
class ClaudeLogParser : public QObject {
    Q_OBJECT

public:
    // The default folder: ~/.claude/projects.
    explicit ClaudeLogParser(base::Clock& clock, QObject* parent = nullptr);
    // A secondary account's folder: <configDir>/projects.
    ClaudeLogParser(const QString& configDir, base::Clock& clock, QObject* parent = nullptr);
    ~ClaudeLogParser() override;

    const QString& projectsRoot() const { return m_projectsRoot; }

    // Results are published through resultPublished() only while attached; without it they
    // are computed and dropped. stop() detaches.
    void attachContinuation() { m_attached = true; }
    bool isAttached() const { return m_attached; }

    // Loads the caches, starts watching and polling, publishes the first result and launches
    // the archive seed in the background. Completes after the first result.
    QCoro::Task<> start();
    // Writes both caches now, stops watching and polling and finishes the stream. The caches
    // stay in memory, so a later start() is warm.
    void stop();
    // The parse a folder event asks for; skipped within 5 s of the last parse.
    QCoro::Task<> parseAndPublish();

    std::optional<base::Instant> lastScanDate() const { return m_lastScanDate; }
    std::optional<base::Instant> latestSessionFileModDate() const
    {
        return m_latestSessionFileModDate;
    }
    // The poll's next sleep in seconds.
    double pollingInterval() const;

Q_SIGNALS:
    void resultPublished(const quillmere::providers::claude::ParseResult& result);
    void streamFinished();

private:
    QCoro::Task<> parseAndYield();
    QCoro::Task<> seedTopSessionsArchive();
    QCoro::Task<> pollLoop(base::CancellationToken cancel);
    void startWatching();
    void startPolling();
    void publish(const ParseResult& result);

    base::Clock& m_clock;
    const QString m_projectsRoot;
    std::unique_ptr<ClaudeParseEngine> m_engine; // touched only on m_worker
    QPointer<system::FileWatcher> m_fileWatcherSource;
    base::CancellationToken m_pollingTask;
    bool m_attached = false;
    bool m_stopped = false;
    bool m_archiveSeedStarted = false;
    std::optional<base::Instant> m_lastScanDate;
    std::optional<base::Instant> m_latestSessionFileModDate; // copied back after every parse
    // Declared last so it is destroyed first: queued work finishes while the engine lives.
    base::SerialExecutor m_worker;
};

} // namespace quillmere::providers::claude
