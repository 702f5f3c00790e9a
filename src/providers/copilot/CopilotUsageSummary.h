#pragma once

#include "base/Instant.h"

#include <QtGlobal>

namespace quillmere::providers::copilot {

// The premium requests of one Copilot billing month.
struct CopilotUsageSummary {
    qint64 premiumRequestsUsed = 0;
    qint64 premiumRequestsLimit = 0;
    base::Instant billingCycleStart;
    base::Instant billingCycleEnd;

    bool operator==(const CopilotUsageSummary&) const = default;
};

} // namespace quillmere::providers::copilot
