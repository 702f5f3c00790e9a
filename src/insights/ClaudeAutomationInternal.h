#pragma once

#include "base/Calendar.h"
#include "base/DayMemo.h"
#include "base/Instant.h"
#include "base/SmallMap.h"
#include "insights/ClaudeAutomation.h"
#include "insights/ClaudeAutomationKept.h"
#include "insights/TemplateKey.h"

#include <QHash>
#include <QList>
#include <QString>

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <limits>
#include <map>
#include <optional>
#include <span>
#include <vector>

// What the full fold and the incremental fold share: the judgments of a transcript's groups and
// the shares each transcript adds. Private to the ClaudeAutomation*.cpp files of this folder;
// plain values and pure functions, safe on any thread.
namespace quillmere::insights::ClaudeAutomation {

// A cost worth counting: a stale or edited cache may hold NaN, infinities or negatives.
inline bool isCountable(double amount)
{
    return std::isfinite(amount) && amount > 0.0;
}

inline qint64 saturatingSum(qint64 a, qint64 b)
{
    qint64 sum = 0;
    return __builtin_add_overflow(a, b, &sum) ? std::numeric_limits<qint64>::max() : sum;
}

// Whether a key's history makes it repeated: twice or more, an hour or more apart.
bool isRepeatedHistory(const KeyHistory& history);
bool isRepeated(TemplateKey key, const KeyHistoryMap& history);
// Adds a main transcript's group of a key, one with instants, to the key's history.
void widenHistory(KeyHistory& history, const GroupSpan& group);
// The group of `key` in `origins`, if it has one.
std::optional<PromptGroup> groupOf(const SessionOrigins& origins, TemplateKey key);

// A group with a copy of its key: keys are ordered without a visit to the group.
struct OrderedGroup {
    TemplateKey key;
    PromptGroups::const_iterator entry;
    std::size_t position; // in the transcript's list
};

// A transcript's groups in key order, so sums and label ties never follow hash order: the
// keys' text order, code unit by code unit. `groups` is a buffer the calls share.
const std::vector<OrderedGroup>& orderedGroups(const SessionOrigins& origins,
                                               std::vector<OrderedGroup>& groups);

// The template of headless runs' prompts without a key.
TemplateKey headlessKey();
// The template a group of `key` counts toward: headlessKey() for a headless run's keyless ones.
TemplateKey templateKeyOf(TemplateKey key, const SessionOrigins& origins);

// One session's cost on one day: all of it, and the automated part per template key.
struct LedgerEntry {
    double total = 0.0;
    base::SmallMap<TemplateKey, double> automated; // in key order
};
using DayLedger = std::map<base::Instant, LedgerEntry>;

// One amount a transcript adds to one figure of a day, as the fold makes them.
struct DayPart {
    // In the order finishShare() counts them.
    enum class Figure : quint8 { AutomatedCost, HumanCost, AutomatedSession, HumanSession };

