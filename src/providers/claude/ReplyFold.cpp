#include "providers/claude/ReplyFold.h"

#include "base/TableHash.h"

#include <QByteArray>
#include <QByteArrayView>
#include <QHash>
#include <QString>

#include <algorithm>

namespace quillmere::providers::claude {
namespace {

const QString kUnattributedModel{kUnattributed};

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

// A transcript's own days, model by model.
DayModelUsages dayModelUsagesOf(const DayUsageMap& days)
{
    DayModelUsages usages;
    for (const auto& [day, usage] : days) {
        for (auto model = usage.tokensByModel.cbegin(); model != usage.tokensByModel.cend();
             ++model) {
            usages.push_back({day, model.key(), model.value()});
        }
    }
    return usages;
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

// Replies folded by key in the order met, each with the input it came from first. The fold
// keeps pointers to the inputs' replies, which outlive it: a month of replies folded at once
// copies nothing of them. Its table holds the position of each kept reply with half its key's
// hash, so a probe rarely reads a key; it is sized to twice the replies, not to a power of two.
class Fold {
public:
    struct Kept {
        const CountedReply* earliest; // its day and model count
        const CountedReply* largest;  // its usage counts
        quint32 owner;

        base::Instant day() const { return earliest->day; }
        const std::optional<QString>& model() const { return earliest->model; }
        const ClaudeTokenUsage& usage() const { return largest->usage; }
    };

    explicit Fold(std::size_t replies)
    {
        m_kept.reserve(replies);
        resize(replies);
    }

    const std::vector<Kept>& kept() const { return m_kept; }

    void add(const CountedReply& reply, std::size_t owner)
    {
        const std::size_t hash = base::tableHash(QByteArrayView(reply.key));
        const quint64 tag = tagOf(hash);
        std::size_t slot = hash % m_slots.size();
        for (; m_slots[slot] != 0; slot = next(slot)) {
            if ((m_slots[slot] & kTagMask) != tag) {
                continue;
            }
            Kept& into = m_kept[(m_slots[slot] & kPositionMask) - 1];
            if (into.earliest->key != reply.key) {
                continue;
            }
            // absorbCopy() on the kept parts.
            if (reply.day < into.earliest->day) {
                into.earliest = &reply;
            }
            if (reply.usage.total() >= into.largest->usage.total()) {
                into.largest = &reply;
            }
            return;
        }
        m_kept.push_back({&reply, &reply, static_cast<quint32>(owner)});
        m_slots[slot] = tag | m_kept.size();
        if (m_kept.size() * 2 > m_slots.size()) {
            resize(m_kept.size() * 2);
        }
    }

private:
    static constexpr quint64 kTagMask = ~quint64(0) << 32;
    static constexpr quint64 kPositionMask = ~kTagMask;

    static quint64 tagOf(std::size_t hash) { return (quint64(hash) >> 32) << 32; }
    std::size_t next(std::size_t slot) const { return slot + 1 == m_slots.size() ? 0 : slot + 1; }

    // Twice `replies` slots and a little more, the kept replies placed again.
    void resize(std::size_t replies)
    {
        m_slots.assign(replies * 2 + 16, 0);
        for (std::size_t at = 0; at < m_kept.size(); ++at) {
            const std::size_t hash = base::tableHash(QByteArrayView(m_kept[at].earliest->key));
            std::size_t slot = hash % m_slots.size();
            while (m_slots[slot] != 0) {
                slot = next(slot);
            }
            m_slots[slot] = tagOf(hash) | (at + 1);
        }
    }

    std::vector<Kept> m_kept;
    std::vector<quint64> m_slots;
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

void addDayModelUsage(DayModelUsages& days, base::Instant day, const std::optional<QString>& model,
                      const ClaudeTokenUsage& usage)
{
    const QString& name = model ? *model : kUnattributedModel;
    // Replies come mostly in day order: the last day's run is searched first.
    auto run = days.end();
    while (run != days.begin() && std::prev(run)->day > day) {
        --run;
    }
    auto at = run;
    while (at != days.begin() && std::prev(at)->day == day) {
        --at;
        if (at->model == name) {
            at->usage += usage;
            return;
        }
    }
    days.insert(run, {day, name, usage});
}

ReplyFold foldReplies(const std::vector<WindowFile>& files, base::Instant since)
{
    ReplyFold result;
    result.since = since;
    result.sessionDays.resize(files.size());
    std::size_t replyCount = 0;
    for (const WindowFile& file : files) {
        replyCount += file.entry->replies.size();
    }
    {
        Fold all(replyCount);
        for (std::size_t at = 0; at < files.size(); ++at) {
            const CachedFile& entry = *files[at].entry;
            addDays(result.days, entry.days, since);
            for (const CountedReply& reply : entry.replies) {
                if (reply.day >= since) {
                    all.add(reply, at);
                }
            }
        }
        DayUsageAdder allDays(result.days);
        for (const Fold::Kept& reply : all.kept()) {
            allDays.add(reply.day(), reply.model(), reply.usage());
        }
    }

    // Most sessions have one transcript, which holds each of its replies once already.
    for (const std::vector<std::size_t>& session : sessionsOf(files)) {
        if (session.size() == 1) {
            const CachedFile& entry = *files[session.front()].entry;
            DayModelUsages& days = result.sessionDays[session.front()];
            days = dayModelUsagesOf(entry.days);
            for (const CountedReply& reply : entry.replies) {
                addDayModelUsage(days, reply.day, reply.model, reply.usage);
            }
            continue;
        }
        std::size_t replies = 0;
        for (const std::size_t at : session) {
            result.sessionDays[at] = dayModelUsagesOf(files[at].entry->days);
            replies += files[at].entry->replies.size();
        }
        Fold fold(replies);
        for (const std::size_t at : session) {
            for (const CountedReply& reply : files[at].entry->replies) {
                fold.add(reply, at);
            }
        }
        for (const Fold::Kept& reply : fold.kept()) {
            addDayModelUsage(result.sessionDays[reply.owner], reply.day(), reply.model(),
                             reply.usage());
        }
    }
    return result;
}

} // namespace quillmere::providers::claude
