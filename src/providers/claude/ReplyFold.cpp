#include "providers/claude/ReplyFold.h"

#include <QByteArray>
#include <QHash>
#include <QString>

#include <algorithm>
#include <array>
#include <bit>
#include <compare>
#include <cstring>
#include <limits>
#include <optional>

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

    void add(base::Instant day, ModelName model, const ClaudeTokenUsage& usage)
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
    ModelName m_model; // equal names are one word: compared without reading the text
    ClaudeTokenUsage* m_dayTokens = nullptr;
    ClaudeTokenUsage* m_modelTokens = nullptr;
    qint64* m_count = nullptr;
};

// Where a copy of a reply stands: a transcript of the fold's list and a place in its replies.
// Places hold while a transcript only grows: an append keeps its earlier replies where they are.
struct ReplyRef {
    quint32 file;
    quint32 at;

    auto operator<=>(const ReplyRef&) const = default; // list order
};

const CountedReplies& repliesAt(const std::vector<WindowFile>& files, ReplyRef ref)
{
    return files[ref.file].entry->replies;
}

CountedReply replyAt(const std::vector<WindowFile>& files, ReplyRef ref)
{
    return repliesAt(files, ref)[ref.at];
}

const ReplyKey& keyAt(const std::vector<WindowFile>& files, ReplyRef ref)
{
    return repliesAt(files, ref).key(ref.at);
}

// The copies of one reply that count.
struct Kept {
    ReplyRef earliest; // its day and model count
    ReplyRef largest;  // its usage counts
    quint32 owner;     // the first transcript holding a copy
};

// Replies folded by key in the order met, each with the input it came from first. The fold
// refers to the inputs' replies, which outlive it: a month of replies folded at once copies
// nothing of them. A reply met once (most are) is kept as the place of its copy alone, one met
// again beside them with its copies that count. A kept reply takes 32 bits: replies are met a
// transcript at a time, so its transcript is that of its run of kept replies, and a place in a
// transcript leaves the top bit free (two billion replies would not fit in memory). Its table
// is sized to twice the replies, not to a power of two, while they are folded, and to half as
// much again as those kept after (squeeze()). A slot holds the place of a kept reply in its low
// bits (0 when free) and, in the bits those leave, bits of its key, so a probe rarely reads a
// reply.
class Fold {
    __extension__ using Wide = unsigned __int128;

public:
    explicit Fold(std::size_t replies)
    {
        m_kept.reserve(replies);
        makeSlots(replies * 2 + 16);
    }

    // The replies kept, in the order met.
    std::size_t size() const { return m_kept.size(); }
    Kept kept(std::size_t at) const { return keptAt(at, fileOf(at)); }
    // Calls `visit(kept)` for each reply kept, in the order met.
    template <typename Visit>
    void visitKept(const Visit& visit) const
    {
        std::size_t run = 0;
        for (std::size_t at = 0; at < m_kept.size(); ++at) {
            run = runOf(at, run);
            visit(keptAt(at, m_runFiles[run]));
        }
    }

    // The reply kept for `key`, or none.
    std::optional<Kept> find(const std::vector<WindowFile>& files, const ReplyKey& key) const
    {
        const std::size_t slot = slotOf(files, key);
        return m_slots[slot] != 0 ? std::optional(kept((m_slots[slot] & m_placeMask) - 1))
                                  : std::nullopt;
    }

