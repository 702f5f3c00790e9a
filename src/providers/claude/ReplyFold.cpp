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
#include <span>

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
// again beside them with its copies that count. A slot of its table holds a code naming a kept
// reply in its low bits (0 when free) and, in the bits those leave, bits of its key, so a probe
// rarely reads a reply. While replies are folded, the table is sized to twice the replies, not
// to a power of two, and a code is a reply's place in the list kept in the order met: 32 bits a
// reply, as replies are met a transcript at a time, so its transcript is that of its run of
// kept replies, and a place in a transcript leaves the top bit free (two billion replies would
// not fit in memory). Once the window is folded (index()), the list goes, and the table is sized
// to a quarter more than the replies kept: a code names a reply met once by its place among all
// the transcripts' replies as they were folded, and any other by its entry in m_metAgain, after
// those.
class Fold {
    __extension__ using Wide = unsigned __int128;

public:
    explicit Fold(std::size_t replies)
    {
        m_kept.reserve(replies);
        makeSlots(replies * 2 + 16);
    }

    // Calls `visit(kept)` for each reply kept, in the order met. REQUIRES: not indexed.
    template <typename Visit>
    void visitKept(const Visit& visit) const
    {
        Q_ASSERT(!m_indexed);
        std::size_t run = 0;
        for (std::size_t at = 0; at < m_kept.size(); ++at) {
            run = runOf(at, run);
            visit(listed(at, m_runFiles[run]));
        }
    }

    // The reply kept for `key`, or none.
    std::optional<Kept> find(const std::vector<WindowFile>& files, const ReplyKey& key) const
    {
        const std::size_t slot = slotOf(files, key);
        return m_slots[slot] != 0 ? std::optional(keptOf(codeAt(slot))) : std::nullopt;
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
            m_slots[slot] = tagOf(key) | (codeOfNew(ref) + 1);
            ++m_count;
            // Appends probe a full table a few slots longer: they add a reply or two at a time.
            if (m_count * 8 > m_slots.size() * 7) {
                resize(files, m_count * 3 / 2 + 16);
            }
            return {ref, ref, ref.file};
        }
        const quint32 code = codeAt(slot);
        const bool again = isMetAgain(code);
        Kept into = keptOf(code);
        const ReplyRef alone = into.earliest; // the copy alone, unless met again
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
            m_metAgain[metAgainOf(code)] = into;
        } else if (into.earliest != alone || into.largest != alone || into.owner != alone.file) {
            const quint32 entry = addMetAgain(into);
            if (m_indexed) {
                m_slots[slot] = (m_slots[slot] & ~m_placeMask) | (m_total + entry + 1);
            } else {
                m_kept[code] = kMetAgain | entry;
            }
        }
        return into;
    }

    // The slot a probe for `key` starts at, to be asked for ahead: the replies of a window reach
    // their slots in no order, and the wait for each slot took most of an add.
    const quint32* firstSlot(const ReplyKey& key) const { return &m_slots[homeOf(key)]; }

    // Drops the list of replies in the order met, once `files` are folded: the fold is kept for
    // appends, which need only find and add replies.
    void index(const std::vector<WindowFile>& files)
    {
        Q_ASSERT(!m_indexed);
        m_starts.resize(files.size() + 1);
        std::size_t total = 0;
        for (std::size_t at = 0; at < files.size(); ++at) {
            m_starts[at] = static_cast<quint32>(total);
            total += files[at].entry->replies.size();
        }
        // Codes past 32 bits would take billions of replies, and far more memory than they.
        Q_ASSERT(total + m_count * 2 + 16 < (std::size_t(1) << 32));
        m_starts.back() = static_cast<quint32>(total);
        m_total = static_cast<quint32>(total);
        // The new table is made from the list alone: the old one goes first, so the two are never
        // held at once at the parse's peak.
        std::vector<quint32>().swap(m_slots);
        makeSlots(m_count * 5 / 4 + 16);
        std::size_t run = 0;
        for (std::size_t at = 0; at < m_kept.size(); ++at) {
            run = runOf(at, run);
            const quint32 place = m_kept[at];
            const quint32 file = m_runFiles[run];
            const bool again = (place & kMetAgain) != 0;
            const quint32 code = again ? m_total + (place & ~kMetAgain) : m_starts[file] + place;
            placeCode(code, keyAt(files, again ? m_metAgain[place & ~kMetAgain].earliest
                                               : ReplyRef{file, place}));
        }
        m_indexed = true;
        std::vector<quint32>().swap(m_kept);
        std::vector<quint32>().swap(m_runStarts);
        std::vector<quint32>().swap(m_runFiles);
        m_metAgain.shrink_to_fit();
    }

