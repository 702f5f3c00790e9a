#pragma once

#include "base/Instant.h"
#include "base/SerialExecutor.h"
#include "providers/antigravity/AntigravityActivitySummary.h"

#include <QCoroTask>
#include <QString>
#include <QStringList>

#include <map>
#include <optional>

namespace quillmere::base {
class Calendar;
class Clock;
} // namespace quillmere::base

namespace quillmere::providers::antigravity {

// Antigravity's conversation transcripts ("…/brain/<conversation>/.system_generated/logs/
// transcript.jsonl"), which carry no token counts: turns, estimated tokens, the chosen model and
// a title are worked out from the text. The static members are pure functions of a file and the
// calendar; call them off the main thread. An instance scans every transcript under one home
// folder on its own worker, keeping each file's summary until its date or size changes; create,
// scan and destroy it on one thread.
class AntigravityTranscriptService {
public:
    // `clock` dates the windows of a scan and must outlive the service.
    AntigravityTranscriptService(QString home, base::Clock& clock);
    ~AntigravityTranscriptService();

    // Every transcript on this computer merged into one summary; the empty summary when there
    // is none. Never fails; overlapping calls run one after the other.
    QCoro::Task<AntigravityActivitySummary> scan();
    // The scan's work, done on the calling thread; call it only where no scan() runs.
    AntigravityActivitySummary scanNow(base::Instant now, const base::Calendar& calendar);

    // The transcript files under the three "brain" folders, sorted by path.
    static QStringList transcriptFiles(const QString& home);
    // The per-file summaries as one: all-time totals, the days from 32 days before today's
    // start, the sessions as pruneSessions() keeps them.
    static AntigravityActivitySummary
    merge(const QList<const AntigravityActivitySummary*>& summaries, base::Instant now,
          const base::Calendar& calendar);
    // The sessions that ended since 31 days before today's start, with the 20 older ones of the
    // most tokens, latest end first.
    static QList<insights::SessionUsage>
    pruneSessions(const QList<insights::SessionUsage>& sessions, base::Instant now,
                  const base::Calendar& calendar);

    // The activity of one transcript; the empty summary for a file that cannot be read or is
    // not UTF-8. Lines that are not events are skipped.
    static AntigravityActivitySummary summarizeTranscript(const QString& path,
                                                          const base::Calendar& calendar);
    // "CLI" for a transcript of the command line, else "IDE".
    static QString source(const QString& path);
    // The model a USER_INPUT's last settings change selected, if it selected one.
    static std::optional<QString> selectedModel(const QString& type, const QString& content);
    // A quarter token per character, a whole one per kana or CJK ideograph, rounded up.
    static qint64 estimateTokens(const QString& text);

private:
    struct FileCacheEntry {
        base::Instant mtime;
        qint64 size = 0;
        AntigravityActivitySummary summary;
    };

    // The last merge and the day it was made for: a scan that finds no file changed on the
    // same day answers with it instead of merging every file again.
    struct MergedCache {
        base::Instant startOfDay;
        AntigravityActivitySummary summary;
    };

    const QString m_home;
    base::Clock& m_clock;                          // outlives the service (the caller's guarantee)
    std::map<QString, FileCacheEntry> m_fileCache; // used only on m_worker
    std::optional<MergedCache> m_merged;           // used only on m_worker
    // Declared last: a queued scan finishes before the cache it fills goes.
    base::SerialExecutor m_worker{QStringLiteral("antigravity-transcripts")};
};

} // namespace quillmere::providers::antigravity