    // Joins a copy of a reply, the `at`th of transcript `file`, to the reply kept for its key,
    // made when missing (`made`). Among copies the earliest day counts, the first in list order
    // among equals; the largest usage counts, the last among equals. A copy that stands where
    // the kept one does is the same copy grown by an append: it takes its place.
    Kept add(const std::vector<WindowFile>& files, std::size_t file, std::size_t at, bool& made)
    {
        const CountedReplies& replies = files[file].entry->replies;
        const ReplyKey& key = replies.key(at);
        const ReplyRef ref{static_cast<quint32>(file), static_cast<quint32>(at)};
        Q_ASSERT((ref.at & kMetAgain) == 0);
        const std::size_t slot = slotOf(files, key);
        made = m_slots[slot] == 0;
        if (made) {
            pushKept(ref);
            m_slots[slot] = tagOf(key) | static_cast<quint32>(m_kept.size());
            if (m_kept.size() * 4 > m_slots.size() * 3) {
                resize(files, m_kept.size() * 2 + 16);
            }
            return {ref, ref, ref.file};
        }
        const std::size_t keptIndex = (m_slots[slot] & m_placeMask) - 1;
        quint32& place = m_kept[keptIndex];
        const bool again = (place & kMetAgain) != 0;
        const ReplyRef alone{again ? 0 : fileOf(keptIndex), place};
        Kept into = again ? m_metAgain[place & ~kMetAgain] : Kept{alone, alone, alone.file};
        const base::Instant day = replies.day(at);
        const base::Instant earliest = repliesAt(files, into.earliest).day(into.earliest.at);
        if (day < earliest || (day == earliest && !(into.earliest < ref))) {
            into.earliest = ref;
        }
        const qint64 total = replies.total(at);
        const qint64 largest = repliesAt(files, into.largest).total(into.largest.at);
        if (total > largest || (total == largest && !(ref < into.largest))) {
            into.largest = ref;
        }
        into.owner = std::min(into.owner, ref.file);
        if (again) {
            m_metAgain[place & ~kMetAgain] = into;
        } else if (into.earliest != alone || into.largest != alone || into.owner != alone.file) {
            // No more replies are met again than are kept: their places fit 31 bits as well.
            if (m_metAgain.size() == m_metAgain.capacity()) {
                m_metAgain.reserve(grown(m_metAgain.size()));
            }
            m_metAgain.push_back(into);
            place = kMetAgain | static_cast<quint32>(m_metAgain.size() - 1);
        }
        return into;
    }

    // The slot a probe for `key` starts at, to be asked for ahead: the replies of a window reach
    // their slots in no order, and the wait for each slot took most of an add.
    const quint32* firstSlot(const ReplyKey& key) const { return &m_slots[homeOf(key)]; }

    // Gives back the room made for replies that were not kept, once all are folded: the index
    // is kept for appends, which add few.
    void squeeze(const std::vector<WindowFile>& files)
    {
        m_kept.shrink_to_fit();
        m_metAgain.shrink_to_fit();
        m_runStarts.shrink_to_fit();
        m_runFiles.shrink_to_fit();
        resize(files, m_kept.size() * 3 / 2 + 16);
    }

private:
    // `slots` empty slots, with room in each for a place up to their count.
    void makeSlots(std::size_t slots)
    {
        m_slots.assign(slots, 0);
        m_slots.shrink_to_fit();
        // Places past 32 bits would take more replies than a ReplyRef can name.
        const int placeBits = std::bit_width(m_slots.size());
        m_placeMask = placeBits >= 32 ? ~quint32(0) : (quint32(1) << placeBits) - 1;
    }

    // Room for a list of `size` grown by an append: an eighth more, not twice as much.
    static std::size_t grown(std::size_t size) { return size + size / 8 + 16; }

    void pushKept(ReplyRef ref)
    {
        if (m_runFiles.empty() || m_runFiles.back() != ref.file) {
            m_runStarts.push_back(static_cast<quint32>(m_kept.size()));
            m_runFiles.push_back(ref.file);
        }
        if (m_kept.size() == m_kept.capacity()) {
            m_kept.reserve(grown(m_kept.size()));
        }
        m_kept.push_back(ref.at);
    }

    // The run of the `at`th reply kept, looked for from the run `from` on. REQUIRES: `from`
    // starts at `at` or before.
    std::size_t runOf(std::size_t at, std::size_t from) const
    {
        while (from + 1 < m_runStarts.size() && m_runStarts[from + 1] <= at) {
            ++from;
        }
        return from;
    }
    // The transcript of the `at`th reply kept.
    quint32 fileOf(std::size_t at) const
    {
        const auto after = std::upper_bound(m_runStarts.begin(), m_runStarts.end(), at);
        return m_runFiles[static_cast<std::size_t>(after - m_runStarts.begin()) - 1];
    }
    // The `at`th reply kept, of a run of transcript `file`.
    Kept keptAt(std::size_t at, quint32 file) const
    {
        const quint32 place = m_kept[at];
        if ((place & kMetAgain) != 0) {
            return m_metAgain[place & ~kMetAgain];
        }
        const ReplyRef ref{file, place};
        return {ref, ref, file};
    }

