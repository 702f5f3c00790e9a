#pragma once

#include "insights/ClaudeAutomation.h"
#include "insights/SessionUsage.h"
#include "providers/claude/ParseRecords.h"

#include <QHash>
#include <QList>
#include <QSet>
#include <QString>

#include <map>
#include <optional>

namespace quillmere::providers::claude {

// The Claude token and cost aggregate one parse publishes; other subsystems also build it
// field by field (another computer's records) and join several with merging(). A plain value.
struct ParseResult {
    ClaudeTokenUsage todayTokens;
    ClaudeTokenUsage monthTokens;
    ClaudeTokenUsage last7Tokens;
    ClaudeTokenUsage last30Tokens;
    TokensByModel todayByModel;
    TokensByModel monthByModel;
    TokensByModel last7ByModel;
    TokensByModel last30ByModel;
    std::optional<QString> primaryModel; // most counted replies this month
    ModelCounts modelBreakdown;          // counted replies per model this month
    double todayCost = 0.0;
    double monthCost = 0.0;
    double last7Cost = 0.0;
    double last30Cost = 0.0;
    qint64 sessionCount = 0; // transcript files counted
    QList<insights::SessionUsage> sessions;
    QHash<QString, insights::SessionDays> sessionDays; // by session id
    QList<insights::SessionUsage> allTimeSessions;     // the Top Sessions archive
    std::map<base::Instant, TokensByModel> dailyByModel;
    std::map<base::Instant, ModelCounts> dailyModelCounts;
    insights::ClaudeAutomation::DayMap automation;
    insights::ClaudeAutomation::TemplateMap automationTemplates;

    bool operator==(const ParseResult&) const = default;

    // Joins several accounts' or computers' results: totals, costs and counts added, lists
    // appended, the first result's day map kept for a session id present twice.
    static ParseResult merging(const QList<ParseResult>& results);

    // A copy without the named models (exact, case-sensitive names); totals and costs are
    // recomputed from what is kept. An empty set returns the result unchanged.
    ParseResult excludingModels(const QSet<QString>& models) const;
};

// The model with the highest count; nullopt for an empty map.
std::optional<QString> topModel(const ModelCounts& counts);

// The Top Sessions card's recent and kept sessions of `tokens`, each without `excludedModels`,
// sessions left with no day dropped.
struct ClaudeTopSessions {
    QList<insights::SessionUsage> sessions;
    QList<insights::SessionUsage> allTimeSessions;

    bool isEmpty() const { return sessions.isEmpty() && allTimeSessions.isEmpty(); }
};
ClaudeTopSessions claudeTopSessions(const ParseResult& tokens, const QSet<QString>& excludedModels);

} // namespace quillmere::providers::claude
