#pragma once

#include "base/Instant.h"
#include "insights/SessionUsage.h"
#include "providers/codex/CodexLimitRecords.h"
#include "providers/codex/CodexPricing.h"
#include "providers/codex/CodexRateLimits.h"
#include "providers/codex/CodexSessionData.h"

#include <QHash>
#include <QList>
#include <QString>
#include <QtGlobal>

#include <optional>

namespace quillmere::providers::codex {

// What one pass over an account's rollout logs found. A plain value.
struct SessionParseResult {
    CodexSessionData sessionData;
    std::optional<CodexRateLimits> rateLimits; // the newest the logs recorded
    std::optional<QString> planType;
    std::optional<base::Instant> latestActivityAt;
    QList<CodexNamedLimit> namedLimits; // by name

    bool operator==(const SessionParseResult&) const = default;
};

} // namespace quillmere::providers::codex
