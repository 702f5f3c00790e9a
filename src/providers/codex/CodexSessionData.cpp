/*
 * Removes chosen models from one account's usage record and rebuilds the figures that depend on
 * them. Each period's map is filtered first, and its token total and cost are derived from the
 * surviving entries, so the three stay in agreement. The primary model is chosen again from the
 * remaining weights, and both session lists are filtered by the sessions' own excludingModels. The
 * source record is never modified.
 */
#include "providers/codex/CodexSessionData.h"

namespace quillmere::providers::codex {

namespace {

struct CodexPeriodRemainder {
    CodexSessionData::ByModel byModel;
    CodexTokenUsage tokens;
    double cost = 0.0;
};

CodexPeriodRemainder codexPeriodWithout(const CodexSessionData::ByModel& byModel,
                                        const QSet<QString>& models)
{
    CodexPeriodRemainder remainder;
    for (auto entry = byModel.cbegin(); entry != byModel.cend(); ++entry) {
        if (!models.contains(entry.key())) {
            remainder.byModel.insert(entry.key(), entry.value());
            remainder.tokens += entry.value();
        }
    }
    // Needs the finished map, so it runs after the loop.
    remainder.cost = ModelPricing::totalCost(remainder.byModel);
    return remainder;
}

QList<insights::SessionUsage> codexSessionsWithout(const QList<insights::SessionUsage>& sessions,
                                                   const QSet<QString>& models)
{
    QList<insights::SessionUsage> kept;
    for (const insights::SessionUsage& session : sessions) {
        if (std::optional<insights::SessionUsage> rest = session.excludingModels(models)) {
            kept.append(std::move(*rest));
        }
    }
    return kept;
}

} // namespace

CodexSessionData CodexSessionData::excludingModels(const QSet<QString>& models) const
{
    // This also skips repricing, so an unfiltered record keeps its stored costs.
    if (models.isEmpty()) {
        return *this;
    }
    // Starts from defaults, so a field added to the struct must be carried over here or a filtered
    // record loses it.
    CodexSessionData result;
    const auto apply = [&models](const ByModel& source, ByModel& byModel, CodexTokenUsage& tokens,
                                 double& cost) {
        CodexPeriodRemainder remainder = codexPeriodWithout(source, models);
        byModel = std::move(remainder.byModel);
        tokens = remainder.tokens;
        cost = remainder.cost;
    };
    apply(todayByModel, result.todayByModel, result.todayTokens, result.todayCost);
    apply(monthByModel, result.monthByModel, result.monthTokens, result.monthCost);
    apply(last7ByModel, result.last7ByModel, result.last7Tokens, result.last7Cost);
    apply(last30ByModel, result.last30ByModel, result.last30Tokens, result.last30Cost);

    // Has no meaning until primaryModel is set: the first kept model is taken even at weight 0.
    // With a=5, b=5 and c=3 the result is a.
    qint64 bestWeight = 0;
    for (auto entry = modelBreakdown.cbegin(); entry != modelBreakdown.cend(); ++entry) {
        if (models.contains(entry.key())) {
            continue;
        }
        result.modelBreakdown.insert(entry.key(), entry.value());
        // Equal weights go to the first name, whatever order the hash gives this run.
        if (!result.primaryModel || entry.value() > bestWeight ||
            (entry.value() == bestWeight && entry.key() < *result.primaryModel)) {
            result.primaryModel = entry.key();
            bestWeight = entry.value();
        }
    }
    result.sessions = codexSessionsWithout(sessions, models);
    result.allTimeSessions = codexSessionsWithout(allTimeSessions, models);
    return result;
}

} // namespace quillmere::providers::codex
