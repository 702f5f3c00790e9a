// The incremental fold: a change to one transcript folded into a kept fold, redoing only its
// session and the days and templates its shares touch, as long as no other session's judgments
// move.
#include "insights/ClaudeAutomation.h"
#include "insights/ClaudeAutomationInternal.h"
#include "insights/ClaudeAutomationKept.h"

#include <QSet>

#include <algorithm>
#include <cstddef>
#include <functional>
#include <set>
#include <utility>

namespace quillmere::insights::ClaudeAutomation {
namespace {

// Whether the shares of `key` in `a` and `b` add the same; a missing share adds nothing.
bool sameTemplate(const FileShare& a, const FileShare& b, TemplateKey key)
{
    // A missing share reads as this empty one, so the checks below need no case for it, and a key
    // with an empty share equals a key with none.
    static const TemplateShare none;
    const auto foundA = a.templates.constFind(key);
    const auto foundB = b.templates.constFind(key);
    const TemplateShare& x = foundA != a.templates.cend() ? foundA.value() : none;
    const TemplateShare& y = foundB != b.templates.cend() ? foundB.value() : none;
    // labelOf() carries the group's last prompt and its count beside the label, so a group that
    // only gained a prompt counts as changed even when the label's text is the same.
    if (x.runs != y.runs || labelOf(a, x) != labelOf(b, y)) {
        return false;
    }
    const std::span<const TemplateDay> xDays = templateDaysOf(a, x);
    const std::span<const TemplateDay> yDays = templateDaysOf(b, y);
    if (xDays.size() != yDays.size()) {
        return false;
    }
    // Runs of the same days and lengths, then the same costs.
    const std::size_t xFirst =
        static_cast<std::size_t>(firstTemplateCost(a, x) - a.templateCosts().data());
    // Each file keeps its templates' costs in one list, so the same template may start at
    // different places. Run ends are compared relative to the first cost: an end of 7 from a start
    // of 4 matches an end of 3 from a start of 0.
    const std::size_t yFirst =
        static_cast<std::size_t>(firstTemplateCost(b, y) - b.templateCosts().data());
    for (std::size_t at = 0; at < xDays.size(); ++at) {
        const DayShare& xDay = a.days()[xDays[at].dayAt];
        const DayShare& yDay = b.days()[yDays[at].dayAt];
        // The split total is the divisor in splitPart(), so another total changes the parts even
        // when each cost stays the same.
        if (xDay.day != yDay.day || xDays[at].end - xFirst != yDays[at].end - yFirst ||
            xDay.splitTotal != yDay.splitTotal) {
            return false;
        }
        // A split day's parts are made from its costs.
        if (xDay.isSplit() && !(costsOf(a, xDays[at].dayAt).from(xDay.automatedCosts) ==
                                costsOf(b, yDays[at].dayAt).from(yDay.automatedCosts))) {
            return false;
        }
    }
    // The last run's end closes the template's costs. The run ends were found equal above, so `b`
    // holds as many costs from yFirst on, which std::equal() relies on as it gets no end for `b`.
    const std::size_t count = xDays.empty() ? 0 : xDays.back().end - xFirst;
    const std::span<const double> xCosts = a.templateCosts().subspan(xFirst, count);
    return std::equal(xCosts.begin(), xCosts.end(),
                      b.templateCosts().begin() + static_cast<std::ptrdiff_t>(yFirst));
}

// The history of `key` over the main transcripts, or nothing when no group of it has instants.
std::optional<KeyHistory> historyOf(TemplateKey key, const QList<FileInput>& inputs)
{
    // Built anew from all the main transcripts rather than adjusted, since a history that was only
    // ever widened could not shrink when a group loses prompts or goes away.
    std::optional<KeyHistory> history;
    for (const FileInput& input : inputs) {
        if (input.isSubagent) {
            continue;
        }
        const std::optional<PromptGroup> group = groupOf(input.origins, key);
        if (!group || !group->first || !group->last) {
            continue;
        }
        if (!history) {
            // The first group found sets the span and later ones widen it. A negative count starts
            // as zero.
            history = KeyHistory{std::max<qint64>(group->count, 0), *group->first, *group->last};
        } else {
            widenHistory(*history, group->span());
        }
    }
    return history;
}

// The keys of `was` and `now` (two tables of one transcript) whose values differ by `same`, or
// that only one of them holds.
template <typename Table, typename Same>
QSet<TemplateKey> differingKeys(const Table& was, const Table& now, const Same& same)
{
    // The first pass finds new and changed keys, so the second looks only for those that went.
    // From {A:1, B:2} to {B:3, C:4}, the first gives B and C, the second A.
    QSet<TemplateKey> keys;
    for (auto entry = now.cbegin(); entry != now.cend(); ++entry) {
        const auto found = was.constFind(entry.key());
        if (found == was.cend() || !same(found.value(), entry.value())) {
            keys.insert(entry.key());
        }
    }
    for (auto entry = was.cbegin(); entry != was.cend(); ++entry) {
        if (!now.contains(entry.key())) {
            keys.insert(entry.key());
        }
    }
    return keys;
}

// The keys whose groups differ between `before` and `after` in what a key's history reads.
QSet<TemplateKey> changedGroupKeys(const SessionOrigins& before, const SessionOrigins& after)
{
    // Costs, runs and labels are left out on purpose of the comparison: a change in them alone
    // moves no history, and the remade shares pick it up.
    QSet<TemplateKey> keys = differingKeys(
        before.groups, after.groups, [](const PromptGroup& was, const PromptGroup& now) {
            return was.count == now.count && was.first == now.first && was.last == now.last;
        });
    // The default key takes no part in the check for repeats, so a change to its group alone never
    // stops the incremental fold.
    keys.remove(TemplateKey());
    return keys;
}

QSet<TemplateKey> changedSentKeys(const SessionOrigins& before, const SessionOrigins& after)
{
    // A transcript without a table of sent instants reads as one with an empty table, so when a
    // table appears or goes, all of its keys differ.
    static const QHash<TemplateKey, base::Instant> none;
    return differingKeys(before.sent ? *before.sent : none, after.sent ? *after.sent : none,
                         std::equal_to<base::Instant>());
}

std::optional<base::Instant> firstSentOf(TemplateKey key, const QList<FileInput>& inputs)
{
    // Sub-agent transcripts count here too, unlike in historyOf(). The result is empty when no
    // transcript holds the key.
    std::optional<base::Instant> first;
    for (const FileInput& input : inputs) {
        if (input.origins.sent) {
            const auto found = input.origins.sent->constFind(key);
            if (found != input.origins.sent->cend() && (!first || found.value() < *first)) {
                first = found.value();
            }
        }
    }
    return first;
}

// Adds to `days` and `templates` those where `before` and `after`, two shares of one
// transcript, differ.
void noteDifferences(const FileShare& before, const FileShare& after, std::set<base::Instant>& days,
                     QSet<TemplateKey>& templates)
{
    // Takes the positions of one day in the two shares. The counts are compared beside the costs,
    // because the same list of costs divided elsewhere between automated and human gives other
    // sums.
    const auto same = [&before, &after](std::size_t was, std::size_t now) {
        const DayShare& a = before.days()[was];
        const DayShare& b = after.days()[now];
        return a.automatedCosts == b.automatedCosts && a.automatedSessions == b.automatedSessions &&
               a.humanSessions == b.humanSessions && a.splitTotal == b.splitTotal &&
               costsOf(before, was) == costsOf(after, now);
    };
    // Walks both day lists side by side, which needs them in ascending order. With days 1 and 2
    // before and 2 and 3 after, day 1 is noted from `before`, day 2 is compared, and day 3 is
    // noted from `after`.
    std::size_t was = 0;
    std::size_t now = 0;
    while (was < before.days().size() || now < after.days().size()) {
        if (now == after.days().size() ||
            (was < before.days().size() && before.days()[was].day < after.days()[now].day)) {
            days.insert(before.days()[was++].day);
        } else if (was == before.days().size() || after.days()[now].day < before.days()[was].day) {
            days.insert(after.days()[now++].day);
        } else {
            if (!same(was, now)) {
                days.insert(after.days()[now].day);
            }
            ++was;
            ++now;
        }
    }
    // Both tables are walked because either may hold a key the other lacks. A key in both is
    // compared twice, and the set keeps it once.
    for (const FileShare* share : {&before, &after}) {
        for (auto entry = share->templates.cbegin(); entry != share->templates.cend(); ++entry) {
            if (!sameTemplate(before, after, entry.key())) {
                templates.insert(entry.key());
            }
        }
    }
}

} // namespace

// `inputs` already holds the changed transcript, and `before` its former origins. The judgments
// are settled first, then the session's shares, then the sums made from them. On false, the tables
// of judgments may already hold part of the change while the shares and sums do not, so the fold
// must be made anew before it is used.
bool foldChanged(KeptFold& fold, const QList<FileInput>& inputs, qsizetype changed,
                 const SessionOrigins& before, const base::Calendar& calendar,
                 const LabelSource* labels)
{
    // Shares and inputs are paired by position, so an added or removed transcript cannot be folded
    // in here.
    if (static_cast<std::size_t>(inputs.size()) != fold.shares.size() || changed < 0 ||
        changed >= inputs.size()) {
        return false;
    }
    const FileInput& input = inputs[changed];
    // Other sessions keep their shares only while their judgments stay.
    if (!input.isSubagent) {
        for (const TemplateKey key : changedGroupKeys(before, input.origins)) {
            const std::optional<KeyHistory> history = historyOf(key, inputs);
            const bool repeats = history && isRepeatedHistory(*history);
            // A key that starts or stops repeating may turn other sessions' groups from human to
            // automated or back, and their shares are not remade below.
            if (repeats != fold.repeated.contains(key)) {
                return false;
            }
            if (repeats) {
                // A key that stays repeated only gets its new count and span. Keys that do not
                // repeat are not kept in this table.
                fold.repeated.insert(key, *history);
            }
        }
    }
    for (const TemplateKey key : changedSentKeys(before, input.origins)) {
        const std::optional<base::Instant> first = firstSentOf(key, inputs);
        const auto kept = fold.firstSent.constFind(key);
        // The transcript's own instant may move without moving the earliest one: with 10:00 held
        // elsewhere, a change here from 11:00 to 10:30 alters nothing.
        if (first == (kept != fold.firstSent.cend() ? std::optional(kept.value()) : std::nullopt)) {
            continue;
        }
        // The first sent instant decides whether a group is delegated. Groups in this session are
        // judged again below, but one in another session would keep a share made with the old
        // instant.
        const bool heldElsewhere =
            std::any_of(inputs.cbegin(), inputs.cend(), [&](const FileInput& other) {
                return other.sessionID != input.sessionID && other.origins.groups.contains(key);
            });
        if (heldElsewhere) {
            return false;
        }
        // Stored before the shares are made, since mainShare() and subagentShare() read this
        // table.
        if (first) {
            fold.firstSent.insert(key, *first);
        } else {
            fold.firstSent.remove(key);
        }
    }

    // The session's shares again, and the days and templates where they differ from before.
    std::set<base::Instant> days;
    QSet<TemplateKey> templates;
    // Filled by the session's main transcripts and read by its sub-agents for splitting their
    // costs, so one ledger serves the whole session.
    DayLedger ledger;
    bool hasMain = false;
    ShareBuffers buffers;
    buffers.labelsElsewhere = labels != nullptr;
    const auto repeated = [&fold](const OrderedGroup& item) {
        return isRepeated(item.key, fold.repeated);
    };
    inFoldOrder(inputs, [&](std::size_t at) {
        const FileInput& file = inputs[static_cast<qsizetype>(at)];
        // All of the session's transcripts are done again, not just the changed one: a change to
        // the main transcript's costs moves the split of its sub-agents.
        if (file.sessionID != input.sessionID) {
            return;
        }
        FileShare& share = fold.shares[at];
        FileShare made = file.isSubagent
                             ? subagentShare(file, fold.repeated, fold.firstSent, fold.since,
                                             hasMain ? &ledger : nullptr, buffers)
                             : mainShare(file, repeated, fold.repeated, fold.firstSent, fold.since,
                                         calendar, &ledger, buffers);
        hasMain = hasMain || !file.isSubagent;
        // Has to come before the move, while the kept share still holds its old figures.
        noteDifferences(share, made, days, templates);
        share = std::move(made);
    });

    for (const base::Instant day : days) {
        // Stays empty until a share holds the day, which tells a day nobody has any more from one
        // that sums to zero. The day is summed from all shares, as taking an old amount off a
        // rounded sum need not give back the exact value.
        std::optional<Day> sum;
        inFoldOrder(inputs, [&](std::size_t at) {
            const FileShare& share = fold.shares[at];
            const auto found = std::lower_bound(
                share.days().begin(), share.days().end(), day,
                [](const DayShare& item, base::Instant wanted) { return item.day < wanted; });
            if (found != share.days().end() && found->day == day) {
                addDay(sum ? *sum : sum.emplace(), share,
                       static_cast<std::size_t>(found - share.days().begin()));
            }
        });
        if (sum) {
            fold.result.days[day] = *sum;
        } else {
            fold.result.days.erase(day);
        }
    }
    for (const TemplateKey key : templates) {
        TemplateSum summing(key, labels);
        inFoldOrder(inputs, [&](std::size_t at) {
            const auto found = fold.shares[at].templates.constFind(key);
            if (found != fold.shares[at].templates.cend()) {
                summing.add(fold.shares[at], found.value(), at);
            }
        });
        const Template& sum = summing.finished();
        // Written only when it changed: the table is shared with the result last published,
        // and a write copies all of it.
        const QString name = key.toString();
        const auto kept = fold.result.templates.constFind(name);
        // A template without costs is not listed, even if runs are left.
        if (sum.cost.empty()) {
            if (kept != fold.result.templates.cend()) {
                fold.result.templates.remove(name);
            }
        } else if (kept == fold.result.templates.cend() || kept.value() != sum) {
            fold.result.templates.insert(name, sum);
        }
    }
    return true;
}

} // namespace quillmere::insights::ClaudeAutomation
