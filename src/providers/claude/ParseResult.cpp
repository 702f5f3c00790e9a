/*
 * Joins and filters Claude usage aggregates. Joining adds up totals, costs and per-model counts
 * across results; filtering drops models from each map, then derives period totals and costs again
 * from the entries left. Both finish by choosing the primary model from the resulting counts, as
 * it can't be combined from the inputs' own choices. The inputs are only read: each operation
 * builds and returns a new value.
 */
#include "providers/claude/ParseResult.h"

#include "providers/claude/ClaudePricing.h"

namespace quillmere::providers::claude {
namespace {

using insights::SessionDays;
using insights::SessionUsage;

// A model missing from `target` starts at 0, as the hash's operator[] inserts a zero count for it.
void addCounts(ModelCounts& target, const ModelCounts& source)
{
    for (auto entry = source.cbegin(); entry != source.cend(); ++entry) {
        target[entry.key()] += entry.value();
    }
}

// The kept entries of one period map, their summed total and their cost.
void filterPeriod(TokensByModel& byModel, ClaudeTokenUsage& total, double& cost,
                  const QSet<QString>& models)
{
    // Removal comes first: the sum and the cost below read the map as it then stands. With x at
    // 100 tokens and y at 40, excluding y leaves a total of 100. An emptied map gives a zero
    // total.
    byModel.removeIf([&models](const auto& entry) { return models.contains(entry.key()); });
    total = {};
    for (const ClaudeTokenUsage& usage : std::as_const(byModel)) {
        total += usage;
    }
    cost = totalCost(byModel);
}

// `days`: a map by day of maps by model.
template <typename Days>
void removeModelsPerDay(Days& days, const QSet<QString>& models)
{
    // The loop header has no increment, since erase() invalidates the iterator of the erased day
    // and returns the following one. A day that was already empty is dropped too, even if it held
    // none of `models`.
    for (auto day = days.begin(); day != days.end();) {
        day->second.removeIf([&models](const auto& entry) { return models.contains(entry.key()); });
        day = day->second.isEmpty() ? days.erase(day) : std::next(day);
    }
}

QList<SessionUsage> sessionsWithout(const QList<SessionUsage>& sessions,
                                    const QSet<QString>& models)
{
    QList<SessionUsage> kept;
    for (const SessionUsage& session : sessions) {
        // No value means nothing is left of the session, so it is skipped; the others keep their
        // order.
        if (std::optional<SessionUsage> reduced = session.excludingModels(models)) {
            kept.append(std::move(*reduced));
        }
    }
    return kept;
}

} // namespace

std::optional<QString> topModel(const ModelCounts& counts)
{
    // `best` being unset, not a count of 0, marks the start, so a lone model counted 0 times is
    // still returned. With a and b both at 3, a wins: met second it replaces b, met first it
    // stays.
    std::optional<QString> best;
    qint64 bestCount = 0;
    for (auto entry = counts.cbegin(); entry != counts.cend(); ++entry) {
        // Equal counts go to the first name, whatever order the hash gives this run.
        if (!best || entry.value() > bestCount ||
            (entry.value() == bestCount && entry.key() < *best)) {
            best = entry.key();
            bestCount = entry.value();
        }
    }
    return best;
}

ParseResult ParseResult::merging(const QList<ParseResult>& results)
{
    ParseResult merged;
    for (const ParseResult& result : results) {
        merged.todayTokens += result.todayTokens;
        merged.monthTokens += result.monthTokens;
        merged.last7Tokens += result.last7Tokens;
        merged.last30Tokens += result.last30Tokens;
        addCounts(merged.modelBreakdown, result.modelBreakdown);
        // Costs are added as each result states them, not priced again from the joined maps.
        merged.todayCost += result.todayCost;
        merged.monthCost += result.monthCost;
        merged.last7Cost += result.last7Cost;
        merged.last30Cost += result.last30Cost;
        merged.sessionCount += result.sessionCount;
        mergeTokenUsageByModel(merged.todayByModel, result.todayByModel);
        mergeTokenUsageByModel(merged.monthByModel, result.monthByModel);
        mergeTokenUsageByModel(merged.last7ByModel, result.last7ByModel);
        mergeTokenUsageByModel(merged.last30ByModel, result.last30ByModel);
        merged.sessions.append(result.sessions);
        merged.allTimeSessions.append(result.allTimeSessions);
        for (auto entry = result.sessionDays.cbegin(); entry != result.sessionDays.cend();
             ++entry) {
            // insert() would replace the value of a key already present, so without this check the
            // last result would win. The order of `results` therefore matters here.
            if (!merged.sessionDays.contains(entry.key())) {
                merged.sessionDays.insert(entry.key(), entry.value());
            }
        }
        for (const auto& [day, byModel] : result.dailyByModel) {
            // operator[] creates the day when no earlier result had it.
            mergeTokenUsageByModel(merged.dailyByModel[day], byModel);
        }
        for (const auto& [day, counts] : result.dailyModelCounts) {
            addCounts(merged.dailyModelCounts[day], counts);
        }
        insights::ClaudeAutomation::mergeDays(merged.automation, result.automation);
        insights::ClaudeAutomation::mergePromptGroups(merged.automationTemplates,
                                                      result.automationTemplates);
    }
    // Needs the complete counts: x 5, y 4 joined with z 6, y 4 makes y the top model with 8,
    // though it led in neither input.
    merged.primaryModel = topModel(merged.modelBreakdown);
    return merged;
}

ParseResult ParseResult::excludingModels(const QSet<QString>& models) const
{
    if (models.isEmpty()) {
        // Returning early keeps the stored totals and costs as they are, where the steps below
        // would derive them from the maps.
        return *this;
    }
    ParseResult result = *this;
    filterPeriod(result.todayByModel, result.todayTokens, result.todayCost, models);
    filterPeriod(result.monthByModel, result.monthTokens, result.monthCost, models);
    filterPeriod(result.last7ByModel, result.last7Tokens, result.last7Cost, models);
    filterPeriod(result.last30ByModel, result.last30Tokens, result.last30Cost, models);
    result.modelBreakdown.removeIf(
        [&models](const auto& entry) { return models.contains(entry.key()); });
    result.primaryModel = topModel(result.modelBreakdown);
    result.sessions = sessionsWithout(sessions, models);
    result.allTimeSessions = sessionsWithout(allTimeSessions, models);
    // The callback takes a mutable iterator because it trims the session's days in place before
    // testing whether any remain. The session count and both automation maps are not touched by
    // this method, so they still cover the excluded models.
    result.sessionDays.removeIf([&models](QHash<QString, SessionDays>::iterator entry) {
        removeModelsPerDay(entry.value(), models);
        return entry.value().empty();
    });
    removeModelsPerDay(result.dailyByModel, models);
    removeModelsPerDay(result.dailyModelCounts, models);
    return result;
}

ClaudeTopSessions claudeTopSessions(const ParseResult& tokens, const QSet<QString>& excludedModels)
{
    // The initialisers follow the struct's field order; both lists have the same type, so swapping
    // them would still compile.
    return {insights::SessionUsage::excludingModels(tokens.sessions, excludedModels),
            insights::SessionUsage::excludingModels(tokens.allTimeSessions, excludedModels)};
}

} // namespace quillmere::providers::claude
