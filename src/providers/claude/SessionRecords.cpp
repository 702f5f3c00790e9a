#include "providers/claude/SessionRecords.h"

#include "providers/claude/ClaudePricing.h"

#include <QDir>
#include <QFileInfo>

#include <algorithm>
#include <array>
#include <cstddef>
#include <optional>
#include <utility>

namespace quillmere::providers::claude {

namespace {

// The row of `model`, which names one of a handful of models: the rows of the last few priced on
// this thread are kept, so that pricing the sessions of a tree reads the table only for a new
// name. A tree may use a dozen models in turn: four kept missed a third of the time.
const PricingRow& recentPricing(const QString& model)
{
    struct Recent {
        QString model;
        const PricingRow* row = nullptr;
    };
    thread_local std::array<Recent, 16> recent;
    thread_local std::size_t next = 0;
    for (const Recent& kept : recent) {
        if (kept.row && kept.model == model) {
            return *kept.row;
        }
    }
    Recent& made = recent[next];
    next = (next + 1) % recent.size();
    made = {model, &pricing(model)};
    return *made.row;
}

// The project named by a working folder, its last part. The sessions of a tree come folder by
// folder, mostly of one project: the last folder's name is kept on this thread.
QString projectOf(const QString& cwd)
{
    thread_local std::optional<std::pair<QString, QString>> last; // (folder, project)
    if (!last || last->first != cwd) {
        last.emplace(cwd, QFileInfo(QDir::cleanPath(cwd)).fileName());
    }
    return last->second;
}

insights::SessionModelUsage modelUsageOf(const QString& model, const ClaudeTokenUsage& usage)
{
    return {usage.inputTokens,
            usage.outputTokens,
            usage.cacheReadTokens,
            usage.cacheCreationTokens,
            recentPricing(model).pricing.cost(usage),
            usage.premiumCost};
}

// What a session shows of its transcript's data besides its days, which start on `firstDay`.
struct Shown {
    base::Instant start;
    base::Instant end;
    std::optional<QString> title;
    std::optional<QString> project;
};

Shown shownOf(bool isSubagent, base::Instant firstDay, const std::optional<SessionMeta>& meta,
              base::Instant fallbackEnd)
{
    Shown shown{meta && meta->firstActivity ? *meta->firstActivity : firstDay,
                meta && meta->lastActivity ? *meta->lastActivity : fallbackEnd, std::nullopt,
                std::nullopt};
    if (!isSubagent && meta) {
        shown.title = meta->aiTitle ? meta->aiTitle : meta->firstPrompt;
    }
    if (meta && meta->cwd) {
        shown.project = projectOf(*meta->cwd);
    }
    return shown;
}

std::optional<insights::SessionUsage> sessionOf(const QString& sessionID, bool isSubagent,
                                                insights::SessionDays&& sessionDays,
                                                const std::optional<SessionMeta>& meta,
                                                base::Instant fallbackEnd)
{
    if (sessionDays.empty()) {
        return std::nullopt;
    }
    Shown shown = shownOf(isSubagent, sessionDays.begin()->first, meta, fallbackEnd);
    insights::SessionUsage session;
    session.id = sessionID;
    session.start = shown.start;
    session.end = shown.end;
    session.title = std::move(shown.title);
    session.project = std::move(shown.project);
    session.days = std::move(sessionDays);
    return session;
}

} // namespace

std::optional<insights::SessionUsage> makeSessionUsage(const QString& sessionID, bool isSubagent,
                                                       const DayUsageMap& days, base::Instant since,
                                                       const std::optional<SessionMeta>& meta,
                                                       base::Instant fallbackEnd)
{
    insights::SessionDays sessionDays;
    for (auto day = days.lower_bound(since); day != days.end(); ++day) {
        const DayTokensByModel& byModel = day->second.tokensByModel;
        if (byModel.isEmpty()) {
            continue;
        }
        insights::SessionModelMap& models = sessionDays[day->first];
        for (auto entry = byModel.cbegin(); entry != byModel.cend(); ++entry) {
            models.insert(entry.key(), modelUsageOf(entry.key(), entry.value()));
        }
    }
    return sessionOf(sessionID, isSubagent, std::move(sessionDays), meta, fallbackEnd);
}

std::optional<insights::SessionUsage> makeSessionUsage(const QString& sessionID, bool isSubagent,
                                                       const DayModelUsages& days,
                                                       base::Instant since,
                                                       const std::optional<SessionMeta>& meta,
                                                       base::Instant fallbackEnd)
{
    insights::SessionDays sessionDays;
    insights::SessionModelMap* models = nullptr;
    const auto first = std::lower_bound(
        days.begin(), days.end(), since,
        [](const DayModelUsage& usage, base::Instant at) { return usage.day < at; });
    for (auto entry = first; entry != days.end(); ++entry) {
        if (entry == first || entry->day != std::prev(entry)->day) {
            models = &sessionDays[entry->day];
        }
        models->insert(entry->model, modelUsageOf(entry->model, entry->usage));
    }
    return sessionOf(sessionID, isSubagent, std::move(sessionDays), meta, fallbackEnd);
}

bool showsMeta(const insights::SessionUsage& session, bool isSubagent,
               const std::optional<SessionMeta>& meta, base::Instant fallbackEnd)
{
    if (session.days.empty()) {
        return false;
    }
    const Shown shown = shownOf(isSubagent, session.days.begin()->first, meta, fallbackEnd);
    return shown.start == session.start && shown.end == session.end &&
           shown.title == session.title && shown.project == session.project;
}

void sortMainSessionsFirst(QList<SessionPair>& pairs)
{
    std::stable_sort(pairs.begin(), pairs.end(), [](const SessionPair& a, const SessionPair& b) {
        return !a.second && b.second;
    });
}

} // namespace quillmere::providers::claude
