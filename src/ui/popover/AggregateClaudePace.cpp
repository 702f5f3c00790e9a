// The combined Claude view's pace chart, week against the usual week and daily usage.
#include "providers/claude/pool/ClaudePoolAccount.h"
#include "ui/forecast/SessionRateChart.h"
#include "ui/popover/AggregateClaudeCards.h"

#include <QDate>

#include <algorithm>
#include <limits>

namespace quillmere::ui::AggregateClaude {

using providers::claude::ClaudePoolAccount;
namespace ClaudePool = providers::claude::ClaudePool;

namespace {

// An unknown capacity weighs 0 instead of failing. Accounts that passed sizedAccounts have a
// weight above 0 here.
double weekWeight(const ClaudePoolAccount& account)
{
    const std::optional<ClaudePool::Size> size =
        ClaudePool::size(account.member.plan, account.member.tier);
    return size ? size->week : 0.0;
}

// Gives 0 in two cases: the plan has no known size, or its size has no five-hour figure. The
// second can happen for a sized account, since sizedAccounts tests the weekly weight only.
double fiveHourWeight(const ClaudePoolAccount& account)
{
    const std::optional<ClaudePool::Size> size =
        ClaudePool::size(account.member.plan, account.member.tier);
    return size ? size->fiveHour.value_or(0.0) : 0.0;
}

// The sized account with the largest weekly weight; the earlier one on a tie.
const ClaudePoolAccount& referenceAccount(const QList<ClaudePoolAccount>& sized)
{
    // The list must not be empty, as first() needs an element. pooledUsual rejects an empty list
    // before this can be reached.
    const ClaudePoolAccount* reference = &sized.first();
    for (const ClaudePoolAccount& account : sized) {
        if (weekWeight(account) > weekWeight(*reference)) {
            reference = &account;
        }
    }
    return *reference;
}

// Copies each account's weekly comparison into a weighted curve, lets the pool merge them, and
// converts the merged curve back to the comparison type the usual card reads.
std::optional<quillmere::forecast::WeeklyUsualComparison>
pooledWeek(const QList<ClaudePoolAccount>& sized, base::Instant now)
{
    QList<ClaudePool::WeekCurve> curves;
    // Starts at the largest int so that the first account replaces it. The pool then reports its
    // smallest history: accounts averaging 6, 3 and 4 weeks give 3.
    int weeksAveraged = std::numeric_limits<int>::max();
    for (const ClaudePoolAccount& account : sized) {
        // One account without a weekly comparison cancels the pooled one, so the curve never
        // speaks for only part of the pool.
        if (!account.usual || !account.usual->week) {
            return std::nullopt;
        }
        const quillmere::forecast::WeeklyUsualComparison& week = *account.usual->week;
        ClaudePool::WeekCurve curve;
        curve.weight = weekWeight(account);
        curve.nowHours = week.nowHours;
        curve.current = week.currentPercent;
        for (const quillmere::forecast::WeeklyUsualComparison::Point& point : week.thisWeek) {
            curve.thisWeek.append({point.hours, point.percent});
        }
        curve.usual = QList<double>(week.usual.begin(), week.usual.end());
        curves.append(curve);
        weeksAveraged = std::min(weeksAveraged, week.weeksAveraged);
    }
    const std::optional<ClaudePool::PooledWeek> pooled = ClaudePool::weightedWeekCurve(curves);
    if (!pooled) {
        return std::nullopt;
    }
    quillmere::forecast::WeeklyUsualComparison comparison;
    // The merged curve carries hours and no start time, so the start is counted back from now: 30
    // hours in means 30 * 3600 = 108000 seconds ago.
    comparison.windowStart = now - pooled->nowHours * 3600.0;
    comparison.nowHours = pooled->nowHours;
    comparison.currentPercent = pooled->current;
    for (const ClaudePool::HourPercent& point : pooled->thisWeek) {
        comparison.thisWeek.append({point.hours, point.percent});
    }
    comparison.usual.assign(pooled->usual.begin(), pooled->usual.end());
    // Keeps the largest-int starting value out of the result when there were no curves.
    comparison.weeksAveraged = curves.isEmpty() ? 0 : weeksAveraged;
    comparison.projects = true;
    return comparison;
}

// Pools the percents of past weeks by weekly weight. The pool returns bare numbers, so the end
// dates are borrowed from the reference account's weeks.
std::optional<quillmere::forecast::PastWeeksSummary>
pooledWeeks(const QList<ClaudePoolAccount>& sized)
{
    QList<ClaudePool::WeightedValues> members;
    for (const ClaudePoolAccount& account : sized) {
        if (!account.usual || !account.usual->pastWeeks) {
            return std::nullopt;
        }
        ClaudePool::WeightedValues member;
        member.weight = weekWeight(account);
        for (const quillmere::forecast::PastWeek& week : account.usual->pastWeeks->weeks) {
            member.values.append(week.percent);
        }
        members.append(member);
    }
    const QList<double> percents = ClaudePool::weightedSeries(members);
    if (percents.isEmpty()) {
        return std::nullopt;
    }
    const QList<quillmere::forecast::PastWeek>& weeks =
        referenceAccount(sized).usual->pastWeeks->weeks;
    // Without this check the offset passed to mid() below would be negative, and the percents
    // would outnumber the dates.
    if (weeks.size() < percents.size()) {
        return std::nullopt;
    }
    quillmere::forecast::PastWeeksSummary summary;
    // Lines the two lists up at their ends: 8 reference weeks and 5 pooled percents give mid(3),
    // the last five weeks.
    summary.weeks = pooledPastWeeks(weeks.mid(weeks.size() - percents.size()), percents);
    return summary;
}

} // namespace

// Merges the accounts' rate points by the weight that belongs to the window kind, then rebuilds a
// history for display only and asks the chart's own rule whether it is worth showing.
std::optional<Pace> pooledPace(const QList<ClaudePoolAccount>& sized, bool weekly,
                               bool hasStaleMembers, base::Instant now)
{
    if (hasStaleMembers || sized.isEmpty()) {
        return std::nullopt;
    }
    QList<ClaudePool::WeightedPoints> members;
    for (const ClaudePoolAccount& account : sized) {
        // Points measured against different windows can't share a curve, so one account of the
        // other kind ends the attempt.
        if (account.rateIsWeekly != weekly) {
            return std::nullopt;
        }
        // Every sized account takes part: one without a weight or without points leaves the
        // pooled curve empty rather than standing for the whole pool.
        members.append({weekly ? weekWeight(account) : fiveHourWeight(account), account.rate});
    }
    QList<core::UsageSnapshot> snapshots;
    for (const ClaudePool::SeriesPoint& point : ClaudePool::weightedPoints(members)) {
        snapshots.append({point.t, point.v});
    }
    // The window length must match the kind of the points, since the history is built from both.
    Pace pace{core::UsageHistory::displayOnly(snapshots, weekly ? ClaudePool::kWeekSeconds
                                                                : ClaudePool::kSessionSeconds),
              std::nullopt};
    if (!core::isRateChartDue(pace.history, now)) {
        return std::nullopt;
    }
    if (weekly) {
        pace.windowLabel = QStringLiteral("Weekly");
    }
    return pace;
}

// The week curve and the past weeks are pooled independently, and either may be missing. make()
// receives both and decides whether a result comes out.
std::optional<quillmere::forecast::UsageVsUsual> pooledUsual(const QList<ClaudePoolAccount>& sized,
                                                             base::Instant now)
{
    if (sized.isEmpty()) {
        return std::nullopt;
    }
    return quillmere::forecast::UsageVsUsual::make(pooledWeek(sized, now), pooledWeeks(sized),
                                                   std::nullopt);
}

// Pairs the lists by index and stops at the shorter one, so 6 weeks with 4 percents give 4
// entries. Only the end date is taken from a week; its own percent is replaced.
QList<quillmere::forecast::PastWeek>
pooledPastWeeks(const QList<quillmere::forecast::PastWeek>& weeks, const QList<double>& percents)
{
    QList<quillmere::forecast::PastWeek> pooled;
    for (qsizetype i = 0; i < weeks.size() && i < percents.size(); ++i) {
        quillmere::forecast::PastWeek week;
        week.endedAt = weeks[i].endedAt;
        week.percent = percents[i];
        pooled.append(week);
    }
    return pooled;
}

QList<history::DailyUsageEntry> dailyEntries(const QMap<QString, double>& peakByDay)
{
    QList<history::DailyUsageEntry> entries;
    // QMap iterates in key order, and yyyy-MM-dd strings sort like the dates they name, so the
    // entries come out oldest first.
    for (auto it = peakByDay.cbegin(); it != peakByDay.cend(); ++it) {
        history::DailyUsageEntry entry;
        entry.date = it.key();
        entry.measurement = history::DailyUsageMeasurement::QuotaContribution;
        entry.peakPercent = it.value();
        entry.sessionCount = 1;
        const QDate day = QDate::fromString(it.key(), QStringLiteral("yyyy-MM-dd"));
        // A key that isn't a real date, such as 2025-13-01, still yields an entry with its peak;
        // only the sample time is left unset. A valid day gets its first moment in local time.
        if (day.isValid()) {
            entry.lastSampleAt = base::Instant::fromDateTime(day.startOfDay());
        }
        entries.append(entry);
    }
    return entries;
}

} // namespace quillmere::ui::AggregateClaude