    base::Instant day;
    double amount = 0.0; // a cost; 1 for a session
    Figure figure = Figure::HumanCost;
    quint16 group = 0; // of a main transcript's cost: the place of its group in the list
    quint32 dayAt = 0; // the place of its day among the share's, while the share is finished
};

// A template's cost as the fold adds it.
struct PendingCost {
    TemplateKey key;
    base::Instant day;
    double cost;
};

// What the calls that make shares reuse from one to the next.
struct ShareBuffers {
    std::vector<OrderedGroup> order;
    std::vector<DayPart> parts;          // of the share being made
    std::vector<base::Instant> partDays; // the parts' days, in order
    std::vector<quint32> dayStarts;      // per day of the parts, their counts by figure
    std::vector<PendingCost> costs;      // of its templates, in the order added
    std::vector<quint32> costTemplate;   // the place of each cost's template
    std::vector<quint32> costOrder;      // the costs by template
    std::vector<TemplateKey> templateKeys;
    std::vector<quint32> templateStarts;
    // The lists of the share being made, which it keeps in one block once finished.
    std::vector<DayShare> shareDays;
    std::vector<double> amounts;
    std::vector<quint16> costGroups;
    std::vector<TemplateDay> templateDays;
    std::vector<double> templateCosts;
    // The split days of the sub-agent share being made, with their starting session's figures.
    std::vector<std::pair<base::Instant, const LedgerEntry*>> splitDays;
    TemplateShares templates; // of the share being made
    base::DayMemos days;      // of the transcripts' first activity
    // Whether the groups' labels are looked for elsewhere (LabelSource): then every group of
    // an automated template may name it, whether or not it holds a label itself.
    bool labelsElsewhere = false;
};

// What the fold adds to the template `key` of the share being made, in `buffers`: runs from
// `since` on and a cost on `day` (when countable). Returns the template's share, which lasts
// until the next is added.
TemplateShare& addToShare(ShareBuffers& buffers, TemplateKey key, base::Instant day,
                          std::span<const GroupCounts::value_type> runs, double cost,
                          base::Instant since);
// isDelegated() of a group whose first prompt was at `first`.
bool isDelegatedAt(TemplateKey key, base::OptionalInstant first, const SentTimes& firstSent);
// The items of `items`, by day, from `day` on.
template <typename Item>
std::span<const Item> fromDay(std::span<const Item> items, base::Instant day)
{
    const auto first =
        std::lower_bound(items.begin(), items.end(), day,
                         [](const Item& item, base::Instant at) { return item.first < at; });
    return items.subspan(static_cast<std::size_t>(first - items.begin()));
}
// Gives `target`, the share of the template `key`, the label of `group` by its place, unless it
// has one.
void labelShare(TemplateShare& target, TemplateKey key, const OrderedGroup& group,
                const ShareBuffers& buffers);
// The most groups whose costs a main share keeps by their place.
constexpr qsizetype kMostCostGroups = 0xFFFF;
// Ends `share` with the buffers' parts, taken by day into its days and amounts (or, `byGroup`,
// the places of their groups), and their templates and template costs, each in room of its
// size: shares are kept as long as the fold. Leaves the parts, templates and costs empty.
void finishShare(FileShare& share, ShareBuffers& buffers, bool byGroup = false);

// The costs a share keeps of one of its days, in order: its amounts, or its groups' costs that
// day. Lasts as long as the share.
class KeptCosts {
public:
    KeptCosts(const FileShare& share, std::size_t at);
    std::size_t size() const { return m_size; }
    double operator[](std::size_t at) const;
    KeptCosts first(std::size_t count) const;
    KeptCosts from(std::size_t at) const;
    // The same amounts in the same order.
    bool operator==(const KeptCosts& other) const;

private:
    const FileShare* m_share;
    base::Instant m_day;
    std::size_t m_begin;
    std::size_t m_size;
};
// The costs `share` keeps of its day at `at`: its automated ones, then its human ones (of a
// split day, the costs whole).
inline KeptCosts costsOf(const FileShare& share, std::size_t at)
{
    return KeptCosts(share, at);
}
// The part of `cost` a template of the automated cost `templateCost` takes on a split day whose
// starting session cost `total`.
inline double splitPart(double templateCost, double cost, double total)
{
    return templateCost * cost / total;
}

// The share of the main transcript `input`, whose cost per day goes into `ledger` too unless it
// is null (no sub-agent of the session reads it). `repeated(group)` tells whether the key of an
// OrderedGroup repeats.
template <typename Repeated>
FileShare mainShare(const FileInput& input, const Repeated& repeated, const KeyHistoryMap& history,
                    const SentTimes& firstSent, base::Instant since, const base::Calendar& calendar,
                    DayLedger* ledger, ShareBuffers& buffers)
{
    FileShare share(input.origins.groups);
    std::vector<DayPart>& parts = buffers.parts;
    const SessionOrigins& origins = input.origins;
    for (const OrderedGroup& item : orderedGroups(origins, buffers.order)) {
        const TemplateKey key = item.key;
        const GroupReading group = item.entry.reading();
        const bool automated =
            origins.headless || repeated(item) || isDelegatedAt(key, group.first(), firstSent);
        const TemplateKey templateKey = templateKeyOf(key, origins);
        if (automated) {
            labelShare(addToShare(buffers, templateKey, since, group.runs(), 0.0, since),
                       templateKey, item, buffers);
        }
        for (const auto& [day, amount] : fromDay(group.costs(), since)) {
            if (!isCountable(amount)) {
                continue;
            }
            LedgerEntry* ledgerEntry = ledger ? &(*ledger)[day] : nullptr;
            if (ledgerEntry) {
                ledgerEntry->total += amount;
            }
            const auto place = static_cast<quint16>(item.position);
            if (automated) {
                parts.push_back({day, amount, DayPart::Figure::AutomatedCost, place});
                addToShare(buffers, templateKey, day, {}, amount, since);
                if (ledgerEntry) {
                    ledgerEntry->automated[templateKey] += amount;
                }
            } else {
                parts.push_back({day, amount, DayPart::Figure::HumanCost, place});
            }
        }
    }
    // A day starts no later than its instants, which the zone reads to the millisecond: a first
    // activity a second before `since` falls on an earlier day, with no look in the zone.
    if (origins.starter && input.firstActivity && !(*input.firstActivity < since - 1.0)) {
        const base::Instant day = buffers.days.dayOf(*input.firstActivity, calendar);
        if (day >= since) {
            const bool automated = isAutomatedKey(*origins.starter, origins, history, firstSent);
            parts.push_back(
                {day, 1.0,
                 automated ? DayPart::Figure::AutomatedSession : DayPart::Figure::HumanSession});
        }
    }
    finishShare(share, buffers, origins.groups.size() <= kMostCostGroups);
    return share;
}

// The share of the sub-agent transcript `input`; `session` is its session's cost per day, when
// the session has any.
FileShare subagentShare(const FileInput& input, const KeyHistoryMap& history,
                        const SentTimes& firstSent, base::Instant since, const DayLedger* session,
                        ShareBuffers& buffers);

// The runs of `share`'s costs in `file`.
std::span<const TemplateDay> templateDaysOf(const FileShare& file, const TemplateShare& share);
// Where `share`'s costs start in `file`.
const double* firstTemplateCost(const FileShare& file, const TemplateShare& share);
// Adds what `share` adds to the day at `at` to `target`.
void addDay(Day& target, const FileShare& share, std::size_t at);
// What tells the label `share` takes from `file`'s groups, if it takes one: its group's last
// prompt and count of them, which a label made from its first prompts follows, and its label
// when the group holds one.
struct LabelSign {
    base::Instant last;
    qint64 count = 0;
    base::OptionalBytes label;