    // The key of the `at`th reply kept, of a run of transcript `file`.
    const ReplyKey& keyOf(const std::vector<WindowFile>& files, std::size_t at, quint32 file) const
    {
        const quint32 place = m_kept[at];
        return keyAt(files, (place & kMetAgain) != 0 ? m_metAgain[place & ~kMetAgain].earliest
                                                     : ReplyRef{file, place});
    }

    quint32 tagOf(const ReplyKey& key) const
    {
        return static_cast<quint32>(key.second >> 32) & ~m_placeMask;
    }
    // Where a probe for `key` starts: the high bits of the key's word, mixed first (keys made by
    // hand differ in their low bits alone), times the slots. A multiply costs less than a division.
    std::size_t homeOf(const ReplyKey& key) const
    {
        const quint64 mixed = key.first * 0x9E3779B97F4A7C15ULL;
        return static_cast<std::size_t>(Wide(mixed) * m_slots.size() >> 64);
    }
    std::size_t next(std::size_t slot) const { return slot + 1 == m_slots.size() ? 0 : slot + 1; }

    // The slot of `key`, or the free one where it would go.
    std::size_t slotOf(const std::vector<WindowFile>& files, const ReplyKey& key) const
    {
        const quint32 tag = tagOf(key);
        std::size_t slot = homeOf(key);
        for (; m_slots[slot] != 0; slot = next(slot)) {
            const std::size_t at = (m_slots[slot] & m_placeMask) - 1;
            if ((m_slots[slot] & ~m_placeMask) == tag && keyOf(files, at, fileOf(at)) == key) {
                break;
            }
        }
        return slot;
    }

    // `slots` slots, the kept replies placed again.
    void resize(const std::vector<WindowFile>& files, std::size_t slots)
    {
        makeSlots(slots);
        std::size_t run = 0;
        for (std::size_t at = 0; at < m_kept.size(); ++at) {
            run = runOf(at, run);
            const ReplyKey& key = keyOf(files, at, m_runFiles[run]);
            std::size_t slot = homeOf(key);
            while (m_slots[slot] != 0) {
                slot = next(slot);
            }
            m_slots[slot] = tagOf(key) | static_cast<quint32>(at + 1);
        }
    }

    // The bit of a kept reply met again: the rest names its entry in m_metAgain.
    static constexpr quint32 kMetAgain = quint32(1) << 31;

