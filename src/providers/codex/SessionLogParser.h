#pragma once

#include "base/CancellationToken.h"
#include "base/Instant.h"
#include "base/SerialExecutor.h"
#include "providers/codex/SessionFiles.h"
#include "providers/codex/SessionParseResult.h"

#include <QCoroTask>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QStringList>

#include <memory>
#include <optional>

namespace quillmere::base {
class Clock;
}
namespace quillmere::system {
class FileWatcher;
}

namespace quillmere::providers::codex {

class SessionScanEngine;

// Turns one Codex account's rollout logs into SessionParseResult: a pass at start, one after
// the archive seed, one after folder events (at most one per 5 s: an event inside that spacing
// is answered by one pass when it ends), and one whenever the owner asks (refresh,
// updateAdditionalDirectories). Each owner (the Codex view model, each secondary Codex account)
// creates one for its home folder.
//
// Lives on the main thread; every read, walk and cache write runs on its own worker, one at a
// time, so passes never overlap. `clock` must outlive the parser.
class SessionLogParser : public QObject {
    Q_OBJECT

public:
    // `extraFolders`: the user's extra folders for the primary account (see
    // SessionFiles::additionalDirectoryURLs), none for a secondary one. `cacheFolder`: where the
    // cache files go (the program's support folder by default); `owner` names them.
    SessionLogParser(const QString& codexHome, const QStringList& extraFolders, base::Clock& clock,
                     std::optional<QString> cacheFolder = std::nullopt,
                     SessionCacheOwner owner = SessionCacheOwner::OtherAccount,
                     QObject* parent = nullptr);
    ~SessionLogParser() override;

    const QString& codexHome() const { return m_codexHome; }
    const QList<SessionRoot>& sessionRoots() const { return m_sessionRoots; }
    bool isStarted() const { return m_isStarted; }
    std::optional<base::Instant> lastScanDate() const { return m_lastScanDate; }
    // The folders watched now: the existing roots, then today's and yesterday's day folders.
    QStringList watchedFolders() const;

    // Results of start, the seed and folder events go out through resultPublished() only while
    // attached; stop() detaches.
    void attachContinuation() { m_attached = true; }

    // Loads the caches, watches, publishes the first pass and starts the archive seed in the
    // background. Completes after the first pass.
    QCoro::Task<> start();
    // Writes both caches now, stops watching and finishes the stream. A later start() is warm.
    void stop();
    // One pass, returned and not published.
    QCoro::Task<SessionParseResult> refresh();
    // New extra folders (watched again when they changed), then one pass, returned.
    QCoro::Task<SessionParseResult> updateAdditionalDirectories(QStringList folders);
    // What a folder event asks for: a pass now, or one when the 5 s spacing ends.
    QCoro::Task<> handleFileSystemEvent();

Q_SIGNALS:
    void resultPublished(const quillmere::providers::codex::SessionParseResult& result);
    void streamFinished();

private:
    QCoro::Task<SessionParseResult> pass();
    QCoro::Task<> passAndPublish();
    QCoro::Task<> trailingPass(double delay, base::CancellationToken cancel);
    QCoro::Task<> seedArchive();
    void startWatching();
    void stopWatching();
    void watchDayFolders(const QStringList& folders);
    void publish(const SessionParseResult& result);

    base::Clock& m_clock;
    const QString m_codexHome;
    QList<SessionRoot> m_sessionRoots;
    std::unique_ptr<SessionScanEngine> m_engine; // touched only on m_worker
    QPointer<system::FileWatcher> m_fileWatcherSource;
    QStringList m_watchedDayFolders;
    base::CancellationToken m_trailingPass;
    bool m_trailingPassPending = false;
    bool m_attached = false;
    bool m_isStarted = false;
    bool m_stopped = false;
    bool m_archiveSeedStarted = false;
    std::optional<base::Instant> m_lastScanDate;
    // Declared last so it is destroyed first: queued work finishes while the engine lives.
    base::SerialExecutor m_worker;
};

} // namespace quillmere::providers::codex
