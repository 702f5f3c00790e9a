// The pool's weekly breakdown by product, token table and top sessions.
#include "providers/claude/pool/ClaudePool.h"

#include <algorithm>

namespace quillmere::providers::claude::ClaudePool {

namespace {

widgets::WidgetTokenPeriod& operator+=(widgets::WidgetTokenPeriod& sum,
                                       const widgets::WidgetTokenPeriod& period)
{
    sum.input += period.input;
    sum.output += period.output;
    sum.cache += period.cache;
    sum.cost += period.cost;
    return sum;
}

void addOptional(std::optional<widgets::WidgetTokenPeriod>& sum,
                 const std::optional<widgets::WidgetTokenPeriod>& period)
{
    // The sum stays absent until some table has the period; the first one found creates an empty
    // sum and is added to it. A period that no table knows thus differs from one with zero use.
    if (period) {
        *(sum ? &*sum : &sum.emplace()) += *period;
    }
}

// Costliest first, the later of equal costs first. Two members that read the same transcript
// folder list the same session: an equal row counts once.
QList<widgets::WidgetSessionRow>
pooledList(const QList<widgets::WidgetTopSessions>& members,
           QList<widgets::WidgetSessionRow> widgets::WidgetTopSessions::*list, qsizetype limit)
{
    QList<widgets::WidgetSessionRow> joined;
    for (const widgets::WidgetTopSessions& member : members) {
        for (const widgets::WidgetSessionRow& session : member.*list) {
            // Rows are compared as a whole, so two rows that differ in a compared field both stay.
            // The search is linear, which makes joining quadratic in the number of rows.
            if (!joined.contains(session)) {
                joined.append(session);
            }
        }
    }
    std::stable_sort(joined.begin(), joined.end(),
                     [](const widgets::WidgetSessionRow& a, const widgets::WidgetSessionRow& b) {
                         if (a.cost != b.cost) {
                             return a.cost > b.cost;
                         }
                         return a.start > b.start;
                     });
    // The cut comes after joining and sorting, or a costly session of a later member could be
    // lost: costs 1, 5 and 3 with a limit of 2 leave 5 and 3.
    if (joined.size() > limit) {
        joined.resize(limit);
    }
    return joined;
}

} // namespace

QList<ShareRow> breakdownRows(const QList<BreakdownMember>& members)
{
    // The pointers refer into `members`, which stays unchanged for the whole call.
    QList<const BreakdownMember*> contributing;
    double pooledUse = 0.0;
    double capacity = 0.0;
    bool limitSharesComplete = true;
    for (const BreakdownMember& member : members) {
        // Written as a negated comparison so that a NaN weight is skipped too; `weight <= 0` would
        // let it through. The test of `used` below works the same way.
        if (!(member.weight > 0)) {
            continue;
        }
        // A member without use still adds its capacity, lowering every limit share.
        capacity += member.weight;
        if (!(member.used > 0)) {
            continue;
        }
        // This member's use cannot be assigned to products. Leaving it out would misstate the
        // pool's split, so there is no breakdown at all.
        if (member.rows.isEmpty()) {
            return {};
        }
        contributing.append(&member);
        pooledUse += member.weight * member.used;
        for (const ShareRow& shareRow : member.rows) {
            // One row without a limit share turns the limit shares off for every pooled row, since
            // a partial sum would read too low.
            limitSharesComplete = limitSharesComplete && shareRow.limitShare.has_value();
        }
    }
    // Past this check at least one member has added to both sums, which are the divisors below.
    if (contributing.isEmpty()) {
        return {};
    }

    // Names are gathered in order of first appearance, and the stable sort at the end keeps that
    // order among equal shares.
    QStringList names;
    for (const BreakdownMember* member : contributing) {
        for (const ShareRow& shareRow : member->rows) {
            if (!names.contains(shareRow.name)) {
                names.append(shareRow.name);
            }
        }
    }
    QList<ShareRow> result;
    for (const QString& name : names) {
        double share = 0.0;
        double limitShare = 0.0;
        for (const BreakdownMember* member : contributing) {
            // Only the first row of a name counts within one member; a member without the product
            // adds nothing to its sums.
            const auto found =
                std::find_if(member->rows.cbegin(), member->rows.cend(),
                             [&name](const ShareRow& shareRow) { return shareRow.name == name; });
            if (found == member->rows.cend()) {
                continue;
            }
            // Weighted by capacity and by use. Weights 1 and 3, used 50 and 10, shares 80 and 40
            // give (4000 + 1200) / (50 + 30) = 65.
            share += member->weight * member->used * found->share;
            limitShare += member->weight * found->limitShare.value_or(0.0);
        }
        ShareRow pooled;
        pooled.name = name;
        pooled.share = share / pooledUse;
        if (limitSharesComplete) {
            // Divided by the capacity of all weighted members, idle ones included. Weights 1 and 3
            // with limit shares 40 and 4 give (40 + 12) / 4 = 13.
            pooled.limitShare = limitShare / capacity;
        }
        result.append(pooled);
    }
    std::stable_sort(result.begin(), result.end(),
                     [](const ShareRow& a, const ShareRow& b) { return a.share > b.share; });
    return result;
}

std::optional<widgets::WidgetTokenTable> tokenTable(const QList<widgets::WidgetTokenTable>& tables)
{
    // A single table is returned unchanged, so it keeps its own `model` rather than one derived
    // from its breakdown.
    if (tables.size() <= 1) {
        return tables.isEmpty() ? std::nullopt : std::optional(tables.first());
    }
    widgets::WidgetTokenTable pooled;
    for (const widgets::WidgetTokenTable& table : tables) {
        pooled.today += table.today;
        pooled.month += table.month;
        addOptional(pooled.last7, table.last7);
        addOptional(pooled.last30, table.last30);
        for (auto it = table.modelBreakdown.cbegin(); it != table.modelBreakdown.cend(); ++it) {
            pooled.modelBreakdown[it.key()] += it.value();
        }
    }
    // Without counts per model there is nothing to compare, so the first table's model stands for
    // the pool.
    if (pooled.modelBreakdown.isEmpty()) {
        pooled.model = tables.first().model;
    } else {
        // The map runs in text order, so the first of equal counts wins.
        auto largest = pooled.modelBreakdown.cbegin();
        for (auto it = largest; it != pooled.modelBreakdown.cend(); ++it) {
            if (it.value() > largest.value()) {
                largest = it;
            }
        }
        pooled.model = largest.key();
    }
    return pooled;
}

std::optional<widgets::WidgetTopSessions>
sessionRows(const QList<widgets::WidgetTopSessions>& members, qsizetype limit)
{
    if (members.isEmpty()) {
        return std::nullopt;
    }
    widgets::WidgetTopSessions pooled;
    pooled.today = pooledList(members, &widgets::WidgetTopSessions::today, limit);
    pooled.todayWhole = pooledList(members, &widgets::WidgetTopSessions::todayWhole, limit);
    pooled.week = pooledList(members, &widgets::WidgetTopSessions::week, limit);
    pooled.weekWhole = pooledList(members, &widgets::WidgetTopSessions::weekWhole, limit);
    pooled.all = pooledList(members, &widgets::WidgetTopSessions::all, limit);
    // `usual` is not pooled: it is carried over for a single member, and with more members it
    // stays as constructed.
    if (members.size() == 1) {
        pooled.usual = members.first().usual;
    }
    return pooled;
}

} // namespace quillmere::providers::claude::ClaudePool