    std::vector<quint32> m_kept; // each reply's place in its transcript, or its entry in m_metAgain
    std::vector<Kept> m_metAgain;
    std::vector<quint32> m_runStarts; // where each run of one transcript's kept replies starts
    std::vector<quint32> m_runFiles;  // the transcript of each run
    std::vector<quint32> m_slots;
    quint32 m_placeMask = 0; // the bits of a slot that hold a place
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

// The records of one session's transcripts, each of its replies counted once.
void foldSession(ReplyFold& result, const std::vector<WindowFile>& files,
                 const std::vector<std::size_t>& session)
{
    // Most sessions have one transcript, which holds each of its replies once already.
    if (session.size() == 1) {
        const CachedFile& entry = *files[session.front()].entry;
        DayModelUsages& days = result.sessionDays[session.front()];
        days = dayModelUsagesOf(entry.days);
        const CountedReplies& replies = entry.replies;
        for (std::size_t at = 0; at < replies.size(); ++at) {
            addDayModelUsage(days, replies.day(at), replies.model(at), replies.usage(at));
        }
        return;
    }
    std::size_t replies = 0;
    for (const std::size_t at : session) {
        result.sessionDays[at] = dayModelUsagesOf(files[at].entry->days);
        replies += files[at].entry->replies.size();
    }
    Fold fold(replies);
    bool made = false;
    for (const std::size_t at : session) {
        for (std::size_t reply = 0; reply < files[at].entry->replies.size(); ++reply) {
            fold.add(files, at, reply, made);
        }
    }
    fold.visitKept([&](const Kept& reply) {
        const CountedReplies& earliest = repliesAt(files, reply.earliest);
        addDayModelUsage(result.sessionDays[reply.owner], earliest.day(reply.earliest.at),
                         earliest.model(reply.earliest.at),
                         repliesAt(files, reply.largest).usage(reply.largest.at));
    });
}

// `total` with `from` taken out and `to` put in, counter by counter; false when a counter is or
// would be at a limit, where the saturated sum of a fold in order would differ.
bool exchange(ClaudeTokenUsage& total, const ClaudeTokenUsage& from, const ClaudeTokenUsage& to)
{
    constexpr qint64 kLimit = std::numeric_limits<qint64>::max();
    ClaudeTokenUsage changed = total;
    for (qint64 ClaudeTokenUsage::*counter :
         {&ClaudeTokenUsage::inputTokens, &ClaudeTokenUsage::outputTokens,
          &ClaudeTokenUsage::cacheCreationTokens, &ClaudeTokenUsage::cacheReadTokens,
          &ClaudeTokenUsage::cacheCreation5mTokens, &ClaudeTokenUsage::cacheCreation1hTokens}) {
        qint64 value = 0;
        if (changed.*counter == kLimit ||
            __builtin_sub_overflow(changed.*counter, from.*counter, &value) ||
            __builtin_add_overflow(value, to.*counter, &value) || value == kLimit) {
            return false;
        }
        changed.*counter = value;
    }
    total = changed;
    return true;
}

// Moves a day's usage from `from` to `to` under one model; the premium, a sum in fold order,
// may only stay as it was.
bool exchangeUsage(DayUsage& day, const QString& model, const ClaudeTokenUsage& from,
                   const ClaudeTokenUsage& to)
{
    return from.premiumCost == to.premiumCost && exchange(day.tokens, from, to) &&
           exchange(day.tokensByModel[model], from, to);
}

// What the lines without a message id of one transcript add to the fold's days changed from
// `before` to `after`. A day or model new to the transcript adds a premium of 0 at most:
// anywhere in the sum, that changes nothing.
bool exchangeDays(DayUsageMap& days, const DayUsageMap& before, const DayUsageMap& after,
                  base::Instant since)
{
    for (auto day = before.lower_bound(since); day != before.end(); ++day) {
        if (!after.contains(day->first)) {
            return false;
        }
    }
    static const ClaudeTokenUsage none;
    for (auto day = after.lower_bound(since); day != after.end(); ++day) {
        const auto old = before.find(day->first);
        if (old != before.end() && old->second == day->second) {
            continue;
        }
        const DayUsage* was = old != before.end() ? &old->second : nullptr;
        DayUsage& into = days[day->first];
        if (!exchange(into.tokens, was ? was->tokens : none, day->second.tokens) ||
            (was ? was->tokens.premiumCost : 0.0) != day->second.tokens.premiumCost) {
            return false;
        }
        const DayTokensByModel& models = day->second.tokensByModel;
        for (auto model = models.cbegin(); model != models.cend(); ++model) {
            const ClaudeTokenUsage from = was ? was->tokensByModel.value(model.key()) : none;
            if (from.premiumCost != model->premiumCost ||
                !exchange(into.tokensByModel[model.key()], from, model.value())) {
                return false;
            }
        }
        const DayModelCounts& counts = day->second.modelCounts;
        for (auto count = counts.cbegin(); count != counts.cend(); ++count) {
            into.modelCounts[count.key()] +=
                count.value() - (was ? was->modelCounts.value(count.key()) : 0);
        }
    }
    return true;
}

} // namespace

// What foldReplies() kept beside its result for foldAppended().
class ReplyFoldIndex {
public:
    explicit ReplyFoldIndex(std::size_t replies)
        : all(replies)
    {
    }

    Fold all;                                       // the window's replies
    QList<QString> paths;                           // the transcripts folded, in order
    std::vector<std::vector<std::size_t>> sessions; // each session's transcripts, main first
    std::vector<std::size_t> sessionOf;             // a transcript's place in `sessions`
};

