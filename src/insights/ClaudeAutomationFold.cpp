// The full fold: every transcript's shares made and summed into per-day figures and templates,
// and folds of several accounts or computers merged.
#include "insights/ClaudeAutomation.h"
#include "insights/ClaudeAutomationInternal.h"
#include "insights/ClaudeAutomationKept.h"

#include <cstddef>
#include <utility>
#include <vector>

namespace quillmere::insights::ClaudeAutomation {
namespace {

// The histories of the repeated keys: only they make a prompt automated, and most keys stand
// once. Every key's history is gathered first in a flat table of positions that lasts the
// call, so the fold holds a few entries instead of one per prompt. `repeatedGroups` gets, for
// each group of the main transcripts in list order, whether its key is repeated: the fold
// looks no key up for them.
KeyHistoryMap keyHistory(const QList<FileInput>& inputs, std::vector<quint8>& repeatedGroups)
{
    qsizetype groups = 0;
    for (const FileInput& input : inputs) {
        groups += input.isSubagent ? 0 : input.origins.groups.size();
    }
    struct Gathered {
        TemplateKey key;
        KeyHistory history;
    };
    std::vector<Gathered> gathered;
    gathered.reserve(static_cast<std::size_t>(groups));
    std::size_t slotCount = 16;
    while (slotCount < static_cast<std::size_t>(groups) * 2 + 2) {
        slotCount *= 2;
    }
    std::vector<quint32> slots(slotCount, 0); // a position in `gathered` + 1; 0 when free
    const std::size_t mask = slotCount - 1;
    // The slot of `key`, or the free one where it would go.
    const auto slotOf = [&](TemplateKey key) {
        std::size_t slot = tableHash(key) & mask;
        while (slots[slot] != 0 && gathered[slots[slot] - 1].key != key) {
            slot = (slot + 1) & mask;
        }
        return slot;
    };
    // Per group in list order: a position in `gathered` + 1, or 0 for the empty key and for now
    // for the key of a group without instants, which a later group may bring: `later` holds
    // those.
    std::vector<quint32> positions;
    positions.reserve(static_cast<std::size_t>(groups));
    std::vector<std::pair<std::size_t, TemplateKey>> later;
    for (const FileInput& input : inputs) {
        if (input.isSubagent) {
            continue;
        }
        input.origins.groups.visitSpans([&](TemplateKey key, const GroupSpan& group) {
            if (key.isEmpty() || !group.first || !group.last) {
                if (!key.isEmpty()) {
                    later.emplace_back(positions.size(), key);
                }
                positions.push_back(0);
                return;
            }
            const std::size_t slot = slotOf(key);
            if (slots[slot] == 0) {
                gathered.push_back(
                    {key, {std::max<qint64>(group.count, 0), *group.first, *group.last}});
                slots[slot] = static_cast<quint32>(gathered.size());
            } else {
                widenHistory(gathered[slots[slot] - 1].history, group);
            }
            positions.push_back(slots[slot]);
        });
    }
    for (const auto& [at, key] : later) {
        positions[at] = slots[slotOf(key)];
    }
    // A flag per key first: the groups' look-ups then stay in a small table.
    std::vector<quint8> repeatedKeys(gathered.size() + 1, 0); // by position + 1
    for (std::size_t at = 0; at < gathered.size(); ++at) {
        repeatedKeys[at + 1] = isRepeatedHistory(gathered[at].history) ? 1 : 0;
    }
    repeatedGroups.resize(positions.size());
    for (std::size_t at = 0; at < positions.size(); ++at) {
        repeatedGroups[at] = repeatedKeys[positions[at]];
    }
    // Gone before the map is made: the fold runs beside the cache write, at the peak of memory.
    positions = {};
    slots = {};
    KeyHistoryMap repeated;
    for (std::size_t at = 0; at < gathered.size(); ++at) {
        if (repeatedKeys[at + 1] != 0) {
            repeated.insert(gathered[at].key, gathered[at].history);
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
                  const base::Calendar& calendar)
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
                found = templates.insert(entry.key(), TemplateSum(entry.key()));
            }
            found->add(share, entry.value());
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
