/*
 * Derives what the widgets show from a payload: the accounts, the ordered rows of the limit board,
 * and the tool to feature when one has to be picked. LimitBoard::make takes its accounts from
 * WidgetAccount::accounts, turns each into a row with limitRow and orders them with limitRowOrder.
 * The highest... functions start from rankedCandidates and fall back step by step when no
 * connected tool fits. Tools that are not enabled are left out of these results. Time comes in as
 * `now`, so the same input gives the same answer.
 */
#include "widgets/extension/WidgetAccount.h"

#include "base/NumberTexts.h"
#include "widgets/contract/WidgetPayload.h"

#include <QSet>

#include <algorithm>
#include <numeric>

namespace quillmere::widgets::extension {

namespace {

const QString kNameSeparator = QStringLiteral(" \u00B7 ");

// Either the label or the length is enough: 18000 seconds are five hours and 604800 are seven
// days.
bool isLimitWindow(const WidgetUsageWindow& window, WidgetLimitChoice limit)
{
    if (limit == WidgetLimitChoice::FiveHour) {
        return window.label == QLatin1String("5h") || window.durationSeconds == 18000.0;
    }
    return window.label == QLatin1String("Week") || window.durationSeconds == 604800.0;
}

// Connected rows with the window come first, then disconnected ones with it, then rows without it,
// connected or not.
int limitRowGroup(const LimitRow& row)
{
    if (!row.window) {
        return 2;
    }
    return row.account.snapshot.isConnected ? 0 : 1;
}

// True when `a` ranks before `b` on the keys before their positions.
std::optional<bool> limitRowOrder(const LimitRow& a, const LimitRow& b)
{
    const int groupA = limitRowGroup(a);
    const int groupB = limitRowGroup(b);
    if (groupA != groupB) {
        return groupA < groupB;
    }
    // The groups are equal here, so neither row has a window and their positions must decide.
    // Below this point both windows are set.
    if (!a.window) {
        return std::nullopt;
    }
    // Capped so that full is full: 100 and 130 tie here and are separated by the later keys.
    const double usedA = std::min(a.window->usedPercent, 100.0);
    const double usedB = std::min(b.window->usedPercent, 100.0);
    if (usedA != usedB) {
        return usedA < usedB;
    }
    // At equal use, a row held up by another full window ranks lower, as its room cannot be used
    // yet.
    if (a.blockedBy.has_value() != b.blockedBy.has_value()) {
        return !a.blockedBy.has_value();
    }
    const std::optional<base::Instant>& resetA = a.window->resetAt;
    const std::optional<base::Instant>& resetB = b.window->resetAt;
    // A known reset goes before an unknown one, and of two known resets the sooner goes first.
    if (resetA.has_value() != resetB.has_value()) {
        return resetA.has_value();
    }
    if (resetA && *resetA != *resetB) {
        return *resetA < *resetB;
    }
    return std::nullopt;
}

// Reads the snapshot's own windows, not windows(), so an account with only a headline figure gets
// a row without a window. The resets are applied to a copy before the searches below, so a window
// whose reset has passed neither shows as used nor blocks.
LimitRow limitRow(const WidgetAccount& account, WidgetLimitChoice limit, base::Instant now)
{
    QList<WidgetUsageWindow> adjusted =
        account.snapshot.windows.value_or(QList<WidgetUsageWindow>{});
    for (WidgetUsageWindow& window : adjusted) {
        if (window.resetAt && *window.resetAt <= now) {
            window.usedPercent = 0.0; // its reset has passed: the limit is fresh
        }
    }
    LimitRow row{account, std::nullopt, std::nullopt};
    const auto chosen = std::find_if(adjusted.cbegin(), adjusted.cend(),
                                     [limit](const auto& w) { return isLimitWindow(w, limit); });
    if (chosen != adjusted.cend()) {
        row.window = *chosen;
    }
    for (const WidgetUsageWindow& window : adjusted) {
        // Finds the first full window other than the chosen one. With the weekly limit chosen at
        // 40 and "5h" at 100, blockedBy is the "5h" window. If the chosen window is missing, any
        // full window counts.
        if (window.usedPercent >= 100.0 && (!row.window || !(window == *row.window))) {
            row.blockedBy = window;
            break;
        }
    }
    return row;
}

double rankValue(const WidgetToolSnapshot& snapshot)
{
    return snapshot.rankPercent.value_or(snapshot.usagePercent);
}

// Compares whole percents first, so close values count as equal: 80.4 and 79.6 both round to 80,
// and the higher danger level wins. Only when that ties too does the exact value decide. Full ties
// return false both ways, which the sort requires.
bool ranksAbove(const WidgetToolSnapshot& a, const WidgetToolSnapshot& b)
{
    const qint64 roundedA = roundedWhole(rankValue(a));
    const qint64 roundedB = roundedWhole(rankValue(b));
    if (roundedA != roundedB) {
        return roundedA > roundedB;
    }
    if (a.dangerLevel != b.dangerLevel) {
        return a.dangerLevel > b.dangerLevel;
    }
    return rankValue(a) > rankValue(b);
}

QSet<QString> enabledSet(const WidgetPayload& payload)
{
    return QSet<QString>(payload.enabledToolIDs.cbegin(), payload.enabledToolIDs.cend());
}

// Goes by payload order and does not ask for a connection, which makes it the last resort when no
// connected tool is found.
std::optional<WidgetToolSnapshot> firstEnabledRecord(const WidgetPayload& payload,
                                                     const QSet<QString>& enabled)
{
    for (const WidgetToolSnapshot& snapshot : payload.tools) {
        if (enabled.contains(snapshot.id())) {
            return snapshot;
        }
    }
    return std::nullopt;
}

// The smallest key of `map` that is enabled and passes `qualifies`.
template <typename Map, typename Test>
std::optional<QString> smallestEnabledKey(const Map& map, const QSet<QString>& enabled,
                                          Test qualifies)
{
    // QMap keys are already in ascending order.
    for (auto it = map.cbegin(); it != map.cend(); ++it) {
        if (enabled.contains(it.key()) && qualifies(it.value())) {
            return it.key();
        }
    }
    return std::nullopt;
}

} // namespace

QList<WidgetUsageWindow> WidgetAccount::windows() const
{
    // Only an explicit false stops here; an unset value compares unequal to false and goes on.
    if (snapshot.hasQuotaHeadline == false) {
        return {};
    }
    // Stored windows are returned even for a disconnected account, so its last readings stay
    // available.
    if (snapshot.windows && !snapshot.windows->isEmpty()) {
        return *snapshot.windows;
    }
    // Without a reading the headline figure is no figure: a 0 would read as nothing used.
    if (!snapshot.isConnected) {
        return {};
    }
    return {WidgetUsageWindow{QStringLiteral("headline"), QStringLiteral("Now"),
                              snapshot.usagePercent, snapshot.resetAt, std::nullopt}};
}

std::optional<WidgetUsageWindow> WidgetAccount::secondWindow() const
{
    const QList<WidgetUsageWindow> all = windows();
    return all.size() >= 2 ? std::optional(all.at(1)) : std::nullopt;
}

// The part before the first separator, or the whole name if there is none.
QString WidgetAccount::toolLabel() const
{
    return snapshot.displayName.section(kNameSeparator, 0, 0);
}

// Everything after the first separator, so "Tool · Work · EU" gives "Work · EU". A name without a
// separator is returned whole, which leaves no row without a label.
QString WidgetAccount::accountLabel() const
{
    const QStringList pieces = snapshot.displayName.split(kNameSeparator);
    if (pieces.size() < 2) {
        return snapshot.displayName;
    }
    return pieces.mid(1).join(kNameSeparator);
}

// The account is free again only when the last of its full windows resets: with resets in one and
// three hours, the answer is in three. A full window without a reset time makes the end unknown,
// so the result is empty. It is also empty when no window is full or the latest reset is not after
// `now`.
std::optional<base::Instant> WidgetAccount::limitedUntil(base::Instant now) const
{
    std::optional<base::Instant> latest;
    bool any = false;
    for (const WidgetUsageWindow& window : windows()) {
        if (window.usedPercent < 100.0) {
            continue;
        }
        if (!window.resetAt) {
            return std::nullopt;
        }
        any = true;
        latest = latest ? std::max(*latest, *window.resetAt) : *window.resetAt;
    }
    if (!any || !(*latest > now)) {
        return std::nullopt;
    }
    return latest;
}

// Gives 0 when there are no windows, so a caller cannot tell that from an unused account by this
// value alone.
double WidgetAccount::highestPercent() const
{
    double highest = 0.0;
    bool any = false;
    for (const WidgetUsageWindow& window : windows()) {
        highest = any ? std::max(highest, window.usedPercent) : window.usedPercent;
        any = true;
    }
    return highest;
}

// Groups accounts by tool in the order the tools first appear, and within a tool puts those
// without a slug first. Payload order A with slug, B, A without slug becomes A without slug, A
// with slug, B.
QList<WidgetAccount> WidgetAccount::accounts(const WidgetPayload& payload)
{
    const QSet<QString> enabled = enabledSet(payload);
    QList<QString> toolOrder;
    QList<WidgetToolSnapshot> taken;
    for (const WidgetToolSnapshot& snapshot : payload.tools) {
        // An empty enabled list yields no accounts rather than all of them. A disconnected account
        // stays as long as it carries windows.
        if (enabled.isEmpty() || !enabled.contains(snapshot.id()) ||
            !(snapshot.isConnected || snapshot.windows.has_value())) {
            continue;
        }
        if (!toolOrder.contains(snapshot.toolID)) {
            toolOrder.append(snapshot.toolID);
        }
        taken.append(snapshot);
    }
    QList<WidgetAccount> result;
    for (const QString& tool : toolOrder) {
        for (const bool withSlug : {false, true}) {
            for (const WidgetToolSnapshot& snapshot : taken) {
                if (snapshot.toolID == tool && snapshot.accountSlug.has_value() == withSlug) {
                    result.append(WidgetAccount{snapshot});
                }
            }
        }
    }
    return result;
}

LimitBoard LimitBoard::make(const WidgetPayload& payload, const std::optional<QString>& provider,
                            WidgetLimitChoice limit, WidgetOrderChoice order, base::Instant now)
{
    QList<LimitRow> unsorted;
    for (const WidgetAccount& account : WidgetAccount::accounts(payload)) {
        if (account.snapshot.hasQuotaHeadline == false ||
            (provider && account.snapshot.toolID != *provider)) {
            continue;
        }
        unsorted.append(limitRow(account, limit, now));
    }
    // Sorts indexes instead of rows, which keeps `unsorted` in account order for the App choice
    // and lets the index settle ties. As no two indexes are equal, the order is fully determined
    // even though std::sort is not stable.
    QList<int> positions(unsorted.size());
    std::iota(positions.begin(), positions.end(), 0);
    std::sort(positions.begin(), positions.end(), [&unsorted](int a, int b) {
        return limitRowOrder(unsorted.at(a), unsorted.at(b)).value_or(a < b);
    });
    LimitBoard board;
    // A best row needs something to compare with, so a single row gets none. The walk follows the
    // ranking even when the App order is shown, so the first row that is connected, below 100 and
    // not blocked is the least used one.
    if (unsorted.size() >= 2) {
        for (const int position : positions) {
            const LimitRow& row = unsorted.at(position);
            if (row.window && row.account.snapshot.isConnected && row.window->usedPercent < 100.0 &&
                !row.blockedBy) {
                board.bestID = row.id();
                break;
            }
        }
    }
    if (order == WidgetOrderChoice::App) {
        board.rows = unsorted;
    } else {
        for (const int position : positions) {
            board.rows.append(unsorted.at(position));
        }
    }
    return board;
}

QList<WidgetToolSnapshot> rankedCandidates(const WidgetPayload& payload)
{
    const QSet<QString> enabled = enabledSet(payload);
    QList<WidgetToolSnapshot> kept;
    for (const WidgetToolSnapshot& snapshot : payload.tools) {
        if (enabled.contains(snapshot.id()) && snapshot.isConnected) {
            kept.append(snapshot);
        }
    }
    // Ties keep payload order whatever the sort does: stable_sort with a strict ranking.
    std::stable_sort(kept.begin(), kept.end(), ranksAbove);
    return kept;
}

// Tries the ranked connected tools for one with cards, and if none has any, settles for the top
// one without cards. Dashboards of tools that are not connected are considered only when there is
// no connected candidate at all.
std::optional<QString> highestDashboardToolID(const WidgetPayload& payload)
{
    const auto hasCards = [&payload](const QString& key) {
        const auto found = payload.dashboards.constFind(key);
        return found != payload.dashboards.constEnd() && !found->cards.isEmpty();
    };
    const QList<WidgetToolSnapshot> candidates = rankedCandidates(payload);
    if (!candidates.isEmpty()) {
        for (const WidgetToolSnapshot& candidate : candidates) {
            if (hasCards(candidate.id())) {
                return candidate.id();
            }
        }
        return candidates.first().id();
    }
    const QSet<QString> enabled = enabledSet(payload);
    if (const std::optional<QString> key =
            smallestEnabledKey(payload.dashboards, enabled, [](const WidgetDashboard& dashboard) {
                return !dashboard.cards.isEmpty();
            })) {
        return key;
    }
    if (const std::optional<WidgetToolSnapshot> record = firstEnabledRecord(payload, enabled)) {
        return record->id();
    }
    return std::nullopt;
}

std::optional<WidgetToolSnapshot> highestSnapshot(const WidgetPayload& payload)
{
    const QList<WidgetToolSnapshot> candidates = rankedCandidates(payload);
    if (!candidates.isEmpty()) {
        return candidates.first();
    }
    return firstEnabledRecord(payload, enabledSet(payload));
}

bool hasSparkline(const WidgetPayload& payload, const QString& key)
{
    const auto found = payload.sparklines.constFind(key);
    return found != payload.sparklines.constEnd() && !found->isEmpty();
}

// Unlike the dashboard choice, this does not settle for a tool without data. If no connected tool
// has points, it tries the payload's primary tool and then the smallest enabled key, both of which
// may belong to a disconnected tool. The result is empty when no enabled tool has points.
std::optional<QString> highestSparklineToolID(const WidgetPayload& payload)
{
    for (const WidgetToolSnapshot& candidate : rankedCandidates(payload)) {
        if (hasSparkline(payload, candidate.id())) {
            return candidate.id();
        }
    }
    const QSet<QString> enabled = enabledSet(payload);
    const std::optional<QString>& primary = payload.primarySparklineToolID;
    if (primary && enabled.contains(*primary) && hasSparkline(payload, *primary)) {
        return primary;
    }
    return smallestEnabledKey(payload.sparklines, enabled, [](const QList<SparklinePoint>& points) {
        return !points.isEmpty();
    });
}

} // namespace quillmere::widgets::extension
