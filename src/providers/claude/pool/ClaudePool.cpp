/*
 * Combines several members' limit windows into one weighted set of rows, as if they shared a
 * single pool. rows() sizes each member from its tier or plan, turns its windows into weighted
 * shares, and hands these to sharedRow, which fills a row from pace, resetsText and nextReset.
 * These three use the same isWithinWindow test, so they agree on which members have a running
 * window. pace adds up weighted use and rate and leaves the forecast to walkResets, which plays
 * the coming resets through in order of time. Nothing is stored between calls.
 */
#include "providers/claude/pool/ClaudePool.h"

#include <algorithm>
#include <cmath>

namespace quillmere::providers::claude::ClaudePool {

namespace {

// Far beyond any reset; keeps the conversion to an integer defined for tiny rates.
constexpr double kLongestDuration = 1e15;

// Points into the member list given to rows(), so it must not outlive that list.
struct WeightedMember {
    const Member* member;
    Size size;
};

std::optional<double> clampedPercent(std::optional<double> used)
{
    return used ? std::optional<double>(std::clamp(*used, 0.0, 100.0)) : std::nullopt;
}

bool isWithinWindow(const std::optional<base::Instant>& resetAt, base::Instant now, double window)
{
    // A reset further ahead than the window's length is rejected as well. Callers rely on this:
    // the time already spent in the window, `window - remaining`, can then not be negative.
    if (!resetAt) {
        return false;
    }
    const double remaining = *resetAt - now;
    return remaining > 0 && remaining <= window;
}

std::optional<base::Instant> nextReset(const QList<Share>& shares, base::Instant now, double window)
{
    std::optional<base::Instant> earliest;
    for (const Share& share : shares) {
        if (isWithinWindow(share.resetAt, now, window) &&
            (!earliest || *share.resetAt < *earliest)) {
            earliest = share.resetAt;
        }
    }
    return earliest;
}

Row sharedRow(const QString& id, const QString& title, const QList<Share>& shares,
              base::Instant now, double window)
{
    const PooledUse use = pace(shares, now, window);
    Row result;
    result.id = id;
    result.title = title;
    result.used = use.used;
    result.pace = use.pace;
    result.resets = resetsText(shares, now, window);
    result.nextReset = nextReset(shares, now, window);
    return result;
}

using WindowOf = std::optional<Window> Member::*;

Share shareOf(const Member& member, const std::optional<Window>& window, double weight)
{
    Share share;
    share.name = member.name;
    share.weight = weight;
    // A member without this window keeps its full weight and later counts as 0 percent used, so it
    // adds free room to the pool.
    if (window) {
        share.used = window->used;
        share.resetAt = window->resetAt;
    }
    return share;
}

QList<Share> weeklyShares(const QList<WeightedMember>& weighted, const WindowOf& windowOf)
{
    QList<Share> shares;
    for (const WeightedMember& entry : weighted) {
        shares.append(shareOf(*entry.member, entry.member->*windowOf, entry.size.week));
    }
    return shares;
}

Row noLimitRow(const QString& memberName)
{
    Row result;
    result.id = QStringLiteral("session");
    result.title = QStringLiteral("5-Hour Session");
    result.pace.tone = Tone::Idle;
    result.pace.status = QStringLiteral("No limit");
    result.noLimit = memberName + QStringLiteral(" has none, so the pool never waits on one.");
    return result;
}

Row sessionRow(const QList<WeightedMember>& weighted, base::Instant now)
{
    QList<Share> shares;
    for (const WeightedMember& entry : weighted) {
        // A single member without a session limit settles the whole row; shares gathered before it
        // are dropped.
        if (!entry.size.fiveHour) {
            return noLimitRow(entry.member->name);
        }
        shares.append(shareOf(*entry.member, entry.member->session, *entry.size.fiveHour));
    }
    return sharedRow(QStringLiteral("session"), QStringLiteral("5-Hour Session"), shares, now,
                     kSessionSeconds);
}

// The first member whose reset comes before the pool runs out frees its projected use; the
// pool reaches its limit when no reset comes first.
Pace walkResets(QList<std::pair<double, double>> resets, double used, double rate)
{
    // Resets must be in order of time, since each step measures from the one before. `rate` must
    // be above 0 because it divides below; pace calls this only then.
    std::stable_sort(resets.begin(), resets.end(),
                     [](const auto& a, const auto& b) { return a.first < b.first; });
    double need = 100.0 - used;
    double start = 0.0;
    for (const auto& [reset, freed] : resets) {
        const double hit = start + need / rate;
        // A reset at the very moment the limit is reached comes too late and counts as a hit.
        if (reset >= hit) {
            Pace result;
            result.tone = Tone::Over;
            result.status =
                QStringLiteral("~") + compactDuration(hit) + QStringLiteral(" until limit");
            return result;
        }
        // Room shrinks by the use up to this reset and grows by what it frees. At 60 used and 0.01
        // per second, 40 are left and the limit is 4000 seconds away. A reset after 3000 seconds
        // freeing 50 leaves 40 - 30 + 50 = 60, moving the limit to 3000 + 6000 = 9000 seconds.
        need = need - (reset - start) * rate + freed;
        start = reset;
    }
    // The pool got through each known reset without running out; nothing is projected past the
    // last one.
    Pace result;
    result.tone = Tone::Safe;
    result.status = QStringLiteral("Safe at current pace");
    return result;
}

} // namespace

// The tier decides when it is recognised; an empty or unknown tier falls through to the plan.
// Sizes are relative, with Pro as 1. An empty five-hour size means the member has no session
// limit, which noLimitRow reports.
std::optional<Size> size(const std::optional<QString>& plan, const std::optional<QString>& tier)
{
    if (tier) {
        const QString t = tier->toLower();
        if (!t.isEmpty()) {
            if (t.endsWith(QLatin1StringView("max_20x"))) {
                return Size{std::nullopt, 10.0};
            }
            if (t.endsWith(QLatin1StringView("max_5x"))) {
                return Size{5.0, 5.0};
            }
            if (t.endsWith(QLatin1StringView("_pro")) || t == QLatin1StringView("pro")) {
                return Size{1.0, 1.0};
            }
        }
    }
    if (!plan) {
        return std::nullopt;
    }
    const QString p = plan->trimmed();
    // "max" alone does not say which Max plan it is; other letter cases are read as Max 5x.
    if (p.isEmpty() || p == QLatin1StringView("max") ||
        p.toLower() == QLatin1StringView("unknown")) {
        return std::nullopt;
    }
    QString k = p.toLower();
    // Brings spellings together before the suffix tests: "Max 20x" and "max-20x" both become
    // "max_20x".
    k.replace(QLatin1Char('-'), QLatin1Char('_')).replace(QLatin1Char(' '), QLatin1Char('_'));
    if (k == QLatin1StringView("ultra") || k.endsWith(QLatin1StringView("max_20x"))) {
        return Size{std::nullopt, 10.0};
    }
    if (k == QLatin1StringView("max") || k.endsWith(QLatin1StringView("max_5x"))) {
        return Size{5.0, 5.0};
    }
    if (k == QLatin1StringView("pro") || k.endsWith(QLatin1StringView("_pro"))) {
        return Size{1.0, 1.0};
    }
    return std::nullopt;
}

Rows rows(const QList<Member>& members, base::Instant now)
{
    Rows result;
    QList<WeightedMember> weighted;
    for (const Member& member : members) {
        const std::optional<Size> memberSize = size(member.plan, member.tier);
        if (!memberSize) {
            // Without a size a member cannot be weighed, so it is named here and left out of each
            // row and of the stale list.
            result.unweighted.append(member.name);
            continue;
        }
        // Takes the address of the element in `members`, which is held by reference and not
        // changed, so the pointer stays valid through this function.
        weighted.append({&member, *memberSize});
        if (member.isStale) {
            // Only noted: a stale member's last figures still count in the rows.
            result.stale.append(member.name);
        }
    }
    // Stops before the rows are built, since pace would report an empty pool as having reached its
    // limit.
    if (weighted.isEmpty()) {
        return result;
    }
    result.rows.append(sessionRow(weighted, now));
    result.rows.append(sharedRow(QStringLiteral("week"), QStringLiteral("Weekly Limit"),
                                 weeklyShares(weighted, &Member::week), now, kWeekSeconds));

    struct Optional {
        const char* id;
        const char* title;
        WindowOf window;
    };
    const Optional optionalRows[] = {
        {"sonnet", "Weekly Sonnet", &Member::sonnet},
        {"fable", "Weekly Fable", &Member::fable},
        {"opus", "Weekly Opus", &Member::opus},
    };
    for (const Optional& optional : optionalRows) {
        const auto window = optional.window;
        const bool anyHasWindow =
            std::any_of(weighted.cbegin(), weighted.cend(), [window](const WeightedMember& entry) {
                return (entry.member->*window).has_value();
            });
        // One member with the window is enough for the row, and then all weighted members take
        // part. If a member of weight 1 is at 60 percent and one of weight 5 lacks the window, the
        // pool shows 10 percent.
        if (!anyHasWindow) {
            continue;
        }
        result.rows.append(sharedRow(QLatin1StringView(optional.id),
                                     QLatin1StringView(optional.title),
                                     weeklyShares(weighted, window), now, kWeekSeconds));
    }
    return result;
}

std::optional<Row> row(const QString& id, const QList<Row>& rows)
{
    for (const Row& candidate : rows) {
        if (candidate.id == id) {
            return candidate;
        }
    }
    return std::nullopt;
}

PooledUse pace(const QList<Share>& shares, base::Instant now, double window)
{
    double totalWeight = 0.0;
    for (const Share& share : shares) {
        totalWeight += share.weight;
    }
    PooledUse result;
    // Also keeps the division by totalWeight below from dividing by zero. A pool with no weight
    // has nothing to give, so it reads as used up rather than idle.
    if (shares.isEmpty() || !(totalWeight > 0)) {
        result.used = 100.0;
        result.pace.tone = Tone::Hit;
        result.pace.status = QStringLiteral("Limit reached");
        return result;
    }

    double used = 0.0;
    double elapsed = 0.0;
    double rate = 0.0;
    bool anyTimed = false;
    QList<std::pair<double, double>> resets; // (seconds to reset, weighted use at reset)
    for (const Share& share : shares) {
        const double u = clampedPercent(share.used).value_or(0.0);
        // Weights 5 and 1 at 30 and 90 percent give 25 + 15 = 40 percent for the pool.
        const double part = share.weight / totalWeight;
        // A member without a running window counts its own use as its elapsed share, so it pulls
        // the pool's delta neither up nor down.
        double elapsedPercent = u;
        if (isWithinWindow(share.resetAt, now, window)) {
            anyTimed = true;
            const double remaining = *share.resetAt - now;
            const double secondsIn = window - remaining;
            elapsedPercent = secondsIn / window * 100.0;
            // Under a minute into a window says nothing about the rate.
            const double memberRate = (u > 0 && u < 100 && secondsIn >= 60) ? u / secondsIn : 0.0;
            rate += memberRate * part;
            // Frees what the member will have used by its reset, not what it has used now, and at
            // most its whole part. At 40 percent after 3600 of 18000 seconds the projection is
            // 200, so the full 100 percent of its part comes back.
            resets.append({remaining, std::min(100.0, u + memberRate * remaining) * part});
        }
        used += u * part;
        elapsed += elapsedPercent * part;
    }

    result.used = used;
    // The order of these cases matters: idle needs both no use and no running window, and a full
    // pool is reported before any forecast is tried.
    if (!anyTimed && used <= 0) {
        result.pace.tone = Tone::Idle;
        result.pace.status = QStringLiteral("Not started");
    } else if (used >= 100) {
        if (anyTimed) {
            result.pace.elapsed = elapsed;
        }
        result.pace.tone = Tone::Hit;
        result.pace.status = QStringLiteral("Limit reached");
    } else if (!anyTimed) {
        // There is use but no running window to measure it against, so status, elapsed and delta
        // stay unset.
        result.pace.tone = Tone::Safe;
    } else {
        // The rate is 0 when each running window is under a minute old, unused or already full.
        // walkResets would divide by it.
        if (rate <= 0) {
            result.pace.tone = Tone::Safe;
            result.pace.status = QStringLiteral("Safe at current pace");
        } else {
            result.pace = walkResets(resets, used, rate);
        }
        // Set after walkResets, which returns a fresh Pace that would overwrite them.
        result.pace.elapsed = elapsed;
        result.pace.delta = used - elapsed;
    }
    return result;
}

QString resetsText(const QList<Share>& shares, base::Instant now, double window)
{
    QStringList parts;
    for (const Share& share : shares) {
        if (isWithinWindow(share.resetAt, now, window)) {
            parts.append(share.name + QStringLiteral(" in ") +
                         compactDuration(*share.resetAt - now));
        } else if (share.used && *share.used > 0) {
            // Use without a usable reset means the window did start, but its end is not known.
            parts.append(share.name + QStringLiteral(" unknown"));
        } else {
            parts.append(share.name + QStringLiteral(" not started"));
        }
    }
    return QStringLiteral("Resets: ") + parts.join(QStringLiteral(", "));
}

QString compactDuration(double seconds)
{
    // Negative durations become 0. The upper bound has to apply before the cast, because
    // converting a double too large for qint64 is undefined; a value that is not a number passes
    // the clamp and is caught on the next line.
    const double rounded = std::clamp(std::round(seconds), 0.0, kLongestDuration);
    const qint64 s = std::isnan(rounded) ? 0 : static_cast<qint64>(rounded);
    if (s < 60) {
        return QStringLiteral("%1s").arg(s);
    }
    if (s < 3600) {
        // Rounded to whole seconds first, then cut down to the unit: 119 seconds give "1m", while
        // 3599.6 become 3600 and give "1h".
        return QStringLiteral("%1m").arg(s / 60);
    }
    if (s < 86400) {
        const qint64 minutes = (s / 60) % 60;
        return minutes == 0 ? QStringLiteral("%1h").arg(s / 3600)
                            : QStringLiteral("%1h %2m").arg(s / 3600).arg(minutes);
    }
    // From a day on minutes are dropped: 93600 seconds give "1d 2h", and so do 95000.
    const qint64 hours = (s / 3600) % 24;
    return hours == 0 ? QStringLiteral("%1d").arg(s / 86400)
                      : QStringLiteral("%1d %2h").arg(s / 86400).arg(hours);
}

} // namespace quillmere::providers::claude::ClaudePool
