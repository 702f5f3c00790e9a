#include "providers/claude/ReplyFold.h"

#include <QByteArray>
#include <QHash>
#include <QString>

namespace quillmere::providers::claude {
namespace {

void addDays(DayUsageMap& target, const DayUsageMap& source, base::Instant since)
{
    for (auto day = source.lower_bound(since); day != source.end(); ++day) {
        DayUsage& into = target[day->first];
        into.tokens += day->second.tokens;
        mergeTokenUsageByModel(into.tokensByModel, day->second.tokensByModel);
        for (auto count = day->second.modelCounts.cbegin(); count != day->second.modelCounts.cend();
             ++count) {
            into.modelCounts[count.key()] += count.value();
        }
    }
}

// addUsage() for a run of replies into one map: consecutive replies mostly share their day and
// model, so the entries they add to are looked up once per run. Only this adder may insert
// into the map while it is in use: the entries it points at live in hashes that move them.
class DayUsageAdder {
public:
    explicit DayUsageAdder(DayUsageMap& days)
        : m_days(days)
    {
    }

    void add(base::Instant day, const std::optional<QString>& model, const ClaudeTokenUsage& usage)
    {
        if (!m_dayTokens || day != m_day || model != m_model) {
            DayUsage& counted = m_days[day];
            m_dayTokens = &counted.tokens;
            m_modelTokens = &counted.tokensByModel[model.value_or(kUnattributed)];
            m_count = model ? &counted.modelCounts[*model] : nullptr;
            m_day = day;
            m_model = model;
        }
        if (m_count) {
            *m_count += 1;
        }
        *m_dayTokens += usage;
        *m_modelTokens += usage;
    }

private:
    DayUsageMap& m_days;
    base::Instant m_day;
    std::optional<QString> m_model;
    ClaudeTokenUsage* m_dayTokens = nullptr;
    ClaudeTokenUsage* m_modelTokens = nullptr;
    qint64* m_count = nullptr;
};

// Replies folded by key in the order met; `owners` says which input each came from first. The
// fold keeps views of the inputs' keys, models and usages, which outlive it: a month of replies
// folded at once copies nothing of them.
struct Fold {
    struct Kept {
        base::Instant day;
        const std::optional<QString>* model;
        const ClaudeTokenUsage* usage; // the largest copy's
    };
    std::vector<Kept> kept;
    std::vector<std::size_t> owners;
    QHash<QByteArrayView, std::size_t> index;

    void reserve(std::size_t replies)
    {
        kept.reserve(replies);
        owners.reserve(replies);
        index.reserve(static_cast<qsizetype>(replies));
    }

    void add(const CountedReply& reply, std::size_t owner)
    {
        const auto found = index.constFind(QByteArrayView(reply.key));
        if (found == index.cend()) {
            index.insert(QByteArrayView(reply.key), kept.size());
            kept.push_back({reply.day, &reply.model, &reply.usage});
            owners.push_back(owner);
            return;
        }
        // absorbCopy() on the kept parts.
        Kept& into = kept[found.value()];
        if (reply.day < into.day) {
            into.day = reply.day;
            into.model = &reply.model;
        }
        if (reply.usage.total() >= into.usage->total()) {
            into.usage = &reply.usage;
        }
    }
};

// A session's transcripts: its main transcript first, then the others in the given order.
QHash<QString, std::vector<std::size_t>> sessionsOf(const std::vector<WindowFile>& files)
{
    QHash<QString, std::vector<std::size_t>> sessions;
    for (const bool subagents : {false, true}) {
        for (std::size_t at = 0; at < files.size(); ++at) {
            if (files[at].identity.isSubagent == subagents) {
                sessions[files[at].identity.sessionID].push_back(at);
            }
        }
    }
    return sessions;
}

} // namespace

ReplyFold foldReplies(const std::vector<WindowFile>& files, base::Instant since)
{
    ReplyFold result;
    result.since = since;
    result.sessionDays.resize(files.size());
    std::size_t replyCount = 0;
    for (const WindowFile& file : files) {
        replyCount += file.entry->replies.size();
    }
    Fold all;
    all.reserve(replyCount);
    for (std::size_t at = 0; at < files.size(); ++at) {
        const CachedFile& entry = *files[at].entry;
        addDays(result.days, entry.days, since);
        result.sessionDays[at] = entry.days;
        for (const CountedReply& reply : entry.replies) {
            if (reply.day >= since) {
                all.add(reply, at);
            }
        }
    }
    DayUsageAdder allDays(result.days);
    for (const Fold::Kept& reply : all.kept) {
        allDays.add(reply.day, *reply.model, *reply.usage);
    }

    // Most sessions have one transcript, which holds each of its replies once already.
    for (const std::vector<std::size_t>& session : sessionsOf(files)) {
        if (session.size() == 1) {
            DayUsageAdder days(result.sessionDays[session.front()]);
            for (const CountedReply& reply : files[session.front()].entry->replies) {
                days.add(reply.day, reply.model, reply.usage);
            }
            continue;
        }
        Fold fold;
        for (const std::size_t at : session) {
            for (const CountedReply& reply : files[at].entry->replies) {
                fold.add(reply, at);
            }
        }
        for (std::size_t slot = 0; slot < fold.kept.size(); ++slot) {
            const Fold::Kept& reply = fold.kept[slot];
            addUsage(result.sessionDays[fold.owners[slot]], reply.day, *reply.model, *reply.usage);
        }
    }
    return result;
}

} // namespace quillmere::providers::claude
