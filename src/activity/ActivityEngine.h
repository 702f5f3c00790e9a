#pragma once

#include "base/Instant.h"

#include <QDate>
#include <QList>

namespace quillmere::activity {

// One day of the activity log. Only the day is known yet.
struct ActivityDay {
    QDate day;

    bool operator==(const ActivityDay&) const = default;
};

// Reads the tools' daily histories into the activity log. Only what the application core
// calls is here yet: there is nothing to import. Main thread.
class ActivityEngine {
public:
    static ActivityEngine& shared()
    {
        static ActivityEngine engine;
        return engine;
    }

    void importIfDue() {}
    // The activity days read from the tools' daily history files; empty when there are none.
    QList<ActivityDay> importDailyHistories() const { return {}; }

    base::Instant lastImport;
};

// The one-off backfill of the activity log. Only what the launch calls is here yet.
class ActivityBackfillService {
public:
    static void startIfNeeded() {}
};

} // namespace quillmere::activity
