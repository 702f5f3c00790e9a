#pragma once

#include "base/Instant.h"
#include "providers/codex/CodexLimitRecords.h"
#include "providers/codex/CodexPricing.h"
#include "providers/codex/CodexRateLimits.h"
#include "ui/popover/SessionUsage.h"

#include <QHash>
#include <QList>
#include <QString>
#include <QtGlobal>

#include <optional>

namespace quillmere::providers::codex {

// The Codex usage of one account for the cards: four periods with their totals, costs and
// per-model maps, the month's model weights and the sessions. A plain value.
struct CodexSessionData {
    CodexTokenUsage todayTokens;
    double todayCost = 0.0;
    CodexTokenUsage monthTokens;
    double monthCost = 0.0;
    CodexTokenUsage last7Tokens;
    double last7Cost = 0.0;
    CodexTokenUsage last30Tokens;
    double last30Cost = 0.0;
    QHash<QString, CodexTokenUsage> todayByModel;
    QHash<QString, CodexTokenUsage> monthByModel;
    QHash<QString, CodexTokenUsage> last7ByModel;
    QHash<QString, CodexTokenUsage> last30ByModel;
    std::optional<QString> primaryModel;
    QHash<QString, qint64> modelBreakdown;
    QList<ui::popover::SessionUsage> sessions;
    QList<ui::popover::SessionUsage> allTimeSessions;

    bool operator==(const CodexSessionData&) const = default;
};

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
