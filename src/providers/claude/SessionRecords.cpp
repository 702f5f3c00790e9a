#include "providers/claude/SessionRecords.h"

#include "providers/claude/ClaudePricing.h"

#include <QDir>
#include <QFileInfo>

#include <algorithm>

namespace quillmere::providers::claude {

std::optional<ui::popover::SessionUsage> makeSessionUsage(const QString& sessionID, bool isSubagent,
                                                          const DayUsageMap& days,
                                                          base::Instant since,
                                                          const std::optional<SessionMeta>& meta,
                                                          base::Instant fallbackEnd)
{
    ui::popover::SessionDays sessionDays;
    for (auto day = days.lower_bound(since); day != days.end(); ++day) {
        const TokensByModel& byModel = day->second.tokensByModel;
        if (byModel.isEmpty()) {
            continue;
        }
        ui::popover::SessionModelMap& models = sessionDays[day->first];
        for (auto entry = byModel.cbegin(); entry != byModel.cend(); ++entry) {
            const ClaudeTokenUsage& usage = entry.value();
            models.insert(entry.key(),
                          {usage.inputTokens, usage.outputTokens, usage.cacheReadTokens,
                           usage.cacheCreationTokens, pricing(entry.key()).pricing.cost(usage),
                           usage.premiumCost});
        }
    }
    if (sessionDays.empty()) {
        return std::nullopt;
    }
    ui::popover::SessionUsage session;
    session.id = sessionID;
    session.start = meta && meta->firstActivity ? *meta->firstActivity : sessionDays.begin()->first;
    session.end = meta && meta->lastActivity ? *meta->lastActivity : fallbackEnd;
    if (!isSubagent && meta) {
        session.title = meta->aiTitle ? meta->aiTitle : meta->firstPrompt;
    }
    if (meta && meta->cwd) {
        session.project = QFileInfo(QDir::cleanPath(*meta->cwd)).fileName();
    }
    session.days = std::move(sessionDays);
    return session;
}

void sortMainSessionsFirst(QList<SessionPair>& pairs)
{
    std::stable_sort(pairs.begin(), pairs.end(), [](const SessionPair& a, const SessionPair& b) {
        return !a.second && b.second;
    });
}

} // namespace quillmere::providers::claude