    bool operator==(const LabelSign&) const = default;
};
std::optional<LabelSign> labelOf(const FileShare& file, const TemplateShare& share);

// A template summed from its shares in fold order. The label chosen is read as text once, by
// finished(); with `labels`, only the group that names the template is looked for there.
struct TemplateSum {
    explicit TemplateSum(TemplateKey key, const LabelSource* labels = nullptr);
    // The share of the transcript `inputs[input]`.
    void add(const FileShare& file, const TemplateShare& share, std::size_t input);
    // The sum, its label made text.
    Template& finished();

private:
    // A group that may name the template, in fold order.
    struct Candidate {
        base::Instant last;
        std::size_t input;
        TemplateKey key;
        base::OptionalBytes label; // the group's own
    };
    // Takes `label`, the label of a group whose last prompt was at `last`, as the fold adds
    // them in order: the latest group's, any while the label reads like the default's.
    void offer(const QByteArray& label, base::Instant last);
    base::OptionalBytes labelOf(const Candidate& candidate) const;

    Template m_sum;
    const LabelSource* m_labels = nullptr;
    std::vector<Candidate> m_candidates;
    std::optional<base::Instant> m_labelled; // the `last` of the group the label came from
    std::optional<QByteArray> m_label;       // UTF-8: the label chosen, until finished()
    bool m_isDefault = true;                 // whether the label reads like the default's
};

// Calls `visit` with the position of each input in the order the fold adds their shares: the
// main transcripts first, whose costs the sub-agents' split follows.
template <typename Visit>
void inFoldOrder(const QList<FileInput>& inputs, const Visit& visit)
{
    for (const bool subagents : {false, true}) {
        for (qsizetype at = 0; at < inputs.size(); ++at) {
            if (inputs[at].isSubagent == subagents) {
                visit(static_cast<std::size_t>(at));
            }
        }
    }
}

} // namespace quillmere::insights::ClaudeAutomation
