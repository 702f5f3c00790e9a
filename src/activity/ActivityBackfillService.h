#pragma once

#include "base/Calendar.h"
#include "base/Instant.h"
#include "history/ActivityDay.h"

#include <QCoroTask>
#include <QList>
#include <QString>
#include <QStringList>

#include <optional>

namespace quillmere::base {
class Clock;
class Preferences;
} // namespace quillmere::base

namespace quillmere::activity {

class ActivityStore;

// Fills the activity log's past once per installation from other tools' session files: each
// file counts as one logged session of its tool on the day it was last modified. Only
// metadata is read: no file is opened, no dot-entry entered, and no symlink followed but a
// source's own root. It is marked done once what it found is on disk, also when it found
// nothing, and never runs again after that.
class ActivityBackfillService {
public:
    static constexpr qint64 kCurrentVersion = 1;
    static inline const QString kVersionKey = QStringLiteral("QM.activity.backfillVersion");
    static constexpr double kWindowSeconds = 1825.0 * 86400.0; // both ends included

    // A folder searched recursively for one tool's session files.
    struct Source {
        QString toolID;
        QString root;
        QStringList fileExtensions; // without the dot, case-sensitive; empty accepts all
    };

    // What a run reads and writes; defaults are the program's.
    struct Environment {
        base::Preferences* preferences = nullptr; // default: the shared store
        base::Clock* clock = nullptr;             // default: the system clock
        ActivityStore* store = nullptr;           // default: the shared store
        std::optional<QString> home;              // default: the user's home folder
        base::Calendar calendar = base::Calendar();
    };

    // Starts runIfNeeded() in the background. Main thread; returns at once.
    static void startIfNeeded();
    // The run, unless it is marked done. Main thread.
    static QCoro::Task<> runIfNeeded(Environment environment);
    // The run: scans, merges what it found and marks the backfill done once that is written,
    // also when nothing was found. Main thread; the walk runs on a worker of its own.
    static QCoro::Task<> run(Environment environment);

    static QList<Source> defaultSources(const QString& home);
    // Days with a presence-only signal per tool, sorted by key. Blocking; any thread.
    static QList<ActivityDay> scan(const QList<Source>& sources, base::Instant now,
                                   const base::Calendar& calendar);
};

} // namespace quillmere::activity