private:
    // `slots` empty slots, with room in each for a code up to their count past m_total: no more
    // replies are kept than slots, nor met again than kept.
    void makeSlots(std::size_t slots)
    {
        m_slots.assign(slots, 0);
        m_slots.shrink_to_fit();
        const int placeBits = std::bit_width(m_total + m_slots.size());
        m_placeMask = placeBits >= 32 ? ~quint32(0) : (quint32(1) << placeBits) - 1;
    }

    // Room for a list of `size` grown by an append once indexed: an eighth more, not twice as
    // much.
    static std::size_t grown(std::size_t size) { return size + size / 8 + 16; }

    quint32 codeAt(std::size_t slot) const { return (m_slots[slot] & m_placeMask) - 1; }
    bool isMetAgain(quint32 code) const
    {
        return m_indexed ? code >= m_total : (m_kept[code] & kMetAgain) != 0;
    }
    // The entry in m_metAgain of a code met again.
    quint32 metAgainOf(quint32 code) const
    {
        return m_indexed ? code - m_total : m_kept[code] & ~kMetAgain;
    }
    // The code of `ref`, a reply kept now.
    quint32 codeOfNew(ReplyRef ref)
    {
        if (!m_indexed) {
            if (m_runFiles.empty() || m_runFiles.back() != ref.file) {
                m_runStarts.push_back(static_cast<quint32>(m_kept.size()));
                m_runFiles.push_back(ref.file);
            }
            m_kept.push_back(ref.at);
            return static_cast<quint32>(m_kept.size() - 1);
        }
        // A reply appended since the fold has no place among those folded.
        if (ref.at < m_starts[ref.file + 1] - m_starts[ref.file]) {
            return m_starts[ref.file] + ref.at;
        }
        return m_total + addMetAgain({ref, ref, ref.file});
    }
    quint32 addMetAgain(const Kept& kept)
    {
        if (m_indexed && m_metAgain.size() == m_metAgain.capacity()) {
            m_metAgain.reserve(grown(m_metAgain.size()));
        }
        m_metAgain.push_back(kept);
        return static_cast<quint32>(m_metAgain.size() - 1);
    }

    // The run of the `at`th reply listed, looked for from the run `from` on. REQUIRES: `from`
    // starts at `at` or before.
    std::size_t runOf(std::size_t at, std::size_t from) const
    {
        while (from + 1 < m_runStarts.size() && m_runStarts[from + 1] <= at) {
            ++from;
        }
        return from;
    }
    // The `at`th reply listed, of a run of transcript `file`.
    Kept listed(std::size_t at, quint32 file) const
    {
        const quint32 place = m_kept[at];
        if ((place & kMetAgain) != 0) {
            return m_metAgain[place & ~kMetAgain];
        }
        const ReplyRef ref{file, place};
        return {ref, ref, file};
    }
    // The reply kept that `code` names.
    Kept keptOf(quint32 code) const
    {
        if (!m_indexed) {
            const auto after = std::upper_bound(m_runStarts.begin(), m_runStarts.end(), code);
            return listed(code,
                          m_runFiles[static_cast<std::size_t>(after - m_runStarts.begin()) - 1]);
        }
        if (code >= m_total) {
            return m_metAgain[code - m_total];
        }
        const auto after = std::upper_bound(m_starts.begin(), m_starts.end(), code);
        const auto file = static_cast<quint32>(after - m_starts.begin() - 1);
        const ReplyRef ref{file, code - m_starts[file]};
        return {ref, ref, file};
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
            if ((m_slots[slot] & ~m_placeMask) == tag &&
                keyAt(files, keptOf(codeAt(slot)).earliest) == key) {
                break;
            }
        }
        return slot;
    }
    // Puts `code` of a reply with `key` in a free slot.
    void placeCode(quint32 code, const ReplyKey& key)
    {
        std::size_t slot = homeOf(key);
        while (m_slots[slot] != 0) {
            slot = next(slot);
        }
        m_slots[slot] = tagOf(key) | (code + 1);
    }

    // `slots` slots, the kept replies placed again.
    void resize(const std::vector<WindowFile>& files, std::size_t slots)
    {
        const std::vector<quint32> old = std::move(m_slots);
        const quint32 oldMask = m_placeMask;
        makeSlots(slots);
        for (const quint32 value : old) {
            if (value != 0) {
                const quint32 code = (value & oldMask) - 1;
                placeCode(code, keyAt(files, keptOf(code).earliest));
            }
        }
    }

    // The bit of a listed reply met again: the rest names its entry in m_metAgain.
    static constexpr quint32 kMetAgain = quint32(1) << 31;

    std::vector<quint32> m_kept; // while folding: each reply's place, or its entry in m_metAgain
    std::vector<quint32> m_runStarts; // where each run of one transcript's listed replies starts
    std::vector<quint32> m_runFiles;  // the transcript of each run
    std::vector<Kept> m_metAgain;
    // Once indexed: where each transcript's replies start among all of them, then their count.
    std::vector<quint32> m_starts;
    quint32 m_total = 0; // the replies of all transcripts as folded; 0 while folding
    bool m_indexed = false;
    std::size_t m_count = 0; // the replies kept
    std::vector<quint32> m_slots;
    quint32 m_placeMask = 0; // the bits of a slot that hold a code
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
                 std::span<const std::size_t> session)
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
        days.shrink_to_fit(); // kept with the fold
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
    for (const std::size_t at : session) {
        result.sessionDays[at].shrink_to_fit();
    }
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

    // The transcripts of session `at`, main first.
    std::span<const std::size_t> session(std::size_t at) const
    {
        return std::span(sessionFiles)
            .subspan(sessionStarts[at], sessionStarts[at + 1] - sessionStarts[at]);
    }

    Fold all;             // the window's replies
    QList<QString> paths; // the transcripts folded, in order
    // Each session's transcripts, one session after another, and where each session starts:
    // one list, not one per session, as most sessions hold a single transcript.
    std::vector<std::size_t> sessionFiles;
    std::vector<std::size_t> sessionStarts;
    std::vector<std::size_t> sessionOf; // a transcript's session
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
    index.paths.reserve(static_cast<qsizetype>(files.size()));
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
        if (own) {
            own->shrink_to_fit(); // kept with the fold, one list per transcript
        }
        index.paths.append(files[at].file.path);
    }
    DayUsageAdder allDays(result.days);
    index.all.visitKept([&](const Kept& reply) {
        const CountedReplies& earliest = repliesAt(files, reply.earliest);
        allDays.add(earliest.day(reply.earliest.at), earliest.model(reply.earliest.at),
                    repliesAt(files, reply.largest).usage(reply.largest.at));
    });
    index.all.index(files);

    index.sessionOf.resize(files.size());
    index.sessionFiles.reserve(files.size());
    index.sessionStarts.reserve(static_cast<std::size_t>(sessions.size()) + 1);
    for (const std::vector<std::size_t>& session : std::as_const(sessions)) {
        if (session.size() > 1) {
            foldSession(result, files, session);
        }
        for (const std::size_t at : session) {
            index.sessionOf[at] = index.sessionStarts.size();
        }
        index.sessionStarts.push_back(index.sessionFiles.size());
        index.sessionFiles.insert(index.sessionFiles.end(), session.cbegin(), session.cend());
    }
    index.sessionStarts.push_back(index.sessionFiles.size());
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
    foldSession(fold, files, index->session(index->sessionOf[file.position]));
    return true;
}

} // namespace quillmere::providers::claude
