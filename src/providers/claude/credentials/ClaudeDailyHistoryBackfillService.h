#pragma once

#include "accounts/AppAccount.h"
#include "base/Calendar.h"
#include "base/CancellationToken.h"
#include "base/Instant.h"
#include "history/DailyUsageEntry.h"

#include <QCoroTask>
#include <QList>
#include <QMap>
#include <QSet>
#include <QString>

#include <optional>
#include <string_view>

namespace quillmere::base {
class Clock;
class Preferences;
} // namespace quillmere::base

namespace quillmere::providers::claude {

// Gives each Claude account's daily history the activity of the last 181 days, rebuilt from
// Claude Code's transcripts: a day's value is the number of transcript files with a line
// stamped on it (1…100). Runs once per account folder and backfill version; the versions are
// kept in "QM.claude.dailyHistoryBackfillVersions", each only once its history is on disk, and a
// folder whose history file has gone since is rebuilt again.
class ClaudeDailyHistoryBackfillService {
public:
    static constexpr int kVersion = 2;
    static constexpr int kWindowDays = 181;
    static inline const QString kVersionsKey =
        QStringLiteral("QM.claude.dailyHistoryBackfillVersions");

    // One account folder to rebuild.
    struct Source {
        QString persistenceKey;
        QString projectsRoot; // "<account folder>/projects"
    };

    // What a run reads and writes; defaults are the program's.
    struct Environment {
        base::Preferences* preferences = nullptr;   // default: the shared store
        base::Clock* clock = nullptr;               // default: the system clock
        std::optional<QString> historyFolder;       // default: the daily histories' folder
        base::Calendar calendar = base::Calendar(); // the computer's time zone
        // Stops the walk between two files; a cancelled run stores nothing, so it runs again.
        base::CancellationToken cancel;
    };

    // Starts one detached run for the accounts not yet rebuilt at the current version; quitting
    // the application cancels it. Main thread; returns at once.
    static void runIfNeeded(const QList<accounts::AppAccount>& accounts);
    // The run itself; completes once the histories and versions are stored. It first waits for
    // the first parse of each folder's transcript parser under way, and takes the days of every
    // transcript that parse read whole and that is unchanged since from it (TranscriptStampDays).
    // Main thread.
    static QCoro::Task<> run(QList<accounts::AppAccount> accounts, Environment environment);

    // "~/.claude-work" → "claude-work": the folder's name without leading or trailing dots.
    static QString persistenceKey(const QString& configDir);
    // Stored versions; a value that is not a dictionary of integers reads as empty.
    static QMap<QString, qint64> storedVersions(const base::Preferences& preferences);
    // The accounts below the current version, and those whose history file is missing from
    // `historyFolder`.
    static QList<Source> sourcesToRebuild(const QList<accounts::AppAccount>& accounts,
                                          const QMap<QString, qint64>& versions,
                                          const QString& historyFolder);

    // The first "timestamp" value of a transcript line, without decoding the line as JSON.
    static std::optional<base::Instant> lineTimestamp(std::string_view line);
    // One reconstructed entry per day of the window on which some ".jsonl" file under
    // `projectsRoot` has a stamped line, sorted by day; a file's days noted by a parser's read are
    // taken instead of reading it again. Blocking; any thread. Once `cancel` fires, no further
    // file is read and what is returned is incomplete.
    static QList<history::DailyUsageEntry>
    rebuildEntries(const QString& projectsRoot, base::Instant now, const base::Calendar& calendar,
                   const base::CancellationToken& cancel = base::CancellationToken());
    // Older session-window days of the window, turned into reconstructed entries.
    static QList<history::DailyUsageEntry>
    convertSessionEntries(const QList<history::DailyUsageEntry>& entries, base::Instant now,
                          const base::Calendar& calendar);
    static history::DailyUsageEntry reconstructedEntry(const QString& dayKey, double activity);
};

} // namespace quillmere::providers::claude