base::Digest128 digestOf(const DayModelUsages& days)
{
    // Sized once and filled in place: appending piece by piece cost more than the hash.
    constexpr std::size_t kFixed = 2 * sizeof(quint64) + 7 * sizeof(qint64);
    std::size_t size = 0;
    for (const DayModelUsage& entry : days) {
        size += kFixed + static_cast<std::size_t>(entry.model.size()) * sizeof(QChar);
    }
    // Most transcripts' days fit on the stack: a digest per transcript allocates nothing.
    constexpr std::size_t kOnStack = 2048;
    std::array<char, kOnStack> onStack;
    QByteArray onHeap;
    char* start = onStack.data();
    if (size > kOnStack) {
        onHeap.resize(static_cast<qsizetype>(size));
        start = onHeap.data();
    }
    char* into = start;
    const auto add = [&into](const void* value, std::size_t length) {
        std::memcpy(into, value, length);
        into += length;
    };
    for (const DayModelUsage& entry : days) {
        const ClaudeTokenUsage& usage = entry.usage;
        const auto day = std::bit_cast<quint64>(entry.day.secondsSince1970);
        const auto length = static_cast<quint64>(entry.model.size());
        add(&day, sizeof day);
        add(&length, sizeof length);
        add(entry.model.constData(), static_cast<std::size_t>(length) * sizeof(QChar));
        const qint64 counters[] = {usage.inputTokens,
                                   usage.outputTokens,
                                   usage.cacheCreationTokens,
                                   usage.cacheReadTokens,
                                   usage.cacheCreation5mTokens,
                                   usage.cacheCreation1hTokens,
                                   std::bit_cast<qint64>(usage.premiumCost)};
        add(counters, sizeof counters);
    }
    return base::murmurHash3x64_128(QByteArrayView(start, static_cast<qsizetype>(size)));
}

