#pragma once

#include "base/Instant.h"
#include "insights/ClaudeAutomation.h"

#include <QList>

#include <array>
#include <cstddef>
#include <functional>
#include <memory>
#include <new>
#include <span>
#include <vector>

namespace quillmere::base {
class Calendar;
}

// The fold that keeps what each transcript added, so that a change to one transcript folds in
// again without the others. Plain values and pure functions, safe on any thread.
namespace quillmere::insights::ClaudeAutomation {

// What one transcript adds to one template of a fold.
struct TemplateShare {
    // Its costs, countable, in the order added: the runs of one day each in its transcript's
    // FileShare::templateDays from `firstDay` to before `endDay`.
    quint32 firstDay = 0;
    quint32 endDay = 0;
    GroupCounts runs; // from the fold's start on
    // When it takes the label of the transcript's group of this key, that group's place in
    // FileShare::groups: the label is read there, not copied, as shares are kept by the ten
    // thousand.
    quint32 labelGroup = kNoLabelGroup;

    static constexpr quint32 kNoLabelGroup = 0xFFFFFFFF;
    bool takesLabel() const { return labelGroup != kNoLabelGroup; }
};

// A run of one template's costs of one day. On a split day it holds one amount, the starting
// session's automated cost of the template that day, which each part is made from.
struct TemplateDay {
    quint32 dayAt = 0; // the place of its day in FileShare::days
    quint32 end = 0;   // past the run's last cost in FileShare::templateCosts
};

// What one transcript adds to the figures of one day. The day's costs stand in its share's
// `amounts` from the end of the day before on, the automated ones first.
// A sub-agent's day split as its starting session's day was keeps, after each cost's automated
// part, the cost whole, not its human part: its templates' parts are made again from it.
struct DayShare {
    base::Instant day;
    quint32 end = 0;            // past the day's last cost in `amounts`
    quint32 automatedCosts = 0; // how many of the day's costs are automated
    quint32 automatedSessions = 0;
    quint32 humanSessions = 0;
    double splitTotal = 0.0; // of a split day: the starting session's cost that day, above 0

    bool isSplit() const { return splitTotal > 0.0; }
};

// One transcript's template shares by key.
using TemplateShares = base::SmallMap<TemplateKey, TemplateShare>;

// What one transcript adds to a fold. Each day's automated costs and its human costs keep the
// order the fold adds them in, so sums made again from the shares come out bit for bit as the
// whole fold makes them.
// Its lists stand in one block: a fold keeps a share per transcript, thousands of them.
class FileShare {
public:
    // Made with its transcript's groups, so that no empty list of groups is made for it.
    explicit FileShare(const PromptGroups& transcriptGroups)
        : groups(transcriptGroups)
    {
    }

    PromptGroups groups; // of its transcript, as the share was made: its labels
    TemplateShares templates;

    std::span<const DayShare> days() const { return listOf<DayShare>(kDays); } // by day
    std::span<DayShare> days() { return listOf<DayShare>(kDays); }
    // The days' costs, day by day.
    std::span<const double> amounts() const { return listOf<double>(kAmounts); }
    // A main transcript's costs by the place of their group in `groups`, in place of
    // `amounts()`: each is its group's cost that day, kept in a quarter of the room.
    std::span<const quint16> costGroups() const { return listOf<quint16>(kCostGroups); }
    // The templates' runs, template by template.
    std::span<const TemplateDay> templateDays() const { return listOf<TemplateDay>(kTemplateDays); }
    // The runs' costs, run by run.
    std::span<const double> templateCosts() const { return listOf<double>(kTemplateCosts); }

    // Keeps copies of these lists in one block, in place of those it held.
    void keep(std::span<const DayShare> days, std::span<const double> amounts,
              std::span<const quint16> costGroups, std::span<const TemplateDay> templateDays,
              std::span<const double> templateCosts);

private:
    // The lists in the block's order: by alignment, the widest first.
    enum List : std::size_t { kDays, kAmounts, kTemplateCosts, kTemplateDays, kCostGroups, kLists };

    template <typename T>
    std::span<T> listOf(List list) const
    {
        const std::size_t count = (m_starts[list + 1] - m_starts[list]) / sizeof(T);
        if (count == 0) {
            return {};
        }
        return {std::launder(reinterpret_cast<T*>(m_block.get() + m_starts[list])), count};
    }

    std::unique_ptr<std::byte[]> m_block;
    // Where each list starts in the block, in bytes, then its end.
    std::array<quint32, kLists + 1> m_starts{};
};

// A fold with what each transcript added and the judgments that span transcripts, so that a
// change to one transcript folds in again without the others.
struct KeptFold {
    base::Instant since;
    FoldResult result;
    KeyHistoryMap repeated; // the histories of the keys that repeat
    SentTimes firstSent;
    std::vector<FileShare> shares; // per input, in list order
};

// Where a fold of groups that hold no labels (the parser's: a label is read from its transcript
// only when a template shows it) finds the label of the group of `key` in the transcript of
// `inputs[input]`; none when its prompts give none. A group's own label comes first.
using LabelSource = std::function<base::OptionalBytes(std::size_t input, TemplateKey key)>;

// Judges the transcripts' origins into per-day automated and human figures and per-template
// automations from `since` on: a prompt is automated in a headless run, when its template
// repeats an hour or more apart, or when another session handed it on; a sub-agent's cost
// follows the split of the session that started it. Costs that are not finite and above 0
// and counts below 0 (a stale or edited cache) are left out. Inputs are read in list order.
// With `labels`, a template's label is looked for there only for the group that names it.
KeptFold foldKept(const QList<FileInput>& inputs, base::Instant since,
                  const base::Calendar& calendar, const LabelSource* labels = nullptr);
inline FoldResult fold(const QList<FileInput>& inputs, base::Instant since,
                       const base::Calendar& calendar)
{
    return foldKept(inputs, since, calendar).result;
}

// Folds a change to the one transcript `inputs[changed]` into `fold`, made by foldKept() with
// the same inputs but for that transcript, whose origins were `before`. Redoes the transcript's
// session and sums again the days and templates where its shares changed; the result is
// foldKept()'s on `inputs`. False when the change reaches other sessions (a key starts or stops
// repeating, the time a key other sessions hold was handed on moves) or `inputs` has another
// length: then `fold` is spoilt and must be made again.
bool foldChanged(KeptFold& fold, const QList<FileInput>& inputs, qsizetype changed,
                 const SessionOrigins& before, const base::Calendar& calendar,
                 const LabelSource* labels = nullptr);

} // namespace quillmere::insights::ClaudeAutomation
