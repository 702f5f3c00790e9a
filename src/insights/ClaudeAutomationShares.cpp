// Which prompts are automated, and what one transcript adds to a fold: its shares of the days
// and templates, made alike by the full fold and the incremental one.
#include "base/FileTextStore.h"
#include "insights/ClaudeAutomationInternal.h"

#include <algorithm>
#include <numeric>

namespace quillmere::insights::ClaudeAutomation {
namespace {

constexpr qint64 kRepeatCount = 2;
constexpr double kRepeatSpan = 3600.0;
const QString kAutomatedPrompt = QStringLiteral("Automated prompt");
const QString kHeadlessLabel = QStringLiteral("Headless runs (claude -p)");

} // namespace

bool isRepeatedHistory(const KeyHistory& history)
{
    return history.count >= kRepeatCount && history.last - history.first >= kRepeatSpan;
}

bool isRepeated(TemplateKey key, const KeyHistoryMap& history)
{
    const auto found = history.constFind(key);
    return found != history.cend() && isRepeatedHistory(*found);
}

const std::vector<OrderedGroup>& orderedGroups(const SessionOrigins& origins,
                                               std::vector<OrderedGroup>& groups)
{
    // The packed groups stand in key order after the few in full. Those are sorted apart, past
    // the packed ones, and merged in from the front, where each lands no later than the packed
    // group it passes. No two groups have one key, so this is the keys' order.
    const auto count = static_cast<std::size_t>(origins.groups.size());
    const auto unsorted = static_cast<std::size_t>(origins.groups.unsortedCount());
    groups.resize(count + unsorted);
    std::size_t position = 0;
    for (auto entry = origins.groups.cbegin(); entry != origins.groups.cend(); ++entry) {
        groups[position < unsorted ? count + position : position] = {entry.key(), entry, position};
        ++position;
    }
    const auto byKey = [](const OrderedGroup& a, const OrderedGroup& b) { return a.key < b.key; };
    const auto full = groups.begin() + static_cast<std::ptrdiff_t>(count);
    std::sort(full, groups.end(), byKey);
    auto packed = groups.begin() + static_cast<std::ptrdiff_t>(unsorted);
    auto nextFull = full;
    for (auto into = groups.begin(); nextFull != groups.end(); ++into) {
        if (packed != full && !(nextFull->key < packed->key)) {
            *into = *packed++;
        } else {
            *into = *nextFull++;
        }
    }
    groups.resize(count);
    return groups;
}

TemplateKey headlessKey()
{
    static const TemplateKey key(kHeadlessTemplate);
    return key;
}

TemplateKey templateKeyOf(TemplateKey key, const SessionOrigins& origins)
{
    return origins.headless && key.isEmpty() ? headlessKey() : key;
}

void widenHistory(KeyHistory& history, const GroupSpan& group)
{
    history.count = saturatingSum(history.count, std::max<qint64>(group.count, 0));
    if (*group.first < history.first) {
        history.first = *group.first;
    }
    if (*group.last >= history.last) {
        history.last = *group.last;
    }
}

std::optional<PromptGroup> groupOf(const SessionOrigins& origins, TemplateKey key)
{
    const auto found = origins.groups.constFind(key);
    return found == origins.groups.cend() ? std::nullopt : std::optional(found.value());
}

bool isDelegated(TemplateKey key, const PromptGroup* group, const SentTimes& firstSent)
{
    return group && isDelegatedAt(key, group->first, firstSent);
}

bool isDelegatedAt(TemplateKey key, base::OptionalInstant first, const SentTimes& firstSent)
{
    if (key.isEmpty() || !first) {
        return false;
    }
    const auto found = firstSent.constFind(key);
    return found != firstSent.cend() && found.value() <= *first;
}

bool isAutomatedKey(TemplateKey key, const SessionOrigins& origins, const KeyHistoryMap& history,
                    const SentTimes& firstSent)
{
    if (origins.headless || isRepeated(key, history)) {
        return true;
    }
    const std::optional<PromptGroup> group = groupOf(origins, key);
    return isDelegated(key, group ? &*group : nullptr, firstSent);
}

namespace {

// Lays the templates' costs out in `share`, template by template in key order, each in the
// order added and in runs of one day. Leaves the buffers' costs empty.
void finishTemplateCosts(FileShare& share, ShareBuffers& buffers)
{
    const std::vector<PendingCost>& costs = buffers.costs;
    std::vector<TemplateKey>& keys = buffers.templateKeys;
    keys.clear();
    for (auto entry = share.templates.cbegin(); entry != share.templates.cend(); ++entry) {
        keys.push_back(entry.key());
    }
    // A stable sort of the costs by their template's place, counted.
    std::vector<quint32>& place = buffers.costTemplate;
    std::vector<quint32>& order = buffers.costOrder;
    std::vector<quint32>& starts = buffers.templateStarts;
    starts.assign(keys.size() + 1, 0);
    place.resize(costs.size());
    for (std::size_t at = 0; at < costs.size(); ++at) {
        const auto found = std::lower_bound(keys.begin(), keys.end(), costs[at].key);
        place[at] = static_cast<quint32>(found - keys.begin());
        ++starts[place[at] + 1];
    }
    std::partial_sum(starts.begin(), starts.end(), starts.begin());
    order.resize(costs.size());
    for (std::size_t at = 0; at < costs.size(); ++at) {
        order[starts[place[at]]++] = static_cast<quint32>(at);
    }
    // `starts` now holds each template's end among the sorted costs.
    std::vector<DayShare>& days = buffers.shareDays;
    std::vector<TemplateDay>& templateDays = buffers.templateDays;
    std::vector<double>& templateCosts = buffers.templateCosts;
    templateDays.clear();
    templateCosts.clear();
    std::size_t next = 0;
    std::size_t keyAt = 0;
    base::Instant runDay;
    for (TemplateShare& target : share.templates) {
        target.firstDay = static_cast<quint32>(templateDays.size());
        for (; next < starts[keyAt]; ++next) {
            const PendingCost& cost = costs[order[next]];
            if (templateDays.size() == target.firstDay || runDay != cost.day) {
                // A template's cost is one of its day's automated costs: the day is the share's.
                const auto day = std::lower_bound(
                    days.begin(), days.end(), cost.day,
                    [](const DayShare& item, base::Instant at) { return item.day < at; });
                Q_ASSERT(day != days.end() && day->day == cost.day);
                templateDays.push_back({static_cast<quint32>(day - days.begin()), 0});
                runDay = cost.day;
            }
            templateCosts.push_back(cost.cost);
            templateDays.back().end = static_cast<quint32>(templateCosts.size());
        }
        target.endDay = static_cast<quint32>(templateDays.size());
        ++keyAt;
    }
    buffers.costs.clear();
}

} // namespace

TemplateShare& addToShare(ShareBuffers& buffers, TemplateKey key, base::Instant day,
                          std::span<const GroupCounts::value_type> runs, double cost,
                          base::Instant since)
{
    TemplateShare& target = buffers.templates[key];
    if (isCountable(cost)) {
        buffers.costs.push_back({key, day, cost});
    }
    for (const auto& [runDay, runCount] : fromDay(runs, since)) {
        if (runCount > 0) {
            qint64& count = target.runs[runDay];
            count = saturatingSum(count, runCount);
        }
    }
    return target;
}

void labelShare(TemplateShare& target, TemplateKey key, const OrderedGroup& group,
                const ShareBuffers& buffers)
{
    // A transcript holds one group per key: its label is the one candidate.
    if (key == headlessKey() || target.takesLabel()) {
        return;
    }
    if (buffers.labelsElsewhere || group.entry.label()) {
        target.labelGroup = static_cast<quint32>(group.position);
    }
}

std::optional<LabelSign> labelOf(const FileShare& file, const TemplateShare& share)
{
    if (!share.takesLabel()) {
        return std::nullopt;
    }
    const PromptGroups::const_iterator group = file.groups.at(share.labelGroup);
    const GroupSpan span = group.span();
    const base::OptionalBytes label = group.label();
    return LabelSign{span.last.value_or(base::Instant::distantPast()), span.count,
                     label ? base::OptionalBytes(base::FileTextStore::copied(*label))
                           : base::OptionalBytes()};
}

namespace {

// Gives each of the buffers' parts the place of its day among theirs, which go into
// `buffers.partDays` in order. The parts come mostly day by day, in a few days.
void placePartDays(ShareBuffers& buffers)
{
    std::vector<DayPart>& parts = buffers.parts;
    std::vector<base::Instant>& days = buffers.partDays;
    days.clear();
    bool inOrder = true; // whether the parts come by day, so each day's place is known at once
    for (DayPart& part : parts) {
        if (days.empty() || days.back() < part.day) {
            days.push_back(part.day);
        } else if (days.back() != part.day) {
            inOrder = false;
            const auto at = std::lower_bound(days.begin(), days.end(), part.day);
            if (*at != part.day) {
                days.insert(at, part.day);
            }
        }
        part.dayAt = static_cast<quint32>(days.size() - 1);
    }
    if (inOrder) {
        return;
    }
    for (std::size_t at = 0; at < parts.size(); ++at) {
        parts[at].dayAt =
            at > 0 && parts[at].day == parts[at - 1].day
                ? parts[at - 1].dayAt
                : static_cast<quint32>(std::lower_bound(days.begin(), days.end(), parts[at].day) -
                                       days.begin());
    }
}

} // namespace

void finishShare(FileShare& share, ShareBuffers& buffers, bool byGroup)
{
    std::vector<DayPart>& parts = buffers.parts;
    placePartDays(buffers);
    const std::vector<base::Instant>& days = buffers.partDays;
    // Per day, four counts by figure; then where its next automated cost and its next human one
    // go.
    constexpr std::size_t kFigures = 4;
    std::vector<quint32>& counts = buffers.dayStarts;
    counts.assign(days.size() * kFigures, 0);
    for (const DayPart& part : parts) {
        ++counts[part.dayAt * kFigures + static_cast<std::size_t>(part.figure)];
    }
    // Each day's costs after the day before's, its automated ones first, each in the order made.
    std::vector<DayShare>& shareDays = buffers.shareDays;
    shareDays.clear();
    quint32 end = 0;
    for (std::size_t at = 0; at < days.size(); ++at) {
        quint32* const dayCounts = counts.data() + at * kFigures;
        const quint32 automated = dayCounts[0];
        const quint32 human = dayCounts[1];
        shareDays.push_back(
            {days[at], end + automated + human, automated, dayCounts[2], dayCounts[3]});
        dayCounts[0] = end;
        dayCounts[1] = end + automated;
        end += automated + human;
    }
    for (const auto& [day, starting] : buffers.splitDays) {
        const auto found =
            std::lower_bound(shareDays.begin(), shareDays.end(), day,
                             [](const DayShare& item, base::Instant at) { return item.day < at; });
        found->splitTotal = starting->total;
    }
    buffers.splitDays.clear();
    std::vector<quint16>& costGroups = buffers.costGroups;
    std::vector<double>& amounts = buffers.amounts;
    costGroups.assign(byGroup ? end : 0, 0);
    amounts.assign(byGroup ? 0 : end, 0.0);
    for (const DayPart& part : parts) {
        if (part.figure == DayPart::Figure::AutomatedCost ||
            part.figure == DayPart::Figure::HumanCost) {
            const quint32 at =
                counts[part.dayAt * kFigures + static_cast<std::size_t>(part.figure)]++;
            if (byGroup) {
                costGroups[at] = part.group;
            } else {
                amounts[at] = part.amount;
            }
        }
    }
    parts.clear();
    share.templates.takeFrom(buffers.templates);
    finishTemplateCosts(share, buffers);
    share.keep(shareDays, amounts, costGroups, buffers.templateDays, buffers.templateCosts);
}

void FileShare::keep(std::span<const DayShare> days, std::span<const double> amounts,
                     std::span<const quint16> costGroups, std::span<const TemplateDay> templateDays,
                     std::span<const double> templateCosts)
{
    const std::array<std::span<const std::byte>, kLists> lists{
        std::as_bytes(days), std::as_bytes(amounts), std::as_bytes(templateCosts),
        std::as_bytes(templateDays), std::as_bytes(costGroups)};
    std::size_t size = 0;
    for (std::size_t list = 0; list < kLists; ++list) {
        m_starts[list] = static_cast<quint32>(size);
        size += lists[list].size();
    }
    m_starts[kLists] = static_cast<quint32>(size);
    m_block = size > 0 ? std::make_unique_for_overwrite<std::byte[]>(size) : nullptr;
    for (std::size_t list = 0; list < kLists; ++list) {
        if (!lists[list].empty()) {
            std::memcpy(m_block.get() + m_starts[list], lists[list].data(), lists[list].size());
        }
    }
}

KeptCosts::KeptCosts(const FileShare& share, std::size_t at)
    : m_share(&share)
    , m_day(share.days()[at].day)
    , m_begin(at == 0 ? 0 : share.days()[at - 1].end)
    , m_size(share.days()[at].end - m_begin)
{
}

double KeptCosts::operator[](std::size_t at) const
{
    const std::span<const quint16> groups = m_share->costGroups();
    if (groups.empty()) {
        return m_share->amounts()[m_begin + at];
    }
    return m_share->groups.costAt(groups[m_begin + at], m_day);
}

KeptCosts KeptCosts::first(std::size_t count) const
{
    KeptCosts costs = *this;
    costs.m_size = count;
    return costs;
}

KeptCosts KeptCosts::from(std::size_t at) const
{
    KeptCosts costs = *this;
    costs.m_begin += at;
    costs.m_size -= at;
    return costs;
}

bool KeptCosts::operator==(const KeptCosts& other) const
{
    if (m_size != other.m_size) {
        return false;
    }
    for (std::size_t at = 0; at < m_size; ++at) {
        if ((*this)[at] != other[at]) {
            return false;
        }
    }
    return true;
}

FileShare subagentShare(const FileInput& input, const KeyHistoryMap& history,
                        const SentTimes& firstSent, base::Instant since, const DayLedger* session,
                        ShareBuffers& buffers)
{
    FileShare share(input.origins.groups);
    std::vector<DayPart>& parts = buffers.parts;
    for (const OrderedGroup& item : orderedGroups(input.origins, buffers.order)) {
        const TemplateKey key = item.key;
        const GroupReading group = item.entry.reading();
        bool labelled = false; // whether the group's template took its label yet
        for (const auto& [day, amount] : fromDay(group.costs(), since)) {
            if (!isCountable(amount)) {
                continue;
            }
            const LedgerEntry* starting = nullptr;
            if (session) {
                const auto found = session->find(day);
                if (found != session->end() && found->second.total > 0.0) {
                    starting = &found->second;
                }
            }
            if (starting) {
                // The sub-agent's cost splits as its starting session's cost that day did. The
                // templates' parts are made again from the cost when summed: kept, they would
                // take a number per template for each cost.
                double sum = 0.0;
                for (auto entry = starting->automated.cbegin(); entry != starting->automated.cend();
                     ++entry) {
                    sum += splitPart(entry.value(), amount, starting->total);
                }
                parts.push_back({day, sum, DayPart::Figure::AutomatedCost});
                parts.push_back({day, amount, DayPart::Figure::HumanCost});
                if (std::none_of(buffers.splitDays.begin(), buffers.splitDays.end(),
                                 [at = day](const auto& split) { return split.first == at; })) {
                    buffers.splitDays.emplace_back(day, starting);
                }
            } else if (input.origins.headless || isRepeated(key, history) ||
                       isDelegatedAt(key, group.first(),
                                     firstSent)) { // isAutomatedKey(), the group at hand
                parts.push_back({day, amount, DayPart::Figure::AutomatedCost});
                const TemplateKey templateKey = templateKeyOf(key, input.origins);
                TemplateShare& target = addToShare(buffers, templateKey, day, {}, amount, since);
                if (!labelled) {
                    labelShare(target, templateKey, item, buffers);
                    labelled = true;
                }
            } else {
                parts.push_back({day, amount, DayPart::Figure::HumanCost});
            }
        }
    }
    // Each split day gives each of its session's automated templates one amount, in day order.
    std::vector<std::pair<base::Instant, const LedgerEntry*>>& splits = buffers.splitDays;
    std::sort(splits.begin(), splits.end(),
              [](const auto& a, const auto& b) { return a.first < b.first; });
    for (const auto& [day, starting] : splits) {
        for (auto entry = starting->automated.cbegin(); entry != starting->automated.cend();
             ++entry) {
            addToShare(buffers, entry.key(), day, {}, entry.value(), since);
        }
    }
    finishShare(share, buffers);
    return share;
}

std::span<const TemplateDay> templateDaysOf(const FileShare& file, const TemplateShare& share)
{
    return file.templateDays().subspan(share.firstDay, share.endDay - share.firstDay);
}

const double* firstTemplateCost(const FileShare& file, const TemplateShare& share)
{
    return file.templateCosts().data() +
           (share.firstDay == 0 ? 0 : file.templateDays()[share.firstDay - 1].end);
}

void addDay(Day& target, const FileShare& share, std::size_t at)
{
    const DayShare& day = share.days()[at];
    const KeptCosts costs = costsOf(share, at);
    const KeptCosts automated = costs.first(day.automatedCosts);
    for (std::size_t cost = 0; cost < automated.size(); ++cost) {
        target.automatedCost += automated[cost];
    }
    const KeptCosts human = costs.from(day.automatedCosts);
    for (std::size_t cost = 0; cost < human.size(); ++cost) {
        // A split day's human part is what its automated part leaves of the cost.
        target.humanCost +=
            day.isSplit() ? std::max(0.0, human[cost] - automated[cost]) : human[cost];
    }
    target.automatedSessions += day.automatedSessions;
    target.humanSessions += day.humanSessions;
}

TemplateSum::TemplateSum(TemplateKey key, const LabelSource* labels)
    : m_labels(labels)
{
    m_isDefault = key != headlessKey();
    m_sum.label = m_isDefault ? kAutomatedPrompt : kHeadlessLabel;
}

void TemplateSum::add(const FileShare& file, const TemplateShare& share, std::size_t input)
{
    const std::span<const TemplateDay> days = templateDaysOf(file, share);
    const double* cost = firstTemplateCost(file, share);
    for (const TemplateDay& run : days) {
        const DayShare& day = file.days()[run.dayAt];
        const double* const end = file.templateCosts().data() + run.end;
        if (day.isSplit()) {
            // The template's part of each of the day's costs, the countable ones added.
            const double templateCost = *cost;
            cost = end;
            double* target = nullptr;
            const KeptCosts wholes = costsOf(file, run.dayAt).from(day.automatedCosts);
            for (std::size_t whole = 0; whole < wholes.size(); ++whole) {
                const double part = splitPart(templateCost, wholes[whole], day.splitTotal);
                if (isCountable(part)) {
                    target = target ? target : &m_sum.cost[day.day];
                    *target += part;
                }
            }
            continue;
        }
        double& target = m_sum.cost[day.day];
        for (; cost != end; ++cost) {
            target += *cost;
        }
    }
    for (const auto& [day, runs] : share.runs) {
        qint64& count = m_sum.runs[day];
        count = saturatingSum(count, runs);
    }
    if (!share.takesLabel()) {
        return;
    }
    const PromptGroups::const_iterator group = file.groups.at(share.labelGroup);
    const base::Instant last = group.span().last.value_or(base::Instant::distantPast());
    if (m_labels) {
        m_candidates.push_back({last, input, group.key(), group.label()});
        return;
    }
    // The latest group's label; a template still named like the default takes any.
    if (m_isDefault || last > m_labelled.value_or(base::Instant::distantPast())) {
        // Read apart: the labels of a template's shares stand a page apart in the text store.
        offer(base::FileTextStore::copied(*group.label()), last);
    }
}

void TemplateSum::offer(const QByteArray& label, base::Instant last)
{
    if (!m_isDefault && !(last > m_labelled.value_or(base::Instant::distantPast()))) {
        return;
    }
    m_label = label;
    m_labelled = last;
    // Only a text ending in the default's can read as it: the reader drops a leading mark.
    static const QByteArray defaultUtf8 = kAutomatedPrompt.toUtf8();
    m_isDefault = label.endsWith(defaultUtf8) && QString::fromUtf8(label) == kAutomatedPrompt;
}

base::OptionalBytes TemplateSum::labelOf(const Candidate& candidate) const
{
    return candidate.label ? candidate.label : (*m_labels)(candidate.input, candidate.key);
}

Template& TemplateSum::finished()
{
    if (!m_candidates.empty()) {
        // Offered in fold order, the label is the latest group's, the first met of those that
        // stand as late, unless a label reads like the default's: each group's is looked for
        // from the latest on until one has a label, and all of them only after such a label.
        std::vector<std::size_t> latestFirst(m_candidates.size());
        std::iota(latestFirst.begin(), latestFirst.end(), std::size_t{0});
        std::stable_sort(latestFirst.begin(), latestFirst.end(),
                         [this](std::size_t a, std::size_t b) {
                             return m_candidates[a].last > m_candidates[b].last;
                         });
        for (const std::size_t at : latestFirst) {
            const base::OptionalBytes label = labelOf(m_candidates[at]);
            if (!label) {
                continue;
            }
            offer(*label, m_candidates[at].last);
            if (m_isDefault) {
                m_label.reset();
                m_labelled.reset();
                for (const Candidate& candidate : m_candidates) {
                    if (const base::OptionalBytes each = labelOf(candidate)) {
                        offer(*each, candidate.last);
                    }
                }
            }
            break;
        }
        m_candidates.clear();
    }
    if (m_label) {
        m_sum.label = QString::fromUtf8(*m_label);
        m_label.reset();
    }
    return m_sum;
}

} // namespace quillmere::insights::ClaudeAutomation