void addDayModelUsage(DayModelUsages& days, base::Instant day, const std::optional<QString>& model,
                      const ClaudeTokenUsage& usage)
{
    const QString& name = model ? *model : kUnattributedModel;
    // Replies come mostly in day order: the last day's run is searched first.
    auto run = days.end();
    while (run != days.begin() && std::prev(run)->day > day) {
        --run;
    }
    auto first = run;
    while (first != days.begin() && std::prev(first)->day == day) {
        --first;
    }
    // A day holds each name once. Most names are copies of one kept word: the day's are looked
    // at by their storage first, and their texts compared only when none is the same.
    for (auto at = first; at != run; ++at) {
        if (at->model.constData() == name.constData() && at->model.size() == name.size()) {
            at->usage += usage;
            return;
        }
    }
    for (auto at = first; at != run; ++at) {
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
    result.index = std::make_shared<ReplyFoldIndex>(replyCount);
    ReplyFoldIndex& index = *result.index;
    QHash<QString, std::vector<std::size_t>> sessions = sessionsOf(files);
    // The only transcript of its session holds each of its replies once: its records are made
    // as its replies are folded, read once for both.
    std::vector<bool> alone(files.size(), false);
    for (const std::vector<std::size_t>& session : std::as_const(sessions)) {
        alone[session.front()] = session.size() == 1;
    }
    bool made = false;
    // Slots are asked for this many replies ahead of their adds.
    constexpr std::size_t kAhead = 8;
    for (std::size_t at = 0; at < files.size(); ++at) {
        const CachedFile& entry = *files[at].entry;
        addDays(result.days, entry.days, since);
        DayModelUsages* own = alone[at] ? &result.sessionDays[at] : nullptr;
        if (own) {
            *own = dayModelUsagesOf(entry.days);
        }
        const CountedReplies& replies = entry.replies;
        for (std::size_t reply = 0; reply < replies.size(); ++reply) {
            if (reply + kAhead < replies.size()) {
                // Called here: a function holding it alone is taken for one without effects.
                __builtin_prefetch(index.all.firstSlot(replies.key(reply + kAhead)));
            }
            const base::Instant day = replies.day(reply);
            if (day >= since) {
                index.all.add(files, at, reply, made);
            }
            if (own) {
                addDayModelUsage(*own, day, replies.model(reply), replies.usage(reply));
            }
        }
        index.paths.append(files[at].file.path);
    }
    DayUsageAdder allDays(result.days);
    index.all.visitKept([&](const Kept& reply) {
        const CountedReplies& earliest = repliesAt(files, reply.earliest);
        allDays.add(earliest.day(reply.earliest.at), earliest.model(reply.earliest.at),
                    repliesAt(files, reply.largest).usage(reply.largest.at));
    });
    index.all.squeeze(files);

    index.sessionOf.resize(files.size());
    for (std::vector<std::size_t>& session : sessions) {
        if (session.size() > 1) {
            foldSession(result, files, session);
        }
        for (const std::size_t at : session) {
            index.sessionOf[at] = index.sessions.size();
        }
        index.sessions.push_back(std::move(session));
    }
    return result;
}

namespace {

// Whether every reply the fold holds of a transcript stands where it stood, in the window still.
bool keepsPlaces(const CachedFile& before, const CachedFile& after, base::Instant since)
{
    if (after.replies.size() < before.replies.size()) {
        return false;
    }
    for (std::size_t at = 0; at < before.replies.size(); ++at) {
        if (after.replies.key(at) != before.replies.key(at) ||
            (before.replies.day(at) >= since && after.replies.day(at) < since)) {
            return false;
        }
    }
    return true;
}

// One appended transcript folded into `fold`; see foldAppended().
bool foldAppendedFile(ReplyFold& fold, const std::vector<WindowFile>& files,
                      const AppendedFile& appended)
{
    const CachedFile& before = *appended.before;
    const CachedFile& after = *files[appended.position].entry;
    const base::Instant since = fold.since;
    if (!exchangeDays(fold.days, before.days, after.days, since)) {
        return false;
    }
    // Copies of this transcript the fold counted are read as it knew them.
    const auto replyOf = [&](ReplyRef ref) {
        return ref.file == appended.position && ref.at < before.replies.size()
                   ? before.replies[ref.at]
                   : replyAt(files, ref);
    };
    static const ClaudeTokenUsage none;
    Fold& all = fold.index->all;
    for (std::size_t at = 0; at < after.replies.size(); ++at) {
        const CountedReply reply = after.replies[at];
        if (reply.day < since || (at < before.replies.size() && reply == before.replies[at])) {
            continue;
        }
        const std::optional<Kept> was = all.find(files, reply.key);
        bool made = false;
        const Kept now = all.add(files, appended.position, at, made);
        if (!was) {
            // Its place in the premium's sum would follow the order of first copies.
            if (reply.usage.premiumCost != 0.0) {
                return false;
            }
            DayUsage& into = fold.days[reply.day];
            if (!exchange(into.tokens, none, reply.usage) ||
                !exchange(into.tokensByModel[reply.model.value_or(kUnattributed)], none,
                          reply.usage)) {
                return false;
            }
            if (reply.model) {
                into.modelCounts[*reply.model] += 1;
            }
            continue;
        }
        const CountedReply earliestBefore = replyOf(was->earliest);
        const CountedReply earliest = replyAt(files, now.earliest);
        if (earliestBefore.day != earliest.day || earliestBefore.model != earliest.model) {
            return false;
        }
        const ClaudeTokenUsage from = replyOf(was->largest).usage;
        const ClaudeTokenUsage to = replyAt(files, now.largest).usage;
        if (from == to) {
            continue;
        }
        if ((from.premiumCost != 0.0 && was->owner != now.owner) ||
            !exchangeUsage(fold.days[earliest.day], earliest.model.value_or(kUnattributed), from,
                           to)) {
            return false;
        }
    }
    return true;
}

} // namespace

bool foldAppended(ReplyFold& fold, const std::vector<WindowFile>& files,
                  const AppendedFile& appended)
{
    ReplyFoldIndex* index = fold.index.get();
    if (!index || files.size() != static_cast<std::size_t>(index->paths.size())) {
        return false;
    }
    for (std::size_t at = 0; at < files.size(); ++at) {
        if (files[at].file.path != index->paths[static_cast<qsizetype>(at)]) {
            return false;
        }
    }
    const AppendedFile& file = appended;
    if (!keepsPlaces(*file.before, *files[file.position].entry, fold.since) ||
        !foldAppendedFile(fold, files, file)) {
        return false;
    }
    foldSession(fold, files, index->sessions[index->sessionOf[file.position]]);
    return true;
}

} // namespace quillmere::providers::claude
