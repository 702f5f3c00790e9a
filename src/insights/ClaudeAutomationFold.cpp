// The full fold: every transcript's shares made and summed into per-day figures and templates,
// and folds of several accounts or computers merged.
#include "insights/ClaudeAutomation.h"
#include "insights/ClaudeAutomationInternal.h"
#include "insights/ClaudeAutomationKept.h"

#include <algorithm>
#include <cstddef>
#include <optional>
#include <utility>
#include <vector>

namespace quillmere::insights::ClaudeAutomation {
namespace {

// The histories of the repeated keys: only they make a prompt automated, and most keys stand
// once. The transcripts' packed groups stand in key order, so every key's groups are met
// together by merging those lists, with the few groups in full sorted beside them: the fold
// holds an entry per transcript instead of one per prompt. `repeatedGroups` gets, for each
// group of the main transcripts in list order, whether its key is repeated: the fold looks no
// key up for them.
KeyHistoryMap keyHistory(const QList<FileInput>& inputs, std::vector<quint8>& repeatedGroups)
{
    // The next packed group of one transcript.
    struct Cursor {
        quint64 key; // its digits' value
        qsizetype input;
        qsizetype at; // in the transcript's list
    };
    struct Full {
        TemplateKey key;
        GroupSpan span;
        std::size_t position; // in `repeatedGroups`
    };
    std::vector<Cursor> cursors;
    std::vector<Full> full;
    std::vector<std::size_t> firstGroups(static_cast<std::size_t>(inputs.size()), 0);
    std::size_t groups = 0;
    for (qsizetype input = 0; input < inputs.size(); ++input) {
        if (inputs[input].isSubagent) {
            continue;
        }
        const PromptGroups& list = inputs[input].origins.groups;
        firstGroups[static_cast<std::size_t>(input)] = groups;
        const qsizetype unsorted = list.unsortedCount();
        for (qsizetype at = 0; at < unsorted; ++at) {
            const PromptGroups::const_iterator group = list.at(static_cast<std::size_t>(at));
            full.push_back({group.key(), group.span(), groups + static_cast<std::size_t>(at)});
        }
        if (unsorted < list.size()) {
            cursors.push_back(
                {list.at(static_cast<std::size_t>(unsorted)).key().word(), input, unsorted});
        }
        groups += static_cast<std::size_t>(list.size());
    }
    std::sort(full.begin(), full.end(), [](const Full& a, const Full& b) { return a.key < b.key; });
    // A heap of the least key on top.
    const auto later = [](const Cursor& a, const Cursor& b) { return a.key > b.key; };
    std::make_heap(cursors.begin(), cursors.end(), later);
    repeatedGroups.assign(groups, 0);
    KeyHistoryMap repeated;
    std::vector<std::size_t> positions; // of the groups of the key at hand
    std::size_t nextFull = 0;
    while (!cursors.empty() || nextFull < full.size()) {
        TemplateKey key = nextFull < full.size() ? full[nextFull].key : TemplateKey();
        if (!cursors.empty()) {
            const TemplateKey packed = TemplateKey::fromValue(cursors.front().key);
            key = nextFull < full.size() && full[nextFull].key < packed ? key : packed;
        }
        std::optional<KeyHistory> history;
        positions.clear();
        // The empty key stands for prompts without one: never repeated.
        const auto take = [&](const GroupSpan& group, std::size_t position) {
            if (key.isEmpty()) {
                return;
            }
            positions.push_back(position);
            if (!group.first || !group.last) {
                return;
            }
            if (!history) {
                history = KeyHistory{std::max<qint64>(group.count, 0), *group.first, *group.last};
            } else {
                widenHistory(*history, group);
            }
        };
        for (; nextFull < full.size() && full[nextFull].key == key; ++nextFull) {
            take(full[nextFull].span, full[nextFull].position);
        }
        while (key.isDigits() && !cursors.empty() && cursors.front().key == key.word()) {
            std::pop_heap(cursors.begin(), cursors.end(), later);
            Cursor& cursor = cursors.back();
            const PromptGroups& list = inputs[cursor.input].origins.groups;
            take(list.at(static_cast<std::size_t>(cursor.at)).span(),
                 firstGroups[static_cast<std::size_t>(cursor.input)] +
                     static_cast<std::size_t>(cursor.at));
            if (++cursor.at < list.size()) {
                cursor.key = list.at(static_cast<std::size_t>(cursor.at)).key().word();
                std::push_heap(cursors.begin(), cursors.end(), later);
            } else {
                cursors.pop_back();
            }
        }
        if (!history || !isRepeatedHistory(*history)) {
            continue;
        }
        repeated.insert(key, *history);
        for (const std::size_t position : positions) {
            repeatedGroups[position] = 1;
        }
    }
    return repeated;
}

SentTimes firstSentTimes(const QList<FileInput>& inputs)
{
    SentTimes first;
    for (const FileInput& input : inputs) {
        if (!input.origins.sent) {
            continue;
        }
        for (auto entry = input.origins.sent->cbegin(); entry != input.origins.sent->cend();
             ++entry) {
            const auto found = first.find(entry.key());
            if (found == first.end()) {
                first.insert(entry.key(), entry.value());
            } else if (entry.value() < found.value()) {
                found.value() = entry.value();
            }
        }
    }
    return first;
}

} // namespace

KeptFold foldKept(const QList<FileInput>& inputs, base::Instant since,
                  const base::Calendar& calendar, const LabelSource* labels)
{
    KeptFold kept{since, {}, {}, {}, {}};
    std::vector<quint8> repeatedGroups;
    kept.repeated = keyHistory(inputs, repeatedGroups);
    kept.firstSent = firstSentTimes(inputs);
    kept.shares.reserve(static_cast<std::size_t>(inputs.size()));
    for (const FileInput& input : inputs) {
        kept.shares.emplace_back(input.origins.groups);
    }
    // Only a session with sub-agents needs its cost per day: their split follows it.
    QHash<QString, DayLedger> ledger;
    for (const FileInput& input : inputs) {
        if (input.isSubagent) {
            ledger.emplace(input.sessionID);
        }
    }
    ShareBuffers buffers;
    buffers.labelsElsewhere = labels != nullptr;
    std::size_t firstGroup = 0; // of the transcript in `repeatedGroups`
    inFoldOrder(inputs, [&](std::size_t at) {
        const FileInput& input = inputs[static_cast<qsizetype>(at)];
        if (!input.isSubagent) {
            const auto repeated = [&](const OrderedGroup& item) {
                return repeatedGroups[firstGroup + item.position] != 0;
            };
            const auto session = ledger.find(input.sessionID);
            kept.shares[at] =
                mainShare(input, repeated, kept.repeated, kept.firstSent, since, calendar,
                          session != ledger.end() ? &session.value() : nullptr, buffers);
            firstGroup += static_cast<std::size_t>(input.origins.groups.size());
            return;
        }
        const auto session = ledger.constFind(input.sessionID);
        kept.shares[at] =
            subagentShare(input, kept.repeated, kept.firstSent, since,
                          session != ledger.cend() ? &session.value() : nullptr, buffers);
    });

    QHash<TemplateKey, TemplateSum> templates;
    inFoldOrder(inputs, [&](std::size_t at) {
        const FileShare& share = kept.shares[at];
        for (std::size_t day = 0; day < share.days().size(); ++day) {
            addDay(kept.result.days[share.days()[day].day], share, day);
        }
        for (auto entry = share.templates.cbegin(); entry != share.templates.cend(); ++entry) {
            auto found = templates.find(entry.key());
            if (found == templates.end()) {
                found = templates.insert(entry.key(), TemplateSum(entry.key(), labels));
            }
            found->add(share, entry.value(), at);
        }
    });
    for (auto entry = templates.begin(); entry != templates.end(); ++entry) {
        Template& sum = entry->finished();
        if (!sum.cost.empty()) {
            kept.result.templates.emplace(entry.key().toString(), std::move(sum));
        }
    }
    return kept;
}

void mergeDays(DayMap& target, const DayMap& source)
{
    for (const auto& [date, day] : source) {
        Day& sum = target[date];
        sum.automatedCost += day.automatedCost;
        sum.humanCost += day.humanCost;
        sum.automatedSessions += day.automatedSessions;
        sum.humanSessions += day.humanSessions;
    }
}

void mergePromptGroups(TemplateMap& target, const TemplateMap& source)
{
    for (auto entry = source.cbegin(); entry != source.cend(); ++entry) {
        const auto found = target.find(entry.key());
        if (found == target.end()) {
            target.insert(entry.key(), entry.value());
            continue;
        }
        for (const auto& [date, cost] : entry.value().cost) {
            found.value().cost[date] += cost;
        }
        for (const auto& [date, runs] : entry.value().runs) {
            found.value().runs[date] += runs;
        }
    }
}

} // namespace quillmere::insights::ClaudeAutomation
