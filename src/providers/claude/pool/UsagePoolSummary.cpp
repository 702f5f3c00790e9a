/*
 * Scores the connected accounts, averages their use and elapsed time, and picks one to recommend.
 * UsagePoolSummary::from passes each account through UsagePoolMemberSummary::from, which drops
 * those that are not connected or have no windows. The averages are plain means in which each
 * member counts the same, whatever its plan. level() then works from the stored averages alone.
 */
#include "providers/claude/pool/UsagePoolSummary.h"

#include <algorithm>
#include <cmath>
#include <utility>

namespace quillmere::providers::claude {

namespace {

constexpr double kStaleAfter = 1800.0; // seconds; exactly this old is still fresh
constexpr double kPoolDay = 86400.0;

// Limited to 0...100; negative and not-a-number count as 0.
double limited(double percent)
{
    if (!(percent > 0.0)) {
        return 0.0;
    }
    return std::min(percent, 100.0);
}

// Above 0 when use runs ahead of time. Both sides are limited first, so the result stays within
// -100...100.
double ahead(const UsagePoolWindowInput& window)
{
    return limited(window.usedPercent) - limited(window.elapsedPercent);
}

// The first window that no later window beats on (first, second); ties keep the earlier one.
template <typename First, typename Second>
const UsagePoolWindowInput& bestWindow(const QList<UsagePoolWindowInput>& windows, First first,
                                       Second second)
{
    // REQUIRES: `windows` is not empty; the caller returns early for an account without windows.
    const UsagePoolWindowInput* best = &windows.first();
    for (const UsagePoolWindowInput& window : windows) {
        const double a = first(window);
        const double b = first(*best);
        if (a > b || (a == b && second(window) > second(*best))) {
            best = &window;
        }
    }
    return *best;
}

double usedOf(const UsagePoolWindowInput& window)
{
    return limited(window.usedPercent);
}

} // namespace

std::optional<UsagePoolMemberSummary>
UsagePoolMemberSummary::from(const UsagePoolAccountInput& input, base::Instant now)
{
    if (!input.isConnected || input.windows.isEmpty()) {
        return std::nullopt;
    }
    // The two picks may be different windows. With 80 used at 90 elapsed and 40 used at 10
    // elapsed, the first window gives the used percent, while the second gives a rate delta of 30.
    const UsagePoolWindowInput& primary = bestWindow(input.windows, usedOf, ahead);
    const UsagePoolWindowInput& pace = bestWindow(input.windows, ahead, usedOf);

    UsagePoolMemberSummary member;
    member.id = input.id;
    member.title = input.title;
    member.providerName = input.providerName;
    member.usedPercent = limited(primary.usedPercent);
    member.elapsedPercent = limited(primary.elapsedPercent);
    member.remainingPercent = 100.0 - member.usedPercent;
    member.rateDelta = ahead(pace);
    for (const UsagePoolWindowInput& window : input.windows) {
        // Keeps the soonest reset still ahead. A time of zero or less is ignored; it would win as
        // the smallest and a negative one would push the reset bonus above 10.
        if (window.timeUntilReset && *window.timeUntilReset > 0.0 &&
            (!member.nextReset || *window.timeUntilReset < *member.nextReset)) {
            member.nextReset = window.timeUntilReset;
        }
    }
    // On pace scores 50 for pace; 50 points ahead of time or more scores 0, behind up to 100.
    const double paceScore = std::clamp(50.0 - member.rateDelta, 0.0, 100.0);
    const double resetScore =
        member.nextReset ? 10.0 * std::exp(-*member.nextReset / kPoolDay) : 0.0;
    // At most 70 + 20 + 10 = 100. With 40 used, a rate delta of 10 and a reset in one day, it is
    // 0.7 * 60 + 0.2 * 40 + 10 / e, about 53.7.
    member.score = 0.7 * member.remainingPercent + 0.2 * paceScore + resetScore;
    // An account that was never updated counts as stale.
    member.isStale = !input.lastUpdated || now - *input.lastUpdated > kStaleAfter;
    return member;
}

UsagePoolSummary UsagePoolSummary::from(const QList<UsagePoolAccountInput>& accounts,
                                        base::Instant now)
{
    UsagePoolSummary summary;
    summary.configuredCount = accounts.size();
    for (const UsagePoolAccountInput& account : accounts) {
        if (std::optional<UsagePoolMemberSummary> member =
                UsagePoolMemberSummary::from(account, now)) {
            summary.members.append(std::move(*member));
        }
    }
    // Returning here keeps the means below from dividing by zero and leaves the averages and
    // recommendation as constructed.
    if (summary.members.isEmpty()) {
        return summary;
    }
    double used = 0.0;
    double elapsed = 0.0;
    for (const UsagePoolMemberSummary& member : summary.members) {
        used += member.usedPercent;
        elapsed += member.elapsedPercent;
    }
    const auto count = static_cast<double>(summary.members.size());
    summary.combinedUsedPercent = used / count;
    summary.combinedElapsedPercent = elapsed / count;

    // A stale reading is only recommended when nothing fresher is known.
    const bool anyFresh = std::any_of(summary.members.cbegin(), summary.members.cend(),
                                      [](const UsagePoolMemberSummary& m) { return !m.isStale; });
    const UsagePoolMemberSummary* best = nullptr;
    for (const UsagePoolMemberSummary& member : summary.members) {
        if (anyFresh && member.isStale) {
            continue;
        }
        // Equal scores go to the title that sorts first, so the choice does not hinge on account
        // order unless the titles match too.
        if (!best || member.score > best->score ||
            (member.score == best->score && member.title < best->title)) {
            best = &member;
        }
    }
    // `best` is set here: there is at least one member, and stale ones are skipped only when a
    // fresh one exists.
    summary.recommended = *best;
    return summary;
}

std::optional<UsagePoolLevel> UsagePoolSummary::level() const
{
    if (!combinedUsedPercent || !combinedElapsedPercent) {
        return std::nullopt;
    }
    const double pace = *combinedUsedPercent - *combinedElapsedPercent;
    // Full use is High even when time has run out as well and the pace is 0. Otherwise the lead
    // decides: at 45 elapsed, 60 used is High, 47 is Middle and 46 is Low.
    if (*combinedUsedPercent >= 100.0 || pace >= 15.0) {
        return UsagePoolLevel::High;
    }
    if (pace >= 2.0) {
        return UsagePoolLevel::Middle;
    }
    return UsagePoolLevel::Low;
}

QColor usagePoolAccentColor()
{
    return QColor(0x8B, 0x5C, 0xF6);
}

} // namespace quillmere::providers::claude
