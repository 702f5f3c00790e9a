#pragma once

#include "insights/SessionUsage.h"
#include "providers/codex/CodexPricing.h"

#include <QHash>
#include <QList>
#include <QSet>
#include <QString>

#include <optional>

namespace quillmere::providers::codex {

// The Codex usage of one account for the cards: four periods' totals, costs and per-model
// usage, the models' weights and the sessions. Filled by the session log scan. A plain value.
struct CodexSessionData {
    using ByModel = QHash<QString, CodexTokenUsage>;

    CodexTokenUsage todayTokens;
    double todayCost = 0.0;
    CodexTokenUsage monthTokens;
    double monthCost = 0.0;
    CodexTokenUsage last7Tokens;
    double last7Cost = 0.0;
    CodexTokenUsage last30Tokens;
    double last30Cost = 0.0;
    ByModel todayByModel;
    ByModel monthByModel;
    ByModel last7ByModel;
    ByModel last30ByModel;
    std::optional<QString> primaryModel; // the model used most
    QHash<QString, qint64> modelBreakdown;
    QList<insights::SessionUsage> sessions;
    QList<insights::SessionUsage> allTimeSessions;

    bool operator==(const CodexSessionData&) const = default;

    // The record without the `models` (names compared exactly): each period's map loses them
    // and its total and cost are those of what remains at current prices; sessions left empty
    // are dropped. An empty set returns the record unchanged.
    CodexSessionData excludingModels(const QSet<QString>& models) const;
};

} // namespace quillmere::providers::codex
