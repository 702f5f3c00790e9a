#pragma once

#include "base/Instant.h"
#include "providers/cursor/CursorUsageSummary.h"

#include <optional>

namespace quillmere::testing {

// A Cursor plan read at `now`, half way through a cycle of `cycleDays` days: `spend` of `limit`
// cents, `total` percent of a percent-only plan.
inline providers::cursor::CursorUsageSummary
cursorHalfCycleSummary(base::Instant now, qint64 spend, qint64 limit,
                       std::optional<bool> percentOnly, double total, double cycleDays = 30.0)
{
    providers::cursor::CursorUsageSummary summary;
    summary.planUsage.totalSpend = spend;
    summary.planUsage.limit = limit;
    summary.planUsage.remaining = limit - spend;
    summary.planUsage.isPercentOnly = percentOnly;
    summary.planUsage.totalPercentUsed = total;
    summary.billingCycleStart = now - cycleDays * 43200.0;
    summary.billingCycleEnd = now + cycleDays * 43200.0;
    return summary;
}

} // namespace quillmere::testing
