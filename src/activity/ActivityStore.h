#pragma once

#include "activity/ActivityEngine.h"

#include <QList>

namespace quillmere::activity {

// The activity log's year files. Only what the application core calls is here yet.
class ActivityStore {
public:
    static ActivityStore& shared()
    {
        static ActivityStore store;
        return store;
    }

    // Writes every changed year file; returns when they are written. Nothing is kept yet.
    void flushNow() {}
    // Merges `days` into the log. Nothing is kept yet.
    void merge(const QList<ActivityDay>& /*days*/) {}
};

} // namespace quillmere::activity
