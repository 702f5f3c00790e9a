#pragma once

#include "base/Instant.h"

#include <QtGlobal>

namespace quillmere::providers::cursor {

// The included-usage part of a Cursor plan, money in the service's unit.
struct CursorPlanUsage {
    qint64 totalSpend = 0;
    qint64 limit = 0;
    double totalPercentUsed = 0.0; // 0 when not reported

    bool operator==(const CursorPlanUsage&) const = default;
};

// One billing cycle of a Cursor account.
struct CursorUsageSummary {
    CursorPlanUsage planUsage;
    base::Instant billingCycleStart;
    base::Instant billingCycleEnd;

    bool operator==(const CursorUsageSummary&) const = default;
};

} // namespace quillmere::providers::cursor
