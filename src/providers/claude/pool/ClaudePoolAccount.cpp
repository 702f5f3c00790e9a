/*
 * Turns one account's limit readings into the plain value the pool computes with. makePoolAccount
 * drives the rest: without limits it yields nothing, otherwise it derives the member windows,
 * reset groups and breakdown rows from the same limits and the same `now`, so those parts describe
 * one instant. The rate curve and day totals come from separate readings and are filtered on the
 * way in. No state is kept between calls.
 */
#include "providers/claude/pool/ClaudePoolAccount.h"

#include <algorithm>
#include <cmath>

namespace quillmere::providers::claude {

namespace {

// A window the pool can weigh; `keepWithoutData` keeps a window that only knows its reset.
std::optional<ClaudePool::Window> memberWindow(const std::optional<UsageWindow>& source,
                                               bool keepWithoutData, base::Instant now)
{
    if (!source) {
        return std::nullopt;
    }
    ClaudePool::Window window;
    // The reset is read before the data check, so a window kept without data still carries it
    // while `used` stays absent instead of reading as 0.
    window.resetAt = source->parsedResetsAtDate();
    if (source->hasData()) {
        window.used = source->usedPercent(now);
        return window;
    }
    if (!keepWithoutData) {
        return std::nullopt;
    }
    return window;
}

QList<ClaudePool::ShareRow> shareRows(const UsageLimits& limits, base::Instant now)
{
    QList<ClaudePool::ShareRow> rows;
    for (const ClaudeWeeklyBreakdown::Row& row :
         limits.weeklyBreakdownRows(now).value_or(QList<ClaudeWeeklyBreakdown::Row>())) {
        ClaudePool::ShareRow share;
        share.name = row.display_name.value_or(QString());
        share.share = std::clamp(row.percent.value_or(0.0), 0.0, 100.0);
        // A missing limit share stays absent, unlike a missing percent, which becomes 0:
        // breakdownRows must tell "unknown" from "none" and gives no limit shares at all when a
        // contributing row lacks one.
        if (row.percent_of_limit) {
            share.limitShare = std::clamp(*row.percent_of_limit, 0.0, 100.0);
        }
        rows.append(share);
    }
    return rows;
}

} // namespace

ClaudePool::Member poolMember(const QString& name, const std::optional<QString>& plan,
                              const std::optional<QString>& tier, const UsageLimits& limits,
                              bool isStale, base::Instant now)
{
    ClaudePool::Member member;
    member.name = name;
    member.plan = plan;
    member.tier = tier;
    member.isStale = isStale;
    member.session = memberWindow(limits.sessionWindow(), true, now);
    member.week = memberWindow(limits.weeklyWindow(), true, now);
    member.fable = memberWindow(limits.fableWindow(), false, now);
    member.sonnet = memberWindow(limits.seven_day_sonnet, false, now);
    member.opus = memberWindow(limits.seven_day_opus, true, now);
    return member;
}

QMap<QString, double> poolDays(const QList<history::DailyUsageEntry>& entries)
{
    QMap<QString, double> days;
    for (const history::DailyUsageEntry& entry : entries) {
        if (entry.measurement != history::DailyUsageMeasurement::QuotaContribution ||
            entry.isReconstructedActivity) {
            continue;
        }
        // Entries for the same day are not added up: totals of 12 and 30 leave 30. The default of
        // 0 also lifts a negative total to 0.
        days.insert(entry.date, std::max(entry.dayTotal(), days.value(entry.date, 0.0)));
    }
    return days;
}

QList<ClaudeLimitResetGroup> poolResetGroups(const UsageLimits& limits, base::Instant now)
{
    if (!limits.cedar_ember) {
        return {};
    }
    qint64 left = 0;
    for (const ClaudeLimitResetGrant& grant : limits.cedar_ember->availableGrants(now)) {
        // Grants without a count, or with one below 1, are passed over, so they cannot cancel out
        // others: counts of 2, none and -1 leave 2.
        if (grant.resets_left && *grant.resets_left >= 1) {
            left += *grant.resets_left;
        }
    }
    if (left < 1) {
        return {};
    }
    return limits.cedar_ember->displayGroups(limits.limits, now);
}

std::optional<ClaudePoolAccount> makePoolAccount(const LocalPoolReadings& readings,
                                                 const QString& name, base::Instant now)
{
    if (!readings.limits) {
        return std::nullopt;
    }
    const UsageLimits& limits = *readings.limits;
    ClaudePoolAccount account;
    account.member = poolMember(name, readings.plan, readings.tier, limits, false, now);
    account.limits = limits;
    account.resetGroups = poolResetGroups(limits, now);
    account.breakdown = shareRows(limits, now);
    // Must be set before the loop, which uses it to choose between the weekly and the session
    // samples.
    account.rateIsWeekly = limits.sessionMatchesWeekly();
    for (const core::UsageSnapshot& snapshot :
         account.rateIsWeekly ? readings.weeklyRate : readings.sessionRate) {
        // A single NaN or infinite sample would spoil every weighted mean it enters.
        if (std::isfinite(snapshot.value)) {
            account.rate.append({snapshot.timestamp, snapshot.value});
        }
    }
    account.usual = readings.usual;
    account.days = poolDays(readings.dailyEntries);
    return account;
}

} // namespace quillmere::providers::claude
